// The Risset tones: the ladder's structure block by block (through the
// contraption's slots), and its spectrum measured by numpy.

#include "GeneratorTestSupport.h"

#include "Portable/Contraptions/SignalGenerators/RissetTonesSP.h"

#include <cmath>
#include <limits>

namespace generatortest {

template <>
const char* GeneratorRender<RissetTonesSP>::shortName()
{
    return "RissetTones";
}

namespace {

using RissetTones = GeneratorRender<RissetTonesSP>;

// The active frequencies from the lowest up.
std::vector<double> ladder(const RissetTonesSP& risset)
{
    std::vector<double> frequencies;
    for (int32_t j = 0, i = risset.lowest(); j < risset.active();
         ++j, i = (i + 1) % RissetTonesSP::slotCount_)
        frequencies.push_back(risset.slot(i).frequency);
    return frequencies;
}

// The bell gain of an oscillator `steps` spacings above the range's low end.
double bell(double steps, double width)
{
    return 0.25 * std::exp(-4.8283 * (1.0 + std::cos(M_PI * steps / width)));
}

TEST_F(RissetTones, AStillLadderSoundsAtLowTimesSpacingPowersUnderTheBell)
{
    // Every starting slot (100 Hz to 5 kHz) lies below the range, so the
    // ladder starts again at its low end: 8192 Hz times powers of 1.25, all
    // whole numbers of hertz, so that a second of sound holds each in one
    // bin and nothing leaks between them.
    generator_->rate_.setValue(0.0);
    generator_->spacing_.setValue(1.25);
    generator_->range_.setValue(Range{8192.0f, 18000.0f});
    generator_->maxOscillators_.setValue(50);
    render(4800);
    const std::vector<double> frequencies = ladder(*generator_);
    ASSERT_EQ(frequencies.size(), 4u);
    for (std::size_t k = 0; k < frequencies.size(); ++k)
        EXPECT_EQ(frequencies[k], 8192.0 * std::pow(1.25, static_cast<double>(k))) << k;

    // Down to 1e-6: even the oscillator at the low end, about 96 dB down.
    const std::vector<double> peaks = analyse(render(48000), "peaks", "0 48000 1e-6");
    ASSERT_EQ(peaks.size(), 8u) << "one peak per oscillator and nothing else";
    const double width = std::log(18000.0 / 8192.0) / std::log(1.25) / 2.0;
    for (std::size_t k = 0; k < 4; ++k) {
        const double expected = 8192.0 * std::pow(1.25, static_cast<double>(k));
        const double gain = bell(static_cast<double>(k), width);
        EXPECT_NEAR(peaks[2 * k], expected, 0.01) << "peak " << k;
        EXPECT_NEAR(peaks[2 * k + 1], gain, 0.01 * gain) << "amplitude of peak " << k;
    }
}

TEST_F(RissetTones, TheDefaultLadderGlidesAndStaysGeometric)
{
    // Rate 0.1, spacing 1.5, 80 Hz to 4 kHz, 10 oscillators.
    const double perBlock = std::pow(2.0, 0.1 * 64.0 / rate);
    std::vector<double> before;
    int32_t lowestBefore = -1;
    int32_t recycled = 0;
    for (int32_t block = 0; block < 6000; ++block) { // 8 s
        const std::vector<float> samples = render(64);
        for (float sample : samples)
            ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) < 1.0f) << block;
        const std::vector<double> now = ladder(*generator_);
        ASSERT_GE(now.size(), 1u);
        ASSERT_LE(now.size(), 10u);
        for (std::size_t k = 1; k < now.size(); ++k)
            ASSERT_NEAR(now[k] / now[k - 1], 1.5, 1e-12) << block;
        ASSERT_GE(now.front(), 80.0) << block;
        ASSERT_LE(now.back(), 4000.0 * perBlock) << block;
        if (generator_->lowest() == lowestBefore)
            ASSERT_NEAR(now.front() / before.front(), perBlock, 1e-12) << block;
        else if (lowestBefore >= 0)
            ++recycled;
        before = now;
        lowestBefore = generator_->lowest();
    }
    // 8 s at 0.1 octave per second moves 0.8 octave: the lowest gave way
    // (log2(1.5) = 0.58 octave) at least once.
    EXPECT_GE(recycled, 1);
}

