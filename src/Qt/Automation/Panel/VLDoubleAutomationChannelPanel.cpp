#include "Qt/Automation/Panel/VLDoubleAutomationChannelPanel.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/Property.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLDoubleBreakpointEdit.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <algorithm>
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
    if (edit_ == nullptr || edit_->isCapturedManipulating() || isViewRemoved())
        return;
    const int item = edit_->itemIndexAt(position);
    if (item == INVALID_ITEM_INDEX) {
        popupLaneMenu(edit_->mapToGlobal(position));
        return;
    }
    setValueIndex_ = item;
    setValueAction()->setEnabled(setValueForDoubleDialogInstalled());
    popupSetValueMenu(edit_->mapToGlobal(position), SLOT(setValueTriggered()));
}

void VLDoubleAutomationChannelPanel::breakpointEditorDoubleClicked(int item)
{
    setValueIndex_ = item;
    setValueTriggered();
}

void VLDoubleAutomationChannelPanel::setValueTriggered()
{
    if (edit_ == nullptr || isViewRemoved() || edit_->doubleTimepoints() == nullptr)
        return;
    DoubleTimepoints& list = *edit_->doubleTimepoints();
    VLExtendedBreakpointsServices* services = edit_->extendedBreakpointsServices();
    const int index = setValueIndex_;
    DoubleTimepoint point{};
    std::int32_t revision = 0;
    {
        VLExtendedBreakpointsServicesLocker locker(services);
        if (index < 0 || index >= list.pointCount())
            return;
        point = list.point(index);
        revision = list.revision();
    }

    double value = point.value;
    const ControllableParameterSpec spec(&view().contraption(), view().propertyIndex());
    if (!execSetValueDialogForDouble(this, spec, value))
        return;
    // The dialog may have outlived the view.
    if (isViewRemoved() || edit_->doubleTimepoints() != &list)
        return;

    UndoHistory& history = undoHistory();
    history.beginVerb("Set Automation Value");
    {
        VLExtendedBreakpointsServicesLocker locker(services);
        if (list.revision() == revision && index < list.pointCount()) {
            DoubleTimepoints::TimepointModifier modifier(list, index);
            modifier.setPoint(DoubleTimepoint{point.time, edit_->clampValue(value)});
            modifier.commit();
        }
    }
    history.endVerb(); // no entry when nothing was written
    view().notifyChanged();
}
