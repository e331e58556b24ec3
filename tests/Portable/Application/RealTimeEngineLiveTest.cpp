// The engine playing a patch live on a private JACK server (dummy backend):
// jack_metro feeds the stream's input and jack_rec records it beside what the
// patch plays; MIDI comes from jack_midiseq, jack_midi_clock and a JACK MIDI
// source of the test's own and leaves to jack_midi_dump; OSC clock arrives
// from oscsend on 127.0.0.1.

#include "EngineTestSupport.h"
#include "CountingProcessor.h"
#include "LiveEngineSupport.h"
#include "LivePeers.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/MidiOutputSchedulerOutputPorts.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/PatchCore/VLClock.h"
#include "Support/AllocationCounter.h"
#include "Support/ChildProcess.h"
#include "Support/JackMidiDumpPeer.h"
#include "Support/JackMidiSourcePeer.h"
#include "Support/OscDumpPeer.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Support/XmlTextSupport.h"
#include "Win32/Midi/Win32MidiOut.h"
#include "Win32/Settings/Win32Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace enginetest {
namespace {

using enginetest::CountingProcessor;

// A UDP port that nothing holds now.
int32_t freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int32_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    return testsupport::waitUntil(condition, limit, testsupport::HEAVY_POLL);
}

// Records where in JACK's frame time each note-on of MIDI input 1 reached
// the patch: the frame at which the running JACK cycle began, plus the
// frames of the callback already processed, plus the event's own offset in
// the chunk. Preallocated: it runs on the audio thread.
class MidiArrivalProbeSP : public SignalProcessor
{
public:
    static constexpr int32_t capacity = 256;
    struct Arrival
    {
        int32_t note;
        jack_nframes_t frame;
        bool atCycleStart;
    };

    MidiArrivalProbeSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
    }

    // Any client of the server reads its frame clock.
    void watch(jack_client_t* client) { client_.store(client, std::memory_order_release); }

    void process(const ProcessIo& io) override
    {
        const int32_t n = SignalVector::currentVectorLength();
        float* out = *io.output(0);
        for (int32_t i = 0; i < n; ++i)
            out[i] = 0.0f;
        jack_client_t* const client = client_.load(std::memory_order_acquire);
        if (client == nullptr)
            return;
        const jack_nframes_t cycleStart = jack_last_frame_time(client);
        if (cycleStart != cycleStart_) {
            cycleStart_ = cycleStart;
            framesIntoCycle_ = 0;
        }
        chunks_.fetch_add(1, std::memory_order_relaxed);
        MidiInputQueues* queues = patchOf(*this).midiInputQueues();
        if (queues != nullptr && queues->anyEvents()) {
            const VstEvents& events = queues->events(0);
            for (int32_t i = 0; i < events.numEvents; ++i) {
                const auto* event = reinterpret_cast<const VstMidiEvent*>(events.events[i]);
                const int32_t count = count_.load(std::memory_order_relaxed);
                if ((vstEventStatusByte(events.events[i]) & 0xF0) != 0x90 || count >= capacity)
                    continue;
                const int32_t intoCycle = framesIntoCycle_ + event->deltaFrames;
                arrivals_[static_cast<std::size_t>(count)] = {
                    event->midiData[1], cycleStart + static_cast<jack_nframes_t>(intoCycle), intoCycle == 0};
                count_.store(count + 1, std::memory_order_release);
            }
        }
        framesIntoCycle_ += n;
    }

    int32_t chunks() const { return chunks_.load(std::memory_order_relaxed); }
    std::vector<Arrival> arrivals() const
    {
        const int32_t n = count_.load(std::memory_order_acquire);
        return std::vector<Arrival>(arrivals_.begin(), arrivals_.begin() + n);
    }

private:
    std::atomic<jack_client_t*> client_{nullptr};
    jack_nframes_t cycleStart_ = 0;
    int32_t framesIntoCycle_ = 0;
    std::atomic<int32_t> chunks_{0};
    std::array<Arrival, capacity> arrivals_{};
    std::atomic<int32_t> count_{0};
};

ContraptionRegistration<MidiArrivalProbeSP> midiArrivalProbeRegistration("Test.MidiArrivalProbe",
                                                                         {0, 1, 0, 0});

// Compares, in every chunk the audio thread plays, the latency the MIDI
// clock generator relates the block times to the present by with the one
// those times carry for this stream.
class GeneratorLatencyProbeSP : public SignalProcessor
{
public:
    GeneratorLatencyProbeSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
    }

    void watch(RealTimeEngineImplementation* engine) { engine_.store(engine, std::memory_order_release); }

    void process(const ProcessIo& io) override
    {
        const int32_t n = SignalVector::currentVectorLength();
        float* out = *io.output(0);
        for (int32_t i = 0; i < n; ++i)
            out[i] = 0.0f;
        RealTimeEngineImplementation* const engine = engine_.load(std::memory_order_acquire);
        if (engine == nullptr)
            return;
        const double generator = engine->midiClockSyncGenerator().audioOutputLatency();
        const double carried = engine->streamController().outputTimeLatencySeconds();
        if (carried > 0.0)
            withLatency_.fetch_add(1, std::memory_order_relaxed);
        if (generator != carried) {
            lastGenerator_.store(generator, std::memory_order_relaxed);
            lastCarried_.store(carried, std::memory_order_relaxed);
            mismatches_.fetch_add(1, std::memory_order_release);
        }
    }

    int32_t chunksWithLatency() const { return withLatency_.load(std::memory_order_relaxed); }
    int32_t mismatches() const { return mismatches_.load(std::memory_order_acquire); }
    std::string lastMismatch() const
    {
        return "the generator had " + std::to_string(lastGenerator_.load(std::memory_order_relaxed)) +
               " s, the block times carried " + std::to_string(lastCarried_.load(std::memory_order_relaxed)) +
               " s";
    }

