#pragma once

#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"

#include <memory>

class VLDoubleBreakpointEdit;
class VLExtendedBreakpointsServices;
class VLIntBreakpointEdit;
class VLRangeBreakpointEdit;

// What the panels of the value lanes (int, double, range) do alike: the
// lane, an Edit, over the parameter's minimum to maximum with services made
// from its controller, and the services let go of before they can be
// reached no more. Each panel connects the lane's double-click and hands
// the lane to setEditWidget in its own constructor. GUI thread.
template <class Edit>
class VLValueAutomationChannelPanelT : public VLAutomationChannelPanel
{
public:
    ~VLValueAutomationChannelPanelT() override;

    // The point the Set Value command edits.
    int setValueIndex() const { return setValueIndex_; }

    void viewRemoved() override;

protected:
    VLValueAutomationChannelPanelT(AutomationChannelView& view, UndoHistory& history, QWidget* parent);

    Edit* edit_ = nullptr;
    int setValueIndex_ = -1;

private:
    void releaseServices();

    std::unique_ptr<VLExtendedBreakpointsServices> services_;
};

extern template class VLValueAutomationChannelPanelT<VLIntBreakpointEdit>;
extern template class VLValueAutomationChannelPanelT<VLDoubleBreakpointEdit>;
extern template class VLValueAutomationChannelPanelT<VLRangeBreakpointEdit>;
