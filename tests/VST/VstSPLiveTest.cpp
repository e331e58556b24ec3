// Plug-in contraptions in a patch that the engine plays live on a private
// JACK server (dummy backend): jack_metro feeds the stream's input through
// the gain test plug-in, and the synthesiser test plug-in plays notes that a
// MIDI source sends, both recorded by jack_rec and checked with numpy. The
// callback never touches the heap while the plug-ins run.

#include "VstSPTestContraptions.h"
#include "VstSPTestSupport.h"

#include "../Portable/Application/EngineTestSupport.h"
#include "../Portable/Application/CountingProcessor.h"
#include "../Portable/Application/LiveEngineSupport.h"

#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Support/AllocationCounter.h"
#include "Support/ChildProcess.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace {

using namespace enginetest;
using vsptest::CaptureSP;
using vsptest::MidiSourceSP;
using vsptest::TestPluginBuilder;

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    return testsupport::waitUntil(condition, limit, testsupport::HEAVY_POLL);
}

using enginetest::CountingProcessor;

class VstSPLiveTest : public EngineFixture
{
protected:
    // The order counts: the JACK server runs and the 48000 Hz settings are stored before the
    // engine is made.
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(storeJackSettings(48000.0));
        forgetLoadedSettings();
        makeEngine();
    }

    // This also runs when SetUp stopped at a failed assertion, hence the test for a null engine.
    // Audio stops before the processors are exchanged, and the fixture's own processor is back in
    // place while counting_ still exists; counting_ is destroyed only with the fixture object.
    void TearDown() override
    {
        metro_.stop();
        if (engine_ != nullptr) {
            engine_->stopAudio();
            if (counting_) {
                engine_->streamController().detachProcessor();
                engine_->streamController().attachProcessor(&impl());
            }
        }
        EngineFixture::TearDown();
    }

    std::unique_ptr<CountingProcessor> counting_;
    testsupport::ChildProcess metro_;
    // Both builders are constructed with the fixture, before SetUp runs, so the types exist by the
    // time the test creates "TestGain" and "TestSynth".
    TestPluginBuilder gain_{"Plugins.TestGain", VELMORA_TEST_GAIN_PLUGIN};
    TestPluginBuilder synth_{"Plugins.TestSynth", VELMORA_TEST_SYNTH_PLUGIN};
};

TEST_F(VstSPLiveTest, AudioAndMidiPassThroughPluginsSampleExactlyWhileTheEnginePlays)
{
    VLPatch& patch = linkPatch();
    auto* in = create<TestSoundInSP>(patch, "SoundIn");
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    auto* gain = create<VstSP>(patch, "TestGain");
    auto* synth = create<VstSP>(patch, "TestSynth");
    auto* midi = create<MidiSourceSP>(patch, "MidiSource");
    // Left: the input through the gain, which passes it unchanged at 0.5.
    patch.connectAudio(in, 0, gain, 0);
    patch.connectAudio(gain, 0, out, 0);
    // Right: the synthesiser's gate, a note of 10 blocks and 4 frames every
    // 100 blocks.
    patch.connectMidi(midi, 0, synth, 0);
    patch.connectAudio(synth, 0, out, 1);
    // From block 100k, frame 5 to block 100k + 10, frame 9 a note lasts 10 * 64 + 4 = 644 frames.
    // A period of 100 blocks is 6400 frames, or 0.133 s at 48000 Hz, so the 60 notes reach to
    // about 8 s, beyond the 5 s that the two recordings take together.
    for (int32_t k = 1; k <= 60; ++k) {
        midi->events_.push_back({100 * k, 5, 0x90, 60, 64});
        midi->events_.push_back({100 * k + 10, 9, 0x80, 60, 0});
    }
    engine_->serviceWhileAudioInactive();

    // The counting processor wraps the engine's own and takes its place before audio starts, so no
    // callback runs during the exchange.
    counting_ = std::make_unique<CountingProcessor>(impl());
    engine_->streamController().detachProcessor();
    engine_->streamController().attachProcessor(counting_.get());
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());

    ASSERT_TRUE(metro_.start({"jack_metro", "-n", "metro", "-b", "240", "-f", "880", "-a", "0.5", "-d", "50"}));
    // jack_metro names its port after the tempo. The wait also ends when the process has exited;
    // the connection below then fails at once instead of after the full time limit.
    ASSERT_TRUE(waitFor([&] {
        return !metro_.isRunning() ||
               testsupport::jackToolOutput("jack_lsp").find("metro:240_bpm") != std::string::npos;
    }));
    ASSERT_EQ(std::system("timeout 10 jack_connect metro:240_bpm PortAudio:in_0"), 0);
    counting_->countAllocations(20);

    const std::string through = folder_ + "/through.wav";
    const std::string gates = folder_ + "/gates.wav";
    // The metronome and the output go into one file as two channels. They share a time line that
    // way, and the script can compare them frame by frame.
    ASSERT_EQ(std::system(("/usr/bin/jack_rec -f '" + through +
                           "' -d 2 -b 32 -B 262144 metro:240_bpm PortAudio:out_0 >/dev/null 2>&1")
                              .c_str()),
              0);
    // The second channel of this file is the synthesiser's gate.
    ASSERT_EQ(std::system(("/usr/bin/jack_rec -f '" + gates +
                           "' -d 3 -b 32 -B 262144 PortAudio:out_0 PortAudio:out_1 >/dev/null 2>&1")
                              .c_str()),
              0);

    const std::vector<double> passed = testsupport::numberLines(testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/Application", "passthrough_check.py") + "' '" + through + "'",
        {"numpy"}));
    // Three numbers come back: the first is negative if no match was found, the second tells how
    // much was compared, and the third must be exactly 0, as the gain leaves samples untouched.
    ASSERT_EQ(passed.size(), 3u);
    EXPECT_GE(passed[0], 0) << "the output never equals the input";
    EXPECT_GT(passed[1], 4000.0) << "too little of the beeps was compared";
    EXPECT_EQ(passed[2], 0.0);

    const std::vector<double> runs = testsupport::numberLines(testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("VST", "gate_runs.py") + "' '" + gates + "'", {"numpy"}));
    // The numbers come in pairs, the length of a run in frames and its level. Velocity 64 gives
    // the level 64 / 127, about 0.504.
    ASSERT_EQ(runs.size() % 2, 0u);
    int32_t whole = 0;
    for (std::size_t i = 0; i < runs.size(); i += 2) {
        // Runs cut by the recording's start or end are shorter.
        EXPECT_LE(runs[i], 644.0);
        EXPECT_NEAR(runs[i + 1], 64.0 / 127.0, 1e-6);
        if (runs[i] == 644.0)
            ++whole;
    }
    // 3 s are 144000 frames, and 144000 / 6400 is 22.5. Only runs of exactly 644 frames count as
    // whole, so an event moved by a single frame would show.
    EXPECT_GE(whole, 10) << "3 s hold about 22 notes";

    // The counters are read only after the processor has reported that it is done.
    ASSERT_TRUE(waitFor([&] { return counting_->done.load(); }));
    EXPECT_EQ(counting_->allocations.load(), 0);
    EXPECT_EQ(counting_->frees.load(), 0);
    EXPECT_TRUE(gain->isHealthy());
    EXPECT_TRUE(synth->isHealthy());
    engine_->stopAudio();
}

} // namespace
