#pragma once

#include <cstdint>

// A first-order DC blocker for recursive structures:
// y = 0.999827 * (x - previous x) + 0.999655 * previous y. A plain value
// embedded in its owner, zero at start; runs on the thread that processes
// the patch and never allocates.
struct DcBlocker
{
    // The coefficients are the float values of 0.999827 and 0.999655; the
    // arithmetic is double and each stored value is rounded to float.
    static constexpr float inputGain_ = 0.999827f;
    static constexpr float feedbackGain_ = 0.999655f;

    float previousInput_ = 0.0f;
    // The previous output already scaled by the feedback coefficient.
    float feedback_ = 0.0f;

    // The state in locals, one sample in and out (as the double of a
    // float), stored back at the end: for owners that run the blocker
    // sample by sample beside other recurrences. process gives the same
    // samples.
    struct Runner
    {
        explicit Runner(const DcBlocker& blocker)
            : previousInput(blocker.previousInput_), feedback(blocker.feedback_)
        {
        }
        double operator()(double x)
        {
            const auto y =
                static_cast<float>((x - previousInput) * static_cast<double>(inputGain_) + feedback);
            previousInput = x;
            // The product of two floats is exact in double, so rounding it
            // to float is the float product: the same value as the double
            // product rounded, a shorter wait for the next sample.
            feedback = y * feedbackGain_;
            return y;
        }
        void storeTo(DcBlocker& blocker) const
        {
            blocker.previousInput_ = static_cast<float>(previousInput);
            blocker.feedback_ = feedback;
        }

        double previousInput;
        float feedback;
    };

    // Filters n samples (0 <= n); input == output is allowed.
    void process(int32_t n, const float* input, float* output);
    // The samples of process within float rounding, sixteen at a time, in
    // float (recurrencekernels::SingleDifference): every product and sum is
    // rounded to float, where process rounds only each output, and the sums
    // are taken in another order.
    void processBlock(int32_t n, const float* input, float* output);
    // processBlock over input[i] + addend[i] (added in float): the samples
    // of that sum's processBlock to the bit, without a pass of its own.
    // output may be input (not addend).
    void processBlock(int32_t n, const float* input, const float* addend, float* output);
    // Two blockers side by side, eight at a time in double (the output kept
    // in double between samples, recurrencekernels::runPair; the state
    // rounded to float at the end): within float rounding of two process
    // calls, for owners with two channels.
    static void processBlockPair(int32_t n, DcBlocker& first, const float* firstInput, float* firstOutput,
                                 DcBlocker& second, const float* secondInput, float* secondOutput);
    // Two blockers over one input, each with a constant of its own added
    // (a block's denormal noise), sixteen at a time in float, the part the
    // two share found once (recurrencekernels::DifferencePair): within a few
    // float roundings of the signal's size the samples of process over
    // input[i] + offset for each, the first difference taken in double so
    // that the noise is not lost beside a loud sample. The outputs may be
    // neither the input nor each other.
    static void processBlockPairOfOneInput(int32_t n, const float* input, DcBlocker& first, float firstOffset,
                                           float* firstOutput, DcBlocker& second, float secondOffset,
                                           float* secondOutput);
};
