// The first-order recurrences taken eight samples at a time: every form
// against the plain loop, sample by sample, over random input at odd lengths
// and unaligned starts, carried across blocks; every form bit for bit like
// every other; and the tap and blocker that use them against their
// sample-by-sample forms.

#include "Portable/dsp/RecurrenceKernels.h"
#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/DelayLine.h"
#include "Portable/dsp/SignalVectorKernels.h"
#include "Support/KernelForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using recurrencekernels::Forms;
using recurrencekernels::State;

std::vector<Forms> formsToTest()
{
    return testsupport::formsThisProcessorRuns(recurrencekernels::sse2Forms(), recurrencekernels::avx2Forms(),
                                               recurrencekernels::avx512Forms());
}

std::vector<float> noise(std::size_t n, uint32_t seed, float scale = 1.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v)
        x = sample(random);
    return v;
}

// The coefficients the owners use: allpasses of the fractional delays the
// taps can have, the DC blocker, and one that rings for long.
struct Coefficients
{
    const char* what;
    double a;
    double b;
    double p;
};

const Coefficients coefficientCases[] = {
    {"allpass f = 0.4", 0.4285, 1.0, -0.4285},  {"allpass f = 1", 0.0, 1.0, -0.0},
    {"allpass f = 1.39", -0.1623, 1.0, 0.1623}, {"DC blocker", 0.999827, -0.999827, 0.999655},
    {"slow pole", 0.001, 0.0, 0.9999},
};

// The largest difference between two blocks, relative to the largest
// magnitude of the expected one.
double relativeDifference(const std::vector<float>& got, const std::vector<float>& expected)
{
    double largest = 0.0;
    double difference = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        largest = std::max(largest, static_cast<double>(std::fabs(expected[i])));
        difference = std::max(difference, std::fabs(static_cast<double>(got[i]) - expected[i]));
    }
    return largest > 0.0 ? difference / largest : difference;
}

// Every instruction-set form's output of one case, in formsToTest()'s
// order, is the first form's to the bit.
void expectEveryFormGivesTheSameBits(const std::vector<std::vector<float>>& outputs)
{
    for (std::size_t f = 1; f < outputs.size(); ++f)
        ASSERT_EQ(0, std::memcmp(outputs[f].data(), outputs[0].data(), outputs[0].size() * sizeof(float)))
            << formsToTest()[f].name << " differs from " << formsToTest()[0].name;
}

TEST(RecurrenceKernelsTest, EveryFormFollowsThePlainLoopAcrossBlocksOfEveryLength)
{
    const std::vector<float> input = noise(4096 + 8, 7);
    for (const Coefficients& c : coefficientCases)
        for (const int32_t blockLength : {1, 3, 7, 8, 9, 17, 63, 64})
            for (const int32_t offset : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message()
                             << c.what << " blocks of " << blockLength << " from " << offset);
                const int32_t total = 2048;
                const float* x = input.data() + offset;
                std::vector<float> expected(total);
                State plainState{0.25, -0.5};
                for (int32_t k = 0; k < total; k += blockLength)
                    recurrencekernels::plainRun({x + k, expected.data() + k, c.a, c.b, c.p, &plainState},
                                                std::min(blockLength, total - k));
                std::vector<std::vector<float>> outputs;
                for (const Forms& forms : formsToTest()) {
                    // Written at an unaligned place too.
                    std::vector<float> store(total + 4, -7.0f);
                    float* y = store.data() + offset;
                    State state{0.25, -0.5};
                    for (int32_t k = 0; k < total; k += blockLength)
                        forms.run({x + k, y + k, c.a, c.b, c.p, &state}, std::min(blockLength, total - k));
                    std::vector<float> got(y, y + total);
                    EXPECT_LT(relativeDifference(got, expected), 1e-6) << forms.name;
                    EXPECT_NEAR(state.previousInput, plainState.previousInput, 0.0) << forms.name;
                    EXPECT_NEAR(state.previousOutput, plainState.previousOutput,
                                1e-6 * std::max(1.0, std::fabs(plainState.previousOutput)))
                        << forms.name;
                    EXPECT_EQ(store[static_cast<std::size_t>(offset + total)], -7.0f)
                        << "written past the end";
                    outputs.push_back(got);
                }
                expectEveryFormGivesTheSameBits(outputs);
            }
}

TEST(RecurrenceKernelsTest, InPlaceGivesWhatSeparateBlocksGive)
{
    const std::vector<float> input = noise(67, 11);
    for (const Forms& forms : formsToTest()) {
        SCOPED_TRACE(forms.name);
        std::vector<float> separate(input.size());
        State a{};
        forms.run({input.data(), separate.data(), 0.3, 1.0, -0.3, &a}, static_cast<int32_t>(input.size()));
        std::vector<float> inPlace = input;
        State b{};
        forms.run({inPlace.data(), inPlace.data(), 0.3, 1.0, -0.3, &b}, static_cast<int32_t>(inPlace.size()));
        EXPECT_EQ(inPlace, separate);
    }
}

