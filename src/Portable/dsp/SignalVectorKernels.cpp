#include "Portable/dsp/SignalVectorKernels.h"

#include "Portable/dsp/SignalVectorKernelsInline.h"

#include <cmath>
#include <cstddef>

// The intrinsics come through the inline forms' header, which silences
// GCC's false reports about them.

// max(x, m) yields x only when x > m, and m when either is NaN. Every form
// therefore keeps running maxima that start at |v[0]| and meets each new
// magnitude with the running maximum as the second operand: a NaN sample
// never displaces it, and a NaN v[0] stays. Lanes beyond the length read as
// 0, which never raises a peak of 0 or more. All lanes of one vector are NaN
// together or not at all, so they may then be combined in any order. The
// single-vector SSE2 form keeps four running maxima so that consecutive
// groups do not wait for each other; the batched forms interleave vectors
// for the same end.
//
// A block is usually the full 64 samples; each form has a straight path for
// that length.

namespace signalvectorkernels {

namespace {

using inlineforms::fullLength;

float scalarPeakTail(const float* v, int32_t i, int32_t n, float peak)
{
    for (; i < n; ++i) {
        const float magnitude = std::fabs(v[i]);
        if (peak < magnitude)
            peak = magnitude;
    }
    return peak;
}

float reducePeakSse2(__m128 peak4)
{
    peak4 = _mm_max_ps(peak4, _mm_movehl_ps(peak4, peak4));
    peak4 = _mm_max_ps(peak4, _mm_shuffle_ps(peak4, peak4, 1));
    return _mm_cvtss_f32(peak4);
}

// The forms that write a block and find its peak on the way keep the same
// running maxima as the peak forms, started at the magnitude of the first
// sample they write, so that they give what a scan of the written block
// would. A block of length 0 is not written; its peak is that of the sample
// already there, as the peak forms read v[0] whatever the length.

// One sample of the scalar tails: stores y and raises the peak with it.
inline float storeAndRaise(float y, float* destination, float peak)
{
    *destination = y;
    const float magnitude = std::fabs(y);
    return peak < magnitude ? magnitude : peak;
}

// The gain of sample i of a ramp, as the scalar ramps form it.
inline double rampGain(double start, double increment, int32_t i)
{
    return start + static_cast<double>(i) * increment;
}

__attribute__((target("avx2"))) float reducePeakAvx2(__m256 peak8)
{
    return reducePeakSse2(_mm_max_ps(_mm256_castps256_ps128(peak8), _mm256_extractf128_ps(peak8, 1)));
}

// The eight lanes whose maximum is the peak of v. The running maximum is the
// second operand throughout, so a NaN sample never displaces it.
template <bool Full>
__attribute__((target("avx2"), always_inline)) inline __m256 peakLanesAvx2(const float* v,
                                                                           const __m256i* masks)
{
    const __m256 magnitudeMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 peak = _mm256_and_ps(_mm256_set1_ps(v[0]), magnitudeMask);
#pragma GCC unroll 8
    for (int32_t k = 0; k < 8; ++k)
        peak = _mm256_max_ps(
            _mm256_and_ps(Full ? _mm256_loadu_ps(v + 8 * k) : _mm256_maskload_ps(v + 8 * k, masks[k]),
                          magnitudeMask),
            peak);
    return peak;
}

__attribute__((target("avx2"))) void lengthMasksAvx2(int32_t n, __m256i* masks)
{
#pragma GCC unroll 16
    for (int32_t k = 0; k < 8; ++k)
        masks[k] = inlineforms::chunkMaskAvx2(n, k);
}

// One group of up to eight vectors; Whole: all eight, as in every group but
// a last one, which then takes no test per vector.
template <bool Full, bool Whole>
__attribute__((target("avx2"), always_inline)) inline void
peaksGroupAvx2(const float* const* vectors, int32_t group, const __m256i* masks, float* peaks)
{
    // Element 4h + r of the reduced register holds the peak of vector 2r + h.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256 m[8];
#pragma GCC unroll 16
    for (int32_t j = 0; j < 8; ++j)
        m[j] = Whole || j < group ? peakLanesAvx2<Full>(vectors[j], masks) : _mm256_setzero_ps();
    // Half h of r[j] holds four lanes of vector 2j + h.
    __m256 r[4];
#pragma GCC unroll 16
    for (int32_t j = 0; j < 4; ++j)
        r[j] = _mm256_max_ps(_mm256_permute2f128_ps(m[2 * j], m[2 * j + 1], 0x20),
                             _mm256_permute2f128_ps(m[2 * j], m[2 * j + 1], 0x31));
    __m256 s[2];
#pragma GCC unroll 16
    for (int32_t j = 0; j < 2; ++j)
        s[j] = _mm256_max_ps(_mm256_unpacklo_ps(r[2 * j], r[2 * j + 1]),
                             _mm256_unpackhi_ps(r[2 * j], r[2 * j + 1]));
    const __m256 w = _mm256_max_ps(_mm256_shuffle_ps(s[0], s[1], _MM_SHUFFLE(1, 0, 1, 0)),
                                   _mm256_shuffle_ps(s[0], s[1], _MM_SHUFFLE(3, 2, 3, 2)));
    const __m256 ordered = _mm256_permutevar8x32_ps(w, order);
    if (Whole) {
        _mm256_storeu_ps(peaks, ordered);
    } else {
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, ordered);
        for (int32_t j = 0; j < group; ++j)
            peaks[j] = lanes[j];
    }
}

// Eight vectors at once: each is brought down to eight lanes, then the eight
// are reduced together, so that every step works on all of them.
template <bool Full>
__attribute__((target("avx2"))) void peaksAvx2Of(const float* const* vectors, int32_t count,
                                                 const __m256i* masks, float* peaks)
{
    int32_t k = 0;
    for (; k + 8 <= count; k += 8)
        peaksGroupAvx2<Full, true>(vectors + k, 8, masks, peaks + k);
    if (k < count)
        peaksGroupAvx2<Full, false>(vectors + k, count - k, masks, peaks + k);
}

using inlineforms::chunkMaskAvx512;

// The sixteen lanes whose maximum is the peak of v, as in the AVX2 form.
template <bool Full>
__attribute__((target("avx512f"), always_inline)) inline __m512 peakLanesAvx512(const float* v,
                                                                                const __mmask16* masks)
{
    __m512 peak = _mm512_abs_ps(_mm512_set1_ps(v[0]));
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k)
        peak = _mm512_max_ps(
            _mm512_abs_ps(Full ? _mm512_loadu_ps(v + 16 * k) : _mm512_maskz_loadu_ps(masks[k], v + 16 * k)),
            peak);
    return peak;
}

