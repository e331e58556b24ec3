#pragma once

#include "Portable/MusicalTime/RhythmicUnit.h"

#include <cstdint>

class ContraptionContext;

// What the effects share in reading their parameters and the patch clock.
namespace effects {

// Property values as the effects use them: clamped to the property's range
// whatever wrote them (a document, automation, a MIDI mapping), and a value
// that is not a number taken as the range's minimum, so that nothing outside
// the range reaches a delay index, a logarithm or a recursion.
inline double clampedParameter(double value, double minimum, double maximum)
{
    if (!(value >= minimum))
        return minimum;
    return value > maximum ? maximum : value;
}

inline int32_t clampedParameter(int32_t value, int32_t minimum, int32_t maximum)
{
    return value < minimum ? minimum : (value > maximum ? maximum : value);
}

// The patch clock as the clock-following effects read it once per control
// period (24 ticks to a quarter note).
struct ClockReading
{
    double ticksPerSample = 0.0;
    double samplesPerTick = 0.0;
    double secondsPerSample = 0.0;
    double position = 0.0;
    bool running = false;
};

// Audio thread. The context's patch clock; without one (a contraption
// outside a patch), a stopped clock at position 0 and the default tempo of
// 120 beats per minute at sampleRate (Hz, > 0).
ClockReading readPatchClock(const ContraptionContext* context, double sampleRate);

// A rhythmic unit's length in ticks: 0 for none and for the special units,
// whose length depends on where they are used.
inline double unitTicks(RhythmicUnitRef unit)
{
    return unit ? unit->ticks() : 0.0;
}

} // namespace effects
