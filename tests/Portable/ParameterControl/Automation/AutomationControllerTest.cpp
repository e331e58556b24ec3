/*
 * Checks how automation lanes play timepoints into a property or a preset bank, and how they
 * record a user's changes back as points. A test builds a dispatcher, a property and a lane on
 * both; FakeClock feeds the dispatcher one control period after another, and the dispatcher drives
 * the registered lanes. Expectations read the property's value, its change counter, which also
 * reveals writes of an equal value, and the lane's point list. Further tests follow the recording
 * state, registration events, the XML form and the controller made for a property type. A
 * registered controller must leave the dispatcher before it is destroyed.
 */
#include "AutomationTestProperties.h"
#include "AutomationTestSupport.h"
#include "Portable/ParameterControl/Automation/BoolAutomationController.h"
#include "Portable/ParameterControl/Automation/DoubleAutomationController.h"
#include "Portable/ParameterControl/Automation/IntAutomationController.h"
#include "Portable/ParameterControl/Automation/PresetAutomationController.h"
#include "Portable/ParameterControl/Automation/RangeAutomationController.h"
#include "Portable/ParameterControl/Automation/TriggerAutomationController.h"
#include "Portable/Property/HasProperties.h"
#include "Portable/Property/PresetBank.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace automationtest;

// Registers on construction and unregisters before the controller dies.
template <class Controller>
struct Lane
{
    Controller controller;
    // The extra arguments go by value to the controller, after the dispatcher and the property; in
    // these tests that is the owner pointer. A nullptr is deduced as std::nullptr_t and still
    // converts to a pointer, which a plain 0, deduced as int, would not.
    template <class... A>
    explicit Lane(AutomationControllerDispatcher& dispatcher, Property& property, A... args)
        : controller(dispatcher, property, args...)
    {
        controller.registerWithDispatcher(false);
    }
    ~Lane()
    {
        // A test may have unregistered the controller itself, so membership is checked first. The
        // members are still alive in the destructor's body, so the controller can leave here;
        // destroying it while registered trips an assertion.
        if (controller.dispatcher().controllerIsRegistered(&controller))
            controller.unregisterFromDispatcher(false);
    }
    // Sets the flag first and then lets updateMode work out the mode from it. The result depends
    // on the dispatcher: armed while it is off, recordingMode once it has been started.
    void arm(bool record)
    {
        controller.setRecord(record);
        controller.updateMode();
    }
};

TEST(DoubleAutomation, PlaybackWritesOnlyWhenTheLaneMovesOrIsForced)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> level(levelTraits());
    Lane<DoubleAutomationController> lane(dispatcher, level, nullptr);
    // A new lane holds the current value at time 0.
    EXPECT_EQ(pointsOf(lane.controller.typedTimepoints()), (std::vector<DoubleTimepoint>{{0, 0}}));
    // A ramp from 0 to 1 over four ticks, a flat stretch up to 8, then a climb to 5. The climb
    // reads 3 at tick 9 and 5 at tick 10, both above the property's maximum of 1.
    setPoints(lane.controller.typedTimepoints(), {{0, 0}, {4, 1}, {8, 1}, {10, 5}});
    EXPECT_EQ(lane.controller.mode(), AutomationController::playing);

    FakeClock clock;
    std::vector<double> values;
    std::vector<int32_t> writes;
    int32_t counter = level.changeCounter();
    // One period per pass, so that the counter difference gives the writes of that period alone.
    // The locate check further down goes on from the last counter.
    for (int i = 0; i < 12; ++i) {
        clock.run(dispatcher, 1);
        values.push_back(level.value());
        writes.push_back(level.changeCounter() - counter);
        counter = level.changeCounter();
    }
    // Values beyond the property's range (5 at tick 10) are played clamped.
    EXPECT_EQ(values, (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1, 1, 1, 1, 1, 1, 1}));
    // The property already holds 0, yet the first period writes, because the clock starts with its
    // located flag set. Ticks 1 to 4 write 0.25, 0.5, 0.75 and 1; after that the clamped value
    // stays at 1 and nothing is written.
    EXPECT_EQ(writes, (std::vector<int32_t>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));

    // A locate forces one write of an unchanged value; a user's write is
    // played over at the next period.
    clock.locate(6);
    clock.run(dispatcher, 1);
    EXPECT_EQ(level.changeCounter(), counter + 1);
    // The clock is at 7, where the lane still gives 1. This period is not forced; the write comes
    // from 0.3 differing from the lane's value.
    level.setValue(0.3);
    clock.run(dispatcher, 1);
    EXPECT_EQ(level.value(), 1.0);

    // Muted, the lane leaves the property alone.
    lane.controller.setMute(true);
    lane.controller.updateMode();
    EXPECT_EQ(lane.controller.mode(), AutomationController::muted);
    // Set after muting, so a single write by the lane in the next three periods would replace 0.3
    // with 1.
    level.setValue(0.3);
    clock.run(dispatcher, 3);
    EXPECT_EQ(level.value(), 0.3);
}

