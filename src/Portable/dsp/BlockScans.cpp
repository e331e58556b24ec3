#include "Portable/dsp/BlockScans.h"

#include "Portable/dsp/SignalVectorKernels.h"

#include <cmath>
#include <cstring>

float blockAbsPeak(const float* values, int32_t count)
{
    float result = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float a = std::fabs(values[i]);
        if (result < a)
            result = a;
    }
    return result;
}

float blockMinimum(const float* values, int32_t count)
{
    float result = 3.4028235e38f;
    for (int32_t i = 0; i < count; ++i)
        if (result > values[i])
            result = values[i];
    return result;
}

bool blockIsFinite(const float* values, int32_t count)
{
    // A float is infinite or a NaN exactly when its exponent bits are all
    // set; or-ing the tests keeps the loop free of branches and of a chain
    // of additions, so the compiler vectorises it.
    uint32_t nonFinite = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        nonFinite |= static_cast<uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    return nonFinite == 0;
}

namespace {

// The magnitude of a float is its bits without the sign, and magnitudes
// order as those bits do read as integers: every finite one lies below the
// bits of infinity, every NaN above. So the largest of the integers is the
// bits of the peak while all are finite, and finds one that is not. Among
// finite magnitudes the largest is one value whichever order they are met
// in, so lanes may be met in any order.
constexpr int32_t magnitudeMask = 0x7fffffff;
constexpr int32_t infinityBits = 0x7f800000;

// Four lanes, read four samples at a time even where the processor has
// wider registers: the section kernels write their blocks four samples at
// a time, and a wider read of samples just written by two stores waits
// until both have reached the cache, where one the width of the store is
// served from it. Two maxima, so that consecutive reads do not wait for
// each other.
using Lanes = int32_t __attribute__((vector_size(16)));

__attribute__((always_inline)) inline float finitePeakOf(const float* values, int32_t count)
{
    Lanes largest[2] = {};
    int32_t k = 0;
    for (; k + 8 <= count; k += 8)
        for (int h = 0; h < 2; ++h) {
            Lanes bits;
            std::memcpy(&bits, values + k + 4 * h, sizeof bits);
            bits = bits & magnitudeMask;
            largest[h] = bits > largest[h] ? bits : largest[h];
        }
    Lanes lanes = largest[0] > largest[1] ? largest[0] : largest[1];
    Lanes moved = __builtin_shufflevector(lanes, lanes, 2, 3, 0, 1);
    lanes = lanes > moved ? lanes : moved;
    moved = __builtin_shufflevector(lanes, lanes, 1, 0, 3, 2);
    lanes = lanes > moved ? lanes : moved;
    int32_t peakBits = lanes[0];
    for (; k < count; ++k) {
        int32_t bits;
        std::memcpy(&bits, values + k, sizeof bits);
        bits &= magnitudeMask;
        peakBits = bits > peakBits ? bits : peakBits;
    }
    if (peakBits >= infinityBits)
        return -1.0f;
    float peak;
    std::memcpy(&peak, &peakBits, sizeof peak);
    return peak;
}

using FinitePeakForm = float (*)(const float*, int32_t);

// The SSE2 form until the choice is made, which gives the same result.
constinit FinitePeakForm chosenFinitePeak = &blockFinitePeakSse2;
[[maybe_unused]] const bool finitePeakChosen = [] {
    if (signalvectorkernels::hasAvx2())
        chosenFinitePeak = &blockFinitePeakAvx2;
    return true;
}();

} // namespace

float blockFinitePeakSse2(const float* values, int32_t count)
{
    return finitePeakOf(values, count);
}

__attribute__((target("avx2"))) float blockFinitePeakAvx2(const float* values, int32_t count)
{
    return finitePeakOf(values, count);
}

float blockFinitePeak(const float* values, int32_t count)
{
    return chosenFinitePeak(values, count);
}
