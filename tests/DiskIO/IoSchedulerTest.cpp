/*
 * Runs the scheduler's loop and checks which ready operator it picks, what it counts and how work
 * passes between threads. The single-threaded tests run the loop on the test thread against a fake
 * clock: operators log their ids into a shared Script, and the step that fills the log stops the
 * loop. The threaded test sends requests through a port to a real I/O thread, where operators
 * queue, serve and return them, and the sender counts the completions. Operators refer to their
 * scheduler, so they are destroyed before it.
 */
#include "DiskIO/IoScheduler.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoOperator.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/OneWayActiveMessage.h"
#include "DiskIO/ReturnableRoundTripActiveMessage.h"
#include "DiskIO/ThreadTask.h"
#include "DiskIO/Win32Thread.h"
#include "FakeMillisecondClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The I/O thread's loop run on the test thread: operators log their steps,
// and the step that completes the expected number asks the loop to stop.
struct Script
{
    IoScheduler& scheduler;
    FakeMillisecondClock& clock;
    // Must equal the sum of the operators' steps. If it is larger, the stop is never requested; if
    // it is smaller, the stop comes while operators are still ready.
    int totalSteps;
    std::vector<int> log;
    // Left at 0, the clock stands still during the run, so later choices are judged against the
    // same time as the first.
    uint32_t millisecondsPerStep = 0;
};

// Stays ready for the given number of steps and makes itself not ready during the last one.
class StepOperator : public IoOperator
{
public:
    StepOperator(Script& script, int id, SchedulingDescriptor d, int steps = 1, bool continues = false)
        : IoOperator(script.scheduler), script_(script), id_(id), descriptor_(d), steps_(steps),
          continues_(continues)
    {
    }

    void execute() override
    {
        script_.log.push_back(id_);
        script_.clock.advance(script_.millisecondsPerStep);
        if (--steps_ == 0)
            makeNotReady();
        // The log is shared by the operators, so whichever of them runs last requests the stop.
        if (int(script_.log.size()) == script_.totalSteps)
            scheduler().task().requestStop();
    }
    bool wantsToContinue() override { return continues_; }
    SchedulingDescriptor schedulingClass() override { return descriptor_; }

private:
    Script& script_;
    int id_;
    SchedulingDescriptor descriptor_;
    int steps_;
    bool continues_;
};

struct Ready
{
    int schedulingClass;
    // Relative to the case's `now`; a negative value means already overdue.
    int64_t deadlineFromNow;
};

struct ChoiceCase
{
    const char* what;
    uint32_t now;
    std::vector<Ready> ready; // in list order
    // Positions in `ready`, not class numbers.
    std::vector<int> expectedOrder;
};

