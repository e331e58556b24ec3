#include "Portable/Contraptions/Filters/RodazovadSP.h"

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/PulseGrid.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/TableFunction.h"
#include "Portable/dsp/Wavetable.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// One control period behind the recording: a grain never reads samples the
// current block has not written yet.
constexpr double headroomSamples = 64.0;
constexpr double lowpassCutoff = 16000.0;
constexpr float limiterThreshold = 0.95f;
constexpr float limiterCeiling = 1.5f;
constexpr double limiterSeconds = 0.05;
// Onsets pushed to a far pulse wait at most this long (samples): a grid of
// a thousand whole notes at the slowest tempo would not fit the count.
constexpr double longestOnset = 2147483647.0;

// The property ranges, also applied to whatever writes the values.
constexpr double maximumInputGain = 2.0;
constexpr double maximumAmplitude = 4.0;
constexpr double minimumFilterFrequency = 20.0;
constexpr double maximumFilterFrequency = 18000.0;
constexpr double maximumFeedback = 0.9;
constexpr double maximumDelayMs = 9500.0;
constexpr double minimumPitch = 0.25;
constexpr double maximumPitch = 4.0;
constexpr double minimumInteronsetMs = 0.5;
constexpr double maximumInteronsetMs = 2000.0;
constexpr double maximumMultiplier = 1024.0;
constexpr double minimumDurationMs = 5.0;
constexpr double maximumDurationMs = 500.0;
constexpr double maximumRatio = 0.9;
constexpr double minimumSkew = 0.05;
constexpr double maximumSkew = 0.95;

// A value inside [minimum, maximum]; one that is not a number is the minimum.
double clamped(double value, double minimum, double maximum)
{
    if (!(value >= minimum))
        return minimum;
    return value > maximum ? maximum : value;
}

// A range's two ends inside [minimum, maximum], the lower first.
struct Ends
{
    double low;
    double high;
};

Ends clampedEnds(const Range& range, double minimum, double maximum)
{
    const double a = clamped(range.low, minimum, maximum);
    const double b = clamped(range.high, minimum, maximum);
    return {std::min(a, b), std::max(a, b)};
}

// The granulators' grain pan curve: equal-power around the
// middle, 1 at both the middle and the near side.
const TableFunction& panTable()
{
    static const struct PanTable
    {
        Wavetable table{1024};
        TableFunction function{table, 0.0, 1.0};
        PanTable() { table.fillPanCurve(); }
    } pan;
    return pan.function;
}

// The pooled 1/16 of the patch being read when there is one, else the
// program's own 1/16: the unit is only read for its length in ticks.
RhythmicUnitRef defaultQuantizeUnit()
{
    if (RhythmicUnitPool* pool = RhythmicUnitPool::persistenceInstance_)
        return pool->rhythmicUnit(1, 16, 1, 1);
    static const RhythmicUnit sixteenth(1, 16, 1, 1);
    return RhythmicUnitRef(&sixteenth);
}

// The pitch range's ends placed on [0, 1] (unity pitch at 0.5), as floats.
float pitchPlace(double pitch)
{
    return static_cast<float>((std::log10(pitch) + 0.6020600199699402) / 1.2041200399398804);
}

} // namespace

RodazovadSP::RodazovadSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 2, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    inputGain_.initValue(1.0);
    amplitude_.initValue(Range{1.0f, 1.0f});
    panning_.initValue(Range{0.0f, 1.0f});
    delayTime_.initValue(Range{0.0f, 0.0f});
    freeze_.initValue(false);
    feedback_.initValue(0.0);
    wetDryMix_.initValue(1.0);
    pitchScaler_.initValue(Range{1.0f, 1.0f});
    interonsetTime_.initValue(Range{20.0f, 25.0f});
    quantizeAmount_.initValue(0.0);
    quantizePeriodMultiplier_.initValue(1.0);
    quantizePeriodUnit_.initValue(defaultQuantizeUnit());
    grainDuration_.initValue(Range{30.0f, 40.0f});
    attDecRatio_.initValue(Range{0.5f, 0.5f});
    grainSkew_.initValue(Range{0.5f, 0.5f});
    maxGrains_.initValue(20);
    filterFrequency_.initValue(Range{100.0f, 2000.0f});
    filterQ_.initValue(Range{0.02f, 0.1f});
    decorrelation_.initValue(1.0);

    // All ten generators start alike, from the calendar time.
    const auto seed = static_cast<int32_t>((static_cast<uint32_t>(std::time(nullptr)) & 0x7fffu) * 65536u);
    for (RandomRange& range : ranges_)
        range.seed_ = seed;

    pool_.attach(grainRecords_);
    panTable();
    // Until the first parameter update: passes everything, filters nothing.
    highpass_.state_ = 0.0f;
    highpass_.gain_ = 1.0f;
    highpass_.coefficient_ = 0.0f;
    setSampleRate(sampleRate_);
}

