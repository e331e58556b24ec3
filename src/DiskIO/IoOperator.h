#pragma once

#include "DiskIO/SchedulingDescriptor.h"

class IoScheduler;

// Something that performs disk transfers on the I/O thread one step at a
// time: the operator of a prefetch queue, of a write queue, or of the
// sound-file pool's identifications. An operator with work is on its
// scheduler's ready list. Everything here runs on the I/O thread only,
// except construction.
class IoOperator
{
public:
    explicit IoOperator(IoScheduler& scheduler);

    // Must not be running (assertion "!running_"). Leaves the ready list.
    virtual ~IoOperator();

    IoOperator(const IoOperator&) = delete;
    IoOperator& operator=(const IoOperator&) = delete;

    // The scheduler chose the operator.
    virtual void beginExecution();

    // The scheduler has finished with the operator for now; last call of a
    // run.
    virtual void endExecution();

    // Performs one I/O step.
    virtual void execute() = 0;

    // Called once when the scheduler stops executing the operator for now.
    virtual void executionFinished();

    // Whether to execute the same operator again at once. False in the base.
    virtual bool wantsToContinue();

    // The urgency of the next step.
    virtual SchedulingDescriptor schedulingClass() = 0;

    // The operator has work: puts it on the ready list, or, while it runs,
    // marks it to go back there after the run.
    void makeReady();

    // The operator has no more work: takes it off the ready list.
    void makeNotReady();

    bool isReadyToRun() const { return readyToRun_; }
    bool isRunning() const { return running_; }

protected:
    IoScheduler& scheduler() const { return scheduler_; }

private:
    IoScheduler& scheduler_;
    bool readyToRun_ = false;
    bool running_ = false;
};
