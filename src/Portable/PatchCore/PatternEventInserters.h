#pragma once

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/PatternEventBuffer.h"
#include "Portable/PatchCore/VLClock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

class TimeSignatureTimepoints;
class TriggerTimepoints;

// A sequenced contraption turns what its pattern holds (steps, bar lines,
// hits) into events at the samples of a block at which the patch clock
// reaches them, taking the pattern's cycle (its duration) into account.
//
// A block plays the clock's ticks from its position up to the position at
// which the patch's advance starts the next block (VLClock::positionAfter,
// repeated here to the last bit), so that every moment of a pattern belongs
// to exactly one block whatever the blocks' lengths: none is played twice
// and none is lost, also where a cycle ends on a block's edge. A moment
// falls on the sample whose span holds it; one less than
// patternTimeTolerance before a sample counts as on it, so that the
// rounding that the clock's sums of block steps gather cannot move a moment
// that falls on a sample onto the sample before.
//
// Thread: the audio thread, inside a contraption's process; allocates
// nothing, and always ends: arguments that give no playable cycle (a tempo
// of 0, a position that is not a number, a duration or step length that is
// not a number above 0, more than maximumStepsPerCycle steps) insert
// nothing, and a block never holds more events than the buffer does.

// Ticks; well below any sample's span at the slowest tempo and the highest
// rate (a sample of 1 BPM at 192 kHz lasts 2e-6 ticks), well above the
// rounding of a position's sums over hours.
constexpr double patternTimeTolerance = 1e-8;

// One cycle of a pattern as one block plays it: the cycle's times t (ticks
// from the cycle's start, 0 <= t < duration) with from <= t < to.
struct PatternCycleSpan
{
    // The block's first sample and the next block's first sample, in this
    // cycle's time, less the tolerance. The next block's span of the same
    // cycle starts at this one's `to`, bit for bit.
    double from;
    double to;
    // The cycle's duration in ticks (above 0).
    double duration;
    double samplesPerTick;
    // The block's length in samples.
    int32_t length;

    // Whether the block plays time t of this cycle.
    bool holds(double t) const { return t >= from && t < to; }
    // The whole samples from the block's first sample to the one on which
    // time t falls: at least 0 for t >= from, length or more past the block.
    double samplesTo(double t) const { return std::floor((t - from) * samplesPerTick); }
    // The offset in the block of a time it holds, 0 to length - 1.
    int32_t offsetOf(double t) const
    {
        return static_cast<int32_t>(std::clamp(samplesTo(t), 0.0, static_cast<double>(length - 1)));
    }
};

// The samples from sample offset of a block, whose first sample stands at
// position (ticks), to the next multiple of period ticks at or after that
// sample, by the rule above: a multiple on the sample's start, or less than
// the tolerance before it, is 0 samples away; one that lies a whole number
// of samples on is that number (plus a hair, never a hair less). False, and
// nothing set, without such a grid: a period, rate or position that is not
// a finite number, or not above 0. Any thread; reads only its arguments.
inline bool samplesToNextMultiple(double position, int32_t offset, double period, double ticksPerSample,
                                  double samplesPerTick, double& samples)
{
    if (!(std::isfinite(period) && period > 0.0) || !(std::isfinite(ticksPerSample) && ticksPerSample > 0.0) ||
        !(std::isfinite(samplesPerTick) && samplesPerTick > 0.0) || !std::isfinite(position))
        return false;
    const double at = VLClock::positionAfter(position, offset, ticksPerSample) - patternTimeTolerance;
    double next = std::ceil(at / period) * period;
    // The division may round either way.
    if (next < at)
        next += period;
    else if (next - period >= at)
        next -= period;
    samples = std::max((next - at) * samplesPerTick, 0.0);
    return std::isfinite(samples);
}

// At most this many cycles are walked in one block: enough for each to
// mark its start in a full event buffer, so that a cycle shorter than a
// sample still ends the walk.
constexpr int32_t maximumCyclesPerBlock = PatternEventBuffer::MAX_EVENTS + 2;