TEST(DoubleAutomation, RecordingARampKeepsItsTurningPoint)
{
    AutomationControllerDispatcher dispatcher;
    dispatcher.setControlRate(100.0);
    TestProperty<DoubleProperty> level(levelTraits());
    Lane<DoubleAutomationController> lane(dispatcher, level, nullptr);
    lane.arm(true);
    EXPECT_EQ(lane.controller.mode(), AutomationController::armed);
    dispatcher.start();
    EXPECT_EQ(lane.controller.mode(), AutomationController::recordingMode);

    // The user moves the parameter up and down while the clock runs from 10.
    FakeClock clock;
    // Starting at 10 keeps the point made at construction, at time 0, outside the recorded span,
    // so it must survive unchanged.
    clock.locate(10);
    // The time t runs from 10 to 110, so x runs from 0 to 100: the value climbs by 0.01 a period
    // to 0.5 at 60 and is back at 0 at 110.
    clock.run(dispatcher, 101, [&](double t) {
        const double x = t - 10;
        level.setValue((x <= 50 ? x : 100 - x) / 100.0);
    });
    // The clock stops: the pass ends with a point at the end of its last period.
    dispatcher.finishRecordings();
    // Samples along the two straight slopes leave no points of their own; only the start at 10,
    // the turn at 60 and the end remain. The last period covers 110 to 111, so the final 0 stands
    // at 111.
    EXPECT_EQ(pointsOf(lane.controller.typedTimepoints()),
              (std::vector<DoubleTimepoint>{{0, 0}, {10, 0}, {60, 0.5}, {111, 0}}));
}

// The clock moved ahead while the lane records (a locate while playing):
// the points it skipped were never played over and stay; each stretch ends
// with a point where it stopped and begins with one where it resumed.
TEST(DoubleAutomation, MovingAheadWhileRecordingKeepsThePointsPassedOver)
{
    AutomationControllerDispatcher dispatcher;
    dispatcher.setControlRate(100.0);
    TestProperty<DoubleProperty> level(levelTraits());
    Lane<DoubleAutomationController> lane(dispatcher, level, nullptr);
    setPoints(lane.controller.typedTimepoints(), {{0, 0}, {100, 1}, {200, 0}, {300, 1}, {400, 0}});
    lane.arm(true);
    dispatcher.start();
    FakeClock clock;
    // A ramp up from the start, then the same ramp from 350 on.
    clock.run(dispatcher, 20, [&](double t) { level.setValue(t / 100.0); });
    // The first stretch has reached 20, with 0.19 as its last sample. The jump comes without
    // finishRecordings, so the lane itself has to close that stretch at 20 and not at 350.
    clock.locate(350);
    clock.run(dispatcher, 20, [&](double t) { level.setValue((t - 350) / 100.0); });
    dispatcher.finishRecordings();
    // Two points may share one time: the old point at 0 stays beside the recorded one. The
    // stretches cover 0 to 20 and 350 to 370, so the points at 100, 200, 300 and 400 lie outside
    // both.
    EXPECT_EQ(
        pointsOf(lane.controller.typedTimepoints()),
        (std::vector<DoubleTimepoint>{
            {0, 0}, {0, 0}, {20, 0.19}, {100, 1}, {200, 0}, {300, 1}, {350, 0}, {370, 0.19}, {400, 0}}));
}

