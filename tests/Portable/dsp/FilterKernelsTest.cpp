#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/OnePoleFilter.h"
#include "Portable/dsp/OnePoleLowpass.h"
#include "Portable/dsp/PeakLimiter.h"
#include "Portable/dsp/SignalVector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float guard = -777.0f;

class FilterKernelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_);
        savedNoiseState_ = denormalNoiseState;
    }
    void TearDown() override
    {
        SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_);
        denormalNoiseState = savedNoiseState_;
    }

private:
    uint32_t savedNoiseState_ = 0;
};

TEST_F(FilterKernelsTest, DcBlockerOnAStepStartsAt0999827AndDecays)
{
    DcBlocker blocker;
    std::vector<float> signal(20001, 1.0f);
    signal.back() = guard;
    blocker.process(20000, signal.data(), signal.data());
    EXPECT_EQ(signal[0], 0.999827f);
    for (std::size_t i = 1; i < 20000; ++i)
        ASSERT_LT(signal[i], signal[i - 1]) << i;
    EXPECT_GT(signal[19999], 0.0f);
    EXPECT_LT(signal[19999], 0.002f);
    EXPECT_EQ(signal[20000], guard);
    EXPECT_EQ(blocker.previousInput_, 1.0f);
}

// Runs a limiter set up as the granulator's feedback path over one block and
// returns the gain applied to each sample after a single peak of 2.0: every
// other sample is 2^-10, too small to trigger, so output * 1024 is the gain.
TEST_F(FilterKernelsTest, PeakLimiterGainsAfterASinglePeak)
{
    PeakLimiter limiter{0.95f, 1.5f, 10, 0, 10, PeakLimiter::idle, 1.0f, 0.0f, 0};
    constexpr float probe = 0x1p-10f;
    std::vector<float> signal(64, probe);
    signal[3] = 2.0f;
    limiter.process(signal.data(), signal.data());

    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(signal[i], probe);
    EXPECT_EQ(signal[3], 1.5f); // gain 1, clamped to the ceiling
    std::vector<double> expected;
    for (int32_t k = 1; k <= 10; ++k)
        expected.push_back(1.0 - 0.05 * k); // 0.95 down to 0.5 at the 10th
    expected.push_back(0.5);                // the one-sample hold
    for (int32_t k = 1; k <= 10; ++k)
        expected.push_back(0.5 + 0.05 * k); // 0.55 up to 1.0 at the 21st
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(signal[4 + k] * 1024.0, expected[k], 2e-6) << "sample " << k + 1 << " after the peak";
    for (std::size_t i = 4 + expected.size(); i < 64; ++i)
        EXPECT_NEAR(signal[i] * 1024.0, 1.0, 2e-6) << i;
    EXPECT_EQ(limiter.state_, PeakLimiter::idle);
    EXPECT_EQ(limiter.increment_, 0.0f);
}

TEST_F(FilterKernelsTest, PeakLimiterRetriggersOnALouderPeakAndKeepsItsCeiling)
{
    PeakLimiter limiter{0.95f, 1.5f, 10, 5, 10, PeakLimiter::idle, 1.0f, 0.0f, 0};
    std::vector<float> signal(64, 0.0f);
    signal[0] = 2.0f;
    signal[5] = -8.0f; // during the attack, louder than the gain heads for
    limiter.process(signal.data(), signal.data());
    EXPECT_EQ(signal[5], -1.5f);
    EXPECT_EQ(limiter.state_, PeakLimiter::idle);

    // A sustained loud signal retriggers the attack on every sample (its
    // projected output stays above the threshold), so the gain closes in on
    // 1/10 and the output on unit level, never beyond the ceiling.
    std::vector<float> loud(64, 10.0f);
    limiter.process(loud.data(), loud.data());
    EXPECT_EQ(loud[0], 1.5f);
    for (std::size_t i = 1; i < loud.size(); ++i)
        ASSERT_LE(loud[i], loud[i - 1]) << i;
    EXPECT_NEAR(loud[63], 1.0f, 0.02);
    EXPECT_GT(loud[63], 1.0f);
}

