/*
 * Runs the Set Value command for a lane of double points. The context menu and a double-click both
 * leave the point's index in setValueIndex_ and lead to setValueTriggered, which hands
 * setLanePointValue the ways to find the list, ask the user and clamp the answer.
 */
#include "Qt/Automation/Panel/VLDoubleAutomationChannelPanel.h"

#include "Qt/Automation/Panel/LanePointSetValue.h"

#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Qt/Automation/VLDoubleBreakpointEdit.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <cstdint>

VLDoubleAutomationChannelPanel::VLDoubleAutomationChannelPanel(AutomationChannelView& view,
                                                               UndoHistory& history, QWidget* parent)
    : VLValueAutomationChannelPanelT(view, history, parent)
{
    // Queued, so that the slot and its dialog run from the event loop and not inside the editor's
    // own mouse handling.
    connect(edit_, &VLTimelineEditWidgetStdManipBase::doubleClicked, this,
            &VLDoubleAutomationChannelPanel::breakpointEditorDoubleClicked, Qt::QueuedConnection);
    setEditWidget(edit_);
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
    // The answer passes through the editor's clampValue, which keeps it within the lane's limits.
    setLanePointValue<DoubleTimepoints>(
        *this, edit_, setValueIndex_, [](VLDoubleBreakpointEdit& edit) { return edit.doubleTimepoints(); },
        [this](const ControllableParameterSpec& spec, auto& value) {
            return execSetValueDialogForDouble(this, spec, value);
        },
        [this](double value) { return edit_->clampValue(value); });
}