TEST(IoSchedulerTest, ChoosesByClassThenDeadlineWithTheLookAheadAcrossTheClockWrap)
{
    // Together the cases bracket the look-ahead: class 0 due in 600 ms goes ahead of class 2 due
    // in 100 ms, but class 0 due in 800 or 900 ms waits behind it. In the seven-operator case the
    // ids 5, 4, 3, 2, 1, 0, 6 stand for classes 0, 1, 3, 2, 4, 5 and last the class 0 operator due
    // in 800 ms.
    const std::vector<ChoiceCase> cases = {
        {"class 2 due beats class 0 due later", 1000, {{2, 100}, {0, 900}}, {0, 1}},
        {"class 0 due beats class 2 due", 1000, {{2, 100}, {0, 600}}, {1, 0}},
        {"equal deadlines keep list order", 1000, {{1, 50}, {1, 50}}, {0, 1}},
        {"later takes the earliest of classes 0 and 2", 1000, {{0, 2000}, {2, 1500}}, {1, 0}},
        {"class 3 overdue beats class 2 due", 1000, {{2, 100}, {3, -100}}, {1, 0}},
        {"the order of the candidates",
         1000,
         {{5, 0}, {4, 0}, {2, 0}, {3, 0}, {1, 0}, {0, 0}, {0, 800}},
         {5, 4, 3, 2, 1, 0, 6}},
        {"deadlines across the wrap", 0xFFFFFF00u, {{1, 300}, {1, 100}}, {1, 0}},
        {"look-ahead limit across the wrap", 0xFFFFFE00u, {{2, 100}, {0, 400}}, {1, 0}},
        {"class 0 beyond the wrapped limit is later", 0xFFFFFE00u, {{0, 800}, {2, 100}}, {1, 0}},
        {"an unknown class counts as class 5", 1000, {{7, 10}, {5, 20}}, {0, 1}},
        {"a negative class counts as class 5", 1000, {{5, 10}, {-1, 5}, {4, 500}}, {2, 1, 0}},
        {"an unknown class alone still runs", 1000, {{6, 0}}, {0}},
    };

    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMillisecondClock clock(c.now);
        IoStatistics statistics(clock);
        IoScheduler scheduler(statistics, clock);
        Script script{scheduler, clock, int(c.ready.size()), {}};
        std::vector<std::unique_ptr<StepOperator>> ops;
        for (const Ready& r : c.ready) {
            // The sum is made in 64 bits and cut to 32, so it wraps as the clock does: 0xFFFFFF00
            // + 300 gives 44. That is numerically below 0xFFFFFF64, the deadline 100 ms ahead,
            // although it falls 200 ms later.
            const auto deadline = static_cast<uint32_t>(c.now + r.deadlineFromNow);
            // The size is read before the push, so the id equals the operator's position in the
            // case.
            ops.push_back(std::make_unique<StepOperator>(
                script, int(ops.size()), SchedulingDescriptor{r.schedulingClass, deadline, 0}));
            // The order of these calls sets the list order that decides between equal deadlines.
            ops.back()->makeReady();
        }
        scheduler.task().run();
        EXPECT_EQ(script.log, c.expectedOrder);
    }
}

TEST(IoSchedulerTest, AnOperatorReadyAgainAfterItsStepGoesToTheBackAndContinuingOnesRunOn)
{
    FakeMillisecondClock clock(50);
    IoStatistics statistics(clock);
    {
        IoScheduler scheduler(statistics, clock);
        Script script{scheduler, clock, 3, {}};
        // Same class and deadline, so list order decides: a runs, is still ready and moves behind
        // b, then b runs, then a takes its second step.
        StepOperator a(script, 0, {1, 60, 0}, 2);
        StepOperator b(script, 1, {1, 60, 0}, 1);
        a.makeReady();
        b.makeReady();
        scheduler.task().run();
        EXPECT_EQ(script.log, (std::vector<int>{0, 1, 0}));
    }
    {
        IoScheduler scheduler(statistics, clock);
        Script script{scheduler, clock, 5, {}};
        StepOperator urgent(script, 0, {0, 50, 0}, 3, true);
        StepOperator other(script, 1, {1, 50, 0}, 1);
        // Readied last, yet it runs before `other` because 40 is the earlier deadline. Its wish to
        // continue has no effect after its single step, since it is no longer ready.
        StepOperator once(script, 2, {1, 40, 0}, 1, true);
        other.makeReady();
        urgent.makeReady();
        once.makeReady();
        scheduler.task().run();
        // The continuing operator keeps the thread until it has no more work.
        EXPECT_EQ(script.log, (std::vector<int>{0, 0, 0, 2, 1}));
    }
}

// Receiving it moves the clock, as if draining the queue took time.
class SlowMessage : public ActiveMessage
{
public:
    explicit SlowMessage(FakeMillisecondClock& clock) : clock_(clock) {}
    void receive() override { clock_.advance(7); }

private:
    FakeMillisecondClock& clock_;
};

