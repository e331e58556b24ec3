#pragma once

#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/ParameterControl/Automation/TypedPropertyAutomationController.h"

#include <cstdint>

// Automates a trigger property: playback fires the property for every point
// in the period; recording writes a point at the start of a period when the
// property was fired since the previous one. A new lane is empty.
class TriggerAutomationController final : public TypedPropertyAutomationController<TriggerTimepoints, Trigger>
{
public:
    // property must be a TriggerProperty.
    TriggerAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                                AutomationControllerNotifiers* ownerNotifiers);
    ~TriggerAutomationController() override;

    TriggerTimepoints& triggerTimepoints() { return timepoints_; }

    // Nothing: a trigger has no current value to keep.
    void addPointWithCurrentValue(double t) override;
    void process(double t0, double t1, bool force) override;
    void finishRecording() override;

private:
    // The change count as last seen, so that playback's own firing is not
    // taken for the user's.
    int32_t lastSeenChangeCount_;
};
