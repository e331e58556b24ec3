#pragma once

#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/PropertyRef.h"

// Automates a bool property; a new lane holds the current value at time 0.
// Playback writes the property only when the lane's value differs from it
// (or a locate forces it).
class BoolAutomationController final : public PropertyAutomationController
{
public:
    // property must be a BoolProperty.
    BoolAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                             AutomationControllerNotifiers* ownerNotifiers);
    ~BoolAutomationController() override;

    AbstractTimepointList& timepoints() override { return timepoints_; }
    const AbstractTimepointList& timepointsConst() const override { return timepoints_; }
    BoolTimepoints& boolTimepoints() { return timepoints_; }

    void addPointWithCurrentValue(double t) override;
    void process(double t0, double t1, bool force) override;
    void finishRecording() override;
    Property& property() const override { return property_.property(); }

protected:
    void prepareRecording() override;

private:
    BoolTimepoints timepoints_;
    PropertyRef<bool> property_;
};