// Two recurrences side by side give, bit for bit, what each gives alone, in
// every form, whatever the coefficients of the other.
TEST(RecurrenceKernelsTest, APairGivesWhatEachGivesAlone)
{
    const std::vector<float> first = noise(301, 12);
    const std::vector<float> second = noise(301, 13);
    for (const Forms& forms : formsToTest())
        for (const int32_t n : {0, 5, 8, 64, 299}) {
            SCOPED_TRACE(testing::Message() << forms.name << " n " << n);
            std::vector<float> alone[2] = {std::vector<float>(301, 3.0f), std::vector<float>(301, 3.0f)};
            State aloneStates[2] = {{0.1, 0.2}, {-0.3, 0.4}};
            forms.run({first.data(), alone[0].data(), 0.999827, -0.999827, 0.999655, &aloneStates[0]}, n);
            forms.run({second.data() + 1, alone[1].data(), 0.2, 1.0, -0.2, &aloneStates[1]}, n);
            std::vector<float> paired[2] = {std::vector<float>(301, 3.0f), std::vector<float>(301, 3.0f)};
            State pairedStates[2] = {{0.1, 0.2}, {-0.3, 0.4}};
            const recurrencekernels::Recurrence pair[2] = {
                {first.data(), paired[0].data(), 0.999827, -0.999827, 0.999655, &pairedStates[0]},
                {second.data() + 1, paired[1].data(), 0.2, 1.0, -0.2, &pairedStates[1]}};
            forms.runPair(pair, n);
            for (int r = 0; r < 2; ++r) {
                EXPECT_EQ(0, std::memcmp(paired[r].data(), alone[r].data(), paired[r].size() * sizeof(float)))
                    << r;
                EXPECT_EQ(pairedStates[r].previousInput, aloneStates[r].previousInput) << r;
                EXPECT_EQ(pairedStates[r].previousOutput, aloneStates[r].previousOutput) << r;
            }
        }
}

