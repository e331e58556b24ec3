/*
 * Runs a feedback comb whose delay follows an LFO. updateParameters takes over changed properties,
 * then advances the sweep on every call and aims the line's delay at the new period, even if no
 * property changed. process reads those glides while it filters the block in place and mixes the
 * untouched input back in.
 */
#include "Portable/Contraptions/Effects/FlangerSP.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>

using effects::clampedParameter;

namespace {

constexpr int32_t delayGlideSamples = 64;

} // namespace

// The base class is constructed before line_, so sampleRate_ is already set when the line is sized
// from it.
FlangerSP::FlangerSP(const char* typeName, ContraptionContext* context)
    : SweptEffectSP(typeName, context, 1.0, 0.9), line_(RampedDelayLine::createTuned(lineSeconds_, sampleRate_))
{
    wetDryMix_.initValue(0.7);
}

void FlangerSP::initPropertyTable()
{
    static ScalarPropertyTraits wetDryMix("WetDryMix", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        bindSweepProperties(t);
        t.bindMember<&FlangerSP::wetDryMix_>(wetDryMix);
    });
    rep_.install(*this, table);
}

void FlangerSP::setSampleRate(double sampleRate)
{
    SweptEffectSP::setSampleRate(sampleRate);
    line_.allocate(lineSeconds_, sampleRate);
}

void FlangerSP::updateParameters()
{
    if (feedback_.takeChange()) {
        const double feedback = clampedParameter(feedback_.value(), 0.0, maximumFeedback_);
        if (feedback != line_.feedback_) {
            // At 44100 Hz this is 255 samples. The lower bound of 1 keeps the division below
            // defined when a very low rate truncates to 0.
            const int32_t length = std::max(static_cast<int32_t>(sampleRate_ * 0.0058), 1);
            line_.feedbackTarget_ = feedback;
            line_.feedbackGlideRemaining_ = length;
            line_.feedbackIncrement_ = (feedback - line_.feedback_) / length;
        }
    }
    if (wetDryMix_.takeChange())
        wetDry_.setMix(static_cast<float>(clampedParameter(wetDryMix_.value(), 0.0, 1.0)));

    // The comb's delay is the period of the swept frequency.
    const double frequency = nextSweepFrequency();
    line_.frequency_ = frequency;
    // A swept frequency of 441 Hz at 44100 Hz gives 100 samples; coming from 90, the delay then
    // grows by 10 / 64 = 0.15625 per sample.
    const double delay = sampleRate_ / frequency;
    if (delay != line_.delay_) {
        line_.delayTarget_ = delay;
        line_.delayGlideRemaining_ = delayGlideSamples;
        line_.delayIncrement_ = (delay - line_.delay_) / delayGlideSamples;
    }
}

void FlangerSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* in = *io.input(0);
    float* out = *io.output(0);
    // The work is done in out, so that in stays available as the dry signal for the mix.
    copySignalVector(in, out);
    addDenormalNoise(out);
    dcBlocker_.process(n, out, out);
    line_.processSmoothComb(out, out);
    wetDry_.applyTo(n, out, out, in);
}

namespace {

ContraptionRegistration<FlangerSP> registration("Effects.Flanger", {1, 1, 0, 0});

} // namespace
