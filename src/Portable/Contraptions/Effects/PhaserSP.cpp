/*
 * Runs the input through six first-order allpass sections in series, feeds the last section's
 * output back into the first and adds the scaled result to the dry input. updateParameters takes
 * one sweep frequency from the base class and turns it into three coefficients, which process then
 * uses unchanged for the whole block, each for two neighbouring sections. The section states, the
 * feedback sample and both DC blockers carry over from block to block.
 */
#include "Portable/Contraptions/Effects/PhaserSP.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"

using effects::clampedParameter;

namespace {

// For a d above 0 the result lies between -1 and 1, which keeps a section's recursion stable. d is
// 1 at half the sample rate; 0.1 gives 0.9 / 1.1, about 0.82.
float allpassCoefficient(float d)
{
    return (1.0f - d) / (1.0f + d);
}

} // namespace

PhaserSP::PhaserSP(const char* typeName, ContraptionContext* context)
    : SweptEffectSP(typeName, context, 0.55, 0.7)
{
    depth_.initValue(1.0);
}

void PhaserSP::initPropertyTable()
{
    static ScalarPropertyTraits depth("Depth", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        bindSweepProperties(t);
        t.bindMember<&PhaserSP::depth_>(depth);
    });
    rep_.install(*this, table);
}

void PhaserSP::updateParameters()
{
    const double frequency = nextSweepFrequency();
    // The sections break at the swept frequency and 10 and 20 % above it.
    const auto d = static_cast<float>(frequency / (sampleRate_ * 0.5));
    coefficients_[2] = allpassCoefficient(d);
    coefficients_[1] = allpassCoefficient(d * 1.1f);
    coefficients_[0] = allpassCoefficient(d * 1.2f);
}

void PhaserSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* in = *io.input(0);
    float* out = *io.output(0);
    copySignalVector(in, out);
    addDenormalNoise(out);
    inputBlocker_.process(n, out, out);

    const auto feedback = static_cast<float>(clampedParameter(feedback_.value(), 0.0, maximumFeedback_));
    for (int32_t i = 0; i < n; ++i) {
        float u = feedbackSample_ * feedback + out[i];
        for (int32_t k = 0; k < sectionCount_; ++k) {
            const float a = coefficients_[k / 2];
            const float y = -a * u + states_[k];
            states_[k] = u + a * y;
            u = y;
        }
        out[i] = u;
        // Runs one sample at a time, because the next sample's u already needs the result.
        feedbackBlocker_.process(1, &u, &feedbackSample_);
    }
    scaleSignalVector(out, static_cast<float>(clampedParameter(depth_.value(), 0.0, 1.0)));
    addSignalVector(in, out);
}

namespace {

ContraptionRegistration<PhaserSP> registration("Effects.Phaser", {1, 1, 0, 0});

} // namespace
