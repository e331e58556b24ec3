/*
 * Instantiates the continuous controller template for ranges and forwards construction to it.
 */
#include "Portable/ParameterControl/Automation/RangeAutomationController.h"

// The header declares this instantiation extern, so without this definition the template's
// out-of-line members would be unresolved at link time.
template class ContinuousAutomationController<RangeTimepoints, Range>;

RangeAutomationController::RangeAutomationController(AutomationControllerDispatcher& dispatcher,
                                                     Property& property,
                                                     AutomationControllerNotifiers* ownerNotifiers)
    : ContinuousAutomationController(dispatcher, property, ownerNotifiers)
{
}

RangeAutomationController::~RangeAutomationController() = default;
