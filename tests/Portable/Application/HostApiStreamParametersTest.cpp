// The audio library's stream parameters, the callback size and the clock's
// fault limits per host-API slot, and what the host APIs here refuse.

#include "Portable/Application/HostApiStreamParameters.h"
#include "Portable/Interfaces/AudioStreamProcessorException.h"
#include "Portable/Settings/AsioEnabled.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/DirectSoundAudioSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using Pair = AudioChannelPair;
using Usage = std::array<bool, StreamChannelConfiguration::SLOT_COUNT>;
constexpr int32_t none = HostApiSpecificAudioSettings::DEVICE_INDEX_NONE;

// There is one flag per channel slot, and pair 0 takes slots 0 and 1. The braces set the other
// slots to false.
Usage firstPairUsed()
{
    Usage usage{};
    usage[0] = usage[1] = true;
    return usage;
}

// A record holds the device index, the name, the number of input channels and the number of output
// channels, in that order.
AudioHostApiDevices devicesOf(std::vector<AudioDeviceRecord> records)
{
    AudioHostApiDevices devices;
    devices.hostApiIndex = 0;
    devices.devices = std::move(records);
    return devices;
}

// The configuration of a stream whose patch uses pair 0 of inputs and outputs.
StreamChannelConfiguration configured(const HostApiSpecificAudioSettings& hostApi)
{
    const Usage used = firstPairUsed();
    const Usage unused{};
    StreamChannelConfiguration configuration;
    configuration.buildFull(hostApi, used.data(), used.data(), unused.data());
    return configuration;
}

HostApiStreamParameters parametersOf(const HostApiSpecificAudioSettings& hostApi, double rate)
{
    // The configuration is a named local because its device lists are passed on to the computation
    // and have to exist until that returns.
    const StreamChannelConfiguration configuration = configured(hostApi);
    return computeHostApiStreamParameters(hostApi, configuration.inputDevices, configuration.outputDevices,
                                          rate);
}

// Gives the text of the exception, or a marker that no message equals, so a stream accepted by
// mistake shows up in the failed comparison. Exceptions of other types pass through and fail the
// test.
std::string refusal(const HostApiSpecificAudioSettings& hostApi, double rate)
{
    try {
        parametersOf(hostApi, rate);
    } catch (const AudioStreamProcessorException& e) {
        return e.what();
    }
    return "<accepted>";
}

WindowsMultimediaAudioSettings alsaCard(int32_t inputSize, int32_t outputSize, int32_t outputCount)
{
    WindowsMultimediaAudioSettings alsa(devicesOf({{5, "Card (hw:0,0)", 2, 4}}));
    // The defaults come first, since a reset after the setters could replace the sizes the test
    // asked for.
    alsa.resetToDefaults();
    alsa.setInputBufferSize(inputSize);
    alsa.setOutputBufferSize(outputSize);
    alsa.setOutputBufferCount(outputCount);
    return alsa;
}

// Only the output size is chosen here. The input size stays at its default, which the latency test
// relies on.
DirectSoundAudioSettings defaultDevice(int32_t outputSize)
{
    DirectSoundAudioSettings plug(devicesOf({{3, "default", 2, 2}}));
    plug.resetToDefaults();
    plug.setOutputBufferSize(outputSize);
    return plug;
}

AsioAudioSettings jackClient(int32_t period)
{
    AudioHostApiDevices devices = devicesOf({{8, "system", 4, 4}});
    // The first three fields all hold the period, so the range allows just that one size. It is
    // filled in before the settings are built from the devices.
    devices.bufferSizes = AudioBufferSizeRange{period, period, period, 0};
    AsioAudioSettings jack(devices);
    jack.resetToDefaults();
    return jack;
}

// The JACK slot takes part, as after a launch that admitted it.
class HostApiStreamParametersTest : public ::testing::Test
{
protected:
    void SetUp() override { setAsioEnabled(true); }
    // The switch is not part of the fixture object, so it is turned off again to keep it from
    // leaking into tests that run later.
    void TearDown() override { setAsioEnabled(false); }
};

