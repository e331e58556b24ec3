#include "Portable/PatchCore/PatternEventInserters.h"

#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t maximumVectorLength = 16384;

bool positiveNumber(double x)
{
    return std::isfinite(x) && x > 0.0;
}

} // namespace

void insertStepEvents(PatternStepInserter& inserter, int32_t begin, int32_t end, double cyclePosition,
                      double cycleDuration, double samplesPerTick)
{
    const double u = inserter.stepLength;
    if (!positiveNumber(u) || !positiveNumber(cycleDuration) || !positiveNumber(samplesPerTick) ||
        !std::isfinite(cyclePosition) || cycleDuration / u > maximumStepsPerCycle)
        return;
    double first = std::ceil(cyclePosition / u);
    if (first < 0.0)
        first = 0.0;
    if (first > maximumStepsPerCycle)
        return;
    auto i = static_cast<int32_t>(first);
    double f = i * u;
    const double span = static_cast<double>(end) - begin + 1.0;
    // Every turn either inserts or stops, so a full buffer ends the loop
    // (further steps would be dropped anyway).
    while (f < cycleDuration && !inserter.buffer.full()) {
        const double offset = begin + std::floor(std::min((f - cyclePosition) * samplesPerTick, span));
        if (offset >= end)
            break;
        PatternEventBuffer::Event& event = inserter.buffer.insert(
            static_cast<int16_t>(std::max(offset, 0.0)), PatternEventBuffer::stepEventType);
        event.stepIndex = i;
        event.value = inserter.value;
        ++i;
        f = i * u;
    }
}

void insertPatternEvents(int32_t vectorLength, PatternStepInserter& inserter, double clockPosition, double origin,
                         double cycleDuration, double ticksPerSample, double samplesPerTick)
{
    const double d = cycleDuration;
    const double p = clockPosition - origin;
    if (vectorLength <= 0 || !positiveNumber(d) || !positiveNumber(ticksPerSample) ||
        !positiveNumber(samplesPerTick) || !positiveNumber(inserter.stepLength) || !std::isfinite(p) ||
        d / inserter.stepLength > maximumStepsPerCycle)
        return;
    const int32_t n = std::min(vectorLength, maximumVectorLength);
    double g = p - std::floor(p / d) * d;
    // Rounding may put a position just below a cycle start onto its end.
    if (!(g >= 0.0 && g < d))
        g = 0.0;
    int32_t sum = 0;
    while (sum < n) {
        double l = std::floor(std::min((d - g) * samplesPerTick, 2.0 * n));
        // A cycle ending within this sample still moves the piece on by one
        // sample, so the loop ends whatever the clock's rates.
        if (l < 1.0)
            l = 1.0;
        const auto length = static_cast<int32_t>(l);
        const int32_t e = static_cast<int32_t>(std::min<int64_t>(int64_t{sum} + length + 1, n));
        insertStepEvents(inserter, sum, e, g, d, samplesPerTick);
        g = g + l * ticksPerSample - d;
        // Only where a cycle is shorter than a sample does that overshoot it.
        if (g >= d)
            g = std::fmod(g, d);
        sum += length;
    }
}

// ---- Bar lines and drum triggers ----------------------------------------------

void BarLineInserter::operator()(int32_t segmentStart, int32_t segmentEnd, double m, double len,
                                 double samplesPerTick) const
{
    if (signatures == nullptr || signatures->pointCount() == 0)
        return;
    const std::span<const TimeSignatureTimepoint> points = signatures->points();
    const auto count = static_cast<int32_t>(points.size());
    int32_t i = std::max(signatures->indexOfLastPointAtOrBefore(m), 0);
    for (;;) {
        const TimeSignatureTimepoint& change = points[static_cast<std::size_t>(i)];
        const bool hasNext = i + 1 < count && points[static_cast<std::size_t>(i + 1)].time < len;
        const double spanEnd = hasNext ? points[static_cast<std::size_t>(i + 1)].time : len;
        const double bar = change.value ? change.value->barTicks() : 0.0;
        if (std::isfinite(bar) && bar > 0.0 && std::isfinite(change.time)) {
            double t = change.time + bar;
            if (t < m)
                t += std::ceil((m - t) / bar) * bar;
            while (t < spanEnd && !buffer.full()) {
                const int32_t offset = patternTimeOffset(t, m, segmentStart, segmentEnd, samplesPerTick);
                if (offset >= segmentEnd)
                    return;
                insertPatternEvent(buffer, offset, PatternEventKind::barLine, 0, 0);
                t += bar;
            }
        }
        if (!hasNext)
            return;
        const int32_t offset = patternTimeOffset(spanEnd, m, segmentStart, segmentEnd, samplesPerTick);
        if (offset >= segmentEnd)
            return;
        insertPatternEvent(buffer, offset, PatternEventKind::barLine, 0, 0);
        ++i;
    }
}

namespace {

// The sample of a hit at pattern time t, from a segment whose first sample
// stands at m <= t; held within 24 bits like the offsets of the event list.
int32_t hitSample(double t, double m, int32_t segmentStart, double samplesPerTick)
{
    const double s = segmentStart + std::floor((t - m) * samplesPerTick);
    VL_ASSERT_MSG(s >= 0.0, "timepointSampleIndex >= 0");
    return static_cast<int32_t>(std::min(s, 16777215.0));
}

} // namespace

void DrumTriggerInserter::operator()(int32_t segmentStart, int32_t segmentEnd, double m, double len,
                                     double samplesPerTick)
{
    if (triggers == nullptr || triggers->pointCount() == 0)
        return;
    const std::span<const TriggerTimepoint> points = triggers->points();
    const auto count = static_cast<int32_t>(points.size());
    int32_t i = triggers->indexOfFirstPointAtOrAfter(std::max(m, 0.0));
    if (i < 0)
        i = count;
    for (; i < count && points[static_cast<std::size_t>(i)].time < len; ++i) {
        const int32_t s = hitSample(points[static_cast<std::size_t>(i)].time, m, segmentStart, samplesPerTick);
        if (s - fade < 0)
            nearestHit = std::min(nearestHit, s);
        else if (s - fade < segmentEnd)
            insertPatternEvent(buffer, s - fade, PatternEventKind::fadeBeforeHit, drum, i);
        if (s >= segmentEnd)
            break;
        insertPatternEvent(buffer, s, PatternEventKind::trigger, drum, i);
    }
    // The first hit of the next cycle needs its fade started in time too.
    const double first = points.front().time;
    if (first >= 0.0 && first < len) {
        const int32_t s = hitSample(len + first, m, segmentStart, samplesPerTick);
        if (s - fade < 0)
            nearestHit = std::min(nearestHit, s);
        else if (s - fade < segmentEnd)
            insertPatternEvent(buffer, s - fade, PatternEventKind::fadeBeforeHit, drum, 0);
    }
}
