// The patch: what a new one holds, creating, naming, connecting and
// destroying contraptions, the endpoint singletons, the block entry points
// with the clock contraption's triggers, sample rates and resets.

#include "PatchTestSupport.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/ContraptionNaming.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/DoubleAutomationController.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace patchtest;

// What the patch's notifiers tell, in order.
struct PatchLog
{
    explicit PatchLog(VLPatch& patch) : patch_(patch)
    {
        patch.contraptionActivatedNotifier_.addListener(this, &PatchLog::activated);
        patch.contraptionDeactivatedNotifier_.addListener(this, &PatchLog::deactivated);
        patch.audioConnectionAddedNotifier_.addListener(this, &PatchLog::audioAdded);
        patch.audioConnectionRemovedNotifier_.addListener(this, &PatchLog::audioRemoved);
        patch.midiConnectionRemovedNotifier_.addListener(this, &PatchLog::midiRemoved);
    }
    ~PatchLog()
    {
        patch_.contraptionActivatedNotifier_.removeListener(this, &PatchLog::activated);
        patch_.contraptionDeactivatedNotifier_.removeListener(this, &PatchLog::deactivated);
        patch_.audioConnectionAddedNotifier_.removeListener(this, &PatchLog::audioAdded);
        patch_.audioConnectionRemovedNotifier_.removeListener(this, &PatchLog::audioRemoved);
        patch_.midiConnectionRemovedNotifier_.removeListener(this, &PatchLog::midiRemoved);
    }
    void activated(const Notification<SignalProcessor>& n) { entries.push_back("+" + n.subject()->name()); }
    void deactivated(const Notification<SignalProcessor>& n) { entries.push_back("-" + n.subject()->name()); }
    static std::string describe(const ProcessingConnection* c)
    {
        return c->fromContraption()->name() + "." + std::to_string(c->fromOutlet()) + ">" +
               c->toContraption()->name() + "." + std::to_string(c->toInlet());
    }
    void audioAdded(const VLPatch::AudioConnectionNotification& n) { entries.push_back("a+" + describe(n.connection())); }
    void audioRemoved(const VLPatch::AudioConnectionNotification& n)
    {
        // Announced before the connection goes: it is still in the graph.
        entries.push_back("a-" + describe(n.connection()));
    }
    void midiRemoved(const VLPatch::MidiConnectionNotification& n) { entries.push_back("m-" + describe(n.connection())); }

    VLPatch& patch_;
    std::vector<std::string> entries;
};

TEST(VLPatchTest, ANewPatchHoldsAnEmptyScheduleAndTheTwoPseudoContraptions)
{
    VLPatch patch;
    ASSERT_NE(patch.rtEvaluationSchedule(), nullptr);
    EXPECT_TRUE(patch.rtEvaluationSchedule()->operations().empty());
    EXPECT_TRUE(patch.graph().nodes().empty());

    SignalProcessor* clock = patch.findPseudoContraption("Clock");
    SignalProcessor* metasurface = patch.findPseudoContraption("Metasurface");
    ASSERT_EQ(clock, &patch.clockPseudoSP());
    ASSERT_EQ(metasurface, &patch.metasurfacePseudoSP());
    EXPECT_EQ(clock->typeName(), "ClockPseudoSP");
    EXPECT_EQ(metasurface->typeName(), "MetasurfacePseudoSP");
    EXPECT_TRUE(clock->parameterControlSources().isActive());
    EXPECT_TRUE(metasurface->parameterControlSources().isActive());
    // They are not contraptions of the graph.
    EXPECT_EQ(patch.findContraption("Clock"), nullptr);
    EXPECT_EQ(patch.findPseudoContraption("Gain_1"), nullptr);

    // The clock the contraptions see, its list on the patch's pool, and the
    // pools' standard entries.
    EXPECT_EQ(patch.patchClock(), &patch.clock());
    EXPECT_EQ(patch.sampleRate(), 44100.0);
    EXPECT_EQ(patch.clock().timeSignatures().persistenceContext().pool, &patch.timeSignaturePool());
    EXPECT_GT(patch.timeSignaturePool().standardEntryCount(), 0u);
    EXPECT_GT(patch.rhythmicUnitPool()->standardEntryCount(), 0u);
    EXPECT_NE(patch.midiInputQueues(), nullptr);
    EXPECT_EQ(patch.midiOutputScheduler(), nullptr);
    EXPECT_EQ(patch.forwardCommandQueue(), nullptr);
}

