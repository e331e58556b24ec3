/*
 * Scatters short enveloped pieces of a loaded sample over two outlets. updateParameters turns
 * changed properties into the ends of the random draws and swaps in a newly loaded buffer. process
 * first continues the playing grains, then walks next_ through the block and starts a grain at
 * each onset that finds room. startGrain makes the draws and lays out the envelope; renderGrain
 * mixes a grain into the block and reports when it has ended. Both next_ and a grain's offset
 * count from the start of the current block, so they drop by its length as it passes.
 */
#include "Portable/Contraptions/SignalGenerators/BubbleBlowerSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/PulseGrid.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/TableFunction.h"
#include "Portable/dsp/Wavetable.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

constexpr int32_t maximumGrains = BubbleBlowerSP::grainCapacity_;
// Onsets pushed to a far grid point (a thousand long units at a slow tempo)
// wait at most this many samples.
constexpr double longestOnset = 1099511627776.0;
// The smallest uniform value the onset spacing takes the logarithm of.
constexpr double smallestUniform = 1e-300;

// A range's two ends inside [minimum, maximum], the lower first.
struct Ends
{
    double low;
    double high;
};

Ends clampedEnds(const Range& range, double minimum, double maximum)
{
    const double a = clampedParameter(static_cast<double>(range.low), minimum, maximum);
    const double b = clampedParameter(static_cast<double>(range.high), minimum, maximum);
    // A range written upside down is accepted: 40 to 30 ms gives 30 and 40.
    return {std::min(a, b), std::max(a, b)};
}

// The pan curve, shared by every bubble blower: built with the first one on
// the GUI thread, read on the audio thread.
const TableFunction& panTable()
{
    static const struct PanTable
    {
        // Declared before function, whose initialiser takes it; members are built in this order.
        Wavetable table{1024};
        TableFunction function{table, 0.0, 1.0};
        PanTable() { table.fillPanCurve(); }
    } pan;
    return pan.function;
}

// Half a cycle of the rotating phasor over length samples, its output
// starting from the given side: -1 rises to 1, 1 falls to -1.
void setHalfCosine(RotatingSineOscillator& oscillator, uint32_t length, double from)
{
    // Half a cycle over length samples at a rate of 1, so 441 samples give 0.5 / 441 cycles each.
    // A length of 0 would divide by zero; startGrain keeps attack and decay at 1 or more.
    oscillator.setFrequency(0.5 / length, 1.0);
    oscillator.cosine_ = 0.0;
    oscillator.sine_ = from;
}

float nextValue(RotatingSineOscillator& oscillator)
{
    float value;
    oscillator.render(1, &value);
    return value;
}

} // namespace

BubbleBlowerSP::BubbleBlowerSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 0, 2, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    amplitude_.initValue(Range{1.0f, 1.0f});
    panning_.initValue(Range{0.0f, 1.0f});
    inskip_.initValue(Range{0.0f, 0.0f});
    pitchScaler_.initValue(Range{1.0f, 1.0f});
    density_.initValue(10.0);
    quantizeAmount_.initValue(0.0);
    quantizePeriodMultiplier_.initValue(1.0);
    quantizePeriodUnit_.initValue(defaultSixteenth(context));
    grainDuration_.initValue(Range{30.0f, 40.0f});
    attDecRatio_.initValue(Range{0.5f, 0.5f});
    grainSkew_.initValue(Range{0.5f, 0.5f});
    maxGrains_.initValue(20);
    decorrelation_.initValue(1.0);

    // The low 15 bits of the time become the high bits of the seed. The largest result,
    // 0x7fff0000, still fits a positive int32_t. The draws share this one seed.
    const auto seed = static_cast<int32_t>((static_cast<uint32_t>(std::time(nullptr)) & 0x7fffu) << 16);
    for (RandomRange& draw : draws_)
        draw.seed_ = seed;
    // No property drives this draw, so its ends are set once here.
    draws_[intervalDraw].setEnds(0.0, 1.0);
    // active_ holds a pointer to each grain exactly once. Later code only swaps entries, so the
    // slots from activeCount_ on are free grains, and no grain is in two slots.
    for (std::size_t i = 0; i < grains_.size(); ++i)
        active_[i] = &grains_[i];
    panTable();
}

