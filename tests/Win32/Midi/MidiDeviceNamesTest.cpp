#include "Win32/Midi/MidiSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Named
{
    std::string display;
    std::string unique;
};

std::vector<Named> names(const std::vector<std::string>& productNames)
{
    const DeviceList list = midiDeviceDescriptors(productNames);
    std::vector<Named> result;
    for (int32_t i = 0; i < list.count(); ++i)
        result.push_back({list.device(i).displayName(), list.device(i).uniqueName()});
    return result;
}

TEST(MidiDeviceNamesTest, DuplicateProductNamesAreNumberedInOrder)
{
    const std::vector<Named> got = names({"A", "B", "A"});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].display, "A (1)");
    EXPECT_EQ(got[0].unique, "A%0");
    EXPECT_EQ(got[1].display, "B");
    EXPECT_EQ(got[1].unique, "B%0");
    EXPECT_EQ(got[2].display, "A (2)");
    EXPECT_EQ(got[2].unique, "A%1");
}

// A like device plugged in later leaves the first one's unique name (the one
// stored in the settings) as it was; only what the user sees gains a number.
TEST(MidiDeviceNamesTest, ALaterDuplicateKeepsTheFirstDevicesUniqueName)
{
    const std::vector<Named> before = names({"Keys", "Pads"});
    const std::vector<Named> after = names({"Keys", "Pads", "Keys"});
    EXPECT_EQ(before[0].display, "Keys");
    EXPECT_EQ(after[0].display, "Keys (1)");
    EXPECT_EQ(before[0].unique, after[0].unique);
    EXPECT_EQ(after[2].unique, "Keys%1");
}

// The numeric ids of ALSA sequencer addresses change from one start to the
// next; names must not.
TEST(MidiDeviceNamesTest, ProductNamesLoseTheSystemsNumericAddressesOnly)
{
    const struct
    {
        const char* systemName;
        const char* productName;
    } cases[] = {
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"USB Keys:USB Keys MIDI 1 24:0", "USB Keys:USB Keys MIDI 1"},
        {"midi-dump:input", "midi-dump:input"},
        {"synth:in 3", "synth:in 3"},
        {"synth:port 12:x", "synth:port 12:x"},
        {"a 1:2", "a"},
        {"1:2", "1:2"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(midiProductName(c.systemName), c.productName) << c.systemName;
}

// Without an ALSA sequencer (as in this sandbox) or a JACK server, the lists
// are empty rather than an error.
TEST(MidiDeviceNamesTest, AnAbsentMidiSystemListsNoDevices)
{
    setMidiSystem(MidiSystem::jack);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("JACK_DEFAULT_SERVER", "velmora-no-such-server", 1);
    EXPECT_EQ(midiInputDeviceNames()->count(), 0);
    EXPECT_EQ(midiOutputDeviceNames()->count(), 0);
    setMidiSystem(defaultMidiSystem());
}

} // namespace
