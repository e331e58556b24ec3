#include "Portable/Contraptions/Effects/ShaperSP.h"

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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using effects::clampedParameter;

namespace {

constexpr double smoothingPeriod = 0.006;

// The gains' glide steps once per sample; what is left of a fade becomes
// exactly 0.
double stepSmoother(OnePoleLowpass& smoother)
{
    smoother.value_ = smoother.gain_ * smoother.target_ + smoother.coefficient_ * smoother.value_;
    smoother.flushTinyValue();
    return smoother.value_;
}

} // namespace

ShaperSP::ShaperSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 1, 0, 0),
      transferTables_{Wavetable(transferSize_), Wavetable(transferSize_)},
      compensationTables_{Wavetable(compensationSize_), Wavetable(compensationSize_)},
      transfer_{TableFunction(transferTables_[0], -inputLimit_, inputLimit_),
                TableFunction(transferTables_[1], -inputLimit_, inputLimit_)},
      compensation_{TableFunction(compensationTables_[0], 0.0, inputLimit_),
                    TableFunction(compensationTables_[1], 0.0, inputLimit_)}
{
    inputGain_.initValue(0.0);
    outputGain_.initValue(0.0);
    weights_[0].initValue(1.0);
    for (int32_t k = 1; k < weightCount_; ++k)
        weights_[k].initValue(0.0);
    const double sampleRate = context != nullptr ? context->sampleRate() : 44100.0;
    inputSmoother_.setPeriod(smoothingPeriod, sampleRate);
    outputSmoother_.setPeriod(smoothingPeriod, sampleRate);
}

void ShaperSP::initPropertyTable()
{
    static ScalarPropertyTraits inputGain("InputGain", 0, 0.0, 1.0, &gainUnit, &linearScale);
    static ScalarPropertyTraits outputGain("OutputGain", 0, 0.0, 1.0, &gainUnit, &linearScale);
    // The weights' names and descriptors are made when the table is bound
    // and live until the program exits.
    static char names[weightCount_][10];
    static std::unique_ptr<ScalarPropertyTraits> weights[weightCount_];
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&ShaperSP::inputGain_>(inputGain);
        t.bindMember<&ShaperSP::outputGain_>(outputGain);
        for (int32_t k = 0; k < weightCount_; ++k) {
            const int length = std::snprintf(names[k], sizeof names[k], "Weight_%d", k + 1);
            VL_ASSERT_MSG(length > 0 && static_cast<std::size_t>(length) < sizeof names[k], "sprintflen < len");
            weights[k] = std::make_unique<ScalarPropertyTraits>(names[k], 0, 0.0, 1.0, &noUnit, &linearScale);
            t.bindElement<&ShaperSP::weights_>(*weights[k], k);
        }
    });
    rep_.install(*this, table);
}

void ShaperSP::setSampleRate(double sampleRate)
{
    inputSmoother_.setPeriod(smoothingPeriod, sampleRate);
    outputSmoother_.setPeriod(smoothingPeriod, sampleRate);
}

void ShaperSP::buildSpare()
{
    const int32_t spare = 1 - current_;
    float* curve = transferTables_[spare].samples();
    float* inverse = compensationTables_[spare].samples();
    float w[weightCount_];
    for (int32_t k = 0; k < weightCount_; ++k)
        w[k] = static_cast<float>(clampedParameter(weights_[k].value(), 0.0, 1.0));

    for (uint32_t j = 0; j < transferSize_; ++j) {
        const auto x = static_cast<float>((j * (1.0 / 2048.0) - 1.0) * inputLimit_);
        float previous = 1.0f;
        float polynomial = x;
        auto sum = static_cast<float>(x * w[0]);
        for (int32_t k = 1; k < weightCount_; ++k) {
            const auto next = static_cast<float>(2.0 * x * polynomial - previous);
            previous = polynomial;
            polynomial = next;
            sum = static_cast<float>(sum + static_cast<double>(w[k]) * polynomial);
        }
        curve[j] = sum;
    }
    // Outward from the middle: entry m holds the inverse of the largest
    // magnitude within +-m / 2048 of the input range.
    float peak = 0.0f;
    for (uint32_t m = 0; m < compensationSize_; ++m) {
        peak = std::max({peak, std::fabs(curve[2048 + m]), std::fabs(curve[2047 - m])});
        inverse[m] = peak == 0.0f ? 0.0f : 1.0f / peak;
    }
    curve[transferSize_] = curve[transferSize_ + 1] = curve[transferSize_ - 1];
    inverse[compensationSize_] = inverse[compensationSize_ + 1] = inverse[compensationSize_ - 1];
}

void ShaperSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* in = *io.input(0);
    float* out = *io.output(0);

    bool rebuild = false;
    for (DoubleProperty& weight : weights_)
        rebuild = weight.takeChange() || rebuild;
    const int32_t old = current_;
    if (rebuild) {
        buildSpare();
        current_ = 1 - current_;
    }

    inputSmoother_.target_ = clampedParameter(inputGain_.value(), 0.0, 1.0);
    outputSmoother_.target_ = clampedParameter(outputGain_.value(), 0.0, 1.0);

    // The normalisation is read at the drive each sample has: gliding on its
    // own towards the one of the new drive, it would meet the old drive on
    // the way, and a drive rising from 0 would meet a gain of some thousands.
    const TableFunction& compensation = compensation_[current_];
    const TableFunction& curve = transfer_[current_];
    if (!rebuild) {
        for (int32_t i = 0; i < n; ++i) {
            const double gIn = stepSmoother(inputSmoother_);
            const double gOut = stepSmoother(outputSmoother_) * compensation.evaluate(gIn);
            out[i] = static_cast<float>(curve.evaluate(gIn * in[i]) * gOut);
        }
    } else {
        // One block's linear cross-fade from the old curve to the new, each
        // at its own level: the old one at the new one's would be as much
        // louder as its peak is higher.
        const TableFunction& oldCurve = transfer_[old];
        const TableFunction& oldCompensation = compensation_[old];
        for (int32_t i = 0; i < n; ++i) {
            const double gIn = stepSmoother(inputSmoother_);
            const double gOut = stepSmoother(outputSmoother_);
            const float m = static_cast<float>(i + 1) / static_cast<float>(n);
            const double x = gIn * in[i];
            const double heard = curve.evaluate(x) * compensation.evaluate(gIn) * m +
                                 oldCurve.evaluate(x) * oldCompensation.evaluate(gIn) * (1.0f - m);
            out[i] = static_cast<float>(heard * gOut);
        }
    }
    addDenormalNoise(out);
    dcBlocker_.process(n, out, out);
}

namespace {

ContraptionRegistration<ShaperSP> registration("Effects.Shaper", {1, 1, 0, 0});

} // namespace