// The fake clock moves 5 ms in each step and 7 ms while the message is received, so execution and
// idle time can be told apart exactly.
TEST(IoSchedulerTest, CountsOperationsExecutionAndIdleTimeAndReadyOperators)
{
    FakeMillisecondClock clock(1000);
    IoStatistics statistics(clock);
    IoScheduler scheduler(statistics, clock);
    SlowMessage slow(clock);
    {
        Script script{scheduler, clock, 4, {}, 5};
        StepOperator a(script, 0, {0, 1000, 0}, 3);
        StepOperator b(script, 1, {1, 1000, 0}, 1);
        EXPECT_EQ(statistics.value(IoStatistics::IOOperator_InstanceCount), 2u);
        a.makeReady();
        b.makeReady();
        // Leaving and rejoining must not count a twice. It also puts a behind b in the list, but a
        // still runs first because its class is 0.
        a.makeNotReady();
        a.makeReady();
        EXPECT_EQ(statistics.value(IoStatistics::IOScheduler_ReadyIOOperatorCount), 2u);

        // Received after the first step: the second step starts 7 ms later.
        scheduler.queue().push(&slow);
        scheduler.task().run();

        EXPECT_EQ(script.log, (std::vector<int>{0, 0, 0, 1}));
        EXPECT_EQ(statistics.value(IoStatistics::IOScheduler_OperationsExecutedCount), 4u);
        // Times are counted in tenths of a millisecond: 4 steps of 5 ms give 200, and the 7 ms
        // spent on the message give 70 of idle time.
        EXPECT_EQ(statistics.value(IoStatistics::IOScheduler_ExecutionTime), 4u * 5u * 10u);
        EXPECT_EQ(statistics.value(IoStatistics::IOScheduler_IdleTime), 70u);
        EXPECT_EQ(statistics.value(IoStatistics::IOScheduler_ReadyIOOperatorCount), 0u);
        EXPECT_EQ(statistics.value(IoStatistics::IOScheduler_PeakReadyIOOperatorCount), 2u);
    }
    // Both operators went away with the inner block; the peak keeps its 2.
    EXPECT_EQ(statistics.value(IoStatistics::IOOperator_InstanceCount), 0u);
    EXPECT_EQ(statistics.value(IoStatistics::IOOperator_PeakInstanceCount), 2u);
}

// EXPECT_DEATH runs its statement in a child process, so neither failure disturbs the scheduler
// that both lambdas share.
TEST(IoSchedulerDeathTest, DestroyingARunningOperatorOrRemovingAnAbsentOneIsCaught)
{
    FakeMillisecondClock clock;
    IoStatistics statistics(clock);
    IoScheduler scheduler(statistics, clock);
    Script script{scheduler, clock, 1, {}};
    auto removeAbsent = [&] {
        StepOperator op(script, 0, SchedulingDescriptor());
        scheduler.removeReady(&op);
    };
    auto destroyRunning = [&] {
        auto* op = new StepOperator(script, 0, SchedulingDescriptor());
        op->beginExecution();
        delete op;
    };
    EXPECT_DEATH(removeAbsent(), "Assertion failed: i != ready_.end\\(\\)");
    EXPECT_DEATH(destroyRunning(), "Assertion failed: !running_");
}

// The I/O thread for real: requests arrive as round trips through a port,
// wait in their operator's pending list until it runs, and come back to the
// sending thread; one-way notes arrive in between.
class Request;

// Keeps one rule: the operator is ready exactly while pending_ holds requests. pending_ has no
// lock, so add() and execute() must run on the same thread.
class QueueOperator : public IoOperator
{
public:
    QueueOperator(IoScheduler& scheduler, int schedulingClass, std::atomic<int>& offThread)
        : IoOperator(scheduler), class_(schedulingClass), offThread_(offThread)
    {
    }
    void add(Request* r)
    {
        pending_.push_back(r);
        makeReady();
    }
    void execute() override;
    bool wantsToContinue() override { return true; }
    SchedulingDescriptor schedulingClass() override { return {class_, deadline_, 0}; }

    // Has to be set before the first request is sent, because execute() compares against it.
    std::thread::id ioThread;

private:
    std::deque<Request*> pending_;
    int class_;
    uint32_t deadline_ = 0;
    std::atomic<int>& offThread_;
};

