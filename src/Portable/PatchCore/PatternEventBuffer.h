#pragma once

#include "Portable/Foundation/Assert.h"

#include <array>
#include <cstdint>

// One block's time-stamped events for a contraption that plays a pattern
// against the patch clock: kept in ascending order of sample offset, events
// at equal offsets in the order they were inserted. The contraption fills it
// at the start of a block and then processes the block piecewise from one
// event to the next.
//
// Thread: a local of the audio thread's process; allocates nothing.
class PatternEventBuffer
{
public:
    static constexpr int32_t MAX_EVENTS = 256;

    // Type of the events the step inserter makes; owners may use other
    // values for their own (0 for an end marker).
    static constexpr uint8_t stepEventType = 3;

    struct Event
    {
        // The pattern step that starts here (0 = the first step of the cycle).
        int32_t stepIndex;
        // Position in the block, in samples, >= 0.
        int16_t sampleOffset;
        uint8_t type;
        uint8_t value;
    };
    static_assert(sizeof(Event) == 8);

    // Inserts an event after every event whose offset is not greater, and
    // returns it with step index and value 0 for the caller to fill.
    // sampleOffset >= 0 and a buffer that is not full (programming errors
    // otherwise: check full() first).
    Event& insert(int16_t sampleOffset, uint8_t type);

    int32_t count() const { return count_; }
    bool full() const { return count_ >= MAX_EVENTS; }
    void clear() { count_ = 0; }
    // Keeps the first count events (count_ unchanged when it holds fewer).
    void trim(int32_t count)
    {
        if (count >= 0 && count < count_)
            count_ = count;
    }

    const Event& operator[](int32_t index) const { return events_[static_cast<std::size_t>(index)]; }
    const Event* begin() const { return events_.data(); }
    const Event* end() const { return events_.data() + count_; }

private:
    int32_t count_ = 0;
    std::array<Event, MAX_EVENTS> events_;
};
