#pragma once

#include "Portable/ParameterControl/Midi/MidiController.h"

#include <memory>

class Property;

// A MIDI controller whose target is a property of its contraption.
class PropertyMidiController : public MidiController
{
public:
    // The target property (any thread; its value is atomic).
    virtual Property& property() const = 0;

protected:
    using MidiController::MidiController;
};

// A new controller for the property by its value type: bool, trigger, int,
// enum, double, range or snapshot number; null for any other type, which
// cannot be mapped to MIDI. GUI thread; the caller owns the controller and
// activates it. ownerNotifiers: the owning target's MIDI notifiers (or null).
std::unique_ptr<PropertyMidiController> createPropertyMidiController(MidiControllerDispatcher& dispatcher,
                                                                     Property& property,
                                                                     MidiControllerNotifiers* ownerNotifiers);
