#pragma once

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/PatchCore/Pattern.h"

#include <cstdint>
#include <string_view>

class ContraptionContext;
class Wavetable;

// What the sequenced generators (arpeggiator, bassline, drums) share: their
// new patterns, the clock as one block sees it, note frequencies and the
// synthesisers' wavetables.

// The pooled rhythmic unit numerator/denominator (rhythmicUnitPoolFor). GUI
// thread.
RhythmicUnitRef sequencerRhythmicUnit(ContraptionContext* context, uint32_t numerator, uint32_t denominator);

// A new pattern of channelTypes (channel 0 a "ts" channel) holding one 4/4
// signature at time 0, the duration in ticks and the matrix resolution.
// GUI thread (allocates).
PatternRef newSequencerPattern(std::string_view channelTypes, double duration, RhythmicUnitRef resolution);

// The same, with channel 1's matrix holding steps copies of stepRecord (a
// sequencer's default pattern). GUI thread (allocates).
PatternRef newSequencerPattern(std::string_view channelTypes, double duration, RhythmicUnitRef resolution,
                               std::string_view stepRecord, int32_t steps);

// The patch clock as a block sees it; a context without a clock gives a
// stopped clock at 0 and the default tempo at sampleRate.
struct SequencerClock
{
    double position = 0.0;
    double ticksPerSample = 0.0;
    double samplesPerTick = 0.0;
    bool running = false;

    // Audio thread; reads the clock only.
    void read(const ContraptionContext* context, double sampleRate);
};

// The pattern's duration and step length in ticks, 192 and 6 without a
// pattern or resolution, or where they are not finite numbers above 0.
struct PatternTiming
{
    double duration = 192.0;
    double step = 6.0;

    explicit PatternTiming(const Pattern* pattern);
};

// Equal-tempered note frequencies f(n) = 440 x 2^((n - 69) / 12) for notes
// 0 to 127, as floats. Any thread once built (the first call, GUI thread).
const float* noteFrequencyTable();

// The synthesisers' 1024-point tables, built on the first call (GUI thread:
// the constructors call them) and shared for the process:
// a sine of amplitude 1;
const Wavetable& sineWavetable();
// a falling ramp with a 0.27 sine (the bassline's and arpeggiator's table A);
const Wavetable& rampWavetable();
// the odd harmonics 1 to 339 at 1 / h, normalised to 0.55 (table B);
const Wavetable& squareWavetable();
// a sine LFO from 0 to 1.
const Wavetable& unipolarSineWavetable();

// Bit k of a set of up to 32 pitches.
inline bool pitchBit(uint32_t set, int32_t k)
{
    return k >= 0 && k < 32 && ((set >> k) & 1u) != 0;
}
