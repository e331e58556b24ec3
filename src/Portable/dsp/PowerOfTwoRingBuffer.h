#pragma once

#include "Portable/dsp/DelayGlide.h"

#include <cstdint>
#include <memory>

// A float ring whose capacity is a power of two, written a block at a time
// and read at a gliding fractional delay with four-point (Catmull-Rom) cubic
// interpolation. Four mirror entries after the end repeat the first four, so
// that every interpolation reads its neighbours without wrapping.
//
// Thread: allocate on the GUI thread while nothing processes; write and
// readCubic on the thread that processes the patch, without allocating.
class PowerOfTwoRingBuffer
{
public:
    PowerOfTwoRingBuffer();
    ~PowerOfTwoRingBuffer();
    PowerOfTwoRingBuffer(const PowerOfTwoRingBuffer&) = delete;
    PowerOfTwoRingBuffer& operator=(const PowerOfTwoRingBuffer&) = delete;

    // Frees the old ring and makes a cleared one: c = truncated(length *
    // 0.001 * sampleRate) samples (length in milliseconds), capacity 1 when c
    // is 0, else the smallest power of two not below c. Write index 0. A
    // negative or not-a-number length counts as 0; a capacity beyond 2^30
    // throws std::bad_alloc and leaves the ring as it was.
    void allocate(double length, double sampleRate);

    // Appends count (>= 0) samples.
    void write(const float* samples, int32_t count);

    // Writes count interpolated samples: output j reads buffer position
    // (writeIndex + j) - delay + 1, where the delay is glide.delay_ before
    // the step and moves by glide.increment_ after each sample. The write
    // index does not move. Does not depend on the floating-point rounding
    // mode. The reader keeps the position at least 3 samples behind the
    // last one written; a position that is not finite reads as 0.
    void readCubic(DelayGlide& glide, int32_t count, float* output) const;

    int32_t capacity() const { return capacity_; }
    int32_t mask() const { return mask_; }
    int32_t writeIndex() const { return writeIndex_; }
    // capacity + 4 entries.
    const float* buffer() const { return buffer_.get(); }

private:
    std::unique_ptr<float[]> buffer_;
    int32_t capacity_ = 0;
    int32_t mask_ = 0;
    int32_t writeIndex_ = 0;
};
