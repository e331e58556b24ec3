/*
 * Checks what SignalProcessor gives the contraptions built on it: port names and counts, level
 * meters and the place of their records in memory, deletion through its bases, notifications and
 * the patch lock. The tests share no state; each builds the small contraptions it needs, and a
 * TestPatch serves as context where the patch side is observed. A Recorder turns notifications
 * into one text, so that their order and content are compared together. Misuse, such as a port
 * index out of range or destruction while active, is expected to end the process with an assertion
 * message, and death tests cover that.
 */
#include "PatchCoreTestSupport.h"

#include "Portable/ParameterControl/ParameterControlSources.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using patchtest::EverythingSP;
using patchtest::PortsSP;
using patchtest::TestPatch;

// The name depends on how many ports of that kind there are. A single port has no number, two
// audio ports also get a side, and from three on there is only the number. MIDI ports never get a
// side, even when there are two. Numbers in names start at 1 while indexes start at 0.
TEST(SignalProcessor, NamesItsPorts)
{
    const struct
    {
        int32_t count;
        std::vector<std::string> audioInlets;
        std::vector<std::string> audioOutlets;
        std::vector<std::string> midiInlets;
        std::vector<std::string> midiOutlets;
    } cases[] = {
        {1, {"Input"}, {"Output"}, {"MIDI Input"}, {"MIDI Output"}},
        {2,
         {"Input 1 (Left)", "Input 2 (Right)"},
         {"Output 1 (Left)", "Output 2 (Right)"},
         {"MIDI Input 1", "MIDI Input 2"},
         {"MIDI Output 1", "MIDI Output 2"}},
        {3,
         {"Input 1", "Input 2", "Input 3"},
         {"Output 1", "Output 2", "Output 3"},
         {"MIDI Input 1", "MIDI Input 2", "MIDI Input 3"},
         {"MIDI Output 1", "MIDI Output 2", "MIDI Output 3"}},
    };
    for (const auto& c : cases) {
        // All four kinds get the same count, so each row of the table checks the four naming rules
        // at once.
        PortsSP sp(c.count, c.count, c.count, c.count);
        for (int32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(sp.audioInletName(i), c.audioInlets[static_cast<std::size_t>(i)]);
            EXPECT_EQ(sp.audioOutletName(i), c.audioOutlets[static_cast<std::size_t>(i)]);
            EXPECT_EQ(sp.midiInletName(i), c.midiInlets[static_cast<std::size_t>(i)]);
            EXPECT_EQ(sp.midiOutletName(i), c.midiOutlets[static_cast<std::size_t>(i)]);
        }
    }
}

TEST(SignalProcessorDeathTest, PortNameOutsideTheCountsIsAProgrammingError)
{
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, instead of going on from a bare fork, which is unreliable once other
    // threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The four counts differ so that each call below is just outside its own range: index 2 of two
    // audio inlets, -1 before the single audio outlet, 0 where there is no MIDI inlet, and 1 after
    // the single MIDI outlet. The expected texts are regular expressions, hence the escaped
    // parentheses.
    PortsSP sp(2, 1, 0, 1);
    EXPECT_DEATH(sp.audioInletName(2), "Assertion failed: index >= 0 && index < audioInletCount\\(\\)");
    EXPECT_DEATH(sp.audioOutletName(-1), "Assertion failed: index >= 0 && index < audioOutletCount\\(\\)");
    EXPECT_DEATH(sp.midiInletName(0), "Assertion failed: index >= 0 && index < midiInletCount\\(\\)");
    EXPECT_DEATH(sp.midiOutletName(1), "Assertion failed: index >= 0 && index < midiOutletCount\\(\\)");
}

