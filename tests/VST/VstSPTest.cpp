// The plug-in contraption in a patch rendered offline: its pins and names,
// audio through real plug-ins sample by sample, the cleaning of what a
// misbehaving plug-in outputs, and a plug-in that crashes while processing:
// silent from that block on, reported once, and its document still saves
// and reloads.

#include "VstSPTestContraptions.h"
#include "VstSPTestSupport.h"

#include "Portable/Application/ContraptionNameMapping.h"
#include "Portable/Application/VLParseMessage.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/dsp/ScopedAudioFloatingPointMode.h"
#include "Support/XmlTextSupport.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/Plugins/TestPluginFaults.h"
#include "VST/Plugins/TestPluginLog.h"
#include "VST/RunningVstPlugins.h"
#include "VST/VstCrashRecord.h"
#include "VST/VstPropertyTableRep.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vsptest;

// Looks the short name up in the factory and has the patch create the contraption. A null result
// and a contraption of another type both end as a null pointer in the cast, and the throw ends the
// test there, so callers use the result unchecked.
template <class SP>
SP* create(VLPatch& patch, const char* shortName)
{
    auto* sp = dynamic_cast<SP*>(patch.createContraption(Factory<SignalProcessor>::indexOf(shortName)));
    if (sp == nullptr)
        throw std::runtime_error(std::string("cannot create ") + shortName);
    return sp;
}

// Renders blocks of 64 frames, each in the given chunks, as the engine does.
void render(VLPatch& patch, int32_t blocks, std::initializer_list<int32_t> chunks = {64})
{
    for (int32_t b = 0; b < blocks; ++b) {
        // A block is prepared once, before its first chunk, however many chunks follow. With {17,
        // 47} the patch sees one prepareBlock and two evaluations. The lock is taken anew for each
        // chunk. Nothing here checks that the chunks add up to 64; the callers see to that.
        bool first = true;
        for (const int32_t frames : chunks) {
            patch.lockPatch();
            if (first)
                patch.prepareBlock(false);
            patch.evaluate(frames);
            patch.unlockPatch();
            first = false;
        }
    }
}

