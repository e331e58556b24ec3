#include "Portable/PatchCore/PatternEventInserters.h"

#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"

#include <algorithm>
#include <cmath>

namespace {

bool positiveNumber(double x)
{
    return std::isfinite(x) && x > 0.0;
}

} // namespace

void insertStepEvents(PatternStepInserter& inserter, const PatternCycleSpan& span)
{
    const double u = inserter.stepLength;
    const double len = span.duration;
    if (!positiveNumber(u) || !positiveNumber(len) || !positiveNumber(span.samplesPerTick) ||
        !std::isfinite(span.from) || !std::isfinite(span.to) || len / u > maximumStepsPerCycle)
        return;
    // From the step before the first one the span holds, in case the
    // division rounded past it.
    const double first = std::max(std::ceil(span.from / u) - 1.0, 0.0);
    if (first > maximumStepsPerCycle)
        return;
    // Each turn inserts, skips one of the (at most two) steps before the
    // span, or stops; a full buffer ends the loop (further steps would be
    // dropped anyway).
    for (auto i = static_cast<int32_t>(first); !inserter.buffer.full(); ++i) {
        const double f = i * u;
        if (!(f < len) || !(f < span.to))
            return;
        if (!span.holds(f))
            continue;
        PatternEventBuffer::Event& event =
            inserter.buffer.insert(static_cast<int16_t>(span.offsetOf(f)), PatternEventBuffer::stepEventType);
        event.stepIndex = i;
        event.value = inserter.value;
    }
}

void insertPatternEvents(int32_t vectorLength, PatternStepInserter& inserter, double clockPosition, double origin,
                         double cycleDuration, double ticksPerSample, double samplesPerTick)
{
    if (!positiveNumber(inserter.stepLength) || !(cycleDuration / inserter.stepLength <= maximumStepsPerCycle))
        return;
    forEachPatternCycle(vectorLength, clockPosition, origin, cycleDuration, ticksPerSample, samplesPerTick,
                        [&](const PatternCycleSpan& span) { insertStepEvents(inserter, span); });
}

// ---- Bar lines and drum triggers ----------------------------------------------

void BarLineInserter::operator()(const PatternCycleSpan& span) const
{
    if (signatures == nullptr || signatures->pointCount() == 0)
        return;
    const std::span<const TimeSignatureTimepoint> points = signatures->points();
    const auto count = static_cast<int32_t>(points.size());
    const double len = span.duration;
    // From the change before the one in force at the span's start, so that
    // a change that the span holds is reached as a bar line of its own.
    int32_t i = std::max(signatures->indexOfLastPointAtOrBefore(std::max(span.from, 0.0)) - 1, 0);
    for (;;) {
        const TimeSignatureTimepoint& change = points[static_cast<std::size_t>(i)];
        const bool hasNext = i + 1 < count && points[static_cast<std::size_t>(i + 1)].time < len;
        const double spanEnd = hasNext ? points[static_cast<std::size_t>(i + 1)].time : len;
        const double bar = change.value ? change.value->barTicks() : 0.0;
        if (std::isfinite(bar) && bar > 0.0 && std::isfinite(change.time)) {
            // Bar j of the change lies at change.time + j x bar, counted
            // from j itself so that every block finds the same time for it.
            double j = std::max(std::ceil((span.from - change.time) / bar) - 1.0, 1.0);
            for (;; j += 1.0) {
                const double t = change.time + j * bar;
                if (!(t < spanEnd) || !(t < span.to) || buffer.full())
                    break;
                if (span.holds(t))
                    insertPatternEvent(buffer, span.offsetOf(t), PatternEventKind::barLine, 0, 0);
                if (j + 1.0 == j)
                    break;
            }
        }
        if (!hasNext || !(spanEnd < span.to))
            return;
        if (span.holds(spanEnd))
            insertPatternEvent(buffer, span.offsetOf(spanEnd), PatternEventKind::barLine, 0, 0);
        ++i;
    }
}

namespace {

// The sample of a hit at time t of the span's cycle (t >= the span's
// start), counted from the block's first sample; held within 24 bits like
// the offsets of the event list.
int32_t hitSample(const PatternCycleSpan& span, double t)
{
    const double s = span.samplesTo(t);
    VL_ASSERT_MSG(s >= 0.0, "timepointSampleIndex >= 0");
    return static_cast<int32_t>(std::min(s, 16777215.0));
}

} // namespace

void DrumTriggerInserter::operator()(const PatternCycleSpan& span)
{
    if (triggers == nullptr || triggers->pointCount() == 0)
        return;
    const std::span<const TriggerTimepoint> points = triggers->points();
    const auto count = static_cast<int32_t>(points.size());
    const double len = span.duration;
    int32_t i = triggers->indexOfFirstPointAtOrAfter(std::max(span.from, 0.0));
    if (i < 0)
        i = count;
    for (; i < count && points[static_cast<std::size_t>(i)].time < len; ++i) {
        const double t = points[static_cast<std::size_t>(i)].time;
        const int32_t s = hitSample(span, t);
        if (s - fade < 0)
            nearestHit = std::min(nearestHit, s);
        else if (s - fade < span.length)
            insertPatternEvent(buffer, s - fade, PatternEventKind::fadeBeforeHit, drum, i);
        if (!span.holds(t))
            break;
        insertPatternEvent(buffer, span.offsetOf(t), PatternEventKind::trigger, drum, i);
    }
    // The first hit of the next cycle needs its fade started in time too,
    // here unless the block reaches that cycle.
    const double first = points.front().time;
    if (first >= 0.0 && first < len && !(len < span.to)) {
        const int32_t s = hitSample(span, len + first);
        if (s - fade < 0)
            nearestHit = std::min(nearestHit, s);
        else if (s - fade < span.length)
            insertPatternEvent(buffer, s - fade, PatternEventKind::fadeBeforeHit, drum, 0);
    }
}
