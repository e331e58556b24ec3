#include "Portable/dsp/GainRamp.h"

#include "Portable/Foundation/Assert.h"

namespace {

// The one walk that the three operations share. Within a ramp segment the
// gain of sample k is value + k * increment, formed in double from the start
// of the segment rather than accumulated, so a long ramp does not drift; the
// record itself moves only at segment ends, and lands exactly on the target.
// store(i, gain) writes sample i with the given gain.
template <typename Store>
void walk(GainRamp& ramp, int32_t n, Store store)
{
    VL_ASSERT(ramp.samplesLeft_ >= 0);
    int32_t i = 0;
    while (ramp.samplesLeft_ != 0 && i < n) {
        const int32_t remaining = n - i;
        const int32_t m = ramp.samplesLeft_ < remaining ? ramp.samplesLeft_ : remaining;
        const double start = ramp.value_;
        const double increment = ramp.increment_;
        for (int32_t k = 0; k < m; ++k)
            store(i + k, start + k * increment);
        ramp.samplesLeft_ -= m;
        if (ramp.samplesLeft_ > 0) {
            ramp.value_ = start + m * increment;
        } else {
            ramp.samplesLeft_ = 0;
            ramp.value_ = ramp.target_;
            ramp.increment_ = 0.0;
        }
        i += m;
    }
    const double gain = ramp.value_;
    for (; i < n; ++i)
        store(i, gain);
}

} // namespace

void GainRamp::applyTo(int32_t n, float* destination, const float* source)
{
    walk(*this, n, [=](int32_t i, double gain) { destination[i] = static_cast<float>(source[i] * gain); });
}

void GainRamp::mixInto(int32_t n, float* destination, const float* source)
{
    walk(*this, n, [=](int32_t i, double gain) {
        destination[i] = static_cast<float>(destination[i] + source[i] * gain);
    });
}

void GainRamp::applyInPlace(int32_t n, float* samples)
{
    walk(*this, n, [=](int32_t i, double gain) { samples[i] = static_cast<float>(samples[i] * gain); });
}

GainRamp::Segment GainRamp::rampingSegment(int32_t n) const
{
    VL_ASSERT(samplesLeft_ >= 0 && n >= 0);
    // A ramp that ends within the n samples lands on its target.
    const int32_t length = samplesLeft_ < n ? samplesLeft_ : n;
    return {value_, increment_, length, target_};
}

void GainRamp::advanceRamp(int32_t n)
{
    walk(*this, n, [](int32_t, double) {});
}
