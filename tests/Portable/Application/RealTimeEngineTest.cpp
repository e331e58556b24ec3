// The engine without a stream: its callback driven by hand (chunks, buses,
// meters, snapshots), the chase step fed with MIDI clock and OSC events, its
// switches' refusals, and the housekeeping that runs the queues while audio
// is off.

#include "EngineTestSupport.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/EngineStatusQueue.h"
#include "Portable/Foundation/ProgramLog.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/PatchCore/VLClock.h"
#include "Support/ChildProcess.h"
#include "Support/OscDumpPeer.h"

#include <osc/OscOutboundPacketStream.h>
#include <ip/IpEndpointName.h>
#include <ip/UdpSocket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace enginetest {
namespace {

ContraptionRegistration<ChunkProbeSP> chunkProbeRegistration("Test.ChunkProbe", {0, 1, 0, 0});
ContraptionRegistration<ConstantSP> constantRegistration("Test.Constant", {0, 1, 0, 0});
ContraptionRegistration<MidiProbeSP> midiProbeRegistration("Test.MidiProbe", {0, 1, 0, 0});

constexpr double rate = 48000.0;

// UDP ports of this test process's own.
int32_t udpPort(int32_t n)
{
    return 30000 + static_cast<int32_t>(::getpid() % 10000) * 2 + n;
}

using InputBus = AudioStreamProcessor::InputBus;
using OutputBus = AudioStreamProcessor::OutputBus;

class EngineCallbackTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        makeEngine();
        applyMidi(noDevices);
    }

    // One callback of frames without buses.
    void callback(int32_t frames, bool clockRestarted = false)
    {
        impl().processAudio({}, {}, frames, time_, rate, clockRestarted);
        time_ += frames / rate;
    }

    double time_ = 1.0;
};

// The callback cuts its frames into chunks that never cross a 64-frame
// control period, carrying the period over from one callback to the next.
TEST_F(EngineCallbackTest, ChunksNeverCrossAControlPeriod)
{
    struct Case
    {
        std::vector<int32_t> callbacks;
        std::vector<int32_t> log; // -1: a period starts
    };
    const std::vector<Case> cases = {
        {{300, 300}, {-1, 64, -1, 64, -1, 64, -1, 64, -1, 44, 20, -1, 64, -1, 64, -1, 64, -1, 64, -1, 24}},
        {{100, 100, 100}, {-1, 64, -1, 36, 28, -1, 64, -1, 8, 56, -1, 44}},
        {{64, 64}, {-1, 64, -1, 64}},
        {{63, 1, 1}, {-1, 63, 1, -1, 1}},
    };
    VLPatch& patch = linkPatch();
    auto* probe = create<ChunkProbeSP>(patch, "ChunkProbe");
    patch.connectAudio(probe, 0, create<TestSoundOutSP>(patch, "SoundOut"), 0);
    engine_->serviceWhileAudioInactive();
    // The first callback of a new schedule; then each case starts a stream.
    impl().streamWillStart(rate);
    callback(64);
    for (const Case& c : cases) {
        impl().streamWillStart(rate);
        probe->clear();
        for (const int32_t frames : c.callbacks)
            callback(frames);
        EXPECT_EQ(probe->log(), c.log);
    }

    // One-frame callbacks: a period starts only every 64th.
    impl().streamWillStart(rate);
    probe->clear();
    const int64_t before = impl().controlPeriodsStarted();
    for (int32_t i = 0; i < 129; ++i)
        callback(1);
    EXPECT_EQ(impl().controlPeriodsStarted() - before, 3);
    EXPECT_EQ(impl().framesLeftInControlPeriod(), 63);

    // Restarts of the clock recovery are counted for the main window.
    callback(10, true);
    callback(10, true);
    EXPECT_EQ(engine_->clockRestartCount(), 2);
}

// Input buses feed the input endpoints; output buses copy, add or are left
// alone, each as its transfer mode says, also where no endpoint is.
TEST_F(EngineCallbackTest, BusesCarryTheEndpointsSignalsByTransferMode)
{
    VLPatch& patch = linkPatch();
    auto* in = create<TestSoundInSP>(patch, "SoundIn");
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    auto* constant = create<ConstantSP>(patch, "Constant");
    constant->value_ = 0.25f;
    patch.connectAudio(in, 0, out, 0);
    patch.connectAudio(constant, 0, out, 1);
    engine_->serviceWhileAudioInactive();
    ASSERT_EQ(patch.rtEvaluationSchedule()->outputEndpoints().size(), 1u);

    constexpr int32_t frames = 100;
    constexpr std::size_t room = 2400;
    std::vector<float> left(room, 0.0f);
    for (int32_t i = 0; i < frames; ++i)
        left[static_cast<std::size_t>(i)] = 0.001f * static_cast<float>(i + 1);
    std::vector<float> sum(room, 9.0f);
    std::vector<float> noPair(room, 9.0f);
    std::vector<float> noPairAdd(room, 9.0f);
    const std::vector<InputBus> inputs = {{0, 0, left.data()}, {1, 1, nullptr}};
    // Slots 0 and 1 on one stream channel (the second adds); slots 2 and 3
    // belong to a pair without an endpoint.
    const std::vector<OutputBus> outputs = {{0, AudioStreamProcessor::tmCopy, 0, sum.data()},
                                            {1, AudioStreamProcessor::tmAdd, 0, sum.data()},
                                            {2, AudioStreamProcessor::tmCopy, 1, noPair.data()},
                                            {3, AudioStreamProcessor::tmAdd, 2, noPairAdd.data()}};
    impl().streamWillStart(rate);
    EXPECT_EQ(impl().framesPerSnapshot(), 2401);
    impl().processAudio(inputs, outputs, frames, 2.0, rate, false);

    for (int32_t i = 0; i < frames; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ASSERT_FLOAT_EQ(sum[k], left[k] + 0.25f) << "frame " << i;
        ASSERT_EQ(noPair[k], 0.0f) << "frame " << i;
        ASSERT_EQ(noPairAdd[k], 9.0f) << "frame " << i;
    }

    // The first chunk of the stream published a snapshot at the callback's
    // output time; the peaks of both chunks reach the meters with the next.
    const EngineStatus& first = impl().statusQueue().readUpTo(2.0);
    EXPECT_EQ(first.time, 2.0);
    impl().processAudio(inputs, outputs, 2400, 2.0 + frames / rate, rate, false);
    const EngineStatus& status = impl().statusQueue().readUpTo(3.0);
    // The countdown of 2401 frames ran out in the chunk that starts 2432
    // frames into the stream.
    EXPECT_NEAR(status.time, 2.0 + 2432 / rate, 1e-9);
    const float* inputLeft = status.inputLevels.find(0);
    ASSERT_NE(inputLeft, nullptr);
    EXPECT_NEAR(*inputLeft, 0.1f, 1e-6);
    const float* outputRight = status.outputLevels.find(1);
    ASSERT_NE(outputRight, nullptr);
    EXPECT_NEAR(*outputRight, 0.25f, 1e-6);
}

