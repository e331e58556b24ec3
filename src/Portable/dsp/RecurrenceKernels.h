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

// What a second-order run carries: its last two inputs and outputs.
struct SecondOrderState
{
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
};

// What the block form of a second-order recurrence weighs its inputs and
// carried values by, found from the coefficients (secondOrderWeights):
// with h the first nine samples of the impulse response of
// 1 / (1 + a1 z^-1 + a2 z^-2) (h taken as 0 before its start), output k of
// eight is the sum of g[k - j] x[j] over the eight's inputs x[j], where
// g[m] = b0 h[m] + b1 h[m-1] + b2 h[m-2], plus the carried inputs and
// outputs weighed: (b1 h[k] + b2 h[k-1]) x[-1] + b2 h[k] x[-2] +
// h[k + 1] y[-1] - a2 h[k] y[-2].
struct SecondOrderWeights
{
    // g[m] at inputs[3 + m] for m from -3 to 7, zero where m < 0, and
    // zeros after.
    alignas(64) double inputs[16];
    // Lane k: the weights of x[-1], x[-2], y[-1] and y[-2].
    alignas(64) double previous1[8];
    alignas(64) double previous2[8];
    alignas(64) double carried1[8];
    alignas(64) double carried2[8];
};
SecondOrderWeights secondOrderWeights(double b0, double b1, double b2, double a1, double a2);

// A second-order recurrence (a biquad section) over a block:
//
//   y[k] = b0 x[k] + b1 x[k-1] + b2 x[k-2] - a1 y[k-1] - a2 y[k-2]
//
// Eight outputs are found together, each as its own sum of the inputs
// before it and the two outputs carried in, weighted as SecondOrderWeights
// says: no output waits on another within the eight, and the carried two
// wait only on the last two of the eight before. In each of the two halves
// of the eight (outputs 0 to 3, 4 to 7) every output sums the inputs up to
// the half's last, in the same order, so that every form rounds alike.
// Double precision throughout, each output rounded to float; stable
// coefficients (poles inside the unit circle). x and y may be the same
// block; neither need be aligned.
struct SecondOrder
{
    const float* x = nullptr;
    float* y = nullptr;
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    SecondOrderState* state = nullptr;
    // secondOrderWeights of the coefficients above, found once by an owner
    // that runs them often, or null for the run to find them itself.
    const SecondOrderWeights* weights = nullptr;
};

// A DC blocker's recurrence in single precision, sixteen samples at a time:
//
//   y[k] = a * (x[k] - x[k-1]) + f[k],  f[k+1] = p * y[k]
//
// carried as the blocker carries it: its last input and its last output
// times p (f), both float. Every step is a float operation rounded to
// float: the difference, its product with a, the scan that adds to each
// the ones before it weighted by the powers of p (themselves float
// products), and the carried feedback weighted by those powers. The
// sample-by-sample blocker (DcBlocker::process) instead takes the
// difference, the product and the sum in double and rounds each output to
// float once, its feedback the float product p * y as here. So each output
// here differs from that blocker's by a few float roundings of the terms
// it sums; the recurrence decays each by p per sample, so the error stays
// a small multiple of float rounding of the signal's size (the tests allow
// 1e-5 relative over blocks of every length). Twice the lanes of the
// double forms and half their work. Every form gives the same bits. With
// an addend, the input is x[k] + addend[k], added in float (the owner's
// noise, without a pass of its own); addend may be null. x and y may be
// the same block; none need be aligned.
struct SingleState
{
    float previousInput = 0.0f;
    float feedback = 0.0f;
};

// p^k for k < 16, each the float product of the one before and p (1 for
// k = 0): the weights the kernel gives the carried feedback. An owner whose
// p never changes finds them once and hands them to every run.
struct SingleDifferencePowers
{
    alignas(64) float values[16];
};
SingleDifferencePowers singleDifferencePowers(float p);

struct SingleDifference
{
    const float* x = nullptr;
    float* y = nullptr;
    float a = 0.0f;
    float p = 0.0f;
    SingleState* state = nullptr;
    const float* addend = nullptr;
    // singleDifferencePowers(p), or null for the run to find them itself.
    const SingleDifferencePowers* powers = nullptr;
};

