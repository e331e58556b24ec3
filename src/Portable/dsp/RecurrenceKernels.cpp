#include "Portable/dsp/RecurrenceKernels.h"

#include "Portable/dsp/SignalVectorKernels.h"

namespace recurrencekernels {

namespace {

// Eight doubles and eight floats. The arithmetic is written once on these
// and compiled for each instruction set; without contraction into fused
// multiply-adds (the build does not allow it) every form rounds alike.
using Doubles = double __attribute__((vector_size(64)));
using Floats = float __attribute__((vector_size(32)));
using Lanes = long long __attribute__((vector_size(64)));

__attribute__((always_inline)) inline void runEights(const float* x, float* y, int32_t n, double a, double b,
                                                     double p, State& state)
{
    const double p2 = p * p;
    const double p4 = p2 * p2;
    // The weight of the carried term in each lane: p^k.
    const Doubles carryWeights = {1.0, p, p2, p2 * p, p4, p4 * p, p4 * p2, p4 * p2 * p};
    // Lane orders that move a vector up by 1, 2 and 4 lanes, zeros (lane 8
    // of the pair shuffled) coming in at the bottom.
    constexpr Lanes up1 = {8, 0, 1, 2, 3, 4, 5, 6};
    constexpr Lanes up2 = {8, 8, 0, 1, 2, 3, 4, 5};
    constexpr Lanes up4 = {8, 8, 8, 8, 0, 1, 2, 3};
    const Doubles zero = {};
    double previousInput = state.previousInput;
    double previousOutput = state.previousOutput;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        Floats in;
        __builtin_memcpy(&in, x + k, sizeof in);
        const Doubles current = __builtin_convertvector(in, Doubles);
        Doubles before = __builtin_shuffle(current, zero, up1);
        before[0] = previousInput;
        // The outputs without their own feedback, then each lane gathers
        // the lanes below it, weighted by the powers of p.
        Doubles v = a * current + b * before;
        v = v + p * __builtin_shuffle(v, zero, up1);
        v = v + p2 * __builtin_shuffle(v, zero, up2);
        v = v + p4 * __builtin_shuffle(v, zero, up4);
        v = v + carryWeights * (p * previousOutput);
        const Floats out = __builtin_convertvector(v, Floats);
        __builtin_memcpy(y + k, &out, sizeof out);
        previousInput = current[7];
        previousOutput = v[7];
    }
    for (; k < n; ++k) {
        const double current = x[k];
        const double out = a * current + b * previousInput + p * previousOutput;
        y[k] = static_cast<float>(out);
        previousInput = current;
        previousOutput = out;
    }
    state.previousInput = previousInput;
    state.previousOutput = previousOutput;
}

void runSse2(const float* x, float* y, int32_t n, double a, double b, double p, State& state)
{
    runEights(x, y, n, a, b, p, state);
}

__attribute__((target("avx2"))) void runAvx2(const float* x, float* y, int32_t n, double a, double b,
                                             double p, State& state)
{
    runEights(x, y, n, a, b, p, state);
}

__attribute__((target("avx512f"))) void runAvx512(const float* x, float* y, int32_t n, double a, double b,
                                                  double p, State& state)
{
    runEights(x, y, n, a, b, p, state);
}

// The SSE2 form until the choice is made, which gives the same bits.
constinit RunForm chosen = &runSse2;
[[maybe_unused]] const bool formChosen = [] {
    chosen = bestForms().run;
    return true;
}();

} // namespace

Forms sse2Forms()
{
    return {"SSE2", &runSse2};
}

Forms avx2Forms()
{
    return {"AVX2", &runAvx2};
}

Forms avx512Forms()
{
    return {"AVX-512", &runAvx512};
}

Forms bestForms()
{
    if (signalvectorkernels::hasAvx512())
        return avx512Forms();
    if (signalvectorkernels::hasAvx2())
        return avx2Forms();
    return sse2Forms();
}

void run(const float* x, float* y, int32_t n, double a, double b, double p, State& state)
{
    chosen(x, y, n, a, b, p, state);
}

void plainRun(const float* x, float* y, int32_t n, double a, double b, double p, State& state)
{
    for (int32_t k = 0; k < n; ++k) {
        const double current = x[k];
        const double out = a * current + b * state.previousInput + p * state.previousOutput;
        y[k] = static_cast<float>(out);
        state.previousInput = current;
        state.previousOutput = out;
    }
}

} // namespace recurrencekernels
