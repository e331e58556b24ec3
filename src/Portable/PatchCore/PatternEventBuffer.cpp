/*
 * Sorts by insertion, one event per call: later events shift up a slot to open the gap.
 */
#include "Portable/PatchCore/PatternEventBuffer.h"

PatternEventBuffer::Event& PatternEventBuffer::insert(int16_t sampleOffset, uint8_t type)
{
    VL_ASSERT_MSG(sampleOffset >= 0, "sampleOffset >= 0");
    VL_ASSERT_MSG(count_ < MAX_EVENTS, "count_ < MAX_EVENTS");
    int32_t at = count_;
    // Strictly greater, so an equal offset stops the shift: 5 into 2, 5, 9 moves only the 9 and
    // lands at index 2.
    while (at > 0 && events_[static_cast<std::size_t>(at - 1)].sampleOffset > sampleOffset) {
        events_[static_cast<std::size_t>(at)] = events_[static_cast<std::size_t>(at - 1)];
        --at;
    }
    Event& event = events_[static_cast<std::size_t>(at)];
    event = Event{0, sampleOffset, type, 0};
    ++count_;
    return event;
}
