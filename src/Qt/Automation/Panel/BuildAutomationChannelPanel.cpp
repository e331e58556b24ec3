/*
 * Picks the lane widget for an automation view: a preset controller gets the preset panel, a
 * property controller one of five panels chosen by its property's type code. The view's height is
 * raised first because VLAutomationChannelPanel::setEditWidget() sizes the panel from it.
 */
#include "Qt/Automation/Panel/BuildAutomationChannelPanel.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/PresetAutomationController.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/Property.h"
#include "Qt/Automation/Panel/VLDiscreteAutomationChannelPanel.h"
#include "Qt/Automation/Panel/VLDoubleAutomationChannelPanel.h"
#include "Qt/Automation/Panel/VLIntAutomationChannelPanel.h"
#include "Qt/Automation/Panel/VLRangeAutomationChannelPanel.h"

namespace {

// Property type codes that can be automated.
enum : int
{
    // Compared directly with Property::typeCode(), so the values must match the codes it returns.
    // 4 has no entry and ends in the default branch.
    BOOL_TYPE = 1,
    TRIGGER_TYPE = 2,
    INT_TYPE = 3,
    DOUBLE_TYPE = 5,
    RANGE_TYPE = 6,
};

constexpr int kMinimumLaneHeight = 50;

} // namespace

VLAutomationChannelPanel* buildAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history)
{
    // A height of 30 becomes 50, while 80 stays. This happens before the controller is examined,
    // so a view that yields null is raised too.
    if (view.height() < kMinimumLaneHeight)
        view.setHeight(kMinimumLaneHeight);
    AutomationController& controller = view.controller();
    if (dynamic_cast<PresetAutomationController*>(&controller) != nullptr)
        return new VLPresetAutomationChannelPanel(view, history);
    auto* property = dynamic_cast<PropertyAutomationController*>(&controller);
    if (property == nullptr)
        return nullptr;
    switch (property->property().typeCode()) {
    case DOUBLE_TYPE:
        return new VLDoubleAutomationChannelPanel(view, history);
    case TRIGGER_TYPE:
        return new VLTriggerAutomationChannelPanel(view, history);
    case BOOL_TYPE:
        return new VLBoolAutomationChannelPanel(view, history);
    case INT_TYPE:
        return new VLIntAutomationChannelPanel(view, history);
    case RANGE_TYPE:
        return new VLRangeAutomationChannelPanel(view, history);
    default:
        // Where the assertion does not stop the program, the caller gets null, as for an unknown
        // controller.
        VL_ASSERT_MSG(false, "false");
        return nullptr;
    }
}
