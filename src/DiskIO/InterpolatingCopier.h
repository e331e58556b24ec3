#pragma once

#include "DiskIO/SampleConverters.h"
#include "DiskIO/SampleCopier.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// Copies with sample-rate conversion by linear interpolation. The state is a
// read position between the previous and the current input frame (the phase,
// 0 <= phase < 1 while producing): an output frame is
// previous + phase x (current - previous), and each output frame advances the
// phase by the factor (input frames per output frame). The state survives
// every call, so a read that ends inside an input buffer continues seamlessly
// from the next one. After a reset the first output frame is the zero
// previous frame: the output lags the file by one input frame.
//
// Converter is one of the classes of "DiskIO/SampleConverters.h".
template <class Converter>
class InterpolatingCopier final : public SampleCopier
{
public:
    InterpolatingCopier() { reset(); }

    // Not limited: a factor above 1 skips input frames.
    void setSampleRateConversionFactor(double factor) override { factor_ = factor; }

    void reset() override
    {
        phase_ = 1.0;
        std::fill_n(current_, MAXIMUM_CHANNEL_COUNT, 0.0f);
        std::fill_n(previous_, MAXIMUM_CHANNEL_COUNT, 0.0f);
    }

    void copyToInt16Interleaved(Result& result, int16_t*& destination, int outputChannelCount,
                                uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                uint32_t sourceFramesAvailable) override
    {
        interpolateInterleaved(result, destination, outputChannelCount, maxOutputFrames, source,
                               sourceChannelCount, sourceFramesAvailable,
                               [](float x) { return SampleConversion::floatToInt16(x); });
    }

    void copyToFloatInterleaved(Result& result, float*& destination, int outputChannelCount,
                                uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                uint32_t sourceFramesAvailable) override
    {
        interpolateInterleaved(result, destination, outputChannelCount, maxOutputFrames, source,
                               sourceChannelCount, sourceFramesAvailable, [](float x) { return x; });
    }

    void copyToFloatChannels(Result& result, float** destination, int outputChannelCount,
                             uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                             uint32_t sourceFramesAvailable) override
    {
        const int channels = std::min(outputChannelCount, sourceChannelCount);
        interpolate(result, maxOutputFrames, source, sourceChannelCount, sourceFramesAvailable, channels,
                    [&](float t) {
                        for (int c = 0; c < channels; ++c)
                            *destination[c]++ = previous_[c] + t * (current_[c] - previous_[c]);
                    });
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
        silence(result, maxOutputFrames, source, sourceChannelCount, sourceFramesAvailable);
        const int channels = std::min(outputChannelCount, sourceChannelCount);
        for (int c = 0; c < channels; ++c) {
            std::fill_n(destination[c], result.outputFrames, 0.0f);
            destination[c] += result.outputFrames;
        }
    }

private:
    // Interpolated frames interleaved into destination, each sample through
    // convert; output channels the source lacks are silent.
    template <typename Sample, typename Convert>
    void interpolateInterleaved(Result& result, Sample*& destination, int outputChannelCount,
                                uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                                uint32_t sourceFramesAvailable, Convert convert)
    {
        Sample* out = destination;
        const int channels = std::min(outputChannelCount, sourceChannelCount);
        interpolate(result, maxOutputFrames, source, sourceChannelCount, sourceFramesAvailable, channels,
                    [&](float t) {
                        for (int c = 0; c < channels; ++c)
                            *out++ = convert(previous_[c] + t * (current_[c] - previous_[c]));
                        for (int c = channels; c < outputChannelCount; ++c)
                            *out++ = Sample(0);
                    });
        destination = out;
    }

    template <typename Sample>
    void silenceInterleaved(Result& result, Sample*& destination, int outputChannelCount,
                            uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                            uint32_t sourceFramesAvailable)
    {
        silence(result, maxOutputFrames, source, sourceChannelCount, sourceFramesAvailable);
        const std::size_t samples = std::size_t(result.outputFrames) * std::size_t(outputChannelCount);
        std::fill_n(destination, samples, Sample(0));
        destination += samples;
    }

    // Produces output frames through emit(phase) until the room is full or
    // the input runs out while a new input frame is needed.
    template <typename Emit>
    void interpolate(Result& result, uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                     uint32_t sourceFramesAvailable, int channels, Emit emit)
    {
        VL_ASSERT_MSG(maxOutputFrames != 0, "maxOutputFramesToFill != 0");
        VL_ASSERT(sourceChannelCount > 0 && sourceChannelCount <= MAXIMUM_CHANNEL_COUNT);
        const std::size_t frameBytes = std::size_t(sourceChannelCount) * Converter::BYTES_PER_SAMPLE;
        const auto* in = reinterpret_cast<const unsigned char*>(source);
        uint32_t used = 0;
        uint32_t produced = 0;
        for (;;) {
            while (phase_ >= 1.0 && used < sourceFramesAvailable) {
                for (int c = 0; c < channels; ++c) {
                    previous_[c] = current_[c];
                    current_[c] = Converter::toFloat(in + std::size_t(c) * Converter::BYTES_PER_SAMPLE);
                }
                in += frameBytes;
                phase_ -= 1.0;
                ++used;
            }
            if (phase_ >= 1.0)
                break; // the next output frame needs input that is not there yet
            emit(static_cast<float>(phase_));
            phase_ += factor_;
            if (++produced == maxOutputFrames)
                break;
        }
        source = reinterpret_cast<const char*>(in);
        result.outputFrames = produced;
        result.inputFrames = used;
    }

    // Advances the phase over the frames a copy would produce from the input
    // available, without reading it.
    void silence(Result& result, uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                 uint32_t sourceFramesAvailable)
    {
        VL_ASSERT_MSG(maxOutputFrames != 0, "maxOutputFramesToFill != 0");
        std::fill_n(current_, MAXIMUM_CHANNEL_COUNT, 0.0f);
        std::fill_n(previous_, MAXIMUM_CHANNEL_COUNT, 0.0f);

        uint32_t fill = maxOutputFrames;
        if (std::floor(phase_ + factor_ * fill) > double(sourceFramesAvailable)) {
            // Bounded to [0, room]: with no input left and the phase already
            // past it, the quotient is negative, and a factor of 0 divides to
            // infinity.
            double needed = std::ceil((double(sourceFramesAvailable) - phase_) / factor_);
            fill = !(needed > 0.0)                     ? 0
                   : needed >= double(maxOutputFrames) ? maxOutputFrames
                                                       : uint32_t(needed);
        }
        phase_ += factor_ * fill;
        double whole = std::floor(phase_);
        uint32_t used = !(whole > 0.0)                           ? 0
                        : whole >= double(sourceFramesAvailable) ? sourceFramesAvailable
                                                                 : uint32_t(whole);
        phase_ -= used;

        source += std::size_t(used) * std::size_t(sourceChannelCount) * Converter::BYTES_PER_SAMPLE;
        result.outputFrames = fill;
        result.inputFrames = used;
    }

    double factor_ = 1.0;
    double phase_ = 1.0;
    float current_[MAXIMUM_CHANNEL_COUNT];
    float previous_[MAXIMUM_CHANNEL_COUNT];
};
