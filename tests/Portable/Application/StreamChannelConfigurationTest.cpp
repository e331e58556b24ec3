// Which devices and channels a stream opens for the pairs the patch uses, how
// they are numbered, who writes each output channel first, and when a change
// of use needs the stream reopened.

#include "Portable/Application/StreamChannelConfiguration.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/DirectSoundAudioSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <vector>

namespace {

using Pair = AudioChannelPair;
using Usage = std::array<bool, StreamChannelConfiguration::SLOT_COUNT>;
// A pair that holds this value in its device field has no device, so its slots map to no stream
// channel, whatever channel numbers stand beside it.
constexpr int32_t none = HostApiSpecificAudioSettings::DEVICE_INDEX_NONE;
constexpr auto tmNone = AudioStreamProcessor::tmNone;
constexpr auto tmCopy = AudioStreamProcessor::tmCopy;
constexpr auto tmAdd = AudioStreamProcessor::tmAdd;

// Turns slot numbers into the flag table the build calls read. Pair p owns slots 2p (left) and 2p
// + 1 (right), so slots({6, 7}) marks pair 3 as used. The index is not range-checked, so a number
// must lie between 0 and SLOT_COUNT - 1.
Usage slots(std::initializer_list<int> used)
{
    Usage usage{};
    for (const int slot : used)
        usage[static_cast<std::size_t>(slot)] = true;
    return usage;
}

// Every pair of the three tables without a device, so that a test names
// exactly the pairs it means.
template <class Settings>
void clearPairs(Settings& settings)
{
    settings.setDefaultInputPairs(none);
    settings.setDefaultOutputPairs(none);
}

// ALSA cards that record and play, with the given channel counts.
WindowsMultimediaAudioSettings alsaCards(std::initializer_list<int32_t> channels)
{
    AudioHostApiDevices devices;
    devices.hostApiIndex = 0;
    int32_t id = 0;
    for (const int32_t count : channels) {
        // The card's id equals its place in the list, so a pair's device number 1 means "Card 1"
        // either way. The same count is given for recording and for playing.
        devices.devices.push_back({id, "Card " + std::to_string(id), count, count});
        ++id;
    }
    WindowsMultimediaAudioSettings settings(devices);
    // Clearing comes last, so that no pair chosen while the settings were set up adds a device a
    // test did not name.
    clearPairs(settings);
    return settings;
}

// The one client has device number 0 in the pairs. Its pairs are cleared after resetToDefaults,
// because defaults applied later could route pairs again and open channels the test does not
// expect.
AsioAudioSettings jackClient(int32_t inputs, int32_t outputs, bool openAll)
{
    AudioHostApiDevices devices;
    devices.hostApiIndex = 0;
    devices.devices.push_back({0, "system", inputs, outputs});
    devices.bufferSizes = AudioBufferSizeRange{256, 256, 256, 0};
    AsioAudioSettings settings(devices);
    settings.resetToDefaults();
    settings.setOpenAllChannels(openAll);
    clearPairs(settings);
    return settings;
}

// The table has one entry per channel of the device: the number that channel has in the stream, or
// -1 if it stays closed.
std::vector<int32_t> openedStreamChannels(const StreamDeviceEntry& entry)
{
    return entry.streamChannels;
}

// A pair opens its device only when it is both used and has a device. Output pair 0 has a device
// but no used slot, while input pair 1 has used slots but no device, so neither side opens
// anything.
TEST(StreamChannelConfigurationTest, NoUsedPairWithADeviceOpensNothing)
{
    WindowsMultimediaAudioSettings alsa = alsaCards({2});
    alsa.outputPair(0) = Pair{0, 0, 1}; // named, but the patch does not use it
    alsa.inputPair(1) = Pair{none, 0, 1};
    StreamChannelConfiguration configuration;
    const Usage used = slots({0, 1, 2, 3});
    // The flag tables are passed in the order inputs, outputs, previews. The temporary arrays live
    // only until this statement ends, so the build may read the pointers during the call but must
    // not keep them.
    configuration.buildFull(alsa, slots({2, 3}).data(), slots({}).data(), used.data());
    EXPECT_TRUE(configuration.inputDevices.empty());
    EXPECT_TRUE(configuration.outputDevices.empty());
    EXPECT_EQ(configuration.outputMap[0], (StreamChannelPair{-1, -1}));
    EXPECT_EQ(configuration.outputModes[0], tmNone);

    StreamBusLists buses;
    // The second argument is true for a configuration from buildFull and false for one from
    // buildPreviewOnly.
    buses.build(configuration, true);
    EXPECT_TRUE(buses.inputBuses().empty());
    EXPECT_TRUE(buses.outputBuses().empty());
    EXPECT_TRUE(buses.previewBuses().empty());
    EXPECT_TRUE(buses.zeroFillChannels().empty());
}

// Writers are taken in a fixed order, output slots by number and then preview slots. The first on
// a stream channel copies, which replaces what the buffer held, and each later one adds. A second
// copy would wipe out the earlier signal. In the preview case, output slot 1 has already written
// channel 1, so preview slot 0 adds there, while preview slot 1 is first on channel 2 and copies.
TEST(StreamChannelConfigurationTest, TheFirstWriterOfAChannelCopiesAndLaterOnesAdd)
{
    struct Case
    {
        const char* what;
        Pair output0;
        Pair output1;
        Pair preview0;
        std::vector<AudioStreamProcessor::TransferMode> outputModes;  // slots 0 to 3
        std::vector<AudioStreamProcessor::TransferMode> previewModes; // slots 0 and 1
    };
    const std::vector<Case> cases{
        {"two pairs on the same channels",
         {0, 0, 1},
         {0, 0, 1},
         {none, 0, 0},
         {tmCopy, tmCopy, tmAdd, tmAdd},
         {tmNone, tmNone}},
        {"preview on a channel an output writes",
         {0, 0, 1},
         {none, 0, 0},
         {0, 1, 2},
         {tmCopy, tmCopy, tmNone, tmNone},
         {tmAdd, tmCopy}},
        {"left and right on one channel",
         {0, 3, 3},
         {none, 0, 0},
         {none, 0, 0},
         {tmCopy, tmAdd, tmNone, tmNone},
         {tmNone, tmNone}},
    };
    for (const Case& c : cases) {
        // The pairs below name this device as 0, its place in the list, although its own first
        // field is 7. The two numbers need not agree.
        DirectSoundAudioSettings plug([] {
            AudioHostApiDevices devices;
            devices.devices.push_back({7, "default", 2, 4});
            return devices;
        }());
        plug.resetToDefaults();
        clearPairs(plug);
        plug.outputPair(0) = c.output0;
        plug.outputPair(1) = c.output1;
        plug.previewPair(0) = c.preview0;
        StreamChannelConfiguration configuration;
        configuration.buildFull(plug, slots({}).data(), slots({0, 1, 2, 3}).data(), slots({0, 1}).data());
        for (std::size_t slot = 0; slot < c.outputModes.size(); ++slot)
            EXPECT_EQ(configuration.outputModes[slot], c.outputModes[slot])
                << c.what << ", output slot " << slot;
        for (std::size_t slot = 0; slot < c.previewModes.size(); ++slot)
            EXPECT_EQ(configuration.previewModes[slot], c.previewModes[slot])
                << c.what << ", preview slot " << slot;
        // Every channel of the device opens on this slot; the ones nobody
        // writes are silenced.
        ASSERT_EQ(configuration.outputDevices.size(), 1u) << c.what;
        EXPECT_EQ(configuration.outputDevices[0].openedChannelCount, 4) << c.what;
        StreamBusLists buses;
        buses.build(configuration, true);
        std::vector<int32_t> written;
        for (const auto& bus : buses.outputBuses())
            written.push_back(bus.streamChannel);
        for (const auto& bus : buses.previewBuses())
            written.push_back(bus.streamChannel);
        for (const int32_t channel : buses.zeroFillChannels())
            EXPECT_EQ(std::count(written.begin(), written.end(), channel), 0)
                << c.what << ", channel " << channel;
        // Silenced channels and distinct written channels must together cover all four. The set is
        // needed because buses can share a channel: two pairs on channels 0 and 1 give four buses
        // but two written channels, which leaves two to silence.
        EXPECT_EQ(buses.zeroFillChannels().size() + std::set<int32_t>(written.begin(), written.end()).size(),
                  4u)
            << c.what;
    }
}

// The opened count is the highest used channel plus one, so a pair on channels 4 and 5 of an
// eight-channel card opens 5 + 1 = 6. Channels 0 to 3 are opened only because they lie below the
// pair.
TEST(StreamChannelConfigurationTest, AlsaOpensTheChannelsUpToTheHighestOneInUse)
{
    WindowsMultimediaAudioSettings alsa = alsaCards({8});
    alsa.outputPair(0) = Pair{0, 4, 5};
    StreamChannelConfiguration configuration;
    configuration.buildFull(alsa, slots({}).data(), slots({0, 1}).data(), slots({}).data());
    ASSERT_EQ(configuration.outputDevices.size(), 1u);
    const StreamDeviceEntry& card = configuration.outputDevices[0];
    EXPECT_EQ(card.openedChannelCount, 6);
    // Channels 6 and 7 lie above the highest used one and stay closed, hence -1.
    EXPECT_EQ(openedStreamChannels(card), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, -1, -1}));
    EXPECT_EQ(configuration.outputMap[0], (StreamChannelPair{4, 5}));

    StreamBusLists buses;
    buses.build(configuration, true);
    ASSERT_EQ(buses.outputBuses().size(), 2u);
    // A bus carries its slot number as index and the channel it writes separately: slot 0 goes to
    // stream channel 4.
    EXPECT_EQ(buses.outputBuses()[0].index, 0);
    EXPECT_EQ(buses.outputBuses()[0].streamChannel, 4);
    EXPECT_EQ(buses.outputBuses()[1].index, 1);
    EXPECT_EQ(buses.outputBuses()[1].transferMode, tmCopy);
    // These four channels are open but have no writer, so they must be listed for silencing.
    EXPECT_EQ(std::vector<int32_t>(buses.zeroFillChannels().begin(), buses.zeroFillChannels().end()),
              (std::vector<int32_t>{0, 1, 2, 3}));
}

