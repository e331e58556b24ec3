#include "Portable/dsp/RecurrenceKernels.h"

#include "Portable/dsp/SignalVectorKernels.h"
#include "Portable/dsp/VectorParts.h"

#include <utility>

namespace recurrencekernels {

namespace {

using namespace vectorparts;

// Count recurrences side by side over the same n samples, so that while one
// waits for its carried output the others proceed.
template <int Count, int Width>
__attribute__((always_inline)) inline void runEights(const Recurrence* recurrences, int32_t n)
{
    using V = Doubles<Width>;
    const V zero{};
    double a[Count];
    double b[Count];
    double p[Count];
    double p2[Count];
    double p4[Count];
    // The weight of the carried output in each lane: p^(k + 1).
    V carryWeights[Count];
    // The last input and the last output of each, in every lane.
    V previousInputs[Count];
    V previousOutputs[Count];
    for (int r = 0; r < Count; ++r) {
        a[r] = recurrences[r].a;
        b[r] = recurrences[r].b;
        p[r] = recurrences[r].p;
        p2[r] = p[r] * p[r];
        p4[r] = p2[r] * p2[r];
        const double weights[8] = {p[r],         p2[r],         p2[r] * p[r],         p4[r],
                                   p4[r] * p[r], p4[r] * p2[r], p4[r] * p2[r] * p[r], p4[r] * p4[r]};
        carryWeights[r] = lanesOf<V>(weights);
        previousInputs[r] = splat<V>(recurrences[r].state->previousInput);
        previousOutputs[r] = splat<V>(recurrences[r].state->previousOutput);
    }
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
#pragma GCC unroll 2
        for (int r = 0; r < Count; ++r) {
            V current;
            widen(recurrences[r].x + k, current);
            const V before = up<1>(current, previousInputs[r]);
            // The last input moves in below this block's inputs. The outputs
            // without their own feedback, then each lane gathers the lanes
            // below it, weighted by the powers of p: the vector moved up by
            // 1, 2 and 4 lanes, zeros coming in at the bottom. The carried
            // output is lane 7 spread to every lane.
            V v = a[r] * current + b[r] * before;
            v = v + p[r] * up<1>(v, zero);
            v = v + p2[r] * up<2>(v, zero);
            v = v + p4[r] * up<4>(v, zero);
            v = v + carryWeights[r] * previousOutputs[r];
            narrow(v, recurrences[r].y + k);
            previousInputs[r] = current;
            previousOutputs[r] = spread<7>(v);
        }
    }
    for (int r = 0; r < Count; ++r) {
        double previousInput = lane(previousInputs[r], 7);
        double previousOutput = lane(previousOutputs[r], 7);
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
template <int Width>
__attribute__((always_inline)) inline void runSecondOrderEights(const SecondOrder& recurrence, int32_t n)
{
    using V = Doubles<Width>;
    const V zero{};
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
    const double response1[8] = {h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]};
    const double response0[8] = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]};
    const V weights1 = lanesOf<V>(response1);
    const V weights2 = lanesOf<V>(response0) * splat<V>(-a2);
    SecondOrderState& state = *recurrence.state;
    // The last two inputs and outputs sit in lanes 6 and 7.
    V inputs = zero;
    setLane(inputs, 6, state.x2);
    setLane(inputs, 7, state.x1);
    V outputs = zero;
    setLane(outputs, 6, state.y2);
    setLane(outputs, 7, state.y1);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        V current;
        widen(recurrence.x + k, current);
        const V before1 = up<1>(current, inputs);
        const V before2 = up<2>(current, inputs);
        // The inputs' part, then each lane gathers the lanes below it
        // weighted by the response (zeros come in at the bottom), in two
        // halves that do not wait on each other.
        const V u = b0 * current + b1 * before1 + b2 * before2;
        const V near = u + h[1] * up<1>(u, zero) + h[2] * up<2>(u, zero) + h[3] * up<3>(u, zero);
        const V far =
            h[4] * up<4>(u, zero) + h[5] * up<5>(u, zero) + h[6] * up<6>(u, zero) + h[7] * up<7>(u, zero);
        const V carried = weights1 * spread<7>(outputs) + weights2 * spread<6>(outputs);
        const V v = (near + far) + carried;
        narrow(v, recurrence.y + k);
        inputs = current;
        outputs = v;
    }
    state = {lane(inputs, 7), lane(inputs, 6), lane(outputs, 7), lane(outputs, 6)};
    plainRunSecondOrder({recurrence.x + k, recurrence.y + k, b0, b1, b2, a1, a2, &state}, n - k);
}

