// The dynamics contraptions' building blocks: meters, the output gain ramp,
// the compressor's transfer curve, the limiter's smoothers and look-ahead,
// the block scans, and the running filters' reset.

#include "Portable/dsp/BlockScans.h"
#include "Portable/dsp/CompressorCurve.h"
#include "Portable/dsp/DynamicsGainRamp.h"
#include "Portable/dsp/DynamicsMeter.h"
#include "Portable/dsp/DynamicsSmoothers.h"
#include "Portable/dsp/LookaheadDelay.h"
#include "Portable/dsp/RunningMinMaxFilter.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/SignalVectorKernels.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(DynamicsMeter, FallsToATenthInASecondAndHoldsItsPeakForOne)
{
    const DynamicsMeterBallistics ballistics = computeDynamicsMeterBallistics(44100.0);
    EXPECT_EQ(ballistics.holdBlocks_, 689);
    EXPECT_FLOAT_EQ(ballistics.multiplier_, powFloat(0.1f, 1.0f / 689.0625f));
    EXPECT_FLOAT_EQ(ballistics.add_ + ballistics.multiplier_, 1.0f);

    DynamicsMeter meter;
    EXPECT_EQ(meter.reading(), 0.0f);
    EXPECT_EQ(meter.heldPeak(), 0.0f);
    meter.update(ballistics, 1.0f);
    EXPECT_EQ(meter.reading(), 1.0f);
    EXPECT_EQ(meter.heldPeak(), 1.0f);
    // The peak is held for 689 blocks, counting the one that set it.
    for (int block = 2; block <= 689; ++block) {
        meter.update(ballistics, 0.0f);
        if (block < 689) {
            ASSERT_EQ(meter.heldPeak(), 1.0f) << block;
        }
    }
    EXPECT_EQ(meter.heldPeak(), meter.reading());
    // One second of blocks after the reading.
    meter.update(ballistics, 0.0f);
    EXPECT_NEAR(meter.reading(), 0.1f, 1e-4f);

    // Increases are taken at once, within the block that decays.
    meter.update(ballistics, 0.5f);
    EXPECT_EQ(meter.reading(), 0.5f);
    EXPECT_EQ(meter.heldPeak(), 0.5f);
    EXPECT_EQ(meter.reductionReading(), 0.5f);

    // A NaN reading leaves the meter decaying; an infinite one counts as the
    // largest float, and the meter still comes down afterwards.
    DynamicsMeter wild;
    wild.update(ballistics, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(wild.reading(), 0.0f);
    wild.update(ballistics, std::numeric_limits<float>::infinity());
    EXPECT_EQ(wild.reading(), FLT_MAX);
    // 38 decades down from the largest float take 38 seconds.
    for (int block = 0; block < 689 * 45; ++block)
        wild.update(ballistics, 0.0f);
    EXPECT_TRUE(std::isfinite(wild.reading()));
    EXPECT_LT(wild.reading(), 1e-3f);
    EXPECT_LT(wild.heldPeak(), 1e-3f);
    wild.reset();
    EXPECT_EQ(wild.level_, 1.0f);
    EXPECT_EQ(wild.peak_, 1.0f);
    EXPECT_EQ(wild.blocksSincePeak_, 0u);
}

TEST(DynamicsGainRamp, ARampLandsOnItsTargetWithItsLastPartStretched)
{
    DynamicsGainRamp ramp;
    ramp.setTarget(2.0, 220);
    EXPECT_EQ(ramp.samplesLeft_, 220);
    EXPECT_DOUBLE_EQ(ramp.increment_, 1.0 / 220.0);
    std::vector<double> gains;
    for (int block = 0; block < 4; ++block) {
        const DynamicsGainRamp::Block b = ramp.beginBlock(64);
        double gain = b.start;
        for (int i = 0; i < 64; ++i) {
            gains.push_back(gain);
            gain += b.step;
        }
        ramp.advance(64, b);
        if (block < 3) {
            EXPECT_EQ(ramp.samplesLeft_, 220 - 64 * (block + 1));
        }
    }
    // 64 + 64 + 64 + 28 stretched over 64.
    EXPECT_EQ(ramp.value_, 2.0);
    EXPECT_EQ(ramp.samplesLeft_, 0);
    EXPECT_EQ(ramp.increment_, 0.0);
    for (int i = 0; i < 192; ++i)
        ASSERT_NEAR(gains[static_cast<std::size_t>(i)], 1.0 + i / 220.0, 1e-12) << i;
    for (int i = 192; i < 256; ++i)
        ASSERT_NEAR(gains[static_cast<std::size_t>(i)], 1.0 + 192 / 220.0 + (i - 192) * (28.0 / 220.0) / 64.0,
                    1e-12)
            << i;
    const DynamicsGainRamp::Block idle = ramp.beginBlock(64);
    EXPECT_EQ(idle.step, 0.0);
    EXPECT_EQ(idle.span, 2147483647);

    // Nothing happens for the current value.
    ramp.setTarget(2.0, 100);
    EXPECT_EQ(ramp.samplesLeft_, 0);
    // An owner that restates a running ramp's target every block keeps it
    // straight: the ramp is not started again from where it stands.
    ramp.setTarget(1.0, 100);
    DynamicsGainRamp::Block b = ramp.beginBlock(32);
    ramp.advance(32, b);
    ramp.setTarget(1.0, 100);
    EXPECT_EQ(ramp.samplesLeft_, 68);
    EXPECT_DOUBLE_EQ(ramp.increment_, -0.01);
    // A new target starts a new ramp from the current value.
    ramp.setTarget(0.0, 10);
    EXPECT_EQ(ramp.samplesLeft_, 10);
    EXPECT_DOUBLE_EQ(ramp.increment_, -0.168);
    // Blocks shorter than the engine's period.
    for (int block = 0; block < 4; ++block) {
        b = ramp.beginBlock(3);
        ramp.advance(3, b);
    }
    EXPECT_EQ(ramp.value_, 0.0);
    EXPECT_EQ(ramp.samplesLeft_, 0);
}

TEST(CompressorCurve, TheKneeJoinsBothLinesSmoothly)
{
    CompressorCurve curve;
    curve.setup(1.0, 0.5, -1.05, -0.95);
    EXPECT_DOUBLE_EQ(curve.offsetAbove_, 0.5);
    EXPECT_DOUBLE_EQ(curve.evaluate(-1.05), -1.05);
    EXPECT_DOUBLE_EQ(curve.evaluate(-0.95), -0.975);
    EXPECT_DOUBLE_EQ(curve.evaluate(0.0), -0.5);
    EXPECT_DOUBLE_EQ(curve.evaluate(-3.0), -3.0);

    // Value and slope are continuous at both ends of the knee, and the knee
    // stays between the lower line and the upper one.
    for (const auto& s : {std::array<double, 4>{1.0, 0.25, -2.0, -1.0}, std::array<double, 4>{1.0, 0.02, -0.4, 0.2},
                          std::array<double, 4>{1.0, 1.0, -1.1, -0.9}}) {
        curve.setup(s[0], s[1], s[2], s[3]);
        const double h = 1e-7;
        for (double x : {s[2], s[3]}) {
            EXPECT_NEAR(curve.evaluate(x - h), curve.evaluate(x + h), 1e-6) << x;
            const double left = (curve.evaluate(x - h) - curve.evaluate(x - 2 * h)) / h;
            const double right = (curve.evaluate(x + 2 * h) - curve.evaluate(x + h)) / h;
            EXPECT_NEAR(left, right, 1e-5) << x;
        }
        const double middle = (s[2] + s[3]) / 2.0;
        for (double x = s[2]; x <= s[3]; x += (s[3] - s[2]) / 50.0) {
            EXPECT_LE(curve.evaluate(x), s[0] * x + 1e-12) << x;
            EXPECT_LE(curve.evaluate(x), middle + s[1] * (x - middle) + 1e-12) << x;
        }
    }
    // A ratio of 1 is a straight line: no gain anywhere.
    curve.setup(1.0, 1.0, -1.15, -0.85);
    for (double x : {-7.2, -1.0, -0.9, 0.0, 1.5})
        EXPECT_NEAR(curve.evaluate(x), x, 1e-12) << x;
}

TEST(DynamicsSmoothers, ReleaseFallsAtOnceAndTheTwoPoleKeepsUnitGain)
{
    ReleaseSmoother release;
    release.riseGain_ = 0.25;
    release.riseCoefficient_ = 0.75;
    const std::vector<float> input = {0.5f, 0.2f, 1.0f, 1.0f, 0.1f, 0.1f};
    std::vector<float> output(input.size());
    release.process(static_cast<int32_t>(input.size()), input.data(), output.data());
    EXPECT_EQ(output[0], 0.5f);
    EXPECT_EQ(output[1], 0.2f);
    EXPECT_FLOAT_EQ(output[2], 0.75f * 0.2f + 0.25f);
    EXPECT_FLOAT_EQ(output[3], 0.75f * output[2] + 0.25f);
    EXPECT_EQ(output[4], 0.1f);

    TwoPoleSmoother smoother;
    smoother.setTime(21.25, 1.0);
    const double c = std::exp(-std::log(1000.0) / 21.25);
    EXPECT_NEAR(c, 0.72248, 1e-5);
    EXPECT_DOUBLE_EQ(smoother.a1_, -2.0 * c);
    EXPECT_DOUBLE_EQ(smoother.a2_, c * c);
    EXPECT_NEAR((smoother.b0_ + smoother.b1_ + smoother.b2_) / (1.0 + smoother.a1_ + smoother.a2_), 1.0, 1e-12);
    // Its impulse response never goes below 0, so a falling gain is never
    // smoothed into a rise.
    std::vector<float> impulse(200, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> response(impulse.size());
    smoother.process(static_cast<int32_t>(impulse.size()), impulse.data(), response.data());
    double sum = 0.0;
    for (float v : response) {
        ASSERT_GE(v, 0.0f);
        sum += v;
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // A constant input comes out unchanged once it has settled.
    smoother.setState(0.3);
    std::vector<float> constant(8, 0.3f);
    std::vector<float> settled(8);
    smoother.process(8, constant.data(), settled.data());
    for (float v : settled)
        EXPECT_FLOAT_EQ(v, 0.3f);
}

TEST(LookaheadDelay, GivesSixtyFourZerosThenTheInput)
{
    LookaheadDelay delay;
    std::vector<float> heard;
    float next = 1.0f;
    for (int32_t length : {64, 10, 1, 63, 64, 37, 64}) {
        SignalVector::setCurrentVectorLength(length);
        std::vector<float> in(64);
        for (int32_t i = 0; i < length; ++i)
            in[static_cast<std::size_t>(i)] = next++;
        std::vector<float> out(64);
        delay.process(in.data(), out.data());
        heard.insert(heard.end(), out.begin(), out.begin() + length);
    }
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], i < 64 ? 0.0f : static_cast<float>(i - 63)) << i;

    // In place, and silent again after a reset.
    delay.reset();
    SignalVector::setCurrentVectorLength(64);
    std::vector<float> block(64, 5.0f);
    delay.process(block.data(), block.data());
    for (float v : block)
        ASSERT_EQ(v, 0.0f);
    delay.process(block.data(), block.data());
    for (float v : block)
        ASSERT_EQ(v, 5.0f);
    SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_);
}

