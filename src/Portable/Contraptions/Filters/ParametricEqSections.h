#pragma once

#include "Portable/dsp/RecurrenceKernels.h"

#include <cstdint>

// The sections of the parametric equalisers. Coefficients are double; the
// state and every output are float. Plain values inside the equaliser; the
// setters run in its parameter update and process in its block, on the thread
// that processes the patch, without allocating.

// Each section's sample step is an inline Runner: the coefficients and the
// state in locals, one sample in and out, stored back at the end; process
// runs one section over a block through it. The equalisers run whole blocks
// through processBlock instead, which finds eight samples at a time (a
// section's recurrence, run sample by sample, waits on its previous output
// at every sample).

// A Runner's state: the last two inputs and outputs of a section, held as the
// doubles of its float values, each sample in and out as the double of a
// float, so that nothing is converted twice; the arithmetic and each rounding
// to float are those of the float state.
struct EqSectionHistory
{
    template <typename Section>
    explicit EqSectionHistory(const Section& section)
        : x1(section.x1_), x2(section.x2_), y1(section.y1_), y2(section.y2_)
    {
    }
    // Moves on by one sample of input x and output y; returns y.
    double push(double x, double y)
    {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    template <typename Section>
    void storeTo(Section& section) const
    {
        section.x1_ = static_cast<float>(x1);
        section.x2_ = static_cast<float>(x2);
        section.y1_ = static_cast<float>(y1);
        section.y2_ = static_cast<float>(y2);
    }

    double x1, x2, y1, y2;
};

// A section that is flat (0 dB) and whose last two outputs equal its last
// two inputs gives back each input it is given, to within float rounding
// (its numerator and denominator cancel; the output is rounded to float from
// a double that is the input give or take a few double roundings), and stays
// that way. An owner may then pass its block through instead of running it,
// moving the state on with passBlockThrough: the state a run would leave.
template <typename Section>
bool passesInputThrough(const Section& section)
{
    return section.isFlat() && section.x1_ == section.y1_ && section.x2_ == section.y2_;
}

// Moves such a section's state on over count (>= 0) samples it passed
// through unchanged: only the last two count.
template <typename Section>
void passBlockThrough(Section& section, int32_t count, const float* samples)
{
    if (count >= 2) {
        section.x2_ = section.y2_ = samples[count - 2];
        section.x1_ = section.y1_ = samples[count - 1];
    } else if (count == 1) {
        section.x2_ = section.x1_;
        section.y2_ = section.y1_;
        section.x1_ = section.y1_ = samples[0];
    }
}

// A peaking band built on a second-order allpass A(z):
// H(z) = (1 + A(z)) / 2 + K (1 - A(z)) / 2, which is K at the centre and 1 at
// 0 Hz and at half the sample rate.
struct PeakingEqSection
{
    // Bandwidth coefficient, -cos of the centre, linear gain at the centre.
    double alpha_ = 0.99995;
    double beta_ = 0.999999;
    double k_ = 10.0;
    double b0_ = 0.0;
    double b1_ = 0.0;
    double b2_ = 0.0;
    double a1_ = 0.0;
    double a2_ = 0.0;
    float x1_ = 0.0f;
    float x2_ = 0.0f;
    float y1_ = 0.0f;
    float y2_ = 0.0f;

    // Each recomputes the coefficients. Frequencies in Hz, below half the
    // sample rate; the gain in dB.
    void setCentreFrequency(double frequency, double sampleRate);
    void setBandwidth(double bandwidth, double sampleRate);
    void setGain(double decibels);

    struct Runner : EqSectionHistory
    {
        explicit Runner(const PeakingEqSection& section)
            : EqSectionHistory(section), b0(section.b0_), b1(section.b1_), b2(section.b2_), a2(section.a2_)
        {
        }
        // b1 equals a1, so the two first-order terms share one product.
        double operator()(double x)
        {
            return push(x, static_cast<float>(b0 * x + b1 * (x1 - y1) + b2 * x2 - a2 * y2));
        }

        double b0, b1, b2, a2;
    };

    // count (>= 0) samples in place.
    void process(int32_t count, float* samples);
    // The same samples within float rounding, eight at a time: the outputs
    // are carried in double within the block instead of being rounded to
    // float at each sample (recurrencekernels); the state is rounded to
    // float at the end. For owners that run whole blocks.
    void processBlock(int32_t count, float* samples);
    // The same bits, the weights of the block run given: weights() as the
    // coefficients stand, found by an owner when they change rather than at
    // every block.
    void processBlock(int32_t count, float* samples, const recurrencekernels::SecondOrderWeights& weights);
    recurrencekernels::SecondOrderWeights weights() const;
    void clearState() { x1_ = x2_ = y1_ = y2_ = 0.0f; }
    // 0 dB: H(z) = 1.
    bool isFlat() const { return k_ == 1.0; }

private:
    void computeCoefficients();
};

// A shelving biquad with shelf slope 1 (the widely published audio-EQ
// formulas), low or high.
struct ShelfEqSection
{
    // Flat, with the cutoff at 440 Hz of 44100 Hz, until the owner sets it.
    explicit ShelfEqSection(bool high);

    bool high_;
    // 10^(gain / 40) and sqrt(2 A).
    double a_ = 1.0;
    double s_ = 1.4142135623730951;
    double cosW0_ = 1.0;
    double sinW0_ = 0.0;
    double b0_ = 1.0;
    double b1_ = 0.0;
    double b2_ = 0.0;
    double a1_ = 0.0;
    double a2_ = 0.0;
    float x1_ = 0.0f;
    float x2_ = 0.0f;
    float y1_ = 0.0f;
    float y2_ = 0.0f;

    // Each recomputes the coefficients; the cutoff in Hz below half the
    // sample rate, the gain in dB.
    void setCutoffFrequency(double frequency, double sampleRate);
    void setGain(double decibels);

    struct Runner : EqSectionHistory
    {
        explicit Runner(const ShelfEqSection& section)
            : EqSectionHistory(section), b0(section.b0_), b1(section.b1_), b2(section.b2_), a1(section.a1_),
              a2(section.a2_)
        {
        }
        double operator()(double x)
        {
            return push(x, static_cast<float>(b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2));
        }

        double b0, b1, b2, a1, a2;
    };

    // count (>= 0) samples in place.
    void process(int32_t count, float* samples);
    // As PeakingEqSection's.
    void processBlock(int32_t count, float* samples);
    void processBlock(int32_t count, float* samples, const recurrencekernels::SecondOrderWeights& weights);
    recurrencekernels::SecondOrderWeights weights() const;
    void clearState() { x1_ = x2_ = y1_ = y2_ = 0.0f; }
    // 0 dB: the numerator's coefficients are the denominator's.
    bool isFlat() const { return a_ == 1.0; }

private:
    void computeCoefficients();
};
