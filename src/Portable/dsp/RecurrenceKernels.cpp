#include "Portable/dsp/RecurrenceKernels.h"

#include "Portable/dsp/SignalVectorKernels.h"

namespace recurrencekernels {

namespace {

// Eight doubles and eight floats. The arithmetic is written once on these
// and compiled for each instruction set; without contraction into fused
// multiply-adds (the build does not allow it) every form rounds alike.
using Doubles = double __attribute__((vector_size(64)));
using Floats = float __attribute__((vector_size(32)));

// Eight floats from memory, widened. Written lane by lane: the compilers
// then load and widen in one instruction where the processor has one (a
// conversion of the whole vector is split in halves and joined again).
// (Given back through a reference: a vector returned by value would take
// an instruction-set-dependent calling convention.)
__attribute__((always_inline)) inline void widen(const float* x, Doubles& out)
{
    out = Doubles{x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]};
}

// Count recurrences side by side over the same n samples, so that while one
// waits for its carried output the others proceed.
template <int Count>
__attribute__((always_inline)) inline void runEights(const Recurrence* recurrences, int32_t n)
{
    const Doubles zero = {};
    double a[Count];
    double b[Count];
    double p[Count];
    double p2[Count];
    double p4[Count];
    // The weight of the carried output in each lane: p^(k + 1).
    Doubles carryWeights[Count];
    // The last input and the last output of each, in every lane.
    Doubles previousInputs[Count];
    Doubles previousOutputs[Count];
    for (int r = 0; r < Count; ++r) {
        a[r] = recurrences[r].a;
        b[r] = recurrences[r].b;
        p[r] = recurrences[r].p;
        p2[r] = p[r] * p[r];
        p4[r] = p2[r] * p2[r];
        carryWeights[r] = Doubles{p[r],         p2[r],         p2[r] * p[r],         p4[r],
                                  p4[r] * p[r], p4[r] * p2[r], p4[r] * p2[r] * p[r], p4[r] * p4[r]};
        previousInputs[r] = zero + recurrences[r].state->previousInput;
        previousOutputs[r] = zero + recurrences[r].state->previousOutput;
    }
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
#pragma GCC unroll 2
        for (int r = 0; r < Count; ++r) {
            Doubles current;
            widen(recurrences[r].x + k, current);
            const Doubles before =
                __builtin_shufflevector(current, previousInputs[r], 15, 0, 1, 2, 3, 4, 5, 6);
            // The last input moves in below this block's inputs. The outputs
            // without their own feedback, then each lane gathers the lanes
            // below it, weighted by the powers of p: the vector moved up by
            // 1, 2 and 4 lanes, zeros (lane 8 of the pair) coming in at the
            // bottom. The carried output is lane 7 spread to every lane.
            Doubles v = a[r] * current + b[r] * before;
            v = v + p[r] * __builtin_shufflevector(v, zero, 8, 0, 1, 2, 3, 4, 5, 6);
            v = v + p2[r] * __builtin_shufflevector(v, zero, 8, 8, 0, 1, 2, 3, 4, 5);
            v = v + p4[r] * __builtin_shufflevector(v, zero, 8, 8, 8, 8, 0, 1, 2, 3);
            v = v + carryWeights[r] * previousOutputs[r];
            const Floats out = __builtin_convertvector(v, Floats);
            __builtin_memcpy(recurrences[r].y + k, &out, sizeof out);
            previousInputs[r] = current;
            previousOutputs[r] = __builtin_shufflevector(v, v, 7, 7, 7, 7, 7, 7, 7, 7);
        }
    }
    for (int r = 0; r < Count; ++r) {
        double previousInput = previousInputs[r][7];
        double previousOutput = previousOutputs[r][7];
        for (int32_t j = k; j < n; ++j) {
            const double current = recurrences[r].x[j];
            const double out = a[r] * current + b[r] * previousInput + p[r] * previousOutput;
            recurrences[r].y[j] = static_cast<float>(out);
            previousInput = current;
            previousOutput = out;
        }
        recurrences[r].state->previousInput = previousInput;
        recurrences[r].state->previousOutput = previousOutput;
    }
}