TEST(BlockScans, PeaksAndMinimaIgnoreNaNsAndTheFiniteTestFindsThem)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {0.25f, -0.75f, nan, 0.5f, -0.1f};
    EXPECT_EQ(blockAbsPeak(values.data(), 5), 0.75f);
    EXPECT_EQ(blockMinimum(values.data(), 5), -0.75f);
    EXPECT_EQ(blockAbsPeak(values.data(), 0), 0.0f);
    EXPECT_EQ(blockMinimum(values.data(), 0), 3.4028235e38f);
    const std::vector<float> first = {nan, 0.5f};
    EXPECT_EQ(blockAbsPeak(first.data(), 2), 0.5f);
    EXPECT_TRUE(blockIsFinite(values.data(), 2));
    EXPECT_FALSE(blockIsFinite(values.data(), 3));
    const std::vector<float> infinite = {0.0f, -inf, 1.0f};
    EXPECT_FALSE(blockIsFinite(infinite.data(), 3));
    EXPECT_EQ(blockAbsPeak(infinite.data(), 3), inf);
    const std::vector<float> extremes = {FLT_MAX, -FLT_MAX, 1e-45f};
    EXPECT_TRUE(blockIsFinite(extremes.data(), 3));
}

// The guard's pass that also meters: each form against its two scalar
// scans (the finite test, then the peak as signalVectorPeak finds it) over
// random blocks of every length up to a full block at unaligned starts,
// clean and with one sample that is infinite, a NaN, the largest float, a
// denormal or -0 at a random place; and -1 for every block that is not
// finite.
TEST(BlockScans, TheFinitePeakIsThePeakOfAFiniteBlockAndNegativeOtherwise)
{
    struct Form
    {
        const char* name;
        float (*scan)(const float*, int32_t);
    };
    std::vector<Form> forms = {{"SSE2", &blockFinitePeakSse2}, {"chosen", &blockFinitePeak}};
    if (signalvectorkernels::hasAvx2())
        forms.push_back({"AVX2", &blockFinitePeakAvx2});
    const float specials[] = {std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              FLT_MAX,
                              -FLT_MAX,
                              1e-45f,
                              -0.0f};
    std::mt19937 random(71);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    std::vector<float> store(SignalVector::maxVectorLength_ + 4);
    for (int32_t trial = 0; trial < 60; ++trial)
        for (int32_t n = 1; n <= SignalVector::maxVectorLength_; ++n) {
            const int32_t offset = trial % 4;
            for (float& v : store)
                v = sample(random);
            // Beside the block, where no scan may look.
            if (offset > 0)
                store[static_cast<std::size_t>(offset - 1)] = 1e30f;
            store[static_cast<std::size_t>(offset + n)] = 1e30f;
            if (trial % 3 != 0)
                store[static_cast<std::size_t>(offset) + random() % static_cast<std::size_t>(n)] =
                    specials[random() % std::size(specials)];
            const float* block = store.data() + offset;
            const float expected = blockIsFinite(block, n) ? signalVectorPeak(block, n) : -1.0f;
            for (const Form& form : forms) {
                SCOPED_TRACE(testing::Message() << form.name << ", trial " << trial << ", n = " << n);
                const float got = form.scan(block, n);
                uint32_t gotBits;
                uint32_t expectedBits;
                std::memcpy(&gotBits, &got, sizeof got);
                std::memcpy(&expectedBits, &expected, sizeof expected);
                ASSERT_EQ(gotBits, expectedBits);
            }
        }
}

