#pragma once

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/PatternEventBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

class TimeSignatureTimepoints;
class TriggerTimepoints;

// Turns the pattern steps that start inside a block into step events
// (type PatternEventBuffer::stepEventType), taking the pattern's cycle (its
// duration) into account.
//
// Thread: the audio thread, inside a contraption's process; allocates
// nothing, and always ends: arguments that give no playable cycle (a tempo
// of 0, a duration or step length that is not a number above 0, more than
// maximumStepsPerCycle steps) insert nothing, and a block never holds more
// steps than the buffer does.

// What one inserter fills: its buffer, the length of one pattern step in
// ticks (the length of the pattern's resolution unit) and the value byte
// copied into every event it inserts.
struct PatternStepInserter
{
    PatternEventBuffer& buffer;
    double stepLength;
    uint8_t value;
};

// Cycles of more steps than this play nothing, so that step indices stay
// exact and within 32 bits.
constexpr double maximumStepsPerCycle = 16777216.0;

// Inserts one step event for every step that starts inside the next
// vectorLength samples (at most 16384 of them). clockPosition and origin
// in ticks (the cycle starts at origin), cycleDuration in ticks, the
// clock's ticks per sample and samples per tick. A step starting exactly at
// the block's first sample is at offset 0; one starting where the block ends
// belongs to the next block.
void insertPatternEvents(int32_t vectorLength, PatternStepInserter& inserter, double clockPosition, double origin,
                         double cycleDuration, double ticksPerSample, double samplesPerTick);

// The events of the piece of a block from sample offset begin to end
// (exclusive) that lies within one cycle, cyclePosition being the position
// in the cycle at begin (ticks; may be slightly below 0 when the cycle
// starts between two samples).
void insertStepEvents(PatternStepInserter& inserter, int32_t begin, int32_t end, double cyclePosition,
                      double cycleDuration, double samplesPerTick);

// ---- The cycle walker and its inserters -------------------------------------
//
// The sequenced generators' events: what happens where in a block, in the
// kinds below (PatternEventBuffer::Event::type); the value byte is the
// channel (a drum index, or the pulse inserter's tag) and stepIndex the
// payload (the pattern point or pulse that caused the event).
namespace PatternEventKind {
// The end of the block, appended by the contraption at the block length.
constexpr uint8_t end = 0;
// Pattern time 0: a new cycle starts.
constexpr uint8_t cycleStart = 1;
// A bar line of the pattern's time signatures.
constexpr uint8_t barLine = 2;
// A trigger: a drum hit or a pulse of the periodic pulse inserter.
constexpr uint8_t trigger = PatternEventBuffer::stepEventType;
// The start of the fade that must end before the next hit of a drum.
constexpr uint8_t fadeBeforeHit = 4;
} // namespace PatternEventKind

// Inserts an event unless the buffer is full (then it is dropped silently).
inline void insertPatternEvent(PatternEventBuffer& buffer, int32_t sampleOffset, uint8_t kind, uint8_t channel,
                               int32_t payload)
{
    if (buffer.full() || sampleOffset < 0 || sampleOffset > INT16_MAX)
        return;
    PatternEventBuffer::Event& event = buffer.insert(static_cast<int16_t>(sampleOffset), kind);
    event.value = channel;
    event.stepIndex = payload;
}

// The offset of pattern time t in the segment [segmentStart, segmentEnd)
// whose first sample stands at cycle time m: segmentStart plus the whole
// samples to t, limited to one past the segment (at or past segmentEnd ends
// the caller's scan).
inline int32_t patternTimeOffset(double t, double m, int32_t segmentStart, int32_t segmentEnd, double samplesPerTick)
{
    const double span = static_cast<double>(segmentEnd) - segmentStart + 1.0;
    const double whole = std::floor(std::min((t - m) * samplesPerTick, span));
    return segmentStart + static_cast<int32_t>(std::max(whole, 0.0));
}

