#pragma once

#include "Portable/ParameterControl/Automation/ContinuousAutomationController.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"

extern template class ContinuousAutomationController<RangeTimepoints, Range>;

// Automates a range property: both ends play linearly and are recorded by
// one thinning recorder. A new lane holds the current range at time 0.
class RangeAutomationController final : public ContinuousAutomationController<RangeTimepoints, Range>
{
public:
    // property must be a RangeProperty.
    RangeAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                              AutomationControllerNotifiers* ownerNotifiers);
    ~RangeAutomationController() override;
};