// Two DC blockers (SingleDifference's recurrence) over one input plus a
// constant of each, such as a block's denormal noise:
//
//   y_c[k] = a * (x_c[k] - x_c[k-1]) + f_c[k],  f_c[k+1] = p * y_c[k],
//   x_c[k] = x[k] + offsets[c]
//
// The offset cancels in every difference but the first, so the part both
// share is found once, from nothing, and each output is that plus its own
// first output decaying by p: y_c[k] = Y[k] + p^k z_c. Single precision,
// sixteen samples at a time, every step a float operation in this order:
//
//   z_c = (a * ((x[0] + offsets[c]) - previousInput_c) + feedback_c), in
//     double (the noise survives beside a loud first sample), rounded to
//     float once.
//   For each whole sixteen, lanes k < 16 from its first sample:
//     v[k] = a * (x[k] - x[k-1]), with x[-1] of the block taken as x[0];
//     then v[k] += q * v[k-s] for (s, q) = (1, p), (2, p^2), (4, p^4),
//     (8, p^8), each step from the values of the one before, v[k-s] zero
//     below the first lane (p^2 = p * p, p^4 = p^2 * p^2 and so on);
//     then v[k] += (P[k] * p) * carried, carried being lane 15 of the
//     sixteen before (0 for the first), P the singleDifferencePowers of p;
//     y_c[k] = v[k] + own_c[k], own_c[k] = P[k] * z_c in the first sixteen
//     and the one before times p^16 (p^8 * p^8) in each further one.
//   Each sample after the last whole sixteen: shared = a * (x[k] - x[k-1])
//     + p * shared (shared from the last lane 15, else 0); y_c[k] = shared
//     + own, own starting at lane 0 of own_c as a further sixteen would
//     have it (z_c when there was none) and multiplied by p after each.
//
// The states are left as the blocker leaves them: previousInput_c =
// x[n-1] + offsets[c] and feedback_c = p * y_c[n-1] (unchanged when n is
// 0). So each output differs from a sample-by-sample blocker's over x +
// offsets[c] by a few float roundings of the terms it sums, carried on by
// the recurrence as SingleDifference's are (within 1e-5 of the signal's
// size in the tests). plainRunDifferencePair takes the same steps one lane
// at a time, to the bit; every form gives those bits. Neither output may be
// x or the other; none need be aligned.
struct DifferencePair
{
    const float* x = nullptr;
    float* y[2] = {nullptr, nullptr};
    float a = 0.0f;
    float p = 0.0f;
    float offsets[2] = {0.0f, 0.0f};
    SingleState* states[2] = {nullptr, nullptr};
    // singleDifferencePowers(p), or null for the run to find them itself.
    const SingleDifferencePowers* powers = nullptr;
};

// One recurrence over n >= 0 samples.
using RunForm = void (*)(const Recurrence& recurrence, int32_t n);
// Two independent recurrences over the same n samples, side by side (while
// one waits for its carried output the other proceeds): the same samples as
// two runs.
using RunPairForm = void (*)(const Recurrence* pair, int32_t n);
// One second-order recurrence over n >= 0 samples.
using RunSecondOrderForm = void (*)(const SecondOrder& recurrence, int32_t n);
// One difference pair over n >= 0 samples.
using RunDifferencePairForm = void (*)(const DifferencePair& pair, int32_t n);
// One single-precision difference over n >= 0 samples.
using RunSingleDifferenceForm = void (*)(const SingleDifference& recurrence, int32_t n);

struct Forms
{
    const char* name;
    RunForm run;
    RunPairForm runPair;
    RunSecondOrderForm runSecondOrder;
    RunDifferencePairForm runDifferencePair;
    RunSingleDifferenceForm runSingleDifference;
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
void runSecondOrder(const SecondOrder& recurrence, int32_t n);
void runDifferencePair(const DifferencePair& pair, int32_t n);
void runSingleDifference(const SingleDifference& recurrence, int32_t n);

// The plain loops, one sample after another, in double: for tests.
void plainRun(const Recurrence& recurrence, int32_t n);
void plainRunSecondOrder(const SecondOrder& recurrence, int32_t n);
// DifferencePair's steps one lane at a time, in its order: the forms' bits.
void plainRunDifferencePair(const DifferencePair& pair, int32_t n);

} // namespace recurrencekernels
