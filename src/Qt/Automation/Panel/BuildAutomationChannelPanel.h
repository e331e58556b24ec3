#pragma once

#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"

class AutomationChannelView;
class UndoHistory;

// A lane of the controller kinds whose editors are still to come (bool,
// trigger, int, range, the preset number): titled like the others, with
// working header buttons, and a disabled edit widget that offers nothing to
// edit, so that rows and view indices stay equal.
class VLPlaceholderAutomationChannelPanel : public VLAutomationChannelPanel
{
    Q_OBJECT

public:
    // heightResizable: as the lane's own editor will answer.
    VLPlaceholderAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history, bool heightResizable,
                                        QWidget* parent = nullptr);

    bool isHeightResizable() const override { return heightResizable_; }
    bool isLaneEditable() const override { return false; }

private:
    bool heightResizable_;
};

// The panel for a lane of the document: by the kind of its controller and
// the type of its property. A view lower than 50 pixels is raised to 50
// first. Null for a controller of neither kind.
VLAutomationChannelPanel* buildAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history);