TEST(VLPatchTest, ContraptionsTakeTheFirstFreeNumberOfTheirClass)
{
    VLPatch patch;
    PatchLog log(patch);
    SignalProcessor* f1 = create(patch, "Flanger");
    SignalProcessor* f2 = create(patch, "Flanger");
    SignalProcessor* f3 = create(patch, "Flanger");
    EXPECT_EQ(f1->name(), "Flanger_1");
    EXPECT_EQ(f2->name(), "Flanger_2");
    EXPECT_EQ(f3->name(), "Flanger_3");
    EXPECT_EQ(f1->context(), &patch);
    patch.destroyContraption(f1);
    EXPECT_EQ(create(patch, "Flanger")->name(), "Flanger_1");
    // A plug-in is numbered by the name before its '?'.
    EXPECT_EQ(create(patch, "Synth?type=vst")->name(), "Synth_1");
    EXPECT_EQ(patch.makeUniqueContraptionName(builderOf("Synth?type=vst")), "Synth_2");
    // An endpoint is named after its class.
    EXPECT_EQ(create(patch, "AuxIn5")->name(), "AuxIn5");
    EXPECT_EQ(patch.findContraption("Flanger_3"), f3);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"+Flanger_1", "+Flanger_2", "+Flanger_3", "-Flanger_1",
                                                     "+Flanger_1", "+Synth_1", "+AuxIn5"}));
}

// A look-up by name answers as a scan of the nodes in graph order would:
// the first node holding the name, whatever renames, removals, reads and
// reorderings came before, and nothing for a name no node holds.
TEST(VLPatchTest, ALookUpByNameFindsTheFirstNodeOfTheNameInGraphOrder)
{
    VLPatch patch;
    SignalProcessor* a = create(patch, "Flanger");
    SignalProcessor* b = create(patch, "Flanger");
    SignalProcessor* c = create(patch, "Delay");
    const auto scan = [&](const std::string& name) -> SignalProcessor* {
        for (const ProcessingNode* node : patch.graph().nodes())
            if (node->contraption()->name() == name)
                return node->contraption();
        return nullptr;
    };
    const auto expectScanAnswers = [&](const std::string& step) {
        for (const char* name :
             {"Flanger_1", "Flanger_2", "Delay_1", "twin", "x", "y", "Flanger_3", "", "Clock"})
            EXPECT_EQ(patch.findContraption(name), scan(name)) << step << ": " << name;
    };
    expectScanAnswers("made");
    EXPECT_EQ(patch.findContraption("Flanger_2"), b);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        const char* name;
        SignalProcessor* expected;
    };
    const std::vector<Step> steps = {
        {"rename", [&] { a->setName("x"); }, "x", a},
        {"the old name is free", [] {}, "Flanger_1", nullptr},
        {"a second node takes the name", [&] { c->setName("x"); }, "x", a},
        {"the order changes", [&] { patch.graph().swapNodes(0, 2); }, "x", c},
        {"the first of the two leaves the name", [&] { c->setName("y"); }, "x", a},
        {"a name held once again", [&] { a->setName("twin"); }, "twin", a},
        {"twins", [&] { b->setName("twin"); }, "twin", b},
        {"the first twin goes", [&] { patch.destroyContraption(b); }, "twin", a},
        {"a read contraption under a taken name is renamed",
         [&] {
             std::unique_ptr<SignalProcessor> read(patch.createContraptionFromXml("Delay", "twin"));
             ASSERT_NE(read, nullptr);
             EXPECT_NE(read->name(), "twin");
         },
         "twin", a},
        {"a made contraption takes a free name", [&] { create(patch, "Flanger"); }, "Flanger_2", nullptr},
        {"the last one goes", [&] { patch.destroyContraption(a); }, "twin", nullptr},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(patch.findContraption(step.name), step.expected) << step.what;
        expectScanAnswers(step.what);
    }
    EXPECT_NE(patch.findContraption("Flanger_1"), nullptr);
    EXPECT_EQ(patch.findContraption("Clock"), nullptr);
}