// Audio off: the GUI thread's fast update runs the forward queue (a new
// schedule takes effect), and sends what a full queue held back.
TEST_F(EngineCallbackTest, HousekeepingWhileAudioIsOffRunsTheQueues)
{
    VLPatch& patch = linkPatch();
    const SequentialGraphEvaluationSchedule* empty = patch.rtEvaluationSchedule();
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    patch.connectAudio(create<ConstantSP>(patch, "Constant"), 0, out, 0);
    EXPECT_EQ(patch.rtEvaluationSchedule(), empty) << "the schedule travels through the queue";
    engine_->serviceWhileAudioInactive();
    const SequentialGraphEvaluationSchedule* one = patch.rtEvaluationSchedule();
    EXPECT_NE(one, empty);
    const std::size_t oneOperations = one->operations().size();
    EXPECT_EQ(audioThreadIdentity(), std::this_thread::get_id());

    // Fill the forward ring to the brim; the next schedule waits in the
    // patch.
    AsyncCommandQueue& ring = impl().commandQueues().commandQueue();
    while (void* room = ring.allocate(1024)) {
        (void)room;
        ring.commit([](void*, void*, int32_t) {});
    }
    while (void* room = ring.allocate(8)) {
        (void)room;
        ring.commit([](void*, void*, int32_t) {});
    }
    patch.connectAudio(create<ConstantSP>(patch, "Constant"), 0, out, 1);
    EXPECT_TRUE(patch.hasPendingCommands());
    EXPECT_TRUE(impl().hasHeldBackCommands());
    engine_->serviceWhileAudioInactive();
    EXPECT_FALSE(impl().hasHeldBackCommands());
    engine_->serviceWhileAudioInactive();
    EXPECT_NE(patch.rtEvaluationSchedule(), one);
    EXPECT_GT(patch.rtEvaluationSchedule()->operations().size(), oneOperations);

    // Going away, the engine runs what still waits, and lets go of the
    // patch, which then takes changes at once.
    const SequentialGraphEvaluationSchedule* two = patch.rtEvaluationSchedule();
    patch.connectAudio(create<ConstantSP>(patch, "Constant"), 0, out, 1);
    EXPECT_EQ(patch.rtEvaluationSchedule(), two);
    destroyEngine();
    EXPECT_NE(patch.rtEvaluationSchedule(), two);
    EXPECT_FALSE(patch.hasEngine());
}

// The fatal-error path closes the devices at once: the network port is free
// again and the scheduler's timer stopped, without a switch being told.
TEST_F(EngineCallbackTest, ShuttingDownDevicesFreesThemAtOnce)
{
    const int32_t port = udpPort(0);
    applyNetwork([&](NetworkSyncSettings& s) {
        s.setSyncInPort(port);
        s.setSyncOutAddress("127.0.0.1");
        s.setSyncOutPort(udpPort(1));
    });
    applyMidi([](MidiAndSyncSettings& s) { s.setOutputDevice(0, DeviceDescriptor("Ghost", "ghost:in%0")); });
    engine_->enableChaseNetworkSync();
    engine_->enableGenerateNetworkSync();
    engine_->enableMidi();
    EXPECT_TRUE(impl().midiOutputScheduler().isRunning());
    engine_->shutDownDevices();
    EXPECT_FALSE(impl().midiOutputScheduler().isRunning());
    EXPECT_TRUE(engine_->chaseNetworkSyncIsActive()) << "no switch is told";
    UdpListeningReceiveSocket again(IpEndpointName(IpEndpointName::ANY_ADDRESS, port), nullptr);
}

// The used device channels follow the patch's endpoints.
TEST_F(EngineCallbackTest, UsedChannelsFollowTheEndpoints)
{
    bool flags[256];
    impl().getUsedOutputChannels(flags, 256);
    EXPECT_EQ(std::count(flags, flags + 256, true), 0) << "no patch";
    VLPatch& patch = linkPatch();
    create<TestSoundInSP>(patch, "SoundIn");
    create<TestAuxIn5SP>(patch, "AuxIn5");
    impl().getUsedInputChannels(flags, 256);
    EXPECT_EQ(std::count(flags, flags + 256, true), 4);
    EXPECT_TRUE(flags[0] && flags[1] && flags[10] && flags[11]);
    impl().getUsedOutputChannels(flags, 256);
    EXPECT_EQ(std::count(flags, flags + 256, true), 0);
    create<TestSoundOutSP>(patch, "SoundOut");
    impl().getUsedOutputChannels(flags, 256);
    EXPECT_TRUE(flags[0] && flags[1]);
    EXPECT_EQ(std::count(flags, flags + 256, true), 2);
    impl().getUsedPreviewChannels(flags, 256);
    EXPECT_EQ(std::count(flags, flags + 256, true), 256);
}

