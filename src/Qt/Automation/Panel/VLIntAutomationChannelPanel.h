#pragma once

#include "Qt/Automation/Panel/VLValueAutomationChannelPanelT.h"

class VLIntBreakpointEdit;

// The lane of an int parameter: its points on a VLIntBreakpointEdit,
// with the Set Value command on a point (its menu, or a double-click).
class VLIntAutomationChannelPanel : public VLValueAutomationChannelPanelT<VLIntBreakpointEdit>
{
    Q_OBJECT

public:
    VLIntAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history, QWidget* parent = nullptr);

    VLIntBreakpointEdit* intEdit() const { return edit_; }

public slots:
    void editWidgetCustomContextMenuRequested(QPoint position) override;

protected slots:
    void breakpointEditorIntClicked(int item);
    // Asks for a new value of the remembered point and writes it as one undo
    // step. The dialog runs without the automation lock, so the list may
    // change meanwhile (the engine records, an undo); the answer is written
    // only when the list is still as it was read.
    void setValueTriggered();
};