// The second-order recurrence eight samples at a time (see SecondOrder).
__attribute__((always_inline)) inline void runSecondOrderEights(const SecondOrder& recurrence, int32_t n)
{
    const Doubles zero = {};
    const double b0 = recurrence.b0;
    const double b1 = recurrence.b1;
    const double b2 = recurrence.b2;
    const double a1 = recurrence.a1;
    const double a2 = recurrence.a2;
    // The impulse response of the feedback alone: h[0] = 1, h[1] = -a1, ...
    double h[9];
    h[0] = 1.0;
    h[1] = -a1;
    for (int j = 2; j < 9; ++j)
        h[j] = -a1 * h[j - 1] - a2 * h[j - 2];
    // The weights of the carried y[-1] and y[-2] in lane k: h[k + 1] and
    // -a2 h[k].
    const Doubles weights1 = {h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]};
    const Doubles weights2 = Doubles{h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]} * -a2;
    SecondOrderState& state = *recurrence.state;
    // The last two inputs and outputs sit in lanes 6 and 7.
    Doubles inputs = zero;
    inputs[6] = state.x2;
    inputs[7] = state.x1;
    Doubles outputs = zero;
    outputs[6] = state.y2;
    outputs[7] = state.y1;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        Doubles current;
        widen(recurrence.x + k, current);
        const Doubles before1 = __builtin_shufflevector(current, inputs, 15, 0, 1, 2, 3, 4, 5, 6);
        const Doubles before2 = __builtin_shufflevector(current, inputs, 14, 15, 0, 1, 2, 3, 4, 5);
        // The inputs' part, then each lane gathers the lanes below it
        // weighted by the response (zeros, lane 8 of the pair, come in at
        // the bottom), in two halves that do not wait on each other.
        const Doubles u = b0 * current + b1 * before1 + b2 * before2;
        const Doubles near = u + h[1] * __builtin_shufflevector(u, zero, 8, 0, 1, 2, 3, 4, 5, 6) +
                             h[2] * __builtin_shufflevector(u, zero, 8, 8, 0, 1, 2, 3, 4, 5) +
                             h[3] * __builtin_shufflevector(u, zero, 8, 8, 8, 0, 1, 2, 3, 4);
        const Doubles far = h[4] * __builtin_shufflevector(u, zero, 8, 8, 8, 8, 0, 1, 2, 3) +
                            h[5] * __builtin_shufflevector(u, zero, 8, 8, 8, 8, 8, 0, 1, 2) +
                            h[6] * __builtin_shufflevector(u, zero, 8, 8, 8, 8, 8, 8, 0, 1) +
                            h[7] * __builtin_shufflevector(u, zero, 8, 8, 8, 8, 8, 8, 8, 0);
        const Doubles carried = weights1 * __builtin_shufflevector(outputs, outputs, 7, 7, 7, 7, 7, 7, 7, 7) +
                                weights2 * __builtin_shufflevector(outputs, outputs, 6, 6, 6, 6, 6, 6, 6, 6);
        const Doubles v = (near + far) + carried;
        const Floats out = __builtin_convertvector(v, Floats);
        __builtin_memcpy(recurrence.y + k, &out, sizeof out);
        inputs = current;
        outputs = v;
    }
    state = {inputs[7], inputs[6], outputs[7], outputs[6]};
    plainRunSecondOrder({recurrence.x + k, recurrence.y + k, b0, b1, b2, a1, a2, &state}, n - k);
}

