/*
 * Turns one reading per block into a decaying level and a held peak, using a decay and a hold
 * computed once from the sample rate.
 */
#include "Portable/dsp/DynamicsMeter.h"

#include "Portable/dsp/SignalVector.h"

#include <cfloat>

DynamicsMeterBallistics computeDynamicsMeterBallistics(double sampleRate)
{
    const auto blocksPerSecond = static_cast<float>(sampleRate * 0.015625);
    // Multiplying by k once a block gives 0.1 after blocksPerSecond blocks; adding 1 - k makes 1
    // the level's resting point.
    const float k = powFloat(0.1f, 1.0f / blocksPerSecond);
    DynamicsMeterBallistics ballistics;
    ballistics.add_ = static_cast<float>(1.0 - k);
    ballistics.multiplier_ = k;
    ballistics.holdBlocks_ = static_cast<int32_t>(blocksPerSecond);
    return ballistics;
}

void DynamicsMeter::update(const DynamicsMeterBallistics& ballistics, float x)
{
    level_ = static_cast<float>(ballistics.multiplier_ * level_ + ballistics.add_);
    if (x > FLT_MAX)
        x = FLT_MAX;
    const auto v = static_cast<float>(x + 1.0);
    if (v > level_) {
        level_ = v;
        if (v > peak_) {
            peak_ = v;
            blocksSincePeak_ = 0;
        }
    }
    // The block that sets a peak counts as the first of its hold.
    ++blocksSincePeak_;
    if (blocksSincePeak_ >= static_cast<uint32_t>(ballistics.holdBlocks_)) {
        peak_ = level_;
        blocksSincePeak_ = 0;
    }
}