// Calls visit(const PatternCycleSpan&) for each cycle that the next n
// samples (the current vector length, at most 16384) play part of, in
// order. position and origin in ticks (the cycles start at origin and every
// cycleDuration ticks from there); the clock's ticks per sample and samples
// per tick. Arguments that give no playable cycle (a duration, rate or
// position that is not a finite number, or not above 0) visit nothing.
// Audio thread: allocates nothing.
template <class Visit>
void forEachPatternCycle(int32_t n, double position, double origin, double cycleDuration, double ticksPerSample,
                         double samplesPerTick, Visit&& visit)
{
    const double len = cycleDuration;
    if (n <= 0 || !(std::isfinite(len) && len > 0.0) || !(std::isfinite(ticksPerSample) && ticksPerSample > 0.0) ||
        !(std::isfinite(samplesPerTick) && samplesPerTick > 0.0) || !std::isfinite(position - origin))
        return;
    n = std::min(n, int32_t{16384});
    const double from = (position - origin) - patternTimeTolerance;
    const double to = (VLClock::positionAfter(position, n, ticksPerSample) - origin) - patternTimeTolerance;
    if (!std::isfinite(to))
        return;
    // From the cycle before the one the division names, in case rounding
    // named the next.
    double cycle = std::floor(from / len) - 1.0;
    for (int32_t walked = 0; walked < maximumCyclesPerBlock; ++walked) {
        const double start = cycle * len;
        const PatternCycleSpan span{from - start, to - start, len, samplesPerTick, n};
        // This cycle starts where the next block does or later.
        if (!(span.to > 0.0))
            return;
        if (span.from < len)
            visit(span);
        const double next = cycle + 1.0;
        // Cycles too short to tell apart this far from the origin.
        if (next * len == start)
            return;
        cycle = next;
    }
}

// What one step inserter fills: its buffer, the length of one pattern step
// in ticks (the length of the pattern's resolution unit) and the value byte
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

// Inserts one step event (type PatternEventBuffer::stepEventType) for every
// step that starts inside the next vectorLength samples (at most 16384 of
// them): clockPosition and origin in ticks (the cycle starts at origin),
// cycleDuration in ticks, the clock's ticks per sample and samples per tick.
// A step starting exactly at the block's first sample is at offset 0; one
// starting where the block ends belongs to the next block. Audio thread.
void insertPatternEvents(int32_t vectorLength, PatternStepInserter& inserter, double clockPosition, double origin,
                         double cycleDuration, double ticksPerSample, double samplesPerTick);

// The step events of one cycle's span: every multiple of the step length
// in the cycle that the block plays, with its step index. Audio thread.
void insertStepEvents(PatternStepInserter& inserter, const PatternCycleSpan& span);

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

// Walks the next n samples (the current vector length, at most 16384)
// cycle by cycle (forEachPatternCycle): inserts a cycleStart event on the
// sample where a cycle starts (offset 0 when the block starts on one), then
// hands that cycle's span to inserter(const PatternCycleSpan&). Where a
// cycle ends inside the block, both the old cycle's last moments and the new
// cycle's time 0 may fall on the sample that straddles the end; events at
// one offset keep the cycles' order. position and origin in ticks;
// cycleDuration in ticks. Audio thread: allocates nothing.
template <class Inserter>
void walkPatternCycle(int32_t n, PatternEventBuffer& buffer, Inserter&& inserter, double position, double origin,
                      double cycleDuration, double ticksPerSample, double samplesPerTick)
{
    forEachPatternCycle(n, position, origin, cycleDuration, ticksPerSample, samplesPerTick,
                        [&](const PatternCycleSpan& span) {
                            if (span.holds(0.0))
                                insertPatternEvent(buffer, span.offsetOf(0.0), PatternEventKind::cycleStart, 0, 0);
                            inserter(span);
                        });
}

// Inserts a barLine event for every bar line of a pattern's time-signature
// channel in the cycle's span: the bars of each change from its time on (the
// change's own time is a bar line too, except time 0, which the cycle start
// marks) up to the next change or the cycle's end. Nothing without a list
// or a signature.
struct BarLineInserter
{
    PatternEventBuffer& buffer;
    const TimeSignatureTimepoints* signatures;

    void operator()(const PatternCycleSpan& span) const;
};

// Inserts, for one drum lane (a "tr" channel), a trigger event for drum on
// the sample of every hit in the cycle's span, and a fadeBeforeHit event
// fade samples before it, so that the voice is silent when the hit comes;
// also the fade before the first hit of the next cycle when the block does
// not reach that cycle (its own span sees to it when it does). A hit fewer than fade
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

    void operator()(const PatternCycleSpan& span);
};

// The periodic pulse inserter as a cycle inserter: a trigger event tagged
// with the inserter's value per multiple of its step length.
struct PeriodicPulseInserter
{
    PatternStepInserter& steps;

    void operator()(const PatternCycleSpan& span) const { insertStepEvents(steps, span); }
};
