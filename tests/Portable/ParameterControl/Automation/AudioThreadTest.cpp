#include "AutomationTestProperties.h"
#include "AutomationTestSupport.h"
#include "Portable/ParameterControl/Automation/BoolAutomationController.h"
#include "Portable/ParameterControl/Automation/DoubleAutomationController.h"
#include "Portable/ParameterControl/Automation/IntAutomationController.h"
#include "Portable/ParameterControl/Automation/TriggerAutomationController.h"
#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace automationtest;

template <class Controller>
void arm(Controller& controller)
{
    controller.registerWithDispatcher(false);
    controller.setRecord(true);
    controller.updateMode();
}

// Recording writes a point nearly every period here; the room kept by arming
// and by the GUI thread's service (every 34 periods, about 50 ms) must be
// enough for the audio thread never to allocate.
TEST(AutomationAudioThread, RecordingAllocatesNothing)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> level(levelTraits());
    TestProperty<IntProperty> steps(stepsTraits());
    TestProperty<BoolProperty> on(switchTraits());
    TestProperty<TriggerProperty> fire(fireTraits());
    DoubleAutomationController doubleLane(dispatcher, level, nullptr);
    IntAutomationController intLane(dispatcher, steps, nullptr);
    BoolAutomationController boolLane(dispatcher, on, nullptr);
    TriggerAutomationController triggerLane(dispatcher, fire, nullptr);
    arm(doubleLane);
    arm(intLane);
    arm(boolLane);
    arm(triggerLane);
    dispatcher.start();
    ASSERT_EQ(doubleLane.mode(), AutomationController::recordingMode);

    FakeClock clock;
    int64_t audioThreadAllocations = 0;
    for (int period = 0; period < 6000; ++period) {
        // The user, on the GUI thread: a zigzag, a count, a toggle, a trigger.
        level.setValue((period % 7) / 7.0 + (period % 2) * 0.05);
        steps.setValue(period % 16);
        on.setValue(period % 2 == 0);
        fire.setValue(Trigger{});
        if (period % 34 == 0)
            dispatcher.serviceRecording();
        AllocationCountingScope audioThread;
        clock.run(dispatcher, 1);
        audioThreadAllocations += audioThread.allocations();
    }
    {
        AllocationCountingScope audioThread;
        dispatcher.finishRecordings();
        audioThreadAllocations += audioThread.allocations();
    }

    EXPECT_EQ(audioThreadAllocations, 0);
    // The lanes did record, beyond the room kept when they were armed.
    EXPECT_GT(intLane.intTimepoints().pointCount(), 5000);
    EXPECT_GT(boolLane.boolTimepoints().pointCount(), 5000);
    EXPECT_GT(triggerLane.triggerTimepoints().pointCount(), 5000);
    EXPECT_GT(doubleLane.typedTimepoints().pointCount(), 1000);

    for (AutomationController* c :
         std::initializer_list<AutomationController*>{&doubleLane, &intLane, &boolLane, &triggerLane})
        c->unregisterFromDispatcher(false);
}

// The GUI thread edits a lane, moves the parameter, arms and disarms while a
// simulated audio thread plays and records it period by period; run under
// ThreadSanitizer as well.
TEST(AutomationAudioThread, GuiEditsWhileTheAudioThreadPlaysAndRecords)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> level(levelTraits());
    TestProperty<IntProperty> steps(stepsTraits());
    DoubleAutomationController doubleLane(dispatcher, level, nullptr);
    IntAutomationController intLane(dispatcher, steps, nullptr);
    doubleLane.registerWithDispatcher(false);
    intLane.registerWithDispatcher(false);

    std::atomic<bool> done{false};
    std::atomic<int32_t> periods{0};
    std::thread audio([&] {
        double t = 0;
        while (!done.load(std::memory_order_acquire)) {
            dispatcher.process(t == 0, t, t + 1);
            t += 1;
            if (t >= 500) {
                // The clock stops and starts again from the top.
                dispatcher.finishRecordings();
                t = 0;
            }
            periods.fetch_add(1, std::memory_order_release);
        }
    });

    for (int i = 0; i < 3000; ++i) {
        {
            std::lock_guard lock(dispatcher.automationLock());
            DoubleTimepoints& list = doubleLane.typedTimepoints();
            list.insertPoint(DoubleTimepoint{static_cast<double>((i * 37) % 500), (i % 10) / 10.0});
            if (list.pointCount() > 40)
                list.deletePoint(i % list.pointCount(), false, 0);
            intLane.intTimepoints().insertPointAtTime(static_cast<double>(i % 500));
            if (intLane.intTimepoints().pointCount() > 40)
                intLane.intTimepoints().deletePointRange(1, 20, false, 0);
        }
        level.setValue((i % 13) / 13.0);
        steps.setValue(i % 16);
        if (i % 50 == 0) {
            doubleLane.setRecord(!doubleLane.record());
            doubleLane.updateMode();
        }
        if (i % 120 == 0) {
            intLane.setRecord(!intLane.record());
            intLane.updateMode();
        }
        if (i % 70 == 0) {
            if (dispatcher.state() == AutomationControllerDispatcher::recordingOff)
                dispatcher.start();
            else
                dispatcher.setState(AutomationControllerDispatcher::recordingOff);
        }
        if (i % 34 == 0)
            dispatcher.serviceRecording();
    }
    while (periods.load(std::memory_order_acquire) < 2000)
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    audio.join();

    const auto sorted = [](const auto& list) {
        const auto points = list.points();
        return std::is_sorted(points.begin(), points.end(),
                              [](const auto& a, const auto& b) { return a.time < b.time; });
    };
    EXPECT_TRUE(sorted(doubleLane.typedTimepoints()));
    EXPECT_TRUE(sorted(intLane.intTimepoints()));
    EXPECT_GE(level.value(), 0.0);
    EXPECT_LE(level.value(), 1.0);
    doubleLane.unregisterFromDispatcher(false);
    intLane.unregisterFromDispatcher(false);
    EXPECT_EQ(dispatcher.armedCount(), 0);
}

} // namespace
