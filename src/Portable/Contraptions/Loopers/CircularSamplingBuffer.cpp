/*
 * Holds recent input in a ring that write fills and lastSamples reads back without moving data, as
 * pointers into the ring. Those pointers show the wanted samples until a later write or a
 * replacing ensureLength.
 */
#include "Portable/Contraptions/Loopers/CircularSamplingBuffer.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>

CircularSamplingBuffer::CircularSamplingBuffer(int32_t length)
{
    ensureLength(length);
}

void CircularSamplingBuffer::ensureLength(int32_t length)
{
    VL_ASSERT(length >= 1);
    if (samples_ != nullptr && length <= length_)
        return;
    samples_ = std::make_unique<float[]>(static_cast<std::size_t>(length));
    length_ = length;
    writePosition_ = 0;
    filled_ = 0;
}

void CircularSamplingBuffer::write(const float* samples, int32_t n)
{
    VL_ASSERT(n >= 0);
    // Only the newest length_ samples can stay.
    if (n > length_) {
        samples += n - length_;
        filled_ = length_;
        n = length_;
    }
    int32_t done = 0;
    while (done < n) {
        // A piece stops at the ring's end, so at most two are needed. With length 8, position 6
        // and n 5, pieces of 2 and 3 leave the position at 3.
        const int32_t piece = std::min(n - done, length_ - writePosition_);
        std::copy_n(samples + done, piece, samples_.get() + writePosition_);
        writePosition_ += piece;
        if (writePosition_ == length_)
            writePosition_ = 0;
        done += piece;
    }
    filled_ = std::min(length_, filled_ + n);
}

CircularSamplingBuffer::Segments CircularSamplingBuffer::lastSamples(int32_t n)
{
    VL_ASSERT(n >= 0);
    VL_ASSERT_MSG(n <= length_, "n <= length_");
    // Adding length_ keeps the dividend from going negative: position 3, n 5 and length 8 give
    // start 6, hence segments of 2 and 3 samples.
    const int32_t start = (writePosition_ - n + length_) % length_;
    // The part never written holds whatever an earlier, longer use left:
    // silence instead.
    for (int32_t i = 0, k = start; i < n - filled_; ++i, k = (k + 1) % length_)
        samples_[static_cast<std::size_t>(k)] = 0.0f;
    Segments segments;
    segments.segment1 = samples_.get() + start;
    if (start + n <= length_) {
        segments.segment1Length = n;
        segments.segment2 = samples_.get();
        segments.segment2Length = 0;
    } else {
        segments.segment1Length = length_ - start;
        segments.segment2 = samples_.get();
        segments.segment2Length = n - segments.segment1Length;
    }
    return segments;
}
