// The endpoints live on a private JACK server (dummy backend) with four
// channels each way: jack_metro feeds device pair 1, which "AuxIn1" brings
// into the patch and "AuxOut1" plays back out, recorded by jack_rec beside
// the metronome; jack_midiseq plays into "MidiIn1", whose notes leave
// through "MidiOut2" to jack_midi_dump.

#include "Portable/Application/EngineTestSupport.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/LivePeers.h"

#include "Portable/Application/EngineCommandQueues.h"
#include "Portable/Application/MidiOutputScheduler.h"
#include "Portable/Application/MidiOutputSchedulerOutputPorts.h"
#include "Portable/Contraptions/InputOutput/MidiEndpointSP.h"
#include "Support/ChildProcess.h"
#include "Support/JackMidiDumpPeer.h"
#include "Support/JackMidiSourcePeer.h"
#include "Support/JackServerFixture.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Support/TestTimeSources.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/Midi/Win32MidiOut.h"
#include "Win32/Settings/Win32Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace enginetest;

// Device pair 1 on the server's third and fourth channels, both ways.
bool storeAuxiliaryPairOne()
{
    Win32Registry jack;
    if (!jack.openKey("\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings\\ASIO", true))
        return false;
    jack.writeString("AudioInputDevice_1", "system");
    writeRegistryInt(jack, "AudioInputLeftChannel_1", 2);
    writeRegistryInt(jack, "AudioInputRightChannel_1", 3);
    jack.writeString("AudioOutputDevice_1", "system");
    writeRegistryInt(jack, "AudioOutputLeftChannel_1", 2);
    writeRegistryInt(jack, "AudioOutputRightChannel_1", 3);
    return true;
}

class EndpointLiveTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        server_ = std::make_unique<testsupport::PrivateJackServer>(
            testsupport::PrivateJackServer::Options{48000, testsupport::JackServer::PERIOD_FRAMES, 4, 4});
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(storeJackSettings(48000.0));
        ASSERT_TRUE(storeAuxiliaryPairOne());
        forgetLoadedSettings();
        makeEngine();
        applyMidi(noDevices);
    }

    void TearDown() override
    {
        if (engine_ != nullptr)
            engine_->stopAudio();
        EngineFixture::TearDown();
    }

    bool startPeer(testsupport::ChildProcess& peer, const std::vector<std::string>& arguments,
                   const std::string& port)
    {
        return peers_.start(peer, arguments, port);
    }

    static DeviceDescriptor findDevice(bool input, const std::string& prefix)
    {
        return enginetest::findMidiDevice(input, prefix);
    }

    // "MidiIn1" into "MidiOut2", with an audio endpoint so that the stream
    // has a channel to open.
    std::pair<MidiInSP*, MidiOutSP*> linkMidiThrough()
    {
        VLPatch& patch = linkPatch();
        auto* in = create<MidiInSP>(patch, "MidiIn1");
        auto* out = create<MidiOutSP>(patch, "MidiOut2");
        through_ = patch.connectMidi(in, 0, out, 0);
        create(patch, "AuxOut1");
        engine_->serviceWhileAudioInactive();
        return {in, out};
    }

    enginetest::LivePeers peers_;
    // The connection linkMidiThrough made.
    ProcessingConnection* through_ = nullptr;
};

// What reaches device pair 1 leaves device pair 1 sample for sample, a
// whole number of JACK periods later; the pins name the server's channels.
TEST_F(EndpointLiveTest, AnAuxiliaryPairPlaysItsInputSampleForSample)
{
    VLPatch& patch = linkPatch();
    SignalProcessor* in = create(patch, "AuxIn1");
    SignalProcessor* out = create(patch, "AuxOut1");
    patch.connectAudio(in, 0, out, 0);
    patch.connectAudio(in, 1, out, 1);
    engine_->serviceWhileAudioInactive();
    for (int32_t side : {0, 1}) {
        EXPECT_NE(in->audioOutletName(side).find("From Audio Device (system : "), std::string::npos)
            << in->audioOutletName(side);
        EXPECT_NE(out->audioInletName(side).find("To Audio Device (system : "), std::string::npos)
            << out->audioInletName(side);
    }

    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    testsupport::ChildProcess metro;
    ASSERT_TRUE(peers_.startMetro(metro, "PortAudio:in_2")) << metro.output();

    const std::vector<double> result =
        enginetest::recordMetroPassthrough(folder_ + "/auxiliary.wav", "PortAudio:out_2");
    ASSERT_EQ(result.size(), 3u);
    const auto delay = static_cast<int64_t>(result[0]);
    EXPECT_GE(delay, 0) << "no delay makes the output equal the input";
    EXPECT_EQ(delay % testsupport::JackServer::PERIOD_FRAMES, 0) << "delay " << delay;
    EXPECT_GT(result[1], 4000.0) << "too little of the beeps was compared";
    EXPECT_EQ(result[2], 0.0);
    engine_->stopAudio();
}