// With openAll off, the opened channels are numbered without gaps, so device channels 4 and 5
// become stream channels 0 and 1. Inputs and outputs are counted separately, which is why input
// channels 6 and 7 also become 0 and 1.
TEST(StreamChannelConfigurationTest, JackWithoutOpenAllChannelsOpensOnlyTheChannelsInUse)
{
    AsioAudioSettings jack = jackClient(8, 8, false);
    jack.outputPair(3) = Pair{0, 4, 5};
    jack.inputPair(0) = Pair{0, 6, 7};
    StreamChannelConfiguration configuration;
    configuration.buildFull(jack, slots({0, 1}).data(), slots({6, 7}).data(), slots({}).data());
    ASSERT_EQ(configuration.outputDevices.size(), 1u);
    EXPECT_EQ(configuration.outputDevices[0].openedChannelCount, 2);
    EXPECT_EQ(configuration.outputMap[3], (StreamChannelPair{0, 1}));
    EXPECT_EQ(configuration.inputMap[0], (StreamChannelPair{0, 1}));
    EXPECT_EQ(StreamChannelConfiguration::channelCount(configuration.inputDevices), 2);

    // With every channel open, the same pairs land on their own numbers.
    AsioAudioSettings all = jackClient(8, 8, true);
    all.outputPair(3) = Pair{0, 4, 5};
    // The same configuration object is built again, so the build has to replace the earlier
    // result: the device goes from two opened channels to eight, and pair 3 from {0, 1} to {4, 5}.
    configuration.buildFull(all, slots({}).data(), slots({6, 7}).data(), slots({}).data());
    EXPECT_EQ(configuration.outputDevices[0].openedChannelCount, 8);
    EXPECT_EQ(configuration.outputMap[3], (StreamChannelPair{4, 5}));
}

