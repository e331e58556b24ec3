#pragma once

#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/PresetTimepoints.h"

#include <memory>

class PresetBank;

// Automates a contraption's preset number: playback recalls the preset of
// the last point before the period's end through the bank's real-time side;
// recording writes the current preset number. A new lane holds the current
// preset at time 0, or nothing while no preset is selected.
class PresetAutomationController final : public AutomationController
{
public:
    // presetBank: the contraption's, which outlives the controller.
    PresetAutomationController(AutomationControllerNotifiers* ownerNotifiers,
                               AutomationControllerDispatcher& dispatcher, PresetBank& presetBank);
    ~PresetAutomationController() override;

    AbstractTimepointList& timepoints() override { return timepoints_; }
    const AbstractTimepointList& timepointsConst() const override { return timepoints_; }
    PresetTimepoints& presetTimepoints() { return timepoints_; }

    void addPointWithCurrentValue(double t) override;
    void process(double t0, double t1, bool force) override;
    void finishRecording() override;

protected:
    void prepareRecording() override;

private:
    PresetTimepoints timepoints_;
    PresetBank* presetBank_;
};

// GUI thread; the caller owns the controller and registers it.
std::unique_ptr<PresetAutomationController>
createPresetAutomationController(AutomationControllerNotifiers* ownerNotifiers,
                                 AutomationControllerDispatcher& dispatcher, PresetBank& presetBank);