// Two DC blockers over one input plus an offset of each (a block's noise):
// every form, to the bit, as the lane-by-lane steps of the plain form, and
// that within float rounding of two sample-by-sample blockers over the
// input plus each offset (in double), over random input and offsets, at
// odd lengths and unaligned starts, carried across blocks whose offsets
// change; over input that sits on a large constant, where the differences
// are small beside the samples; and through a NaN and an infinity, which
// every form passes on alike.
TEST(RecurrenceKernelsTest, ADifferencePairIsItsPlainFormToTheBitAndTwoBlockersWithinRounding)
{
    const std::vector<float> noisy = noise(4096 + 8, 23);
    std::vector<float> raised = noise(4096 + 8, 24, 0.01f);
    for (float& x : raised)
        x += 0.75f;
    std::vector<float> broken = noise(4096 + 8, 25);
    broken[700] = std::numeric_limits<float>::quiet_NaN();
    broken[1500] = std::numeric_limits<float>::infinity();
    const std::vector<float> offsets = noise(2 * 4096, 29, 3.05e-8f);
    const struct
    {
        const char* what;
        const std::vector<float>* input;
        float a;
        float p;
    } cases[] = {
        {"DC blocker", &noisy, DcBlocker::inputGain_, DcBlocker::feedbackGain_},
        {"DC blocker, raised input", &raised, DcBlocker::inputGain_, DcBlocker::feedbackGain_},
        {"fast pole", &noisy, 0.5f, -0.7f},
        {"DC blocker, a NaN and an infinity", &broken, DcBlocker::inputGain_, DcBlocker::feedbackGain_}};
    const recurrencekernels::SingleState start[2] = {{0.25f, -0.5f}, {-0.125f, 0.75f}};
    for (const auto& c : cases)
        for (const int32_t blockLength : {1, 3, 7, 15, 16, 17, 33, 63, 64})
            for (const int32_t offset : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message()
                             << c.what << ", blocks of " << blockLength << " from " << offset);
                const bool finite = c.input != &broken;
                const int32_t total = 2048;
                const float* x = c.input->data() + offset;
                const recurrencekernels::SingleDifferencePowers powers =
                    recurrencekernels::singleDifferencePowers(c.p);
                auto pairAt = [&](int32_t k, float* first, float* second,
                                  recurrencekernels::SingleState* states, bool withPowers) {
                    recurrencekernels::DifferencePair pair;
                    pair.x = x + k;
                    pair.y[0] = first + k;
                    pair.y[1] = second + k;
                    pair.a = c.a;
                    pair.p = c.p;
                    pair.offsets[0] = offsets[static_cast<std::size_t>(2 * k)];
                    pair.offsets[1] = offsets[static_cast<std::size_t>(2 * k + 1)];
                    pair.states[0] = &states[0];
                    pair.states[1] = &states[1];
                    pair.powers = withPowers ? &powers : nullptr;
                    return pair;
                };
                std::vector<float> plain[2] = {std::vector<float>(total), std::vector<float>(total)};
                recurrencekernels::SingleState plainStates[2] = {start[0], start[1]};
                for (int32_t k = 0; k < total; k += blockLength)
                    recurrencekernels::plainRunDifferencePair(
                        pairAt(k, plain[0].data(), plain[1].data(), plainStates, false),
                        std::min(blockLength, total - k));

                // Two blockers sample by sample, each over the input plus
                // its offset in double, the state in the blocker's form.
                std::vector<float> blocked[2] = {std::vector<float>(total), std::vector<float>(total)};
                DcBlocker blockers[2];
                for (int r = 0; r < 2; ++r) {
                    blockers[r].previousInput_ = start[r].previousInput;
                    blockers[r].feedback_ = start[r].feedback;
                }
                for (int32_t k = 0; k < total; k += blockLength)
                    for (int r = 0; r < 2; ++r) {
                        double previousInput = blockers[r].previousInput_;
                        float feedback = blockers[r].feedback_;
                        for (int32_t j = k; j < std::min(k + blockLength, total); ++j) {
                            const double current =
                                static_cast<double>(x[j]) + offsets[static_cast<std::size_t>(2 * k + r)];
                            const auto y = static_cast<float>(c.a * (current - previousInput) +
                                                              static_cast<double>(feedback));
                            blocked[r][static_cast<std::size_t>(j)] = y;
                            previousInput = current;
                            feedback = y * c.p;
                        }
                        blockers[r].previousInput_ = static_cast<float>(previousInput);
                        blockers[r].feedback_ = feedback;
                    }
                if (finite) {
                    for (int r = 0; r < 2; ++r) {
                        // A few float roundings of the partial sums per
                        // sample, gathered over the blocker's long memory,
                        // as between the single-precision blocker and it.
                        EXPECT_LT(relativeDifference(plain[r], blocked[r]), 1e-5) << r;
                        EXPECT_EQ(plainStates[r].previousInput, blockers[r].previousInput_) << r;
                        EXPECT_NEAR(plainStates[r].feedback, blockers[r].feedback_,
                                    1e-5 * std::max(1.0f, std::fabs(blockers[r].feedback_)))
                            << r;
                    }
                } else {
                    EXPECT_TRUE(std::isnan(plain[0][1000])) << "the NaN stays in the blocker";
                }

                for (const Forms& forms : formsToTest()) {
                    for (const bool withPowers : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << forms.name << (withPowers ? ", powers given" : ""));
                        // Written at unaligned places too.
                        std::vector<float> stores[2] = {std::vector<float>(total + 4, -7.0f),
                                                        std::vector<float>(total + 4, -7.0f)};
                        float* first = stores[0].data() + offset;
                        float* second = stores[1].data() + 3 - offset;
                        recurrencekernels::SingleState states[2] = {start[0], start[1]};
                        for (int32_t k = 0; k < total; k += blockLength)
                            forms.runDifferencePair(pairAt(k, first, second, states, withPowers),
                                                    std::min(blockLength, total - k));
                        if (finite) {
                            // As bits: a sign of zero counts too.
                            EXPECT_EQ(0, std::memcmp(first, plain[0].data(), total * sizeof(float)));
                            EXPECT_EQ(0, std::memcmp(second, plain[1].data(), total * sizeof(float)));
                            EXPECT_EQ(0, std::memcmp(states, plainStates, sizeof states));
                        } else {
                            // A NaN's sign depends on which operand carried
                            // it in: NaN where the plain form has one, the
                            // same bits everywhere else.
                            for (int r = 0; r < 2; ++r) {
                                const float* got = r == 0 ? first : second;
                                for (int32_t i = 0; i < total; ++i) {
                                    const float want = plain[r][static_cast<std::size_t>(i)];
                                    if (std::isnan(want)) {
                                        ASSERT_TRUE(std::isnan(got[i])) << r << " at " << i;
                                    } else {
                                        ASSERT_EQ(0, std::memcmp(got + i, &want, sizeof want))
                                            << r << " at " << i;
                                    }
                                }
                            }
                        }
                        EXPECT_EQ(stores[0][static_cast<std::size_t>(offset + total)], -7.0f)
                            << "written past the end";
                        EXPECT_EQ(stores[1][static_cast<std::size_t>(3 - offset + total)], -7.0f)
                            << "written past the end";
                        if (offset > 0) {
                            EXPECT_EQ(stores[0][static_cast<std::size_t>(offset - 1)], -7.0f)
                                << "written before the start";
                        }
                    }
                }
            }
}

