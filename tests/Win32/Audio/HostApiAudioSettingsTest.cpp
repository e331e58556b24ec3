// The three host-API slots over device snapshots: which devices each offers,
// its defaults, its selections and buffer sizes, and its copies.

#include "Portable/Settings/AsioEnabled.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/AudioHostApiDevices.h"
#include "Win32/Audio/DirectSoundAudioSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using Pair = AudioChannelPair;
// The tests use this both for a selection that names no device and for the device field of a pair
// that is unassigned.
constexpr int32_t none = HostApiSpecificAudioSettings::DEVICE_INDEX_NONE;

// Leaves the buffer size range unset; the JACK fixture below fills it in itself. The host API
// index of 0 stands for a host API that is present, whereas a slot built with ASIO off reports a
// negative one.
AudioHostApiDevices snapshot(std::vector<AudioDeviceRecord> devices)
{
    AudioHostApiDevices result;
    result.hostApiIndex = 0;
    result.devices = std::move(devices);
    return result;
}

// Three ALSA cards: one that records and plays, one that only plays, one that
// only records.
AudioHostApiDevices threeCards()
{
    // Each record holds the library's device id, the name, the input channels and the output
    // channels. The ids start at 10, so a slot that confused an id with a position in its own list
    // would fail the tests.
    return snapshot(
        {{10, "Card A (hw:0,0)", 2, 2}, {11, "Card B (hw:1,0)", 0, 8}, {12, "Card C (hw:2,0)", 4, 0}});
}

TEST(OfferedBufferSizesTest, FollowTheGranularity)
{
    // The range is written as minimum, maximum, a size between them and the granularity, in that
    // order.
    struct Case
    {
        AudioBufferSizeRange range;
        std::vector<int32_t> sizes;
    };
    // A granularity of -1 doubles from the minimum: 64, 128 and so on to 2048. Zero offers the
    // minimum, the third value and the maximum with repeats dropped, so 64, 256, 64 gives 64 and
    // 256. A positive one is a step: 64, 128, 192, 256. A minimum of zero, which doubling could
    // never move off, and a minimum above the maximum both give an empty list.
    const std::vector<Case> cases{
        {{64, 2048, 256, -1}, {64, 128, 256, 512, 1024, 2048}},
        {{64, 2048, 256, 0}, {64, 256, 2048}},
        {{64, 256, 128, 64}, {64, 128, 192, 256}},
        {{256, 256, 256, 0}, {256}},
        {{64, 256, 64, 0}, {64, 256}},
        {{0, 256, 64, -1}, {}},
        {{512, 256, 256, 0}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(offeredBufferSizes(c.range), c.sizes)
            << c.range.minimum << ".." << c.range.maximum << " by " << c.range.granularity;
    }

    // A driver's range near the top of int does not wrap.
    const std::vector<int32_t> doubling = offeredBufferSizes({1, INT32_MAX, 1, -1});
    // The sizes run from 2^0 to 2^30, which makes 31. The next doubling, 2^31, is one more than
    // INT32_MAX, so the loop has to stop before computing it in 32 bits.
    ASSERT_EQ(doubling.size(), 31u);
    EXPECT_EQ(doubling.back(), 1 << 30);
}

TEST(WindowsMultimediaAudioSettingsTest, OffersEveryAlsaDeviceInEachDirectionItServes)
{
    WindowsMultimediaAudioSettings alsa(threeCards());
    EXPECT_EQ(alsa.hostApiName(), "Windows Multimedia");
    EXPECT_EQ(alsa.hostApiDisplayName(), "ALSA");
    EXPECT_EQ(alsa.channelOpeningPolicy(), HostApiSpecificAudioSettings::channelsUpToHighestUsed);

    // Each direction has its own list, filtered by channel count. Position 1 is therefore Card C
    // among the inputs but Card B among the outputs, and an index from one list means nothing in
    // the other.
    ASSERT_EQ(alsa.inputDeviceCount(), 2);
    EXPECT_EQ(alsa.inputDeviceName(0), "Card A (hw:0,0)");
    EXPECT_EQ(alsa.inputDeviceName(1), "Card C (hw:2,0)");
    EXPECT_EQ(alsa.inputDeviceChannelCount(1), 4);
    EXPECT_EQ(alsa.inputDeviceId(1), 12);
    ASSERT_EQ(alsa.outputDeviceCount(), 2);
    EXPECT_EQ(alsa.outputDeviceName(1), "Card B (hw:1,0)");
    EXPECT_EQ(alsa.outputDeviceChannelCount(1), 8);
    EXPECT_EQ(alsa.outputDeviceId(0), 10);
    // Channel indexes count from zero, the names shown for them from one.
    EXPECT_EQ(alsa.inputChannelName(0, 0), "1");
    EXPECT_EQ(alsa.outputChannelName(1, 7), "8");
}

TEST(WindowsMultimediaAudioSettingsTest, DefaultsAreTheFirstCardsWithFourBuffersOf4096Frames)
{
    WindowsMultimediaAudioSettings alsa(threeCards());
    // Three values are moved off their defaults first, so that the checks below can tell a working
    // reset from one that does nothing.
    alsa.setInputBufferSize(512);
    alsa.setOutputBufferCount(2);
    alsa.setOverdrive(true);
    alsa.resetToDefaults();

    EXPECT_EQ(alsa.inputBufferSize(), 4096);
    EXPECT_EQ(alsa.inputBufferCount(), 4);
    EXPECT_EQ(alsa.outputBufferSize(), 4096);
    EXPECT_EQ(alsa.outputBufferCount(), 4);
    EXPECT_FALSE(alsa.overdrive());
    EXPECT_EQ(alsa.inputBufferSizes(), (std::vector<int32_t>{256, 512, 1024, 2048, 4096, 8192}));
    EXPECT_EQ(alsa.outputBufferCounts(), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8}));
    // A pair holds the device's position in the slot's list, not its id of 10, then two zero-based
    // channels.
    EXPECT_EQ(alsa.inputPair(0), (Pair{0, 0, 1}));
    // Card A has two inputs and so fills one pair. The second stays unassigned although Card C has
    // four inputs: the defaults draw on the first device alone.
    EXPECT_EQ(alsa.inputPair(1).device, none);
    EXPECT_EQ(alsa.outputPair(0), (Pair{0, 0, 1}));
    EXPECT_EQ(alsa.previewPair(0), (Pair{0, 0, 1}));

    WindowsMultimediaAudioSettings empty(AudioHostApiDevices{});
    empty.resetToDefaults();
    EXPECT_EQ(empty.inputDeviceCount(), 0);
    EXPECT_EQ(empty.inputPair(0).device, none);
    EXPECT_EQ(empty.outputPair(0).device, none);
}

