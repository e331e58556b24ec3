#pragma once

#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/PropertyRef.h"

#include <cstdint>

// Automates an int property. Recording writes the value of every period,
// and while the value holds only one trailing point moves along with the
// recording, so a constant stretch leaves a point at each end.
class IntAutomationController final : public PropertyAutomationController
{
public:
    // property must be an IntProperty.
    IntAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                            AutomationControllerNotifiers* ownerNotifiers);
    ~IntAutomationController() override;

    AbstractTimepointList& timepoints() override { return timepoints_; }
    const AbstractTimepointList& timepointsConst() const override { return timepoints_; }
    IntTimepoints& intTimepoints() { return timepoints_; }

    void addPointWithCurrentValue(double t) override;
    void process(double t0, double t1, bool force) override;
    void finishRecording() override;
    Property& property() const override { return property_.property(); }

protected:
    void prepareRecording() override;

private:
    IntTimepoints timepoints_;
    PropertyRef<int32_t> property_;
    // Audio-thread state of a recording pass.
    bool continuing_ = false;
    double expectedBlockStart_ = -1.0;
    int32_t lastRecordedValue_;
};