// The DC blocker's recurrence in float, sixteen at a time: every form
// against the sample-by-sample blocker over random input (and a large
// offset, where the differences are small beside the samples), at odd
// lengths and unaligned starts, carried across blocks; every form bit for
// bit like every other; in place as from another block.
TEST(RecurrenceKernelsTest, TheSingleDifferenceFollowsTheSampleBySampleBlocker)
{
    const std::vector<float> noisy = noise(4096 + 8, 41);
    std::vector<float> offsetNoise = noise(4096 + 8, 43, 0.01f);
    for (float& x : offsetNoise)
        x += 0.75f;
    for (const std::vector<float>* input : {&noisy, static_cast<const std::vector<float>*>(&offsetNoise)})
        for (const int32_t blockLength : {1, 3, 15, 16, 17, 33, 63, 64})
            for (const int32_t offset : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message() << (input == &noisy ? "noise" : "offset") << ", blocks of "
                                                << blockLength << " from " << offset);
                const int32_t total = 4096;
                const float* x = input->data() + offset;
                std::vector<float> expected(total);
                DcBlocker plain;
                plain.previousInput_ = 0.25f;
                plain.feedback_ = -0.5f;
                const DcBlocker start = plain;
                for (int32_t k = 0; k < total; k += blockLength)
                    plain.process(std::min(blockLength, total - k), x + k, expected.data() + k);
                std::vector<std::vector<float>> outputs;
                for (const Forms& forms : formsToTest()) {
                    std::vector<float> store(total + 4, -7.0f);
                    float* y = store.data() + 3 - offset;
                    recurrencekernels::SingleState state{start.previousInput_, start.feedback_};
                    for (int32_t k = 0; k < total; k += blockLength)
                        forms.runSingleDifference(
                            {x + k, y + k, DcBlocker::inputGain_, DcBlocker::feedbackGain_, &state},
                            std::min(blockLength, total - k));
                    std::vector<float> got(y, y + total);
                    // The powers found once by the owner give the same bits
                    // as those the run finds itself, written anywhere.
                    const recurrencekernels::SingleDifferencePowers powers =
                        recurrencekernels::singleDifferencePowers(DcBlocker::feedbackGain_);
                    std::vector<float> elsewhere(total + 1, -7.0f);
                    recurrencekernels::SingleState poweredState{start.previousInput_, start.feedback_};
                    for (int32_t k = 0; k < total; k += blockLength)
                        forms.runSingleDifference({x + k, elsewhere.data() + 1 + k, DcBlocker::inputGain_,
                                                   DcBlocker::feedbackGain_, &poweredState, nullptr, &powers},
                                                  std::min(blockLength, total - k));
                    EXPECT_EQ(0, std::memcmp(elsewhere.data() + 1, y, total * sizeof(float))) << forms.name;
                    EXPECT_EQ(poweredState.previousInput, state.previousInput) << forms.name;
                    EXPECT_EQ(poweredState.feedback, state.feedback) << forms.name;
                    // The blocker's own rounding, gathered over its long
                    // memory, as between the double block form and it.
                    EXPECT_LT(relativeDifference(got, expected), 1e-5) << forms.name;
                    EXPECT_EQ(state.previousInput, plain.previousInput_) << forms.name;
                    EXPECT_NEAR(state.feedback, plain.feedback_, 1e-5) << forms.name;
                    EXPECT_EQ(store[static_cast<std::size_t>(3 - offset + total)], -7.0f)
                        << "written past the end";
                    if (offset < 3) {
                        EXPECT_EQ(store[static_cast<std::size_t>(2 - offset)], -7.0f)
                            << "written before the start";
                    }
                    outputs.push_back(got);
                }
                expectEveryFormGivesTheSameBits(outputs);
            }
    // In place.
    for (const Forms& forms : formsToTest()) {
        SCOPED_TRACE(forms.name);
        std::vector<float> separate(67);
        recurrencekernels::SingleState a{0.1f, 0.2f};
        forms.runSingleDifference({noisy.data(), separate.data(), 0.999827f, 0.999655f, &a}, 67);
        std::vector<float> inPlace(noisy.begin(), noisy.begin() + 67);
        recurrencekernels::SingleState b{0.1f, 0.2f};
        forms.runSingleDifference({inPlace.data(), inPlace.data(), 0.999827f, 0.999655f, &b}, 67);
        EXPECT_EQ(inPlace, separate);
        EXPECT_EQ(a.previousInput, b.previousInput);
        EXPECT_EQ(a.feedback, b.feedback);
    }
}

// With an addend (the owner's noise), every form gives, to the bit, what it
// gives over the input and the addend summed first in float, at odd lengths
// and unaligned starts, in place too.
TEST(RecurrenceKernelsTest, TheSingleDifferenceTakesItsAddendAsASumBeforehand)
{
    const std::vector<float> input = noise(4096 + 8, 47, 0.7f);
    const std::vector<float> addend = noise(4096 + 8, 53, 3.05e-8f);
    for (const Forms& forms : formsToTest())
        for (const int32_t blockLength : {1, 7, 16, 31, 64})
            for (const int32_t offset : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message()
                             << forms.name << " blocks of " << blockLength << " from " << offset);
                const int32_t total = 2048;
                const float* x = input.data() + offset;
                const float* w = addend.data() + 3 - offset;
                std::vector<float> summed(total);
                for (int32_t i = 0; i < total; ++i)
                    summed[static_cast<std::size_t>(i)] = w[i] + x[i];
                std::vector<float> expected(total);
                recurrencekernels::SingleState expectedState{0.5f, -0.25f};
                std::vector<float> got(x, x + total);
                recurrencekernels::SingleState state{0.5f, -0.25f};
                for (int32_t k = 0; k < total; k += blockLength) {
                    const int32_t n = std::min(blockLength, total - k);
                    forms.runSingleDifference(
                        {summed.data() + k, expected.data() + k, 0.999827f, 0.999655f, &expectedState}, n);
                    // In place over a copy of the input.
                    forms.runSingleDifference(
                        {got.data() + k, got.data() + k, 0.999827f, 0.999655f, &state, w + k}, n);
                }
                ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), expected.size() * sizeof(float)));
                EXPECT_EQ(state.previousInput, expectedState.previousInput);
                EXPECT_EQ(state.feedback, expectedState.feedback);
            }
}

