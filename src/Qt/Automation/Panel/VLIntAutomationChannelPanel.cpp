#include "Qt/Automation/Panel/VLIntAutomationChannelPanel.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/Property.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLIntBreakpointEdit.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <algorithm>
#include <cmath>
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
    if (edit_ == nullptr || edit_->isCapturedManipulating() || isViewRemoved())
        return;
    const int item = edit_->itemIndexAt(position);
    if (item == INVALID_ITEM_INDEX) {
        popupLaneMenu(edit_->mapToGlobal(position));
        return;
    }
    setValueIndex_ = item;
    setValueAction()->setEnabled(setValueForIntDialogInstalled());
    popupSetValueMenu(edit_->mapToGlobal(position), SLOT(setValueTriggered()));
}

void VLIntAutomationChannelPanel::breakpointEditorIntClicked(int item)
{
    setValueIndex_ = item;
    setValueTriggered();
}

void VLIntAutomationChannelPanel::setValueTriggered()
{
    if (edit_ == nullptr || isViewRemoved() || edit_->intTimepoints() == nullptr)
        return;
    IntTimepoints& list = *edit_->intTimepoints();
    VLExtendedBreakpointsServices* services = edit_->extendedBreakpointsServices();
    const int index = setValueIndex_;
    IntTimepoint point{};
    std::int32_t revision = 0;
    {
        VLExtendedBreakpointsServicesLocker locker(services);
        if (index < 0 || index >= list.pointCount())
            return;
        point = list.point(index);
        revision = list.revision();
    }

    // The parameter's own Set Value dialog in integer mode, over the point's
    // whole number.
    int32_t value = point.value;
    const ControllableParameterSpec spec(&view().contraption(), view().propertyIndex());
    if (!execSetValueDialogForInt(this, spec, value))
        return;
    // The dialog may have outlived the view.
    if (isViewRemoved() || edit_->intTimepoints() != &list)
        return;

    UndoHistory& history = undoHistory();
    history.beginVerb("Set Automation Value");
    {
        VLExtendedBreakpointsServicesLocker locker(services);
        if (list.revision() == revision && index < list.pointCount()) {
            IntTimepoints::TimepointModifier modifier(list, index);
            modifier.setPoint(IntTimepoint{point.time, static_cast<int32_t>(edit_->clampValue(value))});
            modifier.commit();
        }
    }
    history.endVerb(); // no entry when nothing was written
    view().notifyChanged();
}
