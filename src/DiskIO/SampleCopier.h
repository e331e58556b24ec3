#pragma once

#include "DiskIO/SampleFormat.h"

#include <cstdint>
#include <memory>

// Moves frames from the raw bytes of a sound file's interleaved sample data
// into the float or 16-bit form a consumer wants, frame for frame or with
// sample-rate conversion. An input stream owns one, made for its file's sample
// format and byte order when the stream is created.
//
// Every copy and silence operation runs on the thread that reads the stream
// (the audio thread, or the one that takes its place): it never allocates,
// locks or blocks. Arguments, in order:
//  - result: filled with the output frames produced and the input frames used;
//  - destination: advanced past what was written (each channel's pointer for
//    the channel forms, the one pointer for the interleaved forms);
//  - outputChannelCount: channels of the destination;
//  - maxOutputFrames: room in the destination, never 0;
//  - source: the file bytes, advanced past the input frames used;
//  - sourceChannelCount: channels of the file (1 to MAXIMUM_CHANNEL_COUNT);
//  - sourceFramesAvailable: whole frames at source.
// Only the first min(outputChannelCount, sourceChannelCount) channels carry
// file data. The channel forms leave further output channels untouched; the
// interleaved forms write them as 0. File channels beyond the output's are
// skipped.
class SampleCopier
{
public:
    struct Result
    {
        uint32_t outputFrames = 0;
        uint32_t inputFrames = 0;
    };

    // A copier for a file of the given SampleFormat and ByteOrder codes;
    // interpolating for one that converts the sample rate, else one that
    // copies frame for frame. Codes the sound files do not define are a
    // programming error. Not for the audio thread (allocates).
    static std::unique_ptr<SampleCopier> create(int sampleFormat, int byteOrder, bool interpolating);

    virtual ~SampleCopier();

    SampleCopier(const SampleCopier&) = delete;
    SampleCopier& operator=(const SampleCopier&) = delete;

    // Input frames per output frame (the file's sample rate over the rate it
    // is played at). A frame-for-frame copier accepts only 1.0.
    virtual void setSampleRateConversionFactor(double factor) = 0;

    // Forgets the frames remembered for interpolation, as before the first
    // copy (after a jump in the file).
    virtual void reset() = 0;

    virtual void copyToInt16Interleaved(Result& result, int16_t*& destination, int outputChannelCount,
                                        uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                        uint32_t sourceFramesAvailable) = 0;
    virtual void copyToFloatInterleaved(Result& result, float*& destination, int outputChannelCount,
                                        uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                        uint32_t sourceFramesAvailable) = 0;
    virtual void copyToFloatChannels(Result& result, float** destination, int outputChannelCount,
                                     uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                     uint32_t sourceFramesAvailable) = 0;

    // For frames whose file data did not arrive: writes zeros where the copy
    // would write samples and consumes input frames as the copy would, so
    // that playback stays on time and resumes on the same grid.
    virtual void silenceInt16Interleaved(Result& result, int16_t*& destination, int outputChannelCount,
                                         uint32_t maxOutputFrames, const char*& source,
                                         int sourceChannelCount, uint32_t sourceFramesAvailable) = 0;
    virtual void silenceFloatInterleaved(Result& result, float*& destination, int outputChannelCount,
                                         uint32_t maxOutputFrames, const char*& source,
                                         int sourceChannelCount, uint32_t sourceFramesAvailable) = 0;
    virtual void silenceFloatChannels(Result& result, float** destination, int outputChannelCount,
                                      uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                      uint32_t sourceFramesAvailable) = 0;

protected:
    SampleCopier() = default;
};