TEST_F(FilterKernelsTest, IdlePeakLimiterCounterStaysInRange)
{
    // An idle limiter has no ramp to count; its counter must not run down
    // towards the end of its range however long the silence lasts.
    PeakLimiter limiter{0.95f, 1.5f, 10, 0, 10, PeakLimiter::idle, 1.0f, 0.0f, 0};
    std::vector<float> silence(64, 0.0f);
    for (int32_t block = 0; block < 100; ++block)
        limiter.process(silence.data(), silence.data());
    EXPECT_EQ(limiter.counter_, 0);
    EXPECT_EQ(limiter.state_, PeakLimiter::idle);

    limiter.counter_ = std::numeric_limits<int32_t>::min() + 1;
    limiter.process(silence.data(), silence.data());
    EXPECT_EQ(limiter.counter_, 0);
}

TEST_F(FilterKernelsTest, DenormalNoiseFollowsTheProgramWideGenerator)
{
    // From state 1 the generator's top bits run 0 and then the well-known
    // sequence of the C standard's example generator.
    const std::array<uint32_t, 6> topBits{0, 16838, 5758, 10113, 17515, 31051};
    const auto noiseOf = [](uint32_t u) {
        return static_cast<float>(u * 1.862645149230957e-12 - 3.0517578125e-8);
    };

    SignalVector::setCurrentVectorLength(6);
    denormalNoiseState = 1;
    std::array<float, 7> filled{};
    filled.back() = guard;
    fillDenormalNoise(filled.data());
    for (std::size_t i = 0; i < topBits.size(); ++i)
        EXPECT_EQ(filled[i], noiseOf(topBits[i])) << i;
    EXPECT_EQ(filled.back(), guard);
    EXPECT_EQ(filled[0], -3.0517578125e-8f);

    denormalNoiseState = 1;
    std::array<float, 7> added{};
    added.fill(0.5f);
    addDenormalNoise(added.data());
    for (std::size_t i = 0; i < topBits.size(); ++i)
        EXPECT_EQ(added[i], 0.5f + noiseOf(topBits[i])) << i;
    EXPECT_EQ(added.back(), 0.5f);

    // The next draw continues the one sequence, and every draw stays within
    // its small band.
    EXPECT_EQ(nextDenormalNoise(), noiseOf(5627));
    for (int32_t i = 0; i < 100000; ++i) {
        const float noise = nextDenormalNoise();
        ASSERT_GE(noise, -3.0517578125e-8f);
        ASSERT_LE(noise, 3.0516e-8f);
    }
}

TEST_F(FilterKernelsTest, FlushTinySamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::array<float, 11> v{1e-6f, -1e-6f, 9.9e-7f, -9.9e-7f, 1e-40f, -0.0f, 0.5f, -2.0f, nan, 1e-7f, 1e-7f};
    SignalVector::setCurrentVectorLength(10);
    flushTinySamples(v.data());
    EXPECT_EQ(v[0], 1e-6f);
    EXPECT_EQ(v[1], -1e-6f);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(v[3], 0.0f);
    EXPECT_EQ(v[4], 0.0f);
    EXPECT_EQ(v[5], 0.0f);
    EXPECT_FALSE(std::signbit(v[5]));
    EXPECT_EQ(v[6], 0.5f);
    EXPECT_EQ(v[7], -2.0f);
    EXPECT_TRUE(std::isnan(v[8]));
    EXPECT_EQ(v[9], 0.0f);
    EXPECT_EQ(v[10], 1e-7f); // past the length
}

