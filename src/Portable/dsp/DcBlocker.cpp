#include "Portable/dsp/DcBlocker.h"

#include "Portable/dsp/RecurrenceKernels.h"

void DcBlocker::process(int32_t n, const float* input, float* output)
{
    Runner blocker(*this);
    for (int32_t i = 0; i < n; ++i)
        output[i] = static_cast<float>(blocker(input[i]));
    blocker.storeTo(*this);
}

void DcBlocker::processBlock(int32_t n, const float* input, float* output)
{
    const double g = inputGain_;
    const double p = feedbackGain_;
    recurrencekernels::State state{previousInput_, feedback_ / p};
    recurrencekernels::run(input, output, n, g, -g, p, state);
    previousInput_ = static_cast<float>(state.previousInput);
    feedback_ = static_cast<float>(p * state.previousOutput);
}
