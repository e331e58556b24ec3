#include "Portable/dsp/SineTurnKernels.h"

#include "Portable/dsp/SignalVectorKernels.h"

namespace sineturnkernels {

namespace {

// Eight doubles and eight floats. The arithmetic is written once on these
// and compiled for each instruction set; without contraction into fused
// multiply-adds (the build does not allow it) every form rounds alike.
using Doubles = double __attribute__((vector_size(64)));
using Floats = float __attribute__((vector_size(32)));
// (Floats are widened lane by lane: the compilers then widen in one
// instruction where the processor has one; a conversion of the whole vector
// is split in halves and joined again.)

// The phasor turned by turn k, as the samples are found.
__attribute__((always_inline)) inline Phasor turned(const Turns& turns, const Phasor& phasor, int32_t k)
{
    return {phasor.cosine * turns.cosines_[k] - phasor.sine * turns.sines_[k],
            phasor.sine * turns.cosines_[k] + phasor.cosine * turns.sines_[k]};
}

__attribute__((always_inline)) inline void renderEights(const Turns& turns, double level, Phasor* phasor,
                                                        int32_t n, float* output)
{
    if (n <= 0)
        return;
    const Doubles zero = {};
    const Doubles sine = zero + phasor->sine;
    const Doubles cosine = zero + phasor->cosine;
    const Doubles levels = zero + level;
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
    }
    for (; k < n; ++k) {
        const auto rounded =
            static_cast<float>(phasor->sine * turns.cosines_[k] + phasor->cosine * turns.sines_[k]);
        output[k] = static_cast<float>(level * static_cast<double>(rounded));
    }
    *phasor = turned(turns, *phasor, n - 1);
}

void renderSse2(const Turns& turns, double level, Phasor* phasor, int32_t n, float* output)
{
    renderEights(turns, level, phasor, n, output);
}

__attribute__((target("avx2"))) void renderAvx2(const Turns& turns, double level, Phasor* phasor, int32_t n,
                                                float* output)
{
    renderEights(turns, level, phasor, n, output);
}

__attribute__((target("avx512f"))) void renderAvx512(const Turns& turns, double level, Phasor* phasor,
                                                     int32_t n, float* output)
{
    renderEights(turns, level, phasor, n, output);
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

void render(const Turns& turns, double level, Phasor* phasor, int32_t n, float* output)
{
    chosen.render(turns, level, phasor, n, output);
}

void plainRender(const Turns& turns, double level, Phasor* phasor, int32_t n, float* output)
{
    for (int32_t k = 0; k < n; ++k) {
        const auto rounded =
            static_cast<float>(phasor->sine * turns.cosines_[k] + phasor->cosine * turns.sines_[k]);
        output[k] = static_cast<float>(level * static_cast<double>(rounded));
    }
    if (n > 0)
        *phasor = turned(turns, *phasor, n - 1);
}

} // namespace sineturnkernels
