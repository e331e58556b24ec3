#include "Portable/dsp/InterpolatingDelayBuffer.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

InterpolatingDelayBuffer::InterpolatingDelayBuffer() = default;

InterpolatingDelayBuffer::~InterpolatingDelayBuffer() = default;

void InterpolatingDelayBuffer::prepare(double seconds, double sampleRate)
{
    // The sample count is taken as an unsigned 32-bit number; a request that
    // is negative or not a number asks for none.
    const double samples = seconds * sampleRate;
    if (samples >= 4294967296.0)
        throw std::bad_alloc();
    const uint64_t s = samples > 0.0 ? static_cast<uint64_t>(samples) : 0;
    const uint64_t c = (s / 64 + 2) * 64;
    // Sizes whose byte count does not fit in 32 bits are refused as out of
    // memory rather than wrapped to a small buffer.
    if ((c + 2) * sizeof(float) > std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
    if (c > capacity_ || !data_) {
        // Allocate before letting go of the old array, so that a refusal
        // leaves the buffer as it was.
        auto fresh = std::make_unique<float[]>(c + 2);
        data_ = std::move(fresh);
        capacity_ = static_cast<uint32_t>(c);
        writePosition_ = 0;
    }
    std::fill_n(data_.get(), static_cast<std::size_t>(capacity_) + 2, 0.0f);
}

void InterpolatingDelayBuffer::write(const float* v)
{
    VL_ASSERT(data_ != nullptr);
    const int32_t n = SignalVector::currentVectorLength();
    float* data = data_.get();
    const int32_t capacity = static_cast<int32_t>(capacity_);
    int32_t done = 0;
    while (done < n) {
        const int32_t chunk = std::min(n - done, capacity - writePosition_);
        const bool startsAtZero = writePosition_ == 0;
        std::copy_n(v + done, chunk, data + writePosition_);
        if (startsAtZero) {
            data[capacity] = data[0];
            data[capacity + 1] = data[0];
        }
        writePosition_ += chunk;
        if (writePosition_ == capacity)
            writePosition_ = 0;
        done += chunk;
    }
}

void InterpolatingDelayBuffer::readSweep(double rate, double sampleRate, double& delay, float* output) const
{
    VL_ASSERT(data_ != nullptr);
    const double capacity = capacity_;
    // A sweep moves less than the whole buffer per sample, so one wrap per
    // step keeps every read inside it.
    VL_ASSERT(std::isfinite(rate) && std::fabs(rate) < capacity);
    VL_ASSERT(std::isfinite(delay) && sampleRate > 0.0);
    const int32_t n = SignalVector::currentVectorLength();
    double g = writePosition_ - delay * sampleRate;
    delay = delay - n * (rate - 1.0) / sampleRate;
    // Into [0, capacity): fmod is exact, and adding capacity to a small
    // negative remainder can round up to capacity itself.
    g = std::fmod(g, capacity);
    if (g < 0.0)
        g += capacity;
    if (g >= capacity)
        g -= capacity;
    const float* data = data_.get();
    for (int32_t i = 0; i < n; ++i) {
        // Rounding to float may carry g up to capacity; the guard entries
        // then answer for entry 0.
        const float position = static_cast<float>(g);
        const uint32_t k = static_cast<uint32_t>(position);
        const double fraction = position - static_cast<float>(k);
        output[i] = static_cast<float>(data[k] + fraction * (static_cast<double>(data[k + 1]) - data[k]));
        g += rate;
        if (g >= capacity)
            g -= capacity;
        else if (g < 0.0)
            g += capacity;
    }
}

float InterpolatingDelayBuffer::readAt(double delay, double sampleRate) const
{
    VL_ASSERT(data_ != nullptr);
    const double capacity = capacity_;
    double q = writePosition_ - delay * sampleRate;
    // One remainder, not a loop adding the capacity: a huge delay would
    // never come round that way.
    if (!std::isfinite(q))
        q = writePosition_;
    else if (q < 0.0 || q >= capacity)
        q = std::fmod(q, capacity);
    if (q < 0.0)
        q += capacity;
    // Rounding to float may carry q up to capacity; the guard entries then
    // answer for entry 0.
    const auto position = static_cast<float>(q);
    const auto i = static_cast<uint32_t>(position);
    const double fraction = position - static_cast<float>(i);
    const float* data = data_.get();
    return static_cast<float>(data[i] + fraction * (static_cast<double>(data[i + 1]) - data[i]));
}