BubbleBlowerSP::~BubbleBlowerSP() = default;

// The scales and traits are statics shared by the instances, and the scales come first because the
// traits take their addresses. The member bindings are made once; only rep_ belongs to this
// object. The limits are the constants updateParameters and process clamp with, so both sides move
// together when one is changed.
void BubbleBlowerSP::initPropertyTable()
{
    static SampleLoadParameters options = [] {
        SampleLoadParameters p;
        p.bufferType = sbtInt16;
        p.minimumChannelCount = 1;
        p.maximumChannelCount = 2;
        return p;
    }();
    static const LogScale pitchScale(minimumPitch_, maximumPitch_);
    static const LogScale densityScale(minimumDensity_, maximumDensity_);
    static const LogScale durationScale(minimumDurationMs_, maximumDurationMs_);
    static SamplePropertyTraits file("File", 0, options);
    static ScalarPropertyTraits amplitude("Amplitude", 0, 0.0, 1.0, &volumeUnit, &linearScale);
    static ScalarPropertyTraits panning("Panning", 0, 0.0, 1.0, &panningUnit, &linearScale);
    static ScalarPropertyTraits inskip("Inskip", 0, 0.0, maximumInskipMs_, &timeMillisecondsUnit,
                                       &linearScale);
    static ScalarPropertyTraits pitchScaler("PitchScaler", 0, minimumPitch_, maximumPitch_,
                                            &transpositionUnit, &pitchScale);
    static ScalarPropertyTraits density("Density", 0, minimumDensity_, maximumDensity_, &noUnit,
                                        &densityScale);
    static ScalarPropertyTraits quantizeAmount("QuantizeAmount", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static ScalarPropertyTraits quantizePeriodMultiplier("QuantizePeriodMultiplier", 0, 0.0,
                                                         maximumMultiplier_, &noUnit, &linearScale);
    static PropertyTraits quantizePeriodUnit("QuantizePeriodUnit");
    static ScalarPropertyTraits grainDuration("GrainDuration", 0, minimumDurationMs_, maximumDurationMs_,
                                              &timeMillisecondsUnit, &durationScale);
    static ScalarPropertyTraits attDecRatio("AttDecRatio", 0, 0.0, maximumRatio_, &noUnit, &linearScale);
    static ScalarPropertyTraits grainSkew("GrainSkew", 0, minimumSkew_, maximumSkew_, &noUnit, &linearScale);
    static ScalarPropertyTraits maxGrains("MaxGrains", 0, 1, maximumGrains, &intNoUnit, &linearScale);
    static ScalarPropertyTraits decorrelation("Decorrelation", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&BubbleBlowerSP::file_>(file);
        t.bindMember<&BubbleBlowerSP::amplitude_>(amplitude);
        t.bindMember<&BubbleBlowerSP::panning_>(panning);
        t.bindMember<&BubbleBlowerSP::inskip_>(inskip);
        t.bindMember<&BubbleBlowerSP::pitchScaler_>(pitchScaler);
        t.bindMember<&BubbleBlowerSP::density_>(density);
        t.bindMember<&BubbleBlowerSP::quantizeAmount_>(quantizeAmount);
        t.bindMember<&BubbleBlowerSP::quantizePeriodMultiplier_>(quantizePeriodMultiplier);
        t.bindMember<&BubbleBlowerSP::quantizePeriodUnit_>(quantizePeriodUnit);
        t.bindMember<&BubbleBlowerSP::grainDuration_>(grainDuration);
        t.bindMember<&BubbleBlowerSP::attDecRatio_>(attDecRatio);
        t.bindMember<&BubbleBlowerSP::grainSkew_>(grainSkew);
        t.bindMember<&BubbleBlowerSP::maxGrains_>(maxGrains);
        t.bindMember<&BubbleBlowerSP::decorrelation_>(decorrelation);
    });
    rep_.install(*this, table);
}

// Must cover the scratch vectors process takes, scratch_[0] and scratch_[1].
int32_t BubbleBlowerSP::scratchVectorCount() const
{
    return 2;
}

