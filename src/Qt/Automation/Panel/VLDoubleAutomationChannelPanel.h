#pragma once

#include "Qt/Automation/Panel/VLValueAutomationChannelPanelT.h"

class VLDoubleBreakpointEdit;

// The lane of a double parameter: its points on a VLDoubleBreakpointEdit,
// with the Set Value command on a point (its menu, or a double-click).
class VLDoubleAutomationChannelPanel : public VLValueAutomationChannelPanelT<VLDoubleBreakpointEdit>
{
    Q_OBJECT

public:
    VLDoubleAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                   QWidget* parent = nullptr);

    VLDoubleBreakpointEdit* doubleEdit() const { return edit_; }

public slots:
    void editWidgetCustomContextMenuRequested(QPoint position) override;

protected slots:
    void breakpointEditorDoubleClicked(int item);
    // Asks for a new value of the remembered point and writes it as one undo
    // step. The dialog runs without the automation lock, so the list may
    // change meanwhile (the engine records, an undo); the answer is written
    // only when the list is still as it was read.
    void setValueTriggered();
};