// Applying MIDI settings rebuilds the input ports only when their devices
// change, restores the switches that were on, and hands the generator its
// new values. Devices no system has: each switch turns on without them and
// says which could not be opened.
TEST_F(EngineCallbackTest, ApplyingMidiSettingsReopensOnlyWhatChanged)
{
    linkPatch();
    const DeviceDescriptor a("A", "a:out%0");
    applyMidi([&](MidiAndSyncSettings& s) {
        s.setControllerDevice(0, a);
        s.setControllerDevice(3, a);
        s.setSyncInDevice(DeviceDescriptor("B", "b:out%0"));
        s.setSyncOutDevice(DeviceDescriptor("D", "d:in%0"));
    });
    ASSERT_EQ(impl().midiInputPorts().size(), 1u);
    const auto* controllerPort = impl().midiInputPorts()[0].get();
    EXPECT_EQ(controllerPort->controllerPorts(), (std::vector<int32_t>{0, 3}));
    EXPECT_FALSE(controllerPort->isSyncPort());
    ASSERT_NE(impl().syncInputPort(), nullptr);
    EXPECT_EQ(impl().syncInputPort()->device().uniqueName(), "b:out%0");
    EXPECT_TRUE(impl().syncInputPort()->controllerPorts().empty());

    engine_->enableChaseMidiSync();
    EXPECT_EQ(impl().midiDevicesNotOpened(), std::vector<std::string>{"B"});
    engine_->enableGenerateMidiSync();
    EXPECT_EQ(impl().midiDevicesNotOpened(), std::vector<std::string>{"D"});
    engine_->serviceWhileAudioInactive();
    EXPECT_TRUE(impl().midiClockSyncGenerator().isGenerating());
    EXPECT_TRUE(impl().midiOutputPorts().empty());

    // Only the generator's values change: nothing is rebuilt.
    applyMidi([](MidiAndSyncSettings& s) {
        s.setGenerateSyncOffset(250.0);
        s.setSyncOutPatternModeIsEnabled(true);
        s.setSyncOutPatternNumerator(6);
        s.setSyncOutPatternDenominator(8);
        s.setSyncOutPatternLengthBars(2);
    });
    engine_->serviceWhileAudioInactive();
    EXPECT_EQ(impl().midiInputPorts()[0].get(), controllerPort);
    EXPECT_DOUBLE_EQ(impl().midiClockSyncGenerator().syncOffset(), 0.25);
    EXPECT_TRUE(impl().midiClockSyncGenerator().patternModeIsEnabled());
    EXPECT_EQ(impl().midiClockSyncGenerator().patternLength(), 144);
    MidiAndSyncSettings stored;
    readMidiAndSyncSettings(stored);
    EXPECT_EQ(stored.generateSyncOffset(), 250.0);

    // A new sync input while chasing: chasing goes on, on the new device.
    applyMidi([](MidiAndSyncSettings& s) { s.setSyncInDevice(DeviceDescriptor("C", "c:out%0")); });
    EXPECT_TRUE(engine_->chaseMidiSyncIsActive());
    EXPECT_EQ(impl().syncInputPort()->device().uniqueName(), "c:out%0");
    EXPECT_EQ(impl().midiDevicesNotOpened(), std::vector<std::string>{"C"});

    // The sync input joins a controller device: one port serves both.
    applyMidi([&](MidiAndSyncSettings& s) { s.setSyncInDevice(a); });
    ASSERT_EQ(impl().midiInputPorts().size(), 1u);
    EXPECT_EQ(impl().syncInputPort(), impl().midiInputPorts()[0].get());
    EXPECT_TRUE(impl().syncInputPort()->isSyncPort());
}

// Settings the store cannot save (a file where the settings folder should
// be) are not applied at all: every switch and port stays as it was, the
// engine's record too, and the engine says which settings file could not be
// saved, in its own exception.
TEST_F(EngineCallbackTest, SettingsThatCannotBeSavedChangeNothing)
{
    linkPatch();
    const DeviceDescriptor ghost("Ghost", "ghost:out%0");
    applyMidi([&](MidiAndSyncSettings& s) { s.setSyncInDevice(ghost); });
    engine_->enableChaseMidiSync();
    applyNetwork([](NetworkSyncSettings& s) {
        s.setSyncOutAddress("127.0.0.1");
        s.setSyncOutPort(udpPort(2));
    });
    engine_->enableGenerateNetworkSync();
    const auto* syncPort = impl().syncInputPort();

    replaceSettingsFolderWithFile();
    const std::string cannotSave =
        " were not changed: the settings file " + settingsFile() + " could not be saved (" + folder_ + " is not a folder).";
    EXPECT_EQ(thrown([&] {
                  applyMidi([](MidiAndSyncSettings& s) {
                      s.setSyncInDevice(DeviceDescriptor("Other", "other:out%0"));
                      s.setChaseSyncOffset(40.0);
                  });
              }),
              "The MIDI and sync settings" + cannotSave);
    EXPECT_TRUE(engine_->chaseMidiSyncIsActive());
    EXPECT_EQ(impl().syncInputPort(), syncPort);
    EXPECT_EQ(impl().syncInputPort()->device().uniqueName(), "ghost:out%0");
    std::unique_ptr<MidiAndSyncSettings> midi(engine_->midiAndSyncSettingsSource().currentSettings());
    EXPECT_EQ(midi->syncInDevice().uniqueName(), "ghost:out%0");
    EXPECT_EQ(midi->chaseSyncOffset(), 0.0);

    EXPECT_EQ(thrown([&] { applyNetwork([](NetworkSyncSettings& s) { s.setSyncOutPort(udpPort(3)); }); }),
              "The network sync settings" + cannotSave);
    EXPECT_TRUE(engine_->generateNetworkSyncIsActive());
    std::unique_ptr<NetworkSyncSettings> network(engine_->networkSyncSettingsSource().currentSettings());
    EXPECT_EQ(network->syncOutPort(), udpPort(2));

    // Once the folder is back, the same settings apply.
    restoreSettingsFolder();
    applyNetwork([](NetworkSyncSettings& s) { s.setSyncOutPort(udpPort(3)); });
    EXPECT_TRUE(engine_->generateNetworkSyncIsActive());
    NetworkSyncSettings stored;
    readNetworkSyncSettings(stored);
    EXPECT_EQ(stored.syncOutPort(), udpPort(3));
    engine_->disableGenerateNetworkSync();
}

