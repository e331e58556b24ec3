/*
 * A granular processor with one inlet and two outlets whose grains each get a band-pass filter
 * with a randomly drawn centre and q. The granulating is left to a GranulatorCore; the code here
 * limits the property values, hands them on and sets up a filter whenever the core calls back for
 * a new grain. The random ranges are the shared state: updateParameters writes them when a
 * property has changed, the core is given those from the pan range on, and the grain callback
 * draws from the two filter ranges. Gain, freeze, grain limit and onset quantising bypass the
 * ranges and are read afresh in every process call.
 */
#include "Portable/Contraptions/Filters/RodazovadSP.h"

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/PulseGrid.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// The property ranges, also applied to whatever writes the values.
constexpr double maximumInputGain = 2.0;
constexpr double maximumAmplitude = 4.0;
constexpr double minimumFilterFrequency = 20.0;
constexpr double maximumFilterFrequency = 18000.0;
constexpr double maximumFeedback = 0.9;
constexpr double maximumDelayMs = 9500.0;
// Two octaves down to two octaves up, so that an unchanged pitch, 1, lies midway on the
// logarithmic scale.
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
    // Written as a negated comparison because every comparison with a NaN is false: value <
    // minimum would let a NaN through, and the test for the maximum would then return it
    // unchanged.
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

// Each end is limited first and the two are sorted afterwards, so a range written upside down
// still works: {2000, 100} for the filter frequency gives 100 to 2000. An end that is not a number
// becomes the minimum and therefore the low end.
Ends clampedEnds(const Range& range, double minimum, double maximum)
{
    const double a = clamped(range.low, minimum, maximum);
    const double b = clamped(range.high, minimum, maximum);
    return {std::min(a, b), std::max(a, b)};
}

// The common ranges follow the filter's two, in the core's order.
static_assert(RodazovadSP::rangeCount - RodazovadSP::panRange ==
              static_cast<int32_t>(GranulatorCore::commonRangeCount));
// The core is handed a bare pointer to the pan range and finds the others by its own numbering, so
// a shifted entry would still compile and feed it the wrong quantity. Only the count and the
// places of the interonset and duration ranges are checked; the order of the rest has to be kept
// by hand.
static_assert(RodazovadSP::interonsetRange - RodazovadSP::panRange ==
              static_cast<int32_t>(GranulatorCore::interonsetRange));
static_assert(RodazovadSP::durationRange - RodazovadSP::panRange ==
              static_cast<int32_t>(GranulatorCore::durationRange));

} // namespace

// The core is given the addresses of the ranges, the filters and this object once, here, and
// process does not pass them again. The object must therefore stay where it was built for as long
// as the core is used.
RodazovadSP::RodazovadSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 2, 0, 0),
      core_(&ranges_[panRange], bandpasses_.data(), &RodazovadSP::startGrainFilter, this)
{
    inputGain_.initValue(1.0);
    amplitude_.initValue(Range{1.0f, 1.0f});
    panning_.initValue(Range{0.0f, 1.0f});
    // Equal ends, as here and for amplitude, pitch, ratio and skew, leave a range without spread.
    delayTime_.initValue(Range{0.0f, 0.0f});
    freeze_.initValue(false);
    feedback_.initValue(0.0);
    wetDryMix_.initValue(1.0);
    pitchScaler_.initValue(Range{1.0f, 1.0f});
    interonsetTime_.initValue(Range{20.0f, 25.0f});
    // An amount of 0 switches quantising off altogether; process then does not even read the
    // clock.
    quantizeAmount_.initValue(0.0);
    quantizePeriodMultiplier_.initValue(1.0);
    quantizePeriodUnit_.initValue(defaultSixteenth(context));
    grainDuration_.initValue(Range{30.0f, 40.0f});
    attDecRatio_.initValue(Range{0.5f, 0.5f});
    grainSkew_.initValue(Range{0.5f, 0.5f});
    maxGrains_.initValue(20);
    filterFrequency_.initValue(Range{100.0f, 2000.0f});
    // As startGrainFilter maps them, these ends give a q of 0.02 * 49 + 1 = 1.98 up to 0.1 * 49 +
    // 1 = 5.9.
    filterQ_.initValue(Range{0.02f, 0.1f});
    decorrelation_.initValue(1.0);

    // All ten generators start alike, from the calendar time.
    const auto seed = static_cast<int32_t>((static_cast<uint32_t>(std::time(nullptr)) & 0x7fffu) * 65536u);
    // The low 15 bits of the seconds form the upper half of the seed. The largest result, 32767 *
    // 65536 = 2147418112, still fits an int32_t, so the seed is never negative. Two objects built
    // within the same second get the same seed.
    for (RandomRange& range : ranges_)
        range.seed_ = seed;
    // Comes after the initial values because it sets two properties' seen counters relative to
    // their change counters.
    setSampleRate(context != nullptr ? context->sampleRate() : 44100.0);
}

