#include "AutomationTestProperties.h"
#include "AutomationTestSupport.h"
#include "Portable/ParameterControl/Automation/BoolAutomationController.h"
#include "Portable/ParameterControl/Automation/DoubleAutomationController.h"
#include "Portable/ParameterControl/Automation/IntAutomationController.h"
#include "Portable/ParameterControl/Automation/TriggerAutomationController.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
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

    // After all that, both lanes still play what they hold: at a time inside
    // the edited span, the parameters take the lanes' values there (which
    // the clamping of the properties does not make them).
    doubleLane.setRecord(false);
    doubleLane.updateMode();
    intLane.setRecord(false);
    intLane.updateMode();
    // The audio thread may have stopped right after a period that recorded:
    // the lanes' pending recordings are finished, as a standing clock
    // finishes them, before the lanes are read, or the first period below
    // would finish them after the expected values were taken.
    dispatcher.finishRecordings();
    for (double t : {123.5, 321.25}) {
        double expectedLevel = 0.0;
        int32_t expectedSteps = 0;
        {
            std::lock_guard lock(dispatcher.automationLock());
            expectedLevel = doubleLane.typedTimepoints().valueAt(t);
            expectedSteps = intLane.intTimepoints().valueAt(t);
        }
        level.setValue(expectedLevel < 0.5 ? 1.0 : 0.0);
        steps.setValue(expectedSteps < 8 ? 16 : 0);
        dispatcher.process(true, t, t + 1);
        EXPECT_EQ(level.value(), expectedLevel) << t;
        EXPECT_EQ(steps.value(), expectedSteps) << t;
    }
    doubleLane.unregisterFromDispatcher(false);
    intLane.unregisterFromDispatcher(false);
    EXPECT_EQ(dispatcher.armedCount(), 0);
}