// The MIDI system is a setting: the engine takes it at start-up and says in
// the log which one it uses, and settings that choose the other switch it.
TEST_F(EngineCallbackTest, TheMidiSystemIsASettingAndTheLogSaysWhichIsUsed)
{
    // The log is the process's: earlier tests in the same run wrote their
    // own engines' lines, so only what follows this test's mark counts, and
    // the engine starts again after it.
    const std::string mark =
        "-- " + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    destroyEngine();
    ProgramLog::write(mark);
    makeEngine();
    auto timesLogged = [&mark](const std::string& line) {
        const std::vector<std::string> lines = ProgramLog::recentLines();
        const auto from = std::find(lines.rbegin(), lines.rend(), mark).base();
        return std::count(from, lines.end(), line);
    };
    const std::string alsa = "MIDI system: ALSA sequencer";
    const std::string jack = "MIDI system: JACK";
    EXPECT_EQ(midiSystem(), MidiSystem::jack);
    EXPECT_EQ(timesLogged(jack), 1);

    applyMidi([](MidiAndSyncSettings& s) { s.setMidiSystem(MidiSystem::alsaSequencer); });
    EXPECT_EQ(midiSystem(), MidiSystem::alsaSequencer);
    EXPECT_EQ(timesLogged(alsa), 1);
    applyMidi([](MidiAndSyncSettings& s) { s.setGenerateSyncOffset(5.0); });
    EXPECT_EQ(timesLogged(alsa), 1);

    // The stored choice holds at the next start, whatever the process had.
    destroyEngine();
    setMidiSystem(MidiSystem::jack);
    makeEngine();
    EXPECT_EQ(midiSystem(), MidiSystem::alsaSequencer);
    EXPECT_EQ(timesLogged(alsa), 2);
    applyMidi([](MidiAndSyncSettings& s) { s.setMidiSystem(MidiSystem::jack); });
    EXPECT_EQ(midiSystem(), MidiSystem::jack);
    EXPECT_EQ(timesLogged(jack), 2);
}

// ---- The chase step ------------------------------------------------------------------

class ChaseTest : public EngineCallbackTest
{
protected:
    void SetUp() override
    {
        EngineCallbackTest::SetUp();
        linkPatch();
        // A device no system has: chasing turns on without input, and the
        // test feeds the synchroniser itself.
        applyMidi([](MidiAndSyncSettings& s) { s.setSyncInDevice(DeviceDescriptor("Ghost", "ghost:out%0")); });
        engine_->enableChaseMidiSync();
        engine_->serviceWhileAudioInactive();
        EXPECT_EQ(impl().midiDevicesNotOpened(), std::vector<std::string>{"Ghost"});
        EXPECT_EQ(impl().chaseMode(), RealTimeEngineImplementation::ChaseMode::MIDI);
        patch_->clock().setSampleRate(rate);
        patch_->clock().setTempo(120.0);
    }

    void midi(double time, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0)
    {
        impl().midiClockSynchroniserAdapter().consume(time, status, data1, data2);
    }

    void chase(double time)
    {
        impl().chaseSync(RealTimeEngineImplementation::ChaseMode::MIDI, time, rate, 64);
    }
};

TEST_F(ChaseTest, MidiClockMessagesMoveTheFiltersPosition)
{
    ChaseFilter& filter = impl().chaseFilter();
    // Not locked: only the nominal rate follows the patch tempo.
    chase(1.0);
    EXPECT_NEAR(filter.nominalRate(), 48.0, 1e-9);
    EXPECT_FALSE(impl().externalSyncIsRunning());

    // Song position 2 x 128 + 16 MIDI beats: the next clock is 1632.
    midi(1.0, 0xF2, 0x10, 0x02);
    chase(1.0);
    EXPECT_EQ(filter.lastPosition(), 1631.0);
    midi(1.0, 0xFB);
    midi(1.01, 0xF8);
    chase(1.02);
    EXPECT_EQ(filter.lastPosition(), 1632.0);

    // Start: clocks count from 0.
    midi(2.0, 0xFA);
    midi(2.01, 0xF8);
    midi(2.03, 0xF8);
    chase(2.04);
    EXPECT_EQ(filter.lastPosition(), 1.0);

    // Stopped: clocks are ignored until start or continue.
    midi(2.05, 0xFC);
    midi(2.06, 0xF8);
    chase(2.07);
    EXPECT_EQ(filter.lastPosition(), 1.0);
    EXPECT_FALSE(filter.following());

    // Other messages never reach the queue.
    midi(2.08, 0x90, 60, 100);
    EXPECT_FALSE(impl().midiClockSynchroniserAdapter().queue().canRead());
}

