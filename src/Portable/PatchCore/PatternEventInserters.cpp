#include "Portable/PatchCore/PatternEventInserters.h"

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
