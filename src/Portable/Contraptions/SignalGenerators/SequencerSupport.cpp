/*
 * Builds what a sequencer needs before it plays and what it reads while playing. Patterns are
 * assembled from pooled signatures and units, then optionally filled with repeated step text. The
 * clock and timing readers replace a missing clock, pattern or unusable length with defaults, so
 * callers get numbers they can divide by. The frequency and wave tables are function-local
 * statics, filled on first use and shared from then on.
 */
#include "Portable/Contraptions/SignalGenerators/SequencerSupport.h"

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/dsp/Wavetable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace {

constexpr uint32_t tablePoints = 1024;

TimeSignaturePool& signaturePool()
{
    if (TimeSignaturePool::persistenceInstance_ != nullptr)
        return *TimeSignaturePool::persistenceInstance_;
    // Constructed on the first call that finds no persistence pool; its constructor adds the
    // standard entries before a signature can be asked of it.
    static struct OwnPool
    {
        OwnPool() { pool.addStandardEntries(); }
        TimeSignaturePool pool;
    } own;
    return own.pool;
}

} // namespace

RhythmicUnitRef sequencerRhythmicUnit(ContraptionContext* context, uint32_t numerator, uint32_t denominator)
{
    return rhythmicUnitPoolFor(context).rhythmicUnit(numerator, denominator, 1, 1);
}

PatternRef newSequencerPattern(std::string_view channelTypes, double duration, RhythmicUnitRef resolution)
{
    PatternRef pattern = Pattern::create(channelTypes);
    TimeSignaturePool& pool = signaturePool();
    TimeSignatureTimepoints* signatures = pattern->timeSignatures();
    // The signatures get the same pool that supplies the 4/4 below. That 4/4 is inserted only into
    // an empty channel, so a point the pattern was created with stays.
    signatures->persistenceContext().pool = &pool;
    if (signatures->pointCount() == 0)
        signatures->insertTimepointUnnotified(TimeSignatureTimepoint{0.0, pool.timeSignature(4, 4)});
    pattern->setMatrixResolution(resolution);
    pattern->setDuration(duration);
    return pattern;
}

PatternRef newSequencerPattern(std::string_view channelTypes, double duration, RhythmicUnitRef resolution,
                               std::string_view stepRecord, int32_t steps)
{
    PatternRef pattern = newSequencerPattern(channelTypes, duration, std::move(resolution));
    std::string records;
    // A negative steps would turn into a huge size in the cast; held at 0 it reserves nothing, and
    // the loop then leaves the matrix text empty.
    records.reserve(stepRecord.size() * static_cast<std::size_t>(std::max(steps, 0)));
    for (int32_t k = 0; k < steps; ++k)
        records += stepRecord;
    *pattern->matrixText(1) = records;
    return pattern;
}

void SequencerClock::read(const ContraptionContext* context, double sampleRate)
{
    const VLClock* clock = context != nullptr ? context->patchClock() : nullptr;
    if (clock == nullptr) {
        position = 0.0;
        // Samples per tick is the reciprocal of this, so sampleRate must be finite and above 0
        // here.
        ticksPerSample = VLClock::kDefaultTempo * VLClock::kTicksPerSecondPerBpm / sampleRate;
        samplesPerTick = 1.0 / ticksPerSample;
        running = false;
        return;
    }
    position = clock->position();
    ticksPerSample = clock->ticksPerSample();
    samplesPerTick = clock->samplesPerTick();
    running = clock->isRunning();
}

PatternTiming::PatternTiming(const Pattern* pattern)
{
    if (pattern == nullptr)
        return;
    const double d = pattern->duration();
    // NaN, infinity, 0 and negative lengths fail this test and leave the member's default of 192
    // in place; the step below is guarded the same way.
    if (std::isfinite(d) && d > 0.0)
        duration = d;
    if (const RhythmicUnitRef unit = pattern->matrixResolution()) {
        const double s = unit->ticks();
        if (std::isfinite(s) && s > 0.0)
            step = s;
    }
}

const float* noteFrequencyTable()
{
    static const std::array<float, 128> table = [] {
        std::array<float, 128> t{};
        // Note 69 gives 440 Hz; twelve notes lower, note 57 has exponent -1 and gives 220 Hz.
        for (int32_t n = 0; n < 128; ++n)
            t[static_cast<std::size_t>(n)] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
        return t;
    }();
    return table.data();
}

const Wavetable& sineWavetable()
{
    static const Wavetable& table = *[] {
        static Wavetable t(tablePoints);
        t.addSinePartial(1.0, 1.0, 0.0, 0.0);
        return &t;
    }();
    return table;
}

const Wavetable& rampWavetable()
{
    static const Wavetable& table = *[] {
        static Wavetable t(tablePoints);
        float* points = t.samples();
        // 0.0078125 is 1 / 128, so the ramp falls from 1.05 at point 0 to about 0.0082 at point
        // 127.
        for (uint32_t i = 0; i < 128; ++i)
            points[i] = static_cast<float>((1.0 - i * 0.0078125) * 1.0499999821186066);
        // Runs from 0 at point 128 down to -0.7 at point 512; the inclusive bound is what reaches
        // that last point.
        for (uint32_t j = 0; j <= 384; ++j)
            points[128 + j] = static_cast<float>(-0.7 * (j / 384.0));
        // The rest stays 0; the partial sets the guards.
        t.addSinePartial(1.0, 0.27, 0.0, 0.0);
        return &t;
    }();
    return table;
}

const Wavetable& squareWavetable()
{
    static const Wavetable& table = *[] {
        static Wavetable t(tablePoints);
        // Harmonic 339 stays below 512, half the table's points, so none of the partials folds
        // back.
        for (int32_t h = 1; h <= 339; h += 2)
            t.addSinePartial(h, 1.0 / h, 0.0, 0.0);
        // Scaled only after the last partial, because the peak of the sum isn't known before.
        t.normalise(0.55f);
        return &t;
    }();
    return table;
}

const Wavetable& unipolarSineWavetable()
{
    static const Wavetable& table = *[] {
        static Wavetable t(tablePoints);
        t.addSinePartial(1.0, 0.5, 0.0, 0.5);
        return &t;
    }();
    return table;
}
