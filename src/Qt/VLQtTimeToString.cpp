/*
 * Converts a time to bar, beat and tick by walking the time-signature changes. spansOf flattens
 * the list into spans; the loop adds up the bars of the spans that end at or before the time, and
 * the remainder is divided inside the span that holds it. With an empty list, time 134 is 5 whole
 * beats of 24 and 14 left, which is 28 forty-eighths of a beat, so it prints as 2·2.28.
 */
#include "Qt/VLQtTimeToString.h"

#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int TICKS_PER_PULSE = 48;
const QChar MIDDLE_DOT(0x00B7);

struct Span
{
    double start;
    double pulseLength;
    int pulseCount;
};

std::vector<Span> spansOf(const TimeSignatureTimepoints& list)
{
    std::vector<Span> spans;
    for (const TimeSignatureTimepoint& point : list.points()) {
        // A point without a value is skipped, so the signature before it runs on.
        if (point.value)
            spans.push_back({point.time, point.value->basicPulseTicks(),
                             static_cast<int>(point.value->basicPulseCount())});
    }
    if (spans.empty())
        spans.push_back({0.0, kTicksPerWholeNote / 4, 4}); // 4/4
    return spans;
}

} // namespace

QString VLQtTimeToString(const TimeSignatureTimepoints& list, double time, int flags)
{
    const std::vector<Span> spans = spansOf(list);
    long long bars = 0;
    std::size_t current = 0;
    while (current + 1 < spans.size() && time >= spans[current + 1].start) {
        const Span& span = spans[current];
        const double length = spans[current + 1].start - span.start;
        const double barLength = span.pulseLength * span.pulseCount;
        // In 4/4 a bar is 96: a change at 120 gives 1 full bar and a rest, so 2 are counted and
        // the new span opens with bar 3.
        long long count = static_cast<long long>(std::floor(length / barLength));
        if (std::abs(barLength * double(count) - length) > std::numeric_limits<double>::epsilon())
            ++count; // a partial bar counts whole
        bars += count;
        ++current;
    }

    const Span& span = spans[current];
    const double p = span.pulseLength;
    if (flags & VLQT_TIME_ROUND_TO_TICK)
        time += p * 0.5 / TICKS_PER_PULSE;

    // Floored, so that a time before the first change counts backwards
    // consistently instead of showing beat 0.
    const double offset = time - span.start;
    const long long pulses = static_cast<long long>(std::floor(offset / p));
    const long long c = span.pulseCount;
    // Division rounded down, as / rounds towards zero: pulse -1 in 4/4 gives -1, printed as bar 0,
    // beat 4.
    const long long barInSpan = pulses >= 0 ? pulses / c : -((-pulses + c - 1) / c);
    const long long bar = bars + barInSpan + 1;
    const long long beat = pulses - barInSpan * c + 1;

    switch (flags & 7) {
    case VLQT_TIME_BARS:
        return QString::number(bar);
    case VLQT_TIME_BARS_BEATS:
        return QString::number(bar) + MIDDLE_DOT + QString::number(beat);
    default: {
        const double withinPulse = offset - double(pulses) * p;
        // The clamp catches a rounding error that would give tick 48.
        const int tick = std::clamp(static_cast<int>(std::floor(withinPulse / (p / TICKS_PER_PULSE))), 0,
                                    TICKS_PER_PULSE - 1);
        return QString::number(bar) + MIDDLE_DOT + QString::number(beat) + QLatin1Char('.') +
               QStringLiteral("%1").arg(tick, 2, 10, QLatin1Char('0'));
    }
    }
}