// One group of up to sixteen vectors, as in the AVX2 form.
template <bool Full, bool Whole>
__attribute__((target("avx512f"), always_inline)) inline void
peaksGroupAvx512(const float* const* vectors, int32_t group, const __mmask16* masks, float* peaks)
{
    // Element 4t + r of the reduced register holds the peak of vector 4r + t.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m512 m[16];
#pragma GCC unroll 16
    for (int32_t j = 0; j < 16; ++j)
        m[j] = Whole || j < group ? peakLanesAvx512<Full>(vectors[j], masks) : _mm512_setzero_ps();
    // Quarters: r[j] holds eight lanes each of vectors 2j and 2j + 1.
    __m512 r[8];
#pragma GCC unroll 16
    for (int32_t j = 0; j < 8; ++j)
        r[j] = _mm512_max_ps(_mm512_shuffle_f32x4(m[2 * j], m[2 * j + 1], _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm512_shuffle_f32x4(m[2 * j], m[2 * j + 1], _MM_SHUFFLE(3, 2, 3, 2)));
    // Quarter t of s[j] holds four lanes of vector 4j + t.
    __m512 s[4];
#pragma GCC unroll 16
    for (int32_t j = 0; j < 4; ++j)
        s[j] = _mm512_max_ps(_mm512_shuffle_f32x4(r[2 * j], r[2 * j + 1], _MM_SHUFFLE(2, 0, 2, 0)),
                             _mm512_shuffle_f32x4(r[2 * j], r[2 * j + 1], _MM_SHUFFLE(3, 1, 3, 1)));
    __m512 u[2];
#pragma GCC unroll 16
    for (int32_t j = 0; j < 2; ++j)
        u[j] = _mm512_max_ps(_mm512_unpacklo_ps(s[2 * j], s[2 * j + 1]),
                             _mm512_unpackhi_ps(s[2 * j], s[2 * j + 1]));
    const __m512 w = _mm512_max_ps(_mm512_shuffle_ps(u[0], u[1], _MM_SHUFFLE(1, 0, 1, 0)),
                                   _mm512_shuffle_ps(u[0], u[1], _MM_SHUFFLE(3, 2, 3, 2)));
    // A whole group is stored unmasked: the schedule's raises read the
    // peaks one by one right after, and a masked store may not forward
    // to those loads, which then wait until it reaches the cache.
    const __m512 ordered = _mm512_permutexvar_ps(order, w);
    if (Whole)
        _mm512_storeu_ps(peaks, ordered);
    else
        _mm512_mask_storeu_ps(peaks, static_cast<__mmask16>((1u << group) - 1u), ordered);
}

// Sixteen vectors at once, as in the AVX2 form.
template <bool Full>
__attribute__((target("avx512f"))) void peaksAvx512Of(const float* const* vectors, int32_t count,
                                                      const __mmask16* masks, float* peaks)
{
    int32_t k = 0;
    for (; k + 16 <= count; k += 16)
        peaksGroupAvx512<Full, true>(vectors + k, 16, masks, peaks + k);
    if (k < count)
        peaksGroupAvx512<Full, false>(vectors + k, count - k, masks, peaks + k);
}

} // namespace

