/*
 * Runs the Set Value command for a lane of whole-number points. Menu and double-click share
 * setValueIndex_ and end in setValueTriggered, which supplies the int versions of list, dialog and
 * clamp to setLanePointValue.
 */
#include "Qt/Automation/Panel/VLIntAutomationChannelPanel.h"

#include "Qt/Automation/Panel/LanePointSetValue.h"

#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Qt/Automation/VLIntBreakpointEdit.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <cstdint>

VLIntAutomationChannelPanel::VLIntAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                                         QWidget* parent)
    : VLValueAutomationChannelPanelT(view, history, parent)
{
    // The queued connection lets the editor finish handling the mouse before the dialog opens.
    connect(edit_, &VLTimelineEditWidgetStdManipBase::doubleClicked, this,
            &VLIntAutomationChannelPanel::breakpointEditorIntClicked, Qt::QueuedConnection);
    setEditWidget(edit_);
}

void VLIntAutomationChannelPanel::editWidgetCustomContextMenuRequested(QPoint position)
{
    // The index is passed by reference: the base panel writes the point under the cursor into it,
    // and setValueTriggered reads it later.
    popupPointLaneMenu(edit_, position, setValueForIntDialogInstalled(), setValueIndex_);
}

// Despite its name this answers a double-click; it has to store the index before the command reads
// it.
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