TEST_F(HostApiStreamParametersTest, FaultLimitsFollowTheSlotsBuffering)
{
    struct Expected
    {
        const char* what;
        int32_t framesPerCallback;
        bool restartOnOutputUnderflow;
        int32_t window; // cpuLoadWindowCallbacks and restartSettlingCallbacks
        int32_t maximumLoad;
        double reversal;
        double interonset;
        double threshold; // lateness and earliness
        int32_t consecutive;
        int32_t periodWindow;
    };
    // The cases below hold pointers to these settings, so they are named locals that outlive the
    // vector.
    const WindowsMultimediaAudioSettings alsa512 = alsaCard(512, 512, 2);
    // The two directions differ on purpose: the expected callback size is the output's 512, and
    // the time limits are the output's 4 * 512 = 2048 frames. The input's 1024 shows up in none of
    // the numbers.
    const WindowsMultimediaAudioSettings alsaMixed = alsaCard(1024, 512, 4);
    const DirectSoundAudioSettings plug1024 = defaultDevice(1024);
    const AsioAudioSettings jack256 = jackClient(256);
    const AsioAudioSettings jack32 = jackClient(32);
    struct Case
    {
        const HostApiSpecificAudioSettings* hostApi;
        double rate;
        Expected expected;
    };
    // For ALSA and the default device the window is the output frames divided by the callback
    // size, plus one: 1024 / 512 + 1 = 3 and 1024 / 64 + 1 = 17. JACK has 3 in both rows. The load
    // limit fits 100 * (window + 1) / window without its fraction, so 3 gives 133, 5 gives 120 and
    // 17 gives 105.
    const std::vector<Case> cases{
        {&alsa512,
         44100.0,
         {"ALSA 2 x 512", 512, true, 3, 133, 1024 / 44100.0, 1024 / 44100.0, 1024 / 44100.0, 173, 87}},
        {&alsaMixed,
         44100.0,
         {"ALSA in 1024, out 4 x 512", 512, true, 5, 120, 2048 / 44100.0, 2048 / 44100.0, 2048 / 44100.0, 173,
          87}},
        {&plug1024,
         44100.0,
         {"default device 1024", 64, true, 17, 105, 1024 / 44100.0, 1024 / 44100.0, 1024 / 44100.0, 1379,
          690}},
        {&jack256, 44100.0, {"JACK 256 at 44100", 256, false, 3, 133, 0.019, 768 / 44100.0, 0.013, 345, 173}},
        {&jack32, 96000.0, {"JACK 32 at 96000", 32, false, 3, 133, 0.004, 96 / 96000.0, 0.003, 6001, 3000}},
    };
    // The JACK rows fit a period rounded up to whole milliseconds: 256 / 44100 is 5.8 ms, taken as
    // 6, so the reversal limit is 3 * 6 + 1 = 19 ms and the threshold 2 * 6 + 1 = 13 ms. The
    // interonset limit is three unrounded periods.
    for (const Case& c : cases) {
        const Expected& e = c.expected;
        const HostApiStreamParameters p = parametersOf(*c.hostApi, c.rate);
        const ClockFaultDetectionParameters& limits = p.faultDetection;
        EXPECT_EQ(p.framesPerCallback, e.framesPerCallback) << e.what;
        EXPECT_EQ(limits.restartOnOutputUnderflow, e.restartOnOutputUnderflow) << e.what;
        EXPECT_EQ(limits.cpuLoadWindowCallbacks, e.window) << e.what;
        EXPECT_EQ(limits.restartSettlingCallbacks, e.window) << e.what;
        EXPECT_EQ(limits.maximumAverageCpuLoadPercent, e.maximumLoad) << e.what;
        EXPECT_DOUBLE_EQ(limits.maximumValidCallbackTimeReversalSeconds, e.reversal) << e.what;
        EXPECT_DOUBLE_EQ(limits.maximumValidCallbackInteronsetTimeSeconds, e.interonset) << e.what;
        EXPECT_DOUBLE_EQ(limits.callbackTimestampValidLatenessThresholdSeconds, e.threshold) << e.what;
        EXPECT_DOUBLE_EQ(limits.callbackTimestampValidEarlinessThresholdSeconds, e.threshold) << e.what;
        // This is the number of whole callbacks in two seconds plus one: 88200 / 512 is 172.3,
        // which gives 173, and 192000 / 32 is exactly 6000, which gives 6001.
        EXPECT_EQ(limits.consecutiveInvalidTimestampLimit, e.consecutive) << e.what;
        // One second of callbacks, rounded up: 44100 / 512 is 86.1, so 87, while 96000 / 32 stays
        // at 3000.
        EXPECT_EQ(limits.periodEstimateWindowCallbacks, e.periodWindow) << e.what;
        const double f = e.framesPerCallback;
        // A faster rate makes a shorter period, so the minimum comes from the larger factor. For
        // 512 frames at 44100 the nominal 11.61 ms may range from about 10.32 to 13.27 ms.
        EXPECT_DOUBLE_EQ(limits.minimumValidCallbackPeriodSeconds, f / (c.rate * 1.1251)) << e.what;
        EXPECT_DOUBLE_EQ(limits.maximumValidCallbackPeriodSeconds, f / (c.rate * 0.8749)) << e.what;
        // The allowed spread grows as callbacks get shorter: about 0.0086 for 512 frames at 44100,
        // but 0.3 for 32 frames at 96000.
        EXPECT_DOUBLE_EQ(limits.maximumPeriodEstimateSpread, 0.0001 * c.rate / f) << e.what;
    }
}