// A device's stream channels start where those of the device before it end. Output pair 0 brings
// in card 1 with four channels, numbered 0 to 3, so card 0 starts at 4 and its channels 0 and 1
// become 4 and 5, six in all.
TEST(StreamChannelConfigurationTest, SeveralDevicesAreNumberedOneAfterTheOther)
{
    WindowsMultimediaAudioSettings alsa = alsaCards({2, 4});
    alsa.outputPair(0) = Pair{1, 2, 3};
    alsa.outputPair(1) = Pair{0, 0, 1};
    alsa.inputPair(0) = Pair{0, 0, 1};
    alsa.inputPair(5) = Pair{0, 1, 0}; // not used, but its device is open
    StreamChannelConfiguration configuration;
    configuration.buildFull(alsa, slots({0}).data(), slots({0, 1, 2, 3}).data(), slots({}).data());
    // Devices come in the order the pairs first use them.
    ASSERT_EQ(configuration.outputDevices.size(), 2u);
    EXPECT_EQ(configuration.outputDevices[0].deviceIndex, 1);
    EXPECT_EQ(configuration.outputDevices[1].deviceIndex, 0);
    EXPECT_EQ(configuration.outputMap[0], (StreamChannelPair{2, 3}));
    EXPECT_EQ(configuration.outputMap[1], (StreamChannelPair{4, 5}));
    EXPECT_EQ(StreamChannelConfiguration::channelCount(configuration.outputDevices), 6);
    // Only slot 0 is marked as used, yet both sides of pair 0 are mapped, so one used side is
    // enough to open the channels of the whole pair.
    EXPECT_EQ(configuration.inputMap[0], (StreamChannelPair{0, 1}));
    EXPECT_EQ(configuration.inputMap[5], (StreamChannelPair{1, 0}));
    EXPECT_EQ(configuration.inputMap[1], (StreamChannelPair{-1, -1}));

    StreamBusLists buses;
    buses.build(configuration, true);
    // Pairs 0 and 5 give two buses each, because an unused input pair also gets buses when its
    // channels are open. The third bus is the left side of pair 5, slot 2 * 5 = 10, which reads
    // channel 1 because that pair has its sides swapped.
    ASSERT_EQ(buses.inputBuses().size(), 4u);
    EXPECT_EQ(buses.inputBuses()[2].index, 10);
    EXPECT_EQ(buses.inputBuses()[2].streamChannel, 1);
    // Card 1 was opened up to channel 3 for pair 0, which leaves its channels 0 and 1 without a
    // writer.
    EXPECT_EQ(std::vector<int32_t>(buses.zeroFillChannels().begin(), buses.zeroFillChannels().end()),
              (std::vector<int32_t>{0, 1}));
}

