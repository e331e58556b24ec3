#pragma once

#include "Portable/ParameterControl/Midi/IntegerMidiController.h"

// Maps MIDI to an enum property (see IntegerMidiController): the curve spreads
// the 14-bit range over the enum's values between the limits.
class EnumMidiController final : public IntegerMidiController<EnumProperty>
{
public:
    // property: an EnumProperty (a programming error otherwise).
    EnumMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                       MidiControllerNotifiers* ownerNotifiers)
        : IntegerMidiController<EnumProperty>(dispatcher, property, ownerNotifiers)
    {
    }
};