// Arms a fault inside the plug-in's own library, through a function that library exports. The
// effect names the instance to fail; null is passed where no instance exists yet, as for faults
// while opening. The opcode narrows dispatcher faults to one request. A failed assertion returns
// from this helper only, so the calling test goes on.
void setFault(const char* pluginPath, AEffect* effect, TestPluginFault fault, TestPluginCall call, int32_t opcode = -1)
{
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the switch is set in
    // the very copy the plug-in runs from and not in a fresh one.
    void* handle = dlopen(pluginPath, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto setFaultProc = reinterpret_cast<TestPluginSetFaultProc>(dlsym(handle, kTestPluginSetFaultSymbol));
    ASSERT_NE(setFaultProc, nullptr);
    TestPluginFaultSwitch faultSwitch;
    faultSwitch.fault = fault;
    faultSwitch.call = call;
    faultSwitch.opcode = opcode;
    setFaultProc(effect, faultSwitch);
    // Gives back just the reference taken by dlopen above; the library stays loaded through
    // whoever had loaded it before.
    dlclose(handle);
}

// Counts the crashes announced, as the program's displayer would receive
// them (it only queues).
class CountingCrashListener : public VstPluginAsychronousCrashListener
{
public:
    // Registers itself in the one global listener slot, and the destructor empties that slot
    // instead of putting an earlier listener back. Two of these must therefore not be alive at the
    // same time.
    CountingCrashListener() { vstCrashListener.store(this); }
    ~CountingCrashListener() override { vstCrashListener.store(nullptr); }
    void crashed(AEffect* effect, const VstCrashRecord& record) override
    {
        // Both vectors grow under one lock, so entry i of each belongs to the same crash.
        const std::lock_guard<std::mutex> guard(lock_);
        effects_.push_back(effect);
        callKinds_.push_back(record.callKind);
    }
    std::vector<AEffect*> effects_;
    std::vector<int32_t> callKinds_;

private:
    std::mutex lock_;
};

// A slow sine with a small staircase of period 7 on top, so that neighbouring samples differ and a
// lost, repeated or shifted frame shows up in an exact comparison. Frame 0 is 0; frame 8 is scale
// times (sin(0.4) + 0.001).
std::vector<float> testSignal(std::size_t length, float scale)
{
    std::vector<float> samples(length);
    for (std::size_t i = 0; i < length; ++i)
        samples[i] = scale * static_cast<float>(std::sin(0.05 * static_cast<double>(i)) + 0.001 * static_cast<double>(i % 7));
    return samples;
}

// GoogleTest builds this anew for each test, so each starts with an empty patch and its own two
// plug-in builders.
class VstSPTest : public ::testing::Test
{
protected:
    VLPatch patch_;
    TestPluginBuilder gain_{"Plugins.TestGain", VELMORA_TEST_GAIN_PLUGIN};
    TestPluginBuilder state_{"Plugins.StateValues", VELMORA_TEST_STATE_PLUGIN};
};

TEST_F(VstSPTest, PinsAndTheirNamesFollowThePlugin)
{
    auto* gain = create<VstSP>(patch_, "TestGain");
    EXPECT_EQ(gain->typeName(), "TestGain");
    EXPECT_EQ(gain->audioInletCount(), 2);
    EXPECT_EQ(gain->audioOutletCount(), 2);
    EXPECT_EQ(gain->midiInletCount(), 0);
    EXPECT_EQ(gain->midiOutletCount(), 0);
    EXPECT_FALSE(gain->isSemiTerminal());
    // Labels are trimmed of blanks; the index counts from 1.
    EXPECT_EQ(gain->audioOutletName(0), "Output 1 (Left)");
    EXPECT_EQ(gain->audioOutletName(1), "Output 2 (Right)");
    EXPECT_EQ(gain->audioInletName(0), "Input 1 (Left)");
    EXPECT_EQ(gain->propertyName(0), "Gain");

    auto* state = create<VstSP>(patch_, "StateValues");
    EXPECT_EQ(state->audioInletName(0), "Input 1 (Left)");
    // A plug-in that opens with 16 programs has program 0 selected.
    EXPECT_EQ(state->propertyTableRep().currentProgram(), 0);
    // Active contraptions are polled.
    EXPECT_TRUE(runningVstPlugins::contains(gain));
    EXPECT_TRUE(runningVstPlugins::contains(state));
    // Leaving the patch deactivates it, which takes it off the list.
    patch_.destroyContraption(state);
    EXPECT_FALSE(runningVstPlugins::contains(state));
    EXPECT_TRUE(runningVstPlugins::contains(gain));
}

// A plug-in stating more parameters, programs or pins than can be hosted, or
// negative counts, is refused when it opens: naming a few billion
// parameters would take the program's memory and time without end. Counts
// up to the limits are hosted in full.
TEST_F(VstSPTest, APluginStatingCountsBeyondTheLimitsIsRefused)
{
    TestPluginBuilder counts("Plugins.TestCounts", VELMORA_TEST_COUNTS_PLUGIN);
    // Sets the counts that the library's next instance will state. It has to be called before
    // createContraption, since the counts are judged while the plug-in opens.
    const CountsPluginConfigure configure = countsPluginConfigure(VELMORA_TEST_COUNTS_PLUGIN);
    ASSERT_NE(configure, nullptr);

    // The largest count a plug-in can state, 2147483647, to see that the check also holds at the
    // far end of the type and not just one past the limit.
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    struct Case
    {
        int32_t parameters;
        int32_t programs;
        int32_t inputs;
        int32_t outputs;
        bool hosted;
    };
    // The first two rows are the ends of the accepted range. Each refused row has a single count
    // out of range, so a failure points to the check for that count.
    const Case cases[] = {
        {0, 0, 0, 0, true},
        {VstSP::maximumParameterCount, VstSP::maximumProgramCount, VstSP::maximumPinCount,
         VstSP::maximumPinCount, true},
        {VstSP::maximumParameterCount + 1, 1, 2, 2, false},
        {4, VstSP::maximumProgramCount + 1, 2, 2, false},
        {4, 1, VstSP::maximumPinCount + 1, 2, false},
        {4, 1, 2, VstSP::maximumPinCount + 1, false},
        {-1, 1, 2, 2, false},
        {4, -1, 2, 2, false},
        {4, 1, -1, 2, false},
        {most, 1, 2, 2, false},
        {4, most, 2, 2, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message()
                     << test.parameters << " parameters, " << test.programs << " programs, " << test.inputs
                     << " inputs, " << test.outputs << " outputs");
        configure(test.parameters, test.programs, test.inputs, test.outputs);
        // A refused plug-in gives a null pointer, which the cast passes on as null.
        auto* sp = dynamic_cast<VstSP*>(patch_.createContraption(counts.index()));
        EXPECT_EQ(sp != nullptr, test.hosted);
        if (sp == nullptr)
            continue;
        EXPECT_EQ(sp->propertyTableRep().propertyCount(), test.parameters);
        EXPECT_EQ(sp->audioInletCount(), test.inputs);
        EXPECT_EQ(sp->audioOutletCount(), test.outputs);
        // With no programs there is no last one to ask for. Otherwise the last name shows that the
        // list was filled to its end: names count from 0, so 3 programs would end in "Program 2".
        if (test.programs > 0) {
            EXPECT_STREQ(sp->programName(test.programs - 1),
                         ("Program " + std::to_string(test.programs - 1)).c_str());
        }
        // The instance goes before the next row changes the stated counts, so instances of two
        // rows never stand in the patch together.
        patch_.destroyContraption(sp);
    }
}

TEST_F(VstSPTest, AudioPassesThroughThePluginSampleExactlyWithParameterChangesAtBlockStarts)
{
    constexpr int32_t blocks = 40;
    auto* source = create<SampleSourceSP>(patch_, "SampleSource");
    auto* plugin = create<VstSP>(patch_, "TestGain");
    auto* capture = create<CaptureSP>(patch_, "Capture");
    // The channels differ in scale and sign, so swapped channels would fail the comparison. Each
    // holds 40 * 64 = 2560 frames, exactly what the three render calls below consume.
    source->samples_[0] = testSignal(blocks * 64, 0.5f);
    source->samples_[1] = testSignal(blocks * 64, -0.25f);
    // Room for all frames up front, so that the capture does not allocate while the patch is being
    // evaluated.
    capture->captured_[0].reserve(blocks * 64);
    capture->captured_[1].reserve(blocks * 64);
    for (int32_t c = 0; c < 2; ++c) {
        patch_.connectAudio(source, c, plugin, c);
        patch_.connectAudio(plugin, c, capture, c);
    }

    auto& gain = *dynamic_cast<DoubleProperty*>(plugin->propertyTable().rep().property(0));
    // The plug-in's own default, 0.5, passes the signal unchanged.
    render(patch_, 10);
    gain.setValue(0.125);
    // The chunks still add up to 64. Cutting blocks unevenly, here and down to single frames
    // below, must not change any sample.
    render(patch_, 10, {17, 47});
    gain.setValue(1.0);
    render(patch_, 20, {1, 62, 1});

    for (int32_t c = 0; c < 2; ++c) {
        const std::vector<float>& in = source->samples_[static_cast<std::size_t>(c)];
        const std::vector<float>& out = capture->captured_[static_cast<std::size_t>(c)];
        ASSERT_EQ(out.size(), in.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The plug-in multiplies by twice its parameter: 0.5 gives 1, 0.125 gives 0.25 and 1.0
            // gives 2. The changes fall after 10 and 20 blocks, at frames 640 and 1280, and must
            // hold from the first frame of the block. As the factors are powers of two, the
            // products are exact and can be compared for equality.
            const float factor = i < 640 ? 1.0f : i < 1280 ? 0.25f : 2.0f;
            ASSERT_EQ(out[i], in[i] * factor) << "channel " << c << " frame " << i;
        }
    }
}

TEST_F(VstSPTest, APluginWithoutReplacingAddsToOutputsClearedFirst)
{
    // The builder must exist before create looks its short name up in the factory.
    TestPluginBuilder accumulating("Plugins.StateAccumulating", VELMORA_TEST_STATE_ACCUMULATING_PLUGIN);
    auto* source = create<SampleSourceSP>(patch_, "SampleSource");
    auto* plugin = create<VstSP>(patch_, "StateAccumulating");
    auto* capture = create<CaptureSP>(patch_, "Capture");
    for (int32_t c = 0; c < 2; ++c) {
        source->samples_[static_cast<std::size_t>(c)] = testSignal(8 * 64, c == 0 ? 0.5f : -0.75f);
        patch_.connectAudio(source, c, plugin, c);
        patch_.connectAudio(plugin, c, capture, c);
    }
    dynamic_cast<DoubleProperty*>(plugin->propertyTable().rep().property(0))->setValue(0.5);
    // Such a plug-in adds to what its output buffers hold. Eight blocks of two chunks make 16
    // evaluations, and if the outputs were not cleared before each one, leftovers would be added
    // to the signal and break the exact comparison below.
    render(patch_, 8, {40, 24});
    for (int32_t c = 0; c < 2; ++c) {
        const std::vector<float>& in = source->samples_[static_cast<std::size_t>(c)];
        const std::vector<float>& out = capture->captured_[static_cast<std::size_t>(c)];
        ASSERT_EQ(out.size(), in.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], in[i] * 0.5f) << "channel " << c << " frame " << i;
    }
}