// A steady clock at 120 BPM takes the patch clock over, and stop gives it
// back.
TEST_F(ChaseTest, ASteadyClockLocksThePatchClockToItsTempo)
{
    VLClock& clock = patch_->clock();
    clock.setTempo(90.0);
    const int32_t starts = clock.startCount();
    // Clocks arrive as they come due between the control periods.
    const double spacing = 60.0 / (120.0 * 24.0);
    const double period = 64.0 / rate;
    midi(10.0, 0xFA);
    int32_t clocks = 0;
    double t = 10.0;
    auto run = [&](double seconds) {
        for (const double end = t + seconds; t < end; t += period) {
            for (; 10.0 + clocks * spacing <= t; ++clocks)
                midi(10.0 + clocks * spacing, 0xF8);
            chase(t);
        }
    };
    run(3.0);
    EXPECT_TRUE(impl().externalSyncIsRunning());
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(clock.startCount(), starts + 1);
    EXPECT_NEAR(clock.tempo(), 120.0, 0.5);
    // Where the clock should be now, in MIDI clocks from the first.
    EXPECT_NEAR(clock.position(), (t - 10.0) / spacing, 2.0);

    midi(t, 0xFC);
    chase(t);
    EXPECT_FALSE(impl().externalSyncIsRunning());
    EXPECT_FALSE(clock.isRunning());

    // Turning chasing off leaves a running clock to itself.
    midi(t, 0xFB);
    run(1.0);
    ASSERT_TRUE(clock.isRunning());
    engine_->disableChaseMidiSync();
    EXPECT_FALSE(impl().externalSyncIsRunning());
    EXPECT_TRUE(clock.isRunning());
}

// The GUI thread switches chase MIDI sync off and on again while the audio
// thread runs its callbacks and a MIDI thread feeds clock: whenever chasing
// is off the chase step must not run for MIDI. The audio thread reads the
// mode once per period, and the switch reaches it through the command
// queue, with the emptied queue and the reset filter.
TEST_F(ChaseTest, SwitchingChasingOffWhileTheChaseStepRunsIsSafe)
{
    std::atomic<bool> done{false};
    std::atomic<double> streamTime{10.0};
    std::atomic<int64_t> lockedPeriods{0};
    std::thread audio([&] {
        double t = 10.0;
        while (!done.load()) {
            impl().processAudio({}, {}, 64, t, rate, false);
            if (impl().externalSyncIsRunning())
                lockedPeriods.fetch_add(1);
            t += 64.0 / rate;
            streamTime.store(t);
        }
    });
    std::thread clockSource([&] {
        // Start now and then, clocks in between, stamped with the time the
        // audio thread has reached; as many as the queue takes, so that the
        // chase step is busy with them most of the time.
        for (int64_t n = 0; !done.load(); ++n) {
            midi(streamTime.load(), n % 40 == 0 ? 0xFA : 0xF8);
            if (n % 64 == 0)
                std::this_thread::yield();
        }
    });

    // A switch falls inside a chase step only now and then (about one in
    // forty on a busy machine): switching for a few seconds makes it all
    // but certain that some do.
    int32_t locks = 0;
    int32_t switches = 0;
    const auto switchUntil = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (; switches < 300 && (switches < 40 || std::chrono::steady_clock::now() < switchUntil); ++switches) {
        // Chasing until the clock has taken the patch clock over (or a
        // while has passed: generous, for a slow or sanitized build), then
        // off while the steps run on.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!impl().externalSyncIsRunning() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        locks += impl().externalSyncIsRunning() ? 1 : 0;
        engine_->disableChaseMidiSync();
        EXPECT_FALSE(engine_->chaseMidiSyncIsActive());
        std::this_thread::yield();
        engine_->enableChaseMidiSync();
        impl().commandQueues().retryBacklog();
    }
    done.store(true);
    audio.join();
    clockSource.join();
    EXPECT_GT(locks, switches / 2) << "the chase should have locked most of the times it was switched off";
    EXPECT_GT(lockedPeriods.load(), 0);

    // The last switch reached the audio thread's side too.
    impl().processAudio({}, {}, 64, streamTime.load(), rate, false);
    EXPECT_EQ(impl().chaseMode(), RealTimeEngineImplementation::ChaseMode::MIDI);
    engine_->disableChaseMidiSync();
    impl().processAudio({}, {}, 64, streamTime.load() + 64.0 / rate, rate, false);
    EXPECT_EQ(impl().chaseMode(), RealTimeEngineImplementation::ChaseMode::NONE);
    EXPECT_FALSE(impl().externalSyncIsRunning());
}

// ---- OSC reception ---------------------------------------------------------------------

std::vector<OscSyncEvent> drain(RealTimeEngineImplementation& engine)
{
    std::vector<OscSyncEvent> events;
    auto& queue = engine.oscSyncPacketListener().queue();
    while (queue.canRead()) {
        events.push_back(queue.front());
        queue.popFront();
    }
    return events;
}

struct OscArgument
{
    char type; // 'i' or 'f'
    double value;
};

