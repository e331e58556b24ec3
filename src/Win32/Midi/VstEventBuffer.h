#pragma once

#include "Win32/Midi/VstEvents.h"

#include <cstdint>
#include <memory>

// A fixed-capacity block of events that a contraption fills while it
// processes and then hands on: to a plug-in, to a MIDI outlet or to the MIDI
// output scheduler. The records are copies held in the buffer's own slots.
// Allocates nothing after creation.
//
// Thread: the audio thread (and a plug-in's host callback, which runs on it
// during processing), except creation and destruction.
class VstEventBuffer
{
public:
    static constexpr int32_t CAPACITY = VstEvents::maxEvents;
    // The channel mask that lets every MIDI channel through.
    static constexpr uint32_t ALL_CHANNELS = 0xFFFF;

    // Null when memory is exhausted. Empty and in order.
    static std::unique_ptr<VstEventBuffer> create();

    VstEventBuffer(const VstEventBuffer&) = delete;
    VstEventBuffer& operator=(const VstEventBuffer&) = delete;

    // Empties the buffer before it is refilled; it is in order again.
    void clear();

    // Copies source's events, in their order, until the buffer is full; an
    // event whose channel (low four bits of its status byte) has its bit in
    // channelMask clear is skipped. The rest is dropped without a report.
    void append(const VstEvents& source, uint32_t channelMask);

    // Declares that the next appends may come out of order: a caller that
    // appends to a buffer that already holds events (and has room) calls it
    // first. A buffer filled from one source after clear keeps that source's
    // order and needs no sort.
    void markUnsorted() { unsorted_ = true; }
    bool isUnsorted() const { return unsorted_; }

    int32_t count() const { return block_.numEvents; }
    bool isFull() const { return block_.numEvents == CAPACITY; }

    // The buffer's block; first ordered by frame offset when marked unsorted.
    // The order of events at the same offset is kept, so a note-off never
    // moves behind the note-on that follows it. Only the pointers move.
    VstEvents& sortedEvents();

private:
    static constexpr std::size_t slotBytes = sizeof(VstEvent);

    VstEventBuffer();

    VstEvent* slot(int32_t index) { return reinterpret_cast<VstEvent*>(slots_ + slotBytes * index); }
    // A stable merge sort of the used pointers, through the scratch array.
    void sortByDeltaFrames();

    // Raw bytes: the records copied in may be of any event kind.
    alignas(VstEvent) unsigned char slots_[slotBytes * CAPACITY];
    VstEvents block_;
    VstEvent* scratch_[CAPACITY];
    bool unsorted_ = false;
};
