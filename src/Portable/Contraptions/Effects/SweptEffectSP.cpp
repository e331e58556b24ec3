/*
 * Holds what swept effects share: a frequency range, a rate and a feedback amount as properties,
 * and the LFO that turns the first two into one frequency per call. bindSweepProperties adds these
 * properties to a table supplied by the caller.
 */
#include "Portable/Contraptions/Effects/SweptEffectSP.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"

SweptEffectSP::SweptEffectSP(const char* typeName, ContraptionContext* context, double rate, double feedback)
    : SignalProcessor(typeName, context, 1, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    frequencyRange_.initValue(Range{440.0f, 1600.0f});
    rate_.initValue(rate);
    feedback_.initValue(feedback);
}

void SweptEffectSP::bindSweepProperties(StaticPropertyTable& table)
{
    static const LogScale frequencyScale(SweepLfo::lowestFrequency_, SweepLfo::highestFrequency_);
    static const LogScale rateScale(minimumRate_, maximumRate_);
    static ScalarPropertyTraits frequencyRange("FrequencyRange", 0, SweepLfo::lowestFrequency_,
                                               SweepLfo::highestFrequency_, &pitchableFrequencyUnit,
                                               &frequencyScale);
    static ScalarPropertyTraits rate("Rate", 0, minimumRate_, maximumRate_, &pitchableFrequencyUnit, &rateScale);
    static ScalarPropertyTraits feedback("Feedback", 0, 0.0, maximumFeedback_, &fractionUnit, &linearScale);
    table.bindMember<&SweptEffectSP::frequencyRange_>(frequencyRange);
    table.bindMember<&SweptEffectSP::rate_>(rate);
    table.bindMember<&SweptEffectSP::feedback_>(feedback);
}

void SweptEffectSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    // The LFO's table step depends on the sample rate, so the rate is marked as changed and the
    // next nextSweepFrequency call sets it again.
    rate_.setSeenCounter(rate_.changeCounter() - 1);
}

// Each call advances the LFO by one 64-frame control period, so calling it more often would speed
// up the sweep. The range is read every time and needs no change test.
double SweptEffectSP::nextSweepFrequency()
{
    if (rate_.takeChange())
        lfo_.setRate(effects::clampedParameter(rate_.value(), minimumRate_, maximumRate_), sampleRate_);
    return lfo_.nextFrequency(frequencyRange_.value());
}
