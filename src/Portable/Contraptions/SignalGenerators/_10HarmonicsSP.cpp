/*
 * Turns property changes into targets for a ten-harmonic oscillator and glides the fundamental
 * itself. updateParameters only sets targets; process then moves the frequency one step and
 * renders the block with it. Targets are stored plus 1, here and in the oscillator, so a glide
 * down to 0 settles at 1 and stays clear of denormal floats. The frequency's offset is taken off
 * again before use.
 */
#include "Portable/Contraptions/SignalGenerators/_10HarmonicsSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

#include <cmath>

_10HarmonicsSP::_10HarmonicsSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 0, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    frequency_.initValue(100.0);
    gain_.initValue(0.0);
    amplitudes_[0].initValue(1.0);
    for (int32_t h = 1; h < harmonicCount_; ++h)
        amplitudes_[h].initValue(0.0);
    setFrequencyGlide(sampleRate_);
}

void _10HarmonicsSP::initPropertyTable()
{
    static ScalarPropertyTraits frequency("Frequency", 0, minimumFrequency_, maximumFrequency_,
                                          &pitchableFrequencyUnit, &linearScale);
    static ScalarPropertyTraits gain("Gain", 0, 0.0, 1.0, &gainUnit, &linearScale);
    static ScalarPropertyTraits amplitudes[harmonicCount_] = {
        {"Amp_1", 0, 0.0, 1.0, &noUnit, &linearScale}, {"Amp_2", 0, 0.0, 1.0, &noUnit, &linearScale},
        {"Amp_3", 0, 0.0, 1.0, &noUnit, &linearScale}, {"Amp_4", 0, 0.0, 1.0, &noUnit, &linearScale},
        {"Amp_5", 0, 0.0, 1.0, &noUnit, &linearScale}, {"Amp_6", 0, 0.0, 1.0, &noUnit, &linearScale},
        {"Amp_7", 0, 0.0, 1.0, &noUnit, &linearScale}, {"Amp_8", 0, 0.0, 1.0, &noUnit, &linearScale},
        {"Amp_9", 0, 0.0, 1.0, &noUnit, &linearScale}, {"Amp_10", 0, 0.0, 1.0, &noUnit, &linearScale},
    };
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&_10HarmonicsSP::frequency_>(frequency);
        t.bindMember<&_10HarmonicsSP::gain_>(gain);
        // Traits, property and oscillator slot share the index h, one below the number in the
        // name: "Amp_3" is element 2.
        for (int32_t h = 0; h < harmonicCount_; ++h)
            t.bindElement<&_10HarmonicsSP::amplitudes_>(amplitudes[h], h);
    });
    rep_.install(*this, table);
}

void _10HarmonicsSP::setFrequencyGlide(double sampleRate)
{
    // A 5 Hz one-pole at the block rate (one step per 64 samples).
    const double x = std::cos(6.2831852 / (sampleRate / 64.0) * 5.0);
    // The pole is the root below 1 of p * p - 2 * b * p + 1 = 0. At 44100 Hz, x is about 0.99896
    // and b about 1.00104, which gives a pole near 0.955.
    const double b = 2.0 - x;
    frequencyPole_ = static_cast<float>(b - std::sqrt(b * b - 1.0));
    // The two weights add up to 1, so the glide comes to rest at its target; near 0.045 at 44100
    // Hz, each block covers about 4.5% of the distance left.
    frequencyIn_ = 1.0f - frequencyPole_;
}

void _10HarmonicsSP::setSampleRate(double sampleRate)
{
    // Kept because process hands the rate to the oscillator with each block.
    sampleRate_ = sampleRate;
    setFrequencyGlide(sampleRate);
}

void _10HarmonicsSP::updateParameters()
{
    // A gain of 0.5 is passed on as 1.5. The amplitudes below are halved first, so 1 also becomes
    // 1.5 and their targets stay within 1 to 1.5.
    if (gain_.takeChange())
        oscillator_.setTarget(TenHarmonicsOscillator::gainSmoother_,
                              static_cast<float>(clampedParameter(gain_.value(), 0.0, 1.0) + 1.0));
    for (int32_t h = 0; h < harmonicCount_; ++h)
        if (amplitudes_[h].takeChange())
            oscillator_.setTarget(
                h, static_cast<float>(clampedParameter(amplitudes_[h].value(), 0.0, 1.0) * 0.5 + 1.0));
    if (frequency_.takeChange())
        frequencyTarget_ = static_cast<float>(
            clampedParameter(frequency_.value(), minimumFrequency_, maximumFrequency_) + 1.0);
}

void _10HarmonicsSP::process(const ProcessIo& io)
{
    // One step per call, whatever the vector length. Going from 100 to 200 Hz at 44100 Hz, the
    // stored value moves from 101 to about 105.5, so this block plays at about 104.5 Hz.
    frequencyCurrent_ = frequencyPole_ * frequencyCurrent_ + frequencyIn_ * frequencyTarget_;
    oscillator_.setFrequency(frequencyCurrent_ - 1.0f, sampleRate_);
    oscillator_.render(SignalVector::currentVectorLength(), *io.output(0));
}

namespace {

ContraptionRegistration<_10HarmonicsSP> registration("Signal Generators.10Harmonics", {0, 1, 0, 0});

} // namespace
