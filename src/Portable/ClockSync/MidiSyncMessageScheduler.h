#pragma once

#include <cstdint>

// Where the MIDI clock generator hands its messages: the MIDI output
// scheduler's sync stream, which sends each one to the sync output device
// when its time comes.
class MidiSyncMessageScheduler
{
public:
    virtual ~MidiSyncMessageScheduler();

    // Queues one message for the sync output at time, in seconds of the audio
    // stream's time. Audio thread; never blocks or allocates; a message that
    // finds no room is lost.
    virtual void scheduleSyncMessage(uint8_t status, uint8_t data1, uint8_t data2, double time) = 0;
};