TEST_F(FilterKernelsTest, OnePoleLowpassPeriodAndGlide)
{
    OnePoleLowpass smoother;
    smoother.initialise(0.01, 44100.0, 0.0);
    const double w = 2.0 * 3.1415926 * 100.0 / 44100.0;
    const double k = 2.0 - std::cos(w);
    const double coefficient = k - std::sqrt(k * k - 1.0);
    EXPECT_DOUBLE_EQ(smoother.coefficient_, coefficient);
    EXPECT_DOUBLE_EQ(smoother.gain_, 1.0 - coefficient);
    EXPECT_EQ(smoother.value_, 0.0);
    EXPECT_EQ(smoother.target_, 0.0);

    // A glide from 0 to 1 traces 1 - coefficient^(i+1), sample by sample.
    smoother.target_ = 1.0;
    std::vector<float> ones(64, 1.0f);
    std::vector<float> out(65, guard);
    smoother.applyTo(out.data(), ones.data());
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], 1.0 - std::pow(coefficient, i + 1), 1e-6) << i;
    EXPECT_EQ(out[64], guard);

    std::vector<float> mixed(64, 0.25f);
    const double before = smoother.value_;
    smoother.mixInto(mixed.data(), ones.data());
    EXPECT_NEAR(mixed[0], 0.25 + (1.0 - coefficient) + coefficient * before, 1e-6);

    // Period 0 (or not a number) stops the glide's pull: gain 0, coefficient kept.
    smoother.setPeriod(0.0, 44100.0);
    EXPECT_EQ(smoother.gain_, 0.0);
    EXPECT_DOUBLE_EQ(smoother.coefficient_, coefficient);
    smoother.gain_ = 0.5;
    smoother.setPeriod(std::numeric_limits<double>::quiet_NaN(), 44100.0);
    EXPECT_EQ(smoother.gain_, 0.0);
    EXPECT_DOUBLE_EQ(smoother.coefficient_, coefficient);
}

TEST_F(FilterKernelsTest, OnePoleLowpassSnapsTinyValuesToZeroAfterABlock)
{
    struct Case
    {
        double value;
        double after;
    };
    // A frozen glide (gain 0, coefficient 1) keeps its value through the
    // block, so only the snap can move it.
    const std::array<Case, 6> cases{{
        {5e-8, 0.0},
        {-5e-9, 0.0},
        {1.5e-7, 1.5e-7},
        {-2e-8, -2e-8},
        {static_cast<double>(1e-7f), static_cast<double>(1e-7f)},
        {static_cast<double>(-1e-8f), static_cast<double>(-1e-8f)},
    }};
    std::vector<float> ones(64, 1.0f);
    std::vector<float> out(64);
    for (const Case& c : cases) {
        OnePoleLowpass frozen{c.value, 0.0, 1.0, 0.0};
        frozen.applyTo(out.data(), ones.data());
        EXPECT_EQ(frozen.value_, c.after) << c.value;
        OnePoleLowpass mixing{c.value, 0.0, 1.0, 0.0};
        mixing.mixInto(out.data(), ones.data());
        EXPECT_EQ(mixing.value_, c.after) << c.value;
    }
}

TEST_F(FilterKernelsTest, OnePoleFilterCutoffAndResponse)
{
    OnePoleFilter filter;
    filter.setCutoff(11025.0, 44100.0); // a quarter of the rate: k = 2
    EXPECT_FLOAT_EQ(filter.coefficient_, static_cast<float>(2.0 - std::sqrt(3.0)));
    EXPECT_EQ(filter.gain_, 1.0f - filter.coefficient_);

    // Low-pass passes DC; high-pass removes it.
    filter.setCutoff(1000.0, 44100.0);
    std::vector<float> dc(64, 1.0f);
    for (int32_t block = 0; block < 10; ++block) {
        std::fill(dc.begin(), dc.end(), 1.0f);
        filter.lowpass(dc.data(), dc.data());
    }
    EXPECT_NEAR(dc[63], 1.0f, 1e-5);

    OnePoleFilter highpass;
    highpass.setCutoff(1000.0, 44100.0);
    std::vector<float> step(64, 1.0f);
    highpass.highpass(step.data(), step.data());
    EXPECT_EQ(step[0], highpass.coefficient_); // y0 = c * (1 - 0 + 0)
    for (int32_t block = 0; block < 20; ++block) {
        std::fill(step.begin(), step.end(), 1.0f);
        highpass.highpass(step.data(), step.data());
    }
    EXPECT_LT(std::fabs(step[63]), 1e-5f);
}

} // namespace
