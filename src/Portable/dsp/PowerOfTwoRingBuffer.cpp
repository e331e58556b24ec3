#include "Portable/dsp/PowerOfTwoRingBuffer.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Rings beyond this many samples (about 6 hours at 48 kHz) are refused.
constexpr int32_t largestCapacity = 1 << 30;

} // namespace

PowerOfTwoRingBuffer::PowerOfTwoRingBuffer() = default;

PowerOfTwoRingBuffer::~PowerOfTwoRingBuffer() = default;

void PowerOfTwoRingBuffer::allocate(double length, double sampleRate)
{
    const double samples = length * 0.001 * sampleRate;
    if (samples > static_cast<double>(largestCapacity))
        throw std::bad_alloc();
    const auto c = samples > 0.0 ? static_cast<int32_t>(samples) : 0;
    int32_t capacity = 1;
    while (capacity < c)
        capacity *= 2;
    buffer_ = std::make_unique<float[]>(static_cast<std::size_t>(capacity) + 4);
    capacity_ = capacity;
    mask_ = capacity - 1;
    writeIndex_ = 0;
}

void PowerOfTwoRingBuffer::write(const float* samples, int32_t count)
{
    VL_ASSERT(buffer_ != nullptr && count >= 0);
    float* b = buffer_.get();
    while (count > 0) {
        const int32_t chunk = std::min(capacity_ - writeIndex_, count);
        std::copy_n(samples, chunk, b + writeIndex_);
        // The mirror entries follow the first four; in a ring shorter than
        // four they repeat it over and over, which copying upwards gives.
        for (int32_t j = writeIndex_; j < 4; ++j)
            b[capacity_ + j] = b[j];
        samples += chunk;
        count -= chunk;
        writeIndex_ = (writeIndex_ + chunk) & mask_;
    }
}

void PowerOfTwoRingBuffer::readCubic(DelayGlide& glide, int32_t count, float* output) const
{
    VL_ASSERT(buffer_ != nullptr && count >= 0);
    const float* b = buffer_.get();
    const int64_t w = writeIndex_;
    for (int32_t j = 0; j < count; ++j) {
        double p = static_cast<double>(w + j) - glide.delay_;
        glide.delay_ += glide.increment_;
        // floor, not a conversion under a changed rounding mode: the result
        // must not depend on the mode the thread runs in. A position that is
        // not finite (or absurdly far off) must not become an index.
        if (!(std::fabs(p) < 9.0e15))
            p = 0.0;
        const double whole = std::floor(p);
        const double f = p - whole;
        const auto i = static_cast<std::size_t>(static_cast<int64_t>(whole) & mask_);
        const float y0 = b[i];
        const float y1 = b[i + 1];
        const float y2 = b[i + 2];
        const float y3 = b[i + 3];
        const auto a1 = static_cast<float>(0.5 * (y2 - y0));
        const auto a2 = static_cast<float>(y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3);
        const auto a3 = static_cast<float>(1.5 * (y1 - y2) + 0.5 * (y3 - y0));
        output[j] = static_cast<float>(y1 + f * (a1 + f * (a2 + f * a3)));
    }
}