// The difference pair eight samples at a time (see DifferencePair): the
// shared scan as runEights does it, then each output its own part added.
__attribute__((always_inline)) inline void runDifferencePairEights(const DifferencePair& pair, int32_t n)
{
    if (n <= 0)
        return;
    const Doubles zero = {};
    const double a = pair.a;
    const double p = pair.p;
    const double p2 = p * p;
    const double p4 = p2 * p2;
    const double p8 = p4 * p4;
    const Doubles powers = {1.0, p, p2, p2 * p, p4, p4 * p, p4 * p2, p4 * p2 * p};
    const Doubles carryWeights = powers * p;
    const float* x = pair.x;
    // Each output's own part, p^k z_c, in lane k of the eight to come: z_c
    // is its first output, the only one whose difference has the offset.
    Doubles own[2];
    Doubles lastOwn[2];
    for (int c = 0; c < 2; ++c) {
        const State& state = *pair.states[c];
        const double first = static_cast<double>(x[0]) + pair.offsets[c];
        const double z = a * (first - state.previousInput) + p * state.previousOutput;
        own[c] = powers * z;
        lastOwn[c] = own[c];
    }
    // The shared scan starts from nothing: its first difference is 0.
    Doubles previousInputs = zero + static_cast<double>(x[0]);
    Doubles previousOutputs = zero;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        Doubles current;
        widen(x + k, current);
        const Doubles before = __builtin_shufflevector(current, previousInputs, 15, 0, 1, 2, 3, 4, 5, 6);
        Doubles v = a * (current - before);
        v = v + p * __builtin_shufflevector(v, zero, 8, 0, 1, 2, 3, 4, 5, 6);
        v = v + p2 * __builtin_shufflevector(v, zero, 8, 8, 0, 1, 2, 3, 4, 5);
        v = v + p4 * __builtin_shufflevector(v, zero, 8, 8, 8, 8, 0, 1, 2, 3);
        v = v + carryWeights * previousOutputs;
        for (int c = 0; c < 2; ++c) {
            const Floats out = __builtin_convertvector(v + own[c], Floats);
            __builtin_memcpy(pair.y[c] + k, &out, sizeof out);
            lastOwn[c] = own[c];
            own[c] = own[c] * p8;
        }
        previousInputs = current;
        previousOutputs = __builtin_shufflevector(v, v, 7, 7, 7, 7, 7, 7, 7, 7);
    }
    double shared = previousOutputs[7];
    double previous = previousInputs[7];
    double ownNow[2] = {own[0][0], own[1][0]};
    double ownLast[2] = {lastOwn[0][7], lastOwn[1][7]};
    for (int32_t j = k; j < n; ++j) {
        const double current = x[j];
        shared = a * (current - previous) + p * shared;
        previous = current;
        for (int c = 0; c < 2; ++c) {
            pair.y[c][j] = static_cast<float>(shared + ownNow[c]);
            ownLast[c] = ownNow[c];
            ownNow[c] = ownNow[c] * p;
        }
    }
    for (int c = 0; c < 2; ++c) {
        pair.states[c]->previousInput = previous + pair.offsets[c];
        pair.states[c]->previousOutput = shared + ownLast[c];
    }
}

// Sixteen floats.
using Floats16 = float __attribute__((vector_size(64)));