// Two DC blockers over one input, each with its own noise, give the samples
// of the pair run over the input with each noise added in float, within
// float rounding, and are left in the same state; over silence, the noise
// alone is what both filter.
TEST(RecurrenceKernelsTest, BlockersOfOneInputFollowThePairOverTheInputWithTheirNoise)
{
    const std::vector<float> loud = noise(20000, 31, 0.9f);
    const std::vector<float> silence(20000, 0.0f);
    for (const std::vector<float>* input : {&loud, &silence})
        for (const int32_t blockLength : {64, 13, 1}) {
            SCOPED_TRACE(testing::Message()
                         << (input == &loud ? "loud" : "silence") << ", blocks of " << blockLength);
            const std::vector<float> noises = noise(2 * input->size(), 37, 3.05e-8f);
            DcBlocker pair[2];
            DcBlocker shared[2];
            std::vector<float> expected[2] = {std::vector<float>(input->size()),
                                              std::vector<float>(input->size())};
            std::vector<float> got[2] = {std::vector<float>(input->size()),
                                         std::vector<float>(input->size())};
            std::vector<float> withNoise[2] = {std::vector<float>(64), std::vector<float>(64)};
            for (std::size_t k = 0; k < input->size(); k += static_cast<std::size_t>(blockLength)) {
                const int32_t n = static_cast<int32_t>(std::min<std::size_t>(blockLength, input->size() - k));
                const float w[2] = {noises[2 * k], noises[2 * k + 1]};
                for (int c = 0; c < 2; ++c)
                    for (int32_t i = 0; i < n; ++i)
                        withNoise[c][static_cast<std::size_t>(i)] =
                            (*input)[k + static_cast<std::size_t>(i)] + w[c];
                DcBlocker::processBlockPair(n, pair[0], withNoise[0].data(), expected[0].data() + k, pair[1],
                                            withNoise[1].data(), expected[1].data() + k);
                DcBlocker::processBlockPairOfOneInput(n, input->data() + k, shared[0], w[0],
                                                      got[0].data() + k, shared[1], w[1], got[1].data() + k);
            }
            for (int c = 0; c < 2; ++c) {
                SCOPED_TRACE(c);
                double largest = 0.0;
                double worst = 0.0;
                for (std::size_t i = 0; i < expected[c].size(); ++i) {
                    largest = std::max(largest, static_cast<double>(std::fabs(expected[c][i])));
                    worst = std::max(worst, std::fabs(static_cast<double>(got[c][i]) - expected[c][i]));
                }
                EXPECT_GT(largest, input == &loud ? 0.5 : 1e-8);
                // The pair of one input sums in float where the pair of two
                // sums in double: a few roundings per sample, which wander
                // apart over the blocker's long memory (as the float block
                // form's from the sample-by-sample one). Over silence only
                // the noise is filtered, far below a rounding of the loud.
                const double tolerance = input == &silence ? 1e-12 : 1e-5;
                EXPECT_LT(worst, tolerance);
                EXPECT_EQ(shared[c].previousInput_, pair[c].previousInput_);
                EXPECT_NEAR(shared[c].feedback_, pair[c].feedback_, tolerance);
            }
            // The two lines do differ by their noise.
            if (input == &silence) {
                EXPECT_NE(got[0], got[1]);
            }
        }
}

