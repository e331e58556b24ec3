/*
 * Keeps a controller's entries in the dispatcher in step with its specs and its activated state:
 * activate files it, deactivate takes it out, and setMessageSpec moves the primary entry in
 * between. Each of these sends its notification last, when the new state is already in place.
 */
#include "Portable/ParameterControl/Midi/MidiController.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"

#include <mutex>

MidiController::MidiController(MidiControllerDispatcher& dispatcher, MidiControllerNotifiers* ownerNotifiers)
    : dispatcher_(&dispatcher)
{
    notifiers_.chainTo(ownerNotifiers);
}

MidiController::~MidiController()
{
    // The dispatcher holds plain pointers, so an entry left behind would make it call a destroyed
    // controller.
    VL_ASSERT_MSG(dispatcher_->controllerIsAttatched(this) == false,
                  "dispatcher_->controllerIsAttatched( this ) == false");
    VL_ASSERT_MSG(!isActivated_, "!isActivated_");
}

void MidiController::activate()
{
    VL_ASSERT_MSG(!isActivated_, "!isActivated_");
    if (primarySpec_.hasKind())
        dispatcher_->attachController(this, primarySpec_);
    // Equal specs are filed once; a second entry would run handleValue twice for one message.
    if (secondarySpec_ != primarySpec_ && secondarySpec_.hasKind())
        dispatcher_->attachController(this, secondarySpec_);
    isActivated_ = true;
    notifiers_.activated_.notify(this);
}

void MidiController::deactivate()
{
    VL_ASSERT_MSG(isActivated_, "isActivated_");
    isActivated_ = false;
    if (primarySpec_.hasKind())
        dispatcher_->detachController(this, primarySpec_);
    if (secondarySpec_ != primarySpec_ && secondarySpec_.hasKind())
        dispatcher_->detachController(this, secondarySpec_);
    notifiers_.deactivated_.notify(this);
}

void MidiController::setMessageSpec(MidiMessageSpec spec)
{
    if (spec == primarySpec_)
        return;
    // Detaching comes before the new spec is stored, because the dispatcher finds the entry by the
    // spec it was filed under.
    if (isActivated_ && primarySpec_.hasKind())
        dispatcher_->detachController(this, primarySpec_);
    storeSpec(primarySpec_, spec);
    if (isActivated_ && spec.hasKind())
        dispatcher_->attachController(this, spec);
    notifySpecChanged();
}

bool MidiController::hasMessageSpec() const
{
    return primarySpec_.hasKind();
}

void MidiController::storeSpec(MidiMessageSpec& field, MidiMessageSpec spec)
{
    std::lock_guard lock(dispatcher_->controllerLock());
    field = spec;
}

void MidiController::notifySpecChanged()
{
    notifiers_.specChanged_.notify(this);
}

void MidiController::checkElement(const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT_MSG(element && element->getNodeName().compare(elementName) == 0,
                  "element->getNodeName().compare( tagName() ) == 0");
}