// The single-precision difference sixteen samples at a time (see
// SingleDifference): the differences, then each lane gathers the lanes below
// it weighted by the powers of p (the vector moved up by 1, 2, 4 and 8
// lanes, zeros, lane 16 of the pair, coming in at the bottom), then the
// carried part: the feedback weighted by p^k in the first sixteen, the last
// output by p^(k + 1) in the others.
template <bool WithAddend>
__attribute__((always_inline)) inline void runSingleDifferenceSixteens(const SingleDifference& recurrence,
                                                                       int32_t n)
{
    const Floats16 zero = {};
    const float a = recurrence.a;
    const float p = recurrence.p;
    const float p2 = p * p;
    const float p4 = p2 * p2;
    const float p8 = p4 * p4;
    Floats16 powers;
    float power = 1.0f;
    for (int j = 0; j < 16; ++j) {
        powers[j] = power;
        power = power * p;
    }
    const Floats16 nextPowers = powers * p;
    SingleState& state = *recurrence.state;
    Floats16 previousInputs = zero + state.previousInput;
    Floats16 carried = zero + state.feedback;
    Floats16 weights = powers;
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        Floats16 current;
        __builtin_memcpy(&current, recurrence.x + k, sizeof current);
        if constexpr (WithAddend) {
            Floats16 addend;
            __builtin_memcpy(&addend, recurrence.addend + k, sizeof addend);
            current = current + addend;
        }
        const Floats16 before = __builtin_shufflevector(current, previousInputs, 31, 0, 1, 2, 3, 4, 5, 6, 7,
                                                        8, 9, 10, 11, 12, 13, 14);
        Floats16 v = a * (current - before);
        v = v + p * __builtin_shufflevector(v, zero, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
        v = v + p2 * __builtin_shufflevector(v, zero, 16, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
        v = v + p4 * __builtin_shufflevector(v, zero, 16, 16, 16, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
        v = v + p8 * __builtin_shufflevector(v, zero, 16, 16, 16, 16, 16, 16, 16, 16, 0, 1, 2, 3, 4, 5, 6, 7);
        v = v + weights * carried;
        __builtin_memcpy(recurrence.y + k, &v, sizeof v);
        previousInputs = current;
        carried =
            __builtin_shufflevector(v, v, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15);
        weights = nextPowers;
    }
    float previousInput = previousInputs[15];
    float feedback = k == 0 ? state.feedback : p * carried[15];
    for (; k < n; ++k) {
        const float x = WithAddend ? recurrence.x[k] + recurrence.addend[k] : recurrence.x[k];
        const float y = a * (x - previousInput) + feedback;
        recurrence.y[k] = y;
        previousInput = x;
        feedback = p * y;
    }
    state = {previousInput, feedback};
}

// The form without an addend loads nothing more; each instruction set's
// entry point takes this, inlined into its own target.
__attribute__((always_inline)) inline void runSingleDifferenceEither(const SingleDifference& recurrence,
                                                                     int32_t n)
{
    if (recurrence.addend != nullptr)
        runSingleDifferenceSixteens<true>(recurrence, n);
    else
        runSingleDifferenceSixteens<false>(recurrence, n);
}

void runSse2(const Recurrence& recurrence, int32_t n)
{
    runEights<1>(&recurrence, n);
}

void runPairSse2(const Recurrence* pair, int32_t n)
{
    runEights<2>(pair, n);
}

__attribute__((target("avx2"))) void runAvx2(const Recurrence& recurrence, int32_t n)
{
    runEights<1>(&recurrence, n);
}

__attribute__((target("avx2"))) void runPairAvx2(const Recurrence* pair, int32_t n)
{
    runEights<2>(pair, n);
}

__attribute__((target("avx512f"))) void runAvx512(const Recurrence& recurrence, int32_t n)
{
    runEights<1>(&recurrence, n);
}

__attribute__((target("avx512f"))) void runPairAvx512(const Recurrence* pair, int32_t n)
{
    runEights<2>(pair, n);
}

void runSecondOrderSse2(const SecondOrder& recurrence, int32_t n)
{
    runSecondOrderEights(recurrence, n);
}

__attribute__((target("avx2"))) void runSecondOrderAvx2(const SecondOrder& recurrence, int32_t n)
{
    runSecondOrderEights(recurrence, n);
}

__attribute__((target("avx512f"))) void runSecondOrderAvx512(const SecondOrder& recurrence, int32_t n)
{
    runSecondOrderEights(recurrence, n);
}

void runDifferencePairSse2(const DifferencePair& pair, int32_t n)
{
    runDifferencePairEights(pair, n);
}

__attribute__((target("avx2"))) void runDifferencePairAvx2(const DifferencePair& pair, int32_t n)
{
    runDifferencePairEights(pair, n);
}

__attribute__((target("avx512f"))) void runDifferencePairAvx512(const DifferencePair& pair, int32_t n)
{
    runDifferencePairEights(pair, n);
}

void runSingleDifferenceSse2(const SingleDifference& recurrence, int32_t n)
{
    runSingleDifferenceEither(recurrence, n);
}

__attribute__((target("avx2"))) void runSingleDifferenceAvx2(const SingleDifference& recurrence, int32_t n)
{
    runSingleDifferenceEither(recurrence, n);
}

__attribute__((target("avx512f"))) void runSingleDifferenceAvx512(const SingleDifference& recurrence,
                                                                  int32_t n)
{
    runSingleDifferenceEither(recurrence, n);
}

// The SSE2 forms until the choice is made, which give the same bits.
constinit Forms chosen{
    "SSE2", &runSse2, &runPairSse2, &runSecondOrderSse2, &runDifferencePairSse2, &runSingleDifferenceSse2};
[[maybe_unused]] const bool formsChosen = [] {
    chosen = bestForms();
    return true;
}();

} // namespace

Forms sse2Forms()
{
    return {"SSE2",
            &runSse2,
            &runPairSse2,
            &runSecondOrderSse2,
            &runDifferencePairSse2,
            &runSingleDifferenceSse2};
}

Forms avx2Forms()
{
    return {"AVX2",
            &runAvx2,
            &runPairAvx2,
            &runSecondOrderAvx2,
            &runDifferencePairAvx2,
            &runSingleDifferenceAvx2};
}

Forms avx512Forms()
{
    return {"AVX-512",
            &runAvx512,
            &runPairAvx512,
            &runSecondOrderAvx512,
            &runDifferencePairAvx512,
            &runSingleDifferenceAvx512};
}

Forms bestForms()
{
    if (signalvectorkernels::hasAvx512())
        return avx512Forms();
    if (signalvectorkernels::hasAvx2())
        return avx2Forms();
    return sse2Forms();
}

void run(const Recurrence& recurrence, int32_t n)
{
    chosen.run(recurrence, n);
}

void runPair(const Recurrence* pair, int32_t n)
{
    chosen.runPair(pair, n);
}

void runSecondOrder(const SecondOrder& recurrence, int32_t n)
{
    chosen.runSecondOrder(recurrence, n);
}

void runDifferencePair(const DifferencePair& pair, int32_t n)
{
    chosen.runDifferencePair(pair, n);
}

void runSingleDifference(const SingleDifference& recurrence, int32_t n)
{
    chosen.runSingleDifference(recurrence, n);
}

void plainRun(const Recurrence& recurrence, int32_t n)
{
    State& state = *recurrence.state;
    for (int32_t k = 0; k < n; ++k) {
        const double current = recurrence.x[k];
        const double out =
            recurrence.a * current + recurrence.b * state.previousInput + recurrence.p * state.previousOutput;
        recurrence.y[k] = static_cast<float>(out);
        state.previousInput = current;
        state.previousOutput = out;
    }
}

void plainRunSecondOrder(const SecondOrder& recurrence, int32_t n)
{
    SecondOrderState& state = *recurrence.state;
    for (int32_t k = 0; k < n; ++k) {
        const double x = recurrence.x[k];
        const double y = recurrence.b0 * x + recurrence.b1 * state.x1 + recurrence.b2 * state.x2 -
                         recurrence.a1 * state.y1 - recurrence.a2 * state.y2;
        recurrence.y[k] = static_cast<float>(y);
        state = {x, state.x1, y, state.y1};
    }
}

void plainRunDifferencePair(const DifferencePair& pair, int32_t n)
{
    for (int c = 0; c < 2; ++c) {
        State& state = *pair.states[c];
        for (int32_t k = 0; k < n; ++k) {
            const double current = static_cast<double>(pair.x[k]) + pair.offsets[c];
            const double out = pair.a * (current - state.previousInput) + pair.p * state.previousOutput;
            pair.y[c][k] = static_cast<float>(out);
            state.previousInput = current;
            state.previousOutput = out;
        }
    }
}

} // namespace recurrencekernels
