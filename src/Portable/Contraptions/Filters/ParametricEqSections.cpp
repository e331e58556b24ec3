/*
 * Computes the biquad coefficients of the peaking and shelving sections and runs samples through
 * them. Each setter stores one derived quantity and recomputes all coefficients from the stored
 * set, so setters may come in any order. A section then runs either sample by sample through its
 * Runner or in whole blocks through runBlock, both of which load the float history and store it
 * back at the end.
 */
#include "Portable/Contraptions/Filters/ParametricEqSections.h"

#include "Portable/dsp/RecurrenceKernels.h"

#include <cmath>

namespace {

// A section's recurrence over a block in place, its float state carried in
// and out.
template <typename Section>
void runBlock(Section& section, double a1, int32_t count, float* samples,
              const recurrencekernels::SecondOrderWeights* weights)
{
    // The history is widened to double for the run and rounded back to float afterwards, so
    // consecutive blocks join up. Null weights leave the kernel without precomputed ones.
    recurrencekernels::SecondOrderState state{section.x1_, section.x2_, section.y1_, section.y2_};
    recurrencekernels::runSecondOrder(
        {samples, samples, section.b0_, section.b1_, section.b2_, a1, section.a2_, &state, weights}, count);
    section.x1_ = static_cast<float>(state.x1);
    section.x2_ = static_cast<float>(state.x2);
    section.y1_ = static_cast<float>(state.y1);
    section.y2_ = static_cast<float>(state.y2);
}

} // namespace

// ---- PeakingEqSection -------------------------------------------------------

void PeakingEqSection::setCentreFrequency(double frequency, double sampleRate)
{
    // A quarter of the sample rate gives 0; lower centres give negative values, nearing -1 towards
    // 0 Hz.
    beta_ = -std::cos(2.0 * M_PI * frequency / sampleRate);
    computeCoefficients();
}

void PeakingEqSection::setBandwidth(double bandwidth, double sampleRate)
{
    // Below half the rate t is positive, which keeps alpha_ between -1 and 1 and the recurrence
    // stable. A bandwidth of a quarter of the rate gives t = 1 and alpha_ = 0.
    const double t = std::tan(M_PI * bandwidth / sampleRate);
    alpha_ = (1.0 - t) / (1.0 + t);
    computeCoefficients();
}

void PeakingEqSection::setGain(double decibels)
{
    // 0 dB gives exactly 1.0, the value isFlat compares with.
    k_ = std::pow(10.0, decibels / 20.0);
    computeCoefficients();
}

void PeakingEqSection::computeCoefficients()
{
    // With alpha_ = 0.5 and k_ = 2, b0_ is 1.25, b2_ is 0.25 and a2_ is 0.5. With k_ = 1, b0_ is 1
    // and b2_ equals a2_, so the section cancels out.
    b0_ = ((1.0 + alpha_) + k_ * (1.0 - alpha_)) / 2.0;
    b1_ = beta_ * (1.0 + alpha_);
    a1_ = b1_;
    b2_ = ((1.0 + alpha_) - k_ * (1.0 - alpha_)) / 2.0;
    a2_ = alpha_;
}

void PeakingEqSection::process(int32_t count, float* samples)
{
    Runner section(*this);
    for (int32_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(section(samples[i]));
    section.storeTo(*this);
}

void PeakingEqSection::processBlock(int32_t count, float* samples)
{
    // The first-order terms share one coefficient.
    runBlock(*this, b1_, count, samples, nullptr);
}

void PeakingEqSection::processBlock(int32_t count, float* samples,
                                    const recurrencekernels::SecondOrderWeights& weights)
{
    runBlock(*this, b1_, count, samples, &weights);
}

recurrencekernels::SecondOrderWeights PeakingEqSection::weights() const
{
    return recurrencekernels::secondOrderWeights(b0_, b1_, b2_, b1_, a2_);
}

// ---- ShelfEqSection ---------------------------------------------------------

ShelfEqSection::ShelfEqSection(bool high)
    : high_(high), cosW0_(std::cos(0.06268937721449021)), sinW0_(std::sin(0.06268937721449021))
{
}

void ShelfEqSection::setCutoffFrequency(double frequency, double sampleRate)
{
    const double w0 = 2.0 * M_PI * frequency / sampleRate;
    cosW0_ = std::cos(w0);
    sinW0_ = std::sin(w0);
    computeCoefficients();
}

void ShelfEqSection::setGain(double decibels)
{
    // Divided by 40, not 20, because the shelf's full gain is a_ squared: 20 dB gives a_ = 3.162
    // and a gain of 10.
    a_ = std::pow(10.0, decibels / 40.0);
    // The expression under the root reduces to 2 * a_, so it stays positive.
    s_ = std::sqrt(a_ * a_ + 1.0 - (a_ - 1.0) * (a_ - 1.0));
    computeCoefficients();
}

void ShelfEqSection::computeCoefficients()
{
    const double a = a_;
    const double c = cosW0_;
    const double e = sinW0_ * s_;
    if (high_) {
        // Dividing by a0 makes the leading feedback coefficient 1, as the recurrence expects.
        const double a0 = (a + 1.0) - (a - 1.0) * c + e;
        b0_ = a * ((a + 1.0) + (a - 1.0) * c + e) / a0;
        b1_ = -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0;
        b2_ = a * ((a + 1.0) + (a - 1.0) * c - e) / a0;
        a1_ = 2.0 * ((a - 1.0) - (a + 1.0) * c) / a0;
        a2_ = ((a + 1.0) - (a - 1.0) * c - e) / a0;
    } else {
        // The high shelf mirrored in frequency: c changes sign throughout, and so do b1_ and a1_.
        const double a0 = (a + 1.0) + (a - 1.0) * c + e;
        b0_ = a * ((a + 1.0) - (a - 1.0) * c + e) / a0;
        b1_ = 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0;
        b2_ = a * ((a + 1.0) - (a - 1.0) * c - e) / a0;
        a1_ = -2.0 * ((a - 1.0) + (a + 1.0) * c) / a0;
        a2_ = ((a + 1.0) + (a - 1.0) * c - e) / a0;
    }
}

void ShelfEqSection::process(int32_t count, float* samples)
{
    Runner section(*this);
    for (int32_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(section(samples[i]));
    section.storeTo(*this);
}

void ShelfEqSection::processBlock(int32_t count, float* samples)
{
    runBlock(*this, a1_, count, samples, nullptr);
}

void ShelfEqSection::processBlock(int32_t count, float* samples,
                                  const recurrencekernels::SecondOrderWeights& weights)
{
    runBlock(*this, a1_, count, samples, &weights);
}

recurrencekernels::SecondOrderWeights ShelfEqSection::weights() const
{
    return recurrencekernels::secondOrderWeights(b0_, b1_, b2_, a1_, a2_);
}
