#include "Portable/dsp/WetDryRamps.h"

#include "Portable/dsp/SignalVectorKernels.h"

#include <cmath>
#include <emmintrin.h>
#include <immintrin.h>

EqualPowerGains equalPowerGains(float mix)
{
    if (mix <= 0.0f)
        return {1.0f, 0.0f};
    if (mix >= 1.0f)
        return {0.0f, 1.0f};
    // Rotating by a quarter turn puts the middle of the range at theta = 0,
    // where both gains come out as the same value 1/sqrt(2).
    static const double r = 1.0 / std::sqrt(2.0);
    const double theta = mix * 1.5707963267948966 - 0.7853981633974483;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    return {static_cast<float>((c - s) * r), static_cast<float>((s + c) * r)};
}

namespace {

// The all-wet or all-dry block (see applyTo) in float, as wide as the
// processor's registers: a kernel that reads the block next with loads of
// its width (the gain's, for one) then takes them from these stores
// instead of stalling until they reach the cache, which a load spanning
// two narrower stores does. All give the same bits.
using ScaledSum = void (*)(int32_t n, float* destination, const float* wet, const float* dry, float wetGain,
                           float dryGain);

void scaledSumSse2(int32_t n, float* destination, const float* wet, const float* dry, float wetGain,
                   float dryGain)
{
    const __m128 wetGains4 = _mm_set1_ps(wetGain);
    const __m128 dryGains4 = _mm_set1_ps(dryGain);
    int32_t i = 0;
    for (; i + 3 < n; i += 4) {
        const __m128 scaledWet = _mm_mul_ps(_mm_loadu_ps(wet + i), wetGains4);
        _mm_storeu_ps(destination + i, _mm_add_ps(scaledWet, _mm_mul_ps(_mm_loadu_ps(dry + i), dryGains4)));
    }
    for (; i < n; ++i)
        destination[i] = wet[i] * wetGain + dry[i] * dryGain;
}

__attribute__((target("avx2"))) void scaledSumAvx2(int32_t n, float* destination, const float* wet,
                                                   const float* dry, float wetGain, float dryGain)
{
    const __m256 wetGains8 = _mm256_set1_ps(wetGain);
    const __m256 dryGains8 = _mm256_set1_ps(dryGain);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 scaledWet = _mm256_mul_ps(_mm256_loadu_ps(wet + i), wetGains8);
        const __m256 scaledDry = _mm256_mul_ps(_mm256_loadu_ps(dry + i), dryGains8);
        _mm256_storeu_ps(destination + i, _mm256_add_ps(scaledWet, scaledDry));
    }
    for (; i < n; ++i)
        destination[i] = wet[i] * wetGain + dry[i] * dryGain;
}

__attribute__((target("avx512f"))) void scaledSumAvx512(int32_t n, float* destination, const float* wet,
                                                        const float* dry, float wetGain, float dryGain)
{
    const __m512 wetGains16 = _mm512_set1_ps(wetGain);
    const __m512 dryGains16 = _mm512_set1_ps(dryGain);
    for (int32_t i = 0; i < n; i += 16) {
        const int32_t left = n - i;
        const auto mask = static_cast<__mmask16>(left >= 16 ? 0xffffu : (1u << left) - 1u);
        const __m512 scaledWet = _mm512_mul_ps(_mm512_maskz_loadu_ps(mask, wet + i), wetGains16);
        const __m512 scaledDry = _mm512_mul_ps(_mm512_maskz_loadu_ps(mask, dry + i), dryGains16);
        _mm512_mask_storeu_ps(destination + i, mask, _mm512_add_ps(scaledWet, scaledDry));
    }
}

// The SSE2 form until the choice is made before main, which gives the same
// bits.
constinit ScaledSum scaledSum = &scaledSumSse2;
[[maybe_unused]] const bool scaledSumChosen = [] {
    if (signalvectorkernels::hasAvx512())
        scaledSum = &scaledSumAvx512;
    else if (signalvectorkernels::hasAvx2())
        scaledSum = &scaledSumAvx2;
    return true;
}();

void retarget(GainRamp& ramp, float gain)
{
    if (gain == ramp.value_)
        return;
    ramp.target_ = gain;
    ramp.samplesLeft_ = WetDryRamps::rampLength_;
    ramp.increment_ = (gain - ramp.value_) * (1.0 / WetDryRamps::rampLength_);
}

} // namespace

ScaledSumForm sse2ScaledSumForm()
{
    return {"SSE2", &scaledSumSse2};
}

ScaledSumForm avx2ScaledSumForm()
{
    return {"AVX2", &scaledSumAvx2};
}

ScaledSumForm avx512ScaledSumForm()
{
    return {"AVX-512", &scaledSumAvx512};
}

void WetDryRamps::setMix(float mix)
{
    const EqualPowerGains gains = equalPowerGains(mix);
    retarget(wet_, gains.wet_);
    retarget(dry_, gains.dry_);
}

void WetDryRamps::applyTo(int32_t n, float* destination, const float* wet, const float* dry)
{
    const GainRamp::Segment wetGains = wet_.nextSegment(n);
    const GainRamp::Segment dryGains = dry_.nextSegment(n);
    if (wetGains.length == 0 && dryGains.length == 0) {
        // Steady gains (the usual case): the same arithmetic, four samples
        // at a time.
        const double wetGain = wetGains.after;
        const double dryGain = dryGains.after;
        const auto wetGainFloat = static_cast<float>(wetGain);
        const auto dryGainFloat = static_cast<float>(dryGain);
        if ((wetGain == 0.0 || dryGain == 0.0) && wetGainFloat == wetGain && dryGainFloat == dryGain) {
            // All wet or all dry (most effects stay there): one of the two
            // products is a zero (or a NaN), adding it is exact, and the
            // gains are floats, so float arithmetic gives the double sum's
            // bits. The operands stay in the same order, so that a NaN
            // comes out the same.
            scaledSum(n, destination, wet, dry, wetGainFloat, dryGainFloat);
            return;
        }
        const __m128d wetGains2 = _mm_set1_pd(wetGain);
        const __m128d dryGains2 = _mm_set1_pd(dryGain);
        // Each half of four samples widened to double as the loop below
        // widens each sample.
        auto lower = [](__m128 v) { return _mm_cvtps_pd(v); };
        auto upper = [](__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); };
        auto narrow = [](__m128d low, __m128d high) {
            return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
        };
        int32_t i = 0;
        for (; i + 3 < n; i += 4) {
            const __m128 w = _mm_loadu_ps(wet + i);
            const __m128 d = _mm_loadu_ps(dry + i);
            const __m128 scaledWet = narrow(_mm_mul_pd(lower(w), wetGains2), _mm_mul_pd(upper(w), wetGains2));
            const __m128d low = _mm_add_pd(lower(scaledWet), _mm_mul_pd(lower(d), dryGains2));
            const __m128d high = _mm_add_pd(upper(scaledWet), _mm_mul_pd(upper(d), dryGains2));
            _mm_storeu_ps(destination + i, narrow(low, high));
        }
        for (; i < n; ++i) {
            const auto scaledWet = static_cast<float>(wet[i] * wetGain);
            destination[i] = static_cast<float>(scaledWet + dry[i] * dryGain);
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Rounded where the two passes would store the wet product.
        const auto scaledWet = static_cast<float>(wet[i] * wetGains.gain(i));
        destination[i] = static_cast<float>(scaledWet + dry[i] * dryGains.gain(i));
    }
    wet_.advance(n);
    dry_.advance(n);
}
