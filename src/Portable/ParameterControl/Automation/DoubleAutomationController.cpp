/*
 * Holds the one compiled copy of the continuous controller for double lanes; construction only
 * forwards to that base.
 */
#include "Portable/ParameterControl/Automation/DoubleAutomationController.h"

// Pairs with the header's extern declaration, which leaves including files to link against this
// instantiation.
template class ContinuousAutomationController<DoubleTimepoints, double>;

DoubleAutomationController::DoubleAutomationController(AutomationControllerDispatcher& dispatcher,
                                                       Property& property,
                                                       AutomationControllerNotifiers* ownerNotifiers)
    : ContinuousAutomationController(dispatcher, property, ownerNotifiers)
{
}

DoubleAutomationController::~DoubleAutomationController() = default;