TEST(SignalProcessor, ReportsItsIdentityAndDefaults)
{
    EverythingSP sp("EverythingSP", nullptr);
    EXPECT_EQ(sp.typeName(), "EverythingSP");
    EXPECT_EQ(sp.name(), "");
    EXPECT_EQ(sp.context(), nullptr);
    EXPECT_EQ(sp.audioInletCount(), 2);
    EXPECT_EQ(sp.audioOutletCount(), 3);
    EXPECT_EQ(sp.midiInletCount(), 1);
    EXPECT_EQ(sp.midiOutletCount(), 2);
    // An arbitrary value that must survive the call: an ordinary contraption has no channel pair
    // to report and leaves the output argument as it was.
    int32_t channelPair = -7;
    EXPECT_EQ(sp.ioEndpointKind(&channelPair), SignalProcessor::ordinaryContraption);
    EXPECT_EQ(channelPair, -7);
    EXPECT_FALSE(sp.isRecording());
    EXPECT_FALSE(sp.isSemiTerminal());
    EXPECT_EQ(sp.scratchVectorCount(), 0);
    EXPECT_EQ(sp.midiOutputBuffer(0), nullptr);
    EXPECT_EQ(sp.propertyName(0), "Enabled");
    EXPECT_EQ(sp.propertyName(8), "Level");
    EXPECT_EQ(sp.midiInletCounters().size(), 1u);
    // Fatal on a mismatch, because the next line indexes the second counter.
    ASSERT_EQ(sp.midiOutletCounters().size(), 2u);
    EXPECT_EQ(sp.midiOutletCounters()[1].load(), 0);
    EXPECT_FALSE(sp.parameterControlSources().isActive());
}

TEST(SignalProcessor, LevelMetersDecayAndReset)
{
    PortsSP sp(2, 1, 0, 0);
    ASSERT_EQ(sp.inletLevelRecords().size(), 2u);
    ASSERT_EQ(sp.outletLevelRecords().size(), 1u);
    for (LevelRecord& record : sp.inletLevelRecords()) {
        // A meter at rest reads 1, not 0, for the level and the held peak alike.
        EXPECT_EQ(record.level_.load(), 1.0f);
        EXPECT_EQ(record.peakHold_.load(), 1.0f);
        EXPECT_EQ(record.holdAge_.load(), 0);
    }
    // The schedule raises a meter; the patch decays every one.
    sp.inletLevelRecords()[1].level_ = 1.5f;
    sp.inletLevelRecords()[1].peakHold_ = 1.5f;
    sp.outletLevelRecords()[0].level_ = 2.0f;
    sp.outletLevelRecords()[0].holdAge_ = 12;
    // The new level is the first argument plus the second times the old level: 0.75 + 0.25 * 1.5 =
    // 1.125 for the inlet and 0.75 + 0.25 * 2 = 1.25 for the outlet. The arguments add up to 1,
    // which is why a level of 1 does not move. The held peak takes no part in the decay.
    sp.decayLevelMeters(0.75f, 0.25f);
    EXPECT_FLOAT_EQ(sp.inletLevelRecords()[0].level_.load(), 1.0f); // rest stays at rest
    EXPECT_FLOAT_EQ(sp.inletLevelRecords()[1].level_.load(), 1.125f);
    EXPECT_FLOAT_EQ(sp.inletLevelRecords()[1].peakHold_.load(), 1.5f);
    EXPECT_FLOAT_EQ(sp.outletLevelRecords()[0].level_.load(), 1.25f);

    // Unlike the decay, a reset goes to rest in one step and covers the held peak and its age too.
    sp.resetLevelMeters();
    EXPECT_EQ(sp.inletLevelRecords()[1].peakHold_.load(), 1.0f);
    EXPECT_EQ(sp.outletLevelRecords()[0].level_.load(), 1.0f);
    EXPECT_EQ(sp.outletLevelRecords()[0].holdAge_.load(), 0);

    // Without ports there are no records at all, and both meter calls must cope with empty lists.
    PortsSP none(0, 0, 0, 0);
    EXPECT_TRUE(none.inletLevelRecords().empty());
    EXPECT_TRUE(none.outletLevelRecords().empty());
    none.decayLevelMeters(0.5f, 0.5f);
    none.resetLevelMeters();
}

