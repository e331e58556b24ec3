#include "Portable/Contraptions/Mixers/GainSP.h"

#include "Portable/Contraptions/Mixers/MixerParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

GainSP::GainSP(const char* typeName, ContraptionContext* context, int32_t channelCount)
    : SignalProcessor(typeName, context, channelCount, channelCount, 0, 0),
      rampLength_(gainRampLength(context != nullptr ? context->sampleRate() : 44100.0))
{
    gain_.initValue(1.0);
    mute_.initValue(false);
}

void GainSP::initPropertyTable()
{
    static ScalarPropertyTraits gain("Gain", 0, 0.0, maximumGain_, &gainUnit, &linearScale);
    static PropertyTraits mute("Mute");
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&GainSP::gain_>(gain);
        t.bindMember<&GainSP::mute_>(mute);
    });
    rep_.install(*this, table);
}

void GainSP::setSampleRate(double sampleRate)
{
    rampLength_ = gainRampLength(sampleRate);
}

void GainSP::updateParameters()
{
    const bool gainChanged = gain_.takeChange();
    const bool muteChanged = mute_.takeChange();
    if (!gainChanged && !muteChanged)
        return;
    const double level =
        clampedMixerParameter(gain_.value(), 0.0, maximumGain_) * (mute_.value() ? 0.0 : 1.0);
    retargetGainRamp(ramp_, level, rampLength_);
}

void GainSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    // Each channel starts from the block's first gain; the copy that has
    // run over the last channel becomes the glide.
    GainRamp advanced = ramp_;
    for (int32_t c = 0; c < audioInletCount(); ++c) {
        advanced = ramp_;
        advanced.applyTo(n, *io.output(c), *io.input(c));
    }
    ramp_ = advanced;
}

// ---- InvertSP ---------------------------------------------------------------

InvertSP::InvertSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 1, 0, 0)
{
}

void InvertSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* in = *io.input(0);
    float* out = *io.output(0);
    for (int32_t i = 0; i < n; ++i)
        out[i] = -in[i];
}

// ---- Registrations ----------------------------------------------------------

namespace {

ContraptionRegistration<GainSP_T<1>> mGain("Mixers.MGain", {1, 1, 0, 0});
ContraptionRegistration<GainSP_T<2>> sGain("Mixers.SGain", {2, 2, 0, 0});
ContraptionRegistration<GainSP_T<4>> qGain("Mixers.QGain", {4, 4, 0, 0});
ContraptionRegistration<GainSP_T<8>> oGain("Mixers.OGain", {8, 8, 0, 0});
ContraptionRegistration<InvertSP> invert("Mixers.Invert", {1, 1, 0, 0});

} // namespace