// Splits the next n samples (the current vector length, at most 16384) at
// the ends of the pattern cycle and hands each piece to inserter(segmentStart,
// segmentEnd, cycleTimeAtSegmentStart, cycleDuration, samplesPerTick), and
// inserts a cycleStart event where a cycle starts (at offset 0 when the block
// starts on one). Consecutive pieces share the sample that straddles a cycle
// end, so that both the old cycle's last moments and the new cycle's time 0
// land on it. position and origin in ticks; cycleDuration in ticks.
// Arguments that give no playable cycle (a duration, a rate or a position
// that is not a finite number above 0, as insertPatternEvents) walk nothing.
// A cycle shorter than a sample still moves on by a sample per piece.
// Audio thread: allocates nothing.
template <class Inserter>
void walkPatternCycle(int32_t n, PatternEventBuffer& buffer, Inserter&& inserter, double position, double origin,
                      double cycleDuration, double ticksPerSample, double samplesPerTick)
{
    const double len = cycleDuration;
    const double p = position - origin;
    if (n <= 0 || !(std::isfinite(len) && len > 0.0) || !(std::isfinite(ticksPerSample) && ticksPerSample > 0.0) ||
        !(std::isfinite(samplesPerTick) && samplesPerTick > 0.0) || !std::isfinite(p))
        return;
    n = std::min(n, int32_t{16384});
    double m = p - std::floor(p / len) * len;
    // Rounding may put a position just below a cycle start onto its end.
    if (!(m >= 0.0 && m < len))
        m = 0.0;
    VL_ASSERT_MSG(m < len, "currentSampleCycleModuloTime < cycleDuration");
    VL_ASSERT_MSG(m >= 0.0, "currentSampleCycleModuloTime >= 0");
    if (m == 0.0)
        insertPatternEvent(buffer, 0, PatternEventKind::cycleStart, 0, 0);
    int32_t start = 0;
    for (;;) {
        auto k = static_cast<int64_t>(std::floor(std::min((len - m) * samplesPerTick, 2.0 * n)));
        // Only a cycle shorter than a sample ends twice in one sample.
        if (k < 1 && m <= 0.0)
            k = 1;
        const auto segmentEnd = static_cast<int32_t>(std::min<int64_t>(start + k + 1, n));
        inserter(start, segmentEnd, m, len, samplesPerTick);
        m = m + static_cast<double>(k) * ticksPerSample - len;
        if (m >= len)
            m = std::fmod(m, len);
        start += static_cast<int32_t>(k);
        if (start >= n)
            return;
        insertPatternEvent(buffer, start, PatternEventKind::cycleStart, 0, 0);
    }
}

// Inserts a barLine event for every bar line of a pattern's time-signature
// channel in the segment: the bars of each change from its time on (the
// change's own time is a bar line too, except time 0, which the cycle start
// marks) up to the next change or the cycle's end. Nothing without a list
// or a signature.
struct BarLineInserter
{
    PatternEventBuffer& buffer;
    const TimeSignatureTimepoints* signatures;

    void operator()(int32_t segmentStart, int32_t segmentEnd, double m, double len, double samplesPerTick) const;
};

// Inserts, for one drum lane (a "tr" channel), a trigger event for drum on
// the sample of every hit in the segment, and a fadeBeforeHit event fade
// samples before it, so that the voice is silent when the hit comes; also
// the fade before the first hit of the next cycle. A hit fewer than fade
// samples after the block's start has no room for its fade: nearestHit then
// becomes its offset, the earliest such offset (it starts at 2 x fade).
struct DrumTriggerInserter
{
    PatternEventBuffer& buffer;
    const TriggerTimepoints* triggers;
    uint8_t drum;
    int32_t fade;
    int32_t nearestHit;

    DrumTriggerInserter(PatternEventBuffer& events, const TriggerTimepoints* list, uint8_t drumIndex,
                        int32_t fadeLength)
        : buffer(events), triggers(list), drum(drumIndex), fade(fadeLength), nearestHit(2 * fadeLength)
    {
    }

    void operator()(int32_t segmentStart, int32_t segmentEnd, double m, double len, double samplesPerTick);
};

// The periodic pulse inserter as a segment inserter: a trigger event tagged
// with the inserter's value per multiple of its step length.
struct PeriodicPulseInserter
{
    PatternStepInserter& steps;

    void operator()(int32_t segmentStart, int32_t segmentEnd, double m, double len, double samplesPerTick) const
    {
        insertStepEvents(steps, segmentStart, segmentEnd, m, len, samplesPerTick);
    }
};
