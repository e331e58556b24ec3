// The ten-harmonics kernel against the sum of sines it stands for.

#include "Portable/dsp/TenHarmonicsOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(TenHarmonicsOscillatorTest, SettledOutputIsTheSumOfItsHarmonics)
{
    const double rate = 48000.0;
    const double frequency = 220.0;
    const float amplitudes[10] = {0.5f, 0.0f, 0.25f, 0.1f, 0.0f, 0.05f, 0.0f, 0.3f, 0.0f, 0.125f};
    TenHarmonicsOscillator oscillator;
    oscillator.setFrequency(frequency, rate);
    for (int32_t h = 0; h < 10; ++h)
        oscillator.setTarget(h, amplitudes[h] + 1.0f);
    oscillator.setTarget(TenHarmonicsOscillator::gainSmoother_, 0.8f + 1.0f);

    // Two seconds: the smoothers (cut-off 220 Hz) have long settled.
    const int32_t count = 96000;
    std::vector<float> out(static_cast<std::size_t>(count));
    oscillator.render(count, out.data());
    const double w = 2.0 * M_PI * frequency / rate;
    for (int32_t n = count - 2000; n < count; ++n) {
        double expected = 0.0;
        for (int32_t h = 0; h < 10; ++h)
            expected += amplitudes[h] * std::sin((h + 1) * (n + 1) * w);
        ASSERT_NEAR(out[static_cast<std::size_t>(n)], 0.8 * expected, 2e-5) << n;
    }
}

TEST(TenHarmonicsOscillatorTest, FirstSampleIsAtOneStepAndWithoutSmoothingAtOnce)
{
    // Before any frequency is set nothing is smoothed: the first sample
    // already has the targets, at the phase after one step.
    TenHarmonicsOscillator oscillator;
    const double w = 0.3;
    oscillator.k1_ = 2.0 * std::sin(w / 2.0) * std::sin(w / 2.0);
    oscillator.k2_ = std::sin(w);
    oscillator.setTarget(1, 1.5f);  // harmonic 2 at 0.5
    oscillator.setTarget(10, 2.0f); // gain 1
    float first = 0.0f;
    oscillator.render(1, &first);
    EXPECT_NEAR(first, 0.5 * std::sin(2.0 * w), 1e-6);
}

TEST(TenHarmonicsOscillatorTest, AmplitudesGlideAtTheFundamentalsCutOff)
{
    // From silence to 1 at a 1 kHz cut-off: one-pole steps from the pole of
    // 2 - cos w.
    TenHarmonicsOscillator oscillator;
    const double rate = 48000.0;
    oscillator.setFrequency(1000.0, rate);
    const double x = std::cos(2.0 * M_PI * 1000.0 / rate);
    const double pole = (2.0 - x) - std::sqrt((2.0 - x) * (2.0 - x) - 1.0);
    EXPECT_NEAR(oscillator.smoothPole_, pole, 1e-7);
    EXPECT_NEAR(oscillator.smoothIn_, 1.0 - pole, 1e-7);
    oscillator.setTarget(10, 2.0f);
    std::vector<float> out(10);
    oscillator.render(10, out.data());
    const float gain = oscillator.smoothers_[10].current - 1.0f;
    EXPECT_NEAR(gain, 1.0 - std::pow(pole, 10), 1e-5);
}

TEST(TenHarmonicsOscillatorTest, AnAmplitudeSetImmediatelyDoesNotGlideEvenWithSmoothingOn)
{
    // One period in 64 steps: the smoothers' cut-off is a sixty-fourth of
    // the rate, so a target alone would take many samples to reach.
    TenHarmonicsOscillator oscillator;
    oscillator.setFrequency(1.0, 64.0);
    ASSERT_GT(oscillator.smoothPole_, 0.5f);
    oscillator.setAmplitudeImmediately(1, 0.5f);  // harmonic 2
    oscillator.setAmplitudeImmediately(10, 1.0f); // gain
    EXPECT_EQ(oscillator.smoothers_[1].target, 1.5f);
    EXPECT_EQ(oscillator.smoothers_[1].current, 1.5f);
    std::vector<float> out(64);
    oscillator.render(64, out.data());
    for (int32_t n = 0; n < 64; ++n)
        ASSERT_NEAR(out[std::size_t(n)], 0.5 * std::sin(2.0 * 2.0 * M_PI * (n + 1) / 64.0), 1e-6) << n;
}

TEST(TenHarmonicsOscillatorDeathTest, SmootherIndexOutOfRange)
{
    TenHarmonicsOscillator oscillator;
    EXPECT_DEATH(oscillator.setTarget(11, 1.0f), "harmonic >= 0 && harmonic <= 10");
    EXPECT_DEATH(oscillator.setTarget(-1, 1.0f), "harmonic >= 0 && harmonic <= 10");
    EXPECT_DEATH(oscillator.setAmplitudeImmediately(11, 0.0f), "harmonic >= 0 && harmonic <= 10");
}

} // namespace
