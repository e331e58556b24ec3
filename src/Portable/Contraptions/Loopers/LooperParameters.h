#pragma once

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/Property/Property.h"

#include <cstdint>
#include <limits>

// What the two loopers share in reading and publishing their properties.

// Fades of looper tracks last 5 ms; the pre-roll buffer holds at least 100
// samples.
constexpr double loopFadeSeconds = 0.005;
constexpr int32_t minimumPreRollLength = 100;

inline int32_t fadeLengthFor(double sampleRate)
{
    const double frames = sampleRate * loopFadeSeconds;
    return frames > 0.0 ? static_cast<int32_t>(frames) : 0;
}

// A value inside [minimum, maximum]; one that is not a number is the minimum.
inline double clampedDouble(double value, double minimum, double maximum)
{
    if (!(value >= minimum))
        return minimum;
    return value > maximum ? maximum : value;
}

inline int32_t saturatingAdd(int32_t count, int32_t frames)
{
    const int64_t sum = int64_t(count) + frames;
    return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(sum);
}

// One bar of a time signature in clock ticks; a 4/4 bar when there is none.
inline double barTicks(TimeSignatureRef signature)
{
    return signature ? signature->barTicks() : 96.0;
}

// The pooled 4/4 of the patch being read when there is one, else the
// program's own 4/4: the signature is only read for its bar length.
TimeSignatureRef defaultTimeSignature();

// Marks the property's current value as acted on (triggers fire on writes,
// not on being new).
inline void consumeChange(Property& property)
{
    property.setSeenCounter(property.changeCounter());
}

// Whether a write from outside has come since the looper last took the
// property's changes.
inline bool hasUntakenChange(const Property& property)
{
    return property.changeCounter() != property.seenCounter();
}

// A value the looper shows: written (moving the counter) only when it
// changes, and marked as seen at once so that it is not taken for a user's
// change.
template <class P, class V>
void publish(P& property, const V& value)
{
    if (!(property.value() == value))
        property.setValue(value);
    consumeChange(property);
}
