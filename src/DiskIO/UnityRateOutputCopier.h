/*
 * Converts separate float channels into interleaved file samples, at one file frame per source
 * frame. Channels are matched by index: surplus source channels are ignored, and file channels
 * without a source are filled with zero bytes. The destination and the source pointers that were
 * used move past the frames done, so calls can follow one another.
 */
#pragma once

#include "DiskIO/OutputSampleCopier.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Writes float channels into the file's format frame for frame. Converter is
// one of the classes of "DiskIO/SampleConverters.h". No state.
template <class Converter>
class UnityRateOutputCopier final : public OutputSampleCopier
{
public:
    void copyFromFloatChannels(Result& result, char*& destination, int outputChannelCount,
                               uint32_t maxOutputFrames, const float** source, int sourceChannelCount,
                               uint32_t sourceFramesAvailable) override
    {
        VL_ASSERT_MSG(maxOutputFrames != 0, "maxOutputFramesToFill != 0");
        const uint32_t frames = std::min(maxOutputFrames, sourceFramesAvailable);
        const int channels = std::min(outputChannelCount, sourceChannelCount);
        const std::size_t frameBytes = std::size_t(outputChannelCount) * Converter::BYTES_PER_SAMPLE;
        // Bytes per frame that no source channel fills. With 2 source channels, 4 file channels
        // and 2-byte samples, frameBytes is 8, silentBytes is 4 and the zeroed part starts at byte
        // 4 of the frame.
        const std::size_t silentBytes =
            std::size_t(outputChannelCount - channels) * Converter::BYTES_PER_SAMPLE;
        auto* out = reinterpret_cast<unsigned char*>(destination);
        // Works one channel at a time, stepping through the output by whole frames, so each source
        // buffer is read straight through.
        for (int c = 0; c < channels; ++c) {
            const float* in = source[c];
            unsigned char* sample = out + std::size_t(c) * Converter::BYTES_PER_SAMPLE;
            for (uint32_t f = 0; f < frames; ++f, sample += frameBytes)
                Converter::fromFloat(in[f], sample);
            // Source pointers beyond the file's channel count are not moved.
            source[c] = in + frames;
        }
        if (silentBytes != 0) {
            unsigned char* silent = out + std::size_t(channels) * Converter::BYTES_PER_SAMPLE;
            for (uint32_t f = 0; f < frames; ++f, silent += frameBytes)
                std::memset(silent, 0, silentBytes);
        }
        destination += frames * frameBytes;
        result.outputFrames = frames;
        result.inputFrames = frames;
    }
};
