/*
 * Plays and records a lane of preset numbers against a PresetBank. During playback, process finds
 * the last point before the period's end and recalls its preset; during recording it replaces the
 * period's points with the bank's current number. Preset 0 means none is selected, so it is never
 * written to the lane.
 */
#include "Portable/ParameterControl/Automation/PresetAutomationController.h"

#include "Portable/Property/PresetBank.h"

PresetAutomationController::PresetAutomationController(AutomationControllerNotifiers* ownerNotifiers,
                                                       AutomationControllerDispatcher& dispatcher,
                                                       PresetBank& presetBank)
    : AutomationController(dispatcher, ownerNotifiers), timepoints_(this), presetBank_(&presetBank)
{
    addPointWithCurrentValue(0.0);
}

PresetAutomationController::~PresetAutomationController() = default;

void PresetAutomationController::addPointWithCurrentValue(double t)
{
    const int32_t current = presetBank_->currentPreset();
    if (current != 0)
        timepoints_.insertPoint(PresetTimepoint{t, current});
}

void PresetAutomationController::process(double t0, double t1, bool force)
{
    switch (mode()) {
    case playing:
    case armed: {
        // A point inside the period applies from its start.
        const int32_t last = timepoints_.indexOfLastPointBefore(t1);
        // With no point before t1 the bank keeps its current preset.
        if (last < 0)
            return;
        const int32_t number = timepoints_.point(last).value;
        // Without force, a preset that is already current is not recalled again in each period.
        if (force || number != presetBank_->currentPreset())
            presetBank_->recallPresetRt(number);
        return;
    }
    case recordingMode: {
        const int32_t current = presetBank_->currentPreset();
        if (current == 0)
            return;
        timepoints_.eraseTimepointsInHalfOpenSpan(t0, t1);
        // isEmpty comes first because an empty lane reads as preset 1, which would hide a recorded
        // 1. With a last point {0, 3} and preset 3 still current, the period from 10 adds nothing;
        // preset 5 adds {10, 5}.
        if (timepoints_.isEmpty() || t0 <= timepoints_.lastPointTime() || current != timepoints_.valueAt(t0))
            timepoints_.insertTimepointUnnotified(PresetTimepoint{t0, current});
        return;
    }
    default:
        return;
    }
}

// Nothing is left to flush, as process writes its points straight into the lane.
void PresetAutomationController::finishRecording() {}

void PresetAutomationController::prepareRecording()
{
    keepRecordingRoom(timepoints_);
}

std::unique_ptr<PresetAutomationController>
createPresetAutomationController(AutomationControllerNotifiers* ownerNotifiers,
                                 AutomationControllerDispatcher& dispatcher, PresetBank& presetBank)
{
    return std::make_unique<PresetAutomationController>(ownerNotifiers, dispatcher, presetBank);
}
