#include "Qt/Automation/Panel/VLRangeAutomationChannelPanel.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Portable/Property/Property.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLRangeBreakpointEdit.h"

VLRangeAutomationChannelPanel::VLRangeAutomationChannelPanel(AutomationChannelView& view,
                                                             UndoHistory& history, QWidget* parent)
    : VLAutomationChannelPanel(view, history, parent)
{
    auto* controller = dynamic_cast<PropertyAutomationController*>(&view.controller());
    auto* prop = controller != nullptr ? dynamic_cast<ScalarProperty*>(&controller->property()) : nullptr;
    VL_ASSERT_MSG(prop != 0, "prop_ != 0");

    edit_ = new VLRangeBreakpointEdit(this);
    if (controller != nullptr)
        services_.reset(createScalarPropertyExtendedBreakpointsServices(*controller));
    edit_->setExtendedBreakpointsServices(services_ ? services_.get()
                                                    : VLExtendedBreakpointsServices::nullServices());
    edit_->setTimepoints(dynamic_cast<RangeTimepoints*>(&view.controller().timepoints()));
    if (prop != nullptr) {
        edit_->setValueRange(prop->minimum(), prop->maximum());
        edit_->setPositionRange(prop->minimum(), prop->maximum());
    }
    edit_->update();
    setEditWidget(edit_);
}

VLRangeAutomationChannelPanel::~VLRangeAutomationChannelPanel()
{
    releaseServices();
}

void VLRangeAutomationChannelPanel::releaseServices()
{
    if (edit_ != nullptr)
        edit_->setExtendedBreakpointsServices(VLExtendedBreakpointsServices::nullServices());
    services_.reset();
}

void VLRangeAutomationChannelPanel::viewRemoved()
{
    if (edit_ != nullptr) {
        edit_->cancelManipulation();
        edit_->setTimepoints(nullptr);
    }
    releaseServices();
    VLAutomationChannelPanel::viewRemoved();
}