bool hasAvx2()
{
    // Also called from static initialisers, before the run-time library has
    // necessarily filled in what the processor supports.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool hasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

Forms sse2Forms()
{
    return {"SSE2",      &peakSse2, &peaksSse2, &scaleIntoSse2, &scaleIntoPeakSse2, &rampIntoPeakSse2,
            &sumIntoSse2};
}

Forms avx2Forms()
{
    return {"AVX2",      &peakAvx2, &peaksAvx2, &scaleIntoAvx2, &scaleIntoPeakAvx2, &rampIntoPeakAvx2,
            &sumIntoAvx2};
}

Forms avx512Forms()
{
    return {"AVX-512",           &peakAvx512,   &peaksAvx512, &scaleIntoAvx512, &scaleIntoPeakAvx512,
            &rampIntoPeakAvx512, &sumIntoAvx512};
}

Forms bestForms()
{
    if (hasAvx512())
        return avx512Forms();
    if (hasAvx2())
        return avx2Forms();
    return sse2Forms();
}

// ---- SSE2 ----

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
    return scalarPeakTail(v, i, n, reducePeakSse2(a));
}

void peaksSse2(const float* const* vectors, int32_t count, int32_t n, float* peaks)
{
    for (int32_t k = 0; k < count; ++k)
        peaks[k] = peakSse2(vectors[k], n);
}

void scaleIntoSse2(const float* source, float* destination, float gain, int32_t n)
{
    inlineforms::scaleIntoSse2(source, destination, gain, n);
}