TEST_F(RissetTones, FallingOscillatorsComeBackAtTheTop)
{
    generator_->rate_.setValue(-2.0);
    generator_->spacing_.setValue(2.0);
    generator_->maxOscillators_.setValue(50);
    render(64);
    // About six octaves sound: 80 Hz to 4 kHz in octaves.
    const std::size_t sounding = ladder(*generator_).size();
    EXPECT_GE(sounding, 5u);
    EXPECT_LE(sounding, 6u);
    double top = ladder(*generator_).back();
    int32_t newTops = 0;
    for (int32_t block = 0; block < 3000; ++block) { // 4 s, 8 octaves down
        render(64);
        const std::vector<double> now = ladder(*generator_);
        ASSERT_GE(now.size(), 5u) << block;
        ASSERT_LE(now.front(), 160.0) << "the bottom stays within an octave of the low end";
        for (std::size_t k = 0; k + 1 < now.size(); ++k)
            ASSERT_NEAR(now[k + 1] / now[k], 2.0, 1e-12);
        if (now.back() > top * 1.5)
            ++newTops;
        top = now.back();
    }
    EXPECT_GE(newTops, 6) << "a new oscillator entered at the top about every half second";
}

TEST_F(RissetTones, RangesAdjustToHoldOneSpacing)
{
    const struct
    {
        Range range;
        double spacing;
        double lowest;
        double highest;
        std::size_t count;
    } cases[] = {
        // The high end is raised to one spacing above the low end.
        {{1000.0f, 1200.0f}, 1.5, 1000.0, 1500.0, 2},
        // Raised past the top, it stops there and the low end moves down.
        {{10000.0f, 18000.0f}, 2.0, 9000.0, 18000.0, 2},
        // Swapped ends behave as a range of one spacing.
        {{4000.0f, 80.0f}, 2.0, 4000.0, 8000.0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.low);
        RissetTonesSP risset("RissetTones", &patch_);
        risset.rate_.setValue(0.0);
        risset.maxOscillators_.setValue(50);
        risset.range_.setValue(c.range);
        risset.spacing_.setValue(c.spacing);
        for (int32_t block = 0; block < 3; ++block)
            risset.updateParameters();
        const std::vector<double> frequencies = ladder(risset);
        ASSERT_EQ(frequencies.size(), c.count);
        EXPECT_NEAR(frequencies.front(), c.lowest, 1e-3);
        EXPECT_NEAR(frequencies.back(), c.highest, 1e-3);
    }
}

TEST_F(RissetTones, NoValueMakesItSilentWithNotANumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        double rate;
        double spacing;
        Range range;
        int32_t oscillators;
    } cases[] = {
        {nan, nan, {nanf, nanf}, 10},
        {99.0, 1.0, {0.0f, 1e9f}, 1000},
        {-99.0, 0.5, {20.0f, 20.0f}, -3},
        {5.0, 4.0, {18000.0f, 18000.0f}, 50},
        {-5.0, 1.0005777895065548, {20.0f, 18000.0f}, 50},
        {0.0, 1e300, {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spacing);
        generator_->rate_.setValue(c.rate);
        generator_->spacing_.setValue(c.spacing);
        generator_->range_.setValue(c.range);
        generator_->maxOscillators_.setValue(c.oscillators);
        for (float sample : render(4800))
            ASSERT_TRUE(std::isfinite(sample));
        const std::vector<double> frequencies = ladder(*generator_);
        ASSERT_GE(frequencies.size(), 1u);
        ASSERT_LE(frequencies.size(), 50u);
        for (int32_t i = 0; i < RissetTonesSP::slotCount_; ++i) {
            ASSERT_TRUE(std::isfinite(generator_->slot(i).gain.value_)) << i;
            ASSERT_LE(std::fabs(generator_->slot(i).gain.value_), 0.25) << i;
        }
    }
}

} // namespace
} // namespace generatortest
