#pragma once

#include "Portable/dsp/GainRamp.h"

#include <cstdint>

// What the mixing contraptions share about their parameters and their
// de-zippered gains.

// A property value as the mixers use it: held to the property's range
// whatever wrote it (a document, automation, a MIDI mapping), and a value
// that is not a number taken as the range's minimum, so that nothing outside
// the range reaches a gain.
inline double clampedMixerParameter(double value, double minimum, double maximum)
{
    if (!(value >= minimum))
        return minimum;
    return value > maximum ? maximum : value;
}

// The length of a gain glide: the integer part of 5.8 ms of samples (255 at
// 44100 Hz, 278 at 48000 Hz). Rates below about 172 Hz would give 0 samples;
// those glide over one sample instead, which is a jump to the new gain.
inline int32_t gainRampLength(double sampleRate)
{
    const double samples = sampleRate * 0.0058;
    return samples >= 1.0 && samples < 2147483647.0 ? static_cast<int32_t>(samples) : 1;
}

// Starts a glide of length samples (>= 1) towards target, from wherever the
// gain now is. A target equal to the current gain (not to the ramp's target)
// leaves the ramp alone, so that a ramp under way keeps going.
inline void retargetGainRamp(GainRamp& ramp, double target, int32_t length)
{
    if (target == ramp.value_)
        return;
    ramp.target_ = target;
    ramp.increment_ = (target - ramp.value_) / length;
    ramp.samplesLeft_ = length;
}
