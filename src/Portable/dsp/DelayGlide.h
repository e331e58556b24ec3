#pragma once

// The reading state of a PowerOfTwoRingBuffer reader, owned by the caller:
// the delay in samples and what is added to it after each output sample.
struct DelayGlide
{
    double delay_ = 0.0;
    double increment_ = 0.0;
};
