#pragma once

// A rotating phasor's sine over a block, every sample found from the
// phasor at the block's start and a table of its first 64 turns:
//
//   sine[k] = sine * turnCosine[k] + cosine * turnSine[k]
//
// so that no sample waits on another; the phasor then moves on by the
// block's last turn only (one rounding per block instead of one per
// sample). Each sample is rounded to float and then scaled by a level in
// double, the product rounded to float: a level of 1 gives the float sine.
//
// Every form gives the same bits as every other (they differ only in how
// wide the processor's registers are; the file is compiled without fused
// multiply-adds), so a patch renders alike on every machine. The widest form
// the processor has is chosen before main. Runs on the thread that
// processes the patch; no allocation.

#include <cstdint>

namespace sineturnkernels {

// The longest block one call renders.
constexpr int32_t turnCount = 64;

// cosines_[k] and sines_[k]: the phasor (1, 0) turned k + 1 times by the
// oscillator's step, as its sample-by-sample render turns it.
struct Turns
{
    alignas(64) double cosines_[turnCount] = {};
    alignas(64) double sines_[turnCount] = {};
};

struct Phasor
{
    double cosine = 1.0;
    double sine = 0.0;
};

// Writes output[k] = float(level * float(sine of turn k + 1)) for k < n
// (0 <= n <= turnCount) and turns *phasor by n. output need not be aligned.
// Returns the peak of what it wrote, met as signalVectorPeak(output, n)
// meets it afterwards (for n = 0, that of the sample already at output[0]),
// so that an owner can hand its outlet's peak to the schedule without
// reading the block again.
using RenderForm = float (*)(const Turns& turns, double level, Phasor* phasor, int32_t n, float* output);

struct Forms
{
    const char* name;
    RenderForm render;
};

// SSE2 is present on every x86-64 processor; the others only when the
// signal kernels' hasAvx2 and hasAvx512 say so.
Forms sse2Forms();
Forms avx2Forms();
Forms avx512Forms();
// The widest the processor has.
Forms bestForms();

// With the chosen form.
float render(const Turns& turns, double level, Phasor* phasor, int32_t n, float* output);

// The same samples and peak one at a time: for tests.
float plainRender(const Turns& turns, double level, Phasor* phasor, int32_t n, float* output);

} // namespace sineturnkernels
