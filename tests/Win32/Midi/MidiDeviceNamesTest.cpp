#include "Win32/Midi/MidiSystem.h"

#include "JackMidiPortsFixture.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <memory>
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

// Only the ALSA sequencer appends numeric addresses; a JACK port's name is
// the one its client gave it, and two ports whose names merely end like an
// address are two devices, each under its own name.
using JackDeviceNamesTest = testsupport::JackMidiPortsFixture;

TEST_F(JackDeviceNamesTest, JackPortNamesThatEndLikeAnAddressAreKeptWhole)
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open("peer", JackNoStartServer, &status);
    ASSERT_NE(client, nullptr) << status;
    for (const char* name : {"out 1:2", "out 3:4"})
        ASSERT_NE(jack_port_register(client, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0), nullptr);
    ASSERT_NE(jack_port_register(client, "in 5:6", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0), nullptr);
    ASSERT_EQ(jack_activate(client), 0);

    const std::unique_ptr<DeviceList> inputs = midiInputDeviceNames();
    const std::unique_ptr<DeviceList> outputs = midiOutputDeviceNames();
    jack_client_close(client);
    std::vector<std::string> inputNames;
    for (int32_t i = 0; i < inputs->count(); ++i)
        if (inputs->device(i).uniqueName().rfind("peer:", 0) == 0)
            inputNames.push_back(inputs->device(i).displayName() + " | " + inputs->device(i).uniqueName());
    EXPECT_EQ(inputNames,
              (std::vector<std::string>{"peer:out 1:2 | peer:out 1:2%0", "peer:out 3:4 | peer:out 3:4%0"}));
    EXPECT_EQ(findDevice(*outputs, "peer:").displayName(), "peer:in 5:6");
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
