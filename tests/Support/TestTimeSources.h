#pragma once

// Time sources for tests of the real-time side: one that runs with the
// system's monotonic clock, as a running audio stream's does, and one that a
// test sets by hand. Both may be read from any thread.

#include "Portable/Interfaces/TimeSource.h"

#include <atomic>
#include <chrono>

namespace testsupport {

// Seconds since construction, plus a start value (a stream's time does not
// begin at 0, and 0 means "no stream").
class SteadyTimeSource : public TimeSource
{
public:
    explicit SteadyTimeSource(double startSeconds = 1.0)
        : origin_(std::chrono::steady_clock::now()), startSeconds_(startSeconds)
    {
    }

    double currentTime() override
    {
        return startSeconds_ +
               std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
    }

private:
    std::chrono::steady_clock::time_point origin_;
    double startSeconds_;
};

class ManualTimeSource : public TimeSource
{
public:
    explicit ManualTimeSource(double seconds = 0.0) : seconds_(seconds) {}

    double currentTime() override { return seconds_.load(std::memory_order_acquire); }
    void set(double seconds) { seconds_.store(seconds, std::memory_order_release); }

    // As a stream controller does when it opens a new stream.
    uint32_t streamGeneration() override { return generation_.load(std::memory_order_acquire); }
    void beginStream() { generation_.fetch_add(1, std::memory_order_acq_rel); }

private:
    std::atomic<double> seconds_;
    std::atomic<uint32_t> generation_{0};
};

} // namespace testsupport