RodazovadSP::~RodazovadSP() = default;

// The scales, traits and table are function statics, built on the first call and shared by all
// instances, which also lets the lambda name them without a capture. Only the install at the end
// belongs to the single object.
void RodazovadSP::initPropertyTable()
{
    // A logarithmic scale needs a lower end above 0. Pitch, interonset time, duration and filter
    // frequency have one; the delay time starts at 0 and so stays linear.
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
    static ScalarPropertyTraits quantizePeriodMultiplier("QuantizePeriodMultiplier", 0, 0.0,
                                                         maximumMultiplier, &noUnit, &linearScale);
    static PropertyTraits quantizePeriodUnit("QuantizePeriodUnit");
    static ScalarPropertyTraits grainDuration("GrainDuration", 0, minimumDurationMs, maximumDurationMs,
                                              &timeMillisecondsUnit, &durationScale);
    static ScalarPropertyTraits attDecRatio("AttDecRatio", 0, 0.0, maximumRatio, &noUnit, &linearScale);
    static ScalarPropertyTraits grainSkew("GrainSkew", 0, minimumSkew, maximumSkew, &noUnit, &linearScale);
    static ScalarPropertyTraits maxGrains("MaxGrains", 0, 1, maximumGrains_, &intNoUnit, &linearScale);
    static const LogScale frequencyScale(minimumFilterFrequency, maximumFilterFrequency);
    static ScalarPropertyTraits filterFrequency("FilterFrequency", 0, minimumFilterFrequency,
                                                maximumFilterFrequency, &pitchableFrequencyUnit,
                                                &frequencyScale);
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
    // The one vector that process passes on as scratch_[0]; using another there means raising this
    // number.
    return 1;
}

void RodazovadSP::reset()
{
    // The band-passes need no clearing here, since startGrainFilter clears each one as a grain
    // takes it.
    core_.reset();
}

void RodazovadSP::setSampleRate(double sampleRate)
{
    // The core must know the new rate before the next updateParameters, which reads it back to
    // convert milliseconds. Setting a seen counter one behind makes takeChange report a change
    // there although nobody wrote the property.
    core_.prepare(sampleRate);
    // Their ranges are kept in samples or set a filter for this rate.
    interonsetTime_.setSeenCounter(interonsetTime_.changeCounter() - 1);
    grainDuration_.setSeenCounter(grainDuration_.changeCounter() - 1);
}

