#pragma once

#include <atomic>
#include <cstdint>

// The meter of one audio port. The audio thread raises level and peak hold
// (the evaluation schedule) and decays level once per control period (the
// patch); the GUI thread reads them without a lock.
//
// Values are stored as 1 plus the linear peak, so the rest state is
// {1.0, 1.0, 0} and a reader subtracts 1. holdAge_ is reset to 0 whenever the
// peak hold rises; how it ages is up to the meters that read it.
struct LevelRecord
{
    static constexpr float restValue = 1.0f;

    std::atomic<float> level_{restValue};
    std::atomic<float> peakHold_{restValue};
    std::atomic<int32_t> holdAge_{0};

    void reset()
    {
        level_.store(restValue, std::memory_order_relaxed);
        peakHold_.store(restValue, std::memory_order_relaxed);
        holdAge_.store(0, std::memory_order_relaxed);
    }
};