// A tap read a block at a time gives the samples of the sample-by-sample
// read within float rounding, over a wrap of the ring, for the delays the
// stereo delay sets (fractions through the whole range, the shortest).
TEST(RecurrenceKernelsTest, ATapReadInBlocksFollowsTheSampleBySampleRead)
{
    const double rate = 48000.0;
    for (const double delay : {0.25, 0.2500104, 0.0100073, 0.00002, 1.0 / rate * 3.9}) {
        SCOPED_TRACE(delay);
        DelayLine plainLine(0.3, rate);
        DelayLine blockLine(0.3, rate);
        DelayLineTap plainTap;
        DelayLineTap blockTap;
        plainTap.setDelay(delay, rate, plainLine);
        blockTap.setDelay(delay, rate, blockLine);
        const std::vector<float> input = noise(40000, 3, 0.8f);
        const int32_t piece = std::max(1, std::min(61, static_cast<int32_t>(delay * rate) - 1));
        std::vector<float> plain(static_cast<std::size_t>(piece));
        std::vector<float> block(static_cast<std::size_t>(piece));
        double worst = 0.0;
        for (std::size_t k = 0; k + static_cast<std::size_t>(piece) <= input.size();
             k += static_cast<std::size_t>(piece)) {
            plainTap.read(piece, plain.data());
            blockTap.readBlock(piece, block.data());
            for (int32_t i = 0; i < piece; ++i)
                worst = std::max(worst, static_cast<double>(std::fabs(plain[static_cast<std::size_t>(i)] -
                                                                      block[static_cast<std::size_t>(i)])));
            plainLine.write(piece, input.data() + k);
            blockLine.write(piece, input.data() + k);
        }
        EXPECT_LT(worst, 1e-6);
        EXPECT_EQ(plainTap.readIndex(), blockTap.readIndex());
    }
}

// Two taps on lines of different lengths, read as a pair across both rings'
// ends, give what each gives read alone.
TEST(RecurrenceKernelsTest, TwoTapsReadAsAPairGiveWhatEachGivesAlone)
{
    const double rate = 44100.0;
    DelayLine lines[4] = {DelayLine(0.05, rate), DelayLine(0.08, rate), DelayLine(0.05, rate),
                          DelayLine(0.08, rate)};
    DelayLineTap taps[4];
    const double delays[4] = {0.0301234, 0.0123456, 0.0301234, 0.0123456};
    for (int t = 0; t < 4; ++t)
        taps[t].setDelay(delays[t], rate, lines[t]);
    const std::vector<float> input = noise(20000, 17, 0.7f);
    float alone[2][64];
    float paired[2][64];
    for (std::size_t k = 0; k + 64 <= input.size(); k += 64) {
        taps[0].readBlock(64, alone[0]);
        taps[1].readBlock(64, alone[1]);
        DelayLineTap::readBlockPair(64, taps[2], paired[0], taps[3], paired[1]);
        ASSERT_EQ(0, std::memcmp(alone, paired, sizeof alone)) << "at " << k;
        for (int t = 0; t < 4; ++t)
            lines[t].write(64, input.data() + k + static_cast<std::size_t>(t % 2));
    }
    EXPECT_EQ(taps[0].readIndex(), taps[2].readIndex());
    EXPECT_EQ(taps[1].readIndex(), taps[3].readIndex());
}

TEST(RecurrenceKernelsTest, ABlockerRunInBlocksFollowsTheSampleBySampleBlocker)
{
    const std::vector<float> input = noise(20000, 5, 0.9f);
    for (const int32_t blockLength : {64, 13, 1}) {
        SCOPED_TRACE(blockLength);
        DcBlocker plain;
        DcBlocker block;
        DcBlocker twin;
        std::vector<float> expected(input.size());
        std::vector<float> got(input.size());
        for (std::size_t k = 0; k < input.size(); k += static_cast<std::size_t>(blockLength)) {
            const int32_t n = static_cast<int32_t>(std::min<std::size_t>(blockLength, input.size() - k));
            plain.process(n, input.data() + k, expected.data() + k);
            if (blockLength == 13) {
                // As a pair with a twin on the same input: both give the
                // same samples.
                std::vector<float> otherOut(static_cast<std::size_t>(n));
                DcBlocker::processBlockPair(n, block, input.data() + k, got.data() + k, twin,
                                            input.data() + k, otherOut.data());
                EXPECT_EQ(0, std::memcmp(otherOut.data(), got.data() + k, otherOut.size() * sizeof(float)));
            } else {
                block.processBlock(n, input.data() + k, got.data() + k);
            }
        }
        EXPECT_LT(relativeDifference(got, expected), 1e-5);
        // The blocker removes a constant: both settle to the same nothing.
        const std::vector<float> constant(48000, 0.5f);
        std::vector<float> plainSettled(constant.size());
        std::vector<float> blockSettled(constant.size());
        plain.process(48000, constant.data(), plainSettled.data());
        block.processBlock(48000, constant.data(), blockSettled.data());
        EXPECT_NEAR(blockSettled.back(), plainSettled.back(), 1e-6);
        EXPECT_LT(std::fabs(blockSettled.back()), 1e-5);
    }
}

// The second-order recurrence: sections the equalisers set (a high shelf
// cut by 30 dB at 1 kHz, a low shelf lifted 12 dB at 30 Hz, whose poles sit
// close to the unit circle, a peaking band, a flat shelf), each form
// against the plain loop over random input in blocks of every length
// written at unaligned places, carried across blocks, and every form bit for
// bit like every other.
struct SecondOrderCase
{
    const char* what;
    double b0, b1, b2, a1, a2;
};