private:
    std::atomic<RealTimeEngineImplementation*> engine_{nullptr};
    std::atomic<int32_t> withLatency_{0};
    std::atomic<int32_t> mismatches_{0};
    std::atomic<double> lastGenerator_{0.0};
    std::atomic<double> lastCarried_{0.0};
};

ContraptionRegistration<GeneratorLatencyProbeSP>
    generatorLatencyProbeRegistration("Test.GeneratorLatencyProbe", {0, 1, 0, 0});

class EngineLiveTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server_->start());
        // The JACK slot selected, with the device's first pairs of channels
        // as the sound input and output.
        ASSERT_TRUE(storeJackSettings(48000.0));
        forgetLoadedSettings();
        makeEngine();
        applyMidi(noDevices);
    }

    void TearDown() override
    {
        if (engine_ != nullptr) {
            engine_->stopAudio();
            if (counting_) {
                engine_->streamController().detachProcessor();
                engine_->streamController().attachProcessor(&impl());
            }
        }
        EngineFixture::TearDown();
    }

    // A patch whose constant plays to the sound output: something for the
    // engine to run while a test watches its clock and its MIDI.
    VLPatch& linkConstantPatch()
    {
        VLPatch& patch = linkPatch();
        patch.connectAudio(create<ConstantSP>(patch, "Constant"), 0,
                           create<TestSoundOutSP>(patch, "SoundOut"), 0);
        return patch;
    }

    // The engine generating network sync for oscdump, offset milliseconds
    // from the transport, which plays from the start.
    void playWhileGeneratingNetworkSyncFor(VLPatch& patch, testsupport::OscDumpPeer& dump, double offset)
    {
        ASSERT_EQ(dump.start(), "");
        applyNetwork([&](NetworkSyncSettings& s) {
            s.setSyncOutAddress("127.0.0.1");
            s.setSyncOutPort(dump.port());
            s.setGenerateSyncOffset(offset);
        });
        engine_->enableGenerateNetworkSync();
        engine_->startAudio();
        patch.clockPseudoSP().playFromStart().setValue(Trigger{});
    }

    // Puts a counting processor between the controller and the engine.
    CountingProcessor& countCallbacks()
    {
        counting_ = std::make_unique<CountingProcessor>(impl());
        engine_->streamController().detachProcessor();
        engine_->streamController().attachProcessor(counting_.get());
        return *counting_;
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

    std::unique_ptr<CountingProcessor> counting_;
    enginetest::LivePeers peers_;
};

// Tells what the MIDI notifier sent.
struct MidiSwitchListener
{
    void changed(bool on) { heard.push_back(on); }
    std::vector<bool> heard;
};

// What reaches the stream's input leaves its output sample for sample, a
// whole number of JACK periods later; the callback never touches the heap.
TEST_F(EngineLiveTest, APassThroughPatchPlaysItsInputSampleForSample)
{
    VLPatch& patch = linkPatch();
    auto* in = create<TestSoundInSP>(patch, "SoundIn");
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    patch.connectAudio(in, 0, out, 0);
    patch.connectAudio(in, 1, out, 1);
    // Work beside the pass-through: a clock-following source into gains.
    auto* source = create<PhaseSourceSP>(patch, "PhaseSourceSP");
    auto* gain = create<GainSP>(patch, "Gain");
    patch.connectAudio(source, 0, gain, 0);
    engine_->serviceWhileAudioInactive();

    CountingProcessor& counter = countCallbacks();
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());

    testsupport::ChildProcess metro;
    ASSERT_TRUE(peers_.startMetro(metro, "PortAudio:in_0")) << metro.output();

    counter.countAllocations(20);
    // Gains change while it plays.
    gain->gain_.setValue(0.5);

    const std::vector<double> result =
        enginetest::recordMetroPassthrough(folder_ + "/passthrough.wav", "PortAudio:out_0");
    ASSERT_EQ(result.size(), 3u);
    const auto delay = static_cast<int64_t>(result[0]);
    EXPECT_GE(delay, 0) << "no delay makes the output equal the input";
    // The library's JACK side hands the callback's output to the server one
    // cycle on: whole periods, never a part of one.
    EXPECT_EQ(delay % testsupport::JackServer::PERIOD_FRAMES, 0) << "delay " << delay;
    EXPECT_LE(delay, 2 * testsupport::JackServer::PERIOD_FRAMES) << "delay " << delay;
    EXPECT_GT(result[1], 4000.0) << "too little of the beeps was compared";
    EXPECT_EQ(result[2], 0.0);

    ASSERT_TRUE(waitFor([&] { return counter.done.load(); }));
    EXPECT_EQ(counter.allocations.load(), 0);
    EXPECT_EQ(counter.frees.load(), 0);

    // Snapshots come due for the GUI while it plays.
    ASSERT_TRUE(waitFor(
        [&] { return engine_->statusQueue().readUpTo(engine_->timeSource().currentTime()).time > 0.0; }));
    engine_->stopAudio();
    EXPECT_FALSE(engine_->audioIsActive());
}

