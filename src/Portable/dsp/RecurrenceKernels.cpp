#include "Portable/dsp/RecurrenceKernels.h"

#include "Portable/dsp/SignalVectorKernels.h"
#include "Portable/dsp/VectorParts.h"

#include <algorithm>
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

// value in every lane of a part of two or four (0 + value, as splat has it,
// would take an addition before the spreading). Given back through a
// reference, as widen does.
template <typename Part>
__attribute__((always_inline)) inline void spreadOver(const double& value, Part& out)
{
    const Part one = {value};
    if constexpr (sizeof(Part) == 2 * sizeof(double))
        out = __builtin_shufflevector(one, one, 0, 0);
    else
        out = __builtin_shufflevector(one, one, 0, 0, 0, 0);
}

// x[j] weighed by the weights of lanes K0 on for it, in the Part's width.
template <int K0, int J, typename Part>
__attribute__((always_inline)) inline void weighed(const double* x, const SecondOrderWeights& w, Part& out)
{
    const double* weights = J == -2 ? w.previous2 + K0 : J == -1 ? w.previous1 + K0 : w.inputs + 3 + K0 - J;
    Part weight;
    __builtin_memcpy(&weight, weights, sizeof weight);
    Part input;
    spreadOver(x[J], input);
    out = input * weight;
}

// The inputs' part of the outputs of lanes K0 on: in the first half of the
// eight the inputs from x[-2] to x[3], in the second to x[7], in that order
// of sums.
template <int K0, typename Part>
__attribute__((always_inline)) inline void inputSum(const double* x, const SecondOrderWeights& w, Part& out)
{
    Part t[10];
    [&]<int... J>(std::integer_sequence<int, J...>)
    {
        ((J < (K0 < 4 ? 6 : 10) ? weighed<K0, J - 2>(x, w, t[J]) : void()), ...);
    }
    (std::make_integer_sequence<int, 10>());
    const Part early = (t[0] + t[1]) + (t[2] + t[3]);
    if constexpr (K0 < 4)
        out = early + (t[4] + t[5]);
    else
        out = (early + ((t[4] + t[5]) + (t[6] + t[7]))) + (t[8] + t[9]);
}

// The second-order recurrence eight samples at a time (see SecondOrder), in
// parts of at most four lanes: each half of the eight sums its own inputs,
// and a part never spans the two. The block's inputs go into doubles first
// (the two carried before them), so that each input is spread over a
// part's lanes as it is read. The next eight wait only on the last two
// outputs, taken from the last part as it stands before rounding (found on
// their own in a pair of lanes, they cost more instructions than the
// shorter wait saved).
template <int Width>
__attribute__((always_inline)) inline void runSecondOrderEights(const SecondOrder& recurrence, int32_t n)
{
    static_assert(Width == 2 || Width == 4);
    using Part = typename PartOf<double, Width>::Type;
    using FloatPart = typename PartOf<float, Width>::Type;
    using Pair = typename PartOf<double, 2>::Type;
    constexpr int partCount = 8 / Width;
    constexpr int chunk = 64;
    SecondOrderState& state = *recurrence.state;
    int32_t k = 0;
    if (n >= 8) {
        SecondOrderWeights found;
        if (recurrence.weights == nullptr)
            found =
                secondOrderWeights(recurrence.b0, recurrence.b1, recurrence.b2, recurrence.a1, recurrence.a2);
        const SecondOrderWeights& w = recurrence.weights != nullptr ? *recurrence.weights : found;
        // Outputs 6 and 7 of the eight before.
        Pair last = {state.y2, state.y1};
        // x[j] of the chunk at xs[2 + j].
        alignas(64) double xs[2 + chunk];
        xs[0] = state.x2;
        xs[1] = state.x1;
        float* const out = recurrence.y;
        while (k + 8 <= n) {
            const int32_t length = std::min<int32_t>(chunk, (n - k) & ~7);
            for (int32_t j = 0; j < length; ++j)
                xs[2 + j] = recurrence.x[k + j];
            for (int32_t i = 0; i < length; i += 8) {
                const double* x = xs + i + 2;
                Part y1;
                Part y2;
                spreadOver(last[1], y1);
                spreadOver(last[0], y2);
                Part sums[partCount];
                [&]<int... Q>(std::integer_sequence<int, Q...>)
                {
                    (inputSum<Q * Width>(x, w, sums[Q]), ...);
                }
                (std::make_integer_sequence<int, partCount>());
                Part outputs[partCount];
                for (int q = 0; q < partCount; ++q) {
                    Part c1;
                    Part c2;
                    __builtin_memcpy(&c1, w.carried1 + q * Width, sizeof c1);
                    __builtin_memcpy(&c2, w.carried2 + q * Width, sizeof c2);
                    outputs[q] = sums[q] + (c1 * y1 + c2 * y2);
                    const FloatPart v = __builtin_convertvector(outputs[q], FloatPart);
                    __builtin_memcpy(out + k + i + q * Width, &v, sizeof v);
                }
                if constexpr (Width == 2)
                    last = outputs[3];
                else
                    last = __builtin_shufflevector(outputs[1], outputs[1], 2, 3);
            }
            xs[0] = xs[length];
            xs[1] = xs[length + 1];
            k += length;
        }
        state = {xs[1], xs[0], last[1], last[0]};
    }
    plainRunSecondOrder({recurrence.x + k, recurrence.y + k, recurrence.b0, recurrence.b1, recurrence.b2,
                         recurrence.a1, recurrence.a2, &state},
                        n - k);
}

