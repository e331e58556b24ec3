/*
 * Builds the lane widget for a value parameter's automation and ties its lifetime to that of the
 * services it reads through. The constructor finds the scalar property behind the view's
 * controller, creates the matching services, then hands the lane its services, its points and its
 * ranges. Teardown runs the other way: the lane is detached first and the services are destroyed
 * last.
 */
#include "Qt/Automation/Panel/VLValueAutomationChannelPanelT.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/Property.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLDoubleBreakpointEdit.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLIntBreakpointEdit.h"
#include "Qt/Automation/VLRangeBreakpointEdit.h"

template <class Edit>
VLValueAutomationChannelPanelT<Edit>::VLValueAutomationChannelPanelT(AutomationChannelView& view,
                                                                     UndoHistory& history, QWidget* parent)
    : VLAutomationChannelPanel(view, history, parent)
{
    auto* controller = dynamic_cast<PropertyAutomationController*>(&view.controller());
    auto* prop = controller != nullptr ? dynamic_cast<ScalarProperty*>(&controller->property()) : nullptr;
    VL_ASSERT_MSG(prop != 0, "prop_ != 0");

    edit_ = new Edit(this);
    if (controller != nullptr)
        services_.reset(createScalarPropertyExtendedBreakpointsServices(*controller));
    // A null result, from a failed cast or a failed allocation, becomes the shared null services,
    // so the lane is given a usable object to call.
    edit_->setExtendedBreakpointsServices(services_ ? services_.get()
                                                    : VLExtendedBreakpointsServices::nullServices());
    edit_->setTimepoints(dynamic_cast<typename Edit::Timepoints*>(&view.controller().timepoints()));
    if (prop != nullptr) {
        edit_->setValueRange(prop->minimum(), prop->maximum());
        edit_->setPositionRange(prop->minimum(), prop->maximum());
    }
    edit_->update();
}

template <class Edit>
VLValueAutomationChannelPanelT<Edit>::~VLValueAutomationChannelPanelT()
{
    // The lane is a child widget, which Qt deletes only in the QWidget destructor, after services_
    // is gone.
    releaseServices();
}

template <class Edit>
void VLValueAutomationChannelPanelT<Edit>::releaseServices()
{
    // The lane may still paint or be torn down after this: it must not
    // reach services that are gone.
    if (edit_ != nullptr)
        edit_->setExtendedBreakpointsServices(VLExtendedBreakpointsServices::nullServices());
    services_.reset();
}

template <class Edit>
void VLValueAutomationChannelPanelT<Edit>::viewRemoved()
{
    if (edit_ != nullptr) {
        // An unfinished manipulation may need both the list and its lock to put a point back, so
        // it is cancelled before either is taken away.
        edit_->cancelManipulation();
        edit_->setTimepoints(nullptr);
    }
    releaseServices();
    VLAutomationChannelPanel::viewRemoved();
}

// The member templates are defined only in this source, so another Edit type needs an
// instantiation here and an extern declaration in the header.
template class VLValueAutomationChannelPanelT<VLIntBreakpointEdit>;
template class VLValueAutomationChannelPanelT<VLDoubleBreakpointEdit>;
template class VLValueAutomationChannelPanelT<VLRangeBreakpointEdit>;
