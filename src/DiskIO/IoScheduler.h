#pragma once

#include <cstdint>
#include <memory>

class ActiveMessageQueue;
class IoOperator;
class IoStatistics;
class MillisecondClock;
class ThreadTask;

// The I/O thread's scheduler. Work arrives on the I/O queue as active
// messages and is done by I/O operators; the scheduler repeatedly picks the
// most urgent ready operator (a scheduling class, then a deadline), lets it
// perform one step or several in a row, and receives the waiting messages
// between steps.
//
// The engine starts the I/O thread with Win32Thread::start(&task()), stops
// it with task().requestStop(), waits for it, then deletes the scheduler.
class IoScheduler
{
public:
    class IoSchedulerImpl;

    static constexpr uint32_t queueCapacity = 10000;

    // Operators due later than this many milliseconds from now are less
    // urgent than every class but the sample loads.
    static constexpr uint32_t lookAhead = 700;

    // How long the idle I/O thread sleeps between looks at its queue.
    static constexpr uint32_t idleWait = 500;

    // The statistics and the clock must outlive the scheduler.
    explicit IoScheduler(IoStatistics& statistics, const MillisecondClock& clock);
    explicit IoScheduler(IoStatistics& statistics);
    virtual ~IoScheduler();

    IoScheduler(const IoScheduler&) = delete;
    IoScheduler& operator=(const IoScheduler&) = delete;

    // I/O thread: appends an operator to the ready list.
    void addReady(IoOperator* op);

    // I/O thread: removes an operator from the ready list; it must be there.
    void removeReady(IoOperator* op);

    // The I/O thread's queue: the destination of every port that sends to
    // the I/O thread. Any thread may push.
    ActiveMessageQueue& queue() const;

    // The body of the I/O thread.
    ThreadTask& task() const;

    IoStatistics& statistics() const;

private:
    std::unique_ptr<IoSchedulerImpl> impl_;
};
