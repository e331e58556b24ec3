#pragma once

#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"

#include <memory>

class VLDiscreteBreakpointEditBase;
class VLExtendedBreakpointsServices;
class PresetBank;
class QBitArray;
class QMenu;
class VLBoolBreakpointEdit;
class VLPresetBreakpointEdit;
class VLTriggerBreakpointEdit;

// What the lanes of triggers, bools and presets share: a lane of fixed
// height whose services give it the controller's lock alone. GUI thread.
class VLDiscreteAutomationChannelPanel : public VLAutomationChannelPanel
{
    Q_OBJECT

public:
    VLDiscreteAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                     QWidget* parent = nullptr);
    ~VLDiscreteAutomationChannelPanel() override;

    bool isHeightResizable() const override { return false; }
    void viewRemoved() override;

protected:
    // Gives the lane the controller's services and installs it; the list is
    // set by the caller first.
    void installLane(VLDiscreteBreakpointEditBase* lane);
    // Called when the view goes: the lane lets go of its list.
    virtual void detachList() = 0;

private:
    void releaseServices();

    VLDiscreteBreakpointEditBase* lane_ = nullptr;
    std::unique_ptr<VLExtendedBreakpointsServices> services_;
};

// The lane of a trigger parameter.
class VLTriggerAutomationChannelPanel : public VLDiscreteAutomationChannelPanel
{
    Q_OBJECT

public:
    VLTriggerAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                    QWidget* parent = nullptr);
    ~VLTriggerAutomationChannelPanel() override;

    VLTriggerBreakpointEdit* triggerEdit() const { return edit_; }

protected:
    void detachList() override;

private:
    VLTriggerBreakpointEdit* edit_ = nullptr;
};

// The lane of a bool parameter.
class VLBoolAutomationChannelPanel : public VLDiscreteAutomationChannelPanel
{
    Q_OBJECT

public:
    VLBoolAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                 QWidget* parent = nullptr);
    ~VLBoolAutomationChannelPanel() override;

    VLBoolBreakpointEdit* boolEdit() const { return edit_; }

protected:
    void detachList() override;

private:
    VLBoolBreakpointEdit* edit_ = nullptr;
};

// The lane of a contraption's preset number. It answers the lane's
// questions from the contraption's preset bank, and repaints the lane
// whenever the bank changes.
class VLPresetAutomationChannelPanel : public VLDiscreteAutomationChannelPanel
{
    Q_OBJECT

public:
    VLPresetAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                   QWidget* parent = nullptr);
    ~VLPresetAutomationChannelPanel() override;

    VLPresetBreakpointEdit* presetEdit() const { return edit_; }

protected slots:
    void editorUpdatePresetItemText(QString* itemText, int presetNumber1Based);
    void editorUpdatePresetMenuActions(QMenu* menu);
    void editorUpdatePresetAvailableStates(QBitArray* presetsAvailableFlags);

protected:
    void detachList() override;

private:
    void bankChanged(PresetBank* bank);

    VLPresetBreakpointEdit* edit_ = nullptr;
    PresetBank* bank_ = nullptr;
};
