/*
 * Turns the settings of the selected host API and the chosen devices into PortAudio stream
 * parameters and limits for judging callback timing. computeHostApiStreamParameters first rejects
 * device lists with more than one entry, then branches on the concrete settings class to fill in
 * latency, frames per callback and the limits particular to that slot. The limits that depend only
 * on callback size and sample rate follow for all slots together. Configurations that cannot be
 * opened leave by exception, with a message meant for the user, before any result is returned.
 */
#include "Portable/Application/HostApiStreamParameters.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/AudioStreamProcessorException.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/DirectSoundAudioSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// paNonInterleaved makes PortAudio pass an array of channel pointers instead of one block of
// interleaved frames.
constexpr PaSampleFormat sampleFormat = paFloat32 | paNonInterleaved;
constexpr int32_t directSoundFramesPerCallback = 64;

PaStreamParameters noDevice()
{
    PaStreamParameters parameters{};
    // Zeroing the structure is not enough, as 0 is a valid PortAudio device index.
    parameters.device = paNoDevice;
    parameters.channelCount = 0;
    parameters.sampleFormat = sampleFormat;
    parameters.suggestedLatency = 0.0;
    parameters.hostApiSpecificStreamInfo = nullptr;
    return parameters;
}

// None of the host APIs here opens several devices as one stream.
void requireAtMostOneDevice(const StreamDeviceList& devices, const HostApiSpecificAudioSettings& hostApi,
                            const char* direction)
{
    if (devices.size() <= 1)
        return;
    throw AudioStreamProcessorException(hostApi.hostApiDisplayName() + " cannot open more than one " +
                                        direction + " device in one stream.\nUse channel pairs of a single " +
                                        direction + " device in the Audio settings.");
}

// Expects at most one entry, which requireAtMostOneDevice has ensured. For an empty list deviceId
// and latency are ignored and the result stays at noDevice().
PaStreamParameters directionParameters(const StreamDeviceList& devices, int32_t deviceId, double latency)
{
    PaStreamParameters parameters = noDevice();
    if (devices.empty())
        return parameters;
    parameters.device = deviceId;
    parameters.channelCount = devices.front().openedChannelCount;
    parameters.suggestedLatency = latency;
    return parameters;
}

// JACK has no way to open chosen channels of a device; it opens the first
// ones. Opening only the channels in use is the same thing when they are the
// first ones, and impossible otherwise.
void requireLeadingChannels(const StreamDeviceList& devices, const char* direction)
{
    if (devices.empty())
        return;
    const StreamDeviceEntry& entry = devices.front();
    // Each of the opened channels must be in use, so a gap is refused as well: with three opened
    // and only the first and third in use, the loop throws at c = 1. channelsInUse must have at
    // least openedChannelCount elements.
    for (int32_t c = 0; c < entry.openedChannelCount; ++c) {
        if (!entry.channelsInUse[static_cast<std::size_t>(c)]) {
            throw AudioStreamProcessorException(
                std::string("JACK cannot open single channels of a device: the ") + direction +
                " channels in use must be the first channels of the device.\nOpen all channels of the "
                "device, or use its first channels, in the Audio settings.");
        }
    }
}

// The limits of the slots with several buffers: a callback may come as late
// as the whole output buffering.
void setBufferedLimits(ClockFaultDetectionParameters& limits, double bufferedSeconds, int32_t n)
{
    limits.restartOnOutputUnderflow = true;
    limits.maximumValidCallbackTimeReversalSeconds = bufferedSeconds;
    limits.maximumValidCallbackInteronsetTimeSeconds = bufferedSeconds;
    limits.callbackTimestampValidLatenessThresholdSeconds = bufferedSeconds;
    limits.callbackTimestampValidEarlinessThresholdSeconds = bufferedSeconds;
    limits.cpuLoadWindowCallbacks = n;
    limits.restartSettlingCallbacks = n;
    // Integer division, just above 100 percent and closer to it the longer the window: n = 9 gives
    // 1000 / 9 = 111, n = 33 gives 3400 / 33 = 103.
    limits.maximumAverageCpuLoadPercent = (n + 1) * 100 / n;
}

} // namespace