// Notes from jack_midiseq on MIDI port 0 pass "MidiIn1" and "MidiOut2" and
// reach jack_midi_dump on MIDI output port 1; both pins count them.
TEST_F(EndpointLiveTest, MidiFlowsFromAnInputPortThroughThePatchToAnOutputPort)
{
    const auto [in, out] = linkMidiThrough();

    testsupport::ChildProcess sequencer;
    // A 0.1 s loop at 48 kHz: note 64 on at its start for 0.05 s.
    ASSERT_TRUE(startPeer(sequencer, {"jack_midiseq", "sequencer", "4800", "0", "64", "2400"}, "sequencer:"))
        << sequencer.output();
    testsupport::JackMidiDumpPeer dump("notes");
    ASSERT_EQ(dump.start(), "");
    const DeviceDescriptor source = findDevice(true, "sequencer:");
    const DeviceDescriptor sink = findDevice(false, "notes:");
    ASSERT_FALSE(source.isNull());
    ASSERT_FALSE(sink.isNull());
    applyMidi([&](MidiAndSyncSettings& s) {
        s.setControllerDevice(0, source);
        s.setOutputDevice(1, sink);
    });
    EXPECT_NE(in->midiOutletName(0).find("From MIDI Device (sequencer"), std::string::npos)
        << in->midiOutletName(0);
    EXPECT_NE(out->midiInletName(0).find("To MIDI Device (notes"), std::string::npos)
        << out->midiInletName(0);

    engine_->startAudio();
    engine_->enableMidi();
    EXPECT_TRUE(impl().midiDevicesNotOpened().empty());
    ASSERT_TRUE(dump.waitForEvents(6)) << dump.rawOutput();
    int32_t noteOns = 0;
    int32_t noteOffs = 0;
    for (const auto& event : dump.events()) {
        ASSERT_EQ(event.bytes.size(), 3u) << dump.rawOutput();
        const uint8_t kind = event.bytes[0] & 0xF0;
        EXPECT_EQ(event.bytes[1], 64);
        if (kind == 0x90 && event.bytes[2] > 0)
            ++noteOns;
        else if (kind == 0x80 || kind == 0x90)
            ++noteOffs;
        else
            ADD_FAILURE() << "unexpected status " << int(event.bytes[0]);
    }
    EXPECT_GE(noteOns, 2);
    EXPECT_GE(noteOffs, 2);
    EXPECT_GE(in->midiOutletCounters()[0].load(), noteOns + noteOffs);
    EXPECT_GE(out->midiInletCounters()[0].load(), noteOns + noteOffs);
    engine_->disableMidi();
    engine_->stopAudio();
}

