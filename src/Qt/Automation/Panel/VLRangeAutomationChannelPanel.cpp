#include "Qt/Automation/Panel/VLRangeAutomationChannelPanel.h"

#include "Qt/Automation/Panel/LanePointSetValue.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Portable/Property/Property.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLRangeBreakpointEdit.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <algorithm>
#include <cstdint>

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
    connect(edit_, &VLTimelineEditWidgetStdManipBase::doubleClicked, this,
            &VLRangeAutomationChannelPanel::breakpointEditorRangeClicked, Qt::QueuedConnection);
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

void VLRangeAutomationChannelPanel::editWidgetCustomContextMenuRequested(QPoint position)
{
    popupPointLaneMenu(edit_, position, setValueForRangeDialogInstalled(), setValueIndex_);
}

void VLRangeAutomationChannelPanel::breakpointEditorRangeClicked(int item)
{
    setValueIndex_ = item;
    setValueTriggered();
}

void VLRangeAutomationChannelPanel::setValueTriggered()
{
    // The parameter's own Set Value dialog over both ends; it hands them
    // back in order and within the parameter's range.
    setLanePointValue<RangeTimepoints>(
        *this, edit_, setValueIndex_, [](VLRangeBreakpointEdit& edit) { return edit.rangeTimepoints(); },
        [this](const ControllableParameterSpec& spec, auto& value) {
            return execSetValueDialogForRange(this, spec, value);
        },
        [this](Range value) {
            const float low = static_cast<float>(edit_->clampValue(std::min(value.low, value.high)));
            const float high = static_cast<float>(edit_->clampValue(std::max(value.low, value.high)));
            return Range{low, high};
        });
}
