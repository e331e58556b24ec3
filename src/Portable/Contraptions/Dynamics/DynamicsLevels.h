#pragma once

#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTraits.h"
#include "Portable/Property/Range.h"
#include "Portable/dsp/DynamicsMeter.h"

// What the three dynamics contraptions share beyond the dsp building blocks:
// the engine's largest sample rate, for which their hold windows are sized,
// and the publishing of their read-only level properties.

// The highest sample rate the audio settings offer, in Hz.
inline constexpr double largestDynamicsSampleRate = 384000.0;

// Writes a meter's {reading, held peak} into its level property as the
// contraption's own value: the change counter moves and is marked as seen at
// once, so that it is not taken for a user's change. Audio thread.
inline void publishLevel(RangeProperty& property, const DynamicsMeter& meter)
{
    property.setSeenCounter(property.setValue(Range{meter.reading(), meter.heldPeak()}));
}

// The same for a gain-reduction meter, where 1 means no reduction.
inline void publishReduction(RangeProperty& property, const DynamicsMeter& meter)
{
    property.setSeenCounter(property.setValue(Range{meter.reductionReading(), meter.reductionHeldPeak()}));
}

// Publishes the rest value {value, value}.
inline void publishRest(RangeProperty& property, float value)
{
    property.setSeenCounter(property.setValue(Range{value, value}));
}