// The same for a range lane whose value rests after the first period (a new
// lane's first sample counts as changed): only the ends of the stretches
// are written, and the points between stay.
TEST(RangeAutomation, MovingAheadWhileRecordingKeepsThePointsPassedOver)
{
    AutomationControllerDispatcher dispatcher;
    dispatcher.setControlRate(100.0);
    TestProperty<RangeProperty> window(levelTraits());
    window.initValue(Range{0.25f, 0.5f});
    Lane<RangeAutomationController> lane(dispatcher, window, nullptr);
    const Range low{0.0f, 0.5f};
    const Range high{0.5f, 1.0f};
    // Both values differ from the window's initial {0.25, 0.5}, which helps to tell recorded
    // points from those that were there before.
    setPoints(lane.controller.typedTimepoints(), {{0, low}, {100, high}, {200, low}, {300, high}});
    lane.arm(true);
    dispatcher.start();
    FakeClock clock;
    clock.run(dispatcher, 10);
    clock.locate(250);
    clock.run(dispatcher, 10);
    dispatcher.finishRecordings();
    // Read back from the property, so that the expected points carry the value it really held. The
    // second stretch covers 250 to 260 and adds one point, at 260: the value did not change at
    // 250, so nothing marks the resumption.
    const Range held = window.value();
    EXPECT_EQ(pointsOf(lane.controller.typedTimepoints()),
              (std::vector<RangeTimepoint>{
                  {0, low}, {0, held}, {10, held}, {100, high}, {200, low}, {260, held}, {300, high}}));
}

TEST(DoubleAutomation, PlaybacksOwnWritesAreNotRecordedAsTheUsers)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> level(levelTraits());
    Lane<DoubleAutomationController> lane(dispatcher, level, nullptr);
    setPoints(lane.controller.typedTimepoints(), {{0, 0}, {100, 1}});
    lane.arm(true);
    FakeClock clock;
    clock.run(dispatcher, 10); // armed lanes play
    // The tenth period starts at 9, so the last value played is 9/100.
    EXPECT_DOUBLE_EQ(level.value(), 0.09);

    // The armed lane now goes over to recording while the property still holds 0.09 from playback.
    // If that write were taken for the user's, a point would appear at 10.
    dispatcher.start();
    clock.run(dispatcher, 10);
    dispatcher.finishRecordings();
    // Only unchanged samples: nothing but the final point is written.
    EXPECT_EQ(pointsOf(lane.controller.typedTimepoints()),
              (std::vector<DoubleTimepoint>{{0, 0}, {20, level.value()}, {100, 1}}));
}

TEST(RangeAutomation, PlaybackWritesWhenEitherEndDiffers)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<RangeProperty> window(levelTraits());
    // Equals the first point exactly, so that the first period finds nothing to write.
    window.initValue(Range{0.25f, 0.5f});
    Lane<RangeAutomationController> lane(dispatcher, window, nullptr);
    setPoints(lane.controller.typedTimepoints(), {{0, {0.25f, 0.5f}}, {2, {0.25f, 2.0f}}});
    FakeClock clock;
    // FakeClock starts out as if just located, which would force a write in the first period and
    // hide the comparison tested here.
    clock.located = false;
    const int32_t counter = window.changeCounter();
    clock.run(dispatcher, 1);
    EXPECT_EQ(window.changeCounter(), counter); // equal: no write
    // These periods start at 1 and 2, where the high end reads 1.25 and 2; both are clamped to 1,
    // while the low end rests at 0.25.
    clock.run(dispatcher, 2);
    EXPECT_EQ(window.value(), (Range{0.25f, 1.0f})); // the high end moved, clamped
}

TEST(BoolAutomation, PlaysChangesAndRecordsTheUsersToggles)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<BoolProperty> on(switchTraits());
    Lane<BoolAutomationController> lane(dispatcher, on, nullptr);
    setPoints(lane.controller.boolTimepoints(), {{0, false}, {3, true}, {6, false}});
    FakeClock clock;
    clock.located = false;
    const int32_t counter = on.changeCounter();
    // The periods start at 0, 1, 2 and 3, so the last one stands exactly on the change to true.
    clock.run(dispatcher, 4);
    EXPECT_FALSE(on.value()); // at 3 itself the earlier value still holds
    clock.run(dispatcher, 1);
    EXPECT_TRUE(on.value());
    EXPECT_EQ(on.changeCounter(), counter + 1); // only the change was written
    // At 4 the lane and the property are both true already, so the extra write can come only from
    // the forced period.
    clock.locate(4);
    clock.run(dispatcher, 1);
    EXPECT_EQ(on.changeCounter(), counter + 2); // forced

    // The new list and the property both begin at false, so the recording starts with nothing
    // changed.
    setPoints(lane.controller.boolTimepoints(), {{0, false}});
    on.setValue(false);
    lane.arm(true);
    dispatcher.start();
    clock.locate(0);
    // The toggles come just before the periods starting at 2 and 5 are processed, and the points
    // take those times. No closing point appears at 10, where the run ends.
    clock.run(dispatcher, 10, [&](double t) {
        if (t == 2)
            on.setValue(true);
        if (t == 5)
            on.setValue(false);
    });
    EXPECT_EQ(pointsOf(lane.controller.boolTimepoints()),
              (std::vector<BoolTimepoint>{{0, false}, {2, true}, {5, false}}));
}

