// How changes reach the audio thread while an engine is attached: schedules
// and state read from XML travel through the engine's forward queue and what
// they replace comes back through the reply queue. A full queue delays them
// but loses nothing. The last test runs a simulated audio thread against GUI
// edits, for ThreadSanitizer as much as for its own checks.

#include "PatchTestSupport.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/ParameterControl/Metasurface/CompiledDocumentSnapshots.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/Metasurface/SnapshotContraptionSource.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/Utility/AsyncCommandQueue.h"
#include "Support/XmlTextSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace patchtest;
using testsupport::parseXml;

void filler(void*, void*, int32_t) {}

// Fills a ring until it takes nothing more; returns the commands written.
int fill(AsyncCommandQueue& queue)
{
    int commands = 0;
    for (int32_t size : {1000, 100, 8, 0}) {
        while (queue.allocate(size) != nullptr) {
            queue.commit(&filler);
            ++commands;
        }
    }
    return commands;
}

std::size_t scheduledOperations(const VLPatch& patch)
{
    return patch.rtEvaluationSchedule()->operations().size();
}

TEST(ScheduleHandOverTest, ASchedulesThatAFullQueueCannotTakeWaitsAndTheNewestOneIsSent)
{
    VLPatch patch;
    AttachedQueues engine(patch);
    EngineCommandQueues& queues = engine.queues();
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    queues.executeCommands();
    queues.executeReplies();
    ASSERT_EQ(scheduledOperations(patch), 1u);
    ASSERT_FALSE(patch.hasPendingCommands());
    const int32_t firstPass = patch.graph().passCounter();
    EXPECT_EQ(patch.runningSchedulePass(), firstPass);

    fill(queues.commandQueue());
    auto* source = create<PhaseSourceSP>(patch, "PhaseSourceSP");
    patch.connectAudio(source, 0, out, 0);
    EXPECT_TRUE(patch.hasPendingCommands());
    auto* gain = create<GainSP>(patch, "Gain");
    patch.connectAudio(source, 0, gain, 0);
    patch.connectAudio(gain, 0, out, 1);
    // Still one schedule waits: the newest.
    EXPECT_FALSE(patch.sendPendingCommands());

    // The audio thread has run what filled the ring; the schedule goes now.
    queues.executeCommands();
    EXPECT_EQ(scheduledOperations(patch), 1u);
    EXPECT_EQ(patch.runningSchedulePass(), firstPass) << "other threads see the schedule that runs";
    EXPECT_TRUE(patch.sendPendingCommands());
    EXPECT_FALSE(patch.hasPendingCommands());
    queues.executeCommands();
    EXPECT_EQ(scheduledOperations(patch), 3u);
    EXPECT_EQ(patch.runningSchedulePass(), patch.graph().passCounter());
    EXPECT_GT(patch.runningSchedulePass(), firstPass);
    queues.executeReplies();
}

TEST(ScheduleHandOverTest, WhatAFullReplyQueueCannotTakeIsFreedOnTheGuiThreadLater)
{
    const int32_t liveBefore = liveContraptions;
    {
        VLPatch patch;
        AttachedQueues engine(patch);
        EngineCommandQueues& queues = engine.queues();
        auto* out = create<TestSoundOutSP>(patch, "SoundOut");
        auto* source = create<PhaseSourceSP>(patch, "PhaseSourceSP");
        patch.connectAudio(source, 0, out, 0);
        queues.executeCommands();
        queues.executeReplies();
        ASSERT_EQ(scheduledOperations(patch), 2u);

        // The source leaves the patch but lives on in the running schedule.
        patch.destroyContraption(source);
        EXPECT_EQ(liveContraptions, liveBefore + 2);
        fill(queues.replyQueue());
        queues.executeCommands();
        EXPECT_EQ(scheduledOperations(patch), 1u);
        // Parked: not lost, not freed on the audio thread.
        EXPECT_EQ(liveContraptions, liveBefore + 2);
        patch.sendPendingCommands();
        EXPECT_EQ(liveContraptions, liveBefore + 1);
        queues.executeReplies();
    }
    EXPECT_EQ(liveContraptions, liveBefore);
}

