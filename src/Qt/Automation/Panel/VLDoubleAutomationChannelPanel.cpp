#include "Qt/Automation/Panel/VLDoubleAutomationChannelPanel.h"

#include "Qt/Automation/Panel/LanePointSetValue.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/Property.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLDoubleBreakpointEdit.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <cstdint>

VLDoubleAutomationChannelPanel::VLDoubleAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                                               QWidget* parent)
    : VLAutomationChannelPanel(view, history, parent)
{
    auto* controller = dynamic_cast<PropertyAutomationController*>(&view.controller());
    prop_ = controller != nullptr ? dynamic_cast<ScalarProperty*>(&controller->property()) : nullptr;
    VL_ASSERT_MSG(prop_ != 0, "prop_ != 0");

    edit_ = new VLDoubleBreakpointEdit(this);
    if (controller != nullptr)
        services_.reset(createScalarPropertyExtendedBreakpointsServices(*controller));
    edit_->setExtendedBreakpointsServices(services_ ? services_.get() : VLExtendedBreakpointsServices::nullServices());
    edit_->setTimepoints(dynamic_cast<DoubleTimepoints*>(&view.controller().timepoints()));
    if (prop_ != nullptr) {
        edit_->setValueRange(prop_->minimum(), prop_->maximum());
        edit_->setPositionRange(prop_->minimum(), prop_->maximum());
    }
    edit_->update();
    connect(edit_, &VLTimelineEditWidgetStdManipBase::doubleClicked, this,
            &VLDoubleAutomationChannelPanel::breakpointEditorDoubleClicked, Qt::QueuedConnection);
    setEditWidget(edit_);
}

VLDoubleAutomationChannelPanel::~VLDoubleAutomationChannelPanel()
{
    releaseServices();
}

void VLDoubleAutomationChannelPanel::releaseServices()
{
    // The lane may still paint or be torn down after this: it must not
    // reach services that are gone.
    if (edit_ != nullptr)
        edit_->setExtendedBreakpointsServices(VLExtendedBreakpointsServices::nullServices());
    services_.reset();
}

void VLDoubleAutomationChannelPanel::viewRemoved()
{
    if (edit_ != nullptr) {
        edit_->cancelManipulation();
        edit_->setTimepoints(nullptr);
    }
    releaseServices();
    VLAutomationChannelPanel::viewRemoved();
}

void VLDoubleAutomationChannelPanel::editWidgetCustomContextMenuRequested(QPoint position)
{
    popupPointLaneMenu(edit_, position, setValueForDoubleDialogInstalled(), setValueIndex_);
}

void VLDoubleAutomationChannelPanel::breakpointEditorDoubleClicked(int item)
{
    setValueIndex_ = item;
    setValueTriggered();
}

void VLDoubleAutomationChannelPanel::setValueTriggered()
{
    setLanePointValue<DoubleTimepoints>(
        *this, edit_, setValueIndex_, [](VLDoubleBreakpointEdit& edit) { return edit.doubleTimepoints(); },
        [this](const ControllableParameterSpec& spec, auto& value) {
            return execSetValueDialogForDouble(this, spec, value);
        },
        [this](double value) { return edit_->clampValue(value); });
}
