#include "Portable/dsp/DcBlocker.h"

void DcBlocker::process(int32_t n, const float* input, float* output)
{
    // The coefficients are the float values of 0.999827 and 0.999655; the
    // arithmetic is double and each stored value is rounded to float.
    constexpr double inputGain = static_cast<double>(0.999827f);
    constexpr double feedbackGain = static_cast<double>(0.999655f);
    float previousInput = previousInput_;
    float feedback = feedback_;
    for (int32_t i = 0; i < n; ++i) {
        const float x = input[i];
        const float y = static_cast<float>((static_cast<double>(x) - previousInput) * inputGain + feedback);
        output[i] = y;
        previousInput = x;
        feedback = static_cast<float>(y * feedbackGain);
    }
    previousInput_ = previousInput;
    feedback_ = feedback;
}
