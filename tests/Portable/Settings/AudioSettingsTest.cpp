// The audio settings record and the channel pairs of its host-API objects.

#include "Portable/Settings/AudioSettings.h"
#include "Portable/Settings/HostApiSpecificAudioSettings.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/DirectSoundAudioSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Pair = AudioChannelPair;
// The same sentinel stands for no selected host API and for a channel pair without a device; the
// tests compare both against it.
constexpr int32_t none = HostApiSpecificAudioSettings::DEVICE_INDEX_NONE;

// An ALSA slot over devices of the given channel counts (each records and
// plays).
std::unique_ptr<WindowsMultimediaAudioSettings> alsaWith(const std::vector<int32_t>& channelCounts)
{
    // A device's index is its position in channelCounts, so alsaWith({2, 256}) makes device 0 with
    // 2 channels and device 1 with 256. Both channel counts of a device are equal, which lets one
    // expected list serve inputs and outputs.
    AudioHostApiDevices devices;
    devices.hostApiIndex = 0;
    for (std::size_t i = 0; i < channelCounts.size(); ++i) {
        const auto n = static_cast<int32_t>(i);
        devices.devices.push_back({n, "Card " + std::to_string(n), channelCounts[i], channelCounts[i]});
    }
    return std::make_unique<WindowsMultimediaAudioSettings>(devices);
}

TEST(AudioSettingsTest, ANewRecordSelectsNothingAt44100HzWithEveryFlagOff)
{
    AudioSettings settings;
    EXPECT_EQ(settings.countHostApis(), 0);
    EXPECT_EQ(settings.selectedHostApi(), none);
    EXPECT_EQ(settings.selectedHostApiSettings(), nullptr);
    EXPECT_EQ(settings.sampleRate(), 44100.0);
    EXPECT_FALSE(settings.ditherOutput());
    EXPECT_FALSE(settings.dwmMmcssSwitchAvailable());
    EXPECT_FALSE(settings.disableDwmMmcssScheduling());
}

// Cloning and assigning must duplicate the host-API objects, not share their pointers. The test
// changes one record and looks at the other, then destroys the source of an assignment.
TEST(AudioSettingsTest, CopiesOwnTheirHostApiObjects)
{
    AudioSettings settings;
    settings.appendHostApiSettings(alsaWith({2}));
    settings.appendHostApiSettings(std::make_unique<DirectSoundAudioSettings>(AudioHostApiDevices{}));
    settings.appendHostApiSettings(std::make_unique<AsioAudioSettings>(AudioHostApiDevices{}));
    // Gives slot 0 the output pair {0, 0, 1}, the known value that the later comparison with the
    // changed copy relies on.
    settings.hostApiSettings(0)->resetToDefaults();
    // The selection has to follow the appends, because an index is checked against the current
    // count: 2 is valid once three objects are in the list.
    settings.setSelectedHostApi(2);
    settings.setSampleRate(48000.0);
    settings.setDitherOutput(true);

    std::unique_ptr<AudioSettings> copy = settings.clone();
    ASSERT_EQ(copy->countHostApis(), 3);
    EXPECT_EQ(copy->selectedHostApi(), 2);
    EXPECT_EQ(copy->sampleRate(), 48000.0);
    EXPECT_TRUE(copy->ditherOutput());
    EXPECT_EQ(copy->hostApiSettings(1)->hostApiName(), "DirectSound");
    EXPECT_NE(copy->hostApiSettings(0), settings.hostApiSettings(0));

    // outputPair() hands out a reference, so this writes into the copy's own object. The original
    // must still hold {0, 0, 1}.
    copy->hostApiSettings(0)->outputPair(0) = Pair{0, 1, 1};
    EXPECT_EQ(settings.hostApiSettings(0)->outputPair(0), (Pair{0, 0, 1}));

    AudioSettings assigned;
    assigned = *copy;
    EXPECT_EQ(assigned.hostApiSettings(0)->outputPair(0), (Pair{0, 1, 1}));
    // With the source of the assignment gone, a shared object would be a dangling one; the pair
    // must still read {0, 1, 1}.
    copy.reset();
    EXPECT_EQ(assigned.hostApiSettings(0)->outputPair(0), (Pair{0, 1, 1}));

    // Slot 2 was selected in the record this one was assigned from, so an emptied list must answer
    // null and not look up a slot that has gone.
    assigned.deleteHostApiSettings();
    EXPECT_EQ(assigned.countHostApis(), 0);
    EXPECT_EQ(assigned.selectedHostApiSettings(), nullptr);
}

TEST(AudioSettingsTest, IndicesOutsideTheListAreProgrammingErrors)
{
    AudioSettings settings;
    settings.appendHostApiSettings(alsaWith({2}));
    // The second argument is a regular expression matched against what the dying child process
    // prints, hence the escaped parentheses. The statement runs in that child, so the record here
    // is unchanged for the next check.
    EXPECT_DEATH(settings.hostApiSettings(1), "index >= 0 && index < countHostApis\\(\\)");
    EXPECT_DEATH(settings.setSelectedHostApi(1), "index < countHostApis\\(\\)");
    // Pairs run from 0 to 127, so 128 is the first index past the end.
    EXPECT_DEATH(settings.hostApiSettings(0)->inputPair(128), "i >= 0 && i < PAIR_COUNT");
}

