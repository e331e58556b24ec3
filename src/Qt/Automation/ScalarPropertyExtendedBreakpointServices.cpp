/*
 * Answers a lane's questions about locking, scaling and value text from an automation controller
 * and its scalar property. Three classes build on each other: the base supplies the lock and empty
 * answers, the linear one adds identity mapping and unit text, and the non-linear one replaces
 * only the mapping. The factory at the end chooses between the last two by the property's scale.
 */
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"

#include <new>

AutomationControllerExtendedBreakpointsServices::AutomationControllerExtendedBreakpointsServices(
    AutomationController& controller)
    : controller_(&controller)
{
}

void AutomationControllerExtendedBreakpointsServices::lock()
{
    // The lock is the dispatcher's, not the controller's own, so lanes whose controllers share a
    // dispatcher also exclude one another. Each call must be matched by unlock.
    controller_->dispatcher().automationLock().lock();
}

void AutomationControllerExtendedBreakpointsServices::unlock()
{
    controller_->dispatcher().automationLock().unlock();
}

bool AutomationControllerExtendedBreakpointsServices::scaleIsLinear()
{
    return true;
}

double AutomationControllerExtendedBreakpointsServices::valueToPosition(double)
{
    return 0.0;
}

double AutomationControllerExtendedBreakpointsServices::positionToValue(double)
{
    return 0.0;
}

QString AutomationControllerExtendedBreakpointsServices::widestValueText()
{
    return QString();
}

QString AutomationControllerExtendedBreakpointsServices::formatValue(double)
{
    return QString();
}

LinearScaleScalarPropertyExtendedBreakpointsServices::LinearScaleScalarPropertyExtendedBreakpointsServices(
    AutomationController& controller, ScalarProperty* property)
    : AutomationControllerExtendedBreakpointsServices(controller), prop_(property)
{
    VL_ASSERT_MSG(prop_ != nullptr, "prop_ != 0");
}

double LinearScaleScalarPropertyExtendedBreakpointsServices::valueToPosition(double value)
{
    // Positions are in the property's own units, not normalised to 0..1. With a range of 20 to
    // 200, the value 110 has position 110, which is halfway because the panel sets the same limits
    // as position range.
    return value;
}

double LinearScaleScalarPropertyExtendedBreakpointsServices::positionToValue(double position)
{
    return position;
}

QString LinearScaleScalarPropertyExtendedBreakpointsServices::widestValueText()
{
    const PropertyUnit* unit = prop_->unit();
    // Without a unit there is no widest text to measure, although formatValue still writes a
    // number.
    if (unit == nullptr)
        return QString();
    return QString::fromStdString(unit->widestText(prop_->minimum(), prop_->maximum()));
}

QString LinearScaleScalarPropertyExtendedBreakpointsServices::formatValue(double value)
{
    const PropertyUnit* unit = prop_->unit();
    // The fallback has six fixed decimals, so 0.5 reads "0.500000".
    if (unit == nullptr)
        return QString::number(value, 'f', 6);
    return QString::fromStdString(unit->formatValue(value));
}

NonLinearScaleScalarPropertyExtendedBreakpointsServices::NonLinearScaleScalarPropertyExtendedBreakpointsServices(
    AutomationController& controller, ScalarProperty* property)
    : LinearScaleScalarPropertyExtendedBreakpointsServices(controller, property)
{
    // The mapping methods below dereference the scale without a check, so this class must only be
    // made for a property that has one.
    VL_ASSERT_MSG(this->property().scale() != nullptr && !this->property().scale()->isLinear(),
                  "!property().scale().isLinear()");
}

bool NonLinearScaleScalarPropertyExtendedBreakpointsServices::scaleIsLinear()
{
    return false;
}

double NonLinearScaleScalarPropertyExtendedBreakpointsServices::valueToPosition(double value)
{
    return property().scale()->valueToPosition(value);
}

double NonLinearScaleScalarPropertyExtendedBreakpointsServices::positionToValue(double position)
{
    return property().scale()->positionToValue(position);
}

VLExtendedBreakpointsServices* createScalarPropertyExtendedBreakpointsServices(PropertyAutomationController& controller)
{
    auto* prop = dynamic_cast<ScalarProperty*>(&controller.property());
    VL_ASSERT_MSG(prop != nullptr, "prop_ != 0");
    const PropertyScale* scale = prop->scale();
    // A property without a scale object counts as linear, which keeps the non-linear class's
    // precondition.
    if (scale == nullptr || scale->isLinear())
        return new (std::nothrow) LinearScaleScalarPropertyExtendedBreakpointsServices(controller, prop);
    return new (std::nothrow) NonLinearScaleScalarPropertyExtendedBreakpointsServices(controller, prop);
}
