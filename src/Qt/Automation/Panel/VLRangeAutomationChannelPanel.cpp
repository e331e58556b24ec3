#include "Qt/Automation/Panel/VLRangeAutomationChannelPanel.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Portable/Property/Property.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLRangeBreakpointEdit.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/Foundation/UndoHistory.h"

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
    if (edit_ == nullptr || edit_->isCapturedManipulating() || isViewRemoved())
        return;
    const int item = edit_->itemIndexAt(position);
    if (item == INVALID_ITEM_INDEX) {
        popupLaneMenu(edit_->mapToGlobal(position));
        return;
    }
    setValueIndex_ = item;
    setValueAction()->setEnabled(setValueForRangeDialogInstalled());
    popupSetValueMenu(edit_->mapToGlobal(position), SLOT(setValueTriggered()));
}

void VLRangeAutomationChannelPanel::breakpointEditorRangeClicked(int item)
{
    setValueIndex_ = item;
    setValueTriggered();
}

void VLRangeAutomationChannelPanel::setValueTriggered()
{
    if (edit_ == nullptr || isViewRemoved() || edit_->rangeTimepoints() == nullptr)
        return;
    RangeTimepoints& list = *edit_->rangeTimepoints();
    VLExtendedBreakpointsServices* services = edit_->extendedBreakpointsServices();
    const int index = setValueIndex_;
    RangeTimepoint point{};
    std::int32_t revision = 0;
    {
        VLExtendedBreakpointsServicesLocker locker(services);
        if (index < 0 || index >= list.pointCount())
            return;
        point = list.point(index);
        revision = list.revision();
    }

    // The parameter's own Set Value dialog over both ends; it hands them
    // back in order and within the parameter's range.
    Range value = point.value;
    const ControllableParameterSpec spec(&view().contraption(), view().propertyIndex());
    if (!execSetValueDialogForRange(this, spec, value))
        return;
    // The dialog may have outlived the view.
    if (isViewRemoved() || edit_->rangeTimepoints() != &list)
        return;

    UndoHistory& history = undoHistory();
    history.beginVerb("Set Automation Value");
    {
        VLExtendedBreakpointsServicesLocker locker(services);
        if (list.revision() == revision && index < list.pointCount()) {
            RangeTimepoints::TimepointModifier modifier(list, index);
            const float low = static_cast<float>(edit_->clampValue(std::min(value.low, value.high)));
            const float high = static_cast<float>(edit_->clampValue(std::max(value.low, value.high)));
            modifier.setPoint(RangeTimepoint{point.time, Range{low, high}});
            modifier.commit();
        }
    }
    history.endVerb(); // no entry when nothing was written
    view().notifyChanged();
}