TEST(WindowsMultimediaAudioSettingsTest, BufferSettersTakeOnlyOfferedValues)
{
    WindowsMultimediaAudioSettings alsa(threeCards());
    // A death test runs its statement in a child process, so the settings here stay as they were.
    // The pattern is matched against the child's error output, which ties the test to the wording
    // of the failed check.
    EXPECT_DEATH(alsa.setInputBufferSize(300), "offersValue");
    EXPECT_DEATH(alsa.setOutputBufferCount(9), "offersValue");
}

TEST(DirectSoundAudioSettingsTest, ResetSelectsTheFirstDeviceOfEachList)
{
    DirectSoundAudioSettings plug(snapshot({{3, "default", 0, 2}}));
    EXPECT_EQ(plug.hostApiName(), "DirectSound");
    EXPECT_EQ(plug.hostApiDisplayName(), "ALSA default device");
    EXPECT_EQ(plug.channelOpeningPolicy(), HostApiSpecificAudioSettings::allChannels);
    EXPECT_EQ(plug.selectedOutputDevice(), none);
    // The count covers the device in use, not the devices listed, so it is 0 until one is selected
    // and 1 afterwards.
    EXPECT_EQ(plug.outputDeviceCount(), 0);

    plug.resetToDefaults();
    EXPECT_EQ(plug.selectedOutputDevice(), 0);
    EXPECT_EQ(plug.outputBufferSizes().size(), 8u);
    EXPECT_EQ(plug.outputBufferSize(), 4096);
    EXPECT_EQ(plug.outputDeviceCount(), 1);
    EXPECT_EQ(plug.outputDeviceName(0), "default");
    EXPECT_EQ(plug.outputDeviceId(0), 3);
    EXPECT_EQ(plug.outputPair(0), (Pair{0, 0, 1}));
    EXPECT_EQ(plug.previewPair(0), (Pair{0, 0, 1}));
    // No input device at all.
    EXPECT_EQ(plug.selectedInputDevice(), none);
    EXPECT_TRUE(plug.inputBufferSizes().empty());
    EXPECT_EQ(plug.inputBufferSize(), 0);
    EXPECT_EQ(plug.inputPair(0).device, none);
}

