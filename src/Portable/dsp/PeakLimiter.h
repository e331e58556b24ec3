#pragma once

#include <cstdint>

// A gain-riding limiter for feedback paths. When a sample times the gain that
// the running ramp is heading for would exceed the threshold, an attack ramp
// takes the gain to 1/|sample| (unit output for that peak) over attackLength_
// samples; it is followed by a hold of holdLength_ samples (0 lasts one
// sample) and a release ramp back to 1 over releaseLength_ samples, then the
// limiter is idle. The output is clamped to +-ceiling_. A plain value set up
// by its owner (gain 1, increment 0, counter 0, idle); runs on the thread
// that processes the patch and never allocates.
struct PeakLimiter
{
    enum State : int32_t
    {
        idle = 0,
        attack = 1,
        hold = 2,
        release = 3,
    };

    float threshold_ = 1.0f;
    float ceiling_ = 1.0f;
    // In samples; attack and release at least 1, hold at least 0.
    int32_t attackLength_ = 1;
    int32_t holdLength_ = 0;
    int32_t releaseLength_ = 1;
    int32_t state_ = idle;
    float gain_ = 1.0f;
    // Gain change per sample of the running segment.
    float increment_ = 0.0f;
    // Samples left in the running segment.
    int32_t counter_ = 0;

    // Limits one block of the current vector length; input == output is
    // allowed.
    void process(const float* input, float* output);
};