HostApiStreamParameters computeHostApiStreamParameters(const HostApiSpecificAudioSettings& hostApi,
                                                       const StreamDeviceList& inputDevices,
                                                       const StreamDeviceList& outputDevices,
                                                       double sampleRate)
{
    VL_ASSERT(sampleRate > 0.0);
    const double rate = sampleRate;
    HostApiStreamParameters result;
    result.input = noDevice();
    result.output = noDevice();
    ClockFaultDetectionParameters& limits = result.faultDetection;
    // Starting values only; each of the three slot branches below replaces them.
    limits.restartOnOutputUnderflow = false;
    limits.cpuLoadWindowCallbacks = 10;
    limits.maximumAverageCpuLoadPercent = 110;

    requireAtMostOneDevice(inputDevices, hostApi, "input");
    requireAtMostOneDevice(outputDevices, hostApi, "output");
    // front() needs an entry, hence the test. The -1 goes no further, since directionParameters
    // ignores the id of an empty list.
    const int32_t inputId =
        inputDevices.empty() ? -1 : hostApi.inputDeviceId(inputDevices.front().deviceIndex);
    const int32_t outputId =
        outputDevices.empty() ? -1 : hostApi.outputDeviceId(outputDevices.front().deviceIndex);

    // The cast gives null for any other settings class, so the chain finds the slot by its type
    // and not by its display name.
    if (const auto* alsa = dynamic_cast<const WindowsMultimediaAudioSettings*>(&hostApi)) {
        // The buffer count becomes the latency ALSA is asked for, so the
        // device buffers as many periods as the slot's settings say.
        result.input = directionParameters(inputDevices, inputId,
                                           alsa->inputBufferCount() * alsa->inputBufferSize() / rate);
        result.output = directionParameters(outputDevices, outputId,
                                            alsa->outputBufferCount() * alsa->outputBufferSize() / rate);
        // The smaller of the two sizes sets the callback. Example: 256 frames in and 4 buffers of
        // 512 out at 48000 Hz give callbacks of 256 frames, 2048 / 48000 = 42.7 ms of output
        // buffering and a window of 2048 / 256 + 1 = 9 callbacks.
        result.framesPerCallback = std::min(alsa->inputBufferSize(), alsa->outputBufferSize());
        const int32_t b = alsa->outputBufferSize();
        const int32_t u = alsa->outputBufferCount();
        setBufferedLimits(limits, u * b / rate, u * b / result.framesPerCallback + 1);
    } else if (const auto* plug = dynamic_cast<const DirectSoundAudioSettings*>(&hostApi)) {
        result.input = directionParameters(inputDevices, inputId, plug->inputBufferSize() / rate);
        result.output = directionParameters(outputDevices, outputId, plug->outputBufferSize() / rate);
        result.framesPerCallback = directSoundFramesPerCallback;
        const int32_t b = plug->outputBufferSize();
        if (b <= 0) {
            // Without an output device the timing limits would be 0.
            throw AudioStreamProcessorException("No audio output device is selected for " +
                                                hostApi.hostApiDisplayName() +
                                                ".\nCheck the Audio Output settings.");
        }
        // Example: 2048 frames of output buffer give 2048 / 64 + 1 = 33 callbacks.
        setBufferedLimits(limits, b / rate, b / directSoundFramesPerCallback + 1);
    } else if (const auto* jack = dynamic_cast<const AsioAudioSettings*>(&hostApi)) {
        if (!jack->isOffered()) {
            throw AudioStreamProcessorException(
                "JACK is not in use: it was switched off after the audio system failed to start with it.\n"
                "Enable JACK again in the Audio settings.");
        }
        if (!jack->openAllChannels()) {
            requireLeadingChannels(inputDevices, "input");
            requireLeadingChannels(outputDevices, "output");
        }
        // Checked before the size is used, because the formulas further down divide by the frames
        // per callback.
        if (jack->bufferSize() <= 0) {
            throw AudioStreamProcessorException(
                "The buffer size of the JACK server is not known.\nCheck that the JACK server is running, "
                "then restart the audio system.");
        }
        result.input = directionParameters(inputDevices, inputId, 0.0);
        result.output = directionParameters(outputDevices, outputId, 0.0);
        result.framesPerCallback = jack->bufferSize();
        const double f = result.framesPerCallback;
        // The callback period in whole milliseconds, rounded up. Example: 256 frames at 48000 Hz
        // last 5.33 ms, so m = 6; that allows 19 ms of time reversal, 3 periods = 16 ms between
        // callbacks, and 13 ms of lateness or earliness.
        const double m = std::ceil(f * 1000.0 / rate);
        limits.restartOnOutputUnderflow = false;
        limits.maximumValidCallbackTimeReversalSeconds = std::max(0.002, 0.001 * (1.0 + 3.0 * m));
        limits.maximumValidCallbackInteronsetTimeSeconds = 3.0 * f / rate;
        limits.callbackTimestampValidLatenessThresholdSeconds = std::max(0.002, 0.001 * (1.0 + 2.0 * m));
        limits.callbackTimestampValidEarlinessThresholdSeconds =
            limits.callbackTimestampValidLatenessThresholdSeconds;
        limits.cpuLoadWindowCallbacks = 3;
        limits.restartSettlingCallbacks = 3;
        limits.maximumAverageCpuLoadPercent = 133;
    } else {
        VL_ASSERT_MSG(false, "false");
    }

    VL_ASSERT(result.framesPerCallback > 0);
    const double f = result.framesPerCallback;
    // The accepted period lies about an eighth either side of nominal, as a rate: 256 frames at
    // 48000 Hz nominally take 5.33 ms, and 4.74 to 6.10 ms pass.
    limits.minimumValidCallbackPeriodSeconds = f / (rate * 1.1251);
    limits.maximumValidCallbackPeriodSeconds = f / (rate * (1.0 - 0.1251));
    // Two seconds' worth of callbacks plus one: 2 * 48000 / 256 = 375 gives 376. The estimate
    // window below is one second's worth, rounded up: 187.5 gives 188.
    limits.consecutiveInvalidTimestampLimit = 1 + static_cast<int32_t>(std::floor(2.0 * rate / f));
    limits.periodEstimateWindowCallbacks = static_cast<int32_t>(std::ceil(rate / f));
    limits.maximumPeriodEstimateSpread = 0.0001 * rate / f;

    // Each slot branch has to set these three itself; a new branch that leaves one at 0 stops
    // here.
    VL_ASSERT(limits.maximumValidCallbackInteronsetTimeSeconds != 0);
    VL_ASSERT(limits.callbackTimestampValidLatenessThresholdSeconds > 0);
    VL_ASSERT(limits.callbackTimestampValidEarlinessThresholdSeconds > 0);
    return result;
}
