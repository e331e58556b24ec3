#pragma once

#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/TypedPropertyAutomationController.h"

#include <cstdint>

// Automates an int property. Recording writes the value of every period,
// and while the value holds only one trailing point moves along with the
// recording, so a constant stretch leaves a point at each end.
class IntAutomationController final : public TypedPropertyAutomationController<IntTimepoints, int32_t>
{
public:
    // property must be an IntProperty.
    IntAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                            AutomationControllerNotifiers* ownerNotifiers);
    ~IntAutomationController() override;

    IntTimepoints& intTimepoints() { return timepoints_; }

    void process(double t0, double t1, bool force) override;
    void finishRecording() override;

private:
    // Audio-thread state of a recording pass.
    bool continuing_ = false;
    double expectedBlockStart_ = -1.0;
    int32_t lastRecordedValue_;
};