// A contraption that sets its steady scale, as SteadyScaleWriters do.
class SteadySP : public SignalProcessor
{
public:
    SteadySP(int32_t audioIn, int32_t audioOut) : SignalProcessor("SteadySP", nullptr, audioIn, audioOut, 0, 0) {}
    void process(const ProcessIo&) override {}
    // Lets a test set the flag and the gain together from outside the class.
    void steady(bool steady, float gain) { setSteadyScale(steady, gain); }
};

TEST(SignalProcessor, LevelRecordsAndSteadyScaleKeepApartWhateverThePortCounts)
{
    // Up to four records share the contraption's first cache line with the
    // steady scale; more live in a block of their own. Either way each port
    // has a record of its own, where it stays, that nothing else writes.
    const struct
    {
        // The pairs lie on both sides of the limit: 2+2, 1+3 and 4+0 still fit inline, while 3+2,
        // 2+3 and 0+5 are the first totals that do not. The pairs with a zero check that one empty
        // list does not disturb the other.
        int32_t inlets;
        int32_t outlets;
    } cases[] = {{0, 1}, {1, 0}, {1, 1}, {2, 2}, {1, 3}, {4, 0}, {3, 2}, {2, 3}, {0, 5}, {8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inlets) + " inlets, " + std::to_string(c.outlets) + " outlets");
        SteadySP sp(c.inlets, c.outlets);
        ASSERT_EQ(sp.inletLevelRecords().size(), static_cast<std::size_t>(c.inlets));
        ASSERT_EQ(sp.outletLevelRecords().size(), static_cast<std::size_t>(c.outlets));
        // Inlets come first, then outlets. The index k stands for the same record in every loop
        // below, and the comparison at the end collects them in the same order.
        std::vector<LevelRecord*> records;
        for (LevelRecord& record : sp.inletLevelRecords())
            records.push_back(&record);
        for (LevelRecord& record : sp.outletLevelRecords())
            records.push_back(&record);

        // Distances are measured in bytes from the start of the SignalProcessor part, hence the
        // cast to that base before the cast to char.
        const auto* object = reinterpret_cast<const char*>(static_cast<SignalProcessor*>(&sp));
        const bool inlineRecords = c.inlets + c.outlets <= SignalProcessor::inlineLevelRecordCount;
        for (std::size_t k = 0; k < records.size(); ++k) {
            const auto* at = reinterpret_cast<const char*>(records[k]);
            // The whole record must lie in the first 64 bytes; one that straddles the end of the
            // line does not count.
            const bool onFirstLine = at >= object && at + sizeof(LevelRecord) <= object + 64;
            // Checked in both directions: a small set must be inside the line, and a larger set
            // must be entirely outside it.
            EXPECT_EQ(onFirstLine, inlineRecords) << "record " << k;
            EXPECT_EQ(records[k]->level_.load(), LevelRecord::restValue);
            EXPECT_EQ(records[k]->peakHold_.load(), LevelRecord::restValue);
            // Each pair is compared once. Two records are apart if either one ends at or before
            // the start of the other, so direct neighbours are fine.
            for (std::size_t j = 0; j < k; ++j)
                EXPECT_TRUE(at + sizeof(LevelRecord) <= reinterpret_cast<const char*>(records[j]) ||
                            reinterpret_cast<const char*>(records[j]) + sizeof(LevelRecord) <= at)
                    << "records " << j << " and " << k << " overlap";
        }

        // Every record and the steady scale written with values of their
        // own, then read back.
        sp.steady(true, -3.5f);
        // With at most 16 records the levels run from 10 to 25, the peaks from 100 to 115 and the
        // ages from 1000 to 1015. No value occurs twice, so a write that landed in the wrong field
        // would show.
        for (std::size_t k = 0; k < records.size(); ++k) {
            records[k]->level_ = 10.0f + static_cast<float>(k);
            records[k]->peakHold_ = 100.0f + static_cast<float>(k);
            records[k]->holdAge_ = 1000 + static_cast<int32_t>(k);
        }
        EXPECT_TRUE(sp.steadyScale());
        EXPECT_EQ(sp.steadyScaleGain(), -3.5f);
        // Written a second time after the records were filled, so the loop below also catches a
        // steady scale write that spills into a record.
        sp.steady(false, 0.25f);
        EXPECT_FALSE(sp.steadyScale());
        EXPECT_EQ(sp.steadyScaleGain(), 0.25f);
        for (std::size_t k = 0; k < records.size(); ++k) {
            EXPECT_EQ(records[k]->level_.load(), 10.0f + static_cast<float>(k));
            EXPECT_EQ(records[k]->peakHold_.load(), 100.0f + static_cast<float>(k));
            EXPECT_EQ(records[k]->holdAge_.load(), 1000 + static_cast<int32_t>(k));
        }
        // The records stay where they are.
        std::vector<LevelRecord*> again;
        for (LevelRecord& record : sp.inletLevelRecords())
            again.push_back(&record);
        for (LevelRecord& record : sp.outletLevelRecords())
            again.push_back(&record);
        // Compares addresses, not contents: code that keeps a pointer to a record relies on this.
        EXPECT_EQ(again, records);
    }
}

