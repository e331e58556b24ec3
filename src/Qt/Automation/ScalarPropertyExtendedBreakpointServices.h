#pragma once

#include "Qt/Automation/VLExtendedBreakpointsServices.h"

class AutomationController;
class PropertyAutomationController;
class ScalarProperty;

// Services of a lane without values of its own (triggers, presets): only the
// lock is real, the controller's dispatcher's automation lock.
class AutomationControllerExtendedBreakpointsServices : public VLExtendedBreakpointsServices
{
public:
    explicit AutomationControllerExtendedBreakpointsServices(AutomationController& controller);

    void lock() override;
    void unlock() override;
    bool scaleIsLinear() override;
    double valueToPosition(double value) override;
    double positionToValue(double position) override;
    QString widestValueText() override;
    QString formatValue(double value) override;

    AutomationController& controller() const { return *controller_; }

private:
    AutomationController* controller_;
};

// Services of a scalar property's automation lane: the controller's lock,
// values map onto the property's [minimum, maximum] and read as the
// property's unit writes them.
class LinearScaleScalarPropertyExtendedBreakpointsServices : public AutomationControllerExtendedBreakpointsServices
{
public:
    LinearScaleScalarPropertyExtendedBreakpointsServices(AutomationController& controller, ScalarProperty* property);

    double valueToPosition(double value) override;
    double positionToValue(double position) override;
    QString widestValueText() override;
    QString formatValue(double value) override;

    const ScalarProperty& property() const { return *prop_; }

private:
    ScalarProperty* prop_;
};

// The same for a property whose scale is not linear: positions come from the
// property's scale.
class NonLinearScaleScalarPropertyExtendedBreakpointsServices
    : public LinearScaleScalarPropertyExtendedBreakpointsServices
{
public:
    NonLinearScaleScalarPropertyExtendedBreakpointsServices(AutomationController& controller,
                                                            ScalarProperty* property);

    bool scaleIsLinear() override;
    double valueToPosition(double value) override;
    double positionToValue(double position) override;
};

// The services for a controller of a scalar property (a programming error
// otherwise): the non-linear form when the property's scale is not linear.
// Null only when allocation fails. The caller owns the result.
VLExtendedBreakpointsServices* createScalarPropertyExtendedBreakpointsServices(PropertyAutomationController& controller);
