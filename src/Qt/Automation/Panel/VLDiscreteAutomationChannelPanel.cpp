#include "Qt/Automation/Panel/VLDiscreteAutomationChannelPanel.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLBoolBreakpointEdit.h"
#include "Qt/Automation/VLDiscreteBreakpointEdit.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTriggerBreakpointEdit.h"

#include <new>

VLDiscreteAutomationChannelPanel::VLDiscreteAutomationChannelPanel(AutomationChannelView& view,
                                                                   UndoHistory& history, QWidget* parent)
    : VLAutomationChannelPanel(view, history, parent)
{
}

VLDiscreteAutomationChannelPanel::~VLDiscreteAutomationChannelPanel()
{
    releaseServices();
}

void VLDiscreteAutomationChannelPanel::installLane(VLDiscreteBreakpointEditBase* lane)
{
    lane_ = lane;
    services_.reset(new (std::nothrow) AutomationControllerExtendedBreakpointsServices(view().controller()));
    lane_->setExtendedBreakpointsServices(services_ ? services_.get()
                                                    : VLExtendedBreakpointsServices::nullServices());
    lane_->update();
    setEditWidget(lane_);
}

void VLDiscreteAutomationChannelPanel::releaseServices()
{
    // The lane may still paint or be torn down after this: it must not
    // reach services that are gone.
    if (lane_ != nullptr)
        lane_->setExtendedBreakpointsServices(VLExtendedBreakpointsServices::nullServices());
    services_.reset();
}

void VLDiscreteAutomationChannelPanel::viewRemoved()
{
    if (lane_ != nullptr) {
        lane_->cancelManipulation();
        detachList();
    }
    releaseServices();
    VLAutomationChannelPanel::viewRemoved();
}

// ---- Triggers

VLTriggerAutomationChannelPanel::VLTriggerAutomationChannelPanel(AutomationChannelView& view,
                                                                 UndoHistory& history, QWidget* parent)
    : VLDiscreteAutomationChannelPanel(view, history, parent)
{
    edit_ = new VLTriggerBreakpointEdit(this);
    edit_->setTimepoints(dynamic_cast<TriggerTimepoints*>(&view.controller().timepoints()));
    installLane(edit_);
}

VLTriggerAutomationChannelPanel::~VLTriggerAutomationChannelPanel() = default;

void VLTriggerAutomationChannelPanel::detachList()
{
    edit_->setTimepoints(nullptr);
}

// ---- Bools

VLBoolAutomationChannelPanel::VLBoolAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                                           QWidget* parent)
    : VLDiscreteAutomationChannelPanel(view, history, parent)
{
    edit_ = new VLBoolBreakpointEdit(this);
    edit_->setTimepoints(dynamic_cast<BoolTimepoints*>(&view.controller().timepoints()));
    installLane(edit_);
}

VLBoolAutomationChannelPanel::~VLBoolAutomationChannelPanel() = default;

void VLBoolAutomationChannelPanel::detachList()
{
    edit_->setTimepoints(nullptr);
}