TEST(StreamChannelConfigurationTest, ARefreshReopensOnlyForNewChannels)
{
    WindowsMultimediaAudioSettings alsa = alsaCards({8});
    alsa.outputPair(0) = Pair{0, 0, 1};
    alsa.outputPair(1) = Pair{0, 2, 3};
    alsa.outputPair(2) = Pair{0, 6, 7};
    StreamChannelConfiguration current;
    current.buildFull(alsa, slots({}).data(), slots({0, 1, 2, 3}).data(), slots({}).data());

    // The patch stops using pair 1: the open channels stay, nothing differs.
    StreamChannelConfiguration fewer;
    // The device lists of the running stream go in as the last two arguments. Pair 0 alone would
    // need only two channels, but the build keeps the four already open, so the stream can go on
    // without a reopen.
    fewer.buildFull(alsa, slots({}).data(), slots({0, 1}).data(), slots({}).data(), current.inputDevices,
                    current.outputDevices);
    EXPECT_FALSE(current.differsForStream(fewer));

    // It starts using pair 2, beyond the open channels: reopen.
    StreamChannelConfiguration more;
    more.buildFull(alsa, slots({}).data(), slots({0, 1, 4, 5}).data(), slots({}).data(), current.inputDevices,
                   current.outputDevices);
    EXPECT_TRUE(current.differsForStream(more));
    // Pair 2 reaches channel 7, so 7 + 1 = 8 channels must open where the current stream has 4.
    EXPECT_EQ(more.outputDevices[0].openedChannelCount, 8);

    // A preview pair changes nothing the stream is compared by.
    alsa.previewPair(0) = Pair{0, 0, 1};
    StreamChannelConfiguration withPreview;
    withPreview.buildFull(alsa, slots({}).data(), slots({0, 1, 2, 3}).data(), slots({}).data(),
                          current.inputDevices, current.outputDevices);
    EXPECT_FALSE(current.differsForStream(withPreview));
}

