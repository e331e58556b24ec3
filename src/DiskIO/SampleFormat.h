#pragma once

// Codes of the sample data of a sound file, shared by the format readers and
// writers, the sound-file record and the sample converters.

// How one sample is stored.
enum SampleFormat : int
{
    sfUInt8 = 0,   // 1 byte, unsigned, 128 is zero
    sfInt8 = 1,    // 1 byte, two's complement
    sfInt16 = 2,   // 2 bytes
    sfInt24 = 3,   // 3 bytes
    sfInt32 = 4,   // 4 bytes
    sfFloat32 = 5, // 4-byte IEEE float
};

// The byte order of multi-byte samples.
enum ByteOrder : int
{
    sfBigEndian = 0,
    sfLittleEndian = 1,
};

// The most channels a sound file may have: the copiers keep one frame of this
// many samples, and the readers refuse files with more.
constexpr int MAXIMUM_CHANNEL_COUNT = 32;
