#pragma once

#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"

#include <memory>

class ScalarProperty;
class VLIntBreakpointEdit;
class VLExtendedBreakpointsServices;

// The lane of an int parameter: its points on a VLIntBreakpointEdit,
// with the Set Value command on a point (its menu, or a double-click).
class VLIntAutomationChannelPanel : public VLAutomationChannelPanel
{
    Q_OBJECT

public:
    VLIntAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history, QWidget* parent = nullptr);
    ~VLIntAutomationChannelPanel() override;

    VLIntBreakpointEdit* intEdit() const { return edit_; }
    // The point the Set Value command edits.
    int setValueIndex() const { return setValueIndex_; }

    void viewRemoved() override;

public slots:
    void editWidgetCustomContextMenuRequested(QPoint position) override;

protected slots:
    void breakpointEditorIntClicked(int item);
    // Asks for a new value of the remembered point and writes it as one undo
    // step. The dialog runs without the automation lock, so the list may
    // change meanwhile (the engine records, an undo); the answer is written
    // only when the list is still as it was read.
    void setValueTriggered();

private:
    void releaseServices();

    VLIntBreakpointEdit* edit_ = nullptr;
    ScalarProperty* prop_ = nullptr;
    std::unique_ptr<VLExtendedBreakpointsServices> services_;
    int setValueIndex_ = -1;
};
