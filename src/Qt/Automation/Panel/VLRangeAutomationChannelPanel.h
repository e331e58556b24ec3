#pragma once

#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"

#include <memory>

class VLExtendedBreakpointsServices;
class VLRangeBreakpointEdit;

// The lane of a range parameter: its points on a VLRangeBreakpointEdit over
// the property's minimum to maximum. GUI thread.
class VLRangeAutomationChannelPanel : public VLAutomationChannelPanel
{
    Q_OBJECT

public:
    VLRangeAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                  QWidget* parent = nullptr);
    ~VLRangeAutomationChannelPanel() override;

    VLRangeBreakpointEdit* rangeEdit() const { return edit_; }

    void viewRemoved() override;

private:
    void releaseServices();

    VLRangeBreakpointEdit* edit_ = nullptr;
    std::unique_ptr<VLExtendedBreakpointsServices> services_;
};