float scaleIntoPeakSse2(const float* source, float* destination, float gain, int32_t n)
{
    if (n <= 0)
        return std::fabs(destination[0]);
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 gain4 = _mm_set1_ps(gain);
    __m128 a = _mm_set1_ps(std::fabs(gain * source[0]));
    __m128 b = a;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128 y0 = _mm_mul_ps(gain4, _mm_loadu_ps(source + i));
        const __m128 y1 = _mm_mul_ps(gain4, _mm_loadu_ps(source + i + 4));
        _mm_storeu_ps(destination + i, y0);
        _mm_storeu_ps(destination + i + 4, y1);
        a = _mm_max_ps(_mm_and_ps(y0, magnitudeMask), a);
        b = _mm_max_ps(_mm_and_ps(y1, magnitudeMask), b);
    }
    for (; i + 4 <= n; i += 4) {
        const __m128 y = _mm_mul_ps(gain4, _mm_loadu_ps(source + i));
        _mm_storeu_ps(destination + i, y);
        a = _mm_max_ps(_mm_and_ps(y, magnitudeMask), a);
    }
    float peak = reducePeakSse2(_mm_max_ps(a, b));
    for (; i < n; ++i)
        peak = storeAndRaise(gain * source[i], destination + i, peak);
    return peak;
}

float rampIntoPeakSse2(const float* source, float* destination, double start, double increment, int32_t n)
{
    if (n <= 0)
        return std::fabs(destination[0]);
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128d start2 = _mm_set1_pd(start);
    const __m128d increment2 = _mm_set1_pd(increment);
    const __m128d two = _mm_set1_pd(2.0);
    __m128d index = _mm_setr_pd(0.0, 1.0);
    __m128 peak4 = _mm_set1_ps(std::fabs(static_cast<float>(source[0] * rampGain(start, increment, 0))));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_loadu_ps(source + i);
        const __m128d low = _mm_add_pd(start2, _mm_mul_pd(index, increment2));
        index = _mm_add_pd(index, two);
        const __m128d high = _mm_add_pd(start2, _mm_mul_pd(index, increment2));
        index = _mm_add_pd(index, two);
        const __m128 y = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(x), low)),
                                       _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), high)));
        _mm_storeu_ps(destination + i, y);
        peak4 = _mm_max_ps(_mm_and_ps(y, magnitudeMask), peak4);
    }
    float peak = reducePeakSse2(peak4);
    for (; i < n; ++i)
        peak = storeAndRaise(static_cast<float>(source[i] * rampGain(start, increment, i)), destination + i,
                             peak);
    return peak;
}

// ---- AVX2 ----

__attribute__((target("avx2"))) float peakAvx2(const float* v, int32_t n)
{
    float peak = 0.0f;
    peaksAvx2(&v, 1, n, &peak);
    return peak;
}

__attribute__((target("avx2"))) void peaksAvx2(const float* const* vectors, int32_t count, int32_t n,
                                               float* peaks)
{
    __m256i masks[8];
    lengthMasksAvx2(n, masks);
    if (n == fullLength)
        peaksAvx2Of<true>(vectors, count, masks, peaks);
    else
        peaksAvx2Of<false>(vectors, count, masks, peaks);
}

__attribute__((target("avx2"))) void scaleIntoAvx2(const float* source, float* destination, float gain,
                                                   int32_t n)
{
    inlineforms::scaleIntoAvx2(source, destination, gain, n);
}

__attribute__((target("avx2"))) float scaleIntoPeakAvx2(const float* source, float* destination, float gain,
                                                        int32_t n)
{
    if (n <= 0)
        return std::fabs(destination[0]);
    const __m256 magnitudeMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 gain8 = _mm256_set1_ps(gain);
    __m256 a = _mm256_set1_ps(std::fabs(gain * source[0]));
    __m256 b = a;
    if (n == fullLength) {
#pragma GCC unroll 4
        for (int32_t k = 0; k < 8; k += 2) {
            const __m256 y0 = _mm256_mul_ps(gain8, _mm256_loadu_ps(source + 8 * k));
            const __m256 y1 = _mm256_mul_ps(gain8, _mm256_loadu_ps(source + 8 * k + 8));
            _mm256_storeu_ps(destination + 8 * k, y0);
            _mm256_storeu_ps(destination + 8 * k + 8, y1);
            a = _mm256_max_ps(_mm256_and_ps(y0, magnitudeMask), a);
            b = _mm256_max_ps(_mm256_and_ps(y1, magnitudeMask), b);
        }
        return reducePeakAvx2(_mm256_max_ps(a, b));
    }
    // Lanes past the length read as 0 and give 0 (or a NaN, which never
    // displaces the running maximum).
    __m256i masks[8];
    lengthMasksAvx2(n, masks);
    for (int32_t k = 0; 8 * k < n; ++k) {
        const __m256 y = _mm256_mul_ps(gain8, _mm256_maskload_ps(source + 8 * k, masks[k]));
        _mm256_maskstore_ps(destination + 8 * k, masks[k], y);
        a = _mm256_max_ps(_mm256_and_ps(y, magnitudeMask), a);
    }
    return reducePeakAvx2(a);
}