// A bool lane whose list is empty (a document may store one) is false all
// along: playing it switches the parameter off, once.
TEST(BoolAutomation, AnEmptyLanePlaysFalse)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<BoolProperty> on(switchTraits());
    on.setValue(true);
    Lane<BoolAutomationController> lane(dispatcher, on, nullptr);
    const ParsedXml parsed = parseXml("<automation-controller mute=\"0\" record=\"0\">"
                                      "<bool-timepoints></bool-timepoints></automation-controller>");
    // The empty element replaces the point made at construction; the assertion confirms that the
    // list is empty before it is played.
    lane.controller.readXml(parsed.root);
    ASSERT_TRUE(lane.controller.boolTimepoints().isEmpty());
    FakeClock clock;
    // With no forced period, the one write comes from true differing from the lane's false. The
    // two periods after it find false and write nothing.
    clock.located = false;
    const int32_t counter = on.changeCounter();
    clock.run(dispatcher, 3);
    EXPECT_FALSE(on.value());
    EXPECT_EQ(on.changeCounter(), counter + 1);
    on.setValue(true);
    clock.run(dispatcher, 1);
    EXPECT_FALSE(on.value());
}

TEST(TriggerAutomation, PlaysEventsAndRecordsOnlyTheUsersFiring)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<TriggerProperty> fire(fireTraits());
    Lane<TriggerAutomationController> lane(dispatcher, fire, nullptr);
    EXPECT_TRUE(lane.controller.triggerTimepoints().isEmpty()); // no point at construction
    // The points at 2 and 2.5 share one period, 7 lies on the edge between the two playing runs,
    // and 10 lies in the span recorded later.
    setPoints(lane.controller.triggerTimepoints(), {{2, {}}, {2.5, {}}, {5, {}}, {7, {}}, {10, {}}});

    FakeClock clock;
    const int32_t counter = fire.changeCounter();
    // Covers 0 up to but not including 7: the triggers at 2, 2.5 and 5 account for the three
    // writes, although the first two fall into one period.
    clock.run(dispatcher, 7);
    EXPECT_EQ(fire.changeCounter(), counter + 3);

    lane.arm(true);
    clock.run(dispatcher, 1); // armed: still plays the trigger at 7
    EXPECT_EQ(fire.changeCounter(), counter + 4);
    dispatcher.start();
    // Records from 8 to 12. The user's trigger is stored at 9, and the old one at 10 is gone
    // because the recording ran over it. The trigger at 7 was played before recording began and is
    // not stored a second time.
    clock.run(dispatcher, 4, [&](double t) {
        if (t == 9)
            fire.setValue(Trigger{}); // fired during the period at 8
    });
    const std::vector<TriggerTimepoint> expected = {{2, {}}, {2.5, {}}, {5, {}}, {7, {}}, {9, {}}};
    EXPECT_EQ(pointsOf(lane.controller.triggerTimepoints()), expected);
}

TEST(IntAutomation, PlaysRoundedAndClampedAndRecordsAConstantWithATrailingPoint)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<IntProperty> steps(stepsTraits());
    steps.initValue(3);
    Lane<IntAutomationController> lane(dispatcher, steps, nullptr);
    EXPECT_EQ(pointsOf(lane.controller.intTimepoints()), (std::vector<IntTimepoint>{{0, 3}}));

    lane.arm(true);
    dispatcher.start();
    FakeClock clock;
    // Nothing calls finishRecordings here: the point at 10 is in the list once the tenth period is
    // done. The held 3 adds no points in between, and the point at 0 is not doubled.
    clock.run(dispatcher, 10);
    EXPECT_EQ(pointsOf(lane.controller.intTimepoints()), (std::vector<IntTimepoint>{{0, 3}, {10, 3}}));

    // Disarmed first, so that the lane plays the points set next instead of recording over them.
    lane.arm(false);
    setPoints(lane.controller.intTimepoints(), {{0, 0}, {10, 5}, {20, 100}});
    clock.locate(3);
    clock.run(dispatcher, 1);
    EXPECT_EQ(steps.value(), 2); // 1.5 rounds up
    // Halfway between {10, 5} and {20, 100} the lane reads 52.5, which is cut to the property's
    // maximum of 16.
    clock.locate(15);
    clock.run(dispatcher, 1);
    EXPECT_EQ(steps.value(), 16);
}

