#pragma once

#include "Portable/dsp/GainRamp.h"

// The equal-power gains of a wet/dry mix: wet = sin(mix * pi/2) and
// dry = cos(mix * pi/2), each rounded to float.
struct EqualPowerGains
{
    float dry_ = 1.0f;
    float wet_ = 0.0f;
};

// mix: 0 (all dry) to 1 (all wet); values outside are taken as the nearer end.
EqualPowerGains equalPowerGains(float mix);

// The wet and dry gain ramps of an effect's equal-power mix. A fresh pair is
// fully wet until its first setMix. Owners with several channels copy the
// pair before the first channel and run the copy over each further channel,
// so that every channel gets the same gains while the stored pair advances
// once per block. Runs on the thread that processes the patch.
struct WetDryRamps
{
    // Each ramp moves over this many samples when its gain changes.
    static constexpr int32_t rampLength_ = 256;

    GainRamp wet_{1.0, 0.0, 1.0, 0};
    GainRamp dry_{0.0, 0.0, 0.0, 0};

    // Retargets each ramp whose new gain differs from its current value,
    // starting from that value; a ramp whose gain is unchanged is left alone.
    void setMix(float mix);

    // destination[i] = wet[i] through the wet ramp plus dry[i] through the
    // dry ramp, for i < n, in one pass: the same samples and the same ramps
    // afterwards as wet_.applyTo (n, destination, wet) followed by
    // dry_.mixInto (n, destination, dry). destination may be wet (in place)
    // but not dry.
    void applyTo(int32_t n, float* destination, const float* wet, const float* dry);
};

// The forms of the steady all-wet or all-dry block, for tests:
// destination[i] = wet[i] * wetGain + dry[i] * dryGain in float, for i < n
// (destination may be wet). SSE2 on every x86-64 processor, the others only
// where signalvectorkernels::hasAvx2 and hasAvx512 say so. Each gives the
// same bits.
struct ScaledSumForm
{
    const char* name;
    void (*sum)(int32_t n, float* destination, const float* wet, const float* dry, float wetGain,
                float dryGain);
};
ScaledSumForm sse2ScaledSumForm();
ScaledSumForm avx2ScaledSumForm();
ScaledSumForm avx512ScaledSumForm();
