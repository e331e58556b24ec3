/*
 * Delays a signal by swapping each input sample with the one stored 64 samples earlier, in a ring
 * whose position carries over between blocks.
 */
#include "Portable/dsp/LookaheadDelay.h"

#include "Portable/dsp/SignalVector.h"

void LookaheadDelay::process(const float* input, float* output)
{
    const int32_t n = SignalVector::currentVectorLength();
    int32_t position = position_;
    for (int32_t i = 0; i < n; ++i) {
        // Read first, since output may be the same block.
        const float v = input[i];
        output[i] = ring_[static_cast<std::size_t>(position)];
        ring_[static_cast<std::size_t>(position)] = v;
        position = position + 1 == length_ ? 0 : position + 1;
    }
    position_ = position;
}

void LookaheadDelay::reset()
{
    ring_.fill(0.0f);
    position_ = 0;
}
