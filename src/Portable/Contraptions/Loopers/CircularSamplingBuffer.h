#pragma once

#include <cstdint>
#include <memory>

// The most recent input of a looper, from which a new recording takes its
// pre-roll: the few milliseconds before the start that blend the loop's
// seam. Sized on the GUI thread; written and read on the thread that
// processes the patch, without allocating.
class CircularSamplingBuffer
{
public:
    // The last n samples in time order, as at most two stretches of the ring.
    struct Segments
    {
        const float* segment1 = nullptr;
        int32_t segment1Length = 0;
        const float* segment2 = nullptr;
        int32_t segment2Length = 0;
    };

    explicit CircularSamplingBuffer(int32_t length);

    // GUI thread: a ring of at least length samples. A shorter ring is
    // replaced by an empty one of that length; a long enough one is kept
    // as it is (it never shrinks).
    void ensureLength(int32_t length);

    // Stores n samples, the oldest first, overwriting the oldest held.
    void write(const float* samples, int32_t n);

    // The n most recent samples (n <= length(), assertion "n <= length_"),
    // older than anything written counting as silence.
    Segments lastSamples(int32_t n);

    int32_t length() const { return length_; }
    // Samples written so far, up to the length.
    int32_t filled() const { return filled_; }

private:
    std::unique_ptr<float[]> samples_;
    int32_t writePosition_ = 0;
    int32_t length_ = 0;
    int32_t filled_ = 0;
};
