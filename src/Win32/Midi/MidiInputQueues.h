#pragma once

#include "Portable/Utility/LockFreeSingleReaderSingleWriterQueue.h"
#include "Win32/Midi/VstEvents.h"

#include <cstdint>
#include <memory>
#include <mutex>

// The MIDI input of the patch: one lock-free queue per input port, into which
// the MIDI drivers' threads put time-stamped short messages, and from which
// the audio thread makes, once per processing chunk, one block of events per
// port with each event's frame offset inside the chunk. Allocates nothing
// after creation. The patch owns one.
class MidiInputQueues
{
public:
    // MIDI input ports 0 to PORT_COUNT - 1.
    static constexpr int32_t PORT_COUNT = 8;
    // Slots of each port's queue; one always stays empty, so at most
    // QUEUE_SLOTS - 1 messages wait.
    static constexpr int32_t QUEUE_SLOTS = 4096;
    // Events one read produces per port at most; the rest wait for the next.
    static constexpr int32_t MAX_EVENTS = VstEvents::maxEvents;

    // Null when memory is exhausted. Any thread but the audio thread.
    static std::unique_ptr<MidiInputQueues> create();
    ~MidiInputQueues();

    MidiInputQueues(const MidiInputQueues&) = delete;
    MidiInputQueues& operator=(const MidiInputQueues&) = delete;

    // Queues one message received on port (0 to PORT_COUNT - 1, assertion
    // "port >= 0 && port < PORT_COUNT"), stamped with the audio stream's time
    // in seconds. System messages (status 0xF0 to 0xFF) are dropped, and so is
    // a message that finds the port's queue full. Driver threads: two devices
    // may feed one port, so the writers of a port take turns on a lock that
    // only writers take; the audio thread never waits for it.
    void push(int32_t port, uint8_t status, uint8_t data1, uint8_t data2, double time);

    // Audio thread, once per chunk of frames covering the stream times
    // [windowStart, windowEnd) in seconds: fills every port's event block with
    // the messages stamped before windowEnd, at most MAX_EVENTS a port, at
    // frame offsets in [0, frames). Late messages go to offset 0; messages
    // stamped at or after windowEnd stay queued.
    void readEvents(int32_t frames, double windowStart, double windowEnd);

    // Audio thread: whether the last read produced an event on any port, so
    // that readers can pass over all ports at once.
    bool anyEvents() const { return anyEvents_; }

    // Audio thread: the event block the last read produced for port. The
    // records belong to the queues and are rewritten by the next read.
    const VstEvents& events(int32_t port) const;

    // Drops every waiting message of every port. Called when the audio stream
    // starts, before the first read; it acts as the queues' reader.
    void flush();

private:
    // One waiting message: 16 bytes.
    struct QueuedMessage
    {
        double time = 0.0;
        uint8_t status = 0;
        uint8_t data1 = 0;
        uint8_t data2 = 0;
    };
    static_assert(sizeof(QueuedMessage) == 16);

    struct Port
    {
        Port();

        std::mutex writerLock_;
        LockFreeSingleReaderSingleWriterQueue<QueuedMessage> queue_;
        VstMidiEvent records_[MAX_EVENTS];
        VstEvents block_;
    };

    MidiInputQueues();

    // Makes port's block from its queue; the number of events produced.
    int32_t readPort(Port& port, int32_t frames, double windowStart, double windowEnd);

    bool anyEvents_ = false;
    std::unique_ptr<Port[]> ports_;
};
