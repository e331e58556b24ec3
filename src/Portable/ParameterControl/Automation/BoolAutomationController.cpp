/*
 * Once per control period, depending on the mode, the lane's value at t0 drives the property or
 * the property's value is recorded into the lane.
 */
#include "Portable/ParameterControl/Automation/BoolAutomationController.h"

BoolAutomationController::BoolAutomationController(AutomationControllerDispatcher& dispatcher,
                                                   Property& property,
                                                   AutomationControllerNotifiers* ownerNotifiers)
    : TypedPropertyAutomationController(dispatcher, property, ownerNotifiers)
{
    addPointWithCurrentValue(0.0);
}

BoolAutomationController::~BoolAutomationController() = default;

void BoolAutomationController::process(double t0, double t1, bool force)
{
    switch (mode()) {
    case playing:
    case armed: {
        // An empty lane is false all along.
        const bool value = timepoints_.valueAt(t0);
        if (force || value != property_.value())
            property_ = value;
        return;
    }
    case recordingMode: {
        timepoints_.eraseTimepointsInHalfOpenSpan(t0, t1);
        const bool value = property_.value();
        // Past the last point only a change is written; while later points remain, each period
        // writes one. With points at 5 and 30 and a period 10..20, 10 <= 30 inserts at 10.
        if (timepoints_.isEmpty() || t0 <= timepoints_.lastPointTime() || value != timepoints_.valueAt(t0))
            timepoints_.insertTimepointUnnotified(BoolTimepoint{t0, value});
        return;
    }
    default:
        return;
    }
}

// Nothing is pending here, since process writes its point within the period.
void BoolAutomationController::finishRecording() {}
