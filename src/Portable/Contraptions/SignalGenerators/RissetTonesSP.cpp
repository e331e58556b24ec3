#include "Portable/Contraptions/SignalGenerators/RissetTonesSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/GlissandoRing.h"
#include "Portable/dsp/SignalVector.h"

#include <cmath>

namespace {

constexpr int32_t slotCount = RissetTonesSP::slotCount_;

// The ladder moves once per block of this many samples.
constexpr double blockLength = 64.0;

// Gain ramps towards a new bell gain last one block.
constexpr int32_t gainRampLength = 64;

int32_t nextSlot(int32_t index)
{
    return nextRingPlace(index, slotCount);
}

int32_t previousSlot(int32_t index)
{
    return previousRingPlace(index, slotCount);
}

float clampedFrequency(float value)
{
    return static_cast<float>(clampedParameter(static_cast<double>(value), RissetTonesSP::minimumFrequency_,
                                               RissetTonesSP::maximumFrequency_));
}

} // namespace

RissetTonesSP::RissetTonesSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 0, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    rate_.initValue(0.1);
    spacing_.initValue(1.5);
    range_.initValue(Range{80.0f, 4000.0f});
    maxOscillators_.initValue(10);
    for (int32_t i = 0; i < slotCount; ++i)
        slots_[static_cast<std::size_t>(i)].frequency = 100.0 * (i + 1);
}

void RissetTonesSP::initPropertyTable()
{
    static const LogFrequencyScale rateScale(minimumRate_, maximumRate_);
    static const LogScale spacingScale(minimumSpacing_, maximumSpacing_);
    static const LogScale rangeScale(minimumFrequency_, maximumFrequency_);
    static ScalarPropertyTraits rate("Rate", 0, minimumRate_, maximumRate_, &frequencyUnit, &rateScale);
    static ScalarPropertyTraits spacing("Spacing", 0, minimumSpacing_, maximumSpacing_, &transpositionUnit,
                                        &spacingScale);
    static ScalarPropertyTraits range("Range", 0, minimumFrequency_, maximumFrequency_,
                                      &pitchableFrequencyUnit, &rangeScale);
    static ScalarPropertyTraits maxOscillators("MaxOscillators", 0, 1, maximumOscillators_, &intNoUnit,
                                               &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&RissetTonesSP::rate_>(rate);
        t.bindMember<&RissetTonesSP::spacing_>(spacing);
        t.bindMember<&RissetTonesSP::range_>(range);
        t.bindMember<&RissetTonesSP::maxOscillators_>(maxOscillators);
    });
    rep_.install(*this, table);
}

void RissetTonesSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
}

int32_t RissetTonesSP::scratchVectorCount() const
{
    return 1;
}

void RissetTonesSP::updateParameters()
{
    const double s = clampedParameter(spacing_.value(), minimumSpacing_, maximumSpacing_);
    const Range range = range_.value();
    float lo = clampedFrequency(range.low);
    float hi = clampedFrequency(range.high);
    const int32_t m = clampedParameter(maxOscillators_.value(), 1, maximumOscillators_);
    const double rate = clampedParameter(rate_.value(), minimumRate_, maximumRate_);

    // The range holds at least one spacing and ends at the top frequency.
    if (hi < s * lo)
        hi = static_cast<float>(s * lo);
    if (hi > maximumFrequency_) {
        hi = static_cast<float>(maximumFrequency_);
        lo = static_cast<float>(maximumFrequency_ / s);
    }

    // Recycle at the bottom, glide Rate octaves per second one block at a
    // time and rebuild the ladder upwards from the lowest; those within the
    // range sound, up to the limit.
    active_ = advanceGlissandoRing(
        [this](int32_t index) -> double& { return slots_[static_cast<std::size_t>(index)].frequency; }, slotCount,
        lowest_, lo, hi, s, std::pow(std::pow(2.0, rate), blockLength / sampleRate_), m);

    // Room for more: extend downwards into unused slots while their new
    // frequencies stay within the range.
    for (int32_t index = previousSlot(lowest_);
         active_ < m && slots_[static_cast<std::size_t>(index)].frequency > hi; index = previousSlot(index)) {
        const double below = slots_[static_cast<std::size_t>(lowest_)].frequency / s;
        slots_[static_cast<std::size_t>(index)].frequency = below;
        if (below < lo)
            break;
        ++active_;
        lowest_ = index;
    }

    // The bell over the range in steps of the spacing: 0.25 in the middle,
    // about 84 dB lower at both ends. The range holds at least one spacing,
    // so the width is never 0.
    const double logSpacing = std::log(s);
    const double width = (std::log(static_cast<float>(hi / lo)) / logSpacing) / 2.0;
    for (int32_t j = 0, index = lowest_; j < active_; ++j, index = nextSlot(index)) {
        Slot& slot = slots_[static_cast<std::size_t>(index)];
        const double steps = std::log(slot.frequency / lo) / logSpacing;
        const auto g = static_cast<float>(std::exp((std::cos(steps / width * M_PI) + 1.0) * -4.8283) * 0.25);
        if (g != slot.gain.value_) {
            slot.gain.target_ = g;
            slot.gain.samplesLeft_ = gainRampLength;
            slot.gain.increment_ = (g - slot.gain.value_) / gainRampLength;
        }
    }
}

void RissetTonesSP::process(const ProcessIo& io)
{
    float* out = *io.output(0);
    float* scratch = *io.scratch_[0];
    const int32_t n = SignalVector::currentVectorLength();
    if (active_ == 0) {
        // Only before the first parameter update.
        fillSignalVector(out, 0.0f);
        return;
    }
    int32_t index = lowest_;
    for (int32_t j = 0; j < active_; ++j, index = nextSlot(index)) {
        Slot& slot = slots_[static_cast<std::size_t>(index)];
        slot.oscillator.setFrequency(slot.frequency, sampleRate_);
        if (j == 0) {
            slot.oscillator.render(n, out);
            slot.gain.applyTo(n, out, out);
        } else {
            slot.oscillator.render(n, scratch);
            slot.gain.mixInto(n, out, scratch);
        }
    }
    // The silent slots start from nothing when they sound again.
    for (int32_t j = active_; j < slotCount; ++j, index = nextSlot(index))
        slots_[static_cast<std::size_t>(index)].gain = GainRamp{};
}

namespace {

ContraptionRegistration<RissetTonesSP> registration("Signal Generators.RissetTones", {0, 1, 0, 0});

} // namespace