// Audio starts before any patch uses a channel (as Enable Audio at start
// does with a new document): the stream plays on the first output pair, its
// ports appear on the server, and a pass-through patch linked afterwards
// joins it at the next refresh and plays its input.
TEST_F(EngineLiveTest, AudioStartsWithoutAPatchAndAPatchLinkedLaterPlays)
{
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive()) << engine_->streamController().streamFailure();
    ASSERT_TRUE(waitFor([] {
        const std::string ports = testsupport::jackToolOutput("jack_lsp");
        return ports.find("PortAudio:out_0") != std::string::npos &&
               ports.find("PortAudio:out_1") != std::string::npos;
    }));

    VLPatch& patch = linkPatch();
    auto* in = create<TestSoundInSP>(patch, "SoundIn");
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    patch.connectAudio(in, 0, out, 0);
    patch.connectAudio(in, 1, out, 1);
    engine_->refreshAudioStream();
    ASSERT_TRUE(engine_->audioIsActive()) << engine_->streamController().streamFailure();

    testsupport::ChildProcess metro;
    ASSERT_TRUE(peers_.startMetro(metro, "PortAudio:in_0")) << metro.output();
    // The reopened stream's ports are new ones, whose names the library
    // numbers on: its first output port is recorded.
    const std::string ports = testsupport::jackToolOutput("jack_lsp");
    const std::size_t first = ports.find("PortAudio:out_");
    ASSERT_NE(first, std::string::npos) << ports;
    const std::string output = ports.substr(first, ports.find('\n', first) - first);
    const std::vector<double> result = enginetest::recordMetroPassthrough(folder_ + "/passthrough.wav", output);
    ASSERT_EQ(result.size(), 3u) << ports;
    EXPECT_GE(result[0], 0.0) << "no delay makes the output equal the input";
    EXPECT_GT(result[1], 4000.0) << "too little of the beeps was compared";
    EXPECT_EQ(result[2], 0.0);
}

// Preset commands for a contraption that leaves the patch while it plays
// run on the audio thread before the contraption is freed, and the GUI
// thread frees it once they have; the audio thread's share of it neither
// allocates nor frees.
TEST_F(EngineLiveTest, PresetCommandsForAContraptionLeavingWhileItPlaysRunBeforeItIsFreed)
{
    VLPatch& patch = linkPatch();
    auto* in = create<TestSoundInSP>(patch, "SoundIn");
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    patch.connectAudio(in, 0, out, 0);
    // In no schedule: nothing but the queue keeps it alive once it leaves.
    auto* gain = create<GainSP>(patch, "Gain");
    engine_->serviceWhileAudioInactive();
    CountingProcessor& counter = countCallbacks();
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    // Counting has begun before anything below is queued.
    counter.countAllocations(1);
    const int64_t callsBefore = counter.calls.load();
    ASSERT_TRUE(waitFor([&] { return counter.calls.load() > callsBefore; }));

    const testsupport::ParsedXml presets = testsupport::parseXml(
        R"(<presets current-preset="0"><preset number="2" name="p">
             <property index="0" name="Gain"><double>3</double></property></preset></presets>)");
    gain->presetBank().readXml(presets.root);
    gain->presetBank().recallPreset(2);
    const int32_t liveAtRemoval = liveContraptions;
    patch.destroyContraption(gain);
    ASSERT_EQ(liveContraptions, liveAtRemoval) << "freed while commands for it were queued";

    // Only this thread frees it, in its service: until then it is there to
    // look at, and the audio thread reaches it.
    EXPECT_TRUE(waitFor([&] { return gain->presetBank().currentPreset() == 2; }));
    EXPECT_EQ(gain->gain_.value(), 3.0);
    ASSERT_TRUE(waitFor([&] { return counter.done.load(); }));
    EXPECT_EQ(counter.allocations.load(), 0);
    EXPECT_EQ(counter.frees.load(), 0);
    EXPECT_TRUE(waitFor([&] {
        engine_->serviceWhileAudioInactive();
        return liveContraptions == liveAtRemoval - 1;
    }));
    engine_->stopAudio();
}

// One device named by two controller slots and the sync input is one port;
// its notes reach MIDI input port 3 of the patch while MIDI is on, and the
// device stays open while either switch holds it.
TEST_F(EngineLiveTest, ControllerInputsReachThePatchWhileMidiIsOn)
{
    VLPatch& patch = linkPatch();
    auto* probe = create<MidiProbeSP>(patch, "MidiProbe");
    patch.connectAudio(probe, 0, create<TestSoundOutSP>(patch, "SoundOut"), 0);
    engine_->serviceWhileAudioInactive();

    testsupport::ChildProcess sequencer;
    // A 0.1 s loop at 48 kHz: note 64 on at its start for 0.05 s.
    ASSERT_TRUE(startPeer(sequencer, {"jack_midiseq", "sequencer", "4800", "0", "64", "2400"}, "sequencer:"))
        << sequencer.output();
    const DeviceDescriptor device = findDevice(true, "sequencer:");
    ASSERT_FALSE(device.isNull());
    applyMidi([&](MidiAndSyncSettings& s) {
        s.setControllerDevice(0, device);
        s.setControllerDevice(3, device);
        s.setSyncInDevice(device);
    });
    const auto& ports = impl().midiInputPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0]->controllerPorts(), (std::vector<int32_t>{0, 3}));
    EXPECT_TRUE(ports[0]->isSyncPort());
    EXPECT_EQ(impl().syncInputPort(), ports[0].get());
    EXPECT_FALSE(ports[0]->isOpen()) << "built, not opened";

    MidiSwitchListener listener;
    engine_->midiNotifier().addListener(&listener, &MidiSwitchListener::changed);
    engine_->startAudio();
    engine_->enableMidi();
    EXPECT_TRUE(impl().midiDevicesNotOpened().empty());
    EXPECT_TRUE(ports[0]->isOpen());
    ASSERT_TRUE(waitFor([&] { return probe->noteOns_.load() >= 3; }));

    // Chase MIDI sync holds the same device; MIDI lets go, it stays open.
    engine_->enableChaseMidiSync();
    EXPECT_EQ(ports[0]->openCount(), 2);
    engine_->disableMidi();
    EXPECT_TRUE(ports[0]->isOpen());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int32_t afterOff = probe->noteOns_.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(probe->noteOns_.load(), afterOff) << "notes arrived while MIDI was off";
    engine_->disableChaseMidiSync();
    EXPECT_FALSE(ports[0]->isOpen());
    EXPECT_EQ(listener.heard, (std::vector<bool>{true, false}));
    engine_->midiNotifier().removeListener(&listener, &MidiSwitchListener::changed);
}

