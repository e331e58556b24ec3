#include "Portable/dsp/SignalVector.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/dsp/SignalVectorKernels.h"

#include <cmath>
#include <emmintrin.h>

std::atomic<int32_t> SignalVector::currentVectorLength_{SignalVector::maxVectorLength_};

namespace signalvectorkernels {

// Until the choice is made (a kernel called from another static
// initialiser) the SSE2 forms, set before any code runs.
constinit Forms chosenForms{
    "SSE2", &peakSse2, &peaksSse2, &scaleIntoSse2, &scaleIntoPeakSse2, &rampIntoPeakSse2, &sumIntoSse2};

} // namespace signalvectorkernels

namespace {

signalvectorkernels::Forms& forms = signalvectorkernels::chosenForms;
[[maybe_unused]] const bool formsChosen = [] {
    forms = signalvectorkernels::bestForms();
    return true;
}();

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

float* sumSignalVectors(const float* const* sources, int32_t count, float* destination)
{
    VL_ASSERT(count >= 1);
    forms.sumInto(sources, count, SignalVector::currentVectorLength(), destination);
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
    forms.scaleInto(source, destination, gain, SignalVector::currentVectorLength());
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
    return forms.peak(v, n);
}

void signalVectorPeaks(const float* const* vectors, int32_t count, float* peaks)
{
    forms.peaks(vectors, count, SignalVector::currentVectorLength(), peaks);
}

float powFloat(float base, float exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}
