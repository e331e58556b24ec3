#include "Portable/dsp/BlockScans.h"

#include <cmath>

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
    // x - x is 0 for every finite x and NaN for infinities and NaNs; one
    // comparison at the end keeps the loop free of branches.
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        sum += values[i] - values[i];
    return sum == 0.0f;
}