// The inputs of the difference pair one sample back from k (k > 0),
// widened as widen does. Through a pointer the compilers cannot relate to
// x + k: knowing that the two eights overlap, they gathered both from
// single lanes instead of loading and widening each in one instruction.
template <int Width>
__attribute__((always_inline)) inline void widenOneBack(const float* x, int32_t k, Doubles<Width>& out)
{
    const float* back = x + k - 1;
    asm("" : "+r"(back));
    widen(back, out);
}

// The difference pair eight samples at a time (see DifferencePair): the
// shared scan as runEights does it, then each output its own part added.
// After the first eight, the inputs one sample back are loaded as they are
// (widened again, the same doubles) rather than moved up a lane from the
// eight's inputs, which takes shuffles across the parts. The lane weights
// are built in registers: lanesOf copies them through memory, and a whole
// part loaded from scalars just stored there waits until they reach the
// cache. Everything the loop reads of pair is copied first: the compilers
// cannot tell that the stores through y leave it alone.
template <int Width>
__attribute__((always_inline)) inline void runDifferencePairEights(const DifferencePair& pair, int32_t n)
{
    using V = Doubles<Width>;
    if (n <= 0)
        return;
    const V zero{};
    const double a = pair.a;
    const double p = pair.p;
    const double p2 = p * p;
    const double p4 = p2 * p2;
    const double p8 = p4 * p4;
    const double powerValues[8] = {1.0, p, p2, p2 * p, p4, p4 * p, p4 * p2, p4 * p2 * p};
    V powers;
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        for (int q = 0; q < powers.partCount; ++q)
            powers.parts[q] = typename V::Part{powerValues[q * Width + static_cast<int>(I)]...};
    }
    (std::make_index_sequence<Width>());
    const V carryWeights = powers * splat<V>(p);
    const V p8s = splat<V>(p8);
    const float* const x = pair.x;
    float* const y0 = pair.y[0];
    float* const y1 = pair.y[1];
    // Each output's own part, p^k z_c, in lane k of the eight at hand: z_c
    // is its first output, the only one whose difference has the offset.
    V own[2];
    for (int c = 0; c < 2; ++c) {
        const State& state = *pair.states[c];
        const double first = static_cast<double>(x[0]) + pair.offsets[c];
        const double z = a * (first - state.previousInput) + p * state.previousOutput;
        own[c] = powers * splat<V>(z);
    }
    // The shared scan starts from nothing: its first difference is 0.
    V previousOutputs = zero;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        V current;
        widen(x + k, current);
        V before;
        if (k == 0) {
            before = up<1>(current, splat<V>(static_cast<double>(x[0])));
        } else {
            widenOneBack(x, k, before);
            own[0] = own[0] * p8s;
            own[1] = own[1] * p8s;
        }
        V v = a * (current - before);
        v = v + p * up<1>(v, zero);
        v = v + p2 * up<2>(v, zero);
        v = v + p4 * up<4>(v, zero);
        v = v + carryWeights * previousOutputs;
        narrow(v + own[0], y0 + k);
        narrow(v + own[1], y1 + k);
        previousOutputs = spread<7>(v);
    }
    // own holds the parts of the last eight, if one ran; the next sample's
    // is lane 0 a further p^8 on.
    double shared = lane(previousOutputs, 7);
    double previous = x[k == 0 ? 0 : k - 1];
    double ownNow[2];
    double ownLast[2];
    for (int c = 0; c < 2; ++c) {
        ownNow[c] = k == 0 ? lane(own[c], 0) : lane(own[c], 0) * p8;
        ownLast[c] = lane(own[c], 7);
    }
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

