/*
 * Drives disk work on one thread: a loop takes the most urgent operator off the ready list,
 * executes it step by step and receives queued messages after each step. Messages run on that same
 * thread, so the ready list needs no lock. An operator is off the list while it runs; its own flag
 * tracks readiness meanwhile and decides at the end of the run whether it goes back. Stopping is
 * itself a message, followed by a last drain of the queue.
 */
#include "DiskIO/IoScheduler.h"

#include "DiskIO/ActiveMessage.h"
#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/IoOperator.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/MillisecondClock.h"
#include "DiskIO/ThreadTask.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>

class IoScheduler::IoSchedulerImpl final : public ThreadTask
{
public:
    IoSchedulerImpl(IoStatistics& statistics, const MillisecondClock& clock)
        : queue_(queueCapacity), terminateMessage_(*this), statistics_(statistics), clock_(clock)
    {
    }

    void run() override;
    // Only pushes; stop_ changes when the I/O thread receives the message.
    void requestStop() override { queue_.push(&terminateMessage_); }

    IoOperator* chooseNext();

    // Embedded, never deleted: it only sets the stop flag.
    class TerminateMessage final : public ActiveMessage
    {
    public:
        explicit TerminateMessage(IoSchedulerImpl& scheduler) : scheduler_(scheduler) {}
        void receive() override { scheduler_.stop_ = true; }

    private:
        IoSchedulerImpl& scheduler_;
    };

    std::deque<IoOperator*> ready_;
    ActiveMessageQueue queue_;
    TerminateMessage terminateMessage_;
    // Set and read on the I/O thread only.
    bool stop_ = false;
    IoStatistics& statistics_;
    const MillisecondClock& clock_;
};

namespace {

// Milliseconds in the statistics' units of 100 microseconds.
int32_t toStatisticsUnits(uint32_t milliseconds)
{
    // 3 ms becomes 30, so a thread busy for a whole second counts 10000.
    return static_cast<int32_t>(milliseconds * 10u);
}

// Slots for the best operator of each kind. Later gathers class 0 and class 2 operators whose
// deadline is not before the look-ahead limit.
enum Candidate
{
    Class0Due,
    Class1,
    Class2Due,
    Class3,
    Class4,
    Class5,
    Later,
    CandidateCount
};

// The order in which candidates are taken: identification (class 3) goes
// before the idle streams' reads that are due (class 2).
constexpr std::array<Candidate, CandidateCount> preference = {Class0Due, Class1, Class3, Class2Due,
                                                              Class4,    Class5, Later};

} // namespace

// Takes the chosen operator off the list. One pass keeps the earliest deadline per slot, then the
// first filled slot in preference order wins. The list must not be empty.
IoOperator* IoScheduler::IoSchedulerImpl::chooseNext()
{
    // At time 1000 the limit is 1700: a class 0 deadline of 1699 is due, one of 1700 goes to
    // Later.
    const uint32_t limit = clock_.now() + lookAhead;

    struct Best
    {
        std::deque<IoOperator*>::iterator op;
        uint32_t deadline = 0;
        bool set = false;
    };
    std::array<Best, CandidateCount> best{};

    for (auto i = ready_.begin(); i != ready_.end(); ++i) {
        const SchedulingDescriptor d = (*i)->schedulingClass();
        Candidate c;
        switch (d.schedulingClass) {
        case 0:
            c = millisecondsNotEarlier(d.deadline, limit) ? Later : Class0Due;
            break;
        case 2:
            c = millisecondsNotEarlier(d.deadline, limit) ? Later : Class2Due;
            break;
        case 1:
            c = Class1;
            break;
        case 3:
            c = Class3;
            break;
        case 4:
            c = Class4;
            break;
        default:
            // Class 5, and any class out of range: the least urgent class.
            c = Class5;
            break;
        }
        Best& b = best[c];
        // On equal deadlines the entry nearer the front stays; operators return at the back, so
        // equals take turns.
        if (!b.set || millisecondsEarlier(d.deadline, b.deadline)) {
            b.op = i;
            b.deadline = d.deadline;
            b.set = true;
        }
    }

    for (Candidate c : preference) {
        if (best[c].set) {
            IoOperator* op = *best[c].op;
            ready_.erase(best[c].op);
            statistics_.add(IoStatistics::IOScheduler_ReadyIOOperatorCount, -1);
            return op;
        }
    }
    VL_ASSERT_MSG(false, "opToUse != ready_.end()");
    return nullptr;
}

void IoScheduler::IoSchedulerImpl::run()
{
    uint32_t mark = clock_.now();
    while (!stop_) {
        if (!ready_.empty()) {
            IoOperator* op = chooseNext();
            op->beginExecution();
            do {
                const uint32_t start = clock_.now();
                // Everything since the last step ended counts as idle: waiting, choosing and
                // receiving messages.
                statistics_.add(IoStatistics::IOScheduler_IdleTime, toStatisticsUnits(start - mark));
                op->execute();
                const uint32_t end = clock_.now();
                statistics_.add(IoStatistics::IOScheduler_ExecutionTime, toStatisticsUnits(end - start));
                statistics_.add(IoStatistics::IOScheduler_OperationsExecutedCount, 1);
                mark = end;
                // These messages can change the operator's readiness, which the loop condition
                // then tests. A stop received here takes effect only after the run.
                queue_.executeAll();
            } while (op->isReadyToRun() && op->wantsToContinue());

            op->executionFinished();
            // Goes back on the list before endExecution clears the running mark: from then on
            // makeNotReady, which the destructor also calls, expects to find a ready operator
            // there.
            if (op->isReadyToRun()) {
                ready_.push_back(op);
                statistics_.add(IoStatistics::IOScheduler_ReadyIOOperatorCount, 1);
            }
            // The operator may be destroyed here (a termination it waited
            // for); it is not touched afterwards.
            op->endExecution();
        } else {
            queue_.waitForMessage(idleWait);
        }
        queue_.executeAll();
    }
    // Receives messages still queued after the stop; operators left on the ready list are not
    // executed.
    queue_.executeAll();
}

IoScheduler::IoScheduler(IoStatistics& statistics, const MillisecondClock& clock)
    : impl_(std::make_unique<IoSchedulerImpl>(statistics, clock))
{
}

IoScheduler::IoScheduler(IoStatistics& statistics) : IoScheduler(statistics, MillisecondClock::system()) {}

// Defined here because unique_ptr needs the complete IoSchedulerImpl to delete it.
IoScheduler::~IoScheduler() = default;

// Does not look for duplicates; makeReady prevents them with its readiness flag.
void IoScheduler::addReady(IoOperator* op)
{
    impl_->ready_.push_back(op);
    impl_->statistics_.add(IoStatistics::IOScheduler_ReadyIOOperatorCount, 1);
}

void IoScheduler::removeReady(IoOperator* op)
{
    auto i = std::find(impl_->ready_.begin(), impl_->ready_.end(), op);
    VL_ASSERT_MSG(i != impl_->ready_.end(), "i != ready_.end()");
    impl_->ready_.erase(i);
    impl_->statistics_.add(IoStatistics::IOScheduler_ReadyIOOperatorCount, -1);
}

ActiveMessageQueue& IoScheduler::queue() const
{
    return impl_->queue_;
}

ThreadTask& IoScheduler::task() const
{
    return *impl_;
}

IoStatistics& IoScheduler::statistics() const
{
    return impl_->statistics_;
}
