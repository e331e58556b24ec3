/*
 * Scales the signal by a gain that moves in straight ramps, then clamps the result. A peak starts
 * an attack from whatever state is current; otherwise an expired count moves on through hold and
 * release to idle. Gain, state and count carry over between blocks.
 */
#include "Portable/dsp/PeakLimiter.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/dsp/SignalVector.h"

#include <cmath>

void PeakLimiter::process(const float* input, float* output)
{
    VL_ASSERT(attackLength_ > 0 && releaseLength_ > 0 && holdLength_ >= 0);
    const int32_t n = SignalVector::currentVectorLength();
    for (int32_t i = 0; i < n; ++i) {
        const float x = input[i];
        const float a = std::fabs(x);
        --counter_;
        // Tests the gain at the ramp's end: after a peak of 2 with attack length 4, gain 1 falls
        // by 0.125 per sample, and the next sample sees 0.875 - 3 * 0.125 = 0.5, so another 2 does
        // not restart the attack at threshold 1.
        if (threshold_ < a * (gain_ + static_cast<double>(counter_) * increment_)) {
            state_ = attack;
            increment_ = static_cast<float>((1.0 / a - gain_) / attackLength_);
            counter_ = attackLength_;
        } else if (counter_ <= 0) {
            switch (state_) {
            case attack:
                state_ = hold;
                increment_ = 0.0f;
                counter_ = holdLength_;
                break;
            case hold:
                state_ = release;
                increment_ = static_cast<float>((1.0 - gain_) / releaseLength_);
                counter_ = releaseLength_;
                break;
            case release:
                state_ = idle;
                increment_ = 0.0f;
                counter_ = releaseLength_;
                break;
            default:
                // Idle, with no gain change running, the counter has nothing
                // to count; holding it at 0 keeps a limiter that idles for
                // hours from running it past the end of its range.
                counter_ = 0;
                break;
            }
        }
        // The gain steps only after use, so the peak that starts an attack still meets the old
        // gain and relies on the clamp.
        float y = static_cast<float>(static_cast<double>(gain_) * x);
        if (y > ceiling_)
            y = ceiling_;
        else if (y < -ceiling_)
            y = -ceiling_;
        output[i] = y;
        gain_ = gain_ + increment_;
    }
}
