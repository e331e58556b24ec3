#pragma once

#include "Portable/ParameterControl/Automation/ContinuousAutomationController.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"

extern template class ContinuousAutomationController<DoubleTimepoints, double>;

// Automates a double property: linear playback, thinned recording. A new
// lane holds the current value at time 0.
class DoubleAutomationController final : public ContinuousAutomationController<DoubleTimepoints, double>
{
public:
    // property must be a DoubleProperty.
    DoubleAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                               AutomationControllerNotifiers* ownerNotifiers);
    ~DoubleAutomationController() override;
};