TEST(AudioSettingsTest, SampleRatesFromOutsideMustBeOnesADeviceCanRun)
{
    for (const double rate : {8000.0, 44100.0, 192000.0, 384000.0})
        EXPECT_TRUE(AudioSettings::isAcceptableSampleRate(rate)) << rate;
    // The limits 8000 and 384000 are themselves accepted, and one step outside either is not. NaN
    // needs its own case: it compares false with both limits, so a test for "too low or too high"
    // would let it through.
    for (const double rate : {0.0, -44100.0, 7999.0, 384001.0, 1e300, std::nan(""), HUGE_VAL})
        EXPECT_FALSE(AudioSettings::isAcceptableSampleRate(rate)) << rate;
}

TEST(HostApiChannelPairsTest, DefaultPairsCoverTheDeviceTwoChannelsAtATime)
{
    struct Case
    {
        int32_t channels;
        std::vector<Pair> firstPairs; // then every pair without a device
    };
    // An odd channel count ends in a pair with the same channel on both sides: 5 channels give
    // 0-1, 2-3 and then 4-4. A single channel gives 0-0.
    const std::vector<Case> cases{
        {1, {{0, 0, 0}}},
        {2, {{0, 0, 1}}},
        {5, {{0, 0, 1}, {0, 2, 3}, {0, 4, 4}}},
        {8, {{0, 0, 1}, {0, 2, 3}, {0, 4, 5}, {0, 6, 7}}},
    };
    for (const Case& c : cases) {
        auto alsa = alsaWith({c.channels});
        alsa->setDefaultInputPairs(0);
        alsa->setDefaultOutputPairs(0);
        for (int32_t i = 0; i < HostApiSpecificAudioSettings::PAIR_COUNT; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (k < c.firstPairs.size()) {
                EXPECT_EQ(alsa->inputPair(i), c.firstPairs[k]) << c.channels << " channels, pair " << i;
                EXPECT_EQ(alsa->outputPair(i), c.firstPairs[k]) << c.channels << " channels, pair " << i;
                // No call sets the preview pairs directly; they follow from
                // setDefaultOutputPairs().
                EXPECT_EQ(alsa->previewPair(i), c.firstPairs[k]) << c.channels << " channels, pair " << i;
            } else {
                // Past the device's last channel the device alone is compared, so the channel
                // numbers of an unused pair are left open.
                EXPECT_EQ(alsa->inputPair(i).device, none) << c.channels << " channels, pair " << i;
                EXPECT_EQ(alsa->outputPair(i).device, none) << c.channels << " channels, pair " << i;
                EXPECT_EQ(alsa->previewPair(i).device, none) << c.channels << " channels, pair " << i;
            }
        }
    }

    // 256 channels fill every pair; the last is {d, 254, 255}.
    auto wide = alsaWith({2, 256});
    // Pair i starts at channel 2 * i, so pair 127 holds 254 and 255. Using device 1 also shows
    // that the given index, not 0, ends up in the pair.
    wide->setDefaultOutputPairs(1);
    EXPECT_EQ(wide->outputPair(127), (Pair{1, 254, 255}));
    EXPECT_EQ(wide->previewPair(127), (Pair{1, 254, 255}));
}

TEST(HostApiChannelPairsTest, NoDeviceClearsTheDevicesAndKeepsTheChannels)
{
    auto alsa = alsaWith({6});
    alsa->setDefaultOutputPairs(0);
    // The first call assigned channels 0 to 5 to pairs 0 to 2. This one may take away the devices
    // only, so pair 2 still reads channels 4 and 5 below.
    alsa->setDefaultOutputPairs(none);
    for (int32_t i = 0; i < HostApiSpecificAudioSettings::PAIR_COUNT; ++i) {
        ASSERT_EQ(alsa->outputPair(i).device, none);
        ASSERT_EQ(alsa->previewPair(i).device, none);
    }
    EXPECT_EQ(alsa->outputPair(2).leftChannel, 4);
    EXPECT_EQ(alsa->outputPair(2).rightChannel, 5);

    // A device with no channels in that direction offers no pair either.
    AudioHostApiDevices devices;
    // The input count comes before the output count: 0 inputs leave input pair 0 without a device,
    // while 2 outputs give {0, 0, 1}.
    devices.devices.push_back({0, "Output only", 0, 2});
    WindowsMultimediaAudioSettings outputOnly(devices);
    outputOnly.resetToDefaults();
    EXPECT_EQ(outputOnly.inputPair(0).device, none);
    EXPECT_EQ(outputOnly.outputPair(0), (Pair{0, 0, 1}));
}

} // namespace