// What a JACK MIDI source sends, odd events among whole messages, passes
// "MidiIn1" and "MidiOut2" to jack_midi_dump: the whole channel messages
// leave as they came, note-on with velocity 0 among them; data bytes
// without a status byte (a source that kept running status), messages cut
// short, messages with a status byte where a data byte belongs and system
// bytes, undefined ones too, leave nothing behind, least of all a message
// that begins with a data byte or one that the missing bytes, read as 0,
// would make another (a note-on a note-off, a bare control change a bank
// select).
TEST_F(EndpointLiveTest, OnlyWholeChannelMessagesPassFromAnInputPortToAnOutputPort)
{
    linkMidiThrough();

    testsupport::JackMidiSourcePeer source("odd-source");
    ASSERT_EQ(source.start(), "");
    testsupport::JackMidiDumpPeer dump("through");
    ASSERT_EQ(dump.start(), "");
    const DeviceDescriptor input = findDevice(true, "odd-source:");
    const DeviceDescriptor output = findDevice(false, "through:");
    ASSERT_FALSE(input.isNull());
    ASSERT_FALSE(output.isNull());
    applyMidi([&](MidiAndSyncSettings& s) {
        s.setControllerDevice(0, input);
        s.setOutputDevice(1, output);
    });
    engine_->startAudio();
    engine_->enableMidi();
    EXPECT_TRUE(impl().midiDevicesNotOpened().empty());
    // The connections settle before the first message.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    using Bytes = std::vector<uint8_t>;
    struct Case
    {
        Bytes sent;
        bool passes;
    };
    const std::vector<Case> cases = {
        {{0x90, 60, 100}, true},
        {{61, 100}, false},
        {{62}, false},
        {{0x90, 60, 0}, true},
        {{0xF8}, false},
        {{0xFE}, false},
        {{0xF4}, false},
        {{0xF5}, false},
        {{0xF9}, false},
        {{0xFD}, false},
        {{0xC5, 7}, true},
        {{0xD2, 0x40}, true},
        {{0xE0, 0x7F, 0x7F}, true},
        {{0xE0, 0, 0}, true},
        {{0x7F, 0x7F}, false},
        {{0xB3, 7, 127}, true},
        {{0x90, 61}, false},
        {{0xB3}, false},
        {{0xE0, 0x7F}, false},
        {{0xC5}, false},
        {{0x80, 60, 64}, true},
        // A data byte with its top bit set is a status byte: passed on, it
        // would break the message it stands in for the receiver.
        {{0x90, 60, 0xC0}, false},
        {{0xB3, 0x87, 1}, false},
        {{0xC5, 0x90}, false},
        {{0xE0, 0x7F, 0xF8}, false},
        {{0x81, 60, 0}, true},
    };
    std::vector<Bytes> expected;
    for (const Case& c : cases) {
        source.send(c.sent);
        if (c.passes)
            expected.push_back(c.sent);
    }
    ASSERT_TRUE(source.waitUntilSent());
    ASSERT_TRUE(dump.waitForEvents(expected.size())) << dump.rawOutput();
    // Anything sent after the last whole message has had time to follow it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<Bytes> left;
    for (const auto& event : dump.events())
        left.push_back(event.bytes);
    EXPECT_EQ(left, expected) << dump.rawOutput();
    engine_->disableMidi();
    engine_->stopAudio();
}

// A note held at the source has passed "MidiIn1" and "MidiOut2" and sounds
// on the device of output slot 1 when its way out ends, in each of the ways
// a user ends it: the device still hears its note-off, once, though the key
// is never released.
enum class WayOut
{
    outputContraptionDeleted,
    documentReplaced,
    slotSwitchedToAnotherDevice,
    slotLeftWithoutDevice,
    midiDisabled,
    midiDisabledWhileTheSyncClockGoesOn,
    audioStopped,
    feedingConnectionRemoved,
};

class HeldNoteLiveTest : public EndpointLiveTest, public ::testing::WithParamInterface<WayOut>
{
};