// The engine advances the clock block by block, and a period split over two
// callbacks may begin a rounding away from where the last one ended, before
// or after: the recording stays one pass, whose held value keeps one point
// at the end of the span.
TEST(IntAutomation, RecordingAcrossPeriodsThatMeetUpToRoundingKeepsOnePass)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<IntProperty> steps(stepsTraits());
    steps.initValue(3);
    Lane<IntAutomationController> lane(dispatcher, steps, nullptr);
    lane.arm(true);
    dispatcher.start();
    // FakeClock starts a period exactly where the last one ended, so the periods are driven by
    // hand here to get the small gaps and overlaps.
    const double period = 0.064;
    double t0 = 0.0;
    for (int i = 0; i < 20; ++i) {
        if (i == 10)
            steps.setValue(4);
        const double t1 = t0 + period;
        // Only the first period is marked as located; the later ones have to be joined by their
        // times alone.
        dispatcher.process(i == 0, t0, t1);
        // The next start a few units in the last place off t1, by turns.
        t0 = t1 + (i % 2 == 0 ? 1 : -1) * 4.0 * std::numeric_limits<double>::epsilon() * t1;
    }
    const std::vector<IntTimepoint> points = pointsOf(lane.controller.intTimepoints());
    // Expected are the first 3, the change to 4 at about 0.64 and the end at about 1.28. A pass
    // broken at the joins would leave more points. ASSERT stops the test before the indexing below
    // could run past a shorter list.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], (IntTimepoint{0, 3}));
    EXPECT_EQ(points[1].value, 4);
    EXPECT_NEAR(points[1].time, 10 * period, 1e-9);
    EXPECT_EQ(points[2].value, 4);
    EXPECT_NEAR(points[2].time, 20 * period, 1e-9);
}

// A contraption-like owner of one presettable property and its bank (no
// engine queue: the bank's real-time side follows at once).
class Patchable : public HasProperties
{
public:
    void initPropertyTable() override
    {
        // The traits and the table are static and so shared by all Patchable objects: bindOnce
        // fills the table once, and each object installs it through its own rep_. The lambda uses
        // level without a capture because it is static.
        static ScalarPropertyTraits level("Level", 0, 0.0, 1.0, &noUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) { t.bindMember<&Patchable::level_>(level); });
        rep_.install(*this, table);
    }
    // Takes a number counted from 1, as currentPreset returns it, and hands the bank an index
    // counted from 0. The value is set first, because the preset stores what the property holds at
    // that moment.
    void storePreset(int32_t number, double level)
    {
        level_.setValue(level);
        bank_.storePreset(number - 1);
    }

    DoubleProperty level_;
    StaticPropertyTableRep rep_;
    // Declared last on purpose: members are built in declaration order, so level_ and rep_ exist
    // by the time propertyTable() is called for the bank.
    PresetBank bank_{propertyTable()};
};