// Output slots that name one device share its port; the sync output sends
// MIDI clock while the transport runs; a device that cannot be opened is
// told and leaves its slot empty.
TEST_F(EngineLiveTest, OutputPortsAreSharedAndTheSyncOutputSendsClock)
{
    VLPatch& patch = linkConstantPatch();
    engine_->serviceWhileAudioInactive();

    testsupport::JackMidiDumpPeer outputs("outputs");
    ASSERT_EQ(outputs.start(), "");
    testsupport::JackMidiDumpPeer clock("clock");
    ASSERT_EQ(clock.start(), "");
    const DeviceDescriptor outputDevice = findDevice(false, "outputs:");
    const DeviceDescriptor clockDevice = findDevice(false, "clock:");
    ASSERT_FALSE(outputDevice.isNull());
    ASSERT_FALSE(clockDevice.isNull());
    applyMidi([&](MidiAndSyncSettings& s) {
        s.setOutputDevice(2, outputDevice);
        s.setOutputDevice(5, outputDevice);
        s.setOutputDevice(6, DeviceDescriptor("Ghost", "ghost:in%0"));
        s.setSyncOutDevice(clockDevice);
    });

    engine_->enableMidi();
    EXPECT_EQ(impl().midiDevicesNotOpened(), std::vector<std::string>{"Ghost"});
    ASSERT_EQ(impl().midiOutputPorts().size(), 1u);
    EXPECT_EQ(impl().midiOutputPorts()[0]->referenceCount, 2);
    EXPECT_TRUE(impl().midiOutputScheduler().isRunning());

    // Slot 5 to none: slot 2 keeps the device open.
    applyMidi([&](MidiAndSyncSettings& s) { s.setOutputDevice(5, DeviceDescriptor::none()); });
    ASSERT_EQ(impl().midiOutputPorts().size(), 1u);
    // The set it replaced comes back from the timer thread at its next tick.
    EXPECT_TRUE(waitFor([&] {
        engine_->serviceWhileAudioInactive();
        return impl().midiOutputPorts()[0]->referenceCount == 1;
    }));
    EXPECT_TRUE(impl().midiOutputPorts()[0]->midiOut->isActive());

    engine_->enableGenerateMidiSync();
    EXPECT_EQ(impl().midiOutputPorts().size(), 2u);
    engine_->startAudio();
    patch.clockPseudoSP().start().setValue(Trigger{});
    ASSERT_TRUE(clock.waitForEvents(30)) << clock.rawOutput();
    std::vector<uint8_t> statuses;
    for (const auto& event : clock.events())
        statuses.push_back(event.bytes.at(0));
    // Start, or song position and continue where the transport stood.
    const auto start = std::find_if(statuses.begin(), statuses.end(),
                                    [](uint8_t status) { return status == 0xFA || status == 0xFB; });
    ASSERT_NE(start, statuses.end()) << clock.rawOutput();
    EXPECT_GE(std::count(start, statuses.end(), 0xF8), 20);
    EXPECT_TRUE(outputs.events().empty()) << "the patch sends no MIDI of its own";

    // Switching both off closes every port and stops the timer.
    engine_->disableGenerateMidiSync();
    engine_->disableMidi();
    engine_->serviceWhileAudioInactive();
    EXPECT_TRUE(impl().midiOutputPorts().empty());
    EXPECT_FALSE(impl().midiOutputScheduler().isRunning());
}

// Playback from the song's start reaches jack_midi_dump as start before the
// first clock, never as a song position: JACK reports no output latency of
// its own, and a start that the patch applies takes effect after the period
// in which the generator first looks.
TEST_F(EngineLiveTest, PlaybackFromTheStartSendsStartBeforeTheFirstClock)
{
    VLPatch& patch = linkConstantPatch();
    engine_->serviceWhileAudioInactive();
    testsupport::JackMidiDumpPeer clock("clock");
    ASSERT_EQ(clock.start(), "");
    const DeviceDescriptor clockDevice = findDevice(false, "clock:");
    ASSERT_FALSE(clockDevice.isNull());
    applyMidi([&](MidiAndSyncSettings& s) { s.setSyncOutDevice(clockDevice); });
    engine_->enableGenerateMidiSync();
    engine_->startAudio();
    // The receiver is told to begin stopped first.
    ASSERT_TRUE(clock.waitForEvents(1)) << clock.rawOutput();

    const std::size_t seen = clock.events().size();
    patch.clockPseudoSP().playFromStart().setValue(Trigger{});
    ASSERT_TRUE(clock.waitForEvents(seen + 4)) << clock.rawOutput();
    const std::vector<testsupport::DumpedMidiEvent> events = clock.events();
    EXPECT_EQ(events[seen].bytes, std::vector<uint8_t>{0xFA}) << clock.rawOutput();
    for (std::size_t i = seen + 1; i < seen + 4; ++i)
        EXPECT_EQ(events[i].bytes, std::vector<uint8_t>{0xF8}) << i << "\n" << clock.rawOutput();
    engine_->disableGenerateMidiSync();
}