TEST(VLPatchTest, ANewContraptionTakesTheLowestNumberNoNodeHolds)
{
    // The names the patch holds (renamed after creation), and the name the
    // next flanger takes: only an exact "Flanger_<n>" holds a number.
    const struct
    {
        std::vector<std::string> names;
        const char* next;
    } cases[] = {
        {{}, "Flanger_1"},
        {{"Flanger_1", "Flanger_3"}, "Flanger_2"},
        {{"Flanger_2", "Flanger_3"}, "Flanger_1"},
        {{"Flanger_3", "Flanger_1", "Flanger_2"}, "Flanger_4"},
        {{"Flanger_1", "Flanger_2", "Flanger_4", "Flanger_5"}, "Flanger_3"},
        {{"Flanger_1", "Flanger_01", "Flanger_2x", "flanger_2", "Flanger__2", "Flanger_2_1", "Gain_2"},
         "Flanger_2"},
        {{"Flanger", "Flanger_1", "Flanger_-2", "Flanger_ 2", "Flanger_10", "Flanger_2"}, "Flanger_3"},
        {{"Flanger_0", "Flanger_1", "Flanger_99999999999999999999", "Flanger_2", "Flanger_"}, "Flanger_3"},
        {{"Flanger_2", "Flanger_1", "Flanger_3", "Flanger_4"}, "Flanger_5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.names));
        VLPatch patch;
        for (const std::string& name : c.names)
            create(patch, name.rfind("Gain", 0) == 0 ? "Gain" : "Flanger")->setName(name);
        EXPECT_EQ(patch.makeUniqueContraptionName(builderOf("Flanger")), c.next);
        EXPECT_EQ(create(patch, "Flanger")->name(), c.next);
    }
}

TEST(VLPatchTest, ABuilderThatBuildsNothingChangesNothing)
{
    VLPatch patch;
    PatchLog log(patch);
    EXPECT_EQ(patch.createContraption(builderOf("Nothing")), nullptr);
    EXPECT_TRUE(patch.graph().nodes().empty());
    EXPECT_TRUE(log.entries.empty());
}

TEST(VLPatchTest, EndpointsAreSingletonsPerChannel)
{
    VLPatch patch;
    EXPECT_TRUE(patch.canCreateContraption(builderOf("SoundIn")));
    SignalProcessor* soundIn = create(patch, "SoundIn");
    EXPECT_FALSE(patch.canCreateContraption(builderOf("SoundIn")));
    EXPECT_FALSE(patch.canCreateContraption(std::string("SoundIn")));
    EXPECT_TRUE(patch.canCreateContraption(builderOf("SoundOut")));
    EXPECT_TRUE(patch.canCreateContraption(builderOf("AuxIn5")));
    EXPECT_TRUE(patch.canCreateContraption(builderOf("Flanger")));
    EXPECT_EQ(patch.ioPool().soundIn(), soundIn);

    create(patch, "SoundOut");
    EXPECT_TRUE(patch.soundOutExists());
    create(patch, "MidiIn3");
    EXPECT_FALSE(patch.canCreateContraption(builderOf("MidiIn3")));
    EXPECT_TRUE(patch.canCreateContraption(builderOf("MidiOut3")));
    // Names of endpoint classes that nothing registered still count.
    EXPECT_TRUE(patch.canCreateContraption(std::string("AuxOut127")));

    patch.destroyContraption(soundIn);
    EXPECT_TRUE(patch.canCreateContraption(builderOf("SoundIn")));
    EXPECT_EQ(patch.ioPool().soundIn(), nullptr);
    create(patch, "Flanger");
    create(patch, "Flanger");
    EXPECT_TRUE(patch.canCreateContraption(builderOf("Flanger")));
}

// An endpoint is named after its class, but a user may have given that name
// to another contraption first: the endpoint must not share it, or every
// connection saved by that name would find the other one when read back.
TEST(VLPatchTest, AnEndpointWhoseClassNameIsTakenTakesAFreeName)
{
    VLPatch patch;
    SignalProcessor* flanger = create(patch, "Flanger");
    flanger->setName("SoundOut");
    create(patch, "Delay")->setName("SoundIn_1");
    SignalProcessor* out = create(patch, "SoundOut");
    SignalProcessor* in = create(patch, "SoundIn");
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(out->name(), "SoundOut_1");
    EXPECT_EQ(in->name(), "SoundIn");
    EXPECT_EQ(patch.findContraption("SoundOut"), flanger);
    EXPECT_EQ(patch.findContraption("SoundOut_1"), out);

    // A pasted or loaded endpoint whose saved name is taken too.
    patch.destroyContraption(out);
    patch.destroyContraption(in);
    SignalProcessor* flangerIn = create(patch, "Flanger");
    flangerIn->setName("Out");
    std::unique_ptr<SignalProcessor> read(patch.createContraptionFromXml("SoundOut", "Out"));
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read->name(), "Out");
    EXPECT_NE(read->name(), "SoundOut");
}