TEST(DirectSoundAudioSettingsTest, SelectionsRebuildSizesAndPairsOnlyWhenTheyChange)
{
    DirectSoundAudioSettings plug(snapshot({{0, "default", 2, 2}, {1, "surround51", 0, 6}}));
    plug.resetToDefaults();
    plug.setOutputBufferSize(1024);
    // The swapped channels and the size of 1024 both differ from the defaults, so a rebuild would
    // show as 4096 and channels 0, 1.
    plug.outputPair(0) = Pair{0, 1, 0};

    plug.selectOutputDevice(0); // unchanged: the user's choices stay
    EXPECT_EQ(plug.outputBufferSize(), 1024);
    EXPECT_EQ(plug.outputPair(0), (Pair{0, 1, 0}));

    plug.selectOutputDevice(1);
    // The listed name takes a position in the full list. The plain device name takes a position
    // among the devices in use, where the selected one is at 0 whatever its place in the list.
    EXPECT_EQ(plug.listedOutputDeviceName(1), "surround51");
    EXPECT_EQ(plug.outputDeviceName(0), "surround51");
    EXPECT_EQ(plug.outputDeviceChannelCount(0), 6);
    EXPECT_EQ(plug.outputBufferSize(), 4096);
    EXPECT_EQ(plug.outputPair(0), (Pair{0, 0, 1}));
    // Six channels make three pairs, 0-1, 2-3 and 4-5, so pair 2 starts at channel 4 and pair 3
    // has no device.
    EXPECT_EQ(plug.outputPair(2), (Pair{0, 4, 5}));
    EXPECT_EQ(plug.previewPair(2), (Pair{0, 4, 5}));
    EXPECT_EQ(plug.outputPair(3).device, none);

    plug.selectInputDevice(none);
    EXPECT_EQ(plug.inputDeviceCount(), 0);
    EXPECT_TRUE(plug.inputBufferSizes().empty());
    EXPECT_EQ(plug.inputPair(0).device, none);
    EXPECT_DEATH(plug.inputDeviceName(0),
                 "selectedInputDevice\\(\\) != HostApiSpecificAudioSettings::DEVICE_INDEX_NONE");
    // Two devices are listed, so index 2 is the first one out of range.
    EXPECT_DEATH(plug.selectOutputDevice(2), "deviceIndex < countOutputDevices");
}

TEST(DirectSoundAudioSettingsTest, CopiesAreIndependent)
{
    DirectSoundAudioSettings plug(snapshot({{0, "default", 2, 2}, {1, "dmix", 0, 2}}));
    plug.resetToDefaults();
    std::unique_ptr<HostApiSpecificAudioSettings> copy = plug.clone();
    auto& edited = dynamic_cast<DirectSoundAudioSettings&>(*copy);
    edited.selectOutputDevice(1);
    // The size has to follow the selection, because changing the device puts the size back to
    // 4096.
    edited.setOutputBufferSize(256);
    edited.inputPair(5) = Pair{0, 1, 1};
    EXPECT_EQ(plug.selectedOutputDevice(), 0);
    EXPECT_EQ(plug.inputPair(5).device, none);

    plug.assign(edited);
    EXPECT_EQ(plug.selectedOutputDevice(), 1);
    // Had assigning merely reselected device 1, this would be 4096. The chosen size must survive
    // along with the selection.
    EXPECT_EQ(plug.outputBufferSize(), 256);
    EXPECT_EQ(plug.outputBufferSizes().size(), 8u);
    EXPECT_EQ(plug.inputPair(5), (Pair{0, 1, 1}));
}

class AsioAudioSettingsTest : public ::testing::Test
{
protected:
    // The flag is shared by the whole process, so a test that turns it on must not leave it on for
    // the next.
    void TearDown() override { setAsioEnabled(false); }

    // Two JACK clients with ports, at the server's period of 256 frames.
    static AudioHostApiDevices jackClients()
    {
        AudioHostApiDevices devices = snapshot({{4, "system", 2, 6}, {5, "synth", 0, 2}});
        // With minimum and maximum both 256, the range offers that single size.
        devices.bufferSizes = AudioBufferSizeRange{256, 256, 256, 0};
        return devices;
    }
};

