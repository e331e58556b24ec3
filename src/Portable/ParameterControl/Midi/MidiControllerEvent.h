#pragma once

#include "Portable/ParameterControl/Midi/MidiMessageSpec.h"

#include <cstdint>

// One incoming message as the mappings see it, waiting in a port's queue of
// the MIDI controller dispatcher.
struct MidiControllerEvent
{
    // Seconds, in the time base of the MIDI input path.
    double time = 0.0;
    MidiMessageSpec spec;
    // The message's value widened to 14 bits: 0-16383.
    uint16_t value = 0;
};
