#pragma once

#include "DiskIO/MillisecondClock.h"

#include <atomic>
#include <cstdint>

// A millisecond clock that only moves when a test moves it. Any thread may
// read or move it.
class FakeMillisecondClock : public MillisecondClock
{
public:
    explicit FakeMillisecondClock(uint32_t start = 0) : now_(start) {}

    uint32_t now() const override { return now_.load(); }
    void advance(uint32_t milliseconds) { now_ += milliseconds; }

private:
    std::atomic<uint32_t> now_;
};
