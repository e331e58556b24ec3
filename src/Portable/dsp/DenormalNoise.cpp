#include "Portable/dsp/DenormalNoise.h"

#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/SignalVectorKernels.h"

#include <algorithm>

uint32_t denormalNoiseState = 1;

namespace {

using Words = uint32_t __attribute__((vector_size(32)));
using Integers = int32_t __attribute__((vector_size(32)));
using Doubles = double __attribute__((vector_size(64)));
using Floats = float __attribute__((vector_size(32)));

constexpr uint32_t multiplier = 1103515245u;
constexpr uint32_t increment = 12345u;

// The generator's state k draws on is multipliers[k] * state + increments[k]
// (modulo 2^32, as the generator's own arithmetic), for k up to a block of
// draws.
constexpr int32_t jumpCount = 64;

struct Jumps
{
    uint32_t multipliers[jumpCount + 1];
    uint32_t increments[jumpCount + 1];
};

constexpr Jumps jumps()
{
    Jumps j{};
    uint32_t m = 1u;
    uint32_t c = 0u;
    for (int32_t k = 0; k <= jumpCount; ++k) {
        j.multipliers[k] = m;
        j.increments[k] = c;
        m = m * multiplier;
        c = c * multiplier + increment;
    }
    return j;
}

constexpr Jumps jump = jumps();

// Written once and compiled for each instruction set; every form computes
// the same integers and the same double products, rounded alike.
__attribute__((always_inline)) inline void drawEights(int32_t n, float* v)
{
    // Each eight's states straight from the state at the start of up to
    // jumpCount draws, so that no eight waits on the one before.
    while (n >= 8) {
        const uint32_t state = denormalNoiseState;
        const int32_t m = std::min(n, jumpCount) & ~7;
        for (int32_t i = 0; i < m; i += 8) {
            Words multipliers;
            Words increments;
            __builtin_memcpy(&multipliers, jump.multipliers + i, sizeof multipliers);
            __builtin_memcpy(&increments, jump.increments + i, sizeof increments);
            const Words states = multipliers * state + increments;
            const Words u = (states >> 16) & 0x7fffu;
            // Lane by lane, which the compilers widen in one instruction
            // where the processor has one (a conversion of the whole vector
            // is split in halves and joined again).
            const Integers w = __builtin_convertvector(u, Integers);
            const Doubles d = {static_cast<double>(w[0]), static_cast<double>(w[1]),
                               static_cast<double>(w[2]), static_cast<double>(w[3]),
                               static_cast<double>(w[4]), static_cast<double>(w[5]),
                               static_cast<double>(w[6]), static_cast<double>(w[7])};
            const Floats noise = __builtin_convertvector(d * 1.862645149230957e-12 - 3.0517578125e-8, Floats);
            __builtin_memcpy(v + i, &noise, sizeof noise);
        }
        denormalNoiseState = jump.multipliers[m] * state + jump.increments[m];
        v += m;
        n -= m;
    }
    for (int32_t i = 0; i < n; ++i)
        v[i] = nextDenormalNoise();
}

void drawSse2(int32_t n, float* v)
{
    drawEights(n, v);
}

__attribute__((target("avx2"))) void drawAvx2(int32_t n, float* v)
{
    drawEights(n, v);
}

__attribute__((target("avx512f"))) void drawAvx512(int32_t n, float* v)
{
    drawEights(n, v);
}

// The SSE2 form until the choice is made, which gives the same values.
constinit DenormalNoiseForm chosen{"SSE2", &drawSse2};
[[maybe_unused]] const bool formChosen = [] {
    if (signalvectorkernels::hasAvx512())
        chosen = avx512DenormalNoiseForm();
    else if (signalvectorkernels::hasAvx2())
        chosen = avx2DenormalNoiseForm();
    return true;
}();

} // namespace

DenormalNoiseForm sse2DenormalNoiseForm()
{
    return {"SSE2", &drawSse2};
}

DenormalNoiseForm avx2DenormalNoiseForm()
{
    return {"AVX2", &drawAvx2};
}

DenormalNoiseForm avx512DenormalNoiseForm()
{
    return {"AVX-512", &drawAvx512};
}

void drawDenormalNoise(int32_t n, float* v)
{
    chosen.draw(n, v);
}

void addDenormalNoise(float* v)
{
    const int32_t n = SignalVector::currentVectorLength();
    float noise[SignalVector::maxVectorLength_];
    drawDenormalNoise(n, noise);
    for (int32_t i = 0; i < n; ++i)
        v[i] += noise[i];
}

void fillDenormalNoise(float* v)
{
    drawDenormalNoise(SignalVector::currentVectorLength(), v);
}

void flushTinySamples(float* v)
{
    const int32_t n = SignalVector::currentVectorLength();
    for (int32_t i = 0; i < n; ++i)
        if (v[i] > -1e-6f && v[i] < 1e-6f)
            v[i] = 0.0f;
}
