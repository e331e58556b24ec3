// Once the JACK library has taken its server for gone (here: the server
// stopped and started again), the next client the process opens makes the
// library close and free every client the process still has, the JACK MIDI
// ports' among them. A port must then leave its freed client alone: closing
// it writes to freed memory, or closes whatever the library has made at the
// same address since (the next client, here). The port reports itself gone
// instead, and ports opened afterwards work and close as usual.

#include "Win32/AudioLibraryMessages/AudioLibraryMessages.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/Midi/Win32MidiIn.h"
#include "Win32/Midi/Win32MidiOut.h"

#include "JackMidiPortsFixture.h"
#include "Support/JackMidiDumpPeer.h"
#include "Support/JackMidiSourcePeer.h"
#include "Support/TestTimeSources.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using testsupport::HEAVY_POLL;
using testsupport::jackToolOutput;
using testsupport::waitUntil;

using testsupport::CollectingMidiConsumer;
using testsupport::ReceivedMidi;

class JackMidiLibraryCleanupTest : public testsupport::JackMidiPortsFixture
{
protected:
    static bool programHasPorts()
    {
        return jackToolOutput("jack_lsp").find(MIDI_CLIENT_NAME) != std::string::npos;
    }
};

TEST_F(JackMidiLibraryCleanupTest, PortsWhoseClientsTheLibraryClosedReportThemselvesGoneAndAreNotClosedAgain)
{
    // The ports on the first server: an output to jack_midi_dump, an input
    // from jack_midiseq's looped note.
    testsupport::JackMidiDumpPeer oldDump("old-dump");
    ASSERT_EQ(oldDump.start(), "");
    testsupport::ChildProcess sequencer;
    ASSERT_TRUE(sequencer.start({"jack_midiseq", "old-sequencer", "4800", "0", "64", "2400"}));
    DeviceDescriptor sequencerDevice;
    ASSERT_TRUE(waitUntil(
        [&] {
            sequencerDevice = findDevice(*midiInputDeviceNames(), "old-sequencer:");
            return !sequencerDevice.isNull();
        },
        std::chrono::seconds(30), HEAVY_POLL))
        << sequencer.output();

    auto out = Win32MidiOut::create();
    out->setDeviceName(DeviceDescriptor(oldDump.portName(), oldDump.uniqueDeviceName()));
    ASSERT_TRUE(waitUntil([&] { return out->open(); }, std::chrono::seconds(30), HEAVY_POLL));
    auto in = Win32MidiIn::create();
    in->setDeviceName(sequencerDevice);
    CollectingMidiConsumer oldConsumer;
    testsupport::SteadyTimeSource time;
    ASSERT_TRUE(
        waitUntil([&] { return in->open(&oldConsumer, &time); }, std::chrono::seconds(30), HEAVY_POLL));
    ASSERT_TRUE(waitUntil([&] { return !oldConsumer.received().empty(); }));
    ASSERT_TRUE(waitUntil([&] {
        out->sendShortMessage(0x90, 60, 100, 3);
        return oldDump.waitForEvents(1, std::chrono::milliseconds(200));
    }));
    EXPECT_TRUE(out->isStillValid());
    EXPECT_TRUE(in->isStillValid());
    // An output closed just before the server goes: its handle is still kept
    // back (JACK's process thread may read it a little longer) when the
    // library frees its client.
    auto closedOut = Win32MidiOut::create();
    closedOut->setDeviceName(out->device());
    ASSERT_TRUE(waitUntil([&] { return closedOut->open(); }, std::chrono::seconds(30), HEAVY_POLL));
    closedOut->close();

    server_.stop();
    sequencer.stop();
    oldDump.stop();
    ASSERT_EQ(server_.start(), "");

    // The library learns of the stop on its own threads; until it has, a
    // client opens without a clean-up and is closed again as usual.
    const unsigned closedBefore = jackClientsClosedByLibrary();
    jack_client_t* next = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            jack_status_t status{};
            next = jack_client_open("next", JackNoStartServer, &status);
            if (next == nullptr || jackClientsClosedByLibrary() != closedBefore)
                return next != nullptr;
            jack_client_close(next);
            next = nullptr;
            return false;
        },
        std::chrono::seconds(30), HEAVY_POLL))
        << "the JACK library never cleaned up after its server";
    EXPECT_EQ(jackClientsClosedByLibrary(), closedBefore + 1);

    // Gone the way a lost device is, without anything sent or closed.
    EXPECT_FALSE(out->isGood());
    EXPECT_FALSE(out->isStillValid());
    EXPECT_EQ(out->sendShortMessage(0x90, 60, 0, 3), Win32MidiOut::INVALID_HANDLE);
    EXPECT_FALSE(in->isStillValid());
    EXPECT_TRUE(in->isActive()) << "the port stays open until its owner closes it";

    const std::size_t heardBefore = oldConsumer.received().size();
    out.reset();
    in.reset();
    Win32MidiOut::releaseClosedPorts();
    EXPECT_EQ(oldConsumer.received().size(), heardBefore);

    // The next client is still open: it keeps its name, and the server
    // activates it and takes its port.
    EXPECT_EQ(std::string(jack_get_client_name(next)), "next");
    ASSERT_EQ(jack_activate(next), 0);
    EXPECT_NE(jack_port_register(next, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0), nullptr);
    EXPECT_NE(jackToolOutput("jack_lsp").find("next:in"), std::string::npos);

    // Ports opened now carry MIDI both ways over real JACK MIDI ports.
    testsupport::JackMidiDumpPeer dump("new-dump");
    ASSERT_EQ(dump.start(), "");
    testsupport::JackMidiSourcePeer source("new-source");
    ASSERT_EQ(source.start(), "");

    auto newOut = Win32MidiOut::create();
    newOut->setDeviceName(DeviceDescriptor(dump.portName(), dump.uniqueDeviceName()));
    ASSERT_TRUE(waitUntil([&] { return newOut->open(); }, std::chrono::seconds(30), HEAVY_POLL));
    EXPECT_TRUE(newOut->isStillValid());
    // Sent again until the connection carries it; the first that arrives is
    // checked.
    ASSERT_TRUE(waitUntil([&] {
        EXPECT_EQ(newOut->sendShortMessage(0x92, 61, 101, 3), Win32MidiOut::SENT);
        return dump.waitForEvents(1, std::chrono::milliseconds(200));
    })) << dump.rawOutput();
    EXPECT_EQ(dump.events().front().bytes, (std::vector<uint8_t>{0x92, 61, 101}));

    auto newIn = Win32MidiIn::create();
    newIn->setDeviceName(DeviceDescriptor(source.portName(), source.portName() + "%0"));
    CollectingMidiConsumer consumer;
    ASSERT_TRUE(
        waitUntil([&] { return newIn->open(&consumer, &time); }, std::chrono::seconds(30), HEAVY_POLL));
    EXPECT_TRUE(newIn->isStillValid());
    ASSERT_TRUE(waitUntil([&] {
        source.send({0xB3, 7, 99});
        return source.waitUntilSent() &&
               waitUntil([&] { return !consumer.received().empty(); }, std::chrono::milliseconds(200));
    }));
    const ReceivedMidi heard = consumer.received().front();
    EXPECT_EQ((std::vector<uint8_t>{heard.status, heard.data1, heard.data2}),
              (std::vector<uint8_t>{0xB3, 7, 99}));

    // And they close for real: the program's clients leave the server.
    newOut->close();
    newIn->close();
    Win32MidiOut::releaseClosedPorts();
    EXPECT_TRUE(waitUntil([] { return !programHasPorts(); }, std::chrono::seconds(30), HEAVY_POLL))
        << jackToolOutput("jack_lsp");

    source.stop();
    EXPECT_EQ(jack_client_close(next), 0);
}

} // namespace