const SecondOrderCase secondOrderCases[] = {
    {"high shelf -30 dB at 1 kHz", 0.03783006459993182, -0.05935236317429343, 0.024460944186497625,
     -1.9218812654886646, 0.9248199111008006},
    {"low shelf +12 dB at 30 Hz", 1.0019584206500827, -1.9960568545583817, 0.9941291430119352,
     -1.996068352221162, 0.9960760659992369},
    {"peaking -9 dB at 700 Hz", 0.9916631795691799, -1.9658751398691852, 0.9824936913525009,
     -1.9658751398691852, 0.9741568709216809},
    {"flat", 1.0, -1.9, 0.95, -1.9, 0.95},
};

TEST(RecurrenceKernelsTest, SecondOrderFormsFollowThePlainLoopAcrossBlocksOfEveryLength)
{
    const std::vector<float> input = noise(4096 + 8, 21, 0.9f);
    for (const SecondOrderCase& c : secondOrderCases)
        for (const int32_t blockLength : {1, 2, 3, 7, 8, 9, 17, 63, 64, 72, 200})
            for (const int32_t offset : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message()
                             << c.what << " blocks of " << blockLength << " from " << offset);
                const int32_t total = 2051;
                const float* x = input.data() + offset;
                const recurrencekernels::SecondOrderState start{0.25, -0.5, 0.125, 0.375};
                std::vector<float> expected(total);
                recurrencekernels::SecondOrderState plainState = start;
                for (int32_t k = 0; k < total; k += blockLength)
                    recurrencekernels::plainRunSecondOrder(
                        {x + k, expected.data() + k, c.b0, c.b1, c.b2, c.a1, c.a2, &plainState},
                        std::min(blockLength, total - k));
                std::vector<std::vector<float>> outputs;
                for (const Forms& forms : formsToTest()) {
                    std::vector<float> store(total + 4, -7.0f);
                    float* y = store.data() + offset;
                    recurrencekernels::SecondOrderState state = start;
                    for (int32_t k = 0; k < total; k += blockLength)
                        forms.runSecondOrder({x + k, y + k, c.b0, c.b1, c.b2, c.a1, c.a2, &state},
                                             std::min(blockLength, total - k));
                    std::vector<float> got(y, y + total);
                    // The weights found once by the owner give the same
                    // bits as those the run finds itself.
                    const recurrencekernels::SecondOrderWeights weights =
                        recurrencekernels::secondOrderWeights(c.b0, c.b1, c.b2, c.a1, c.a2);
                    std::vector<float> weighed(total);
                    recurrencekernels::SecondOrderState weighedState = start;
                    for (int32_t k = 0; k < total; k += blockLength)
                        forms.runSecondOrder({x + k, weighed.data() + k, c.b0, c.b1, c.b2, c.a1, c.a2,
                                              &weighedState, &weights},
                                             std::min(blockLength, total - k));
                    EXPECT_EQ(weighed, got) << forms.name;
                    EXPECT_EQ(0, std::memcmp(&weighedState, &state, sizeof state)) << forms.name;
                    EXPECT_LT(relativeDifference(got, expected), 1e-6) << forms.name;
                    EXPECT_EQ(state.x1, plainState.x1) << forms.name;
                    EXPECT_EQ(state.x2, plainState.x2) << forms.name;
                    EXPECT_NEAR(state.y1, plainState.y1, 1e-6) << forms.name;
                    EXPECT_NEAR(state.y2, plainState.y2, 1e-6) << forms.name;
                    EXPECT_EQ(store[static_cast<std::size_t>(offset + total)], -7.0f)
                        << "written past the end";
                    outputs.push_back(got);
                }
                expectEveryFormGivesTheSameBits(outputs);
            }
}

TEST(RecurrenceKernelsTest, SecondOrderInPlaceGivesWhatSeparateBlocksGive)
{
    const SecondOrderCase& c = secondOrderCases[0];
    // Shorter than the stretch a run widens at once, and longer.
    for (const int32_t n : {67, 203})
        for (const Forms& forms : formsToTest()) {
            SCOPED_TRACE(testing::Message() << forms.name << " n " << n);
            const std::vector<float> input = noise(static_cast<std::size_t>(n), 23);
            std::vector<float> separate(input.size());
            recurrencekernels::SecondOrderState a{};
            forms.runSecondOrder({input.data(), separate.data(), c.b0, c.b1, c.b2, c.a1, c.a2, &a},
                                 static_cast<int32_t>(input.size()));
            std::vector<float> inPlace = input;
            recurrencekernels::SecondOrderState b{};
            forms.runSecondOrder({inPlace.data(), inPlace.data(), c.b0, c.b1, c.b2, c.a1, c.a2, &b},
                                 static_cast<int32_t>(inPlace.size()));
            EXPECT_EQ(inPlace, separate);
        }
}