void RodazovadSP::updateParameters()
{
    // At 48000 Hz this is 48, so an interonset time of 20 to 25 ms becomes 960 to 1200 samples.
    const double perMs = core_.sampleRate() / 1000.0;
    auto follow = [this](RangeIndex index, Ends ends, double scale = 1.0) {
        ranges_[static_cast<std::size_t>(index)].setEnds(ends.low * scale, ends.high * scale);
    };
    // The feedback gain is also renewed when the amplitude or pitch range changes, so those
    // branches raise the same flag.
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
        follow(interonsetRange,
               clampedEnds(interonsetTime_.value(), minimumInteronsetMs, maximumInteronsetMs), perMs);
    if (grainDuration_.takeChange()) {
        const Ends duration = clampedEnds(grainDuration_.value(), minimumDurationMs, maximumDurationMs);
        // The duration bypasses follow and goes to the core in milliseconds, without the perMs
        // factor.
        core_.setDurationRange(duration.low, duration.high);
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
        // A decorrelation of 0.25 gives an agreement of 0.75. The loop covers the whole array, so
        // the filter's two ranges follow the setting along with the core's.
        const double agreement = 1.0 - clamped(decorrelation_.value(), 0.0, 1.0);
        for (RandomRange& range : ranges_)
            range.agreement_ = agreement;
    }
    if (wetDryMix_.takeChange())
        core_.setMix(static_cast<float>(clamped(wetDryMix_.value(), 0.0, 1.0)));

    // Kept last so that the amplitude and pitch ranges already hold this call's values when the
    // gain is worked out.
    if (feedbackChanged)
        core_.updateFeedbackGain(feedback_.value());
}

// The core calls this through a plain function pointer, hence static, with self being the this
// given in the constructor. The record selects the grain's own filter and must be a valid index
// into the band-passes.
void RodazovadSP::startGrainFilter(void* self, std::size_t record, double sampleRate)
{
    auto& cloud = *static_cast<RodazovadSP*>(self);
    // Drawn before the grain's common draws: the shared generator steps in
    // this order.
    const double q = cloud.ranges_[filterQRange].draw();
    const double centre = cloud.ranges_[filterFrequencyRange].draw();
    BandpassBiquad& bandpass = cloud.bandpasses_[record];
    // Maps the drawn 0 to 1 onto a q of 1 to 50, so that even 0 leaves a usable filter.
    bandpass.setCoefficients(centre, q * 49.0 + 1.0, sampleRate);
    // Records are used again, and without this the ringing of an earlier grain would sound at the
    // start of the new one.
    bandpass.clearState();
    ++cloud.grainStarts_;
}

void RodazovadSP::process(const ProcessIo& io)
{
    const float* input = *io.input(0);
    // Onsets pulled towards the clock's pulses.
    const double amount = clamped(quantizeAmount_.value(), 0.0, 1.0);
    const double multiplier = clamped(quantizePeriodMultiplier_.value(), 0.0, maximumMultiplier);
    const RhythmicUnitRef unit = quantizePeriodUnit_.value();
    PulseGrid grid;
    // The order matters: the unit is tested before its ticks are read, and the grid is read only
    // once amount, multiplier and unit all allow it. If any of them fails, or the read does, the
    // onsets stay unquantised.
    const bool quantise =
        amount != 0.0 && multiplier > 0.0 && unit &&
        grid.read(context() != nullptr ? context()->patchClock() : nullptr, unit->ticks(), multiplier);
    // Filled in either way, but passed on only when quantising; otherwise the core gets a null
    // pointer. It lives on the stack, so the pointer is good for this one call only.
    const GranulatorCore::OnsetGrid onsetGrid{grid.toNextPulse, grid.period, amount,
                                              PulseGrid::sampleTolerance};
    core_.process(SignalVector::currentVectorLength(), input, *io.output(0), *io.output(1), *io.scratch_[0],
                  freeze_.value(), static_cast<float>(clamped(inputGain_.value(), 0.0, maximumInputGain)),
                  maxGrains_.value(), quantise ? &onsetGrid : nullptr);
}

namespace {

// Constructed during static initialisation, which is what registers the type. The counts repeat
// the 1, 2, 0, 0 given to SignalProcessor in the constructor, and the two have to be changed
// together.
ContraptionRegistration<RodazovadSP> registration("Filters.Rodazovad", {1, 2, 0, 0});

} // namespace