TEST(ScheduleHandOverTest, StateReadIntoARunningContraptionArrivesThroughTheForwardQueue)
{
    const int32_t liveBefore = liveContraptions;
    {
        VLPatch patch;
        AttachedQueues engine(patch);
        EngineCommandQueues& queues = engine.queues();
        auto* gain = create<GainSP>(patch, "Gain");
        const testsupport::ParsedXml element = parseXml(
            R"(<contraption class="Gain" name="Gain_1"><properties>
                 <property index="0" name="Gain"><double>0.25</double></property>
                 <property index="1" name="Label"><string>from the file</string></property>
               </properties><presets current-preset="0"><preset number="2" name="p">
                 <property index="0" name="Gain"><double>3</double></property></preset></presets>
               </contraption>)");
        patch.readContraptionStateXml(*gain, element.root);
        // Nothing reached the contraption's values yet.
        EXPECT_EQ(gain->gain_.value(), 1.0);
        EXPECT_EQ(gain->label_.value(), "unnamed");
        // The GUI side of the presets is read at once.
        EXPECT_TRUE(gain->presetBank().indexHasPreset(2));

        // The contraption leaves the patch before the audio thread runs: the
        // command keeps it alive until its envelope is back.
        patch.destroyContraption(gain);
        queues.executeCommands();
        EXPECT_EQ(gain->gain_.value(), 0.25);
        EXPECT_EQ(gain->label_.value(), "from the file");
        EXPECT_EQ(liveContraptions, liveBefore + 1);
        queues.executeReplies();
        queues.executeCommands();
        queues.executeReplies();
        EXPECT_EQ(liveContraptions, liveBefore);
    }
    EXPECT_EQ(liveContraptions, liveBefore);
}

