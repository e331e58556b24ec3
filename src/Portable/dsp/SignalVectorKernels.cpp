#include "Portable/dsp/SignalVectorKernels.h"

#include <cmath>
#include <cstddef>

// GCC 12 reports its own AVX-512 intrinsics as reading an uninitialised
// value (the undefined source operand they pass on); the report points into
// the header, so it is silenced where the header is read. Clang has no such
// warning and would refuse the unknown name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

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

constexpr int32_t fullLength = 64;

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
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
#pragma GCC unroll 16
    for (int32_t k = 0; k < 8; ++k)
        masks[k] = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - 8 * k), lane);
}

// Eight vectors at once: each is brought down to eight lanes, then the eight
// are reduced together, so that every step works on all of them.
template <bool Full>
__attribute__((target("avx2"))) void peaksAvx2Of(const float* const* vectors, int32_t count,
                                                 const __m256i* masks, float* peaks)
{
    // Element 4h + r of the reduced register holds the peak of vector 2r + h.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int32_t k = 0; k < count; k += 8) {
        const int32_t group = count - k < 8 ? count - k : 8;
        __m256 m[8];
#pragma GCC unroll 16
        for (int32_t j = 0; j < 8; ++j)
            m[j] = j < group ? peakLanesAvx2<Full>(vectors[k + j], masks) : _mm256_setzero_ps();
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
        if (group == 8) {
            _mm256_storeu_ps(peaks + k, ordered);
        } else {
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, ordered);
            for (int32_t j = 0; j < group; ++j)
                peaks[k + j] = lanes[j];
        }
    }
}

__attribute__((target("avx512f"))) __mmask16 chunkMaskAvx512(int32_t n, int32_t chunk)
{
    const int32_t left = n - 16 * chunk;
    return static_cast<__mmask16>(left >= 16 ? 0xffffu : left <= 0 ? 0u : (1u << left) - 1u);
}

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

// Sixteen vectors at once, as in the AVX2 form.
template <bool Full>
__attribute__((target("avx512f"))) void peaksAvx512Of(const float* const* vectors, int32_t count,
                                                      const __mmask16* masks, float* peaks)
{
    // Element 4t + r of the reduced register holds the peak of vector 4r + t.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (int32_t k = 0; k < count; k += 16) {
        const int32_t group = count - k < 16 ? count - k : 16;
        __m512 m[16];
#pragma GCC unroll 16
        for (int32_t j = 0; j < 16; ++j)
            m[j] = j < group ? peakLanesAvx512<Full>(vectors[k + j], masks) : _mm512_setzero_ps();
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
        _mm512_mask_storeu_ps(peaks + k, static_cast<__mmask16>((1u << group) - 1u),
                              _mm512_permutexvar_ps(order, w));
    }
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
    return {"SSE2", &peakSse2, &peaksSse2, &scaleIntoSse2};
}

Forms avx2Forms()
{
    return {"AVX2", &peakAvx2, &peaksAvx2, &scaleIntoAvx2};
}

Forms avx512Forms()
{
    return {"AVX-512", &peakAvx512, &peaksAvx512, &scaleIntoAvx512};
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
    const __m128 gain4 = _mm_set1_ps(gain);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(destination + i, _mm_mul_ps(gain4, _mm_loadu_ps(source + i)));
    for (; i < n; ++i)
        destination[i] = gain * source[i];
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
    const __m256 gain8 = _mm256_set1_ps(gain);
    if (n == fullLength) {
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k)
            _mm256_storeu_ps(destination + 8 * k, _mm256_mul_ps(gain8, _mm256_loadu_ps(source + 8 * k)));
        return;
    }
    __m256i masks[8];
    lengthMasksAvx2(n, masks);
    for (int32_t k = 0; 8 * k < n; ++k)
        _mm256_maskstore_ps(destination + 8 * k, masks[k],
                            _mm256_mul_ps(gain8, _mm256_maskload_ps(source + 8 * k, masks[k])));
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
    const __m512 gain16 = _mm512_set1_ps(gain);
    if (n == fullLength) {
#pragma GCC unroll 4
        for (int32_t k = 0; k < 4; ++k)
            _mm512_storeu_ps(destination + 16 * k, _mm512_mul_ps(gain16, _mm512_loadu_ps(source + 16 * k)));
        return;
    }
    for (int32_t k = 0; 16 * k < n; ++k) {
        const __mmask16 mask = chunkMaskAvx512(n, k);
        _mm512_mask_storeu_ps(destination + 16 * k, mask,
                              _mm512_mul_ps(gain16, _mm512_maskz_loadu_ps(mask, source + 16 * k)));
    }
}

} // namespace signalvectorkernels
