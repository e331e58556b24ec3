#pragma once

// The instruction-set forms behind the signal-vector operations that run once
// or more per contraption and block (the schedule's peak scans, the one-pass
// scale). The public operations pick the widest form the processor has, once
// per program; tests reach each form here to hold it to the same results.

#include <cstdint>

namespace signalvectorkernels {

// True when the processor and the operating system support AVX2: the wide
// forms may then be called.
bool hasAvx2();

// SSE2, present on every x86-64 processor.
float peakSse2(const float* v, int32_t n);
void scaleIntoSse2(const float* source, float* destination, float gain, int32_t n);

// AVX2; only when hasAvx2().
float peakAvx2(const float* v, int32_t n);
void scaleIntoAvx2(const float* source, float* destination, float gain, int32_t n);

} // namespace signalvectorkernels