// jack_midi_clock turns JACK's transport into MIDI clock at 120 BPM: the
// patch clock starts with it, runs at its tempo, and stops with it.
TEST_F(EngineLiveTest, ChasingMidiClockLocksThePatchClockToItsTempo)
{
    VLPatch& patch = linkConstantPatch();
    patch.clock().setTempo(90.0);
    engine_->serviceWhileAudioInactive();

    testsupport::ChildProcess clockSource;
    ASSERT_TRUE(startPeer(clockSource, {"jack_midi_clock", "-b", "120", "-B"}, "jack_midi_clock:"))
        << clockSource.output() << "\n(install jack-midi-clock; run scripts/setup.sh)";
    const DeviceDescriptor device = findDevice(true, "jack_midi_clock:");
    ASSERT_FALSE(device.isNull());
    applyMidi([&](MidiAndSyncSettings& s) { s.setSyncInDevice(device); });
    engine_->startAudio();
    engine_->enableChaseMidiSync();
    EXPECT_TRUE(impl().midiDevicesNotOpened().empty());

    ASSERT_EQ(std::system("echo play | timeout 10 jack_transport >/dev/null 2>&1"), 0);
    const VLClock& clock = patch.clock();
    EXPECT_TRUE(waitFor([&] {
        return impl().externalSyncIsRunning() && clock.isRunning() && std::abs(clock.tempo() - 120.0) < 1.0;
    })) << "running "
        << clock.isRunning() << ", tempo " << clock.tempo();
    // The GUI's snapshots say so too.
    EXPECT_TRUE(waitFor([&] {
        const EngineStatus& status = engine_->statusQueue().readUpTo(engine_->timeSource().currentTime());
        return status.externalSyncRunning && status.externalSyncLocked && status.playing;
    }));

    ASSERT_EQ(std::system("echo stop | timeout 10 jack_transport >/dev/null 2>&1"), 0);
    EXPECT_TRUE(waitFor([&] { return !impl().externalSyncIsRunning() && !clock.isRunning(); }));
    engine_->disableChaseMidiSync();
}

// A JACK MIDI source that hands over a start and six clocks in one cycle:
// the MIDI layer stamps them microseconds apart, which is no tempo at all.
// The patch clock starts and stays beside the six clocks it was given,
// rather than flying off along the burst's steep line.
TEST_F(EngineLiveTest, ClocksArrivingInOneCycleKeepThePatchClockBesideTheirCount)
{
    VLPatch& patch = linkConstantPatch();
    engine_->serviceWhileAudioInactive();
    testsupport::JackMidiSourcePeer source("burst");
    ASSERT_EQ(source.start(), "");
    const DeviceDescriptor device = findDevice(true, "burst:");
    ASSERT_FALSE(device.isNull());
    applyMidi([&](MidiAndSyncSettings& s) { s.setSyncInDevice(device); });
    engine_->startAudio();
    engine_->enableChaseMidiSync();
    // The burst follows at once: what arrives before the audio thread's next
    // block takes the chase up is kept. (Only the chase's port, connected to
    // the source just now, must be in effect: JACK puts it there when the
    // next cycle begins.)
    ASSERT_TRUE(source.waitForNextCycle());
    source.send({0xFA});
    for (int i = 0; i < 6; ++i)
        source.send({0xF8});
    ASSERT_TRUE(source.waitUntilSent());
    const VLClock& clock = patch.clock();
    ASSERT_TRUE(waitFor([&] { return impl().externalSyncIsRunning(); }));
    // A third of a second at the patch's 120 BPM is 16 clocks on from the
    // burst's sixth; the burst's own line would be hundreds of thousands.
    double highest = 0.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(330);
    while (std::chrono::steady_clock::now() < end) {
        highest = std::max(highest, clock.position());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(clock.isRunning());
    EXPECT_LT(highest, 30.0);
    EXPECT_GT(clock.position(), 5.0);

    source.send({0xFC});
    EXPECT_TRUE(waitFor([&] { return !impl().externalSyncIsRunning() && !clock.isRunning(); }));
    engine_->disableChaseMidiSync();
}

// OSC clock from oscsend on 127.0.0.1: pulses every 40 ms (62.5 BPM) lead
// the patch clock, "/t_stop" ends it; the engine's own generator answers an
// OSC receiver on 127.0.0.1.
TEST_F(EngineLiveTest, NetworkSyncChasesOscsendAndGeneratesForOscdump)
{
    VLPatch& patch = linkConstantPatch();
    engine_->serviceWhileAudioInactive();
    patch.clock().setTempo(120.0);
    const int32_t port = freeUdpPort();
    ASSERT_GT(port, 0);
    applyNetwork([&](NetworkSyncSettings& s) { s.setSyncInPort(port); });
    engine_->startAudio();
    engine_->enableChaseNetworkSync();
    // An offset change takes effect without a restart.
    applyNetwork([&](NetworkSyncSettings& s) { s.setChaseSyncOffset(5.0); });
    EXPECT_TRUE(engine_->chaseNetworkSyncIsActive());

    const std::vector<double> sent = testsupport::numberLines(testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/Application", "osc_pulses.py") + "' " +
        std::to_string(port) + " 100 0.04"));
    ASSERT_EQ(sent, std::vector<double>{100.0});
    // oscsend is done once its datagram waits on our socket; the listener
    // thread takes it in its own time, which a busy machine delays.
    EXPECT_TRUE(waitFor([&] { return impl().oscSyncPacketListener().lastPulse() == 100; }))
        << "last pulse " << impl().oscSyncPacketListener().lastPulse();
    const VLClock& clock = patch.clock();
    EXPECT_TRUE(impl().externalSyncIsRunning());
    EXPECT_TRUE(clock.isRunning());
    // Each oscsend starts a process of its own: the arrival times jitter by
    // milliseconds, more on a busy machine, and the clock's rate carries
    // the phase correction that a late burst calls for until the clock
    // catches up with the last estimate of the chase filter.
    EXPECT_TRUE(waitFor([&] { return std::abs(clock.tempo() - 62.5) < 10.0; }))
        << "tempo " << clock.tempo() << " from 120 BPM";

    const std::string stop = "oscsend 127.0.0.1 " + std::to_string(port) + " /t_stop";
    ASSERT_EQ(std::system(stop.c_str()), 0);
    EXPECT_TRUE(waitFor([&] { return !impl().externalSyncIsRunning() && !clock.isRunning(); }));
    engine_->disableChaseNetworkSync();
    EXPECT_FALSE(engine_->chaseNetworkSyncIsActive());

    // Generating: "/t_stop" while stopped, "/t_start" and pulses once the
    // transport runs.
    testsupport::OscDumpPeer dump;
    ASSERT_EQ(dump.start(), "");
    applyNetwork([&](NetworkSyncSettings& s) {
        s.setSyncOutAddress("127.0.0.1");
        s.setSyncOutPort(dump.port());
    });
    engine_->enableGenerateNetworkSync();
    ASSERT_TRUE(dump.waitForMessages(2)) << dump.rawOutput();
    EXPECT_EQ(dump.messages().front().address, "/t_stop");
    patch.clockPseudoSP().start().setValue(Trigger{});
    EXPECT_TRUE(waitFor([&] {
        for (const auto& message : dump.messages())
            if (message.address == "/t_pulse")
                return true;
        return false;
    })) << dump.rawOutput();
    bool started = false;
    for (const auto& message : dump.messages())
        started = started || message.address == "/t_start";
    EXPECT_TRUE(started) << dump.rawOutput();
    engine_->disableGenerateNetworkSync();
    dump.stop();
}