void sendPacket(RealTimeEngineImplementation& engine, const char* address, const std::vector<OscArgument>& arguments)
{
    char buffer[256];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage(address);
    for (const OscArgument& a : arguments) {
        if (a.type == 'i')
            packet << static_cast<osc::int32>(a.value);
        else
            packet << static_cast<float>(a.value);
    }
    packet << osc::EndMessage;
    engine.oscSyncPacketListener().ProcessPacket(packet.Data(), static_cast<int>(packet.Size()), IpEndpointName());
}

TEST_F(EngineCallbackTest, OscClockMessagesBecomeSyncEvents)
{
    RealTimeEngineImplementation& engine = impl();
    // Without a stream the time source reads 0.
    sendPacket(engine, "/t_start", {{'i', 10}, {'f', 0.0}, {'f', 0.05}});
    sendPacket(engine, "/t_pulse", {{'i', 10}, {'f', 0.0}});
    sendPacket(engine, "/t_pulse", {{'i', 10}, {'f', 0.0}});
    sendPacket(engine, "/t_pulse", {{'i', 11}, {'f', 0.0}, {'f', 0.01}});
    // One argument only, a text argument, a NaN offset, an unknown address.
    sendPacket(engine, "/t_start", {{'i', 3}});
    sendPacket(engine, "/t_pulse", {{'f', 12.0}, {'f', 0.0}});
    sendPacket(engine, "/t_pulse", {{'i', 12}, {'f', 0.0}, {'f', std::numeric_limits<double>::quiet_NaN()}});
    sendPacket(engine, "/t_pulse", {{'i', 13}, {'f', 0.0}, {'f', std::numeric_limits<double>::infinity()}});
    sendPacket(engine, "/t_tempo", {{'i', 1}});
    // The smallest count a start can carry, then pulses again from 11 on.
    sendPacket(engine, "/t_start", {{'i', std::numeric_limits<int32_t>::min()}, {'f', 0.0}});
    sendPacket(engine, "/t_pulse", {{'i', 11}, {'f', 0.0}});
    sendPacket(engine, "/t_stop", {{'i', 99}});
    sendPacket(engine, "/t_continue", {});
    const char garbage[] = "\x01\x02not osc at all";
    engine.oscSyncPacketListener().ProcessPacket(garbage, sizeof garbage, IpEndpointName());

    const std::vector<OscSyncEvent> events = drain(engine);
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].kind, OscSyncEvent::START);
    EXPECT_EQ(events[0].count, 10);
    EXPECT_NEAR(events[0].time, 0.05, 1e-7);
    EXPECT_EQ(events[1].kind, OscSyncEvent::PULSE);
    EXPECT_EQ(events[1].count, 10);
    EXPECT_EQ(events[2].kind, OscSyncEvent::PULSE);
    EXPECT_EQ(events[2].count, 11);
    EXPECT_NEAR(events[2].time, 0.01, 1e-7);
    EXPECT_EQ(events[3].kind, OscSyncEvent::START);
    EXPECT_EQ(events[3].count, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(events[4].kind, OscSyncEvent::PULSE);
    EXPECT_EQ(events[4].count, 11);
    EXPECT_EQ(events[5].kind, OscSyncEvent::STOP);
    EXPECT_EQ(events[6].kind, OscSyncEvent::CONTINUE);
    EXPECT_EQ(engine.oscSyncPacketListener().lastPulse(), 11);
}

