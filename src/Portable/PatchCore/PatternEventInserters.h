#pragma once

#include "Portable/PatchCore/PatternEventBuffer.h"

#include <cstdint>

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
