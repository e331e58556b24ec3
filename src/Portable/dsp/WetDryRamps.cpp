#include "Portable/dsp/WetDryRamps.h"

#include <cmath>

EqualPowerGains equalPowerGains(float mix)
{
    if (mix <= 0.0f)
        return {1.0f, 0.0f};
    if (mix >= 1.0f)
        return {0.0f, 1.0f};
    // Rotating by a quarter turn puts the middle of the range at theta = 0,
    // where both gains come out as the same value 1/sqrt(2).
    static const double r = 1.0 / std::sqrt(2.0);
    const double theta = mix * 1.5707963267948966 - 0.7853981633974483;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    return {static_cast<float>((c - s) * r), static_cast<float>((s + c) * r)};
}

namespace {

void retarget(GainRamp& ramp, float gain)
{
    if (gain == ramp.value_)
        return;
    ramp.target_ = gain;
    ramp.samplesLeft_ = WetDryRamps::rampLength_;
    ramp.increment_ = (gain - ramp.value_) * (1.0 / WetDryRamps::rampLength_);
}

} // namespace

void WetDryRamps::setMix(float mix)
{
    const EqualPowerGains gains = equalPowerGains(mix);
    retarget(wet_, gains.wet_);
    retarget(dry_, gains.dry_);
}

void WetDryRamps::applyTo(int32_t n, float* destination, const float* wet, const float* dry)
{
    const GainRamp::Segment wetGains = wet_.nextSegment(n);
    const GainRamp::Segment dryGains = dry_.nextSegment(n);
    for (int32_t i = 0; i < n; ++i) {
        // Rounded where the two passes would store the wet product.
        const auto scaledWet = static_cast<float>(wet[i] * wetGains.gain(i));
        destination[i] = static_cast<float>(scaledWet + dry[i] * dryGains.gain(i));
    }
    wet_.advance(n);
    dry_.advance(n);
}
