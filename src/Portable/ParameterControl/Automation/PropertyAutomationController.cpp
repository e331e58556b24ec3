/*
 * Picks the concrete controller for a property from its type code and hands it to the caller as a
 * PropertyAutomationController. The dispatcher, property and notifiers are passed through
 * unchanged.
 */
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"

#include "Portable/ParameterControl/Automation/BoolAutomationController.h"
#include "Portable/ParameterControl/Automation/DoubleAutomationController.h"
#include "Portable/ParameterControl/Automation/IntAutomationController.h"
#include "Portable/ParameterControl/Automation/RangeAutomationController.h"
#include "Portable/ParameterControl/Automation/TriggerAutomationController.h"

std::unique_ptr<PropertyAutomationController>
createPropertyAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                                   AutomationControllerNotifiers* ownerNotifiers)
{
    switch (property.typeCode()) {
    case boolPropertyType:
        return std::make_unique<BoolAutomationController>(dispatcher, property, ownerNotifiers);
    case triggerPropertyType:
        return std::make_unique<TriggerAutomationController>(dispatcher, property, ownerNotifiers);
    case intPropertyType:
        return std::make_unique<IntAutomationController>(dispatcher, property, ownerNotifiers);
    case doublePropertyType:
        return std::make_unique<DoubleAutomationController>(dispatcher, property, ownerNotifiers);
    // RangeAutomationController requires a RangeProperty, and this choice rests on the type code
    // alone, so the code and the property's class must agree.
    case rangePropertyType:
        return std::make_unique<RangeAutomationController>(dispatcher, property, ownerNotifiers);
    // A caller has to test for null before registering the result, since a property of another
    // type gets no controller.
    default:
        return nullptr;
    }
}
