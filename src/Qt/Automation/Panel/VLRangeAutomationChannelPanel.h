#pragma once

#include "Qt/Automation/Panel/VLValueAutomationChannelPanelT.h"

class VLRangeBreakpointEdit;

// The lane of a range parameter: its points on a VLRangeBreakpointEdit over
// the property's minimum to maximum, with the Set Value command on a point
// (its menu, or a double-click) for both ends at once. GUI thread.
class VLRangeAutomationChannelPanel : public VLValueAutomationChannelPanelT<VLRangeBreakpointEdit>
{
    Q_OBJECT

public:
    VLRangeAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                  QWidget* parent = nullptr);

    VLRangeBreakpointEdit* rangeEdit() const { return edit_; }

public slots:
    void editWidgetCustomContextMenuRequested(QPoint position) override;

protected slots:
    void breakpointEditorRangeClicked(int item);
    // Asks for the remembered point's new ends and writes them as one undo
    // step, only when the list is still as it was read (the dialog runs
    // without the automation lock).
    void setValueTriggered();
};