// Plug-in builders come and go at run time, which moves every later
// builder's palette position; the checkers follow the class, not the
// position.
TEST(VLPatchTest, EndpointCheckersFollowTheirClassWhenPalettePositionsMove)
{
    VLPatch patch;
    create(patch, "SoundIn");
    const int32_t before = builderOf("SoundIn");
    ASSERT_GT(before, 0);
    // Whatever comes before it in the palette goes away.
    BuilderRegistration<SignalProcessor>* earlier = Factory<SignalProcessor>::builderAt(before - 1);
    const std::string earlierName = earlier->constructor->shortName();
    Factory<SignalProcessor>::unregisterBuilder(earlierName.c_str(), earlier);
    const int32_t after = builderOf("SoundIn");
    ASSERT_EQ(after, before - 1);

    EXPECT_FALSE(patch.canCreateContraption(after));
    EXPECT_EQ(patch.makeUniqueContraptionName(after), "SoundIn");
    // The old position now holds the next class, which the patch may create.
    EXPECT_EQ(std::string(Factory<SignalProcessor>::builderAt(before)->constructor->shortName()), "SoundOut");
    EXPECT_TRUE(patch.canCreateContraption(before));

    // Back in its place for the tests that follow.
    Factory<SignalProcessor>::instance().registerBuilder(earlier, earlierName.c_str());
    placeContraptionInCatalogueOrder(earlier);
    EXPECT_EQ(builderOf("SoundIn"), before);
}

TEST(VLPatchTest, DestroyingAContraptionAnnouncesEachConnectionBeforeItLeaves)
{
    VLPatch patch;
    SignalProcessor* a = create(patch, "Flanger");
    SignalProcessor* b = create(patch, "Flanger");
    SignalProcessor* c = create(patch, "Delay");
    SignalProcessor* d = create(patch, "Delay");
    patch.connectAudio(a, 0, c, 0);
    patch.connectAudio(b, 1, c, 1);
    patch.connectAudio(c, 0, d, 0);
    patch.connectMidi(c, 0, d, 0);
    EXPECT_EQ(patch.incomingAudioConnectionCount(c), 2);
    EXPECT_EQ(patch.outgoingAudioConnectionCount(c), 1);
    EXPECT_EQ(patch.incomingAudioConnectionAt(c, 1)->fromContraption(), b);
    EXPECT_EQ(patch.outgoingAudioConnectionAt(c, 0)->toContraption(), d);

    PatchLog log(patch);
    patch.destroyContraption(c);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"a-Flanger_2.1>Delay_1.1", "a-Flanger_1.0>Delay_1.0",
                                                     "a-Delay_1.0>Delay_2.0", "m-Delay_1.0>Delay_2.0",
                                                     "-Delay_1"}));
    EXPECT_TRUE(patch.graph().audioConnections().empty());
    EXPECT_EQ(patch.outgoingAudioConnectionCount(a), 0);
}