TEST(PresetAutomation, RecallsFromTheLastPointBeforeThePeriodEndAndRecordsTheCurrentNumber)
{
    AutomationControllerDispatcher dispatcher;
    Patchable patchable;
    // Stays unregistered throughout, so it takes no part in the periods below and may be destroyed
    // without leaving the dispatcher.
    PresetAutomationController empty(nullptr, dispatcher, patchable.bank_);
    EXPECT_TRUE(empty.presetTimepoints().isEmpty()); // no preset selected: no point

    patchable.storePreset(1, 0.2);
    patchable.storePreset(2, 0.8);
    ASSERT_EQ(patchable.bank_.currentPreset(), 2);
    // Held by a pointer and not by a Lane, so this test has to register and unregister the
    // controller itself.
    auto lane = createPresetAutomationController(nullptr, dispatcher, patchable.bank_);
    EXPECT_EQ(pointsOf(lane->presetTimepoints()), (std::vector<PresetTimepoint>{{0, 2}}));
    setPoints(lane->presetTimepoints(), {{0, 1}, {3.5, 2}});
    lane->registerWithDispatcher(false);

    FakeClock clock;
    clock.run(dispatcher, 3);
    EXPECT_EQ(patchable.bank_.currentPreset(), 1);
    EXPECT_EQ(patchable.level_.value(), 0.2);
    clock.run(dispatcher, 1); // [3, 4): the point at 3.5 applies from 3
    EXPECT_EQ(patchable.bank_.currentPreset(), 2);
    EXPECT_EQ(patchable.level_.value(), 0.8);

    lane->setRecord(true);
    lane->updateMode();
    dispatcher.start();
    // Records from 10 to 16. Preset 2 is current at the start and gets no point; the recall at 12
    // is the only change stored, and no closing point follows at 16.
    clock.locate(10);
    clock.run(dispatcher, 6, [&](double t) {
        if (t == 12)
            patchable.bank_.recallPreset(1);
    });
    EXPECT_EQ(pointsOf(lane->presetTimepoints()), (std::vector<PresetTimepoint>{{0, 1}, {3.5, 2}, {12, 1}}));
    lane->unregisterFromDispatcher(false);

    // While no preset is selected, recording leaves the lane alone.
    Patchable bare;
    // The dispatcher has not been switched off since the last recording, so arming this lane is
    // enough to put it straight into recordingMode.
    PresetAutomationController unselected(nullptr, dispatcher, bare.bank_);
    unselected.registerWithDispatcher(false);
    unselected.setRecord(true);
    unselected.updateMode();
    ASSERT_EQ(unselected.mode(), AutomationController::recordingMode);
    clock.run(dispatcher, 5);
    EXPECT_TRUE(unselected.presetTimepoints().isEmpty());
    unselected.unregisterFromDispatcher(false);
}

// ---- Modes and the recording state.

struct DispatcherSpy
{
    explicit DispatcherSpy(AutomationControllerDispatcher& d) : dispatcher(d)
    {
        dispatcher.recordingStateNotifier_.addListener(this, &DispatcherSpy::changed);
    }
    // The notifier holds a pointer to this object, so a spy is declared after its dispatcher and
    // takes itself off the list before the dispatcher goes.
    ~DispatcherSpy() { dispatcher.recordingStateNotifier_.removeListener(this, &DispatcherSpy::changed); }
    void changed(const Notification<AutomationControllerDispatcher>&)
    {
        // The state is read while the notification is being delivered, so the list holds the new
        // state after each change.
        states.push_back(dispatcher.state());
    }

    AutomationControllerDispatcher& dispatcher;
    std::vector<int32_t> states;
};

