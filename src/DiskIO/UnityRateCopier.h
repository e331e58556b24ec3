#pragma once

#include "DiskIO/SampleCopier.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Copies frame for frame: min(maxOutputFrames, sourceFramesAvailable) frames
// in, the same number out. Converter is one of the classes of
// "DiskIO/SampleConverters.h". No state.
template <class Converter>
class UnityRateCopier final : public SampleCopier
{
public:
    void setSampleRateConversionFactor(double factor) override
    {
        VL_ASSERT_MSG(factor == 1., "sampleRateConversionFactor == 1.");
    }

    void reset() override {}

    void copyToInt16Interleaved(Result& result, int16_t*& destination, int outputChannelCount,
                                uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                uint32_t sourceFramesAvailable) override
    {
        copyInterleaved(result, destination, outputChannelCount, maxOutputFrames, source, sourceChannelCount,
                        sourceFramesAvailable, [](const unsigned char* p) { return Converter::toInt16(p); });
    }

    void copyToFloatInterleaved(Result& result, float*& destination, int outputChannelCount,
                                uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                uint32_t sourceFramesAvailable) override
    {
        copyInterleaved(result, destination, outputChannelCount, maxOutputFrames, source, sourceChannelCount,
                        sourceFramesAvailable, [](const unsigned char* p) { return Converter::toFloat(p); });
    }

    void copyToFloatChannels(Result& result, float** destination, int outputChannelCount,
                             uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                             uint32_t sourceFramesAvailable) override
    {
        const uint32_t frames = begin(maxOutputFrames, sourceFramesAvailable);
        const int channels = std::min(outputChannelCount, sourceChannelCount);
        const std::size_t frameBytes = std::size_t(sourceChannelCount) * Converter::BYTES_PER_SAMPLE;
        const auto* bytes = reinterpret_cast<const unsigned char*>(source);
        for (int c = 0; c < channels; ++c) {
            float* out = destination[c];
            const unsigned char* in = bytes + std::size_t(c) * Converter::BYTES_PER_SAMPLE;
            for (uint32_t f = 0; f < frames; ++f, in += frameBytes)
                out[f] = Converter::toFloat(in);
            destination[c] = out + frames;
        }
        finish(result, frames, source, frameBytes);
    }

    void silenceInt16Interleaved(Result& result, int16_t*& destination, int outputChannelCount,
                                 uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                 uint32_t sourceFramesAvailable) override
    {
        silenceInterleaved(result, destination, outputChannelCount, maxOutputFrames, source,
                           sourceChannelCount, sourceFramesAvailable);
    }

    void silenceFloatInterleaved(Result& result, float*& destination, int outputChannelCount,
                                 uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                 uint32_t sourceFramesAvailable) override
    {
        silenceInterleaved(result, destination, outputChannelCount, maxOutputFrames, source,
                           sourceChannelCount, sourceFramesAvailable);
    }

    void silenceFloatChannels(Result& result, float** destination, int outputChannelCount,
                              uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                              uint32_t sourceFramesAvailable) override
    {
        const uint32_t frames = begin(maxOutputFrames, sourceFramesAvailable);
        const int channels = std::min(outputChannelCount, sourceChannelCount);
        for (int c = 0; c < channels; ++c) {
            std::fill_n(destination[c], frames, 0.0f);
            destination[c] += frames;
        }
        finish(result, frames, source, std::size_t(sourceChannelCount) * Converter::BYTES_PER_SAMPLE);
    }

private:
    static uint32_t begin(uint32_t maxOutputFrames, uint32_t sourceFramesAvailable)
    {
        VL_ASSERT_MSG(maxOutputFrames != 0, "maxOutputFramesToFill != 0");
        return std::min(maxOutputFrames, sourceFramesAvailable);
    }

    static void finish(Result& result, uint32_t frames, const char*& source, std::size_t frameBytes)
    {
        source += frames * frameBytes;
        result.outputFrames = frames;
        result.inputFrames = frames;
    }

    template <typename Sample, typename Convert>
    static void copyInterleaved(Result& result, Sample*& destination, int outputChannelCount,
                                uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                uint32_t sourceFramesAvailable, Convert convert)
    {
        const uint32_t frames = begin(maxOutputFrames, sourceFramesAvailable);
        const int channels = std::min(outputChannelCount, sourceChannelCount);
        const std::size_t frameBytes = std::size_t(sourceChannelCount) * Converter::BYTES_PER_SAMPLE;
        const auto* in = reinterpret_cast<const unsigned char*>(source);
        Sample* out = destination;
        for (uint32_t f = 0; f < frames; ++f, in += frameBytes) {
            for (int c = 0; c < channels; ++c)
                *out++ = convert(in + std::size_t(c) * Converter::BYTES_PER_SAMPLE);
            for (int c = channels; c < outputChannelCount; ++c)
                *out++ = Sample(0);
        }
        destination = out;
        finish(result, frames, source, frameBytes);
    }

    template <typename Sample>
    static void silenceInterleaved(Result& result, Sample*& destination, int outputChannelCount,
                                   uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                   uint32_t sourceFramesAvailable)
    {
        const uint32_t frames = begin(maxOutputFrames, sourceFramesAvailable);
        const std::size_t samples = std::size_t(frames) * std::size_t(outputChannelCount);
        std::fill_n(destination, samples, Sample(0));
        destination += samples;
        finish(result, frames, source, std::size_t(sourceChannelCount) * Converter::BYTES_PER_SAMPLE);
    }
};