// Deleted through each base it is held by, as the patch and the property
// code hold contraptions.
TEST(SignalProcessor, DeletesThroughEitherBase)
{
    // Six records are too many to be held inline, so this deletion through HasProperties also
    // covers a contraption with a separate block. The one below has two records and covers the
    // inline case.
    std::unique_ptr<HasProperties> asProperties = std::make_unique<SteadySP>(3, 3);
    EXPECT_EQ(dynamic_cast<SignalProcessor*>(asProperties.get())->outletLevelRecords().size(), 3u);
    asProperties.reset();
    std::unique_ptr<SignalProcessor> asContraption = std::make_unique<SteadySP>(1, 1);
    HasProperties& properties = *asContraption;
    // Both references must lead to the same table object, not to equal copies.
    EXPECT_EQ(&properties.propertyTable(), &asContraption->propertyTable());
    asContraption.reset();
}

TEST(SignalProcessor, ProcessIoTellsConnectedInputs)
{
    float zero[signalVectorCapacity] = {};
    float a[signalVectorCapacity] = {};
    // A signal points to a cell that holds the buffer's address, not to the buffer itself, so
    // reaching the samples takes two steps.
    float* zeroCell = zero;
    float* aCell = a;
    const Signal inputs[] = {&zeroCell, &aCell};
    const Signal outputs[] = {&aCell};
    // The fourth member names the zero cell. Input 0 refers to that cell and counts as
    // unconnected. Both buffers contain only zeros, so the answer has to come from the identity of
    // the signal and not from its samples.
    ProcessIo io{inputs, outputs, {}, &zeroCell, nullptr, nullptr};
    EXPECT_FALSE(io.inputIsConnected(0));
    EXPECT_TRUE(io.inputIsConnected(1));
    EXPECT_EQ(*io.output(0), a);
}

// Records what reaches the listeners of one contraption and of its patch.
struct Recorder
{
    void activated(const Notification<SignalProcessor>& n)
    {
        // The state is read while the notification is being delivered, which makes the order of
        // notifying and switching the sources visible in the log.
        log_ += "activated(" +
                std::string(n.subject()->parameterControlSources().isActive() ? "live" : "idle") + ");";
    }
    void deactivated(const Notification<SignalProcessor>& n)
    {
        log_ += "deactivated(" +
                std::string(n.subject()->parameterControlSources().isActive() ? "live" : "idle") + ");";
    }
    void renamed(const SignalProcessor::NameChangeNotification& n)
    {
        // The notification carries the old name, while the subject already answers with the new
        // one.
        log_ += "renamed(" + n.previousName() + "->" + n.subject()->name() + ");";
    }
    void propertyNames(const SignalProcessor::DynamicPropertyNamesChangedNotification&) { log_ += "names;"; }
    void automation(const Notification<AutomationController>&) { log_ += "automation;"; }
    void midi(MidiController*) { log_ += "midi;"; }

