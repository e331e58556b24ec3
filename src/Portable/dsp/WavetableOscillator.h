#pragma once

#include "Portable/dsp/Wavetable.h"

#include <cmath>
#include <cstdint>

// A phase accumulator that reads a periodic Wavetable with linear
// interpolation. The phase counts table points and stays in [0, n]; the
// increment is points per sample (frequency * n / sample rate, >= 0), set by
// the owner. The table is not owned and must outlive the oscillator. A plain
// value embedded in its owner; runs on the thread that processes the patch.
struct WavetableOscillator
{
    double phase_ = 0.0;
    double increment_ = 0.0;
    const Wavetable* table_ = nullptr;

    explicit WavetableOscillator(const Wavetable& table) : table_(&table) {}

    // x in periods; whole periods above 1 (and below 0) are dropped, so that
    // 1 stays 1 (the end of the period), 2.25 gives 0.25 and -0.25 gives
    // 0.75. A phase that is not a number or infinite starts the period.
    void setPhase(double x)
    {
        // One remainder instead of a loop of subtractions: a huge phase would
        // never get below 1 by subtracting 1 from it.
        if (!std::isfinite(x)) {
            x = 0.0;
        } else if (x > 1.0) {
            x = std::fmod(x, 1.0);
            if (x == 0.0)
                x = 1.0;
        } else if (x < 0.0) {
            x = std::fmod(x, 1.0);
            if (x < 0.0)
                x += 1.0;
        }
        phase_ = x * table_->size();
    }

    // The table value at the phase, then the phase moves on by the increment.
    float next()
    {
        const float* points = table_->samples();
        const double n = table_->size();
        // A phase of exactly n reads the guard points, which equal point 0.
        const float position = static_cast<float>(phase_);
        const uint32_t i = static_cast<uint32_t>(position);
        const double fraction = position - static_cast<float>(i);
        const float value =
            static_cast<float>(points[i] + fraction * (static_cast<double>(points[i + 1]) - points[i]));
        phase_ += increment_;
        while (phase_ > n)
            phase_ -= n;
        while (phase_ < 0.0)
            phase_ += n;
        return value;
    }
};