// Output pair 0 has a device here, but a preview-only build ignores the output pairs, so card 0
// stays closed. With no output writing before it, the preview slot is the first writer and copies.
TEST(StreamChannelConfigurationTest, APreviewOnlyStreamOpensThePreviewPairsAlone)
{
    WindowsMultimediaAudioSettings alsa = alsaCards({2, 4});
    alsa.outputPair(0) = Pair{0, 0, 1};
    alsa.previewPair(0) = Pair{1, 2, 3};
    StreamChannelConfiguration configuration;
    configuration.buildPreviewOnly(alsa, slots({0, 1}).data());
    ASSERT_EQ(configuration.outputDevices.size(), 1u);
    EXPECT_EQ(configuration.outputDevices[0].deviceIndex, 1);
    EXPECT_EQ(configuration.previewMap[0], (StreamChannelPair{2, 3}));
    EXPECT_EQ(configuration.previewModes[0], tmCopy);

    StreamBusLists buses;
    buses.build(configuration, false);
    EXPECT_TRUE(buses.inputBuses().empty());
    EXPECT_TRUE(buses.outputBuses().empty());
    ASSERT_EQ(buses.previewBuses().size(), 2u);
    EXPECT_EQ(buses.previewBuses()[1].streamChannel, 3);
    // Card 1 is opened up to channel 3, so its channels 0 and 1 still need silence even though the
    // stream carries nothing but the preview.
    EXPECT_EQ(std::vector<int32_t>(buses.zeroFillChannels().begin(), buses.zeroFillChannels().end()),
              (std::vector<int32_t>{0, 1}));
}

// Each side of a pair is checked by itself. On a two-channel card, output channel 9 and input
// channel -4 map to -1, while the valid side of the same pair keeps its number. A device number
// past the list, such as 3, leaves both sides unmapped.
TEST(StreamChannelConfigurationTest, PairsBeyondTheDevicesOpenNothing)
{
    // Pairs set by code past what the host API offers (the reader never
    // makes them, but nothing may trip over them).
    WindowsMultimediaAudioSettings alsa = alsaCards({2});
    alsa.outputPair(0) = Pair{0, 1, 9};
    alsa.outputPair(1) = Pair{3, 0, 1};
    alsa.inputPair(0) = Pair{0, -4, 1};
    StreamChannelConfiguration configuration;
    configuration.buildFull(alsa, slots({0, 1}).data(), slots({0, 1, 2, 3}).data(), slots({}).data());
    ASSERT_EQ(configuration.outputDevices.size(), 1u);
    EXPECT_EQ(configuration.outputMap[0], (StreamChannelPair{1, -1}));
    EXPECT_EQ(configuration.outputModes[1], tmNone);
    EXPECT_EQ(configuration.outputMap[1], (StreamChannelPair{-1, -1}));
    EXPECT_EQ(configuration.inputMap[0], (StreamChannelPair{-1, 1}));
    StreamBusLists buses;
    buses.build(configuration, true);
    // Of the four used output slots only slot 0 has a stream channel. An unmapped slot gets no
    // bus, so no bus carries channel -1.
    EXPECT_EQ(buses.outputBuses().size(), 1u);
}

} // namespace