// A negative generate offset stamps each transport record that much earlier,
// so that oscdump hears of each pulse half a second before the patch clock
// reaches it.
TEST_F(EngineLiveTest, ANegativeGenerateOffsetSendsThePulsesAheadOfTheTransport)
{
    VLPatch& patch = linkConstantPatch();
    testsupport::OscDumpPeer dump;
    ASSERT_NO_FATAL_FAILURE(playWhileGeneratingNetworkSyncFor(patch, dump, -500.0));
    const VLClock& clock = patch.clock();
    ASSERT_TRUE(waitFor([&] { return clock.position() > 96.0; }));
    // The last pulse heard is compared with where the clock stands after
    // it arrived: a lead of 24 pulses, less the output latency.
    std::size_t heard = dump.messages().size();
    ASSERT_TRUE(dump.waitForMessages(heard + 1)) << dump.rawOutput();
    heard = dump.messages().size();
    const double position = clock.position();
    const std::vector<testsupport::DumpedOscMessage> messages = dump.messages();
    int lastPulse = -1;
    for (std::size_t i = 0; i < heard; ++i)
        if (messages[i].address == "/t_pulse" || messages[i].address == "/t_start")
            lastPulse = std::stoi(messages[i].arguments.at(0));
    EXPECT_GT(lastPulse - position, 12.0) << "clock at " << position << "\n" << dump.rawOutput();
    EXPECT_LT(lastPulse - position, 26.0) << "clock at " << position << "\n" << dump.rawOutput();
    engine_->disableGenerateNetworkSync();
    dump.stop();
}

// Audio switched off while the transport plays: with no stream the transport
// stands, and oscdump is told it stopped; when audio comes back the receivers
// are started anew where the transport stands.
TEST_F(EngineLiveTest, AudioOffWhileGeneratingNetworkSyncStopsTheReceiversAndAudioOnStartsThem)
{
    VLPatch& patch = linkConstantPatch();
    testsupport::OscDumpPeer dump;
    ASSERT_NO_FATAL_FAILURE(playWhileGeneratingNetworkSyncFor(patch, dump, 0.0));
    const VLClock& clock = patch.clock();
    ASSERT_TRUE(waitFor([&] { return clock.position() > 24.0; }));
    engine_->stopAudio();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const std::size_t heardWhileOff = dump.messages().size();
    engine_->startAudio();
    ASSERT_TRUE(waitFor([&] { return clock.position() > 48.0; }));
    ASSERT_TRUE(dump.waitForMessages(heardWhileOff + 3)) << dump.rawOutput();
    engine_->disableGenerateNetworkSync();
    dump.stop();

    const std::vector<testsupport::DumpedOscMessage> messages = dump.messages();
    ASSERT_GT(heardWhileOff, 0u);
    EXPECT_EQ(messages[heardWhileOff - 1].address, "/t_stop") << dump.rawOutput();
    std::size_t resumed = heardWhileOff;
    while (resumed < messages.size() && messages[resumed].address == "/t_stop")
        ++resumed;
    ASSERT_LT(resumed, messages.size()) << dump.rawOutput();
    EXPECT_EQ(messages[resumed].address, "/t_start") << dump.rawOutput();
    EXPECT_GE(std::stoi(messages[resumed].arguments.at(0)), 24) << dump.rawOutput();
}

