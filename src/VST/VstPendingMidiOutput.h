#pragma once

#include "Win32/Midi/VstEventBuffer.h"

#include <atomic>
#include <memory>

// The MIDI events a plug-in has sent (audioMasterProcessEvents) since its
// last block. Plug-ins send from inside processing on the audio thread, and
// also from their own threads and editors; the audio thread takes the events
// over once per block. A short spin lock guards the buffer: senders hold it
// only to copy at most 2048 small records, and the audio thread never waits
// for it (when a sender holds it, the events wait for the next block).
class VstPendingMidiOutput
{
public:
    // Null when memory is exhausted. GUI thread.
    static std::unique_ptr<VstPendingMidiOutput> create();

    // Appends the block's MIDI events, all channels, as many as fit; events
    // beyond the buffer's 2048 places are dropped, and so are events of other
    // kinds (system exclusive: only short messages pass). Marks the buffer unsorted
    // when it already held events. Any thread; allocates nothing.
    void append(const VstEvents& events);

    // Audio thread, once per block: moves the pending events, in time order,
    // into target (which is cleared first) and empties the pending buffer.
    // False, with target untouched, when a sender holds the buffer right now.
    bool takeInto(VstEventBuffer& target);

    // Drops what is pending (reset). Any thread.
    void clear();

private:
    VstPendingMidiOutput(std::unique_ptr<VstEventBuffer> buffer, std::unique_ptr<VstEvents> scratch)
        : buffer_(std::move(buffer)), scratch_(std::move(scratch))
    {
    }

    void lock();
    bool tryLock() { return !locked_.exchange(true, std::memory_order_acquire); }
    void unlock() { locked_.store(false, std::memory_order_release); }

    std::atomic<bool> locked_{false};
    std::unique_ptr<VstEventBuffer> buffer_;
    // The sender's MIDI events, gathered under the lock.
    std::unique_ptr<VstEvents> scratch_;
};
