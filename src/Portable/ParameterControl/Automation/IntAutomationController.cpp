#include "Portable/ParameterControl/Automation/IntAutomationController.h"

#include <algorithm>
#include <cmath>

IntAutomationController::IntAutomationController(AutomationControllerDispatcher& dispatcher,
                                                 Property& property,
                                                 AutomationControllerNotifiers* ownerNotifiers)
    : TypedPropertyAutomationController(dispatcher, property, ownerNotifiers),
      lastRecordedValue_(property_.value())
{
    addPointWithCurrentValue(0.0);
}

IntAutomationController::~IntAutomationController() = default;

void IntAutomationController::process(double t0, double t1, bool force)
{
    switch (mode()) {
    case playing:
    case armed: {
        continuing_ = false;
        if (timepoints_.isEmpty())
            return;
        const double clamped =
            clampToRange(timepoints_.valueAt(t0), property_->minimum(), property_->maximum());
        const int32_t value = static_cast<int32_t>(std::lround(clamped));
        if (force || value != property_.value())
            property_ = value;
        return;
    }
    case recordingMode: {
        const int32_t value = property_.value();
        // A period begins where the last one ended up to the rounding of a
        // block that the engine advanced in parts (callbacks whose length is
        // no multiple of the period): that is no new pass.
        const bool continues =
            continuing_ && t0 > 0.0 && std::abs(t0 - expectedBlockStart_) <= 0.5 * (t1 - t0);
        if (!continues) {
            // A new pass: keep the lane's value up to t0, then step to the
            // recorded value there.
            const int32_t before = timepoints_.valueAt(t0);
            timepoints_.eraseTimepointsInHalfOpenSpan(t0, t1);
            if (value != before)
                timepoints_.insertTimepointUnnotified(IntTimepoint{t0, before});
            timepoints_.insertTimepointUnnotified(IntTimepoint{t0, value});
            timepoints_.insertTimepointUnnotified(IntTimepoint{t1, value});
            continuing_ = true;
        } else {
            // The point at t1 of the previous period lies at t0 (or a rounding
            // before it) and goes; a held value moves it on to t1.
            timepoints_.eraseTimepointsInHalfOpenSpan(std::min(t0, expectedBlockStart_), t1);
            timepoints_.insertTimepointUnnotified(IntTimepoint{value == lastRecordedValue_ ? t1 : t0, value});
        }
        expectedBlockStart_ = t1;
        lastRecordedValue_ = value;
        return;
    }
    default:
        // Muted.
        continuing_ = false;
        return;
    }
}

void IntAutomationController::finishRecording()
{
    continuing_ = false;
}
