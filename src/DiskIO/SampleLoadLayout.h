#pragma once

#include "DiskIO/SampleLoadParameters.h"

#include <cstddef>
#include <cstdint>

class Soundfile;

// The exact shape of a sample before it is loaded: the rate, channels, frames
// and type that the load parameters make of one identified sound file, and
// the bytes its buffer takes with its two guard frames.
//
// Every size is 64-bit: a long file loaded at a higher rate, or padded to a
// long minimum duration, may need more than 4 GB, which a 32-bit size would
// wrap into a small buffer and then overrun. A sample that does not fit in
// the memory of the computer is refused here (fitsInMemory false) and never
// allocated.
struct SampleLoadLayout
{
    double sampleRate = 0.0; // frames per second of the buffer
    int channelCount = 1;    // 1 to MAXIMUM_CHANNEL_COUNT
    uint64_t frameCount = 0; // frames of data, without the guard frames
    int bufferType = sbtInt16;
    int guardMode = SampleLoadParameters::GUARD_LAST_FRAME;
    // (frameCount + 2) x channelCount x bytes per sample; when the sample
    // does not fit, the bytes it would need, saturated at UINT64_MAX.
    uint64_t dataSize = 0;
    bool fitsInMemory = true;

    int bytesPerSample() const { return bufferType == sbtFloat32 ? 4 : 2; }
};

// The layout of a sample of a file with fileSampleRate (positive), channel
// count, SampleFormat code and frame count, under parameters, allowing at
// most memoryLimit bytes of data. Parameters that make no sense are read
// as their neutral values: a rate that is not a positive finite number as
// the file's rate, a duration that is NaN or not above 0 as none. An
// infinite maximum is no maximum; an infinite minimum or extra duration
// does not fit. The channel count is the file's, raised to the minimum or lowered to the
// maximum, and kept within 1 to MAXIMUM_CHANNEL_COUNT. Any thread.
SampleLoadLayout computeSampleLoadLayout(const SampleLoadParameters& parameters, double fileSampleRate,
                                         int fileChannelCount, int fileSampleFormat, uint32_t fileFrameCount,
                                         uint64_t memoryLimit);

// The same for an identified sound file (state sReady), against the memory
// of this computer (sampleMemoryLimit).
SampleLoadLayout computeSampleLoadLayout(const SampleLoadParameters& parameters, const Soundfile& soundfile);

// The most bytes one sample may take: the physical memory of the computer.
// Any thread.
uint64_t sampleMemoryLimit();

// Which of count queued samples the loader takes next: the first of those
// with the most buffer reservations, if any has one; otherwise the first of
// those with the most handles. reservationsOf(i) and useCountOf(i) read the
// sample of item i. count is above 0. Loader thread.
template <class Reservations, class UseCount>
std::size_t chooseNextSampleToLoad(std::size_t count, Reservations reservationsOf, UseCount useCountOf)
{
    std::size_t chosen = 0;
    unsigned mostReservations = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned reservations = reservationsOf(i);
        if (reservations > mostReservations) {
            mostReservations = reservations;
            chosen = i;
        }
    }
    if (mostReservations > 0)
        return chosen;
    long long mostHandles = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const long long handles = useCountOf(i);
        if (handles > mostHandles) {
            mostHandles = handles;
            chosen = i;
        }
    }
    return chosen;
}
