/*
 * Reads the monotonic clock as a 32-bit millisecond count, for direct calls and through one shared
 * clock object.
 */
#include "DiskIO/MillisecondClock.h"

#include <time.h>

MillisecondClock::~MillisecondClock() = default;

uint32_t systemMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Summed in 64 bits and cut only on return: 4294967 s and 296 ms make 4294967296, which
    // returns as 0.
    uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}

namespace {

class SystemMillisecondClock : public MillisecondClock
{
public:
    uint32_t now() const override { return systemMilliseconds(); }
};

} // namespace

const MillisecondClock& MillisecondClock::system()
{
    static const SystemMillisecondClock clock;
    return clock;
}