// Audio switched off while the transport plays and MIDI clock goes out: the
// clocks cease with the stream, and the receiver is told to stop rather than
// left waiting for the next one; when audio comes back it is placed anew
// where the transport stands, with song position and continue, before the
// clocks go on.
TEST_F(EngineLiveTest, AudioOffWhileGeneratingMidiSyncStopsTheReceiversAndAudioOnStartsThem)
{
    VLPatch& patch = linkConstantPatch();
    engine_->serviceWhileAudioInactive();
    testsupport::JackMidiDumpPeer receiver("clock");
    ASSERT_EQ(receiver.start(), "");
    const DeviceDescriptor clockDevice = findDevice(false, "clock:");
    ASSERT_FALSE(clockDevice.isNull());
    applyMidi([&](MidiAndSyncSettings& s) { s.setSyncOutDevice(clockDevice); });
    engine_->enableGenerateMidiSync();
    engine_->startAudio();
    ASSERT_TRUE(receiver.waitForEvents(1)) << receiver.rawOutput();
    patch.clockPseudoSP().start().setValue(Trigger{});
    const VLClock& clock = patch.clock();
    ASSERT_TRUE(waitFor([&] { return clock.position() > 24.0; }));
    ASSERT_TRUE(receiver.waitForEvents(10)) << receiver.rawOutput();

    engine_->stopAudio();
    const auto lastIsStop = [&] {
        const std::vector<testsupport::DumpedMidiEvent> events = receiver.events();
        return !events.empty() && events.back().bytes == std::vector<uint8_t>{0xFC};
    };
    ASSERT_TRUE(waitFor(lastIsStop)) << "no stop\n" << receiver.rawOutput();
    // A stop of a resynchronising clock may have been on its way before the
    // one the end of the stream sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(lastIsStop()) << receiver.rawOutput();
    const std::size_t heardWhileOff = receiver.events().size();
    const double stoodAt = clock.position();
    engine_->startAudio();
    ASSERT_TRUE(receiver.waitForEvents(heardWhileOff + 4)) << receiver.rawOutput();
    engine_->disableGenerateMidiSync();
    engine_->stopAudio();

    const std::vector<testsupport::DumpedMidiEvent> events = receiver.events();
    const std::vector<uint8_t>& songPosition = events[heardWhileOff].bytes;
    ASSERT_EQ(songPosition.size(), 3u) << receiver.rawOutput();
    EXPECT_EQ(songPosition[0], 0xF2) << receiver.rawOutput();
    const int32_t startClock = 6 * (songPosition[1] + 128 * songPosition[2]);
    // The transport stands where the next block begins, which is heard a
    // little after the earliest time a message can leave: the clock due
    // then may lie below it.
    EXPECT_GE(startClock, stoodAt - 1.0) << receiver.rawOutput();
    EXPECT_LE(startClock, stoodAt + 48.0) << receiver.rawOutput();
    EXPECT_EQ(events[heardWhileOff + 1].bytes, std::vector<uint8_t>{0xFB}) << receiver.rawOutput();
    // A busy machine may make the clock resynchronise once more; clocks
    // follow either way.
    EXPECT_TRUE(std::any_of(
        events.begin() + static_cast<std::ptrdiff_t>(heardWhileOff) + 2, events.end(),
        [](const testsupport::DumpedMidiEvent& event) { return event.bytes == std::vector<uint8_t>{0xF8}; }))
        << receiver.rawOutput();
}

// MIDI clock goes out while the transport plays, and the user ends it while
// audio goes on: generate sync switched off with MIDI on, switched off with
// MIDI off (the last user of the output scheduler), or its device changed in
// the settings. The receiver that heard the clocks is told to stop, and
// hears no clock after.
TEST_F(EngineLiveTest, EndingMidiSyncGenerationWhileTheClockRunsStopsTheReceivers)
{
    enum class Ending
    {
        switchedOffWithMidiOn,
        switchedOffWithMidiOff,
        deviceChanged,
    };
    const struct
    {
        const char* name;
        Ending ending;
    } cases[] = {
        {"switched off with MIDI on", Ending::switchedOffWithMidiOn},
        {"switched off with MIDI off", Ending::switchedOffWithMidiOff},
        {"its device changed", Ending::deviceChanged},
    };
    VLPatch& patch = linkConstantPatch();
    engine_->serviceWhileAudioInactive();
    testsupport::JackMidiDumpPeer receiver("clock");
    ASSERT_EQ(receiver.start(), "");
    testsupport::JackMidiDumpPeer other("other");
    ASSERT_EQ(other.start(), "");
    const DeviceDescriptor clockDevice = findDevice(false, "clock:");
    const DeviceDescriptor otherDevice = findDevice(false, "other:");
    ASSERT_FALSE(clockDevice.isNull());
    ASSERT_FALSE(otherDevice.isNull());
    engine_->startAudio();
    patch.clockPseudoSP().start().setValue(Trigger{});
    using Bytes = std::vector<uint8_t>;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        applyMidi([&](MidiAndSyncSettings& s) {
            s.setOutputDevice(0, otherDevice);
            s.setSyncOutDevice(clockDevice);
        });
        if (c.ending == Ending::switchedOffWithMidiOn)
            engine_->enableMidi();
        const std::size_t before = receiver.events().size();
        engine_->enableGenerateMidiSync();
        // The stop that places the receivers, then start or song position
        // and continue, then clocks.
        ASSERT_TRUE(receiver.waitForEvents(before + 10)) << receiver.rawOutput();

        switch (c.ending) {
        case Ending::switchedOffWithMidiOn:
        case Ending::switchedOffWithMidiOff:
            engine_->disableGenerateMidiSync();
            break;
        case Ending::deviceChanged:
            applyMidi([&](MidiAndSyncSettings& s) { s.setSyncOutDevice(otherDevice); });
            break;
        }
        const auto lastIsStop = [&] {
            const std::vector<testsupport::DumpedMidiEvent> events = receiver.events();
            return !events.empty() && events.back().bytes == Bytes{0xFC};
        };
        EXPECT_TRUE(waitFor(lastIsStop)) << "no stop\n" << receiver.rawOutput();
        // Clocks still on their way would have had time to arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(lastIsStop()) << receiver.rawOutput();
        engine_->disableGenerateMidiSync();
        engine_->disableMidi();
    }
    engine_->stopAudio();
}

// Long JACK periods: the engine plays blocks of 2048 frames, as JACK hands
// them over.
class EngineLongPeriodLiveTest : public EngineLiveTest
{
protected:
    static constexpr int PERIOD = 2048;
    testsupport::JackServerOptions serverOptions() const override
    {
        return {testsupport::JackServer::SAMPLE_RATE, PERIOD, 2, 2};
    }
};