// A clock start that arrives after chasing was switched on, but before the
// audio thread's next block ran the switch, is kept, also when chasing went
// off and on again in between; a start queued before the switch is dropped.
TEST_F(EngineCallbackTest, SwitchingChasingOnDropsOnlyWhatWasQueuedBefore)
{
    linkPatch();
    applyMidi([](MidiAndSyncSettings& s) { s.setSyncInDevice(DeviceDescriptor("Ghost", "ghost:out%0")); });
    applyNetwork([](NetworkSyncSettings& s) { s.setSyncInPort(udpPort(3)); });
    const ChaseFilter& filter = impl().chaseFilter();
    auto midiStart = [&] { impl().midiClockSynchroniserAdapter().consume(time_, 0xFA, 0, 0); };
    auto oscStart = [&] { sendPacket(impl(), "/t_start", {{'i', 1}, {'f', 0.0}, {'f', 0.0}}); };
    struct Road
    {
        const char* name;
        std::function<void()> start;
        std::function<void()> on;
        std::function<void()> off;
    };
    const Road roads[] = {
        {"MIDI", midiStart, [&] { engine_->enableChaseMidiSync(); },
         [&] { engine_->disableChaseMidiSync(); }},
        {"OSC", oscStart, [&] { engine_->enableChaseNetworkSync(); },
         [&] { engine_->disableChaseNetworkSync(); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        road.start();
        road.on();
        callback(64);
        EXPECT_FALSE(filter.following()) << "a start from before chasing was switched on is old news";
        road.off();
        callback(64);

        road.on();
        road.start();
        callback(64);
        EXPECT_TRUE(filter.following());

        road.off();
        road.on();
        road.start();
        callback(64);
        EXPECT_TRUE(filter.following()) << "off and on again within one block";
        road.off();
        callback(64);
        EXPECT_FALSE(filter.following());
    }
}

// The datagram that once ended the program while it chased network sync (a
// blob whose size is almost 2 GiB), and others the listener must refuse,
// arrive over real UDP on 127.0.0.1; the clock message after them is taken.
TEST_F(EngineCallbackTest, HostileDatagramsOverUdpAreDroppedWhileChasingNetworkSync)
{
    const int32_t port = udpPort(3);
    applyNetwork([&](NetworkSyncSettings& s) { s.setSyncInPort(port); });
    engine_->enableChaseNetworkSync();
    // The switch's command empties the queue: run it before anything comes.
    engine_->serviceWhileAudioInactive();

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    auto send = [&](const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(
            ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            ssize_t(bytes.size()));
    };
    const std::vector<std::vector<uint8_t>> hostile = {
        {'/', 't', '_', 's', 't', 'o', 'p', 0, ',', 'b', 'b', 0, 0xF0, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0},
        {'/', 't', '_', 's', 't', 'o', 'p', 0, ',', 's', 0, 0, 'x', 'y', 'z', 'w'},
        {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFC},
        {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF8},
    };
    for (const auto& datagram : hostile)
        send(datagram);
    char buffer[64];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    packet << osc::BeginMessage("/t_start") << osc::int32(42) << 0.0f << 0.0f << osc::EndMessage;
    const std::vector<uint8_t> start(packet.Data(), packet.Data() + packet.Size());
    send(start);
    ::close(fd);

    auto& queue = impl().oscSyncPacketListener().queue();
    ASSERT_TRUE(testsupport::waitUntil([&] { return queue.canRead(); }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<OscSyncEvent> events = drain(impl());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, OscSyncEvent::START);
    EXPECT_EQ(events[0].count, 42);
    EXPECT_TRUE(engine_->chaseNetworkSyncIsActive());
    engine_->disableChaseNetworkSync();
}

// liblo's oscsendfile sends the lines of one time tag as one bundle: a peer's
// clock start and pulse there, among messages of its own with strings,
// doubles, 64-bit integers and true, reach the chase queue over UDP.
TEST_F(EngineCallbackTest, ClockInABundleWithOtherMessagesFromOscsendfileIsTaken)
{
    const int32_t port = udpPort(3);
    applyNetwork([&](NetworkSyncSettings& s) { s.setSyncInPort(port); });
    engine_->enableChaseNetworkSync();
    engine_->serviceWhileAudioInactive();

    const std::string lines = "00000000.00000001 /t_start iff 42 0 0\\n"
                              "00000000.00000001 /status s playing\\n"
                              "00000000.00000001 /tempo d 120.5\\n"
                              "00000000.00000001 /when h 1234567890123\\n"
                              "00000000.00000001 /playing T\\n"
                              "00000000.00000001 /t_pulse iff 43 0 0.25\\n";
    const std::string command =
        "printf '" + lines + "' | oscsendfile 127.0.0.1 " + std::to_string(port) + " /dev/stdin";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << " failed (install liblo-tools)";

    auto& queue = impl().oscSyncPacketListener().queue();
    ASSERT_TRUE(testsupport::waitUntil([&] { return queue.canRead(); }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<OscSyncEvent> events = drain(impl());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, OscSyncEvent::START);
    EXPECT_EQ(events[0].count, 42);
    EXPECT_EQ(events[1].kind, OscSyncEvent::PULSE);
    EXPECT_EQ(events[1].count, 43);
    // Both carry the one arrival time, the pulse a quarter second later.
    EXPECT_NEAR(events[1].time - events[0].time, 0.25, 1e-6);
    engine_->disableChaseNetworkSync();
}

// Chasing switched off and on again listens afresh: a peer whose transport
// started again while nothing listened (its start went unheard) sends pulses
// below the last one heard before, and they are taken.
TEST_F(EngineCallbackTest, ChasingAgainTakesPulsesBelowTheLastOneOfBefore)
{
    const int32_t port = udpPort(3);
    applyNetwork([&](NetworkSyncSettings& s) { s.setSyncInPort(port); });
    auto oscsend = [&](const std::string& message) {
        const std::string command = "oscsend 127.0.0.1 " + std::to_string(port) + " " + message;
        EXPECT_EQ(std::system(command.c_str()), 0) << command << " failed (install liblo-tools)";
    };
    auto& listener = impl().oscSyncPacketListener();

    engine_->enableChaseNetworkSync();
    oscsend("/t_start iff 0 0 0");
    oscsend("/t_pulse iff 500 0 0");
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return listener.lastPulse() == 500; }, std::chrono::seconds(10)));
    engine_->disableChaseNetworkSync();

    engine_->enableChaseNetworkSync();
    engine_->serviceWhileAudioInactive();
    oscsend("/t_pulse iff 7 0 0");
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener.lastPulse() == 7; }, std::chrono::seconds(10)))
        << "last pulse " << listener.lastPulse();
    const std::vector<OscSyncEvent> events = drain(impl());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, OscSyncEvent::PULSE);
    EXPECT_EQ(events[0].count, 7);
    engine_->disableChaseNetworkSync();
}

// The sync-out address is by default the broadcast address of a local
// network. 127.255.255.255 is the loopback network's: generating there is
// allowed, and liblo's oscdump on this machine hears the start the engine
// sends once its transport runs.
TEST_F(EngineCallbackTest, GeneratedClockReachesOscdumpThroughABroadcastAddress)
{
    testsupport::OscDumpPeer dump;
    ASSERT_EQ(dump.start(), "");
    VLPatch& patch = linkPatch();
    applyNetwork([&](NetworkSyncSettings& s) {
        s.setSyncOutAddress("127.255.255.255");
        s.setSyncOutPort(dump.port());
    });
    ASSERT_EQ(thrown([&] { engine_->enableGenerateNetworkSync(); }), "<nothing thrown>");
    EXPECT_TRUE(engine_->generateNetworkSyncIsActive());

    // Without a stream the generator's time source reads 0: records stamped
    // from 0 on are due at once.
    patch.clock().setRunning(true);
    time_ = 0.0;
    callback(64);
    EXPECT_TRUE(dump.waitForMessages(1, std::chrono::seconds(10))) << dump.rawOutput();
    engine_->disableGenerateNetworkSync();
    dump.stop();
    const std::vector<testsupport::DumpedOscMessage> messages = dump.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].address, "/t_start");
    EXPECT_EQ(messages[0].types, "iff");
}