TEST(AutomationModes, ArmingAndDisarmingDriveTheRecordingState)
{
    AutomationControllerDispatcher dispatcher;
    DispatcherSpy spy(dispatcher);
    TestProperty<DoubleProperty> a(levelTraits()), b(levelTraits());
    Lane<DoubleAutomationController> first(dispatcher, a, nullptr);
    Lane<DoubleAutomationController> second(dispatcher, b, nullptr);

    dispatcher.start();
    // No lane is armed yet, so starting goes no further than 1. The value 2 means that an armed
    // lane is recording, and 0 that recording is off.
    EXPECT_EQ(spy.states, (std::vector<int32_t>{1}));
    first.arm(true); // the first armed lane starts recording at once
    EXPECT_EQ(spy.states, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(first.controller.mode(), AutomationController::recordingMode);
    // The state is already 2, so the second lane joins without a notification; the list checked
    // after the disarming below confirms it.
    second.arm(true);
    EXPECT_EQ(second.controller.mode(), AutomationController::recordingMode);
    EXPECT_EQ(dispatcher.armedCount(), 2);

    // Muted and armed counts as neither.
    second.controller.setMute(true);
    second.controller.updateMode();
    EXPECT_EQ(second.controller.mode(), AutomationController::mutedArmed);
    EXPECT_EQ(dispatcher.armedCount(), 1);

    // Disarming the last armed lane returns to 1, with one notification.
    first.arm(false);
    EXPECT_EQ(first.controller.mode(), AutomationController::playing);
    EXPECT_EQ(spy.states, (std::vector<int32_t>{1, 2, 1}));

    // The second lane still has its record flag, so clearing its mute brings it back as well. The
    // single new 2 comes from arming the first lane.
    first.arm(true);
    second.controller.setMute(false);
    second.controller.updateMode();
    EXPECT_EQ(spy.states, (std::vector<int32_t>{1, 2, 1, 2}));
    // Switching recording off sends recording lanes back to armed.
    dispatcher.setState(AutomationControllerDispatcher::recordingOff);
    EXPECT_EQ(first.controller.mode(), AutomationController::armed);
    EXPECT_EQ(second.controller.mode(), AutomationController::armed);
    // Switching off changes the modes but keeps the record flags, which is why the next start goes
    // from 0 directly to 2 without passing through 1.
    EXPECT_TRUE(first.controller.record());
    dispatcher.start(); // with armed lanes, straight to recording
    EXPECT_EQ(spy.states, (std::vector<int32_t>{1, 2, 1, 2, 0, 2}));
    EXPECT_EQ(first.controller.mode(), AutomationController::recordingMode);
}

struct OwnerSpy : AutomationControllerNotifiers
{
    // Listens to the notifiers it inherits, which the controller reaches through its owner
    // pointer, and keeps the events in arrival order so that their sequence can be checked.
    OwnerSpy()
    {
        registered_.addListener(this, &OwnerSpy::registered);
        unregistered_.addListener(this, &OwnerSpy::unregistered);
        automationEnabled_.addListener(this, &OwnerSpy::enabled);
        automationDisabled_.addListener(this, &OwnerSpy::disabled);
    }
    void registered(const Notification<AutomationController>&) { events.push_back("registered"); }
    void unregistered(const Notification<AutomationController>&) { events.push_back("unregistered"); }
    void enabled(const Notification<AutomationController>&) { events.push_back("enabled"); }
    void disabled(const Notification<AutomationController>&) { events.push_back("disabled"); }
    std::vector<std::string> events;
};

TEST(AutomationModes, RegistrationIsAnnouncedAndKeepsTheArmedCount)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> level(levelTraits());
    OwnerSpy owner;
    DoubleAutomationController controller(dispatcher, level, &owner);
    EXPECT_EQ(controller.mode(), AutomationController::unregistered);
    controller.setRecord(true);
    controller.updateMode(); // not registered yet: nothing counted
    EXPECT_EQ(dispatcher.armedCount(), 0);

    // The record flag set before registration takes effect now: the controller joins as armed and
    // is counted.
    controller.registerWithDispatcher(true);
    EXPECT_EQ(controller.mode(), AutomationController::armed);
    EXPECT_EQ(dispatcher.armedCount(), 1);
    // Leaving and joining again with the contraption keeps the count right.
    controller.unregisterFromDispatcher(false);
    EXPECT_EQ(dispatcher.armedCount(), 0);
    dispatcher.unregisterController(&controller); // not registered: ignored
    controller.registerWithDispatcher(false);
    EXPECT_EQ(dispatcher.armedCount(), 1);
    controller.unregisterFromDispatcher(true);
    // Passing true puts enabled before registered and disabled before unregistered; passing false
    // leaves out that extra event. The ignored unregisterController call adds nothing to the list.
    EXPECT_EQ(owner.events, (std::vector<std::string>{"enabled", "registered", "unregistered", "registered",
                                                      "disabled", "unregistered"}));
}

TEST(AutomationModes, LeavingWhileRecordingWritesTheLastMovement)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> level(levelTraits());
    // A bare controller instead of a Lane, because leaving the dispatcher is the step under test.
    DoubleAutomationController controller(dispatcher, level, nullptr);
    controller.registerWithDispatcher(false);
    controller.setRecord(true);
    controller.updateMode();
    dispatcher.start();
    FakeClock clock;
    clock.locate(10);
    clock.run(dispatcher, 5, [&](double t) { level.setValue((t - 10) / 10.0); });
    // The samples rise from 0 at 10 to 0.4 at 14, and the last period ends at 15. Unregistering
    // closes the pass without finishRecordings and puts 0.4 at 15. With no armed lane left, the
    // dispatcher falls back to recordingArmed.
    controller.unregisterFromDispatcher(false);
    EXPECT_EQ(pointsOf(controller.typedTimepoints()),
              (std::vector<DoubleTimepoint>{{0, 0}, {10, 0}, {15, 0.4}}));
    EXPECT_EQ(dispatcher.state(), AutomationControllerDispatcher::recordingArmed);
}

