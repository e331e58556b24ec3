#pragma once

// First-order recurrences over a block, several samples at a time:
//
//   y[k] = a * x[k] + b * x[k-1] + p * y[k-1]
//
// which is the allpass of a delay-line tap (a = c, b = 1, p = -c) and the DC
// blocker (a = g, b = -g, p = the feedback gain). Run sample by sample, each
// output waits for the one before; here eight consecutive outputs are found
// together from their inputs (a scan over the powers of p) and only the last
// of each eight is carried to the next. The sums are those of the plain loop
// in another order, in double precision throughout, so the outputs are the
// plain loop's within float rounding; the state is carried in double.
//
// Every form gives the same bits as every other (they differ only in how
// wide the processor's registers are), so a patch renders alike on every
// machine. The widest form the processor has is chosen before main. Runs on
// the thread that processes the patch; no allocation.

#include <cstdint>

namespace recurrencekernels {

// What a run carries from one block to the next: its last input and its
// last output (x[-1] and y[-1] of the next run).
struct State
{
    double previousInput = 0.0;
    double previousOutput = 0.0;
};

// One recurrence over a block: y[k] (rounded to float) for k < n, from
// x[k], continuing from *state, which it leaves as the run left it. |p| < 1.
// x and y may be the same block; neither need be aligned.
struct Recurrence
{
    const float* x = nullptr;
    float* y = nullptr;
    double a = 0.0;
    double b = 0.0;
    double p = 0.0;
    State* state = nullptr;
};

// One recurrence over n >= 0 samples.
using RunForm = void (*)(const Recurrence& recurrence, int32_t n);
// Two independent recurrences over the same n samples, side by side (while
// one waits for its carried output the other proceeds): the same samples as
// two runs.
using RunPairForm = void (*)(const Recurrence* pair, int32_t n);

struct Forms
{
    const char* name;
    RunForm run;
    RunPairForm runPair;
};

// SSE2 is present on every x86-64 processor; the others only when the
// signal kernels' hasAvx2 and hasAvx512 say so.
Forms sse2Forms();
Forms avx2Forms();
Forms avx512Forms();
// The widest the processor has.
Forms bestForms();

// With the chosen forms.
void run(const Recurrence& recurrence, int32_t n);
void runPair(const Recurrence* pair, int32_t n);

// The plain loop, one sample after another: for tests.
void plainRun(const Recurrence& recurrence, int32_t n);

} // namespace recurrencekernels