__attribute__((target("avx2"))) float rampIntoPeakAvx2(const float* source, float* destination, double start,
                                                       double increment, int32_t n)
{
    if (n <= 0)
        return std::fabs(destination[0]);
    const __m256 magnitudeMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256d start4 = _mm256_set1_pd(start);
    const __m256d increment4 = _mm256_set1_pd(increment);
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d index = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    __m256 peak8 = _mm256_set1_ps(std::fabs(static_cast<float>(source[0] * rampGain(start, increment, 0))));
    __m256i masks[8];
    lengthMasksAvx2(n, masks);
    for (int32_t k = 0; 8 * k < n; ++k) {
        const __m256 x = _mm256_maskload_ps(source + 8 * k, masks[k]);
        const __m256d low = _mm256_add_pd(start4, _mm256_mul_pd(index, increment4));
        index = _mm256_add_pd(index, four);
        const __m256d high = _mm256_add_pd(start4, _mm256_mul_pd(index, increment4));
        index = _mm256_add_pd(index, four);
        const __m128 yLow = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), low));
        const __m128 yHigh =
            _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), high));
        const __m256 y = _mm256_insertf128_ps(_mm256_castps128_ps256(yLow), yHigh, 1);
        _mm256_maskstore_ps(destination + 8 * k, masks[k], y);
        peak8 = _mm256_max_ps(_mm256_and_ps(y, magnitudeMask), peak8);
    }
    return reducePeakAvx2(peak8);
}

// ---- AVX-512 ----

__attribute__((target("avx512f"))) float peakAvx512(const float* v, int32_t n)
{
    float peak = 0.0f;
    peaksAvx512(&v, 1, n, &peak);
    return peak;
}

__attribute__((target("avx512f"))) void peaksAvx512(const float* const* vectors, int32_t count, int32_t n,
                                                    float* peaks)
{
    const __mmask16 masks[4] = {chunkMaskAvx512(n, 0), chunkMaskAvx512(n, 1), chunkMaskAvx512(n, 2),
                                chunkMaskAvx512(n, 3)};
    if (n == fullLength)
        peaksAvx512Of<true>(vectors, count, masks, peaks);
    else
        peaksAvx512Of<false>(vectors, count, masks, peaks);
}

__attribute__((target("avx512f"))) void scaleIntoAvx512(const float* source, float* destination, float gain,
                                                        int32_t n)
{
    inlineforms::scaleIntoAvx512(source, destination, gain, n);
}

