/*
 * Wraps the reverb network as a contraption with one input and two outputs. updateParameters
 * passes a changed reverb time to the network and a changed mix to the gain ramps; process lets
 * the network fill both outputs and then blends the same dry input into each.
 */
#include "Portable/Contraptions/Effects/NastyReverbSP.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

using effects::clampedParameter;

NastyReverbSP::NastyReverbSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 2, 0, 0),
      network_(context != nullptr ? context->sampleRate() : 44100.0)
{
    reverbTime_.initValue(1.0);
    wetDryMix_.initValue(0.5);
}

void NastyReverbSP::initPropertyTable()
{
    static ScalarPropertyTraits reverbTime("ReverbTime", 0, minimumReverbTime_, maximumReverbTime_,
                                           &timeSecondsUnit, &linearScale);
    static ScalarPropertyTraits wetDryMix("WetDryMix", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&NastyReverbSP::reverbTime_>(reverbTime);
        t.bindMember<&NastyReverbSP::wetDryMix_>(wetDryMix);
    });
    rep_.install(*this, table);
}

double NastyReverbSP::reverbTime() const
{
    // Both callers hand the network this clamped value. The minimum keeps decayFactor from
    // dividing by zero, and the maximum leaves the comb feedback below 1: about 0.98 for the
    // 0.0297 s comb at 10 s.
    return clampedParameter(reverbTime_.value(), minimumReverbTime_, maximumReverbTime_);
}

void NastyReverbSP::setSampleRate(double sampleRate)
{
    network_.build(sampleRate, reverbTime());
}

void NastyReverbSP::updateParameters()
{
    if (reverbTime_.takeChange())
        network_.setReverbTime(reverbTime());
    if (wetDryMix_.takeChange())
        wetDry_.setMix(static_cast<float>(clampedParameter(wetDryMix_.value(), 0.0, 1.0)));
}

void NastyReverbSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* in = *io.input(0);
    float* left = *io.output(0);
    float* right = *io.output(1);
    // The network needs these three vectors, so scratchVectorCount must go on returning at least
    // 3.
    float* const scratch[3] = {*io.scratch_[0], *io.scratch_[1], *io.scratch_[2]};
    network_.process(in, left, right, scratch);
    // The left channel uses a copy, so both channels start the block from the same gains and the
    // member's ramps advance once per block, not twice.
    WetDryRamps leftGains = wetDry_;
    leftGains.applyTo(n, left, left, in);
    wetDry_.applyTo(n, right, right, in);
}

namespace {

ContraptionRegistration<NastyReverbSP> registration("Effects.NastyReverb", {1, 2, 0, 0});

} // namespace
