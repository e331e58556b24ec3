#pragma once

#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/Property/PropertyRef.h"

#include <cstdint>

// Automates a trigger property: playback fires the property for every point
// in the period; recording writes a point at the start of a period when the
// property was fired since the previous one. A new lane is empty.
class TriggerAutomationController final : public PropertyAutomationController
{
public:
    // property must be a TriggerProperty.
    TriggerAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                                AutomationControllerNotifiers* ownerNotifiers);
    ~TriggerAutomationController() override;

    AbstractTimepointList& timepoints() override { return timepoints_; }
    const AbstractTimepointList& timepointsConst() const override { return timepoints_; }
    TriggerTimepoints& triggerTimepoints() { return timepoints_; }

    // Nothing: a trigger has no current value to keep.
    void addPointWithCurrentValue(double t) override;
    void process(double t0, double t1, bool force) override;
    void finishRecording() override;
    Property& property() const override { return property_.property(); }

protected:
    void prepareRecording() override;

private:
    TriggerTimepoints timepoints_;
    PropertyRef<Trigger> property_;
    // The change count as last seen, so that playback's own firing is not
    // taken for the user's.
    int32_t lastSeenChangeCount_;
};