TEST_F(AsioAudioSettingsTest, ResetSelectsTheFirstClientAtTheServersPeriod)
{
    AsioAudioSettings jack(jackClients());
    EXPECT_EQ(jack.hostApiName(), "ASIO");
    EXPECT_EQ(jack.hostApiDisplayName(), "JACK");
    jack.resetToDefaults();

    EXPECT_EQ(jack.selectedDevice(), 0);
    EXPECT_EQ(jack.bufferSizes(), std::vector<int32_t>{256});
    EXPECT_EQ(jack.bufferSize(), 256);
    EXPECT_TRUE(jack.openAllChannels());
    EXPECT_EQ(jack.channelOpeningPolicy(), HostApiSpecificAudioSettings::allChannels);
    // One device serves both directions.
    EXPECT_EQ(jack.inputDeviceName(0), "system");
    EXPECT_EQ(jack.outputDeviceName(0), "system");
    EXPECT_EQ(jack.inputDeviceChannelCount(0), 2);
    EXPECT_EQ(jack.outputDeviceChannelCount(0), 6);
    EXPECT_EQ(jack.outputDeviceId(0), 4);
    EXPECT_EQ(jack.inputPair(0), (Pair{0, 0, 1}));
    EXPECT_EQ(jack.inputPair(1).device, none);
    EXPECT_EQ(jack.outputPair(2), (Pair{0, 4, 5}));

    jack.selectDevice(1);
    EXPECT_EQ(jack.deviceName(1), "synth");
    // One selection drives both directions: "synth" has no inputs, so the input pair is cleared
    // while its two outputs fill the first output pair.
    EXPECT_EQ(jack.inputPair(0).device, none);
    EXPECT_EQ(jack.outputPair(0), (Pair{0, 0, 1}));
    EXPECT_EQ(jack.outputPair(1).device, none);

    jack.setOpenAllChannels(false);
    EXPECT_EQ(jack.channelOpeningPolicy(), HostApiSpecificAudioSettings::usedChannelsOnly);
}

TEST_F(AsioAudioSettingsTest, WithoutClientsOrPeriodNothingIsOffered)
{
    AsioAudioSettings hidden(AudioHostApiDevices{});
    // Pairs and the channel flag are set by hand first, to show that a reset clears them even when
    // there is no device to select.
    hidden.inputPair(3) = Pair{0, 0, 1};
    hidden.previewPair(7) = Pair{0, 0, 1};
    hidden.setOpenAllChannels(false);
    hidden.resetToDefaults();
    EXPECT_EQ(hidden.countDevices(), 0);
    EXPECT_EQ(hidden.selectedDevice(), none);
    EXPECT_EQ(hidden.bufferSize(), 0);
    EXPECT_TRUE(hidden.openAllChannels());
    for (int32_t i = 0; i < HostApiSpecificAudioSettings::PAIR_COUNT; ++i) {
        ASSERT_EQ(hidden.inputPair(i).device, none);
        ASSERT_EQ(hidden.outputPair(i).device, none);
        ASSERT_EQ(hidden.previewPair(i).device, none);
    }

    // A server whose period could not be read: a device, but no size.
    AudioHostApiDevices unknownPeriod = jackClients();
    unknownPeriod.bufferSizes.reset();
    AsioAudioSettings jack(unknownPeriod);
    jack.resetToDefaults();
    EXPECT_EQ(jack.selectedDevice(), 0);
    EXPECT_TRUE(jack.bufferSizes().empty());
    EXPECT_EQ(jack.bufferSize(), 0);
}

TEST_F(AsioAudioSettingsTest, TakesPartOnlyWhileTheCrashGuardLetsIt)
{
    // The flag must be set before the slot is built, since the default constructor consults it
    // when listing devices.
    setAsioEnabled(false);
    AsioAudioSettings offLaunch;
    EXPECT_FALSE(offLaunch.isOffered());
    // Off at construction: not even a server's clients are listed.
    EXPECT_EQ(offLaunch.countDevices(), 0);
    EXPECT_LT(offLaunch.hostApiIndex(), 0);

    AsioAudioSettings jack(jackClients());
    EXPECT_FALSE(jack.isOffered());
    setAsioEnabled(true);
    // The same object now answers differently, so the flag is read on each call and not kept from
    // construction.
    EXPECT_TRUE(jack.isOffered());
}

TEST_F(AsioAudioSettingsTest, AssignCopiesTheSelectionWithItsSizes)
{
    AsioAudioSettings live(jackClients());
    // The copy is taken before anything is selected, so the selection, sizes and pairs checked
    // below can have reached the live settings through the assignment alone.
    std::unique_ptr<HostApiSpecificAudioSettings> copy = live.clone();
    auto& edited = dynamic_cast<AsioAudioSettings&>(*copy);
    edited.resetToDefaults();
    edited.setOpenAllChannels(false);

    live.assign(edited);
    EXPECT_EQ(live.selectedDevice(), 0);
    EXPECT_EQ(live.bufferSizes(), std::vector<int32_t>{256});
    EXPECT_EQ(live.bufferSize(), 256);
    EXPECT_FALSE(live.openAllChannels());
    EXPECT_EQ(live.outputPair(0), (Pair{0, 0, 1}));
    // The offered sizes came across too: 128 is refused because the list holds just 256.
    EXPECT_DEATH(live.setBufferSize(128), "offersValue");
}

} // namespace
