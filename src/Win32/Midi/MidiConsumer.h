#pragma once

#include <cstdint>

// Receives the short messages of an open MIDI input port (Win32MidiIn).
class MidiConsumer
{
public:
    virtual ~MidiConsumer();

    // Called on the MIDI system's own thread (the JACK process thread, or the
    // ALSA sequencer's input thread) for each short message, never for system
    // exclusive nor for data bytes without a status byte, nor for a message
    // shorter than its status byte calls for. time: seconds of the port's
    // time source at the message's arrival (over JACK, the time of the
    // event's frame in its cycle). Bytes a message does not
    // have are 0. Must not block: implementations write into lock-free
    // queues.
    virtual void consume(double time, uint8_t status, uint8_t data1, uint8_t data2) = 0;
};
