#pragma once

#include <cstdint>

// Recursive filters and delay loops are kept out of the denormal range by
// adding a tiny noise (uniform, about +-3.05e-8) to their inputs. The noise
// comes from one program-wide linear congruential generator that is never
// reseeded, so every user on the thread that processes the patch draws from
// the one sequence in schedule order.

// The generator's state: 1 when the program starts. Only the thread that
// processes the patch touches it.
extern uint32_t denormalNoiseState;

// Draws the next noise value, for contraptions that mix it in sample by
// sample.
inline float nextDenormalNoise()
{
    const uint32_t u = (denormalNoiseState >> 16) & 0x7fffu;
    denormalNoiseState = denormalNoiseState * 1103515245u + 12345u;
    return static_cast<float>(u * 1.862645149230957e-12 - 3.0517578125e-8);
}

// v[i] = the next n (>= 0) draws, in order: the values and the state after
// are those of n calls of nextDenormalNoise, found eight at a time (each
// lane's state jumped ahead from the one state, so no draw waits on the
// one before). The widest form the processor has is chosen before main.
void drawDenormalNoise(int32_t n, float* v);

// The forms of drawDenormalNoise, for tests: SSE2 on every x86-64
// processor, the others only where signalvectorkernels::hasAvx2 and
// hasAvx512 say so. Each gives the same values.
struct DenormalNoiseForm
{
    const char* name;
    void (*draw)(int32_t n, float* v);
};
DenormalNoiseForm sse2DenormalNoiseForm();
DenormalNoiseForm avx2DenormalNoiseForm();
DenormalNoiseForm avx512DenormalNoiseForm();
// v[i] += noise over the current vector length.
void addDenormalNoise(float* v);
// v[i] = noise over the current vector length (owners then add their input).
void fillDenormalNoise(float* v);
// Sets every sample with -1e-6 < v[i] < 1e-6 to exactly 0, over the current
// vector length.
void flushTinySamples(float* v);
