/*
 * Moves a gain to its target in a straight line, a block at a time. setTarget fixes the slope,
 * beginBlock describes the block without changing the ramp, and advance then commits that same
 * block.
 */
#include "Portable/dsp/DynamicsGainRamp.h"

#include <cmath>

void DynamicsGainRamp::setTarget(double target, int32_t samples)
{
    if (target == value_)
        return;
    if (samplesLeft_ > 0 && target == target_)
        return;
    if (samples < 1)
        samples = 1;
    target_ = target;
    samplesLeft_ = samples;
    increment_ = (target - value_) / samples;
}

DynamicsGainRamp::Block DynamicsGainRamp::beginBlock(int32_t vectorLength) const
{
    if (samplesLeft_ == 0)
        return {value_, 0.0, 2147483647};
    if (samplesLeft_ >= vectorLength)
        return {value_, increment_, samplesLeft_};
    // With 20 samples left in a block of 64, the rest of the way is spread over all 64, so the
    // gain lands on the target at the block's end.
    return {value_, (target_ - value_) / vectorLength, vectorLength};
}

void DynamicsGainRamp::advance(int32_t vectorLength, const Block& block)
{
    if (samplesLeft_ == 0)
        return;
    // The spans differ after a stretched tail, or when setTarget started a new ramp since
    // beginBlock; the samples left are then worked out again from the gain reached.
    if (block.span == samplesLeft_) {
        value_ += vectorLength * increment_;
        samplesLeft_ -= vectorLength;
        if (samplesLeft_ <= 0) {
            samplesLeft_ = 0;
            value_ = target_;
            increment_ = 0.0;
        }
        return;
    }
    value_ += vectorLength * block.step;
    const double remaining = std::floor((target_ - value_) / increment_);
    const int32_t m = remaining > 0.0 ? (remaining < 2147483647.0 ? static_cast<int32_t>(remaining) : 2147483647) : 0;
    samplesLeft_ = m;
    if (m > 0) {
        increment_ = (target_ - value_) / m;
    } else {
        value_ = target_;
        samplesLeft_ = 0;
        increment_ = 0.0;
    }
}
