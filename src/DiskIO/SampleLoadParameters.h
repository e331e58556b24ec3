#pragma once

// How a sample holds its data: 16-bit integers or 32-bit floats, interleaved.
// Automatic asks for floats when the file's samples are wider than 16 bits
// (24-bit, 32-bit or float files), else for 16-bit integers.
enum SampleBufferType : int
{
    sbtInt16 = 0,
    sbtFloat32 = 1,
    sbtAutomatic = 2,
};

// How a sample is to be loaded: the record its user passes to the sample pool,
// copied into the sample. Samples of one sound file are shared only between
// users whose records are equal.
struct SampleLoadParameters
{
    // What the two frames after the data hold, so that interpolating readers
    // may read two frames past the end without a bounds check.
    enum GuardMode : int
    {
        GUARD_LAST_FRAME = 0,  // copies of the last frame
        GUARD_FIRST_FRAME = 1, // copies of the first frame (looping material)
        GUARD_UNSPECIFIED = 2, // loaded as GUARD_LAST_FRAME
    };

    int bufferType = sbtAutomatic; // a SampleBufferType
    double sampleRate = 0.0;       // frames per second; 0: the file's own rate
    unsigned minimumChannelCount = 1;
    unsigned maximumChannelCount = 2;
    double minimumDuration = 0.0; // seconds
    double maximumDuration = 0.0; // seconds; 0: no maximum
    double extraDuration = 0.0;   // seconds of silence after the loaded part
    int guardMode = GUARD_LAST_FRAME;

    // All eight fields equal, the doubles compared by value.
    bool operator==(const SampleLoadParameters& other) const = default;
};
