#pragma once

#include "Portable/PatchCore/VLClock.h"

#include <cmath>

// The pulse grid of the patch clock as seen from the first sample of a
// block, for contraptions that switch on pulses (bar lines, grid steps).
//
// The clock answers "a full period" when its position lies exactly on a
// pulse, and its position is a sum of per-block steps that carries rounding
// dust. Both would make a pulse that falls on a sample boundary land one
// sample late or a whole period late. Here a pulse within a thousandth of a
// sample of the block start counts as at the start (toNextPulse 0), and a
// distance within that much of a whole number of samples is that number.
// Audio thread; reads the clock only.
struct PulseGrid
{
    // Samples from the block's first sample to the next pulse, 0 <= toNextPulse
    // < period; 0 when the block starts on a pulse.
    double toNextPulse = 0.0;
    // Samples between pulses, above 0.
    double period = 0.0;

    static constexpr double sampleTolerance = 1e-3;

    // False when there is no grid: no clock, the clock stopped, or a unit or
    // count that is not a number above 0 (see VLClock::samplesToNextPulse).
    bool read(const VLClock* clock, double unitTicks, double unitCount)
    {
        double next = 0.0;
        double pulse = 0.0;
        if (clock == nullptr || !clock->samplesToNextPulse(next, pulse, unitTicks, unitCount))
            return false;
        if (!std::isfinite(next) || !std::isfinite(pulse) || !(pulse > 0.0))
            return false;
        if (next >= pulse - sampleTolerance || next < sampleTolerance)
            next = 0.0;
        const double whole = std::round(next);
        if (std::fabs(next - whole) < sampleTolerance)
            next = whole;
        toNextPulse = next;
        period = pulse;
        return true;
    }

    // Moves the grid on by frames samples: the distance to the next pulse
    // shrinks, and once it has been passed starts again from the period.
    void advance(double frames)
    {
        toNextPulse -= frames;
        if (toNextPulse < 0.0) {
            toNextPulse = std::fmod(toNextPulse, period);
            if (toNextPulse < 0.0)
                toNextPulse += period;
            if (toNextPulse >= period)
                toNextPulse = 0.0;
        }
    }

    // The whole samples from the block's first sample to the next pulse
    // (the sample in which it falls): 0 when the block is on it now.
    double samplesToPulseSample() const { return toNextPulse < 1.0 ? 0.0 : std::floor(toNextPulse); }
};