__attribute__((target("avx512f"))) float scaleIntoPeakAvx512(const float* source, float* destination,
                                                             float gain, int32_t n)
{
    if (n <= 0)
        return std::fabs(destination[0]);
    const __m512 gain16 = _mm512_set1_ps(gain);
    __m512 a = _mm512_set1_ps(std::fabs(gain * source[0]));
    __m512 b = a;
    if (n == fullLength) {
        const __m512 y0 = _mm512_mul_ps(gain16, _mm512_loadu_ps(source));
        const __m512 y1 = _mm512_mul_ps(gain16, _mm512_loadu_ps(source + 16));
        const __m512 y2 = _mm512_mul_ps(gain16, _mm512_loadu_ps(source + 32));
        const __m512 y3 = _mm512_mul_ps(gain16, _mm512_loadu_ps(source + 48));
        _mm512_storeu_ps(destination, y0);
        _mm512_storeu_ps(destination + 16, y1);
        _mm512_storeu_ps(destination + 32, y2);
        _mm512_storeu_ps(destination + 48, y3);
        a = _mm512_max_ps(_mm512_abs_ps(y0), a);
        b = _mm512_max_ps(_mm512_abs_ps(y1), b);
        a = _mm512_max_ps(_mm512_abs_ps(y2), a);
        b = _mm512_max_ps(_mm512_abs_ps(y3), b);
        return _mm512_reduce_max_ps(_mm512_max_ps(a, b));
    }
    for (int32_t k = 0; 16 * k < n; ++k) {
        const __mmask16 mask = chunkMaskAvx512(n, k);
        const __m512 y = _mm512_mul_ps(gain16, _mm512_maskz_loadu_ps(mask, source + 16 * k));
        _mm512_mask_storeu_ps(destination + 16 * k, mask, y);
        a = _mm512_max_ps(_mm512_abs_ps(y), a);
    }
    return _mm512_reduce_max_ps(a);
}

__attribute__((target("avx512f"))) float rampIntoPeakAvx512(const float* source, float* destination,
                                                            double start, double increment, int32_t n)
{
    if (n <= 0)
        return std::fabs(destination[0]);
    const __m512d start8 = _mm512_set1_pd(start);
    const __m512d increment8 = _mm512_set1_pd(increment);
    const __m512d eight = _mm512_set1_pd(8.0);
    __m512d index = _mm512_setr_pd(0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0);
    __m512 peak16 = _mm512_set1_ps(std::fabs(static_cast<float>(source[0] * rampGain(start, increment, 0))));
    for (int32_t k = 0; 16 * k < n; ++k) {
        const __mmask16 mask = chunkMaskAvx512(n, k);
        const __m512 x = _mm512_maskz_loadu_ps(mask, source + 16 * k);
        const __m512d low = _mm512_add_pd(start8, _mm512_mul_pd(index, increment8));
        index = _mm512_add_pd(index, eight);
        const __m512d high = _mm512_add_pd(start8, _mm512_mul_pd(index, increment8));
        index = _mm512_add_pd(index, eight);
        const __m256 xHigh = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1));
        const __m256 yLow = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(x)), low));
        const __m256 yHigh = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtps_pd(xHigh), high));
        const __m512 y = _mm512_castpd_ps(
            _mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(yLow)), _mm256_castps_pd(yHigh), 1));
        _mm512_mask_storeu_ps(destination + 16 * k, mask, y);
        peak16 = _mm512_max_ps(_mm512_abs_ps(y), peak16);
    }
    return _mm512_reduce_max_ps(peak16);
}

// ---- Sums of several vectors ----

namespace {

// The samples from i on that the vector forms left, one at a time.
void sumTail(const float* const* sources, int32_t count, int32_t i, int32_t n, float* destination)
{
    for (; i < n; ++i) {
        float sum = sources[0][i];
        for (int32_t k = 1; k < count; ++k)
            sum = sources[k][i] + sum;
        destination[i] = sum;
    }
}

} // namespace

