#pragma once

#include <cstdint>

// The millisecond clock of I/O deadlines, statistics and rates: a 32-bit count
// of milliseconds that wraps about every 49.7 days, so times are compared with
// millisecondsNotEarlier, never with < or >. Code that depends on time takes
// a clock so that tests can drive it.
class MillisecondClock
{
public:
    virtual ~MillisecondClock();

    // The current count. Any thread; never blocks.
    virtual uint32_t now() const = 0;

    // The process-wide clock over CLOCK_MONOTONIC.
    static const MillisecondClock& system();
};

// CLOCK_MONOTONIC in milliseconds, truncated to 32 bits. Any thread.
uint32_t systemMilliseconds();

// Wrap-safe order of two clock values: a is not earlier than b when a is
// within about 24.8 days after b (or equal to it).
inline bool millisecondsNotEarlier(uint32_t a, uint32_t b)
{
    if (a >= b)
        return a - b < 0x7FFFFFFFu;
    return b - a > 0x7FFFFFFEu;
}

inline bool millisecondsEarlier(uint32_t a, uint32_t b)
{
    return !millisecondsNotEarlier(a, b);
}
