#pragma once

#include <cstdint>

// An OSC clock message as the listener read it (16 bytes).
struct OscSyncEvent
{
    enum Kind : int32_t
    {
        START = 0,
        STOP = 1,
        CONTINUE = 2,
        PULSE = 3,
    };
    // Stream seconds: arrival plus the offset the message carries.
    double time;
    int32_t kind;
    // The pulse number of start and pulse; 0 otherwise.
    int32_t count;
    // The listener's running count of queued events, so that a switch of the
    // chase mode drops only what was queued before it was made.
    uint32_t sequence;
};
static_assert(sizeof(OscSyncEvent) == 24);
