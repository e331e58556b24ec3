#pragma once

#include "Portable/ParameterControl/Automation/AutomationController.h"

#include <algorithm>
#include <memory>

class Property;

// A controller whose target is a property of its contraption.
class PropertyAutomationController : public AutomationController
{
public:
    // The target property (any thread; its value is atomic).
    virtual Property& property() const = 0;

protected:
    using AutomationController::AutomationController;

    // Values read from documents or pasted from another lane may lie outside
    // the property's range; playback never writes them as they are.
    static double clampToRange(double value, double minimum, double maximum)
    {
        return std::min(std::max(value, minimum), maximum);
    }
};

// A new controller for the property by its value type: bool, trigger, int,
// double or range; null for any other type (enum among them). GUI thread;
// the caller owns the controller and registers it.
std::unique_ptr<PropertyAutomationController>
createPropertyAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                                   AutomationControllerNotifiers* ownerNotifiers);
