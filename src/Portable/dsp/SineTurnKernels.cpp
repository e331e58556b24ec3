#include "Portable/dsp/SineTurnKernels.h"

#include "Portable/dsp/SignalVectorKernels.h"

#include <cmath>

namespace sineturnkernels {

namespace {

// Eight doubles and eight floats. The arithmetic is written once on these
// and compiled for each instruction set; without contraction into fused
// multiply-adds (the build does not allow it) every form rounds alike.
using Doubles = double __attribute__((vector_size(64)));
using Floats = float __attribute__((vector_size(32)));
using Bits = int32_t __attribute__((vector_size(32)));
// (Floats are widened lane by lane: the compilers then widen in one
// instruction where the processor has one; a conversion of the whole vector
// is split in halves and joined again.)

// The phasor turned by turn k, as the samples are found.
__attribute__((always_inline)) inline Phasor turned(const Turns& turns, const Phasor& phasor, int32_t k)
{
    return {phasor.cosine * turns.cosines_[k] - phasor.sine * turns.sines_[k],
            phasor.sine * turns.cosines_[k] + phasor.cosine * turns.sines_[k]};
}

// One sample as every form finds it: the sine rounded to float, scaled by
// the level in double and rounded again.
__attribute__((always_inline)) inline float sampleOf(const Turns& turns, double level, const Phasor& phasor,
                                                     int32_t k)
{
    const auto rounded =
        static_cast<float>(phasor.sine * turns.cosines_[k] + phasor.cosine * turns.sines_[k]);
    return static_cast<float>(level * static_cast<double>(rounded));
}

// The running maximum of the peak forms (signalvectorkernels): the
// magnitude meets the running maximum as the first operand, so a NaN never
// displaces it.
__attribute__((always_inline)) inline float raised(float peak, float sample)
{
    const float magnitude = std::fabs(sample);
    return magnitude > peak ? magnitude : peak;
}

__attribute__((always_inline)) inline float renderEights(const Turns& turns, double level, Phasor* phasor,
                                                         int32_t n, float* output)
{
    if (n <= 0)
        return std::fabs(output[0]);
    const Doubles zero = {};
    const Doubles sine = zero + phasor->sine;
    const Doubles cosine = zero + phasor->cosine;
    const Doubles levels = zero + level;
    // Every lane starts at the first sample's magnitude, as the peak forms
    // do; a NaN there stays in every lane, so the lanes may then be met in
    // any order.
    const float first = std::fabs(sampleOf(turns, level, *phasor, 0));
    Floats peaks = Floats{} + first;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        Doubles c;
        Doubles s;
        __builtin_memcpy(&c, turns.cosines_ + k, sizeof c);
        __builtin_memcpy(&s, turns.sines_ + k, sizeof s);
        const Floats r = __builtin_convertvector(sine * c + cosine * s, Floats);
        const Doubles rounded = {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]};
        const Floats out = __builtin_convertvector(levels * rounded, Floats);
        __builtin_memcpy(output + k, &out, sizeof out);
        const Floats magnitudes = reinterpret_cast<Floats>(reinterpret_cast<Bits>(out) & 0x7fffffff);
        peaks = magnitudes > peaks ? magnitudes : peaks;
    }
    // Halves, quarters, eighths: every lane is at least the first sample's
    // magnitude, so the largest lane is the peak so far.
    Floats moved = __builtin_shufflevector(peaks, peaks, 4, 5, 6, 7, 0, 1, 2, 3);
    peaks = moved > peaks ? moved : peaks;
    moved = __builtin_shufflevector(peaks, peaks, 2, 3, 0, 1, 6, 7, 4, 5);
    peaks = moved > peaks ? moved : peaks;
    moved = __builtin_shufflevector(peaks, peaks, 1, 0, 3, 2, 5, 4, 7, 6);
    peaks = moved > peaks ? moved : peaks;
    float peak = peaks[0];
    for (; k < n; ++k) {
        const float out = sampleOf(turns, level, *phasor, k);
        output[k] = out;
        peak = raised(peak, out);
    }
    *phasor = turned(turns, *phasor, n - 1);
    return peak;
}

float renderSse2(const Turns& turns, double level, Phasor* phasor, int32_t n, float* output)
{
    return renderEights(turns, level, phasor, n, output);
}

__attribute__((target("avx2"))) float renderAvx2(const Turns& turns, double level, Phasor* phasor, int32_t n,
                                                 float* output)
{
    return renderEights(turns, level, phasor, n, output);
}

__attribute__((target("avx512f"))) float renderAvx512(const Turns& turns, double level, Phasor* phasor,
                                                      int32_t n, float* output)
{
    return renderEights(turns, level, phasor, n, output);
}

// The SSE2 form until the choice is made, which gives the same bits.
constinit Forms chosen{"SSE2", &renderSse2};
[[maybe_unused]] const bool formChosen = [] {
    chosen = bestForms();
    return true;
}();

} // namespace

Forms sse2Forms()
{
    return {"SSE2", &renderSse2};
}

Forms avx2Forms()
{
    return {"AVX2", &renderAvx2};
}

Forms avx512Forms()
{
    return {"AVX-512", &renderAvx512};
}

Forms bestForms()
{
    if (signalvectorkernels::hasAvx512())
        return avx512Forms();
    if (signalvectorkernels::hasAvx2())
        return avx2Forms();
    return sse2Forms();
}

float render(const Turns& turns, double level, Phasor* phasor, int32_t n, float* output)
{
    return chosen.render(turns, level, phasor, n, output);
}

float plainRender(const Turns& turns, double level, Phasor* phasor, int32_t n, float* output)
{
    for (int32_t k = 0; k < n; ++k)
        output[k] = sampleOf(turns, level, *phasor, k);
    if (n > 0)
        *phasor = turned(turns, *phasor, n - 1);
    float peak = std::fabs(output[0]);
    for (int32_t k = 1; k < n; ++k)
        peak = raised(peak, output[k]);
    return peak;
}

} // namespace sineturnkernels
