#include "Portable/Contraptions/Filters/RissetFiltersSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/BlockScans.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/GlissandoRing.h"
#include "Portable/dsp/SignalVector.h"

#include <cmath>

namespace {

constexpr int32_t bandCount = RissetFiltersSP::bandCount_;

// The bank moves once per update, which stands for this many samples.
constexpr double updateLength = 64.0;

// Level ramps towards a new bell level last one block.
constexpr int32_t levelRampLength = 64;

// The most the level matcher's gain may ask its low-pass for, as a multiple
// of the gain the low-pass gives now.
constexpr float maximumRise = 2.0f;

int32_t nextBand(int32_t index)
{
    return nextRingPlace(index, bandCount);
}

int32_t previousBand(int32_t index)
{
    return previousRingPlace(index, bandCount);
}

} // namespace

// ---- LevelMatcher -------------------------------------------------------------

void RissetFiltersSP::LevelMatcher::setSampleRate(double sampleRate)
{
    // A 2 Hz one-pole for the envelopes' decay.
    const double k = 2.0 - std::cos(2.0 * M_PI * 2.0 / sampleRate);
    decay = k - std::sqrt(k * k - 1.0);
    // A 4 Hz low-pass with q 0.7071 on the gain.
    const double w = 6.2831852 * 4.0 / sampleRate;
    const double alpha = std::sin(w) / 1.414;
    const double d = 1.0 / (1.0 + alpha);
    const double c = std::cos(w);
    b0 = d * (1.0 - c) / 2.0;
    b2 = b0;
    b1 = d * (1.0 - c);
    a1 = -2.0 * d * c;
    a2 = d * (1.0 - alpha);
}

void RissetFiltersSP::LevelMatcher::startFromSilence()
{
    const auto floor = static_cast<float>(1e-7 / (1.0 - decay));
    inputEnvelope = floor;
    outputEnvelope = floor;
    x1 = x2 = y1 = y2 = 1.0;
}

void RissetFiltersSP::LevelMatcher::process(int32_t count, const float* input, float* output)
{
    for (int32_t i = 0; i < count; ++i) {
        const float m = std::fabs(input[i]);
        const float y = output[i];
        inputEnvelope = static_cast<float>(inputEnvelope * decay + 1e-7);
        if (m > inputEnvelope)
            inputEnvelope = m;
        outputEnvelope = static_cast<float>(outputEnvelope * decay + 1e-7);
        if (std::fabs(y) > outputEnvelope)
            outputEnvelope = std::fabs(y);
        // A steady signal never asks the low-pass for twice the gain it has
        // reached. While the bank rings up after an onset its output lags
        // the input's envelope, and the ratio, briefly far larger than any
        // steady one, would otherwise leave the low-pass a burst to play.
        // The limit never falls below the least gain the ratio can ask for:
        // the low-pass rings below zero when a large gain is let go (a held
        // offset or a bass note that stops), and a limit that followed it
        // there would drive the gain ever further down, without end.
        const float rise = std::max(static_cast<float>(maximumRise * y1), 1.0f - amount);
        const float g = std::min(inputEnvelope / outputEnvelope * amount + (1.0f - amount), rise);
        const double smoothed = b0 * g + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = g;
        y2 = y1;
        y1 = smoothed;
        output[i] = static_cast<float>(y * smoothed);
    }
}

// ---- RissetFiltersSP ----------------------------------------------------------

RissetFiltersSP::RissetFiltersSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    rate_.initValue(0.1);
    spacing_.initValue(1.5);
    range_.initValue(Range{80.0f, 4000.0f});
    maxFilters_.initValue(10);
    filterQ_.initValue(0.2);
    for (int32_t k = 0; k < bandCount; ++k)
        bands_[static_cast<std::size_t>(k)].frequency = 100.0 * (k + 1);
    levelMatcher_.setSampleRate(sampleRate_);
    levelMatcher_.startFromSilence();
}

void RissetFiltersSP::initPropertyTable()
{
    static const LogFrequencyScale rateScale(minimumRate_, maximumRate_);
    static const LogScale spacingScale(minimumSpacing_, maximumSpacing_);
    static const LogScale rangeScale(minimumFrequency_, maximumFrequency_);
    static ScalarPropertyTraits rate("Rate", 0, minimumRate_, maximumRate_, &frequencyUnit, &rateScale);
    static ScalarPropertyTraits spacing("Spacing", 0, minimumSpacing_, maximumSpacing_, &transpositionUnit,
                                        &spacingScale);
    static ScalarPropertyTraits range("Range", 0, minimumFrequency_, maximumFrequency_, &pitchableFrequencyUnit,
                                      &rangeScale);
    static ScalarPropertyTraits maxFilters("MaxFilters", 0, 1, maximumFilters_, &intNoUnit, &linearScale);
    static ScalarPropertyTraits filterQ("FilterQ", 0, 0.0, 1.0, &noUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&RissetFiltersSP::rate_>(rate);
        t.bindMember<&RissetFiltersSP::spacing_>(spacing);
        t.bindMember<&RissetFiltersSP::range_>(range);
        t.bindMember<&RissetFiltersSP::maxFilters_>(maxFilters);
        t.bindMember<&RissetFiltersSP::filterQ_>(filterQ);
    });
    rep_.install(*this, table);
}

void RissetFiltersSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    levelMatcher_.setSampleRate(sampleRate);
}

int32_t RissetFiltersSP::scratchVectorCount() const
{
    return 2;
}

void RissetFiltersSP::updateParameters()
{
    const double s = clampedParameter(spacing_.value(), minimumSpacing_, maximumSpacing_);
    const Range range = range_.value();
    double lo = clampedParameter(static_cast<double>(range.low), minimumFrequency_, maximumFrequency_);
    double hi = clampedParameter(static_cast<double>(range.high), minimumFrequency_, maximumFrequency_);
    const int32_t m = clampedParameter(maxFilters_.value(), 1, maximumFilters_);
    const double rate = clampedParameter(rate_.value(), minimumRate_, maximumRate_);

    // The range holds at least one spacing and ends at the top frequency.
    if (hi < lo * s)
        hi = lo * s;
    if (hi > maximumFrequency_) {
        lo = maximumFrequency_ / s;
        hi = maximumFrequency_;
    }

    // Keep the start band inside the range, glide Rate octaves per second
    // one update at a time and lay the series out upwards from the start;
    // those within the range sound, up to the limit.
    auto frequencyAt = [this](int32_t index) -> double& { return bands_[static_cast<std::size_t>(index)].frequency; };
    active_ = advanceGlissandoRing(frequencyAt, bandCount, start_, lo, hi, s,
                                   std::pow(std::pow(2.0, rate), updateLength / sampleRate_), m);

    // Room for more: extend downwards into bands above the range while their
    // new centres stay within it.
    for (int32_t index = previousBand(start_); active_ < m && frequencyAt(index) > hi; index = previousBand(index)) {
        const double below = (1.0 / s) * frequencyAt(start_);
        frequencyAt(index) = below;
        if (below < lo)
            break;
        ++active_;
        start_ = index;
    }

    // The bell over the logarithm of the range: 1 at its geometric centre,
    // exp(-9.6566) (about -84 dB) at both ends. The range holds at least one
    // spacing, so its width is never 0.
    const auto width = static_cast<float>(std::log(hi / lo));
    for (int32_t j = 0, index = start_; j < active_; ++j, index = nextBand(index)) {
        RissetBand& band = bands_[static_cast<std::size_t>(index)];
        const double position = std::log(band.frequency / lo);
        const double level = std::exp(-4.8283 * (1.0 + std::cos(2.0 * M_PI * position / width)));
        if (level != band.gain.value_) {
            band.gain.target_ = level;
            band.gain.samplesLeft_ = levelRampLength;
            band.gain.increment_ = (level - band.gain.value_) * (1.0 / levelRampLength);
        }
    }
}

void RissetFiltersSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* input = *io.input(0);
    float* x = *io.scratch_[0];
    float* work = *io.scratch_[1];
    float* out = *io.output(0);
    if (active_ == 0) {
        // Only before the first parameter update.
        fillSignalVector(out, 0.0f);
        return;
    }

    fillDenormalNoise(x);
    addSignalVector(input, x);
    dcBlocker_.process(n, x, x);

    const double q = clampedParameter(filterQ_.value(), 0.0, 1.0) * 100.0 + 1.0;
    int32_t index = start_;
    for (int32_t j = 0; j < active_; ++j, index = nextBand(index)) {
        RissetBand& band = bands_[static_cast<std::size_t>(index)];
        band.filter.setCoefficients(band.frequency, q, sampleRate_);
        if (j == 0) {
            band.filter.process(n, x, out);
            band.gain.applyTo(n, out, out);
        } else {
            band.filter.process(n, x, work);
            band.gain.mixInto(n, out, work);
        }
    }
    // The silent bands start from nothing when they sound again.
    for (int32_t j = active_; j < bandCount; ++j, index = nextBand(index)) {
        RissetBand& band = bands_[static_cast<std::size_t>(index)];
        band.gain = GainRamp{};
        band.filter.clearState();
    }

    levelMatcher_.process(n, input, out);

    if (!blockIsFinite(out, n)) {
        dcBlocker_ = DcBlocker{};
        for (RissetBand& band : bands_)
            band.filter.clearState();
        levelMatcher_.startFromSilence();
    }
}

namespace {

ContraptionRegistration<RissetFiltersSP> registration("Filters.RissetFilters", {1, 1, 0, 0});

} // namespace
