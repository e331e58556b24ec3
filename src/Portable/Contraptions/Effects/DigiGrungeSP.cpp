#include "Portable/Contraptions/Effects/DigiGrungeSP.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

#include <cmath>

using effects::clampedParameter;

DigiGrungeSP::DigiGrungeSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 1, 0, 0)
{
    inputGain_.initValue(1.0);
    bitDepth_.initValue(24.0);
    decimation_.initValue(1.0);
}

void DigiGrungeSP::initPropertyTable()
{
    static const LogScale decimationScale(1.0, 100.0);
    static ScalarPropertyTraits inputGain("InputGain", 0, 0.0, 2.0, &gainUnit, &linearScale);
    static ScalarPropertyTraits bitDepth("BitDepth", 0, 1.0, 24.0, &noUnit, &linearScale);
    static ScalarPropertyTraits decimation("Decimation", 0, 1.0, 100.0, &noUnit, &decimationScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&DigiGrungeSP::inputGain_>(inputGain);
        t.bindMember<&DigiGrungeSP::bitDepth_>(bitDepth);
        t.bindMember<&DigiGrungeSP::decimation_>(decimation);
    });
    rep_.install(*this, table);
}

void DigiGrungeSP::updateParameters()
{
    // The first changed counter is consumed; the other is seen next time,
    // which computes the same values again.
    if (bitDepth_.takeChange() || inputGain_.takeChange()) {
        // A power of two with a fractional exponent: exp2, not a shift,
        // which would be undefined for fractions and out-of-range counts.
        scale_ = std::exp2(clampedParameter(bitDepth_.value(), 1.0, 24.0) - 1.0) *
                 clampedParameter(inputGain_.value(), 0.0, 2.0);
        inverseScale_ = scale_ > 0.0 ? 1.0 / scale_ : 0.0;
    }
    if (decimation_.takeChange())
        step_ = static_cast<float>(1.0 / clampedParameter(decimation_.value(), 1.0, 100.0));
}

double DigiGrungeSP::quantisedLevel(float x, double scale)
{
    // Clamped before the conversion, so that it is defined for every
    // product: truncation and the clamp commute at these integral bounds.
    const double level = static_cast<double>(x) * scale;
    if (!(level == level))
        return 0.0;
    if (level <= lowestLevel_)
        return lowestLevel_;
    if (level >= highestLevel_)
        return highestLevel_;
    return std::trunc(level);
}

void DigiGrungeSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* in = *io.input(0);
    float* out = *io.output(0);
    for (int32_t i = 0; i < n; ++i) {
        phase_ += step_;
        if (phase_ >= 1.0f) {
            phase_ -= 1.0f;
            held_ = static_cast<float>(quantisedLevel(in[i], scale_) * inverseScale_);
        }
        out[i] = held_;
    }
}

namespace {

ContraptionRegistration<DigiGrungeSP> registration("Effects.DigiGrunge", {1, 1, 0, 0});

} // namespace
