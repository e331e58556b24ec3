#pragma once

// The bodies of the plain scale forms (signalvectorkernels::scaleInto*), for
// callers that compile a loop of their own for each instruction set and want
// the scale inside it rather than behind a call: a call through the chosen
// forms costs a block's short steps more than the multiply does, and it makes
// the caller keep every float it holds in memory across the call. The
// out-of-line forms are these same bodies, so that the form tests hold both.
//
// Each body may only be inlined into a function compiled for its instruction
// set (or a wider one).

#include "Portable/Foundation/VectorIntrinsics.h"

#include <cstdint>

namespace signalvectorkernels::inlineforms {

// The block length the forms run fastest, with no lane left over.
constexpr int32_t fullLength = 64;

// The lanes of chunk (eight floats from 8 * chunk) that lie within n: all
// bits set in each such lane.
__attribute__((target("avx2"))) inline __m256i chunkMaskAvx2(int32_t n, int32_t chunk)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n - 8 * chunk), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The lanes of chunk (sixteen floats from 16 * chunk) that lie within n.
__attribute__((target("avx512f"))) inline __mmask16 chunkMaskAvx512(int32_t n, int32_t chunk)
{
    const int32_t left = n - 16 * chunk;
    return static_cast<__mmask16>(left >= 16 ? 0xffffu : left <= 0 ? 0u : (1u << left) - 1u);
}

// destination[i] = gain * source[i] for i < n.
inline void scaleIntoSse2(const float* source, float* destination, float gain, int32_t n)
{
    const __m128 gain4 = _mm_set1_ps(gain);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(destination + i, _mm_mul_ps(gain4, _mm_loadu_ps(source + i)));
    for (; i < n; ++i)
        destination[i] = gain * source[i];
}

__attribute__((target("avx2"))) inline void scaleIntoAvx2(const float* source, float* destination, float gain,
                                                          int32_t n)
{
    const __m256 gain8 = _mm256_set1_ps(gain);
    if (n == fullLength) {
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k)
            _mm256_storeu_ps(destination + 8 * k, _mm256_mul_ps(gain8, _mm256_loadu_ps(source + 8 * k)));
        return;
    }
    // Lanes past the length are neither read nor written.
    for (int32_t k = 0; 8 * k < n; ++k) {
        const __m256i mask = chunkMaskAvx2(n, k);
        _mm256_maskstore_ps(destination + 8 * k, mask,
                            _mm256_mul_ps(gain8, _mm256_maskload_ps(source + 8 * k, mask)));
    }
}

__attribute__((target("avx512f"))) inline void scaleIntoAvx512(const float* source, float* destination,
                                                               float gain, int32_t n)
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

} // namespace signalvectorkernels::inlineforms