// The audio callback and export hold the audio floating-point mode (flush to
// zero, denormals are zero) for the whole of their blocks. The calls into
// plug-ins save and restore the floating-point state around them: every
// contraption, before or after a plug-in in the schedule, connected or not,
// and the plug-ins themselves, run in that mode in every block, parameter
// changes sent at block starts included.
TEST_F(VstSPTest, EveryContraptionKeepsTheAudioFloatingPointModeAroundPlugins)
{
    TestPluginBuilder logging("Plugins.TestLogging", VELMORA_TEST_LOGGING_PLUGIN);
    constexpr int32_t blocks = 20;
    auto* source = create<SampleSourceSP>(patch_, "SampleSource");
    auto* before = create<ModeProbeSP>(patch_, "ModeProbe");
    auto* plugin = create<VstSP>(patch_, "TestLogging");
    auto* after = create<ModeSinkSP>(patch_, "ModeSink");
    auto* gain = create<VstSP>(patch_, "TestGain");
    auto* behindGain = create<ModeSinkSP>(patch_, "ModeSink");
    // Never connected to anything, yet it is expected to be evaluated as often as the others.
    auto* loose = create<ModeSinkSP>(patch_, "ModeSink");
    // Only channel 0 gets samples. Outlet 1, which feeds the gain, has none and plays silence.
    source->samples_[0] = testSignal(blocks * 64, 0.5f);
    patch_.connectAudio(source, 0, before, 0);
    patch_.connectAudio(before, 0, plugin, 0);
    patch_.connectAudio(plugin, 0, after, 0);
    patch_.connectAudio(source, 1, gain, 0);
    patch_.connectAudio(gain, 0, behindGain, 0);
    // Each probe needs 30 entries; 80 are reserved, so noting the mode does not allocate during
    // the blocks.
    for (ModeProbeSP* probe : std::initializer_list<ModeProbeSP*>{before, after, behindGain, loose})
        probe->inAudioMode_.reserve(4 * blocks);
    auto& gainValue = *dynamic_cast<DoubleProperty*>(gain->propertyTable().rep().property(0));

    {
        // Held around all blocks, as the audio callback would. The check at the end of this scope
        // shows that the mode survived the plug-in calls, the one after it that leaving the scope
        // ended the mode.
        const ScopedAudioFloatingPointMode mode;
        for (int32_t b = 0; b < blocks; ++b) {
            // True for blocks 2, 7, 12 and 17, which set 0.1, 0.35, 0.6 and 0.85. Blocks of one
            // chunk and of two both get parameter changes this way.
            if (b % 5 == 2)
                gainValue.setValue(0.05 * b);
            render(patch_, 1,
                   b % 2 == 0 ? std::initializer_list<int32_t>{64} : std::initializer_list<int32_t>{17, 47});
        }
        EXPECT_TRUE(ScopedAudioFloatingPointMode::isActive()) << "the mode is off after the blocks";
    }
    EXPECT_FALSE(ScopedAudioFloatingPointMode::isActive());

    // Twenty blocks, half of them in two chunks.
    constexpr int32_t evaluations = blocks + blocks / 2;
    const std::pair<ModeProbeSP*, const char*> probes[] = {
        {before, "before"}, {after, "after"}, {behindGain, "behind the gain"}, {loose, "loose"}};
    for (const auto& [probe, name] : probes) {
        // Must stop the test on a mismatch, because the loop below indexes up to the expected
        // number of evaluations.
        ASSERT_EQ(static_cast<int32_t>(probe->inAudioMode_.size()), evaluations) << name;
        for (int32_t i = 0; i < evaluations; ++i)
            EXPECT_TRUE(probe->inAudioMode_[static_cast<std::size_t>(i)]) << name << " evaluation " << i;
    }
    void* handle = dlopen(VELMORA_TEST_LOGGING_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto logProc = reinterpret_cast<TestPluginLogProc>(dlsym(handle, kTestPluginLogSymbol));
    // The library was loaded before this handle was taken, so logProc stays callable after the
    // handle is closed.
    dlclose(handle);
    ASSERT_NE(logProc, nullptr);
    const TestPluginLog& log = *logProc(plugin->effect());
    ASSERT_EQ(log.blockCount, evaluations);
    // In the SSE control register 0x8000 is flush to zero and 0x0040 is denormals are zero. The
    // mask leaves out the other bits, such as rounding and the sticky exception flags, which may
    // differ.
    for (int32_t i = 0; i < evaluations; ++i)
        EXPECT_EQ(log.sseControl[i] & 0x8040U, 0x8040U) << "the plug-in's evaluation " << i;
    // The parameter changes did reach the plug-in in those blocks.
    float sent = 0.0f;
    ASSERT_TRUE(gain->plugin().getParameter(sent, 0));
    // The last change was made in block 17. The expectation repeats the same double product and
    // narrows it to float, so equality is exact.
    EXPECT_EQ(sent, static_cast<float>(0.05 * 17));
}

TEST_F(VstSPTest, WhatThePluginOutputsIsCleanedOfNanAndRunawaySamples)
{
    auto* source = create<SampleSourceSP>(patch_, "SampleSource");
    auto* plugin = create<VstSP>(patch_, "StateValues");
    auto* capture = create<CaptureSP>(patch_, "Capture");
    for (int32_t c = 0; c < 2; ++c) {
        patch_.connectAudio(source, c, plugin, c);
        patch_.connectAudio(plugin, c, capture, c);
    }
    // The state plug-in is a gain of 1 at load: its output is its input.
    const float inf = std::numeric_limits<float>::infinity();
    // Three times the smallest positive float, still a denormal. This test renders without the
    // audio floating-point mode, so the value is not flushed and has to come out as it went in.
    const float denormal = std::numeric_limits<float>::denorm_min() * 3;
    struct Case
    {
        float in;
        float out;
    };
    // The accepted range is half open: -16777216 (minus 2 to the 24th) passes, while +16777216
    // becomes 0. 16777215 still passes, and -16777218 is the next float below the lower end, as
    // floats beyond that size are 2 apart. NaN and both infinities become 0.
    const std::vector<Case> cases = {
        {std::nanf(""), 0.0f}, {-std::nanf(""), 0.0f}, {inf, 0.0f},       {-inf, 0.0f},
        {16777216.0f, 0.0f},   {-16777216.0f, -16777216.0f}, {16777215.0f, 16777215.0f},
        {-16777218.0f, 0.0f},  {denormal, denormal},  {0.5f, 0.5f},       {-0.0f, -0.0f},
    };
    for (const Case& c : cases) {
        source->samples_[0].push_back(c.in);
        // The right channel carries a plain constant, to show that cleaning one channel leaves the
        // other alone.
        source->samples_[1].push_back(0.25f);
    }
    // One block is enough for the 11 cases; the source fills the remaining frames with silence.
    render(patch_, 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Equality treats 0.0 and -0.0 as the same, so the sign is compared on its own: replaced
        // samples must be positive zero, and a -0.0 from the plug-in must keep its sign.
        EXPECT_EQ(std::signbit(capture->captured_[0][i]), std::signbit(cases[i].out)) << i;
        EXPECT_EQ(capture->captured_[0][i], cases[i].out) << i;
        EXPECT_EQ(capture->captured_[1][i], 0.25f) << i;
    }
}

TEST_F(VstSPTest, ACrashWhileProcessingSilencesThePluginForGoodAndItsDocumentStillReloads)
{
    CountingCrashListener listener;
    // Outlives the scope below, so that the patch with the crashed plug-in is gone before its
    // document is read again.
    std::string saved;
    {
        VLPatch patch;
        auto* source = create<SampleSourceSP>(patch, "SampleSource");
        auto* plugin = create<VstSP>(patch, "TestGain");
        auto* capture = create<CaptureSP>(patch, "Capture");
        source->samples_[0] = testSignal(20 * 64, 0.5f);
        source->samples_[1] = testSignal(20 * 64, 0.5f);
        for (int32_t c = 0; c < 2; ++c) {
            patch.connectAudio(source, c, plugin, c);
            patch.connectAudio(plugin, c, capture, c);
        }
        dynamic_cast<DoubleProperty*>(plugin->propertyTable().rep().property(0))->setValue(0.375);
        render(patch, 5);
        // Armed between blocks, after 5 * 64 = 320 healthy frames, so the very next block is the
        // one that crashes.
        setFault(VELMORA_TEST_GAIN_PLUGIN, plugin->effect(), TestPluginFault::nullWrite,
                 TestPluginCall::processReplacing);
        // The first of these 15 blocks crashes and the other 14 must leave the plug-in uncalled.
        // That is why a single report is expected below.
        render(patch, 15);

        ASSERT_EQ(capture->captured_[0].size(), 20u * 64u);
        for (std::size_t i = 0; i < capture->captured_[0].size(); ++i) {
            // The gain of 0.375 gives a factor of 0.75. The crashing block itself is expected to
            // be silent too, from its first frame, 320, on.
            const float expected = i < 5 * 64 ? source->samples_[0][i] * 0.75f : 0.0f;
            ASSERT_EQ(capture->captured_[0][i], expected) << i;
            ASSERT_EQ(capture->captured_[1][i], i < 5 * 64 ? source->samples_[1][i] * 0.75f : 0.0f) << i;
        }
        EXPECT_FALSE(plugin->isHealthy());
        ASSERT_EQ(listener.callKinds_.size(), 1u);
        EXPECT_EQ(listener.callKinds_[0], VstCrashRecord::processReplacingCall);
        EXPECT_EQ(listener.effects_[0], plugin->effect());
        // The record keeps the length of the chunk being processed, here a whole block of 64.
        EXPECT_EQ(plugin->plugin().crashRecord().sampleFrames, 64);
        // The poll drops it from the running list on its first visit.
        EXPECT_TRUE(runningVstPlugins::contains(plugin));
        runningVstPlugins::poll();
        EXPECT_FALSE(runningVstPlugins::contains(plugin));
        // Everything the contraption answers now comes without the plug-in.
        EXPECT_EQ(plugin->audioOutletName(0), plugin->SignalProcessor::audioOutletName(0));
        // These two calls would normally concern the plug-in. Now they must return without
        // reaching it; a further crash would raise the report count checked at the end.
        plugin->reset();
        plugin->updateParameters();

        saved = testsupport::writtenXmlDocument([&](XmlWriter& writer) { patch.writeXml(writer); });
    }
    // The value comes from the contraption's own table, since the plug-in can no longer be asked.
    EXPECT_NE(saved.find("<property index=\"0\" name=\"Gain\"><double>0.375</double></property>"), std::string::npos)
        << saved;

    // Reloaded: a new, healthy instance with the value the document kept.
    VLPatch reloaded;
    const testsupport::ParsedXml parsed = testsupport::parseXml(saved);
    auto mapping = createContraptionNameMapping();
    VLParseMessageList messages;
    reloaded.readXml(parsed.root, *mapping, messages);
    EXPECT_TRUE(messages.empty());
    auto* plugin = dynamic_cast<VstSP*>(reloaded.findContraption("TestGain_1"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->isHealthy());
    // Parameter changes are sent at block starts, so one block is rendered before the plug-in
    // itself is asked for the value.
    render(reloaded, 1);
    float value = 0.0f;
    plugin->plugin().getParameter(value, 0);
    EXPECT_EQ(value, 0.375f);
    // Still the one crash: neither the calls made after it, nor saving, nor the reloaded instance
    // added another.
    EXPECT_EQ(listener.callKinds_.size(), 1u);
}

} // namespace

namespace {

// Faults in the calls the contraption and its table make on the GUI thread:
// each is caught where it happens, the contraption answers without the
// plug-in from then on, and its document still saves and reloads.
class VstSPGuiCrashTest : public ::testing::Test
{
protected:
    // A document of the patch written and read into a new patch: the
    // reloaded contraption named like the original.
    VstSP* reload(VLPatch& patch, VLPatch& into, const std::string& name)
    {
        // Writing may call into the plug-in, so a fault armed by the test can go off here, inside
        // the helper.
        const std::string saved = testsupport::writtenXmlDocument([&](XmlWriter& writer) { patch.writeXml(writer); });
        const testsupport::ParsedXml parsed = testsupport::parseXml(saved);
        auto mapping = createContraptionNameMapping();
        VLParseMessageList messages;
        into.readXml(parsed.root, *mapping, messages);
        EXPECT_TRUE(messages.empty());
        // The contraption may carry another name in the new patch. The mapping used for the
        // reading translates the old name, so it has to be the same object that was given to
        // readXml.
        return dynamic_cast<VstSP*>(into.findContraption(mapping->givenName(name)));
    }

    // Declared first and so destroyed last: it still listens while the builders are taken down.
    CountingCrashListener listener_;
    TestPluginBuilder gain_{"Plugins.TestGain", VELMORA_TEST_GAIN_PLUGIN};
    TestPluginBuilder logging_{"Plugins.TestLogging", VELMORA_TEST_LOGGING_PLUGIN};
};

TEST_F(VstSPGuiCrashTest, AFaultWhileOpeningGivesNoContraptionAndOneReport)
{
    VLPatch patch;
    struct Case
    {
        TestPluginFault fault;
        int32_t opcode;
    };
    int32_t reports = 0;
    // Three kinds of fault in three different dispatcher requests made while a plug-in opens, so
    // both the catching and the clean-up are tried at several points of the opening.
    for (const Case& c : {Case{TestPluginFault::nullWrite, effOpen}, Case{TestPluginFault::divideByZero, effCanDo},
                          Case{TestPluginFault::cppThrow, effMainsChanged}}) {
        // No instance exists yet, so the fault is set for a null effect and meets the next one to
        // be opened.
        setFault(VELMORA_TEST_GAIN_PLUGIN, nullptr, c.fault, TestPluginCall::dispatcher, c.opcode);
        EXPECT_EQ(patch.createContraption(gain_.index()), nullptr) << c.opcode;
        ++reports;
        // The count must grow by exactly one for each failed opening; a second report from the
        // clean-up would show here.
        EXPECT_EQ(static_cast<int32_t>(listener_.callKinds_.size()), reports) << c.opcode;
        EXPECT_EQ(listener_.callKinds_.back(), VstCrashRecord::dispatcherCall);
        // Nothing of it stays registered.
        EXPECT_EQ(gain_.module(), nullptr);
    }
    // Disarms the fault under the same null effect. That the plug-in then opens shows that three
    // failed openings did not spoil the builder or the patch.
    setFault(VELMORA_TEST_GAIN_PLUGIN, nullptr, TestPluginFault::none, TestPluginCall::dispatcher);
    auto* healthy = dynamic_cast<VstSP*>(patch.createContraption(gain_.index()));
    ASSERT_NE(healthy, nullptr);
    EXPECT_TRUE(healthy->isHealthy());
}

TEST_F(VstSPGuiCrashTest, AFaultReadingValuesForADocumentKeepsWhatTheTableHolds)
{
    VLPatch patch;
    auto* sp = dynamic_cast<VstSP*>(patch.createContraption(gain_.index()));
    ASSERT_NE(sp, nullptr);
    dynamic_cast<DoubleProperty*>(sp->propertyTable().rep().property(0))->setValue(0.625);
    sp->updateParameters();
    // Armed after updateParameters, so that call still meets a working plug-in. The fault belongs
    // to this effect only; the reloaded instance has its own and answers normally.
    setFault(VELMORA_TEST_GAIN_PLUGIN, sp->effect(), TestPluginFault::illegalInstruction, TestPluginCall::getParameter);
    // Writing the document asks the plug-in for its values first.
    VLPatch reloadedPatch;
    VstSP* reloaded = reload(patch, reloadedPatch, sp->name());
    EXPECT_FALSE(sp->isHealthy());
    ASSERT_EQ(listener_.callKinds_.size(), 1u);
    EXPECT_EQ(listener_.callKinds_[0], VstCrashRecord::getParameterCall);
    ASSERT_NE(reloaded, nullptr);
    render(reloadedPatch, 1);
    float value = 0.0f;
    reloaded->plugin().getParameter(value, 0);
    // The plug-in crashed while being asked for this value, so what was written is the 0.625 the
    // table already held. It is exact in a float and can be compared for equality.
    EXPECT_EQ(value, 0.625f);
    // The crashed one answers without its plug-in, and is dropped by the poll.
    EXPECT_EQ(sp->propertyName(0), "");
    // False is the answer that makes the poll drop it. It must come without another call into the
    // plug-in, as the unchanged report count confirms.
    EXPECT_FALSE(sp->idleAndRefresh());
    EXPECT_EQ(listener_.callKinds_.size(), 1u);
}

TEST_F(VstSPGuiCrashTest, ACrashedChunkPluginWritesEmptyPropertiesAndStillReloads)
{
    VLPatch patch;
    auto* sp = dynamic_cast<VstSP*>(patch.createContraption(logging_.index()));
    ASSERT_NE(sp, nullptr);
    // The rest relies on this: the state is saved as one chunk fetched from the plug-in, not value
    // by value, so a crash in effGetChunk leaves nothing to write.
    ASSERT_TRUE(sp->propertyTableRep().usesProgramChunks());
    setFault(VELMORA_TEST_LOGGING_PLUGIN, sp->effect(), TestPluginFault::nullWrite, TestPluginCall::dispatcher,
             effGetChunk);
    // The crash happens during this call. The element must still be opened and closed properly, so
    // that the document around it stays readable.
    const std::string properties =
        testsupport::writtenXml([&](XmlWriter& writer) { sp->propertyTable().rep().writeXml(writer); });
    EXPECT_EQ(properties, "<properties></properties>");
    EXPECT_FALSE(sp->isHealthy());
    ASSERT_EQ(listener_.callKinds_.size(), 1u);
    // Its presets are empty chunks, and restoring them changes nothing.
    auto [memento, sum] = sp->propertyTable().rep().createMemento();
    EXPECT_EQ(dynamic_cast<VstChunkMemento&>(*memento).length(), 0u);
    // An empty chunk must not be handed to the plug-in; the report count at the end stays at one.
    sp->propertyTable().rep().restoreMemento(*memento);

    VLPatch reloadedPatch;
    // An empty properties element must be accepted when read. The new instance is not affected by
    // the fault, which was set for the old effect.
    VstSP* reloaded = reload(patch, reloadedPatch, sp->name());
    ASSERT_NE(reloaded, nullptr);
    EXPECT_TRUE(reloaded->isHealthy());
    EXPECT_EQ(listener_.callKinds_.size(), 1u);
}

} // namespace
