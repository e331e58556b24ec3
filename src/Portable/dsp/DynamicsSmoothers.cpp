/*
 * Smooths a gain signal in two ways, by a one-pole follower that only slows rises and by a
 * second-order low-pass. Both carry their state in double from call to call, so a signal may be
 * processed in pieces of any size.
 */
#include "Portable/dsp/DynamicsSmoothers.h"

#include <cmath>

void ReleaseSmoother::process(int32_t count, const float* input, float* output)
{
    double state = state_;
    for (int32_t i = 0; i < count; ++i) {
        const double x = input[i];
        const double y = x <= state ? x : riseCoefficient_ * state + riseGain_ * x;
        state = y;
        output[i] = static_cast<float>(y);
    }
    state_ = state;
}

void TwoPoleSmoother::setTime(double samples, double scale)
{
    const double c = std::exp(-std::log(1000.0) / (samples * scale));
    // (1 - c)^2, formed so that it rounds as c^2 + 1 - 2c.
    const double d = c * c + (1.0 - (c + c));
    // The three b sum to d = (1 - c)^2, which is also 1 + a1 + a2, hence the unity gain for a
    // constant input. The stored history stays, so the time can change between calls.
    b0_ = 0.25 * d;
    b1_ = 0.5 * d;
    b2_ = 0.25 * d;
    a1_ = -2.0 * c;
    a2_ = c * c;
}

void TwoPoleSmoother::process(int32_t count, const float* input, float* output)
{
    double x1 = x1_;
    double x2 = x2_;
    double y1 = y1_;
    double y2 = y2_;
    for (int32_t i = 0; i < count; ++i) {
        const double x = input[i];
        const double y = b0_ * x + b1_ * x1 + b2_ * x2 - a1_ * y1 - a2_ * y2;
        y2 = y1;
        y1 = y;
        x2 = x1;
        x1 = x;
        output[i] = static_cast<float>(y);
    }
    x1_ = x1;
    x2_ = x2;
    y1_ = y1;
    y2_ = y2;
}
