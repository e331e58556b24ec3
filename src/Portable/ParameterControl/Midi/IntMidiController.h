#pragma once

#include "Portable/ParameterControl/Midi/IntegerMidiController.h"

// Maps MIDI to an int property (see IntegerMidiController).
class IntMidiController final : public IntegerMidiController<int32_t>
{
public:
    // property: an IntProperty (a programming error otherwise).
    IntMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                      MidiControllerNotifiers* ownerNotifiers)
        : IntegerMidiController<int32_t>(dispatcher, property, ownerNotifiers)
    {
    }
};