// The first output of a difference pair's line c (see DifferencePair), the
// only one whose difference holds the offset: in double, so that the noise
// is not lost beside a loud sample, rounded to float once.
float firstOwnOutput(const DifferencePair& pair, int c)
{
    const SingleState& state = *pair.states[c];
    const double first = static_cast<double>(pair.x[0]) + static_cast<double>(pair.offsets[c]);
    return static_cast<float>(static_cast<double>(pair.a) *
                                  (first - static_cast<double>(state.previousInput)) +
                              static_cast<double>(state.feedback));
}

// The states a difference pair leaves after n > 0 samples: lastInput is
// x[n - 1], lastOutputs the outputs y_c[n - 1], as the run holds them in
// registers. Read back from the blocks instead, each waited until the wide
// stores that wrote them had left (the loads cannot take a lane out of a
// store still on its way), and the blocker pair of the delays spent a
// third of its time there.
void storePairStates(const DifferencePair& pair, float lastInput, const float (&lastOutputs)[2])
{
    for (int c = 0; c < 2; ++c) {
        const double last = static_cast<double>(lastInput) + static_cast<double>(pair.offsets[c]);
        *pair.states[c] = {static_cast<float>(last), pair.p * lastOutputs[c]};
    }
}

// The difference pair sixteen samples at a time (see DifferencePair): the
// shared scan as runSingleDifferenceSixteens does it, from nothing, then
// each output its own part added. In float, twice the lanes of double and
// no conversions: the same work as one blocker in half the time, for two.
template <int Width>
__attribute__((always_inline)) inline void runDifferencePairSixteens(const DifferencePair& pair, int32_t n)
{
    using V = Lanes<float, 16, Width>;
    if (n <= 0)
        return;
    const V zero{};
    const float a = pair.a;
    const float p = pair.p;
    const float p2 = p * p;
    const float p4 = p2 * p2;
    const float p8 = p4 * p4;
    const V p16s = splat<V>(p8 * p8);
    SingleDifferencePowers found;
    if (pair.powers == nullptr)
        found = singleDifferencePowers(p);
    V powers;
    load(pair.powers != nullptr ? pair.powers->values : found.values, powers);
    const V nextPowers = powers * splat<V>(p);
    // Everything the loop reads of pair is copied first: the compilers
    // cannot tell that the stores through y leave it alone.
    const float* const x = pair.x;
    float* const y0 = pair.y[0];
    float* const y1 = pair.y[1];
    V own0 = powers * splat<V>(firstOwnOutput(pair, 0));
    V own1 = powers * splat<V>(firstOwnOutput(pair, 1));
    V previousInputs = splat<V>(x[0]);
    V carried = zero;
    V outputs0 = zero;
    V outputs1 = zero;
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        V current;
        load(x + k, current);
        V v = a * (current - up<1>(current, previousInputs));
        v = v + p * up<1>(v, zero);
        v = v + p2 * up<2>(v, zero);
        v = v + p4 * up<4>(v, zero);
        v = v + p8 * up<8>(v, zero);
        v = v + nextPowers * carried;
        outputs0 = v + own0;
        outputs1 = v + own1;
        store(outputs0, y0 + k);
        store(outputs1, y1 + k);
        own0 = own0 * p16s;
        own1 = own1 * p16s;
        previousInputs = current;
        carried = spread<15>(v);
    }
    float shared = lane(carried, 15);
    float previous = lane(previousInputs, 15);
    float ownNow0 = lane(own0, 0);
    float ownNow1 = lane(own1, 0);
    float last[2] = {lane(outputs0, 15), lane(outputs1, 15)};
    for (; k < n; ++k) {
        const float current = x[k];
        shared = a * (current - previous) + p * shared;
        previous = current;
        last[0] = shared + ownNow0;
        last[1] = shared + ownNow1;
        y0[k] = last[0];
        y1[k] = last[1];
        ownNow0 = ownNow0 * p;
        ownNow1 = ownNow1 * p;
    }
    // previous is x[n - 1]: the last lane of the last sixteen, or the tail's
    // last sample.
    storePairStates(pair, previous, last);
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
    // The powers, as singleDifferencePowers finds them, best found once by
    // the owner: found here, each power is stored alone and the vector of
    // them read back at once, which waits until every store has gone out.
    SingleDifferencePowers found;
    if (recurrence.powers == nullptr)
        found = singleDifferencePowers(p);
    V powers;
    load(recurrence.powers != nullptr ? recurrence.powers->values : found.values, powers);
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

