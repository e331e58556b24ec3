#include "DiskIO/IoOperator.h"

#include "DiskIO/IoScheduler.h"
#include "DiskIO/IoStatistics.h"
#include "Portable/Foundation/Assert.h"

IoOperator::IoOperator(IoScheduler& scheduler) : scheduler_(scheduler)
{
    scheduler_.statistics().add(IoStatistics::IOOperator_InstanceCount, 1);
}

IoOperator::~IoOperator()
{
    VL_ASSERT_MSG(!running_, "!running_");
    // Owners make their operator not ready before destroying it; should one
    // forget, the ready list must not keep a dangling entry.
    makeNotReady();
    scheduler_.statistics().add(IoStatistics::IOOperator_InstanceCount, -1);
}

void IoOperator::beginExecution()
{
    running_ = true;
}

void IoOperator::endExecution()
{
    running_ = false;
}

void IoOperator::executionFinished() {}

bool IoOperator::wantsToContinue()
{
    return false;
}

void IoOperator::makeReady()
{
    if (readyToRun_)
        return;
    if (!running_)
        scheduler_.addReady(this);
    readyToRun_ = true;
}

void IoOperator::makeNotReady()
{
    if (!readyToRun_)
        return;
    if (!running_)
        scheduler_.removeReady(this);
    readyToRun_ = false;
}
