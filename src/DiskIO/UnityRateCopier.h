/*
 * Moves sound file samples into the caller's buffers at the file's own rate, one output frame per
 * input frame. The copy and silence methods share one path: begin settles the frame count, the
 * samples are converted or zeroed, and finish moves the source pointer and fills the result.
 * Destination pointers are moved too, so a caller can call again to continue where the last call
 * stopped. Channels are matched by index, without mixing. Surplus file channels are skipped;
 * surplus output channels are zeroed in interleaved buffers but left alone in separate channel
 * buffers.
 */
#pragma once

#include "DiskIO/SampleConverterKernels.h"
#include "DiskIO/SampleCopier.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Copies frame for frame: min(maxOutputFrames, sourceFramesAvailable) frames
// in, the same number out. Converter is one of the classes of
// "DiskIO/SampleConverters.h". No state. Reading into float goes through the
// converter's vector form, whole runs of samples at a time.
template <class Converter>
class UnityRateCopier final : public SampleCopier
{
public:
    // The factor is checked and not kept, since the copy methods here have no rate to apply. The
    // comparison is exact, so a factor of 1.0001 fails the assertion as well.
    void setSampleRateConversionFactor(double factor) override
    {
        VL_ASSERT_MSG(factor == 1., "sampleRateConversionFactor == 1.");
    }

    // Nothing is carried from one call to the next, so there is nothing to clear after a jump in
    // the file.
    void reset() override {}

