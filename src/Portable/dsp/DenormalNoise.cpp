#include "Portable/dsp/DenormalNoise.h"

#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/SignalVectorKernels.h"
#include "Portable/dsp/VectorParts.h"

#include <algorithm>
#include <utility>

uint32_t denormalNoiseState = 1;

namespace {

using namespace vectorparts;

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

// The lanes of one part of words widened into one part of doubles, or into
// two when the doubles' parts are half as wide. Lane by lane, which the
// compilers widen in one instruction after a shuffle or two of whole
// registers; a conversion of a whole vector is split in halves and joined
// again, and a half first drawn out as a vector of its own is gathered lane
// by lane.
template <typename Part, typename WordPart, std::size_t... I>
__attribute__((always_inline)) inline void widenWords(const WordPart& words, Part* out,
                                                      std::index_sequence<I...>)
{
    constexpr int width = static_cast<int>(sizeof...(I));
    constexpr int wordWidth = sizeof(WordPart) / sizeof(words[0]);
    static_assert(wordWidth == width || wordWidth == 2 * width);
    out[0] = Part{static_cast<double>(words[static_cast<int>(I)])...};
    if constexpr (wordWidth == 2 * width)
        out[1] = Part{static_cast<double>(words[width + static_cast<int>(I)])...};
}

// Written once and compiled for each instruction set; every form computes
// the same integers and the same double products, rounded alike. The eight
// draws are held in parts one register wide (see VectorParts.h): the states
// in parts of WordWidth words, their doubles in parts of Width. SSE2 takes
// parts of four words and two doubles: given vectors of eight, the compiler
// spread the state to the lanes through the stack and gathered the words to
// widen lane by lane. AVX2 keeps one vector of eight words and of eight
// doubles, which the compiler splits into halves without passing lanes
// through memory (parts of four doubles are no faster: the words are then
// gathered lane by lane).
template <int WordWidth, int Width>
__attribute__((always_inline)) inline void drawEights(int32_t n, float* v)
{
    using Words = Lanes<uint32_t, 8, WordWidth>;
    using WordPart = typename Words::Part;
    // Each eight's states straight from the state at the start of up to
    // jumpCount draws, so that no eight waits on the one before.
    while (n >= 8) {
        const uint32_t state = denormalNoiseState;
        const int32_t m = std::min(n, jumpCount) & ~7;
        // Unrolled whole (as the compilers did with one vector of eight):
        // the jumps are then constants held in registers.
#pragma GCC unroll 8
        for (int32_t i = 0; i < m; i += 8) {
            Words multipliers;
            Words increments;
            load(jump.multipliers + i, multipliers);
            load(jump.increments + i, increments);
            Lanes<int32_t, 8, WordWidth> u;
            for (int q = 0; q < u.partCount; ++q) {
                const WordPart states = multipliers.parts[q] * state + increments.parts[q];
                // At most 0x7fff: the same value as a signed word, which the
                // processors widen to double in one instruction.
                u.parts[q] = reinterpret_cast<typename decltype(u)::Part>((states >> 16) & 0x7fffu);
            }
            Doubles<Width> d;
            for (int q = 0; q < u.partCount; ++q)
                widenWords(u.parts[q], d.parts + q * WordWidth / Width, std::make_index_sequence<Width>());
            Doubles<Width> noise;
            for (int q = 0; q < d.partCount; ++q)
                noise.parts[q] = d.parts[q] * 1.862645149230957e-12 - 3.0517578125e-8;
            narrow(noise, v + i);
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
    drawEights<4, 2>(n, v);
}

__attribute__((target("avx2"))) void drawAvx2(int32_t n, float* v)
{
    drawEights<8, 8>(n, v);
}

__attribute__((target("avx512f"))) void drawAvx512(int32_t n, float* v)
{
    drawEights<8, 8>(n, v);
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
