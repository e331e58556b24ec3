// The ten-harmonics oscillator rendered through a schedule, its partials
// measured by numpy.

#include "GeneratorTestSupport.h"

#include "Portable/Contraptions/SignalGenerators/_10HarmonicsSP.h"

#include <cmath>

namespace generatortest {

template <>
const char* GeneratorRender<_10HarmonicsSP>::shortName()
{
    return "10Harmonics";
}

namespace {

using TenHarmonics = GeneratorRender<_10HarmonicsSP>;

TEST_F(TenHarmonics, SilentUntilTheGainRisesThenHalfAmplitudeAt100Hz)
{
    for (float sample : render(4800))
        ASSERT_EQ(sample, 0.0f);
    generator_->gain_.setValue(1.0);
    // Fades in over a few periods of 100 Hz.
    const std::vector<float> fadeIn = render(2400);
    float early = 0.0f;
    for (std::size_t i = 0; i < 48; ++i)
        early = std::max(early, std::fabs(fadeIn[i]));
    EXPECT_LT(early, 0.4f);
    const std::vector<double> amplitudes = analyse(render(48000), "harmonics", "100 0 48000");
    ASSERT_EQ(amplitudes.size(), 10u);
    EXPECT_NEAR(amplitudes[0], 0.5, 1e-4);
    for (std::size_t h = 1; h < 10; ++h)
        EXPECT_LT(amplitudes[h], 1e-4) << "harmonic " << h + 1;
}

TEST_F(TenHarmonics, EachHarmonicAtHalfItsAmplitudeUnderTheGain)
{
    const double amplitude[10] = {1.0, 0.0, 0.6, 0.0, 0.3, 0.0, 0.0, 0.8, 0.0, 0.2};
    for (int32_t h = 0; h < 10; ++h)
        generator_->amplitudes_[h].setValue(amplitude[h]);
    generator_->gain_.setValue(0.5);
    generator_->frequency_.setValue(150.0);
    render(48000); // the frequency glide (5 Hz at the block rate) settles
    EXPECT_NEAR(generator_->currentFrequency(), 150.0, 0.01);
    const std::vector<double> measured = analyse(render(48000), "harmonics", "150 0 48000");
    ASSERT_EQ(measured.size(), 10u);
    for (std::size_t h = 0; h < 10; ++h)
        EXPECT_NEAR(measured[h], 0.25 * amplitude[h], 2e-4) << "harmonic " << h + 1;
}

TEST_F(TenHarmonics, TheTenthHarmonicOf2kHzIsNotBandLimited)
{
    graph_.graph_.setSampleRate(44100.0);
    generator_->amplitudes_[0].setValue(0.0);
    generator_->amplitudes_[9].setValue(1.0);
    generator_->gain_.setValue(1.0);
    generator_->frequency_.setValue(2000.0);
    analysisRate_ = 44100.0;
    render(3 * 44100);
    // 44100 samples hold 2000 whole periods at 44.1 kHz.
    const std::vector<double> amplitudes = analyse(render(44100), "harmonics", "2000 0 44100");
    ASSERT_EQ(amplitudes.size(), 10u);
    EXPECT_NEAR(amplitudes[9], 0.5, 1e-3) << "the 20 kHz partial";
    EXPECT_LT(amplitudes[0], 1e-4);
}

TEST_F(TenHarmonics, AFrequencyStepGlidesOverTensOfBlocks)
{
    generator_->gain_.setValue(1.0);
    render(6400);
    generator_->frequency_.setValue(200.0);
    render(10 * 64);
    EXPECT_LT(generator_->currentFrequency(), 150.0) << "after 10 blocks";
    EXPECT_GT(generator_->currentFrequency(), 110.0);
    render(140 * 64);
    EXPECT_NEAR(generator_->currentFrequency(), 200.0, 1.0) << "after 150 blocks";
}

TEST_F(TenHarmonics, TheFirstSampleIsOneStepIntoTheFirstPeriod)
{
    // The phasor starts at phase 0 and turns before the first sample; the
    // smoothers (pole p at 100 Hz) take their first step from silence:
    // gain (1 - p), harmonic 1 at 0.5 (1 - p).
    generator_->gain_.setValue(1.0);
    const std::vector<float> first = render(1);
    const double w = 2.0 * M_PI * 100.0 / rate;
    const double x = std::cos(w);
    const double in = 1.0 - ((2.0 - x) - std::sqrt((2.0 - x) * (2.0 - x) - 1.0));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(first[0], in * 0.5 * in * std::sin(w), 1e-5 * first[0]);
    EXPECT_GT(first[0], 0.0f);
}

} // namespace
} // namespace generatortest