// Setting the count to zero frees the slots. The grains themselves need no clearing, since
// startGrain refills a slot before renderGrain reads it.
void BubbleBlowerSP::reset()
{
    activeCount_ = 0;
    next_ = 0.0;
}

void BubbleBlowerSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    reset();
    if (!frames_.isEmpty())
        rateRatio_ = bufferRate_ / sampleRate;
}

void BubbleBlowerSP::updateParameters()
{
    if (file_.takeChange())
        sample_ = SampleBufferReservation(file_.sample());
    // Asked for in each control period, not just after a change of file, because loading can
    // finish later. Comparing representations makes the swap below happen once per buffer.
    SampleBuffer loaded = sampleplayback::loadedInt16Buffer(sample_);
    if (loaded.representation() != buffer_.representation()) {
        buffer_ = loaded;
        frames_.take(buffer_);
        bufferRate_ = buffer_.isNull() ? 0.0 : buffer_.sampleRate();
        // A 22050 Hz sample at an engine rate of 44100 gives 0.5. The playing grains are then
        // stopped, as their positions and increments belong to the old buffer.
        rateRatio_ = frames_.isEmpty() || !(bufferRate_ > 0.0) ? 1.0 : bufferRate_ / sampleRate_;
        reset();
    }

    auto follow = [this](DrawIndex index, Ends ends) {
        draws_[static_cast<std::size_t>(index)].setEnds(ends.low, ends.high);
    };
    if (amplitude_.takeChange())
        follow(amplitudeDraw, clampedEnds(amplitude_.value(), 0.0, 1.0));
    if (panning_.takeChange())
        follow(panDraw, clampedEnds(panning_.value(), 0.0, 1.0));
    if (inskip_.takeChange())
        follow(inskipDraw, clampedEnds(inskip_.value(), 0.0, maximumInskipMs_));
    if (pitchScaler_.takeChange())
        follow(pitchDraw, clampedEnds(pitchScaler_.value(), minimumPitch_, maximumPitch_));
    if (grainDuration_.takeChange())
        follow(durationDraw, clampedEnds(grainDuration_.value(), minimumDurationMs_, maximumDurationMs_));
    if (attDecRatio_.takeChange())
        follow(ratioDraw, clampedEnds(attDecRatio_.value(), 0.0, maximumRatio_));
    if (grainSkew_.takeChange())
        follow(skewDraw, clampedEnds(grainSkew_.value(), minimumSkew_, maximumSkew_));
    // Decorrelation 0.25 gives a weight of 0.75. It goes to the interval draw too, so it also
    // affects when grains start.
    if (decorrelation_.takeChange()) {
        const double weight = 1.0 - clampedParameter(decorrelation_.value(), 0.0, 1.0);
        for (RandomRange& draw : draws_)
            draw.agreement_ = weight;
    }
}

// Fills a free slot without counting it: process raises activeCount_ only if the grain outlives
// the block. norm scales both gains, and onset may lie beyond the current block.
void BubbleBlowerSP::startGrain(Grain& grain, int64_t onset, double norm)
{
    const double a = draws_[amplitudeDraw].draw() * norm;
    const double p = draws_[panDraw].draw();
    const double s = draws_[inskipDraw].draw();
    const double r = draws_[pitchDraw].draw();
    const double t = draws_[durationDraw].draw();
    const double e = draws_[ratioDraw].draw();
    const double k = draws_[skewDraw].draw();

    grain.position = s * 0.001 * bufferRate_;
    grain.increment = r * rateRatio_;
    grain.offset = onset;
    // A 40 ms grain at 44100 is 1764 samples. With a ratio of 0.5 the sustain takes 882, and a
    // skew of 0.5 splits the other 882 into 441 of attack and 441 of decay. Attack and decay get
    // at least one sample, because renderGrain decrements before it tests for zero.
    const double length = t * 0.001 * sampleRate_;
    const auto sustain = static_cast<uint32_t>(length * e);
    const double rest = length - sustain;
    const uint32_t attack = std::max<uint32_t>(1, static_cast<uint32_t>(rest * k));
    const auto decay = static_cast<uint32_t>(std::max(1.0, rest - attack));
    grain.sustainLength = sustain;
    grain.decayLength = decay;
    grain.remaining = attack;
    grain.phase = Grain::attacking;
    setHalfCosine(grain.envelope, attack, -1.0);
    const TableFunction& pan = panTable();
    // The 0.5 offsets the envelope in renderGrain, which runs from 0 to 2, so a grain peaks at a
    // times its pan gain.
    grain.leftGain = static_cast<float>(pan.evaluate(p) * a * 0.5);
    grain.rightGain = static_cast<float>(pan.evaluate(1.0 - p) * a * 0.5);
    ++grainStarts_;
}

