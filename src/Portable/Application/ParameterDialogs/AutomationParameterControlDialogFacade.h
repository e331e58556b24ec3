#pragma once

#include "Portable/Application/ParameterDialogs/ParameterDialogFacade.h"
#include "Portable/ParameterControl/ParameterControlSources.h"

// The automation side of a parameter dialog: whether the parameter may be
// automated, and the two undoable actions "Automate" and "Unautomate" on the
// document (VLDocument::singleton(), which must exist while they run). Their
// undo entries are the commands the document's modification monitor records
// from the controllers' notifications. GUI thread.
class AutomationParameterControlDialogFacade : public ParameterDialogFacade
{
public:
    // The contraption's property targets are made when a property is
    // addressed.
    AutomationParameterControlDialogFacade(SignalProcessor* contraption, int32_t propertyIndex);

    // True for the preset number; else for an automatable trigger, bool,
    // range, double or int property (never enum or snapshot number).
    bool isAutomatable() const;

    // One verb each on the document's undo history; the document is then
    // marked modified.
    void automate();
    void unautomate();

    ParameterControlSources::TargetSources& target() const { return *target_; }

private:
    ParameterControlSources::TargetSources* target_;
};
