#include "Portable/dsp/BlockScans.h"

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