TEST(VLPatchTest, ContraptionNamesAreIdentifiers)
{
    const struct
    {
        const char* name;
        bool valid;
        const char* sanitized;
    } cases[] = {
        {"Delay_1", true, "Delay_1"},     {"", false, ""},
        {"My Delay!", false, "My_Delay_"}, {"a-b.c", false, "a_b_c"},
        {"\xC3\xA9t\xC3\xA9", false, "__t__"}, {"_9", true, "_9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidContraptionName(c.name), c.valid);
        EXPECT_EQ(sanitizeIdentifier(c.name), c.sanitized);
    }
    EXPECT_EQ(textBeforeQuestionMark("Synth?type=vst?x"), "Synth");
    EXPECT_EQ(textBeforeQuestionMark("Gain"), "Gain");
}

TEST(VLPatchTest, AnyRecordingContraptionMakesThePatchRecord)
{
    VLPatch patch;
    auto* effect = create<EffectSP>(patch, "Delay");
    EXPECT_FALSE(patch.isAnyContraptionRecording());
    effect->recording_ = true;
    EXPECT_TRUE(patch.isAnyContraptionRecording());
}

TEST(VLPatchTest, TheSampleRateReachesContraptionsClockMetersAndDispatchers)
{
    VLPatch patch;
    auto* source = create<PhaseSourceSP>(patch, "PhaseSourceSP");
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    patch.connectAudio(source, 0, out, 0);
    patch.setSampleRate(48000.0);
    EXPECT_EQ(patch.sampleRate(), 48000.0);
    EXPECT_EQ(patch.clock().sampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(patch.clock().ticksPerSample(), 0.001);
    EXPECT_EQ(patch.automationDispatcher().controlRate(), 750.0);
    EXPECT_EQ(patch.midiDispatcher().blockRate(), 750.0);

    // A meter falls by 20 dB in 1.5 seconds: level = (1 - k) + k level per
    // period, k = 0.1^(1 / (750 x 1.5)) (the sine's peak, 1 + 1, stays
    // below).
    const float k = std::pow(0.1f, 1.0f / 1125.0f);
    processPeriod(patch);
    LevelRecord& record = out->inletLevelRecords()[0];
    record.level_.store(3.0f);
    processPeriod(patch);
    EXPECT_NEAR(record.level_.load(), (1.0f - k) + k * 3.0f, 1e-6f);
}

TEST(VLPatchTest, ResetReachesOnlyTheContraptionsOfTheCurrentSchedule)
{
    VLPatch patch;
    auto* scheduled = create<PhaseSourceSP>(patch, "PhaseSourceSP");
    auto* loose = create<PhaseSourceSP>(patch, "PhaseSourceSP");
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    patch.connectAudio(scheduled, 0, out, 0);
    processPeriod(patch);
    const int32_t scheduledResets = scheduled->resets_;
    const int32_t looseResets = loose->resets_;
    patch.resetActiveContraptions();
    EXPECT_EQ(scheduled->resets_, scheduledResets + 1);
    EXPECT_EQ(loose->resets_, looseResets);
}

TEST(VLPatchTest, ClearingForAResetEmptiesThePatchButKeepsItsPseudoContraptions)
{
    VLPatch patch;
    SignalProcessor* a = create(patch, "Flanger");
    SignalProcessor* b = create(patch, "Delay");
    patch.connectAudio(a, 0, b, 0);
    patch.clockPseudoSP().parameterControlSources().propertyTarget(ClockPseudoSP::tempoIndex).enableAutomation();
    patch.timeSignaturePool().timeSignature(7, 16);
    ASSERT_EQ(patch.timeSignaturePool().documentEntryCount(), 1u);

    patch.clearForReset();
    EXPECT_TRUE(patch.graph().nodes().empty());
    EXPECT_TRUE(patch.graph().audioConnections().empty());
    EXPECT_EQ(patch.clockPseudoSP().parameterControlSources().propertyTarget(0).automationController(), nullptr);
    EXPECT_EQ(patch.timeSignaturePool().documentEntryCount(), 0u);
    EXPECT_EQ(patch.findPseudoContraption("Clock"), &patch.clockPseudoSP());
    EXPECT_TRUE(patch.rtEvaluationSchedule()->operations().empty());
}

// ---- Block entry points and the clock contraption's triggers

class PatchClockTest : public testing::Test
{
protected:
    PatchClockTest() { patch.setSampleRate(48000.0); }

    void fire(TriggerProperty& trigger) { trigger.setValue(Trigger{}); }

    VLPatch patch;
    VLClock& clock = patch.clock();
    ClockPseudoSP& clockSp = patch.clockPseudoSP();
};

TEST_F(PatchClockTest, ARunningClockAdvancesByEachChunkAndZeroFramesDoNotMoveIt)
{
    fire(clockSp.start());
    patch.prepareBlock(false);
    ASSERT_TRUE(clock.isRunning());
    patch.evaluate(0);
    EXPECT_EQ(clock.position(), 0.0);
    patch.evaluate(20);
    patch.evaluate(44);
    EXPECT_DOUBLE_EQ(clock.position(), 0.064);
    EXPECT_DOUBLE_EQ(clock.elapsedTicks(), 0.064);
}

TEST_F(PatchClockTest, GoToStartWhileRunningStopsAtZero)
{
    fire(clockSp.start());
    processPeriod(patch);
    processPeriod(patch);
    ASSERT_GT(clock.position(), 0.0);
    const int32_t revision = clock.revision();
    fire(clockSp.goToStart());
    patch.prepareBlock(false);
    patch.evaluate(64);
    EXPECT_EQ(clock.position(), 0.0);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.revision(), revision + 2);
}

TEST_F(PatchClockTest, StartAndStopInOnePeriodPlayThatBlockAndThenStop)
{
    fire(clockSp.start());
    fire(clockSp.stop());
    const int32_t starts = clock.startCount();
    patch.prepareBlock(false);
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(clock.startCount(), starts + 1);
    patch.evaluate(64);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_DOUBLE_EQ(clock.position(), 0.064);
}

TEST_F(PatchClockTest, PlayFromStartWhileRunningRestartsAtZero)
{
    fire(clockSp.start());
    processPeriod(patch);
    clock.setPosition(500.0);
    const int32_t starts = clock.startCount();
    const int32_t revision = clock.revision();
    fire(clockSp.playFromStart());
    patch.prepareBlock(false);
    EXPECT_EQ(clock.position(), 0.0);
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(clock.startCount(), starts + 1);
    EXPECT_EQ(clock.revision(), revision + 2);
}

// Changes written between two chunks of one period are applied at the next
// period's start; the chunk in between neither applies nor loses them.
TEST_F(PatchClockTest, ChangesMadeBetweenTwoChunksOfAPeriodAreAppliedAtTheNextPeriod)
{
    patch.prepareBlock(false);
    patch.evaluate(20);
    clockSp.tempo().setValue(90.0);
    fire(clockSp.start());
    patch.evaluate(44);
    EXPECT_EQ(clock.tempo(), 120.0);
    EXPECT_FALSE(clock.isRunning());
    patch.prepareBlock(false);
    EXPECT_EQ(clock.tempo(), 90.0);
    EXPECT_TRUE(clock.isRunning());

    patch.evaluate(30);
    clock.setPosition(500.0);
    fire(clockSp.playFromStart());
    patch.evaluate(34);
    patch.prepareBlock(false);
    EXPECT_EQ(clock.position(), 0.0);
}

TEST_F(PatchClockTest, TheTimeSignatureFollowsThePosition)
{
    TimeSignatureTimepoints& signatures = clock.timeSignatures();
    TimeSignaturePool& pool = patch.timeSignaturePool();
    signatures.insertPoint(TimeSignatureTimepoint{0.0, pool.timeSignature(4, 4)});
    signatures.insertPoint(TimeSignatureTimepoint{0.1, pool.timeSignature(3, 4)});
    fire(clockSp.start());
    processPeriod(patch);
    EXPECT_EQ(clock.currentTimeSignature(), pool.timeSignature(4, 4));
    processPeriod(patch);
    EXPECT_EQ(clock.currentTimeSignature(), pool.timeSignature(3, 4));
}

TEST_F(PatchClockTest, TheLoopWrapsUnlessAnExternalClockIsFollowed)
{
    clock.setLoopStart(0.0);
    clock.setLoopEnd(0.1);
    clock.setLoopEnabled(true);
    fire(clockSp.start());
    processPeriod(patch);
    processPeriod(patch);
    EXPECT_NEAR(clock.position(), 0.128 - 0.1, 1e-12);

    clock.setPosition(0.09);
    patch.prepareBlock(true);
    EXPECT_EQ(clock.position(), 0.09);
}

using PatchClockDeathTest = PatchClockTest;

TEST_F(PatchClockDeathTest, MoreThanOnePeriodIsAProgrammingError)
{
    EXPECT_DEATH(patch.evaluate(65), "frameCount <= CONTROL_PERIOD_FRAMES");
}

// The tempo is kept within 1 to 500 BPM whichever way it comes.
TEST_F(PatchClockTest, TheTempoIsClampedOnEveryPath)
{
    // The parameter, written out of range (a careless writer) or as NaN.
    clockSp.tempo().setValue(900.0);
    processPeriod(patch);
    EXPECT_EQ(clock.tempo(), 500.0);
    clockSp.tempo().setValue(std::nan(""));
    processPeriod(patch);
    EXPECT_EQ(clock.tempo(), 500.0);
    clockSp.tempo().setValue(0.5);
    processPeriod(patch);
    EXPECT_EQ(clock.tempo(), 1.0);

    // The transport's tool bar.
    patch.transportState().setTempo(0.0);
    EXPECT_EQ(clock.tempo(), 1.0);
    EXPECT_GT(clock.ticksPerSample(), 0.0);
    patch.transportState().setTempo(1e9);
    EXPECT_EQ(clock.tempo(), 500.0);

    // Following an external clock that runs far too fast.
    clock.syncToExternal(64, 0.0, 1.0);
    EXPECT_EQ(clock.tempo(), 500.0);
    EXPECT_EQ(clock.ticksPerSample(), 1.0);

    // Automation whose lane holds a point out of range.
    patch.transportState().setTempo(120.0);
    ASSERT_EQ(clock.tempo(), 120.0);
    auto& target = clockSp.parameterControlSources().propertyTarget(ClockPseudoSP::tempoIndex);
    target.enableAutomation();
    auto* controller = dynamic_cast<DoubleAutomationController*>(target.automationController());
    ASSERT_NE(controller, nullptr);
    {
        std::lock_guard lock(patch.automationDispatcher().automationLock());
        controller->typedTimepoints().clear();
        controller->typedTimepoints().insertPoint(DoubleTimepoint{0.0, 2000.0});
    }
    fire(clockSp.start());
    processPeriod(patch);
    processPeriod(patch);
    EXPECT_EQ(clock.tempo(), 500.0);
}

} // namespace