TEST_P(HeldNoteLiveTest, AHeldNoteEndsWhenItsWayOutEnds)
{
    const auto [in, out] = linkMidiThrough();

    testsupport::JackMidiSourcePeer source("keys");
    ASSERT_EQ(source.start(), "");
    testsupport::JackMidiDumpPeer synth("synth");
    ASSERT_EQ(synth.start(), "");
    testsupport::JackMidiDumpPeer other("other");
    ASSERT_EQ(other.start(), "");
    const DeviceDescriptor keys = findDevice(true, "keys:");
    const DeviceDescriptor synthDevice = findDevice(false, "synth:");
    const DeviceDescriptor otherDevice = findDevice(false, "other:");
    ASSERT_FALSE(keys.isNull());
    ASSERT_FALSE(synthDevice.isNull());
    ASSERT_FALSE(otherDevice.isNull());
    applyMidi([&](MidiAndSyncSettings& s) {
        s.setControllerDevice(0, keys);
        s.setOutputDevice(1, synthDevice);
        // The clock goes elsewhere, so that the synthesiser hears only notes.
        s.setSyncOutDevice(otherDevice);
    });
    engine_->startAudio();
    engine_->enableMidi();
    EXPECT_TRUE(impl().midiDevicesNotOpened().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    using Bytes = std::vector<uint8_t>;
    // A note that starts and ends, then the one the key holds, on another
    // channel.
    for (const Bytes& message : {Bytes{0x90, 48, 90}, Bytes{0x90, 48, 0}, Bytes{0x93, 60, 100}})
        source.send(message);
    ASSERT_TRUE(source.waitUntilSent());
    ASSERT_TRUE(synth.waitForEvents(3)) << synth.rawOutput();

    switch (GetParam()) {
    case WayOut::outputContraptionDeleted:
        patch_->destroyContraption(out);
        break;
    case WayOut::documentReplaced:
        patch_->clearForReset();
        break;
    case WayOut::slotSwitchedToAnotherDevice:
        applyMidi([&](MidiAndSyncSettings& s) { s.setOutputDevice(1, otherDevice); });
        break;
    case WayOut::slotLeftWithoutDevice:
        applyMidi([](MidiAndSyncSettings& s) { s.setOutputDevice(1, DeviceDescriptor::none()); });
        break;
    case WayOut::midiDisabled:
        engine_->disableMidi();
        break;
    case WayOut::midiDisabledWhileTheSyncClockGoesOn:
        engine_->enableGenerateMidiSync();
        engine_->disableMidi();
        break;
    case WayOut::audioStopped:
        engine_->stopAudio();
        break;
    case WayOut::feedingConnectionRemoved:
        patch_->disconnectMidi(through_);
        break;
    }

    ASSERT_TRUE(synth.waitForEvents(4)) << "no note-off\n" << synth.rawOutput();
    // Anything more would have had time to follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<Bytes> heard;
    for (const auto& event : synth.events())
        heard.push_back(event.bytes);
    EXPECT_EQ(heard, (std::vector<Bytes>{{0x90, 48, 90}, {0x90, 48, 0}, {0x93, 60, 100}, {0x83, 60, 0}}))
        << synth.rawOutput();
    for (const auto& event : other.events())
        EXPECT_EQ(event.bytes.size(), 1u) << "a note reached the other device\n" << other.rawOutput();
    engine_->disableGenerateMidiSync();
    engine_->disableMidi();
    engine_->stopAudio();
}

std::string wayOutName(const ::testing::TestParamInfo<WayOut>& info)
{
    static const char* const names[] = {"OutputContraptionDeleted",
                                        "DocumentReplaced",
                                        "SlotSwitchedToAnotherDevice",
                                        "SlotLeftWithoutDevice",
                                        "MidiDisabled",
                                        "MidiDisabledWhileTheSyncClockGoesOn",
                                        "AudioStopped",
                                        "FeedingConnectionRemoved"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(WaysOut, HeldNoteLiveTest,
                         ::testing::Values(WayOut::outputContraptionDeleted, WayOut::documentReplaced,
                                           WayOut::slotSwitchedToAnotherDevice, WayOut::slotLeftWithoutDevice,
                                           WayOut::midiDisabled, WayOut::midiDisabledWhileTheSyncClockGoesOn,
                                           WayOut::audioStopped, WayOut::feedingConnectionRemoved),
                         wayOutName);

// The audio thread's side played by hand, so that it can run a block between
// two edits of one batch: "MidiIn1" into "MidiOut1", whose slot sends to
// jack_midi_dump on a private JACK server through the real scheduler.
class BatchedMidiOutputRemovalTest : public testsupport::JackServerFixture
{
protected:
    static constexpr double window = 64.0 / 48000.0;

    void SetUp() override
    {
        JackServerFixture::SetUp();
        setMidiSystem(MidiSystem::jack);
        ASSERT_EQ(dump_.start(), "");
        record_.midiOut = Win32MidiOut::create();
        record_.midiOut->setDeviceName(DeviceDescriptor(dump_.portName(), dump_.uniqueDeviceName()));
        // A server starved by a busy machine may refuse the first connection.
        ASSERT_TRUE(testsupport::waitUntil([this] { return record_.midiOut->open(); },
                                           std::chrono::seconds(30), testsupport::HEAVY_POLL));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        scheduler_.prepare(&time_);
        auto* ports = new MidiOutputSchedulerOutputPorts;
        ports->port[0] = &record_;
        ports->state[0] = MidiOutputSchedulerOutputPorts::OPEN;
        ASSERT_TRUE(scheduler_.setOutputPorts(ports));
        patch_.attachEngine(queues_.commandQueue(), &scheduler_);
    }

    void TearDown() override
    {
        patch_.sendPendingCommands();
        queues_.drainWhileAudioInactive();
        patch_.detachEngine();
        scheduler_.stop();
        scheduler_.setOutputPorts(nullptr);
        while (MidiOutputSchedulerOutputPorts* replaced = scheduler_.takeReplacedOutputPorts())
            delete replaced;
        record_.midiOut.reset();
        dump_.stop();
        setMidiSystem(defaultMidiSystem());
        JackServerFixture::TearDown();
    }

    // One callback: the commands waiting, then a block in which the key
    // events given arrive at "MidiIn1".
    void callback(const std::vector<std::vector<uint8_t>>& keys)
    {
        queues_.executeCommands();
        for (const auto& key : keys)
            patch_.midiInputQueues()->push(0, key[0], key[1], key[2], blockStart_ + window / 2.0);
        patch_.midiInputQueues()->readEvents(64, blockStart_, blockStart_ + window);
        scheduler_.setBlockTimes(blockStart_, blockStart_ + window, 1.0 / 48000.0);
        patch_.lockPatch();
        patch_.prepareBlock(false);
        patch_.evaluate(64);
        patch_.unlockPatch();
        queues_.executeReplies();
        blockStart_ += window;
    }

    testsupport::JackMidiDumpPeer dump_;
    MidiOutputPortRecord record_;
    testsupport::ManualTimeSource time_{10.0};
    MidiOutputScheduler scheduler_;
    EngineCommandQueues queues_;
    VLPatch patch_;
    double blockStart_ = 10.0;
};

// A key holds a note through "MidiOut1" when the endpoint goes in a batch of
// edits (a selection deleted, a document cleared), and the audio thread runs
// another block of the old schedule, which still passes the keys through,
// before the batch ends. Its slot is released behind the last schedule that
// runs it: a key let go in that block ends its note once, and a key pressed
// in it starts a note that ends with the first.
TEST_F(BatchedMidiOutputRemovalTest, AnOutputRemovedInABatchEndsItsNotesBehindItsLastSchedule)
{
    using Bytes = std::vector<uint8_t>;
    const struct
    {
        const char* name;
        Bytes key;
        std::vector<Bytes> heard;
    } cases[] = {
        {"the key let go", {0x83, 60, 0}, {{0x93, 60, 100}, {0x83, 60, 0}}},
        {"another key pressed",
         {0x93, 62, 90},
         {{0x93, 60, 100}, {0x93, 62, 90}, {0x83, 60, 0}, {0x83, 62, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t seen = dump_.events().size();
        auto* in = create<MidiInSP>(patch_, "MidiIn1");
        auto* out = create<MidiOutSP>(patch_, "MidiOut1");
        patch_.connectMidi(in, 0, out, 0);
        callback({{0x93, 60, 100}});

        patch_.beginCompilerBatch();
        patch_.destroyContraption(out);
        callback({c.key});
        patch_.destroyContraption(in);
        patch_.endCompilerBatch();
        callback({});
        time_.set(blockStart_ + 1.0);
        scheduler_.tick();

        ASSERT_TRUE(dump_.waitForEvents(seen + c.heard.size())) << dump_.rawOutput();
        // Anything more would have had time to follow.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<Bytes> heard;
        for (const auto& event : dump_.events())
            heard.push_back(event.bytes);
        EXPECT_EQ(std::vector<Bytes>(heard.begin() + static_cast<std::ptrdiff_t>(seen), heard.end()), c.heard)
            << dump_.rawOutput();
    }
}

} // namespace
