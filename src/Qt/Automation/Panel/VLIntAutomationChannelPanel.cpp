#include "Qt/Automation/Panel/VLIntAutomationChannelPanel.h"

#include "Qt/Automation/Panel/LanePointSetValue.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/Property.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLIntBreakpointEdit.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <cstdint>

VLIntAutomationChannelPanel::VLIntAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                                         QWidget* parent)
    : VLAutomationChannelPanel(view, history, parent)
{
    auto* controller = dynamic_cast<PropertyAutomationController*>(&view.controller());
    prop_ = controller != nullptr ? dynamic_cast<ScalarProperty*>(&controller->property()) : nullptr;
    VL_ASSERT_MSG(prop_ != 0, "prop_ != 0");

    edit_ = new VLIntBreakpointEdit(this);
    if (controller != nullptr)
        services_.reset(createScalarPropertyExtendedBreakpointsServices(*controller));
    edit_->setExtendedBreakpointsServices(services_ ? services_.get()
                                                    : VLExtendedBreakpointsServices::nullServices());
    edit_->setTimepoints(dynamic_cast<IntTimepoints*>(&view.controller().timepoints()));
    if (prop_ != nullptr) {
        edit_->setValueRange(prop_->minimum(), prop_->maximum());
        edit_->setPositionRange(prop_->minimum(), prop_->maximum());
    }
    edit_->update();
    connect(edit_, &VLTimelineEditWidgetStdManipBase::doubleClicked, this,
            &VLIntAutomationChannelPanel::breakpointEditorIntClicked, Qt::QueuedConnection);
    setEditWidget(edit_);
}

VLIntAutomationChannelPanel::~VLIntAutomationChannelPanel()
{
    releaseServices();
}

void VLIntAutomationChannelPanel::releaseServices()
{
    // The lane may still paint or be torn down after this: it must not
    // reach services that are gone.
    if (edit_ != nullptr)
        edit_->setExtendedBreakpointsServices(VLExtendedBreakpointsServices::nullServices());
    services_.reset();
}

void VLIntAutomationChannelPanel::viewRemoved()
{
    if (edit_ != nullptr) {
        edit_->cancelManipulation();
        edit_->setTimepoints(nullptr);
    }
    releaseServices();
    VLAutomationChannelPanel::viewRemoved();
}

void VLIntAutomationChannelPanel::editWidgetCustomContextMenuRequested(QPoint position)
{
    popupPointLaneMenu(edit_, position, setValueForIntDialogInstalled(), setValueIndex_);
}

void VLIntAutomationChannelPanel::breakpointEditorIntClicked(int item)
{
    setValueIndex_ = item;
    setValueTriggered();
}

void VLIntAutomationChannelPanel::setValueTriggered()
{
    // The parameter's own Set Value dialog in integer mode, over the point's
    // whole number.
    setLanePointValue<IntTimepoints>(
        *this, edit_, setValueIndex_, [](VLIntBreakpointEdit& edit) { return edit.intTimepoints(); },
        [this](const ControllableParameterSpec& spec, auto& value) {
            return execSetValueDialogForInt(this, spec, value);
        },
        [this](int32_t value) { return static_cast<int32_t>(edit_->clampValue(value)); });
}
