/*
 * Shifts a signal's spectrum with two oscillators and a pair of identical low-pass filters. For
 * each sample, process multiplies the input by the carrier's sine and cosine, filters both
 * products and recombines them with the shift oscillator. The carrier is tuned only at
 * construction and on a rate change, while updateParameters retunes the shift oscillator. The
 * filter and oscillator states carry over from block to block.
 */
#include "Portable/Contraptions/Effects/FrequencyShifterSP.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"

#include <cmath>

using effects::clampedParameter;

namespace {

constexpr double maximumShift = 20000.0;

} // namespace

const double FrequencyShifterSP::HalfBandFilter::branchA_[sectionCount_] = {
    0.036681502163648017, 0.2746317593794541, 0.5610989697879195,
    0.769741833862266,    0.8922608180038789, 0.962094548378084,
};
const double FrequencyShifterSP::HalfBandFilter::branchB_[sectionCount_] = {
    0.13654762463195771, 0.42313861743656667, 0.6775400499741616,
    0.839889624849638,   0.9315419599631839,  0.9878163707328971,
};

double FrequencyShifterSP::HalfBandFilter::process(double x)
{
    // Each section in z^-2: y = a (u - y2) + u2, where u2 is its input two
    // samples back, which is the previous section's output two back.
    auto branch = [&](const double* coefficients, double* y1, double* y2) {
        double u = x;
        double u2 = x2_;
        for (int32_t k = 0; k < sectionCount_; ++k) {
            const double y = coefficients[k] * (u - y2[k]) + u2;
            // y2[k] is the next section's input two samples back, so it must be read before the
            // history moves on.
            u2 = y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            u = y;
        }
        return u;
    };
    const double a = branch(branchA_, y1_, y2_);
    const double b = branch(branchB_, y1_ + sectionCount_, y2_ + sectionCount_);
    // Using B's previous output delays that branch by one sample. A constant input settles at 1 in
    // both branches and averages to 1; an input alternating in sign reaches the sum with opposite
    // signs and cancels.
    const double result = (a + delayedB_) * 0.5;
    delayedB_ = b;
    // The input history is shared, so it may move on only after both branches have run.
    x2_ = x1_;
    x1_ = x;
    return result;
}

void FrequencyShifterSP::QuadratureOscillator::setFrequency(double frequency, double sampleRate)
{
    const double theta = 6.283185307179586 * frequency / sampleRate;
    const double half = std::sin(theta * 0.5);
    // This equals 1 - cos(theta), written with the half angle so that small angles lose no
    // precision. step then performs a plain rotation by theta; at a quarter of the sample rate k_
    // and sn_ are both 1 and the phasor turns by 90 degrees.
    k_ = 2.0 * half * half;
    sn_ = std::sin(theta);
}

FrequencyShifterSP::FrequencyShifterSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    shiftFrequency_.initValue(1.0);
    wetDryMix_.initValue(0.5);
    carrier_.setFrequency(sampleRate_ * 0.25, sampleRate_);
    shift_.setFrequency(sampleRate_ * 0.25 + shiftFrequency_.value(), sampleRate_);
}

void FrequencyShifterSP::initPropertyTable()
{
    static const LogFrequencyScale shiftScale(-maximumShift, maximumShift);
    static ScalarPropertyTraits shiftFrequency("ShiftFrequency", 0, -maximumShift, maximumShift, &frequencyUnit,
                                               &shiftScale);
    static ScalarPropertyTraits wetDryMix("WetDryMix", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&FrequencyShifterSP::shiftFrequency_>(shiftFrequency);
        t.bindMember<&FrequencyShifterSP::wetDryMix_>(wetDryMix);
    });
    rep_.install(*this, table);
}

void FrequencyShifterSP::reset()
{
    sineProduct_ = HalfBandFilter();
    cosineProduct_ = HalfBandFilter();
}

void FrequencyShifterSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    carrier_.setFrequency(sampleRate * 0.25, sampleRate);
    // Putting the seen counter one behind makes the property look changed, so the next
    // updateParameters retunes shift_ for the new rate.
    shiftFrequency_.setSeenCounter(shiftFrequency_.changeCounter() - 1);
    reset();
}

void FrequencyShifterSP::updateParameters()
{
    if (shiftFrequency_.takeChange())
        shift_.setFrequency(sampleRate_ * 0.25 + clampedParameter(shiftFrequency_.value(), -maximumShift,
                                                                  maximumShift),
                            sampleRate_);
    if (wetDryMix_.takeChange())
        wetDry_.setMix(static_cast<float>(clampedParameter(wetDryMix_.value(), 0.0, 1.0)));
}

void FrequencyShifterSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* in = *io.input(0);
    float* out = *io.output(0);
    for (int32_t i = 0; i < n; ++i) {
        // The noise keeps the recursive filter states from fading into slow denormal numbers
        // during silence.
        const double x = in[i] + nextDenormalNoise();
        carrier_.step();
        const double m = sineProduct_.process(x * carrier_.sine_);
        const double o = cosineProduct_.process(carrier_.cosine_ * x);
        shift_.step();
        // cos a cos b + sin a sin b leaves only the difference frequency. At 44100 Hz a 2000 Hz
        // tone becomes 11025 - 2000 = 9025 Hz after filtering; with a shift of 100 Hz the second
        // oscillator runs at 11125 Hz, and the result is 2100 Hz.
        out[i] = static_cast<float>(o * shift_.cosine_ + m * shift_.sine_);
    }
    wetDry_.applyTo(n, out, out, in);
}

namespace {

ContraptionRegistration<FrequencyShifterSP> registration("Effects.FrequencyShifter", {1, 1, 0, 0});

} // namespace