// Preset commands are queued by the bank itself, holding no reference to the
// contraption: a contraption that leaves the patch must stay alive until every
// command queued before it left has run, whether or not a running schedule
// still holds it, and whether it leaves alone or with the whole patch.
TEST(ScheduleHandOverTest, PresetCommandsQueuedForALeavingContraptionRunBeforeItIsFreed)
{
    struct Case
    {
        const char* name;
        bool scheduled;
        bool wholePatch;
    };
    const Case cases[] = {
        {"left alone, not scheduled", false, false},
        {"left alone, scheduled", true, false},
        {"patch cleared, not scheduled", false, true},
        {"patch cleared, scheduled", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t liveBefore = liveContraptions;
        {
            VLPatch patch;
            AttachedQueues engine(patch);
            EngineCommandQueues& queues = engine.queues();
            auto* gain = create<GainSP>(patch, "Gain");
            if (c.scheduled) {
                auto* out = create<TestSoundOutSP>(patch, "SoundOut");
                auto* source = create<PhaseSourceSP>(patch, "PhaseSourceSP");
                patch.connectAudio(source, 0, gain, 0);
                patch.connectAudio(gain, 0, out, 0);
            }
            queues.executeCommands();
            queues.executeReplies();
            ASSERT_EQ(scheduledOperations(patch), c.scheduled ? 3u : 0u);

            // What a document read and a recall send to the audio side.
            const testsupport::ParsedXml presets = parseXml(
                R"(<presets current-preset="0"><preset number="2" name="p">
                     <property index="0" name="Gain"><double>3</double></property></preset></presets>)");
            gain->presetBank().readXml(presets.root);
            gain->presetBank().recallPreset(2);

            const int32_t liveAtRemoval = liveContraptions;
            if (c.wholePatch)
                patch.clearForReset();
            else
                patch.destroyContraption(gain);
            if (liveContraptions != liveAtRemoval) {
                ADD_FAILURE() << "a contraption was freed while commands for it were still queued";
                // Those commands must not run on freed memory.
                patch.detachEngine();
                continue;
            }

            queues.executeCommands();
            // The commands reached the bank while it lived.
            EXPECT_EQ(gain->gain_.value(), 3.0);
            EXPECT_EQ(gain->presetBank().currentPreset(), 2);
            EXPECT_EQ(liveContraptions, liveAtRemoval);

            // What came back frees the contraption on this thread.
            queues.executeReplies();
            const int32_t removed = c.wholePatch ? liveAtRemoval - liveBefore : 1;
            EXPECT_EQ(liveContraptions, liveAtRemoval - removed);
        }
        EXPECT_EQ(liveContraptions, liveBefore);
    }
}

// The patch's contraptions as the Metasurface's snapshots follow them, as
// the document's contraption views pass them on.
class PatchContraptions final : public SnapshotContraptionSource
{
public:
    explicit PatchContraptions(VLPatch& patch) : patch_(patch) {}
    Notifier<Notification<SignalProcessor>>& snapshotContraptionAddedNotifier() override
    {
        return patch_.contraptionActivatedNotifier();
    }
    Notifier<Notification<SignalProcessor>>& snapshotContraptionAboutToBeRemovedNotifier() override
    {
        return patch_.contraptionDeactivatedNotifier();
    }

private:
    VLPatch& patch_;
};

// Whether the audio side's compiled snapshots write the property at that
// address. Compares addresses only: the property may be gone.
bool compiledNames(const MetasurfacePseudoSP& metasurface, const void* property)
{
    const CompiledDocumentSnapshots* compiled = metasurface.rtCompiled();
    if (compiled == nullptr)
        return false;
    const auto& values = compiled->doubleValues();
    return std::any_of(values.begin(), values.end(),
                       [&](const CompiledDocumentSnapshots::DoubleSnapshotValues& v) {
                           return static_cast<const void*>(v.property.operator->()) == property;
                       });
}

// The Metasurface's compiled snapshots hold the parameters of the
// contraptions they cover. When a full queue holds back both the data that
// no longer names a leaving contraption and the contraption's retirement,
// the retirement must not overtake the data, however the retries fall
// between audio callbacks: else the audio thread blends the cursor into a
// freed contraption.
TEST(ScheduleHandOverTest, AContraptionTheMetasurfaceBlendsIsFreedOnlyOnceItsDataNoLongerNamesIt)
{
    for (const bool wholePatch : {false, true}) {
        SCOPED_TRACE(wholePatch ? "patch cleared" : "contraption deleted");
        const int32_t liveBefore = liveContraptions;
        VLPatch patch;
        PatchContraptions contraptions(patch);
        DocumentSnapshotCollection collection(nullptr, contraptions);
        DocumentSnapshotInterpolationMesh mesh(nullptr, collection);
        MetasurfacePseudoSP& metasurface = patch.metasurfacePseudoSP();
        metasurface.attachDocumentSnapshots(mesh, collection);
        {
            AttachedQueues engine(patch);
            EngineCommandQueues& queues = engine.queues();
            auto* gain = create<GainSP>(patch, "Gain");
            collection.storeSnapshotAt("One", 0);
            queues.executeCommands();
            queues.executeReplies();
            const void* gainProperty = &gain->gain_;
            ASSERT_TRUE(compiledNames(metasurface, gainProperty));

            fill(queues.commandQueue());
            const int32_t liveAtRemoval = liveContraptions;
            if (wholePatch)
                patch.clearForReset();
            else
                patch.destroyContraption(gain);
            ASSERT_EQ(liveContraptions, liveAtRemoval);
            ASSERT_TRUE(metasurface.hasPendingCommands());

            // The engine's housekeeping retries the patch, then the
            // Metasurface; the audio thread may run a callback after each.
            queues.executeCommands();
            for (int round = 0; round < 4; ++round) {
                patch.sendPendingCommands();
                queues.executeCommands();
                queues.executeReplies();
                if (liveContraptions < liveAtRemoval) {
                    EXPECT_FALSE(compiledNames(metasurface, gainProperty))
                        << "the contraption was freed while the audio thread's snapshots still named it";
                }
                metasurface.sendPendingCommands();
                queues.executeCommands();
                queues.executeReplies();
            }
            EXPECT_EQ(liveContraptions, liveBefore);
            EXPECT_FALSE(compiledNames(metasurface, gainProperty));
            EXPECT_FALSE(patch.hasPendingCommands());
            EXPECT_FALSE(metasurface.hasPendingCommands());
        }
        metasurface.detachDocumentSnapshots();
    }
}

TEST(ScheduleHandOverTest, WithoutAnEngineStateIsReadAtOnce)
{
    VLPatch patch;
    auto* gain = create<GainSP>(patch, "Gain");
    const testsupport::ParsedXml element = parseXml(
        R"(<contraption class="Gain" name="Gain_1"><properties>
             <property index="0" name="Gain"><double>9</double></property></properties></contraption>)");
    patch.readContraptionStateXml(*gain, element.root);
    // Clamped to the property's range.
    EXPECT_EQ(gain->gain_.value(), 4.0);
}

// Detaching runs what still waits, so nothing is lost when the engine goes.
TEST(ScheduleHandOverTest, DetachingTheEngineRunsWhatStillWaits)
{
    VLPatch patch;
    auto engine = std::make_unique<AttachedQueues>(patch);
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    engine->queues().executeCommands();
    fill(engine->queues().commandQueue());
    auto* source = create<PhaseSourceSP>(patch, "PhaseSourceSP");
    patch.connectAudio(source, 0, out, 0);
    ASSERT_TRUE(patch.hasPendingCommands());
    engine.reset();
    EXPECT_FALSE(patch.hasEngine());
    EXPECT_FALSE(patch.hasPendingCommands());
    EXPECT_EQ(scheduledOperations(patch), 2u);
}

// The audio thread takes each callback's commands, then processes periods in
// chunks under the patch lock; the GUI thread builds, rewires, reads state
// into running contraptions, moves the transport and destroys, draining the
// replies as its fast update does.
TEST(ScheduleHandOverTest, ASimulatedAudioThreadRunsWhileTheGuiEditsThePatch)
{
    const int32_t liveBefore = liveContraptions;
    {
        VLPatch patch;
        AttachedQueues engine(patch);
        EngineCommandQueues& queues = engine.queues();
        auto* out = create<TestSoundOutSP>(patch, "SoundOut");
        const testsupport::ParsedXml state = parseXml(
            R"(<contraption class="Gain" name="g"><properties>
                 <property index="0" name="Gain"><double>0.5</double></property>
                 <property index="1" name="Label"><string>a label long enough not to be kept in place</string></property>
               </properties></contraption>)");

        std::atomic<bool> done{false};
        std::atomic<int64_t> periods{0};
        std::atomic<int32_t> largestSchedule{0};
        std::thread audio([&] {
            const int32_t pattern[3][3] = {{64, 0, 0}, {20, 44, 0}, {1, 31, 32}};
            while (!done.load(std::memory_order_acquire)) {
                queues.executeCommands();
                for (const auto& chunks : pattern) {
                    patch.lockPatch();
                    patch.prepareBlock(false);
                    for (const int32_t frames : chunks)
                        if (frames > 0)
                            patch.evaluate(frames);
                    const auto operations = static_cast<int32_t>(patch.rtEvaluationSchedule()->operations().size());
                    patch.unlockPatch();
                    if (operations > largestSchedule.load(std::memory_order_relaxed))
                        largestSchedule.store(operations, std::memory_order_relaxed);
                    periods.fetch_add(1, std::memory_order_relaxed);
                }
                std::this_thread::yield();
            }
        });

        GuiThreadTransportState& transport = patch.transportState();
        for (int round = 0; round < 200; ++round) {
            auto* source = create<PhaseSourceSP>(patch, "PhaseSourceSP");
            auto* gain = create<GainSP>(patch, "Gain");
            patch.connectAudio(source, 0, gain, 0);
            patch.connectAudio(gain, 0, out, round % 2);
            gain->gain_.setValue(0.25 * (round % 5));
            patch.readContraptionStateXml(*gain, state.root);
            switch (round % 4) {
            case 0:
                transport.play();
                break;
            case 1:
                transport.setTempo(60.0 + round);
                break;
            case 2:
                transport.setPlaybackTime(round * 3.0);
                break;
            default:
                transport.stop();
                patch.clockPseudoSP().start().setValue(Trigger{});
                break;
            }
            if (round % 3 == 0) {
                patch.destroyContraption(source);
                patch.destroyContraption(gain);
            }
            queues.executeReplies();
            patch.sendPendingCommands();
            if (round % 16 == 0)
                std::this_thread::yield();
        }
        // Let the audio thread play what it was sent.
        const int64_t seen = periods.load();
        while (periods.load() < seen + 30)
            std::this_thread::yield();
        done.store(true, std::memory_order_release);
        audio.join();
        engine.detach();

        // The last schedule holds every contraption still connected to the
        // output (and one bus summer for each of its two inlets), and the
        // audio thread ran the larger schedules on the way.
        EXPECT_EQ(patch.rtEvaluationSchedule()->operations().size(), patch.graph().nodes().size() + 2);
        EXPECT_GT(largestSchedule.load(), 3);
        EXPECT_GT(patch.graph().nodes().size(), 100u);
    }
    EXPECT_EQ(liveContraptions, liveBefore);
}

} // namespace