// Notes sent at chosen frames of JACK cycles reach the patch as far apart as
// they were sent, each one callback later: a sequencer or synthesiser behind
// MIDI input keeps the timing within a period, and input is not held back a
// period more than the block it is read for.
TEST_F(EngineLongPeriodLiveTest, MidiInputKeepsTheFramesOfItsEventsWithinLongPeriods)
{
    VLPatch& patch = linkPatch();
    auto* probe = create<MidiArrivalProbeSP>(patch, "MidiArrivalProbe");
    patch.connectAudio(probe, 0, create<TestSoundOutSP>(patch, "SoundOut"), 0);
    engine_->serviceWhileAudioInactive();

    testsupport::JackMidiSourcePeer source("timed");
    ASSERT_EQ(source.start(), "");
    const DeviceDescriptor device = findDevice(true, "timed:");
    ASSERT_FALSE(device.isNull());
    applyMidi([&](MidiAndSyncSettings& s) { s.setControllerDevice(0, device); });
    probe->watch(source.client());
    engine_->startAudio();
    engine_->enableMidi();
    // Past the settling of the stream's clock, and with the connection to the
    // program's input in effect.
    ASSERT_TRUE(waitFor([&] { return probe->chunks() > 10 * PERIOD / 64; }));
    ASSERT_TRUE(source.waitForNextCycle());
    ASSERT_TRUE(source.waitForNextCycle());

    // The frame offsets of the notes of each cycle sent: across a whole
    // cycle, near both its ends, one alone late in a cycle, two a frame apart.
    const std::vector<std::vector<uint32_t>> cycles = {
        {0, 600, 1200, 1800}, {100, 1100, 2047}, {2000}, {30, 31, 1500}};
    uint8_t note = 40;
    for (const std::vector<uint32_t>& offsets : cycles) {
        for (const uint32_t offset : offsets)
            source.send({0x90, note++, 100}, offset);
        ASSERT_TRUE(source.waitUntilSent());
    }
    const auto notes = static_cast<std::size_t>(note - 40);
    ASSERT_TRUE(waitFor([&] { return probe->arrivals().size() >= notes; }, std::chrono::seconds(20)))
        << probe->arrivals().size() << " of " << notes << " notes arrived";
    engine_->disableMidi();

    const std::vector<jack_nframes_t> sent = source.sentFrames();
    const std::vector<MidiArrivalProbeSP::Arrival> arrivals = probe->arrivals();
    ASSERT_EQ(sent.size(), notes);
    ASSERT_EQ(arrivals.size(), notes);
    // The stream's clock and JACK's frame clock are two estimates of one
    // cycle's start. On a loaded machine they part by a fixed amount when the
    // stream's clock settles (up to a few milliseconds, seen here), and every
    // note is then that much early or late in its block alike; a note that
    // would fall before its block's first frame is played at that frame.
    constexpr int32_t tolerance = 48;
    std::vector<int32_t> latencies;
    for (std::size_t i = 0; i < notes; ++i) {
        ASSERT_EQ(arrivals[i].note, static_cast<int32_t>(40 + i)) << "notes out of order";
        latencies.push_back(static_cast<int32_t>(arrivals[i].frame - sent[i]));
    }
    std::vector<int32_t> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    const int32_t common = sorted[sorted.size() / 2];
    std::string table = "most notes arrived " + std::to_string(common) + " frames after they were sent\n";
    for (std::size_t i = 0; i < notes; ++i)
        table += "note " + std::to_string(40 + i) + ": sent at " + std::to_string(sent[i]) + ", arrived at " +
                 std::to_string(arrivals[i].frame) + ", " + std::to_string(latencies[i]) + " frames later\n";
    // Held back a period more, notes would arrive two periods after they were
    // sent.
    EXPECT_LT(common, PERIOD + PERIOD / 2) << table;
    EXPECT_GE(common, -tolerance) << table;
    const int32_t earliness = std::max(0, PERIOD - common);
    for (std::size_t i = 0; i < notes; ++i) {
        if (arrivals[i].atCycleStart && latencies[i] > common)
            EXPECT_LE(latencies[i] - common, earliness + tolerance) << "note " << 40 + i << "\n" << table;
        else
            EXPECT_NEAR(latencies[i], common, tolerance) << "note " << 40 + i << "\n" << table;
    }
}

// JACK reports no output latency for the stream, yet its block times lie a
// period ahead of the present. The MIDI clock generator relates those times
// to the present by the latency they carry, not by the reported 0: with 0 it
// would take every period as computed at the moment it is heard, and a
// negative "GenerateSyncOffset" (the clock sent ahead of the audio, for
// receivers that take their time to answer) would have no room and do
// nothing. What the generator does with the latency its own tests cover.
TEST_F(EngineLongPeriodLiveTest, TheMidiClockGeneratorTakesTheLatencyTheBlockTimesCarry)
{
    VLPatch& patch = linkPatch();
    auto* probe = create<GeneratorLatencyProbeSP>(patch, "GeneratorLatencyProbe");
    patch.connectAudio(probe, 0, create<TestSoundOutSP>(patch, "SoundOut"), 0);
    engine_->serviceWhileAudioInactive();
    probe->watch(&impl());
    engine_->startAudio();
    ASSERT_TRUE(waitFor([&] { return probe->chunksWithLatency() > 10 * PERIOD / 64; }))
        << "the block times carried no latency";
    EXPECT_EQ(impl().streamController().outputLatencySeconds(), 0.0) << "JACK reports a latency now";
    engine_->stopAudio();
    EXPECT_EQ(probe->mismatches(), 0) << probe->lastMismatch();
}

} // namespace
} // namespace enginetest