// The single-precision difference sixteen samples at a time (see
// SingleDifference): the differences, then each lane gathers the lanes below
// it weighted by the powers of p (the vector moved up by 1, 2, 4 and 8
// lanes, zeros coming in at the bottom), then the carried part: the feedback
// weighted by p^k in the first sixteen, the last output by p^(k + 1) in the
// others.
template <bool WithAddend, int Width>
__attribute__((always_inline)) inline void runSingleDifferenceSixteens(const SingleDifference& recurrence,
                                                                       int32_t n)
{
    using V = Lanes<float, 16, Width>;
    const V zero{};
    const float a = recurrence.a;
    const float p = recurrence.p;
    const float p2 = p * p;
    const float p4 = p2 * p2;
    const float p8 = p4 * p4;
    float powerValues[16];
    float power = 1.0f;
    for (int j = 0; j < 16; ++j) {
        powerValues[j] = power;
        power = power * p;
    }
    const V powers = lanesOf<V>(powerValues);
    const V nextPowers = powers * splat<V>(p);
    SingleState& state = *recurrence.state;
    V previousInputs = splat<V>(state.previousInput);
    V carried = splat<V>(state.feedback);
    V weights = powers;
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        V current;
        load(recurrence.x + k, current);
        if constexpr (WithAddend) {
            V addend;
            load(recurrence.addend + k, addend);
            current = current + addend;
        }
        const V before = up<1>(current, previousInputs);
        V v = a * (current - before);
        v = v + p * up<1>(v, zero);
        v = v + p2 * up<2>(v, zero);
        v = v + p4 * up<4>(v, zero);
        v = v + p8 * up<8>(v, zero);
        v = v + weights * carried;
        store(v, recurrence.y + k);
        previousInputs = current;
        carried = spread<15>(v);
        weights = nextPowers;
    }
    float previousInput = lane(previousInputs, 15);
    float feedback = k == 0 ? state.feedback : p * lane(carried, 15);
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
template <int Width>
__attribute__((always_inline)) inline void runSingleDifferenceEither(const SingleDifference& recurrence,
                                                                     int32_t n)
{
    if (recurrence.addend != nullptr)
        runSingleDifferenceSixteens<true, Width>(recurrence, n);
    else
        runSingleDifferenceSixteens<false, Width>(recurrence, n);
}

void runSse2(const Recurrence& recurrence, int32_t n)
{
    runEights<1, 2>(&recurrence, n);
}

void runPairSse2(const Recurrence* pair, int32_t n)
{
    runEights<2, 2>(pair, n);
}

__attribute__((target("avx2"))) void runAvx2(const Recurrence& recurrence, int32_t n)
{
    runEights<1, 4>(&recurrence, n);
}

__attribute__((target("avx2"))) void runPairAvx2(const Recurrence* pair, int32_t n)
{
    runEights<2, 4>(pair, n);
}

__attribute__((target("avx512f"))) void runAvx512(const Recurrence& recurrence, int32_t n)
{
    runEights<1, 8>(&recurrence, n);
}

__attribute__((target("avx512f"))) void runPairAvx512(const Recurrence* pair, int32_t n)
{
    runEights<2, 8>(pair, n);
}

void runSecondOrderSse2(const SecondOrder& recurrence, int32_t n)
{
    runSecondOrderEights<2>(recurrence, n);
}

__attribute__((target("avx2"))) void runSecondOrderAvx2(const SecondOrder& recurrence, int32_t n)
{
    runSecondOrderEights<4>(recurrence, n);
}

__attribute__((target("avx512f"))) void runSecondOrderAvx512(const SecondOrder& recurrence, int32_t n)
{
    runSecondOrderEights<8>(recurrence, n);
}

void runDifferencePairSse2(const DifferencePair& pair, int32_t n)
{
    runDifferencePairEights<2>(pair, n);
}

__attribute__((target("avx2"))) void runDifferencePairAvx2(const DifferencePair& pair, int32_t n)
{
    runDifferencePairEights<4>(pair, n);
}

__attribute__((target("avx512f"))) void runDifferencePairAvx512(const DifferencePair& pair, int32_t n)
{
    runDifferencePairEights<8>(pair, n);
}

void runSingleDifferenceSse2(const SingleDifference& recurrence, int32_t n)
{
    runSingleDifferenceEither<4>(recurrence, n);
}

__attribute__((target("avx2"))) void runSingleDifferenceAvx2(const SingleDifference& recurrence, int32_t n)
{
    runSingleDifferenceEither<8>(recurrence, n);
}

__attribute__((target("avx512f"))) void runSingleDifferenceAvx512(const SingleDifference& recurrence,
                                                                  int32_t n)
{
    runSingleDifferenceEither<16>(recurrence, n);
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
