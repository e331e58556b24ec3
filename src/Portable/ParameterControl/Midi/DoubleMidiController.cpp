/*
 * Moves a double property towards the value of the latest MIDI message. handleValue only sets the
 * target; processBlock does the writing, one smoothing step a call, and remembers the change
 * counter of its own write to tell it from another's.
 */
#include "Portable/ParameterControl/Midi/DoubleMidiController.h"

#include <cmath>

DoubleMidiController::DoubleMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                                           MidiControllerNotifiers* ownerNotifiers)
    : ScalarMidiController(dispatcher, scalarPropertyOf(property), ownerNotifiers), propertyRef_(&property),
      target_(propertyRef_.value()), current_(target_), lastSeenCounter_(property.changeCounter())
{
}

void DoubleMidiController::handleValue(MidiMessageSpec, uint16_t value)
{
    target_ = mapValue(value);
}

void DoubleMidiController::processBlock()
{
    const int32_t counter = propertyRef_->changeCounter();
    if (current_ == target_) {
        // Followed while idle, so that a write made before the next message isn't taken for one
        // during the movement.
        lastSeenCounter_ = counter;
        return;
    }
    if (counter != lastSeenCounter_) {
        // Someone else wrote the property during the movement: it stops there.
        current_ = target_ = propertyRef_.value();
        lastSeenCounter_ = counter;
        return;
    }
    current_ = smoothStep(current_, target_);
    if (std::abs(target_ - current_) < snapTolerance_)
        current_ = target_;
    propertyRef_.set(clampToProperty(current_));
    lastSeenCounter_ = propertyRef_.lastWriteChangeCounter();
}
