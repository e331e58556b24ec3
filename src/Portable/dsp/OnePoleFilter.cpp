/*
 * Filters blocks with a one-pole recursion whose state carries over from block to block; until
 * setCutoff runs, the zero defaults make both forms output silence.
 */
#include "Portable/dsp/OnePoleFilter.h"

#include "Portable/dsp/SignalVector.h"

#include <cmath>

void OnePoleFilter::setCutoff(double frequency, double sampleRate)
{
    // At frequency 0, k is 1, giving coefficient 1 and gain 0; at half the sample rate k is 3 and
    // the coefficient about 0.172.
    const double k = 2.0 - std::cos(2.0 * 3.141592653589793 * frequency / sampleRate);
    coefficient_ = static_cast<float>(k - std::sqrt(k * k - 1.0));
    gain_ = 1.0f - coefficient_;
}

void OnePoleFilter::lowpass(const float* input, float* output)
{
    const int32_t n = SignalVector::currentVectorLength();
    const double gain = gain_;
    const double coefficient = coefficient_;
    float state = state_;
    for (int32_t i = 0; i < n; ++i) {
        state = static_cast<float>(input[i] * gain + coefficient * state);
        output[i] = state;
    }
    state_ = state;
}

void OnePoleFilter::highpass(const float* input, float* output)
{
    // The state holds y[n-1] - x[n-1], so one addition forms the bracket.
    const int32_t n = SignalVector::currentVectorLength();
    const double coefficient = coefficient_;
    float state = state_;
    for (int32_t i = 0; i < n; ++i) {
        const float x = input[i];
        const float y = static_cast<float>((static_cast<double>(x) + state) * coefficient);
        // With coefficient 0.5 and state 0, an input of 1 gives 0.5 and leaves -0.5, so a second 1
        // gives 0.25.
        state = static_cast<float>(static_cast<double>(y) - x);
        output[i] = y;
    }
    state_ = state;
}