bool BubbleBlowerSP::renderGrain(Grain& grain, int32_t n, float* left, float* right, float* scratchLeft,
                                 float* scratchRight) const
{
    // A grain whose onset was pushed past this block only moves closer: an offset of 150 becomes
    // 86 after a block of 64. It holds its slot while it waits.
    if (grain.offset >= n) {
        grain.offset -= n;
        return true;
    }
    const auto from = static_cast<int32_t>(grain.offset);
    grain.offset = 0;

    const auto frameCount = static_cast<double>(frames_.frameCount);
    for (int32_t i = from; i < n; ++i) {
        // Past the end of the sample the grain reads silence but keeps its slot until the envelope
        // has run out.
        if (grain.position < frameCount) {
            frames_.read(grain.position, scratchLeft[i], scratchRight[i]);
            grain.position += grain.increment;
        } else {
            scratchLeft[i] = 0.0f;
            scratchRight[i] = 0.0f;
        }
    }

    for (int32_t i = from; i < n; ++i) {
        float v;
        switch (grain.phase) {
        case Grain::attacking:
            // The phasor climbs from -1 to 1, so v climbs from 0 to the 2 the sustain holds; the
            // decay mirrors it.
            v = 1.0f + nextValue(grain.envelope);
            if (--grain.remaining == 0) {
                grain.phase = Grain::sustaining;
                grain.remaining = grain.sustainLength;
            }
            break;
        case Grain::sustaining:
            v = 2.0f;
            --grain.remaining;
            break;
        case Grain::decaying:
            v = 1.0f + nextValue(grain.envelope);
            if (--grain.remaining == 0) {
                grain.phase = Grain::finished;
                // The next sample, if the block has one, takes the default case and returns false;
                // otherwise the return after the loop does.
                grain.end = static_cast<uint32_t>(i + 1);
            }
            break;
        default:
            return false;
        }
        // A sustain of no length, or one that has run out, hands over to the
        // decay.
        if (grain.phase == Grain::sustaining && grain.remaining == 0) {
            // This has to happen before the next sample: with sustainLength 0 the sustaining case
            // would decrement an unsigned zero and wrap to over four billion samples.
            grain.phase = Grain::decaying;
            grain.remaining = grain.decayLength;
            setHalfCosine(grain.envelope, grain.decayLength, 1.0);
        }
        left[i] += scratchLeft[i] * v * grain.leftGain;
        right[i] += scratchRight[i] * v * grain.rightGain;
    }
    return grain.phase != Grain::finished;
}

void BubbleBlowerSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    float* left = *io.output(0);
    float* right = *io.output(1);
    float* scratchLeft = *io.scratch_[0];
    float* scratchRight = *io.scratch_[1];
    fillSignalVector(left, 0.0f);
    fillSignalVector(right, 0.0f);
    if (frames_.isEmpty())
        return;

    // The playing grains; one that has ended trades places with the last.
    endings_.clear();
    for (int32_t index = 0; index < activeCount_;) {
        Grain& grain = *active_[static_cast<std::size_t>(index)];
        if (renderGrain(grain, n, left, right, scratchLeft, scratchRight)) {
            ++index;
        } else {
            endings_.add(grain.end);
            --activeCount_;
            // The slot now holds a grain not yet rendered in this block, which is why index stays
            // put. Swapping, not overwriting, keeps the ended grain available as a free slot.
            std::swap(active_[static_cast<std::size_t>(index)],
                      active_[static_cast<std::size_t>(activeCount_)]);
        }
    }

    // The more grains overlap on average, the lower each one; shorter
    // envelopes (less sustain) are made up for.
    const double density = clampedParameter(density_.value(), minimumDensity_, maximumDensity_);
    const RandomRange& duration = draws_[durationDraw];
    const RandomRange& ratio = draws_[ratioDraw];
    // Mean length in seconds times density. At 30 to 40 ms and density 100 it is 3.5, so norm is
    // 0.53 times 1.5 for a mean ratio of 0.5, about 0.80. At density 10 it is 0.35 and the first
    // factor stays 1.
    const double overlap = (duration.low_ + duration.span_ / 2.0) * 0.001 * density;
    const double norm =
        (overlap < 1.0 ? 1.0 : 1.0 / std::sqrt(overlap)) * (2.0 - (ratio.low_ + ratio.span_ / 2.0));

    // The grid the onsets are pulled towards.
    const double amount = clampedParameter(quantizeAmount_.value(), 0.0, 1.0);
    const double multiplier = clampedParameter(quantizePeriodMultiplier_.value(), 0.0, maximumMultiplier_);
    const RhythmicUnitRef unit = quantizePeriodUnit_.value();
    PulseGrid grid;
    const bool quantise =
        amount != 0.0 && multiplier > 0.0 && unit &&
        grid.read(context() != nullptr ? context()->patchClock() : nullptr, unit->ticks(), multiplier);

    // Caps the wait at twice the mean spacing, so a long wait drawn at a low density does not hold
    // up onsets after the density is raised. At density 10 and 44100 the cap is 8820 samples.
    next_ = std::min(next_, 2.0 / density * sampleRate_);
    const int32_t maximum = clampedParameter(maxGrains_.value(), 1, maximumGrains);
    while (next_ < n) {
        double onset = next_;
        if (quantise) {
            // The first grid point at or after the random onset.
            double point = grid.toNextPulse;
            // With the next pulse at 100, a period of 1000 and an onset at 1250, the point becomes
            // 2100, and an amount of 0.5 moves the onset to 1675. The point is brought to the
            // onset or later, so the pull only delays. next_ keeps the unpulled time, so
            // quantising does not change the density.
            if (point < onset)
                point += std::ceil((onset - point) / grid.period - 1e-9) * grid.period;
            if (point < onset)
                point += grid.period;
            onset += (point - onset) * amount;
        }
        // Grains start on whole samples; the tolerance keeps an onset that rounding left just
        // short of a sample from falling to the one before. The cap keeps the cast to int64_t in
        // range.
        onset = std::min(std::floor(onset + PulseGrid::sampleTolerance), longestOnset);
        // Grains that ended earlier in this block have left active_, so endings_ supplies those
        // still sounding at the onset. As maximum is at most grainCapacity_, passing this test
        // also keeps the slot index in range.
        if (activeCount_ + endings_.soundingAt(onset) < maximum) {
            Grain& grain = *active_[static_cast<std::size_t>(activeCount_)];
            startGrain(grain, static_cast<int64_t>(onset), norm);
            // Rendered at once, since the loop over playing grains has already run. One that ends
            // within this block never becomes active.
            if (renderGrain(grain, n, left, right, scratchLeft, scratchRight))
                ++activeCount_;
            else
                endings_.add(grain.end);
        }
        // Onsets a random process of density a second; one that finds every
        // grain busy is skipped.
        const double u = draws_[intervalDraw].draw();
        // An exponential spacing with a mean of sampleRate_ / density: at density 10 and 44100, u
        // = 0.5 gives about 3057 samples. The floor on u keeps a draw of 0 from giving an infinite
        // wait.
        next_ += -std::log(std::max(u, smallestUniform)) / density * sampleRate_;
    }
    next_ -= n;
}

namespace {

// The counts repeat those the constructor passes to SignalProcessor; change them together.
ContraptionRegistration<BubbleBlowerSP> registration("Signal Generators.BubbleBlower", {0, 2, 0, 0});

} // namespace