// Parts of four as in the AVX2 form: a part of eight would span both
// halves of the eight outputs.
__attribute__((target("avx512f"))) void runSecondOrderAvx512(const SecondOrder& recurrence, int32_t n)
{
    runSecondOrderEights<4>(recurrence, n);
}

void runDifferencePairSse2(const DifferencePair& pair, int32_t n)
{
    runDifferencePairSixteens<4>(pair, n);
}

__attribute__((target("avx2"))) void runDifferencePairAvx2(const DifferencePair& pair, int32_t n)
{
    runDifferencePairSixteens<8>(pair, n);
}

__attribute__((target("avx512f"))) void runDifferencePairAvx512(const DifferencePair& pair, int32_t n)
{
    runDifferencePairSixteens<16>(pair, n);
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

SecondOrderWeights secondOrderWeights(double b0, double b1, double b2, double a1, double a2)
{
    double h[9];
    h[0] = 1.0;
    h[1] = -a1;
    for (int j = 2; j < 9; ++j)
        h[j] = -a1 * h[j - 1] - a2 * h[j - 2];
    SecondOrderWeights out{};
    for (int m = 0; m < 8; ++m) {
        double g = b0 * h[m];
        if (m >= 1)
            g = g + b1 * h[m - 1];
        if (m >= 2)
            g = g + b2 * h[m - 2];
        out.inputs[3 + m] = g;
    }
    for (int k = 0; k < 8; ++k) {
        out.previous1[k] = k >= 1 ? b1 * h[k] + b2 * h[k - 1] : b1 * h[k];
        out.previous2[k] = b2 * h[k];
        out.carried1[k] = h[k + 1];
        out.carried2[k] = -a2 * h[k];
    }
    return out;
}

SingleDifferencePowers singleDifferencePowers(float p)
{
    SingleDifferencePowers out;
    float power = 1.0f;
    for (float& value : out.values) {
        value = power;
        power = power * p;
    }
    return out;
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
    if (n <= 0)
        return;
    const float a = pair.a;
    const float p = pair.p;
    const float p2 = p * p;
    const float p4 = p2 * p2;
    const float p8 = p4 * p4;
    const float p16 = p8 * p8;
    const float steps[4] = {p, p2, p4, p8};
    const SingleDifferencePowers powers = singleDifferencePowers(p);
    float own[2][16];
    for (int c = 0; c < 2; ++c) {
        const float z = firstOwnOutput(pair, c);
        for (int i = 0; i < 16; ++i)
            own[c][i] = powers.values[i] * z;
    }
    const float* x = pair.x;
    float previous = x[0];
    float carried = 0.0f;
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        float v[16];
        for (int i = 0; i < 16; ++i)
            v[i] = a * (x[k + i] - (i == 0 ? previous : x[k + i - 1]));
        for (int step = 0; step < 4; ++step) {
            const int shift = 1 << step;
            float moved[16];
            for (int i = 0; i < 16; ++i)
                moved[i] = i >= shift ? v[i - shift] : 0.0f;
            for (int i = 0; i < 16; ++i)
                v[i] = v[i] + steps[step] * moved[i];
        }
        for (int i = 0; i < 16; ++i)
            v[i] = v[i] + (powers.values[i] * p) * carried;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 16; ++i) {
                pair.y[c][k + i] = v[i] + own[c][i];
                own[c][i] = own[c][i] * p16;
            }
        previous = x[k + 15];
        carried = v[15];
    }
    float shared = carried;
    float ownNow[2] = {own[0][0], own[1][0]};
    for (; k < n; ++k) {
        shared = a * (x[k] - previous) + p * shared;
        previous = x[k];
        for (int c = 0; c < 2; ++c) {
            pair.y[c][k] = shared + ownNow[c];
            ownNow[c] = ownNow[c] * p;
        }
    }
    storePairStates(pair, previous, {pair.y[0][n - 1], pair.y[1][n - 1]});
}

} // namespace recurrencekernels