// New settings that move both directions while both run, where the new
// chase port is held by another program (liblo's oscdump): the chase switch
// stays off with the binding's reason, and the clock still goes out to the
// new address, where a second oscdump hears it.
TEST_F(EngineCallbackTest, AChasePortInUseLeavesTheGeneratedClockRunning)
{
    testsupport::OscDumpPeer holder;
    ASSERT_EQ(holder.start(), "");
    testsupport::OscDumpPeer dump;
    ASSERT_EQ(dump.start(), "");
    VLPatch& patch = linkPatch();
    applyNetwork([&](NetworkSyncSettings& s) {
        s.setSyncInPort(udpPort(0));
        s.setSyncOutAddress("127.0.0.1");
        s.setSyncOutPort(dump.port());
    });
    engine_->enableChaseNetworkSync();
    engine_->enableGenerateNetworkSync();

    EXPECT_EQ(thrown([&] {
                  applyNetwork([&](NetworkSyncSettings& s) {
                      s.setSyncInPort(holder.port());
                      s.setSyncOutAddress("localhost");
                  });
              }),
              "unable to bind udp socket");
    EXPECT_FALSE(engine_->chaseNetworkSyncIsActive());
    EXPECT_TRUE(engine_->generateNetworkSyncIsActive());

    patch.clock().setRunning(true);
    time_ = 0.0;
    callback(64);
    EXPECT_TRUE(dump.waitForMessages(1, std::chrono::seconds(10))) << dump.rawOutput();
    engine_->disableGenerateNetworkSync();
}

// Chasing network sync switched off at once after it was switched on: the
// listener's thread may not have reached its receive loop yet, and the break
// must still end it. A hang here never returns, so a watchdog ends the
// program with the reason after a generous wait.
TEST_F(EngineCallbackTest, NetworkChasingSwitchedOffAtOnceEndsTheListener)
{
    applyNetwork([&](NetworkSyncSettings& s) { s.setSyncInPort(udpPort(0)); });
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            std::fprintf(stderr, "switching chasing network sync off hung: the listener missed its break\n");
            std::_Exit(1);
        }
    });
    for (int i = 0; i < 50; ++i) {
        engine_->enableChaseNetworkSync();
        engine_->disableChaseNetworkSync();
        EXPECT_FALSE(engine_->chaseNetworkSyncIsActive());
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
}

// ---- The switches' refusals ---------------------------------------------------------

TEST_F(EngineCallbackTest, SwitchesRefuseWithTheUsersWords)
{
    EXPECT_EQ(thrown([&] { engine_->enableMidi(); }),
              "No MIDI input or output devices are selected.\r\nCheck that a MIDI device is connected and that it "
              "is selected on the MIDI Input and Control and/or MIDI Output pages of the Settings dialog box.");
    EXPECT_EQ(thrown([&] { engine_->enableChaseMidiSync(); }),
              "No chase MIDI sync device is selected.\r\nCheck that a MIDI device is connected and that it is "
              "selected on the MIDI Sync page of the Settings dialog box.");
    EXPECT_EQ(thrown([&] { engine_->enableGenerateMidiSync(); }),
              "No generate MIDI sync device is selected.\r\nCheck that a MIDI device is connected and that it is "
              "selected on the MIDI Sync page of the Settings dialog box.");
    EXPECT_FALSE(engine_->midiIsEnabled());
    EXPECT_FALSE(engine_->chaseMidiSyncIsActive());
    EXPECT_FALSE(engine_->generateMidiSyncIsActive());

    // The two chase modes exclude each other.
    applyNetwork([](NetworkSyncSettings& s) { s.setSyncInPort(udpPort(0)); });
    engine_->enableChaseNetworkSync();
    applyMidi([](MidiAndSyncSettings& s) { s.setSyncInDevice(DeviceDescriptor("Ghost", "ghost:out%0")); });
    EXPECT_EQ(thrown([&] { engine_->enableChaseMidiSync(); }),
              "Can't enable Chase MIDI Sync while Chase Network Sync is active.");
    engine_->disableChaseNetworkSync();
    engine_->enableChaseMidiSync();
    EXPECT_EQ(thrown([&] { engine_->enableChaseNetworkSync(); }),
              "Can't enable Chase Network Sync while Chase MIDI Sync is active.");
    EXPECT_FALSE(engine_->chaseNetworkSyncIsActive());
    engine_->disableChaseMidiSync();

    // A port another socket holds: oscpack's words, and chasing stays off.
    {
        UdpListeningReceiveSocket holder(IpEndpointName(IpEndpointName::ANY_ADDRESS, udpPort(1)), nullptr);
        applyNetwork([](NetworkSyncSettings& s) { s.setSyncInPort(udpPort(1)); });
        const std::string message = thrown([&] { engine_->enableChaseNetworkSync(); });
        EXPECT_NE(message.find("bind"), std::string::npos) << message;
        EXPECT_FALSE(engine_->chaseNetworkSyncIsActive());
    }

    // A send address that does not resolve, and the broadcast to every
    // network, which oscpack would take for this machine's own address.
    for (const char* address : {"no-such-host.invalid", "255.255.255.255"}) {
        applyNetwork([&](NetworkSyncSettings& s) { s.setSyncOutAddress(address); });
        const std::string message = thrown([&] { engine_->enableGenerateNetworkSync(); });
        EXPECT_NE(message.find(address), std::string::npos) << message;
        EXPECT_FALSE(engine_->generateNetworkSyncIsActive()) << address;
    }
}

} // namespace
} // namespace enginetest
