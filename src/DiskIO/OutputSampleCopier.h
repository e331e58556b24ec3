#pragma once

#include <cstdint>
#include <memory>

// Moves frames from float channel buffers into a sound file's interleaved
// sample format, frame for frame, clipping to [-1, 1]. An output stream owns
// one, made for its file's sample format and byte order.
//
// Runs on the thread that writes the stream (the audio thread while
// recording): it never allocates, locks or blocks.
class OutputSampleCopier
{
public:
    struct Result
    {
        uint32_t outputFrames = 0;
        uint32_t inputFrames = 0;
    };

    // A copier for a file of the given SampleFormat and ByteOrder codes.
    // Codes the sound files do not define are a programming error. Not for
    // the audio thread (allocates).
    static std::unique_ptr<OutputSampleCopier> create(int sampleFormat, int byteOrder);

    virtual ~OutputSampleCopier();

    OutputSampleCopier(const OutputSampleCopier&) = delete;
    OutputSampleCopier& operator=(const OutputSampleCopier&) = delete;

    // Converts min(sourceFramesAvailable, maxOutputFrames) frames; result
    // tells how many (the same count in and out).
    //  - destination: file bytes, advanced past the frames written;
    //  - outputChannelCount: channels of the file; those beyond the source's
    //    are written as all-zero bytes;
    //  - maxOutputFrames: room at destination, never 0;
    //  - source: one pointer per source channel, each advanced past the
    //    frames read; channels beyond the file's are ignored.
    virtual void copyFromFloatChannels(Result& result, char*& destination, int outputChannelCount,
                                       uint32_t maxOutputFrames, const float** source, int sourceChannelCount,
                                       uint32_t sourceFramesAvailable) = 0;

protected:
    OutputSampleCopier() = default;
};