    // Goes through the converter one sample at a time; the vector forms used in this class produce
    // float only.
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
        // With equal channel counts nothing has to be dropped or zero-filled, so samples lie in
        // the same order on both sides and frame boundaries don't matter. Ten stereo frames become
        // one run of 20 samples.
        if (outputChannelCount == sourceChannelCount) {
            // The frames as they are: one run.
            const uint32_t frames = begin(maxOutputFrames, sourceFramesAvailable);
            const std::size_t samples = std::size_t(frames) * std::size_t(sourceChannelCount);
            toFloatRun(reinterpret_cast<const unsigned char*>(source), destination, samples);
            destination += samples;
            finish(result, frames, source, std::size_t(sourceChannelCount) * Converter::BYTES_PER_SAMPLE);
            return;
        }
        // The counts differ, so samples have to be picked or padded frame by frame.
        copyInterleaved(result, destination, outputChannelCount, maxOutputFrames, source, sourceChannelCount,
                        sourceFramesAvailable, [](const unsigned char* p) { return Converter::toFloat(p); });
    }

    // Writes and advances the pointers of the channels both sides have. With a mono file and two
    // outputs, destination[1] is neither written nor moved, so the caller has to deal with that
    // buffer itself.
    void copyToFloatChannels(Result& result, float** destination, int outputChannelCount,
                             uint32_t maxOutputFrames, const char*& source, int sourceChannelCount,
                             uint32_t sourceFramesAvailable) override
    {
        const uint32_t frames = begin(maxOutputFrames, sourceFramesAvailable);
        const int channels = std::min(outputChannelCount, sourceChannelCount);
        // The stride covers the file's channels, not just those copied, so skipped channels are
        // stepped over as well.
        const std::size_t frameBytes = std::size_t(sourceChannelCount) * Converter::BYTES_PER_SAMPLE;
        const auto* bytes = reinterpret_cast<const unsigned char*>(source);
        // A mono file is already one contiguous run and needs no dealing out. This branch writes
        // destination[0] without looking at channels, so at least one output channel must exist.
        if (sourceChannelCount == 1) {
            toFloatRun(bytes, destination[0], frames);
            destination[0] += frames;
        } else if (sourceChannelCount == 2 && channels == 2) {
            // The stereo form splits the two channels while converting, which avoids the stack
            // block. It writes both outputs, hence the test that channels is 2; a stereo file read
            // into one output takes the general branch.
            sampleconverterkernels::chosenForms().toFloatStereo[Converter::FORMAT](bytes, destination[0],
                                                                                 destination[1], frames);
            destination[0] += frames;
            destination[1] += frames;
        } else {
            // Whole frames converted as one run into a block on the stack,
            // then dealt out to the channels.
            float interleaved[scratchSamples];
            // Rounded down so that a chunk holds whole frames: 6 channels give 2048 / 6 = 341
            // frames, or 2046 floats, and the last 2 floats stay unused. The result must be at
            // least 1, or the loop below would not advance.
            const uint32_t chunk = uint32_t(scratchSamples / std::size_t(sourceChannelCount));
            for (uint32_t done = 0; done < frames;) {
                // The last chunk may be shorter: 1000 frames of 6 channels go as 341, 341 and 318.
                const uint32_t m = std::min(chunk, frames - done);
                // The source offset is worked out from done, because source itself moves only in
                // finish. All file channels are converted here, including those that are not dealt
                // out.
                toFloatRun(bytes + std::size_t(done) * frameBytes, interleaved,
                           std::size_t(m) * std::size_t(sourceChannelCount));
                for (int c = 0; c < channels; ++c) {
                    // Channel c begins at the c-th float and recurs every sourceChannelCount
                    // floats.
                    const float* in = interleaved + c;
                    float* out = destination[c];
                    for (uint32_t f = 0; f < m; ++f)
                        out[f] = in[std::size_t(f) * std::size_t(sourceChannelCount)];
                }
                // Advancing after each chunk makes the next chunk's writes continue where this one
                // ended, so nothing is left to add after the loop.
                for (int c = 0; c < channels; ++c)
                    destination[c] += m;
                done += m;
            }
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

    // Zeroes the channels both sides have and consumes the source as copyToFloatChannels would.
    // Output channels beyond the file's are again neither written nor moved.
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
    // Floats of the stack block that channel copies convert through: 8 KB,
    // at least 64 frames of the widest file.
    static constexpr std::size_t scratchSamples = 2048;

    // The converter's vector form: toFloat of count samples in a row.
    static void toFloatRun(const unsigned char* in, float* out, std::size_t count)
    {
        sampleconverterkernels::chosenForms().toFloat[Converter::FORMAT](in, out, count);
    }

    // The frame count for one call. The output must have room for at least one frame, but the
    // source may be empty: the count is then 0, no sample is converted and finish reports 0 frames
    // both ways.
    static uint32_t begin(uint32_t maxOutputFrames, uint32_t sourceFramesAvailable)
    {
        VL_ASSERT_MSG(maxOutputFrames != 0, "maxOutputFramesToFill != 0");
        return std::min(maxOutputFrames, sourceFramesAvailable);
    }

    // Must run after the samples are converted, since it moves the caller's source pointer.
    // frameBytes has to be the size of a whole file frame. Both result counts are equal because
    // the rate is unchanged.
    static void finish(Result& result, uint32_t frames, const char*& source, std::size_t frameBytes)
    {
        source += frames * frameBytes;
        result.outputFrames = frames;
        result.inputFrames = frames;
    }

    // Converts sample by sample for channel counts that may differ. A mono file into stereo gives
    // s, 0 for each frame: the second channel is zeroed, not a copy of the first. A file of 4
    // channels into stereo gives the first two.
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
        // The input steps by a whole file frame while out moves sample by sample, so file channels
        // beyond the output's are passed over.
        for (uint32_t f = 0; f < frames; ++f, in += frameBytes) {
            for (int c = 0; c < channels; ++c)
                *out++ = convert(in + std::size_t(c) * Converter::BYTES_PER_SAMPLE);
            for (int c = channels; c < outputChannelCount; ++c)
                *out++ = Sample(0);
        }
        destination = out;
        finish(result, frames, source, frameBytes);
    }

    // Zeroes every output channel, whatever the file's count, and still moves the source on by the
    // same frames. The position in the file therefore stays the same as if the samples had been
    // heard.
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
