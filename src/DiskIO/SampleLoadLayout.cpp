/*
 * Works out, before any memory is taken, what rate, channel count, sample type, frame count and
 * byte size a sample will have. The file's length is first rescaled to the chosen rate, then cut
 * to the maximum, raised to the minimum and lengthened by the extra duration, in that order. Frame
 * and byte counts stay in doubles until they are known to fit the memory limit, and only then
 * become exact 64-bit integers.
 */
#include "DiskIO/SampleLoadLayout.h"

#include "DiskIO/SampleFormat.h"
#include "DiskIO/Soundfile.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

// A duration in seconds as a frame count at rate: NaN and anything not above
// 0 are none.
double framesOf(double rate, double seconds)
{
    if (!(seconds > 0.0))
        return 0.0;
    return std::trunc(rate * seconds);
}

} // namespace

SampleLoadLayout computeSampleLoadLayout(const SampleLoadParameters& parameters, double fileSampleRate,
                                         int fileChannelCount, int fileSampleFormat, uint32_t fileFrameCount,
                                         uint64_t memoryLimit)
{
    SampleLoadLayout layout;

    const double rate = std::isfinite(parameters.sampleRate) && parameters.sampleRate > 0.0
                            ? parameters.sampleRate
                            : fileSampleRate;
    layout.sampleRate = rate;

    long long channels = fileChannelCount;
    // The minimum is tested first, so it wins when it exceeds the maximum: a mono file with
    // minimum 4 and maximum 2 gets 4 channels. The comparison is made in long long so that a huge
    // unsigned setting does not turn negative before the clamp.
    if (channels < static_cast<long long>(parameters.minimumChannelCount))
        channels = parameters.minimumChannelCount;
    else if (channels > static_cast<long long>(parameters.maximumChannelCount))
        channels = parameters.maximumChannelCount;
    layout.channelCount = static_cast<int>(std::clamp<long long>(channels, 1, MAXIMUM_CHANNEL_COUNT));

    // Relies on the order of the SampleFormat codes: those above sfInt16 (24-bit, 32-bit, float)
    // are the ones wider than 16 bits. A bufferType outside the enumeration ends as 16-bit.
    const bool wantsFloat = parameters.bufferType == sbtFloat32 ||
                            (parameters.bufferType == sbtAutomatic && fileSampleFormat > sfInt16);
    layout.bufferType = wantsFloat ? sbtFloat32 : sbtInt16;
    layout.guardMode = parameters.guardMode == SampleLoadParameters::GUARD_FIRST_FRAME
                           ? SampleLoadParameters::GUARD_FIRST_FRAME
                           : SampleLoadParameters::GUARD_LAST_FRAME;

    // In doubles first: every count here may be far beyond 64 bits (or
    // infinite) before it is found not to fit.
    double length = std::trunc(double(fileFrameCount) / (fileSampleRate / rate));
    if (std::isnan(length))
        length = 0.0; // an empty file at a rate so high that the ratio underflows
    // At least one frame, so even an empty file gives a buffer with a frame in it.
    const double minimumFrames = std::max(framesOf(rate, parameters.minimumDuration), 1.0);
    const double maximumFrames = framesOf(rate, parameters.maximumDuration);
    // Cutting before raising lets the minimum win over a smaller maximum: at 48000 Hz, a 5 s file
    // with maximum 1 s and minimum 2 s goes from 240000 to 48000 to 96000 frames.
    if (maximumFrames != 0.0 && !std::isinf(maximumFrames) && length >= maximumFrames)
        length = maximumFrames;
    if (length < minimumFrames)
        length = minimumFrames;
    // Added after both limits, so the silence may take the sample past its maximum duration.
    const double frames = length + framesOf(rate, parameters.extraDuration);

    const double bytesPerFrame = double(layout.channelCount) * double(layout.bytesPerSample());
    // For example, 48000 stereo float frames take 48002 x 8 = 384016 bytes.
    const double dataSize = (frames + 2.0) * bytesPerFrame;
    if (!(dataSize <= double(memoryLimit))) {
        layout.fitsInMemory = false;
        // Converting a double of 2^64 or more to uint64_t is undefined, so such values, infinity
        // included, are replaced before the cast.
        layout.frameCount = frames >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(frames);
        layout.dataSize = dataSize >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(dataSize);
        return layout;
    }
    // Below the memory of any computer, so exact in a double.
    layout.frameCount = uint64_t(frames);
    layout.dataSize =
        (layout.frameCount + 2) * uint64_t(layout.channelCount) * uint64_t(layout.bytesPerSample());
    return layout;
}

SampleLoadLayout computeSampleLoadLayout(const SampleLoadParameters& parameters, const Soundfile& soundfile)
{
    return computeSampleLoadLayout(parameters, soundfile.sampleRate(), soundfile.channelCount(),
                                   soundfile.sampleFormat(), soundfile.frameCount(), sampleMemoryLimit());
}

uint64_t sampleMemoryLimit()
{
    // sysconf returns -1 when it cannot tell; the fallback is then so large that it hardly limits
    // anything. This is the installed memory, not what is free at the moment.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return UINT64_MAX / 2;
    // Widened before multiplying: 4194304 pages of 4096 bytes give 17179869184.
    return uint64_t(pages) * uint64_t(pageSize);
}