class Request : public ReturnableRoundTripActiveMessage
{
public:
    Request(QueueOperator& op, ActiveMessageThreadContext& home, std::atomic<int>& done,
            std::atomic<int>& offThread)
        : op_(op), home_(home), done_(done), offThread_(offThread)
    {
    }
    // Does not finish the request; it stays with the operator until QueueOperator::execute()
    // returns it.
    void execute() override { op_.add(this); }
    void completed() override
    {
        // A request that comes back unserved is counted here too, so a final offThread of 0 covers
        // both errors.
        if (!home_.isOwnedByCurrentThread() || !served)
            ++offThread_;
        ++done_;
    }
    bool served = false;

private:
    QueueOperator& op_;
    ActiveMessageThreadContext& home_;
    std::atomic<int>& done_;
    std::atomic<int>& offThread_;
};

void QueueOperator::execute()
{
    if (std::this_thread::get_id() != ioThread)
        ++offThread_;
    // Needs a non-empty list, which being ready guarantees.
    Request* r = pending_.front();
    pending_.pop_front();
    r->served = true;
    ++deadline_;
    if (pending_.empty())
        makeNotReady();
    // Comes last because the request then belongs to the sending thread, whose completed() reads
    // `served`.
    r->returnToSender();
}

class Note : public OneWayActiveMessage
{
public:
    explicit Note(std::atomic<int>& executed) : executed_(executed) {}
    void execute() override { ++executed_; }

private:
    std::atomic<int>& executed_;
};

TEST(IoSchedulerThreadTest, RequestsFromAnotherThreadAreServedAndReturned)
{
    constexpr int requests = 600;
    IoStatistics statistics(MillisecondClock::system());
    // Held by pointer so that it can be destroyed before the last check of the statistics.
    auto scheduler = std::make_unique<IoScheduler>(statistics);
    std::atomic<int> done{0};
    std::atomic<int> notes{0};
    std::atomic<int> offThread{0};

    std::vector<std::unique_ptr<QueueOperator>> ops;
    for (int c : {0, 2, 4})
        ops.push_back(std::make_unique<QueueOperator>(*scheduler, c, offThread));

    std::unique_ptr<Win32Thread> ioThread = Win32Thread::start(&scheduler->task());
    for (auto& op : ops)
        op->ioThread = ioThread->threadId();

    ActiveMessageThreadContext* gui = ActiveMessageThreadContext::create();
    auto port = std::make_unique<ActiveMessagePort>(*gui, scheduler->queue());
    // Each of the three operators gets 200 of the 600 requests. A note goes out at i = 0, 4, ...
    // 596, which makes 150.
    for (int i = 0; i < requests; ++i) {
        port->sendRoundTrip(new (gui->arena()) Request(*ops[std::size_t(i % 3)], *gui, done, offThread));
        if (i % 4 == 0)
            port->sendOneWay(new (gui->arena()) Note(notes));
        port->receiveReturned();
    }
    // Collects what the loop above did not; a request is counted in done from its completed()
    // call.
    while (done.load() < requests) {
        gui->queue().waitForMessage();
        port->receiveReturned();
    }

    // The I/O thread is stopped and joined before the port and the sender's context are taken
    // down, so it can no longer post to them. The counters are compared after the join.
    scheduler->task().requestStop();
    ioThread->wait();
    ioThread.reset();
    port->flush();
    port.reset();
    EXPECT_TRUE(gui->queue().isEmpty());
    ActiveMessageThreadContext::destroy(gui);

    EXPECT_EQ(done, requests);
    EXPECT_EQ(notes, requests / 4);
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(statistics.value(IoStatistics::IOScheduler_OperationsExecutedCount), unsigned(requests));
    EXPECT_EQ(statistics.value(IoStatistics::IOScheduler_ReadyIOOperatorCount), 0u);
    // Operators go before the scheduler they were registered with.
    ops.clear();
    scheduler.reset();
    EXPECT_EQ(statistics.value(IoStatistics::IOOperator_InstanceCount), 0u);
}

} // namespace
