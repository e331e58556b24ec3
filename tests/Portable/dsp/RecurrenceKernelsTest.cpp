// The first-order recurrences taken eight samples at a time: every form
// against the plain loop, sample by sample, over random input at odd lengths
// and unaligned starts, carried across blocks; every form bit for bit like
// every other; and the tap and blocker that use them against their
// sample-by-sample forms.

#include "Portable/dsp/RecurrenceKernels.h"
#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/DelayLine.h"
#include "Portable/dsp/SignalVectorKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using recurrencekernels::Forms;
using recurrencekernels::State;

std::vector<Forms> formsToTest()
{
    std::vector<Forms> forms{recurrencekernels::sse2Forms()};
    if (signalvectorkernels::hasAvx2())
        forms.push_back(recurrencekernels::avx2Forms());
    if (signalvectorkernels::hasAvx512())
        forms.push_back(recurrencekernels::avx512Forms());
    return forms;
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
                    recurrencekernels::plainRun(x + k, expected.data() + k, std::min(blockLength, total - k),
                                                c.a, c.b, c.p, plainState);
                std::vector<std::vector<float>> outputs;
                for (const Forms& forms : formsToTest()) {
                    // Written at an unaligned place too.
                    std::vector<float> store(total + 4, -7.0f);
                    float* y = store.data() + offset;
                    State state{0.25, -0.5};
                    for (int32_t k = 0; k < total; k += blockLength)
                        forms.run(x + k, y + k, std::min(blockLength, total - k), c.a, c.b, c.p, state);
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
                for (std::size_t f = 1; f < outputs.size(); ++f)
                    ASSERT_EQ(0, std::memcmp(outputs[f].data(), outputs[0].data(),
                                             outputs[0].size() * sizeof(float)))
                        << formsToTest()[f].name << " differs from " << formsToTest()[0].name;
            }
}

TEST(RecurrenceKernelsTest, InPlaceGivesWhatSeparateBlocksGive)
{
    const std::vector<float> input = noise(67, 11);
    for (const Forms& forms : formsToTest()) {
        SCOPED_TRACE(forms.name);
        std::vector<float> separate(input.size());
        State a{};
        forms.run(input.data(), separate.data(), static_cast<int32_t>(input.size()), 0.3, 1.0, -0.3, a);
        std::vector<float> inPlace = input;
        State b{};
        forms.run(inPlace.data(), inPlace.data(), static_cast<int32_t>(inPlace.size()), 0.3, 1.0, -0.3, b);
        EXPECT_EQ(inPlace, separate);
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

TEST(RecurrenceKernelsTest, ABlockerRunInBlocksFollowsTheSampleBySampleBlocker)
{
    const std::vector<float> input = noise(20000, 5, 0.9f);
    for (const int32_t blockLength : {64, 13, 1}) {
        SCOPED_TRACE(blockLength);
        DcBlocker plain;
        DcBlocker block;
        std::vector<float> expected(input.size());
        std::vector<float> got(input.size());
        for (std::size_t k = 0; k < input.size(); k += static_cast<std::size_t>(blockLength)) {
            const int32_t n = static_cast<int32_t>(std::min<std::size_t>(blockLength, input.size() - k));
            plain.process(n, input.data() + k, expected.data() + k);
            block.processBlock(n, input.data() + k, got.data() + k);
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

} // namespace
