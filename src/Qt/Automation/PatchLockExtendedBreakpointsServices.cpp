/*
 * Turns a lane's lock and unlock calls into taking and releasing the context's patch lock.
 */
#include "Qt/Automation/PatchLockExtendedBreakpointsServices.h"

#include "Portable/PatchCore/ContraptionContext.h"

void PatchLockExtendedBreakpointsServices::lock()
{
    context_->lockPatch();
}

void PatchLockExtendedBreakpointsServices::unlock()
{
    context_->unlockPatch();
}
