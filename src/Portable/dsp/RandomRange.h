#pragma once

#include <cstdint>

// Random values between two ends for the grain engines (granulator, granular
// filter cloud). Each draw mixes two uniform sources: the range's own linear
// congruential generator, and the program-wide minimal standard generator
// that every user advances in schedule order. agreement_ weighs the first:
// ranges with equal seeds and agreement 1 draw values at the same relative
// place between their ends; agreement 0 uses the shared generator alone.
//
// A plain value embedded in its owner; draw runs on the thread that
// processes the patch and never allocates.
struct RandomRange
{
    int32_t seed_ = 0;
    double low_ = 0.0;
    // high - low.
    double span_ = 0.0;
    // 0 to 1.
    double agreement_ = 0.0;

    // low + span * (u1 * agreement + u2 * (1 - agreement)): u1 from this
    // range's generator (whose seed then steps), u2 from one step of the
    // shared one. Each draw takes exactly one step of each.
    double draw();

    void setEnds(double low, double high)
    {
        low_ = low;
        span_ = high - low;
    }
};
