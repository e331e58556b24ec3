#pragma once

#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Portable/ParameterControl/Automation/TypedPropertyAutomationController.h"

// Automates a bool property; a new lane holds the current value at time 0.
// Playback writes the property only when the lane's value differs from it
// (or a locate forces it).
class BoolAutomationController final : public TypedPropertyAutomationController<BoolTimepoints, bool>
{
public:
    // property must be a BoolProperty.
    BoolAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                             AutomationControllerNotifiers* ownerNotifiers);
    ~BoolAutomationController() override;

    BoolTimepoints& boolTimepoints() { return timepoints_; }

    void process(double t0, double t1, bool force) override;
    void finishRecording() override;
};
