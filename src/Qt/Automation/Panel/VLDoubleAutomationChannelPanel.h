#pragma once

#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"

#include <memory>

class ScalarProperty;
class VLDoubleBreakpointEdit;
class VLExtendedBreakpointsServices;

// The lane of a double parameter: its points on a VLDoubleBreakpointEdit,
// with the Set Value command on a point (its menu, or a double-click).
class VLDoubleAutomationChannelPanel : public VLAutomationChannelPanel
{
    Q_OBJECT

public:
    VLDoubleAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history, QWidget* parent = nullptr);
    ~VLDoubleAutomationChannelPanel() override;

    VLDoubleBreakpointEdit* doubleEdit() const { return edit_; }
    // The point the Set Value command edits.
    int setValueIndex() const { return setValueIndex_; }

    void viewRemoved() override;

public slots:
    void editWidgetCustomContextMenuRequested(QPoint position) override;

protected slots:
    void breakpointEditorDoubleClicked(int item);
    // Asks for a new value of the remembered point and writes it as one undo
    // step. The dialog runs without the automation lock, so the list may
    // change meanwhile (the engine records, an undo); the answer is written
    // only when the list is still as it was read.
    void setValueTriggered();

private:
    void releaseServices();

    VLDoubleBreakpointEdit* edit_ = nullptr;
    ScalarProperty* prop_ = nullptr;
    std::unique_ptr<VLExtendedBreakpointsServices> services_;
    int setValueIndex_ = -1;
};
