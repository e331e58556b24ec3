#include "Portable/dsp/SignalVector.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/dsp/SignalVectorKernels.h"

#include <cmath>
#include <immintrin.h>

std::atomic<int32_t> SignalVector::currentVectorLength_{SignalVector::maxVectorLength_};

namespace {

// Decided once, before main. Until then (a kernel called from another static
// initialiser) it reads false and the SSE2 forms run, which give the same
// results.
const bool wideFormsAvailable = signalvectorkernels::hasAvx2();

} // namespace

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
    scaleSignalVectorInto(v, v, gain);
}

float* scaleSignalVectorInto(const float* source, float* destination, float gain)
{
    const int32_t n = SignalVector::currentVectorLength();
    if (wideFormsAvailable)
        signalvectorkernels::scaleIntoAvx2(source, destination, gain, n);
    else
        signalvectorkernels::scaleIntoSse2(source, destination, gain, n);
    return destination;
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
    return signalVectorPeak(v, SignalVector::currentVectorLength());
}

float signalVectorPeak(const float* v, int32_t n)
{
    return wideFormsAvailable ? signalvectorkernels::peakAvx2(v, n) : signalvectorkernels::peakSse2(v, n);
}

float powFloat(float base, float exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

// ---- The instruction-set forms ----
//
// The peak keeps several running maxima so that the maximum instructions of
// consecutive groups do not wait for each other. Each maximum is updated only
// when strictly below the new magnitude: max(x, peak) yields x only when
// x > peak, so a NaN sample keeps the peak, exactly as the scalar rule does.
// Every running maximum starts at |v[0]|, so all of them are NaN exactly when
// v[0] is, and they may be combined in any order.

namespace signalvectorkernels {

bool hasAvx2()
{
    // Also called from static initialisers, before the run-time library has
    // necessarily filled in what the processor supports.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace {

float reducePeak(__m128 peak4, float peak)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peak4);
    for (const float lane : lanes)
        if (peak < lane)
            peak = lane;
    return peak;
}

float scalarPeakTail(const float* v, int32_t i, int32_t n, float peak)
{
    for (; i < n; ++i) {
        const float magnitude = std::fabs(v[i]);
        if (peak < magnitude)
            peak = magnitude;
    }
    return peak;
}

} // namespace

float peakSse2(const float* v, int32_t n)
{
    const float first = std::fabs(v[0]);
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 a = _mm_set1_ps(first);
    __m128 b = a;
    __m128 c = a;
    __m128 d = a;
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        a = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(v + i), magnitudeMask), a);
        b = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(v + i + 4), magnitudeMask), b);
        c = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(v + i + 8), magnitudeMask), c);
        d = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(v + i + 12), magnitudeMask), d);
    }
    for (; i + 4 <= n; i += 4)
        a = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(v + i), magnitudeMask), a);
    a = _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d));
    return scalarPeakTail(v, i, n, reducePeak(a, first));
}

void scaleIntoSse2(const float* source, float* destination, float gain, int32_t n)
{
    const __m128 gain4 = _mm_set1_ps(gain);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(destination + i, _mm_mul_ps(gain4, _mm_loadu_ps(source + i)));
    for (; i < n; ++i)
        destination[i] = gain * source[i];
}

__attribute__((target("avx2"))) float peakAvx2(const float* v, int32_t n)
{
    const float first = std::fabs(v[0]);
    const __m256 magnitudeMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 a = _mm256_set1_ps(first);
    __m256 b = a;
    __m256 c = a;
    __m256 d = a;
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        a = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(v + i), magnitudeMask), a);
        b = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(v + i + 8), magnitudeMask), b);
        c = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(v + i + 16), magnitudeMask), c);
        d = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(v + i + 24), magnitudeMask), d);
    }
    for (; i + 8 <= n; i += 8)
        a = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(v + i), magnitudeMask), a);
    a = _mm256_max_ps(_mm256_max_ps(a, b), _mm256_max_ps(c, d));
    __m128 a4 = _mm_max_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    if (i + 4 <= n) {
        a4 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(v + i), _mm256_castps256_ps128(magnitudeMask)), a4);
        i += 4;
    }
    return scalarPeakTail(v, i, n, reducePeak(a4, first));
}

__attribute__((target("avx2"))) void scaleIntoAvx2(const float* source, float* destination, float gain,
                                                   int32_t n)
{
    const __m256 gain8 = _mm256_set1_ps(gain);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(destination + i, _mm256_mul_ps(gain8, _mm256_loadu_ps(source + i)));
    if (i + 4 <= n) {
        _mm_storeu_ps(destination + i, _mm_mul_ps(_mm256_castps256_ps128(gain8), _mm_loadu_ps(source + i)));
        i += 4;
    }
    for (; i < n; ++i)
        destination[i] = gain * source[i];
}

} // namespace signalvectorkernels