// The audio thread's side of a lock probe. Asked by the GUI thread in the
// middle of some piece of work, it tries to take the automation lock as a
// control period would, for up to a few seconds, and answers whether it got
// it: the work then does not hold the audio thread up.
class LockProbe
{
public:
    explicit LockProbe(std::mutex& lock) : lock_(lock), thread_([this] { run(); }) {}
    ~LockProbe()
    {
        {
            std::lock_guard guard(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // GUI thread: blocks until the audio thread has answered. After one
    // failure it answers false at once, so that a broken build fails quickly.
    bool audioThreadCanLock()
    {
        std::unique_lock guard(mutex_);
        ++probes_;
        if (failures_ > 0)
            return false;
        requested_ = true;
        wake_.notify_all();
        wake_.wait(guard, [this] { return !requested_; });
        if (!answer_)
            ++failures_;
        return answer_;
    }

    int probes() const { return probes_; }
    int failures() const { return failures_; }
    void clearFailures() { failures_ = 0; }

private:
    void run()
    {
        std::unique_lock guard(mutex_);
        for (;;) {
            wake_.wait(guard, [this] { return requested_ || stop_; });
            if (stop_)
                return;
            bool locked = false;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!locked && std::chrono::steady_clock::now() < giveUp) {
                locked = lock_.try_lock();
                if (!locked)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (locked)
                lock_.unlock();
            answer_ = locked;
            requested_ = false;
            wake_.notify_all();
        }
    }

    std::mutex& lock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stop_ = false;
    bool answer_ = false;
    int probes_ = 0;
    int failures_ = 0;
    std::thread thread_;
};

// A stream that, while armed, probes the lock at its first write and again
// after every megabyte: the moments a writer is formatting.
class ProbingBuffer : public std::stringbuf
{
public:
    explicit ProbingBuffer(LockProbe& probe) : probe_(probe) {}
    bool armed = false;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        probe(n);
        return std::stringbuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override
    {
        probe(1);
        return std::stringbuf::overflow(c);
    }

private:
    void probe(std::streamsize n)
    {
        if (armed && (written_ == 0 || written_ / 1000000 != (written_ + n) / 1000000))
            probe_.audioThreadCanLock();
        if (armed)
            written_ += n;
    }

    LockProbe& probe_;
    std::streamsize written_ = 0;
};

// A lane of 200,000 points takes tens of milliseconds to parse or to format,
// many control periods: the automation lock may be held only to swap the
// parsed points in or to copy the points out, never for the text.
TEST(AutomationAudioThread, LongLanesAreParsedAndFormattedOutsideTheLock)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> level(levelTraits());
    DoubleAutomationController lane(dispatcher, level, nullptr);
    lane.registerWithDispatcher(false);
    constexpr int pointCount = 200000;
    {
        std::lock_guard lock(dispatcher.automationLock());
        DoubleTimepoints& list = lane.typedTimepoints();
        list.clear();
        for (int i = 0; i < pointCount; ++i)
            list.insertTimepointUnnotified(DoubleTimepoint{i * 0.25, (i % 1000) / 1000.0});
    }
    LockProbe probe(dispatcher.automationLock());

    ProbingBuffer buffer(probe);
    std::ostream stream(&buffer);
    {
        OStreamXmlWriter writer(stream, false);
        buffer.armed = true;
        lane.writeXml(writer);
        buffer.armed = false;
    }
    EXPECT_GT(probe.probes(), 0);
    EXPECT_EQ(probe.failures(), 0) << "the lane was formatted while the audio thread waited";

    const ParsedXml parsed = parseXml(buffer.str().substr(buffer.str().find('\n') + 1));
    const int probesBefore = probe.probes();
    probe.clearFailures();
    {
        // Parsing allocates the text and the growing point vector.
        LargeAllocationHook hook(1 << 20, [&] { probe.audioThreadCanLock(); });
        lane.readXml(parsed.root);
    }
    EXPECT_GT(probe.probes(), probesBefore);
    EXPECT_EQ(probe.failures(), 0) << "the lane was parsed while the audio thread waited";

    // The round trip kept every point, and the audio thread plays them.
    {
        std::lock_guard lock(dispatcher.automationLock());
        ASSERT_EQ(lane.typedTimepoints().pointCount(), pointCount);
        EXPECT_EQ(lane.typedTimepoints().point(4321).time, 4321 * 0.25);
        EXPECT_EQ(lane.typedTimepoints().point(4321).value, 0.321);
    }
    dispatcher.process(true, 4321 * 0.25, 4321 * 0.25 + 1);
    EXPECT_DOUBLE_EQ(level.value(), 0.321);
    lane.unregisterFromDispatcher(false);
}

// The text a lane's element had when it was written whole under the lock:
// what the copy made in runs must reproduce.
template <class Controller, class List>
std::string writtenWholeUnderTheLock(AutomationControllerDispatcher& dispatcher, const Controller& lane,
                                     const List& list)
{
    std::ostringstream text;
    OStreamXmlWriter writer(text, false);
    std::lock_guard lock(dispatcher.automationLock());
    writer.beginElement(AutomationController::elementName);
    writer.boolAttribute("mute", lane.mute());
    writer.boolAttribute("record", lane.record());
    list.writeXml(writer);
    writer.endElement();
    return text.str();
}

// A million points take milliseconds to copy, more than a control period:
// the copy is made room for and taken with the audio thread free to lock
// between its runs. At each large allocation of the write (the copy's room
// among them) the audio thread must get the lock, and the text must be the
// one a whole copy gave.
TEST(AutomationAudioThread, AMillionPointLaneIsCopiedWithoutHoldingTheAudioThread)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> level(levelTraits());
    DoubleAutomationController lane(dispatcher, level, nullptr);
    lane.registerWithDispatcher(false);
    constexpr int pointCount = 1000000;
    {
        std::lock_guard lock(dispatcher.automationLock());
        DoubleTimepoints& list = lane.typedTimepoints();
        list.clear();
        for (int i = 0; i < pointCount; ++i) {
            // Runs of equal times straddle the copy's run boundaries.
            const double time = (i / 3) * 0.5;
            list.insertTimepointUnnotified(DoubleTimepoint{time, (i % 997) / 997.0});
        }
    }
    const std::string expected = writtenWholeUnderTheLock(dispatcher, lane, lane.typedTimepoints());

    LockProbe probe(dispatcher.automationLock());
    std::ostringstream text;
    {
        OStreamXmlWriter writer(text, false);
        LargeAllocationHook hook(1 << 20, [&] { probe.audioThreadCanLock(); });
        lane.writeXml(writer);
    }
    EXPECT_GT(probe.probes(), 0);
    EXPECT_EQ(probe.failures(), 0) << "the lane was copied while the audio thread waited";
    EXPECT_TRUE(text.str() == expected) << "the lane's text differs from a copy taken whole";
    lane.unregisterFromDispatcher(false);
}

// The audio thread records into a long lane while the GUI thread writes it
// again and again: every copy holds the points before the recording exactly,
// in order, and what was recorded so far after them, in order.
TEST(AutomationAudioThread, ALaneWrittenWhileItRecordsKeepsItsPointsInOrder)
{
    AutomationControllerDispatcher dispatcher;
    TestProperty<IntProperty> steps(stepsTraits());
    IntAutomationController lane(dispatcher, steps, nullptr);
    arm(lane);
    dispatcher.start();
    ASSERT_EQ(lane.mode(), AutomationController::recordingMode);
    constexpr int earlierPoints = 50000;
    {
        std::lock_guard lock(dispatcher.automationLock());
        IntTimepoints& list = lane.intTimepoints();
        list.clear();
        for (int i = 0; i < earlierPoints; ++i)
            list.insertTimepointUnnotified(IntTimepoint{(i / 2) * 1.0, i % 16});
    }
    constexpr double recordingStart = earlierPoints;

    std::atomic<bool> done{false};
    std::thread audio([&] {
        double t = recordingStart;
        int32_t value = 0;
        // Bounded, so that the lane stays a size the writes can go through.
        for (int period = 0; period < 100000 && !done.load(std::memory_order_acquire); ++period) {
            steps.setValue(value++ % 16);
            dispatcher.process(false, t, t + 1);
            t += 1;
            std::this_thread::yield();
        }
        dispatcher.finishRecordings();
    });

    for (int write = 0; write < 20; ++write) {
        std::ostringstream text;
        {
            OStreamXmlWriter writer(text, false);
            lane.writeXml(writer);
        }
        const ParsedXml parsed = parseXml(text.str().substr(text.str().find('\n') + 1));
        IntTimepoints copy;
        copy.readXml(findDescendantElement(parsed.root, copy.tagName()));
        ASSERT_GE(copy.pointCount(), earlierPoints) << write;
        for (int i = 0; i < earlierPoints; ++i) {
            ASSERT_EQ(copy.point(i).time, (i / 2) * 1.0) << write << " " << i;
            ASSERT_EQ(copy.point(i).value, i % 16) << write << " " << i;
        }
        const auto points = copy.points();
        EXPECT_TRUE(std::is_sorted(points.begin(), points.end(), [](const auto& a, const auto& b) {
            return a.time < b.time;
        })) << write;
        for (int i = earlierPoints; i < copy.pointCount(); ++i)
            ASSERT_GE(copy.point(i).time, recordingStart) << write << " " << i;
    }
    done.store(true, std::memory_order_release);
    audio.join();
    lane.unregisterFromDispatcher(false);
}

} // namespace
