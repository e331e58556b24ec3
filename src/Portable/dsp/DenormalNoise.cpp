#include "Portable/dsp/DenormalNoise.h"

#include "Portable/dsp/SignalVector.h"

uint32_t denormalNoiseState = 1;

void addDenormalNoise(float* v)
{
    const int32_t n = SignalVector::currentVectorLength();
    for (int32_t i = 0; i < n; ++i)
        v[i] += nextDenormalNoise();
}

void fillDenormalNoise(float* v)
{
    const int32_t n = SignalVector::currentVectorLength();
    for (int32_t i = 0; i < n; ++i)
        v[i] = nextDenormalNoise();
}

void flushTinySamples(float* v)
{
    const int32_t n = SignalVector::currentVectorLength();
    for (int32_t i = 0; i < n; ++i)
        if (v[i] > -1e-6f && v[i] < 1e-6f)
            v[i] = 0.0f;
}