TEST(AutomationModes, DeletingARegisteredControllerIsAProgrammingError)
{
    // The block's objects are destroyed in reverse order, so the controller goes first, still
    // registered, and its assertion ends the child process. The pattern matches the text of the
    // asserted condition, so rewording that condition fails this test.
    EXPECT_DEATH(
        {
            AutomationControllerDispatcher dispatcher;
            TestProperty<BoolProperty> on(switchTraits());
            BoolAutomationController controller(dispatcher, on, nullptr);
            controller.registerWithDispatcher(false);
        },
        "controllerIsRegistered\\( this \\) == false");
}

// ---- XML.

TEST(AutomationXml, ControllerElementIsWrittenAndReadBack)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> level(levelTraits());
    // Set before the lane is built, because the lane takes its point at time 0 from the value held
    // then.
    level.initValue(0.5);
    Lane<DoubleAutomationController> source(dispatcher, level, nullptr);
    source.controller.typedTimepoints().insertPoint(DoubleTimepoint{96, 1});
    source.arm(true);
    // The list is plain text, with time, tab, value and newline for each point; the comparison is
    // exact, down to the order of the attributes.
    const std::string golden =
        "<automation-controller mute=\"0\" record=\"1\">"
        "<double-timepoints>0\t0.5\n96\t1\n</double-timepoints></automation-controller>";
    const std::string text = writtenXml([&](XmlWriter& w) { source.controller.writeXml(w); });
    EXPECT_EQ(text, golden);

    TestProperty<DoubleProperty> other(levelTraits());
    Lane<DoubleAutomationController> target(dispatcher, other, nullptr);
    const auto parsed = parseXml(text);
    // The points read replace the one target was built with. No updateMode call follows, so
    // readXml itself has to bring the mode to armed.
    target.controller.readXml(parsed.root);
    EXPECT_TRUE(target.controller.record());
    EXPECT_FALSE(target.controller.mute());
    EXPECT_EQ(target.controller.mode(), AutomationController::armed);
    EXPECT_EQ(pointsOf(target.controller.typedTimepoints()), pointsOf(source.controller.typedTimepoints()));

    // Without a list element the construction point stays; the revision moves.
    TestProperty<BoolProperty> on(switchTraits());
    Lane<BoolAutomationController> bare(dispatcher, on, nullptr);
    const int32_t revision = bare.controller.timepoints().revision();
    bare.controller.readXml(parseXml("<automation-controller mute=\"1\"/>").root);
    EXPECT_EQ(pointsOf(bare.controller.boolTimepoints()), (std::vector<BoolTimepoint>{{0, false}}));
    EXPECT_EQ(bare.controller.timepoints().revision(), revision + 1);
    EXPECT_EQ(bare.controller.mode(), AutomationController::muted);
}

TEST(AutomationXml, ControllersAreMadeForTheirPropertyTypes)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<BoolProperty> on(switchTraits());
    TestProperty<TriggerProperty> fire(fireTraits());
    TestProperty<IntProperty> steps(stepsTraits());
    TestProperty<DoubleProperty> level(levelTraits());
    TestProperty<RangeProperty> window(levelTraits());
    TestProperty<EnumProperty> choice(stepsTraits());
    // A null tag marks a property type for which the factory returns no controller.
    const std::pair<Property*, const char*> cases[] = {
        {&on, "bool-timepoints"},      {&fire, "trigger-timepoints"}, {&steps, "int-timepoints"},
        {&level, "double-timepoints"}, {&window, "range-timepoints"}, {&choice, nullptr},
    };
    for (const auto& [property, tag] : cases) {
        // The controller is not registered, so the returned pointer may destroy it at the end of
        // each pass.
        const auto controller = createPropertyAutomationController(dispatcher, *property, nullptr);
        if (tag == nullptr) {
            EXPECT_EQ(controller, nullptr);
            continue;
        }
        ASSERT_NE(controller, nullptr);
        EXPECT_STREQ(controller->timepoints().tagName(), tag);
        EXPECT_EQ(&controller->property(), property);
        // The list must refer back to the very controller that holds it.
        EXPECT_EQ(controller->timepoints().context_, controller.get());
    }
}

} // namespace