TEST(RunningFilters, ResetForgetsEverythingAndKeepsTheWindow)
{
    RunningMaxFilter maximum(16);
    maximum.setWindowSize(4);
    RunningMinFilter minimum(16);
    minimum.setWindowSize(4);
    EXPECT_EQ(minimum.capacity(), 16u);
    std::vector<float> loud = {9.0f, -9.0f, 9.0f, -9.0f};
    std::vector<float> out(4);
    maximum.process(4, out.data(), loud.data());
    minimum.process(4, out.data(), loud.data());
    maximum.reset();
    minimum.reset();
    EXPECT_EQ(maximum.windowSize(), 4u);
    // The next input counts as the first: as if it had been seen for ever.
    const std::vector<float> quiet = {1.0f, 2.0f, 0.5f, 0.25f, 0.25f, 0.25f, 0.25f};
    std::vector<float> highs(quiet.size());
    std::vector<float> lows(quiet.size());
    maximum.process(7, highs.data(), quiet.data());
    minimum.process(7, lows.data(), quiet.data());
    const std::vector<float> expectedHighs = {1.0f, 2.0f, 2.0f, 2.0f, 2.0f, 0.5f, 0.25f};
    const std::vector<float> expectedLows = {1.0f, 1.0f, 0.5f, 0.25f, 0.25f, 0.25f, 0.25f};
    EXPECT_EQ(highs, expectedHighs);
    EXPECT_EQ(lows, expectedLows);
}

} // namespace
