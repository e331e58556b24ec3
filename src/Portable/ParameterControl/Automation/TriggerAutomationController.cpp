/*
 * Turns lane points into firings of the property and, while recording, firings into lane points.
 * Each period first compares the property's change counter with the one last seen, then acts by
 * mode. Playback reads the counter again after its own firing.
 */
#include "Portable/ParameterControl/Automation/TriggerAutomationController.h"

TriggerAutomationController::TriggerAutomationController(AutomationControllerDispatcher& dispatcher,
                                                         Property& property,
                                                         AutomationControllerNotifiers* ownerNotifiers)
    : TypedPropertyAutomationController(dispatcher, property, ownerNotifiers),
      lastSeenChangeCount_(property.changeCounter())
{
}

TriggerAutomationController::~TriggerAutomationController() = default;

void TriggerAutomationController::addPointWithCurrentValue(double) {}

void TriggerAutomationController::process(double t0, double t1, bool)
{
    const int32_t count = property_->changeCounter();
    const bool fired = count != lastSeenChangeCount_;
    // Stored in every mode, before the switch can return: a firing seen while playing would
    // otherwise still count as new when recording starts.
    lastSeenChangeCount_ = count;

    switch (mode()) {
    case playing:
    case armed: {
        const int32_t first = timepoints_.indexOfFirstPointAtOrAfter(t0);
        if (first < 0)
            return;
        for (int32_t i = first; i < timepoints_.pointCount() && timepoints_.pointTime(i) < t1; ++i) {
            property_ = Trigger{};
            lastSeenChangeCount_ = property_->changeCounter();
        }
        return;
    }
    case recordingMode:
        // Erased before the insertion, because the new point at t0 lies inside the erased span.
        timepoints_.eraseTimepointsInHalfOpenSpan(t0, t1);
        if (fired)
            timepoints_.insertTimepointUnnotified(TriggerTimepoint{t0, Trigger{}});
        return;
    default:
        return;
    }
}

void TriggerAutomationController::finishRecording() {}
