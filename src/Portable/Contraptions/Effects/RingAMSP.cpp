/*
 * Multiplies the carrier from the first inlet by a modulator. process builds the DC-blocked
 * carrier in the output buffer, then multiplies it either by the internal sine, one oscillator
 * step per sample, or by the second inlet's signal, prepared in the scratch vector.
 * updateParameters supplies the oscillator's step and recomputes it only after a change of
 * frequency or sample rate.
 */
#include "Portable/Contraptions/Effects/RingAMSP.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"

using effects::clampedParameter;

// oscillator_ is constructed from sine_, so sine_ must stay declared before it in the class.
RingAMSP::RingAMSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 2, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0),
      sine_(1024),
      oscillator_(sine_)
{
    frequency_.initValue(440.0);
    am_.initValue(false);
    sine_.addSinePartial(1.0, 1.0, 0.0, 0.0);
    oscillator_.increment_ = 1.0;
}

void RingAMSP::initPropertyTable()
{
    static ScalarPropertyTraits frequency("Frequency", 0, minimumFrequency_, maximumFrequency_,
                                          &pitchableFrequencyUnit, &linearScale);
    static PropertyTraits am("AM");
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&RingAMSP::frequency_>(frequency);
        t.bindMember<&RingAMSP::am_>(am);
    });
    rep_.install(*this, table);
}

std::string RingAMSP::audioInletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioInletCount(), "index >= 0 && index < audioInletCount()");
    return index == 0 ? "Input 1 (Carrier)" : "Input 2 (External Modulator)";
}

void RingAMSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    // Makes the next updateParameters see a change, as the oscillator's step depends on the sample
    // rate.
    frequency_.setSeenCounter(frequency_.changeCounter() - 1);
}

void RingAMSP::updateParameters()
{
    // The step counts table samples per output sample: 440 Hz at 44100 Hz with 1024 table samples
    // gives about 10.2.
    if (frequency_.takeChange())
        oscillator_.increment_ =
            clampedParameter(frequency_.value(), minimumFrequency_, maximumFrequency_) / sampleRate_ * sine_.size();
}

void RingAMSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    float* out = *io.output(0);
    fillDenormalNoise(out);
    addSignalVector(*io.input(0), out);
    carrierBlocker_.process(n, out, out);
    if (!io.inputIsConnected(1)) {
        if (am_.value()) {
            // Moves the sine from -1 to 1 into 0 to 1, so that the carrier is not inverted: -0.5
            // becomes a gain of 0.25.
            for (int32_t i = 0; i < n; ++i)
                out[i] = (oscillator_.next() + 1.0f) * 0.5f * out[i];
        } else {
            for (int32_t i = 0; i < n; ++i)
                out[i] = oscillator_.next() * out[i];
        }
        return;
    }
    // The external modulator; the internal sine waits where it stands.
    float* modulator = *io.scratch_[0];
    fillDenormalNoise(modulator);
    addSignalVector(*io.input(1), modulator);
    modulatorBlocker_.process(n, modulator, modulator);
    multiplySignalVector(modulator, out);
}

namespace {

ContraptionRegistration<RingAMSP> registration("Effects.RingAM", {2, 1, 0, 0});

} // namespace
