#pragma once

#include <cstdint>

// The level meters of the dynamics contraptions (compressor, limiter, noise
// gate): one reading per processed block with a decay and a held peak, which
// the contraption publishes in a read-only range property for its editor.
// Both readings are kept plus 1.0, so that they decay towards 1 and a reading
// of 0 is the rest state. Plain values inside their owner; update runs on the
// thread that processes the patch and never allocates.

// The decay and hold shared by one contraption's meters, from its sample
// rate (computeDynamicsMeterBallistics).
struct DynamicsMeterBallistics
{
    float add_ = 0.0f;
    float multiplier_ = 1.0f;
    // Blocks a peak is held, compared as unsigned.
    int32_t holdBlocks_ = 0;
};

// For blocks of 64 frames at sampleRate Hz: a reading falls to a tenth in one
// second of blocks, and a peak is held for one second of blocks (689 blocks
// at 44100 Hz).
DynamicsMeterBallistics computeDynamicsMeterBallistics(double sampleRate);

struct DynamicsMeter
{
    float level_ = 1.0f;
    float peak_ = 1.0f;
    uint32_t blocksSincePeak_ = 0;

    // Once per block with the block's non-negative reading x: the level
    // decays, rises at once to a larger reading and the peak follows it; a
    // peak older than the hold drops to the current level. A reading that is
    // not a number leaves both as they decay; an infinite one counts as the
    // largest float, so that the meter still falls back afterwards.
    void update(const DynamicsMeterBallistics& ballistics, float x);

    void reset() { *this = DynamicsMeter{}; }

    // The published pair {reading, held peak}.
    float reading() const { return static_cast<float>(level_ - 1.0f); }
    float heldPeak() const { return static_cast<float>(peak_ - 1.0f); }
    // As a gain-reduction meter publishes it: 1 means no reduction.
    float reductionReading() const { return static_cast<float>(1.0f - reading()); }
    float reductionHeldPeak() const { return static_cast<float>(1.0f - heldPeak()); }
};
