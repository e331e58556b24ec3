/*
 * Decides whether a dialog's parameter can be automated, and switches its automation on or off as
 * an undoable step. The constructor looks up the parameter's control target once, and both actions
 * work on that target. Each action opens a verb on the document's undo history, changes the
 * target, closes the verb and then marks the document modified.
 */
#include "Portable/Application/ParameterDialogs/AutomationParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/ParameterControlTarget.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"

namespace {

VLDocument& currentDocument()
{
    VLDocument* document = VLDocument::singleton();
    VL_ASSERT(document != nullptr);
    return *document;
}

} // namespace

AutomationParameterControlDialogFacade::AutomationParameterControlDialogFacade(SignalProcessor* contraption,
                                                                               int32_t propertyIndex)
    : ParameterDialogFacade(contraption, propertyIndex), target_(parameterControlTargetOf(contraption, propertyIndex))
{
}

bool AutomationParameterControlDialogFacade::isAutomatable() const
{
    // Answered before property() is asked, because a preset number is addressed by an index of its
    // own and not by a property index.
    if (isPresetNumber())
        return true;
    return property()->isAutomatable() && (isTriggerParameter() || isBoolParameter() || isRangeParameter() ||
                                           isDoubleParameter() || isIntParameter());
}

void AutomationParameterControlDialogFacade::automate()
{
    VLDocument& document = currentDocument();
    document.undoHistory().beginVerb("Automate");
    target_->enableAutomation();
    document.undoHistory().endVerb();
    document.setModified();
}

void AutomationParameterControlDialogFacade::unautomate()
{
    VLDocument& document = currentDocument();
    document.undoHistory().beginVerb("Unautomate");
    target_->disableAutomation();
    document.undoHistory().endVerb();
    document.setModified();
}
