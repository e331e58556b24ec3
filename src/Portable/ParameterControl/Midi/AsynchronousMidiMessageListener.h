#pragma once

#include "Portable/ParameterControl/Midi/MidiMessageSpec.h"

// The one-shot receiver of a MIDI-learn capture: told the message spec of the next
// incoming message, on the MIDI driver's thread with the dispatcher's capture
// lock held. It must only hand the message spec over (post it to the GUI thread); it
// must not call back into the dispatcher.
class AsynchronousMidiMessageListener
{
public:
    virtual void messageReceived(MidiMessageSpec spec) = 0;

protected:
    ~AsynchronousMidiMessageListener() = default;
};
