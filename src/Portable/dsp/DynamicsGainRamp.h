#pragma once

#include <cstdint>

// The output gain of the compressor and the noise gate, moved linearly over
// a number of samples (5 ms) so that a changed factor does not click. The
// gain is formed per block: beginBlock gives the block's start gain and
// per-sample step, the owner applies start + i * step to sample i, and
// advance moves the record on by the block. A ramp's last part, shorter than
// a block, is stretched over the whole block. A plain value inside its owner;
// runs on the thread that processes the patch and never allocates.
struct DynamicsGainRamp
{
    // What beginBlock hands the owner for one block.
    struct Block
    {
        double start = 0.0;
        double step = 0.0;
        int32_t span = 0;
    };

    double value_ = 1.0;
    double increment_ = 0.0;
    double target_ = 1.0;
    // 0 when no ramp runs.
    int32_t samplesLeft_ = 0;

    // Heads for target over samples (> 0; less counts as 1). Nothing happens
    // when target equals the current value, nor when a running ramp already
    // heads for exactly that target: owners that restate their target every
    // block keep a straight ramp.
    void setTarget(double target, int32_t samples);

    // The block's start gain, step and span for a block of vectorLength
    // samples.
    Block beginBlock(int32_t vectorLength) const;
    // At the end of the block, with what beginBlock gave for it.
    void advance(int32_t vectorLength, const Block& block);

    void set(double value)
    {
        value_ = target_ = value;
        increment_ = 0.0;
        samplesLeft_ = 0;
    }
};