// A tap of a whole number of samples (allpass coefficient 0) is read as a
// copy one sample late: to the bit the sample-by-sample read, over random
// input (no zeros, whose sign may differ), in pieces of odd lengths across
// the ring's end, alone and as a pair with a fractional tap.
TEST(RecurrenceKernelsTest, AWholeSampleTapReadInBlocksIsTheSampleBySampleReadToTheBit)
{
    const double rate = 48000.0;
    DelayLine plainLine(0.05, rate);
    DelayLine blockLine(0.05, rate);
    DelayLine otherLine(0.05, rate);
    DelayLineTap plainTap;
    DelayLineTap blockTap;
    DelayLineTap otherTap;
    plainTap.setDelay(0.025, rate, plainLine);
    blockTap.setDelay(0.025, rate, blockLine);
    otherTap.setDelay(0.0250104, rate, otherLine);
    ASSERT_EQ(blockTap.coefficient(), 0.0);
    ASSERT_NE(otherTap.coefficient(), 0.0);
    std::vector<float> input = noise(30000, 29, 0.8f);
    for (float& x : input)
        if (x == 0.0f)
            x = 0.5f;
    const int32_t pieces[] = {61, 1, 2, 37, 64, 9};
    std::vector<float> plain(64);
    std::vector<float> block(64 + 3);
    std::vector<float> other(64);
    std::size_t k = 0;
    for (int32_t p = 0; k + 64 <= input.size(); ++p) {
        const int32_t piece = pieces[p % 6];
        plainTap.read(piece, plain.data());
        // At an unaligned place, alone or beside the other tap.
        if (p % 2 == 0)
            blockTap.readBlock(piece, block.data() + 3);
        else
            DelayLineTap::readBlockPair(piece, blockTap, block.data() + 3, otherTap, other.data());
        ASSERT_EQ(
            0, std::memcmp(plain.data(), block.data() + 3, static_cast<std::size_t>(piece) * sizeof(float)))
            << "at " << k;
        plainLine.write(piece, input.data() + k);
        blockLine.write(piece, input.data() + k);
        otherLine.write(piece, input.data() + k);
        k += static_cast<std::size_t>(piece);
    }
    EXPECT_GT(k, 2u * plainLine.length()) << "past the ring's end twice";
    EXPECT_EQ(plainTap.readIndex(), blockTap.readIndex());
}

// A tap that adds its zero echo as it reads gives, to the bit, what its
// block read and a separate pass of into = dry + 0 * echo give: through a
// whole-sample delay and a fractional one, in odd pieces at unaligned
// places in place and beside, across the ring's end, with infinities, NaNs
// and zeros of both signs in the line, infinities and zeros of both signs
// in the dry samples.
TEST(RecurrenceKernelsTest, ATapAddingItsSilentEchoAsItReadsGivesTheReadAndThePass)
{
    const double rate = 48000.0;
    for (const double delay : {0.025, 0.0250104}) {
        SCOPED_TRACE(delay);
        DelayLine lines[2] = {DelayLine(0.05, rate), DelayLine(0.05, rate)};
        DelayLineTap taps[2];
        for (int t = 0; t < 2; ++t)
            taps[t].setDelay(delay, rate, lines[t]);
        std::vector<float> input = noise(30000, 31, 0.8f);
        std::vector<float> dry = noise(30000, 37, 0.8f);
        const float specials[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN};
        for (std::size_t k = 0; k < input.size(); k += 97) {
            input[k] = specials[(k / 97) % 5];
            // No NaN among the dry samples: of two NaNs, which one a sum
            // keeps depends on the order the compiler gives its operands.
            dry[k + 3 < dry.size() ? k + 3 : k] = specials[(k / 97 + 2) % 4];
            dry[k / 2] = -0.0f;
        }
        const int32_t pieces[] = {61, 1, 2, 37, 64, 9};
        std::vector<float> expected(64);
        std::vector<float> expectedInto(64);
        std::vector<float> got(64 + 3);
        std::vector<float> gotInto(64 + 1);
        std::size_t k = 0;
        for (int32_t p = 0; k + 64 <= input.size(); ++p) {
            const int32_t piece = pieces[p % 6];
            const float* d = dry.data() + k;
            taps[0].readBlock(piece, expected.data());
            for (int32_t i = 0; i < piece; ++i)
                expectedInto[static_cast<std::size_t>(i)] =
                    d[i] + 0.0f * expected[static_cast<std::size_t>(i)];
            // Into the dry samples' own place, or beside them.
            float* into = gotInto.data() + 1;
            if (p % 2 == 0)
                std::copy_n(d, piece, into);
            taps[1].readBlockWithSilentEcho(piece, got.data() + 3, p % 2 == 0 ? into : d, into);
            ASSERT_EQ(0, std::memcmp(expected.data(), got.data() + 3,
                                     static_cast<std::size_t>(piece) * sizeof(float)))
                << "at " << k;
            ASSERT_EQ(0,
                      std::memcmp(expectedInto.data(), into, static_cast<std::size_t>(piece) * sizeof(float)))
                << "at " << k;
            for (DelayLine& line : lines)
                line.write(piece, input.data() + k);
            k += static_cast<std::size_t>(piece);
        }
        EXPECT_GT(k, 2u * lines[0].length()) << "past the ring's end twice";
        EXPECT_EQ(taps[0].readIndex(), taps[1].readIndex());
    }
}

} // namespace