void sumIntoSse2(const float* const* sources, int32_t count, int32_t n, float* destination)
{
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const float* first = sources[0] + i;
        __m128 a = _mm_loadu_ps(first);
        __m128 b = _mm_loadu_ps(first + 4);
        __m128 c = _mm_loadu_ps(first + 8);
        __m128 d = _mm_loadu_ps(first + 12);
        for (int32_t k = 1; k < count; ++k) {
            const float* s = sources[k] + i;
            a = _mm_add_ps(_mm_loadu_ps(s), a);
            b = _mm_add_ps(_mm_loadu_ps(s + 4), b);
            c = _mm_add_ps(_mm_loadu_ps(s + 8), c);
            d = _mm_add_ps(_mm_loadu_ps(s + 12), d);
        }
        _mm_storeu_ps(destination + i, a);
        _mm_storeu_ps(destination + i + 4, b);
        _mm_storeu_ps(destination + i + 8, c);
        _mm_storeu_ps(destination + i + 12, d);
    }
    for (; i + 4 <= n; i += 4) {
        __m128 a = _mm_loadu_ps(sources[0] + i);
        for (int32_t k = 1; k < count; ++k)
            a = _mm_add_ps(_mm_loadu_ps(sources[k] + i), a);
        _mm_storeu_ps(destination + i, a);
    }
    sumTail(sources, count, i, n, destination);
}

__attribute__((target("avx2"))) void sumIntoAvx2(const float* const* sources, int32_t count, int32_t n,
                                                 float* destination)
{
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const float* first = sources[0] + i;
        __m256 a = _mm256_loadu_ps(first);
        __m256 b = _mm256_loadu_ps(first + 8);
        __m256 c = _mm256_loadu_ps(first + 16);
        __m256 d = _mm256_loadu_ps(first + 24);
        for (int32_t k = 1; k < count; ++k) {
            const float* s = sources[k] + i;
            a = _mm256_add_ps(_mm256_loadu_ps(s), a);
            b = _mm256_add_ps(_mm256_loadu_ps(s + 8), b);
            c = _mm256_add_ps(_mm256_loadu_ps(s + 16), c);
            d = _mm256_add_ps(_mm256_loadu_ps(s + 24), d);
        }
        _mm256_storeu_ps(destination + i, a);
        _mm256_storeu_ps(destination + i + 8, b);
        _mm256_storeu_ps(destination + i + 16, c);
        _mm256_storeu_ps(destination + i + 24, d);
    }
    for (; i + 8 <= n; i += 8) {
        __m256 a = _mm256_loadu_ps(sources[0] + i);
        for (int32_t k = 1; k < count; ++k)
            a = _mm256_add_ps(_mm256_loadu_ps(sources[k] + i), a);
        _mm256_storeu_ps(destination + i, a);
    }
    sumTail(sources, count, i, n, destination);
}

__attribute__((target("avx512f"))) void sumIntoAvx512(const float* const* sources, int32_t count, int32_t n,
                                                      float* destination)
{
    // Sixty-four samples at a time, the last ones masked (the lanes past n
    // are neither read nor written).
    for (int32_t i = 0; i < n; i += 64) {
        const __mmask16 ma = chunkMaskAvx512(n - i, 0);
        const __mmask16 mb = chunkMaskAvx512(n - i, 1);
        const __mmask16 mc = chunkMaskAvx512(n - i, 2);
        const __mmask16 md = chunkMaskAvx512(n - i, 3);
        const float* first = sources[0] + i;
        __m512 a = _mm512_maskz_loadu_ps(ma, first);
        __m512 b = _mm512_maskz_loadu_ps(mb, first + 16);
        __m512 c = _mm512_maskz_loadu_ps(mc, first + 32);
        __m512 d = _mm512_maskz_loadu_ps(md, first + 48);
        for (int32_t k = 1; k < count; ++k) {
            const float* s = sources[k] + i;
            a = _mm512_add_ps(_mm512_maskz_loadu_ps(ma, s), a);
            b = _mm512_add_ps(_mm512_maskz_loadu_ps(mb, s + 16), b);
            c = _mm512_add_ps(_mm512_maskz_loadu_ps(mc, s + 32), c);
            d = _mm512_add_ps(_mm512_maskz_loadu_ps(md, s + 48), d);
        }
        _mm512_mask_storeu_ps(destination + i, ma, a);
        _mm512_mask_storeu_ps(destination + i + 16, mb, b);
        _mm512_mask_storeu_ps(destination + i + 32, mc, c);
        _mm512_mask_storeu_ps(destination + i + 48, md, d);
    }
}

} // namespace signalvectorkernels
