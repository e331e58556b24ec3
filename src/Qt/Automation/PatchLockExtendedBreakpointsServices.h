#pragma once

#include "Qt/Automation/VLExtendedBreakpointsServices.h"

class ContraptionContext;

// The services of the clock's time-signature lane: the audio thread reads
// the clock's list while it plays, under the patch lock, so every read for a
// paint and every change of the lane takes that lock. Values are the null
// services' (the lane shows none). The context must outlive the services.
class PatchLockExtendedBreakpointsServices final : public NullExtendedBreakpointsServices
{
public:
    explicit PatchLockExtendedBreakpointsServices(ContraptionContext& context) : context_(&context) {}

    void lock() override;
    void unlock() override;

private:
    ContraptionContext* context_;
};