RodazovadSP::~RodazovadSP() = default;

void RodazovadSP::initPropertyTable()
{
    static const LogScale pitchScale(minimumPitch, maximumPitch);
    static const LogScale interonsetScale(minimumInteronsetMs, maximumInteronsetMs);
    static const LogScale durationScale(minimumDurationMs, maximumDurationMs);
    static ScalarPropertyTraits inputGain("InputGain", 0, 0.0, maximumInputGain, &gainUnit, &linearScale);
    static ScalarPropertyTraits amplitude("Amplitude", 0, 0.0, maximumAmplitude, &volumeUnit, &linearScale);
    static ScalarPropertyTraits panning("Panning", 0, 0.0, 1.0, &panningUnit, &linearScale);
    static ScalarPropertyTraits delayTime("DelayTime", 0, 0.0, maximumDelayMs, &timeMillisecondsUnit,
                                          &linearScale);
    static PropertyTraits freeze("Freeze", PropertyTraits::notPresettable);
    static ScalarPropertyTraits feedback("Feedback", 0, 0.0, maximumFeedback, &fractionUnit, &linearScale);
    static ScalarPropertyTraits wetDryMix("WetDryMix", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static ScalarPropertyTraits pitchScaler("PitchScaler", 0, minimumPitch, maximumPitch, &transpositionUnit,
                                            &pitchScale);
    static ScalarPropertyTraits interonsetTime("InteronsetTime", 0, minimumInteronsetMs, maximumInteronsetMs,
                                               &timeMillisecondsUnit, &interonsetScale);
    static ScalarPropertyTraits quantizeAmount("QuantizeAmount", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static ScalarPropertyTraits quantizePeriodMultiplier("QuantizePeriodMultiplier", 0, 0.0, maximumMultiplier,
                                                         &noUnit, &linearScale);
    static PropertyTraits quantizePeriodUnit("QuantizePeriodUnit");
    static ScalarPropertyTraits grainDuration("GrainDuration", 0, minimumDurationMs, maximumDurationMs,
                                              &timeMillisecondsUnit, &durationScale);
    static ScalarPropertyTraits attDecRatio("AttDecRatio", 0, 0.0, maximumRatio, &noUnit, &linearScale);
    static ScalarPropertyTraits grainSkew("GrainSkew", 0, minimumSkew, maximumSkew, &noUnit, &linearScale);
    static ScalarPropertyTraits maxGrains("MaxGrains", 0, 1, maximumGrains_, &intNoUnit, &linearScale);
    static const LogScale frequencyScale(minimumFilterFrequency, maximumFilterFrequency);
    static ScalarPropertyTraits filterFrequency("FilterFrequency", 0, minimumFilterFrequency, maximumFilterFrequency,
                                                &pitchableFrequencyUnit, &frequencyScale);
    static ScalarPropertyTraits filterQ("FilterQ", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits decorrelation("Decorrelation", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&RodazovadSP::inputGain_>(inputGain);
        t.bindMember<&RodazovadSP::amplitude_>(amplitude);
        t.bindMember<&RodazovadSP::panning_>(panning);
        t.bindMember<&RodazovadSP::delayTime_>(delayTime);
        t.bindMember<&RodazovadSP::freeze_>(freeze);
        t.bindMember<&RodazovadSP::feedback_>(feedback);
        t.bindMember<&RodazovadSP::wetDryMix_>(wetDryMix);
        t.bindMember<&RodazovadSP::pitchScaler_>(pitchScaler);
        t.bindMember<&RodazovadSP::interonsetTime_>(interonsetTime);
        t.bindMember<&RodazovadSP::quantizeAmount_>(quantizeAmount);
        t.bindMember<&RodazovadSP::quantizePeriodMultiplier_>(quantizePeriodMultiplier);
        t.bindMember<&RodazovadSP::quantizePeriodUnit_>(quantizePeriodUnit);
        t.bindMember<&RodazovadSP::grainDuration_>(grainDuration);
        t.bindMember<&RodazovadSP::attDecRatio_>(attDecRatio);
        t.bindMember<&RodazovadSP::grainSkew_>(grainSkew);
        t.bindMember<&RodazovadSP::maxGrains_>(maxGrains);
        t.bindMember<&RodazovadSP::filterFrequency_>(filterFrequency);
        t.bindMember<&RodazovadSP::filterQ_>(filterQ);
        t.bindMember<&RodazovadSP::decorrelation_>(decorrelation);
    });
    rep_.install(*this, table);
}

int32_t RodazovadSP::scratchVectorCount() const
{
    return 1;
}

void RodazovadSP::reset()
{
    pool_.activeCount_ = 0;
    pool_.cursor_ = 0;
    onsetCountdown_ = 0;
}

void RodazovadSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    reset();
    buffer_.prepare(bufferSeconds_, sampleRate);
    const auto limiterLength = static_cast<int32_t>(sampleRate * limiterSeconds);
    limiter_.threshold_ = limiterThreshold;
    limiter_.ceiling_ = limiterCeiling;
    limiter_.attackLength_ = limiterLength;
    limiter_.releaseLength_ = limiterLength;
    limiter_.holdLength_ = 0;
    limiter_.state_ = PeakLimiter::idle;
    limiter_.gain_ = 1.0f;
    limiter_.increment_ = 0.0f;
    limiter_.counter_ = 0;
    lowpass_.setCutoff(lowpassCutoff, sampleRate);
    // Their ranges are kept in samples or set a filter for this rate.
    interonsetTime_.setSeenCounter(interonsetTime_.changeCounter() - 1);
    grainDuration_.setSeenCounter(grainDuration_.changeCounter() - 1);
}

void RodazovadSP::updateParameters()
{
    const double perMs = sampleRate_ / 1000.0;
    auto follow = [this](RangeIndex index, Ends ends, double scale = 1.0) {
        ranges_[static_cast<std::size_t>(index)].setEnds(ends.low * scale, ends.high * scale);
    };
    bool feedbackChanged = feedback_.takeChange();
    if (amplitude_.takeChange()) {
        follow(amplitudeRange, clampedEnds(amplitude_.value(), 0.0, maximumAmplitude));
        feedbackChanged = true;
    }
    if (panning_.takeChange())
        follow(panRange, clampedEnds(panning_.value(), 0.0, 1.0));
    if (delayTime_.takeChange())
        follow(delayRange, clampedEnds(delayTime_.value(), 0.0, maximumDelayMs));
    if (pitchScaler_.takeChange()) {
        follow(pitchRange, clampedEnds(pitchScaler_.value(), minimumPitch, maximumPitch));
        feedbackChanged = true;
    }
    if (interonsetTime_.takeChange())
        follow(interonsetRange, clampedEnds(interonsetTime_.value(), minimumInteronsetMs, maximumInteronsetMs),
               perMs);
    if (grainDuration_.takeChange()) {
        const Ends duration = clampedEnds(grainDuration_.value(), minimumDurationMs, maximumDurationMs);
        follow(durationRange, duration);
        highpass_.setCutoff(2000.0 / duration.low + 50.0, sampleRate_);
    }
    if (attDecRatio_.takeChange())
        follow(ratioRange, clampedEnds(attDecRatio_.value(), 0.0, maximumRatio));
    if (grainSkew_.takeChange())
        follow(skewRange, clampedEnds(grainSkew_.value(), minimumSkew, maximumSkew));
    if (filterFrequency_.takeChange())
        follow(filterFrequencyRange,
               clampedEnds(filterFrequency_.value(), minimumFilterFrequency, maximumFilterFrequency));
    if (filterQ_.takeChange())
        follow(filterQRange, clampedEnds(filterQ_.value(), 0.0, 1.0));
    if (decorrelation_.takeChange()) {
        const double agreement = 1.0 - clamped(decorrelation_.value(), 0.0, 1.0);
        for (RandomRange& range : ranges_)
            range.agreement_ = agreement;
    }
    if (wetDryMix_.takeChange())
        wetDry_.setMix(static_cast<float>(clamped(wetDryMix_.value(), 0.0, 1.0)));

    if (feedbackChanged) {
        // How far the pitch range strays from unity sets how much of the
        // output may come back without building up; louder grains get less.
        const RandomRange& pitch = ranges_[pitchRange];
        const float lo = pitchPlace(pitch.low_);
        const float hi = pitchPlace(pitch.low_ + pitch.span_);
        const auto m = static_cast<float>(std::fabs(lo + hi / 2.0 - 0.5));
        const auto s = static_cast<float>(m + (static_cast<double>(hi) - lo) / 2.0);
        const auto c = static_cast<float>((1.0 - std::exp(-15.0 * s)) / (1.0 - std::exp(-15.0)) * 0.95 + 0.05);
        const RandomRange& amplitude = ranges_[amplitudeRange];
        const auto a = static_cast<float>(0.9 * (amplitude.low_ + amplitude.span_ / 2.0) + 0.1);
        feedbackGain_ = static_cast<float>(static_cast<double>(c) / a *
                                           clamped(feedback_.value(), 0.0, maximumFeedback) * 0.95);
    }
}

void RodazovadSP::renderGrain(int32_t index, float* left, float* right, float* work, bool frozenSteadily)
{
    // A finished grain trades places with the last playing one, which is
    // then rendered at this index.
    const double step = SignalVector::currentVectorLength() / sampleRate_;
    while (index < pool_.activeCount_) {
        GranulatorGrain* grain = pool_.grains_[static_cast<std::size_t>(index)];
        BandpassBiquad& bandpass = bandpasses_[static_cast<std::size_t>(grain - grainRecords_.data())];
        if (grain->render(left, right, sampleRate_, work, &bandpass)) {
            if (frozenSteadily)
                grain->delay_ -= step;
            return;
        }
        const int32_t last = pool_.activeCount_ - 1;
        std::swap(pool_.grains_[static_cast<std::size_t>(index)], pool_.grains_[static_cast<std::size_t>(last)]);
        pool_.activeCount_ = last;
    }
}

void RodazovadSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const double rate = sampleRate_;
    const float* input = *io.input(0);
    float* left = *io.output(0);
    float* right = *io.output(1);
    float* work = *io.scratch_[0];
    const bool freeze = freeze_.value();
    const bool frozenSteadily = freeze && previousFreeze_;

    fillSignalVector(left, 0.0f);
    fillSignalVector(right, 0.0f);

    // The playing grains, each once.
    for (pool_.cursor_ = 0; pool_.cursor_ < pool_.activeCount_; ++pool_.cursor_)
        renderGrain(pool_.cursor_, left, right, work, frozenSteadily);

    // Longer grains overlap more: the more grains sound at once, the lower
    // each one, by the root of their mean overlap.
    const RandomRange& ratio = ranges_[ratioRange];
    const RandomRange& duration = ranges_[durationRange];
    RandomRange& interonset = ranges_[interonsetRange];
    const double meanShape = 2.0 - (ratio.low_ + ratio.span_ / 2.0);
    const double meanDuration = rate * (duration.low_ + duration.span_ / 2.0) / 1000.0;
    const double meanInteronset = interonset.low_ + interonset.span_ / 2.0;
    const double norm = meanDuration < meanInteronset ? 1.0 : 1.0 / std::sqrt(meanDuration / meanInteronset);
    const double amplitudeScale = norm * meanShape;

    // Onsets pulled towards the clock's pulses.
    const double amount = clamped(quantizeAmount_.value(), 0.0, 1.0);
    const double multiplier = clamped(quantizePeriodMultiplier_.value(), 0.0, maximumMultiplier);
    const RhythmicUnitRef unit = quantizePeriodUnit_.value();
    PulseGrid grid;
    const bool quantise = amount != 0.0 && multiplier > 0.0 && unit &&
                          grid.read(context() != nullptr ? context()->patchClock() : nullptr, unit->ticks(),
                                    multiplier);

    // After the interonset time was shortened, the wait starts again.
    if (onsetCountdown_ > interonset.low_ + interonset.span_)
        onsetCountdown_ = static_cast<uint32_t>(std::max(0.0, interonset.draw()));

    const int32_t maximum = std::clamp<int32_t>(maxGrains_.value(), 1, maximumGrains_);
    while (onsetCountdown_ < static_cast<uint32_t>(n)) {
        if (pool_.activeCount_ < maximum) {
            double onset = onsetCountdown_;
            if (quantise) {
                // The first pulse at or after the random onset.
                double pulse = grid.toNextPulse;
                if (pulse < onset)
                    pulse += std::ceil((onset - pulse) / grid.period - 1e-9) * grid.period;
                if (pulse < onset)
                    pulse += grid.period;
                onset = std::floor(onset + (pulse - onset) * amount + PulseGrid::sampleTolerance);
                onset = std::min(onset, longestOnset);
            }
            const int32_t index = pool_.activeCount_++;
            GranulatorGrain* grain = pool_.grains_[static_cast<std::size_t>(index)];
            const double q = ranges_[filterQRange].draw();
            const double centre = ranges_[filterFrequencyRange].draw();
            const auto pan = static_cast<float>(ranges_[panRange].draw());
            const auto skew = static_cast<float>(ranges_[skewRange].draw());
            const auto shape = static_cast<float>(ranges_[ratioRange].draw());
            const auto amplitude = static_cast<float>(ranges_[amplitudeRange].draw());
            const auto durationMs = static_cast<float>(ranges_[durationRange].draw());
            const auto pitch = static_cast<float>(ranges_[pitchRange].draw());
            const auto delayMs = static_cast<float>(ranges_[delayRange].draw());
            grain->start(delayMs, pitch, durationMs, static_cast<float>(amplitude * amplitudeScale), shape, skew,
                         pan, freeze, rate, headroomSamples / rate, buffer_, static_cast<uint32_t>(onset),
                         panTable());
            BandpassBiquad& bandpass = bandpasses_[static_cast<std::size_t>(grain - grainRecords_.data())];
            bandpass.setCoefficients(centre, q * 49.0 + 1.0, rate);
            bandpass.clearState();
            ++grainStarts_;
            renderGrain(index, left, right, work, frozenSteadily);
        }
        // An onset that finds every grain busy is skipped, not delayed.
        // Each step moves on by at least a sample.
        const double next = std::floor(onsetCountdown_ + interonset.draw());
        onsetCountdown_ = static_cast<uint32_t>(std::max(next, onsetCountdown_ + 1.0));
    }
    onsetCountdown_ -= static_cast<uint32_t>(n);

    // What goes back into the recording: the input and some of the output,
    // limited and band-passed, kept out of the denormal range.
    fillDenormalNoise(work);
    addScaledSignalVector(input, work, static_cast<float>(clamped(inputGain_.value(), 0.0, maximumInputGain)));
    addScaledSignalVector(left, work, feedbackGain_);
    addScaledSignalVector(right, work, feedbackGain_);
    limiter_.process(work, work);
    lowpass_.lowpass(work, work);
    highpass_.highpass(work, work);
    dcBlocker_.process(n, work, work);
    flushTinySamples(work);

    // Freezing and thawing fade the recording over one block.
    if (freeze != previousFreeze_) {
        const double step = 1.0 / n;
        for (int32_t i = 0; i < n; ++i) {
            const double gain = freeze ? 1.0 - i * step : i * step;
            work[i] = static_cast<float>(work[i] * gain);
        }
        buffer_.write(work);
        previousFreeze_ = freeze;
    } else if (!freeze) {
        buffer_.write(work);
    }

    // Every channel gets the same wet and dry gains; the stored pair moves
    // on once per block.
    WetDryRamps rightRamps = wetDry_;
    wetDry_.applyTo(n, left, left, input);
    rightRamps.applyTo(n, right, right, input);
}

namespace {

ContraptionRegistration<RodazovadSP> registration("Filters.Rodazovad", {1, 2, 0, 0});

} // namespace