    // Entries are appended in order of arrival, each closed by a semicolon.
    std::string log_;
};

TEST(SignalProcessor, NotificationsReachThePatch)
{
    TestPatch patch;
    PortsSP sp(1, 1, 0, 0, &patch);
    Recorder own;
    Recorder patchWide;
    // The contraption's own notifiers and those of the patch get separate recorders. An entry in
    // the second log can only have come through the chain from contraption to patch.
    sp.activatedNotifier().addListener(&own, &Recorder::activated);
    sp.deactivatedNotifier().addListener(&own, &Recorder::deactivated);
    sp.nameChangedNotifier().addListener(&own, &Recorder::renamed);
    patch.activated_.addListener(&patchWide, &Recorder::activated);
    patch.deactivated_.addListener(&patchWide, &Recorder::deactivated);
    patch.nameChanged_.addListener(&patchWide, &Recorder::renamed);
    patch.dynamicPropertyNamesChanged_.addListener(&patchWide, &Recorder::propertyNames);
    patch.automation_.automationEnabled_.addListener(&patchWide, &Recorder::automation);
    sp.midiControllerNotifiers().activated_.addListener(&own, &Recorder::midi);

    sp.setName("Gain_1");
    sp.setName("Gain_2");
    // The notification goes out before the sources join, and comes in after
    // they left.
    sp.activate();
    EXPECT_TRUE(sp.parameterControlSources().isActive());
    sp.deactivate();
    EXPECT_FALSE(sp.parameterControlSources().isActive());
    sp.dynamicPropertyNamesChangedNotifier().notify(
        SignalProcessor::DynamicPropertyNamesChangedNotification(&sp));
    // A null controller will do, since the handler does not look at its argument.
    sp.automationNotifiers().automationEnabled_.notify(Notification<AutomationController>(nullptr));
    // MIDI controller events stay with the contraption.
    sp.midiControllerNotifiers().activated_.notify(nullptr);

    // Both entries say idle: activation is announced before the sources become active,
    // deactivation after they have stopped. The first rename starts from the empty name of a new
    // contraption.
    const std::string expected =
        "renamed(->Gain_1);renamed(Gain_1->Gain_2);activated(idle);deactivated(idle);";
    EXPECT_EQ(own.log_, expected + "midi;");
    EXPECT_EQ(patchWide.log_, expected + "names;automation;");

    // Without a patch nothing is chained, and nothing fails.
    PortsSP alone(0, 0, 0, 0);
    alone.setName("x");
    alone.activate();
    alone.deactivate();
    // The patch log is unchanged, so the contraption without a context did not reach this patch.
    EXPECT_EQ(patchWide.log_, expected + "names;automation;");

    // The recorder is declared after the contraption and therefore destroyed before it, so the
    // contraption's notifiers drop their pointers to it here.
    sp.activatedNotifier().removeListener(&own, &Recorder::activated);
    sp.deactivatedNotifier().removeListener(&own, &Recorder::deactivated);
    sp.nameChangedNotifier().removeListener(&own, &Recorder::renamed);
    sp.midiControllerNotifiers().activated_.removeListener(&own, &Recorder::midi);
}

TEST(SignalProcessorDeathTest, DestroyingAnActiveContraptionIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner block ends the contraption's life within the death statement, without a call to
    // deactivate, so its destructor meets the assertion there.
    EXPECT_DEATH(
        {
            PortsSP sp(1, 1, 0, 0);
            sp.activate();
        },
        "Assertion failed: active_ == false");
}

TEST(SignalProcessor, PatchLockGoesThroughTheContext)
{
    TestPatch patch;
    PortsSP sp(0, 0, 0, 0, &patch);
    sp.lockPatch();
    EXPECT_TRUE(patch.locked_);
    sp.unlockPatch();
    EXPECT_FALSE(patch.locked_);
    // The count tells how often the lock was taken and is not lowered by unlocking.
    EXPECT_EQ(patch.lockCount_, 1);
}

} // namespace
