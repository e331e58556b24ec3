#pragma once

#include <cstdint>

// The limiter's gain smoothers. Plain values inside their owner; process runs
// on the thread that processes the patch and never allocates. Input and
// output may be the same array.

// Falls at once, rises exponentially: y = x when x is not above the state,
// else y = riseCoefficient * state + riseGain * x.
struct ReleaseSmoother
{
    double riseGain_ = 0.0;
    double riseCoefficient_ = 1.0;
    double state_ = 1.0;

    void process(int32_t count, const float* input, float* output);
};

// A second-order low-pass with a double pole at c, a double zero at the
// Nyquist frequency and a gain of exactly 1 at 0 Hz.
struct TwoPoleSmoother
{
    double x1_ = 0.0;
    double x2_ = 0.0;
    double y1_ = 0.0;
    double y2_ = 0.0;
    double b0_ = 0.0;
    double b1_ = 0.0;
    double b2_ = 0.0;
    double a1_ = 0.0;
    double a2_ = 0.0;

    // c = exp(-ln(1000) / (samples * scale)): the per-sample factor that
    // decays by 60 dB over samples * scale samples.
    void setTime(double samples, double scale);
    void setState(double value) { x1_ = x2_ = y1_ = y2_ = value; }
    void process(int32_t count, const float* input, float* output);
};