TEST_F(HostApiStreamParametersTest, EachDirectionOpensItsOneDevice)
{
    const WindowsMultimediaAudioSettings alsa = alsaCard(1024, 512, 3);
    const HostApiStreamParameters a = parametersOf(alsa, 48000.0);
    EXPECT_EQ(a.input.device, 5);
    EXPECT_EQ(a.input.channelCount, 2);
    // With paNonInterleaved, PortAudio hands over one buffer per channel instead of a single
    // buffer with the channels mixed.
    EXPECT_EQ(a.input.sampleFormat, paFloat32 | paNonInterleaved);
    // The latency is the whole buffering of the direction: 4 * 1024 frames are 85.3 ms for the
    // input, and 3 * 512 frames are 32 ms for the output. The helper sets a buffer count for the
    // output only.
    EXPECT_DOUBLE_EQ(a.input.suggestedLatency, 4 * 1024 / 48000.0);
    EXPECT_EQ(a.output.device, 5);
    EXPECT_EQ(a.output.channelCount, 2); // up to the highest channel in use
    EXPECT_DOUBLE_EQ(a.output.suggestedLatency, 3 * 512 / 48000.0);
    EXPECT_EQ(a.output.hostApiSpecificStreamInfo, nullptr);

    const DirectSoundAudioSettings plug = defaultDevice(2048);
    const HostApiStreamParameters d = parametersOf(plug, 48000.0);
    EXPECT_EQ(d.output.device, 3);
    EXPECT_DOUBLE_EQ(d.output.suggestedLatency, 2048 / 48000.0);
    // 4096 is the default input size that the helper leaves alone, so the output's 2048 has no
    // effect on the input's latency.
    EXPECT_DOUBLE_EQ(d.input.suggestedLatency, 4096 / 48000.0);

    const AsioAudioSettings jack = jackClient(256);
    const HostApiStreamParameters j = parametersOf(jack, 48000.0);
    EXPECT_EQ(j.output.device, 8);
    EXPECT_EQ(j.output.channelCount, 4); // every channel of the client
    EXPECT_EQ(j.output.suggestedLatency, 0.0);

    // A direction without devices stays "none".
    AsioAudioSettings outputOnly = jackClient(256);
    // The usage flags still mark input pair 0 as used, so this shows that a pair without a device
    // opens nothing, whatever the flags say.
    outputOnly.setDefaultInputPairs(none);
    const HostApiStreamParameters o = parametersOf(outputOnly, 48000.0);
    EXPECT_EQ(o.input.device, paNoDevice);
    EXPECT_EQ(o.input.channelCount, 0);
    EXPECT_EQ(o.output.channelCount, 4);
}

TEST_F(HostApiStreamParametersTest, WhatTheHostApisHereCannotOpenIsRefusedInWords)
{
    // Two ALSA cards in one direction.
    WindowsMultimediaAudioSettings twoCards(devicesOf({{0, "A (hw:0,0)", 2, 2}, {1, "B (hw:1,0)", 0, 4}}));
    twoCards.resetToDefaults();
    // A pair names the device and then its two channels, so the outputs in use are spread over
    // devices 0 and 1.
    twoCards.outputPair(0) = Pair{0, 0, 1};
    twoCards.outputPair(1) = Pair{1, 2, 3};
    const Usage used = [] {
        Usage usage{};
        usage[0] = usage[1] = usage[2] = usage[3] = true;
        return usage;
    }();
    const Usage unused{};
    StreamChannelConfiguration configuration;
    // The inputs are all unused, which leaves the outputs as the sole reason for a refusal. The
    // shared helper marks just pair 0, so the configuration is built here.
    configuration.buildFull(twoCards, unused.data(), used.data(), unused.data());
    try {
        computeHostApiStreamParameters(twoCards, configuration.inputDevices, configuration.outputDevices,
                                       44100.0);
        // Without this line the test would pass if nothing were thrown.
        ADD_FAILURE() << "two output devices were accepted";
    } catch (const AudioStreamProcessorException& e) {
        EXPECT_STREQ(e.what(), "ALSA cannot open more than one output device in one stream.\n"
                               "Use channel pairs of a single output device in the Audio settings.");
    }

    // Single channels of a JACK client other than its first ones.
    AsioAudioSettings jack = jackClient(256);
    // With all channels open the choice of channels would not matter. Turned off, channels 2 and 3
    // would have to be opened without 0 and 1.
    jack.setOpenAllChannels(false);
    jack.outputPair(0) = Pair{0, 2, 3};
    EXPECT_EQ(refusal(jack, 44100.0),
              "JACK cannot open single channels of a device: the output channels in use must be the first "
              "channels of the device.\nOpen all channels of the device, or use its first channels, in the "
              "Audio settings.");
    // The first channels are what JACK opens anyway.
    jack.outputPair(0) = Pair{0, 1, 0};
    // The pair holds channels 1 and 0 in swapped order and is still accepted: what counts is which
    // channels are in use. Two channels are opened now, not all four.
    const HostApiStreamParameters leading = parametersOf(jack, 44100.0);
    EXPECT_EQ(leading.output.channelCount, 2);
    EXPECT_EQ(leading.input.channelCount, 2);

    // A JACK server whose period could not be read.
    AudioHostApiDevices unknownPeriod = devicesOf({{8, "system", 2, 2}});
    // The buffer size range is left as the device structure starts out, so there is no period from
    // which a callback size could be taken.
    AsioAudioSettings noPeriod(unknownPeriod);
    noPeriod.resetToDefaults();
    EXPECT_EQ(refusal(noPeriod, 44100.0),
              "The buffer size of the JACK server is not known.\nCheck that the JACK "
              "server is running, then restart the audio system.");
}

} // namespace
