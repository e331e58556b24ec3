/*
 * Runs the Set Value command for a lane whose points each hold a low and a high end. Menu and
 * double-click both go through setValueIndex_ to setValueTriggered, where one dialog covers both
 * ends and the answer is ordered and clamped before it is written.
 */
#include "Qt/Automation/Panel/VLRangeAutomationChannelPanel.h"

#include "Qt/Automation/Panel/LanePointSetValue.h"

#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Qt/Automation/VLRangeBreakpointEdit.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <algorithm>
#include <cstdint>

VLRangeAutomationChannelPanel::VLRangeAutomationChannelPanel(AutomationChannelView& view,
                                                             UndoHistory& history, QWidget* parent)
    : VLValueAutomationChannelPanelT(view, history, parent)
{
    // Queued, so the dialog does not open while the editor is still emitting its signal.
    connect(edit_, &VLTimelineEditWidgetStdManipBase::doubleClicked, this,
            &VLRangeAutomationChannelPanel::breakpointEditorRangeClicked, Qt::QueuedConnection);
    setEditWidget(edit_);
}

void VLRangeAutomationChannelPanel::editWidgetCustomContextMenuRequested(QPoint position)
{
    popupPointLaneMenu(edit_, position, setValueForRangeDialogInstalled(), setValueIndex_);
}

// Connected to the double-click signal, not to a single click.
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
            // The ends are sorted first and then clamped one by one. With limits 0 to 0.5, an
            // answer of 0.8 and 0.2 becomes low 0.2 and high 0.5.
            const float low = static_cast<float>(edit_->clampValue(std::min(value.low, value.high)));
            const float high = static_cast<float>(edit_->clampValue(std::max(value.low, value.high)));
            return Range{low, high};
        });
}
