#include "Portable/dsp/SignalVector.h"

#include "Portable/Foundation/Assert.h"

#include <cmath>
#include <emmintrin.h>

std::atomic<int32_t> SignalVector::currentVectorLength_{SignalVector::maxVectorLength_};

void SignalVector::setCurrentVectorLength(int32_t vectorLength)
{
    VL_ASSERT_MSG(vectorLength <= maxVectorLength_, "vectorLength <= maxVectorLength_");
    VL_ASSERT(vectorLength >= 0);
    currentVectorLength_.store(vectorLength, std::memory_order_relaxed);
}

// The element-wise operations work on groups of four samples with unaligned
// loads and stores (a block may start anywhere a caller points), then on the
// remaining zero to three samples one at a time. Within a group all loads
// come before the store, which is what makes in-place calls safe.

float* fillSignalVector(float* v, float value)
{
    const int32_t n = SignalVector::currentVectorLength();
    const __m128 value4 = _mm_set1_ps(value);
    int32_t i = 0;
    for (; i + 3 < n; i += 4)
        _mm_storeu_ps(v + i, value4);
    for (; i < n; ++i)
        v[i] = value;
    return v;
}

float* copySignalVector(const float* source, float* destination)
{
    const int32_t n = SignalVector::currentVectorLength();
    int32_t i = 0;
    for (; i + 3 < n; i += 4)
        _mm_storeu_ps(destination + i, _mm_loadu_ps(source + i));
    for (; i < n; ++i)
        destination[i] = source[i];
    return destination;
}

float* addSignalVector(const float* source, float* destination)
{
    const int32_t n = SignalVector::currentVectorLength();
    int32_t i = 0;
    for (; i + 3 < n; i += 4)
        _mm_storeu_ps(destination + i, _mm_add_ps(_mm_loadu_ps(source + i), _mm_loadu_ps(destination + i)));
    for (; i < n; ++i)
        destination[i] = source[i] + destination[i];
    return destination;
}

float* multiplySignalVector(const float* source, float* destination)
{
    const int32_t n = SignalVector::currentVectorLength();
    int32_t i = 0;
    for (; i + 3 < n; i += 4)
        _mm_storeu_ps(destination + i, _mm_mul_ps(_mm_loadu_ps(source + i), _mm_loadu_ps(destination + i)));
    for (; i < n; ++i)
        destination[i] = source[i] * destination[i];
    return destination;
}

void scaleSignalVector(float* v, float gain)
{
    const int32_t n = SignalVector::currentVectorLength();
    const __m128 gain4 = _mm_set1_ps(gain);
    int32_t i = 0;
    for (; i + 3 < n; i += 4)
        _mm_storeu_ps(v + i, _mm_mul_ps(gain4, _mm_loadu_ps(v + i)));
    for (; i < n; ++i)
        v[i] = gain * v[i];
}

float* addScaledSignalVector(const float* source, float* destination, float gain)
{
    // The product of two floats is exact in double, so only the sum rounds
    // before the store: one expression, one rounding to float.
    const int32_t n = SignalVector::currentVectorLength();
    const __m128d gain2 = _mm_set1_pd(gain);
    int32_t i = 0;
    for (; i + 3 < n; i += 4) {
        const __m128 s = _mm_loadu_ps(source + i);
        const __m128 d = _mm_loadu_ps(destination + i);
        const __m128d low = _mm_add_pd(_mm_mul_pd(gain2, _mm_cvtps_pd(s)), _mm_cvtps_pd(d));
        const __m128d high = _mm_add_pd(_mm_mul_pd(gain2, _mm_cvtps_pd(_mm_movehl_ps(s, s))),
                                        _mm_cvtps_pd(_mm_movehl_ps(d, d)));
        _mm_storeu_ps(destination + i, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
    for (; i < n; ++i)
        destination[i] = static_cast<float>(static_cast<double>(gain) * source[i] + destination[i]);
    return destination;
}

float* multiplySignalVectorsInto(float* out, const float* a, const float* b)
{
    const int32_t n = SignalVector::currentVectorLength();
    int32_t i = 0;
    for (; i + 3 < n; i += 4)
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < n; ++i)
        out[i] = a[i] * b[i];
    return out;
}

float signalVectorPeak(const float* v)
{
    const int32_t n = SignalVector::currentVectorLength();
    float peak = std::fabs(v[0]);
    // Four running peaks, each updated only when strictly below the new
    // sample: _mm_max_ps(x, peak) yields x only when x > peak, so a NaN
    // sample keeps the peak, exactly as the scalar rule does.
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 peak4 = _mm_set1_ps(peak);
    int32_t i = 1;
    for (; i + 3 < n; i += 4)
        peak4 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(v + i), magnitudeMask), peak4);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peak4);
    for (const float lane : lanes)
        if (peak < lane)
            peak = lane;
    for (; i < n; ++i) {
        const float magnitude = std::fabs(v[i]);
        if (peak < magnitude)
            peak = magnitude;
    }
    return peak;
}

float powFloat(float base, float exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}
