#include "Portable/dsp/DcBlocker.h"

#include "Portable/dsp/RecurrenceKernels.h"

void DcBlocker::process(int32_t n, const float* input, float* output)
{
    Runner blocker(*this);
    for (int32_t i = 0; i < n; ++i)
        output[i] = static_cast<float>(blocker(input[i]));
    blocker.storeTo(*this);
}

namespace {

// The powers of the feedback gain, found once at start-up rather than at
// every block, or behind a guard that the audio thread would test on every
// block and might take a lock for on its first.
const recurrencekernels::SingleDifferencePowers blockerPowers =
    recurrencekernels::singleDifferencePowers(DcBlocker::feedbackGain_);

recurrencekernels::Recurrence recurrenceOf(DcBlocker& blocker, const float* input, float* output,
                                           recurrencekernels::State& state)
{
    state = {blocker.previousInput_, blocker.feedback_ / static_cast<double>(DcBlocker::feedbackGain_)};
    const double g = DcBlocker::inputGain_;
    return {input, output, g, -g, DcBlocker::feedbackGain_, &state};
}

void storeState(DcBlocker& blocker, const recurrencekernels::State& state)
{
    blocker.previousInput_ = static_cast<float>(state.previousInput);
    blocker.feedback_ = static_cast<float>(DcBlocker::feedbackGain_ * state.previousOutput);
}

} // namespace

void DcBlocker::processBlock(int32_t n, const float* input, float* output)
{
    processBlock(n, input, nullptr, output);
}

void DcBlocker::processBlock(int32_t n, const float* input, const float* addend, float* output)
{
    // The float kernel carries the state in the blocker's own form (the
    // last input and the feedback, both float), so it goes in and comes out
    // unconverted.
    recurrencekernels::SingleState state{previousInput_, feedback_};
    recurrencekernels::runSingleDifference(
        {input, output, inputGain_, feedbackGain_, &state, addend, &blockerPowers}, n);
    previousInput_ = state.previousInput;
    feedback_ = state.feedback;
}

void DcBlocker::processBlockPair(int32_t n, DcBlocker& first, const float* firstInput, float* firstOutput,
                                 DcBlocker& second, const float* secondInput, float* secondOutput)
{
    recurrencekernels::State states[2];
    const recurrencekernels::Recurrence pair[2] = {
        recurrenceOf(first, firstInput, firstOutput, states[0]),
        recurrenceOf(second, secondInput, secondOutput, states[1])};
    recurrencekernels::runPair(pair, n);
    storeState(first, states[0]);
    storeState(second, states[1]);
}

void DcBlocker::processBlockPairOfOneInput(int32_t n, const float* input, DcBlocker& first, float firstOffset,
                                           float* firstOutput, DcBlocker& second, float secondOffset,
                                           float* secondOutput)
{
    // The kernel carries the blockers' own state, unconverted.
    recurrencekernels::SingleState states[2] = {{first.previousInput_, first.feedback_},
                                                {second.previousInput_, second.feedback_}};
    recurrencekernels::DifferencePair pair;
    pair.x = input;
    pair.y[0] = firstOutput;
    pair.y[1] = secondOutput;
    pair.a = inputGain_;
    pair.p = feedbackGain_;
    pair.offsets[0] = firstOffset;
    pair.offsets[1] = secondOffset;
    pair.states[0] = &states[0];
    pair.states[1] = &states[1];
    pair.powers = &blockerPowers;
    recurrencekernels::runDifferencePair(pair, n);
    first.previousInput_ = states[0].previousInput;
    first.feedback_ = states[0].feedback;
    second.previousInput_ = states[1].previousInput;
    second.feedback_ = states[1].feedback;
}
