// The Risset filters: the band layout block by block (through the
// contraption's bands), and statistical properties of what seeded white
// noise becomes, measured by numpy: the glide of the spectral pattern, the
// bell of band levels, and the level matching.

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "Portable/Contraptions/Dynamics/SoxFixtures.h"

#include "Portable/Contraptions/Filters/RissetFiltersSP.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

const char* const folder = "Portable/Contraptions/Filters";

// The sounding centres from the start band up.
std::vector<double> sounding(const RissetFiltersSP& risset)
{
    std::vector<double> frequencies;
    for (int32_t j = 0, i = risset.start(); j < risset.active(); ++j, i = (i + 1) % RissetFiltersSP::bandCount_)
        frequencies.push_back(risset.band(i).frequency);
    return frequencies;
}

// Uniform white noise from a seeded generator, at an RMS of 0.1.
std::vector<float> whiteNoise(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-0.1f * std::sqrt(3.0f), 0.1f * std::sqrt(3.0f));
    std::vector<float> noise(count);
    for (float& sample : noise)
        sample = uniform(generator);
    return noise;
}

void set(RissetFiltersSP& risset, double rate, double spacing, Range range, int32_t maxFilters, double filterQ)
{
    risset.rate_.setValue(rate);
    risset.spacing_.setValue(spacing);
    risset.range_.setValue(range);
    risset.maxFilters_.setValue(maxFilters);
    risset.filterQ_.setValue(filterQ);
}

TEST(RissetFilters, TheLayoutKeepsTheBandsInsideTheRange)
{
    const struct
    {
        double spacing;
        Range range;
        int32_t maxFilters;
        std::size_t count;
        double lowest;
        double highest;
    } cases[] = {
        // Octaves from the first band at or above 80 Hz (100 Hz): 100 to
        // 3200; the next, 6400, is out, so fewer than the 10 allowed sound.
        {2.0, {80.0f, 4000.0f}, 10, 6, 100.0, 3200.0},
        // At most three.
        {2.0, {80.0f, 4000.0f}, 3, 3, 100.0, 400.0},
        // The high end would be 20000: the bands use 4500 to 18000.
        {4.0, {5000.0f, 18000.0f}, 10, 2, 4500.0, 18000.0},
        // The high end is raised to one spacing above the low end.
        {1.5, {1000.0f, 1200.0f}, 10, 2, 1000.0, 1500.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.low);
        ContraptionRig rig("RissetFilters", 44100.0);
        auto& risset = rig.as<RissetFiltersSP>();
        set(risset, 0.0, c.spacing, c.range, c.maxFilters, 0.2);
        rig.render(64 * 3);
        const std::vector<double> bands = sounding(risset);
        ASSERT_EQ(bands.size(), c.count);
        EXPECT_NEAR(bands.front(), c.lowest, 1e-6);
        EXPECT_NEAR(bands.back(), c.highest, 1e-6);
        for (std::size_t k = 1; k < bands.size(); ++k)
            EXPECT_NEAR(bands[k] / bands[k - 1], c.spacing, 1e-12);
    }
}

TEST(RissetFilters, TheSeriesGlidesAndBandsReenterAtTheOtherEnd)
{
    for (double rate : {1.0, -1.0}) {
        SCOPED_TRACE(rate);
        ContraptionRig rig("RissetFilters", 44100.0);
        auto& risset = rig.as<RissetFiltersSP>();
        set(risset, rate, 2.0, {80.0f, 4000.0f}, 50, 0.2);
        rig.render(64);
        const double perUpdate = std::pow(2.0, rate * 64.0 / 44100.0);
        std::vector<double> before = sounding(risset);
        int32_t startBefore = risset.start();
        int32_t reentries = 0;
        for (int32_t block = 0; block < 2760; ++block) { // 4 s
            rig.render(64);
            const std::vector<double> now = sounding(risset);
            ASSERT_GE(now.size(), 5u) << block;
            ASSERT_LE(now.size(), 6u) << block;
            // The start band is brought back into the range before the
            // glide, so gliding down it may end an update one step below.
            ASSERT_GE(now.front(), 80.0 * std::min(1.0, perUpdate) * (1.0 - 1e-12)) << block;
            ASSERT_LE(now.back(), 4000.0) << block;
            for (std::size_t k = 1; k < now.size(); ++k)
                ASSERT_NEAR(now[k] / now[k - 1], 2.0, 1e-12);
            if (risset.start() == startBefore) {
                ASSERT_NEAR(now.front() / before.front(), perUpdate, 1e-12) << block;
            }
            if (now.size() > before.size() || risset.start() != startBefore)
                ++reentries;
            before = now;
            startBefore = risset.start();
        }
        // An octave a second for 4 s: a band entered at the opposite end
        // about once a second.
        EXPECT_GE(reentries, 3);
    }
}

// Each band's filter is a 0 dB peak, so white noise through the bank shows
// the bell of band levels at the band centres.
TEST(RissetFilters, BandLevelsFollowTheBellOverTheRange)
{
    const double sampleRate = 48000.0;
    ContraptionRig rig("RissetFilters", sampleRate);
    auto& risset = rig.as<RissetFiltersSP>();
    set(risset, 0.0, 2.0, {100.0f, 12800.0f}, 50, 0.1);
    rig.render(64 * 4);
    const std::vector<double> bands = sounding(risset);
    ASSERT_EQ(bands.size(), 8u);
    const std::vector<float> noise = whiteNoise(48000 * 8, 17);
    rig.play(0, noise);
    const std::vector<float> out = rig.render0(noise.size());

    std::ostringstream list;
    list.precision(17);
    for (double f : bands)
        list << f << ' ';
    const std::vector<double> measured =
        analyse(folder, "filter_analysis.py", out, "levels", std::to_string(sampleRate) + " 48000 " + list.str());
    ASSERT_EQ(measured.size(), bands.size());
    // What the bank should give at each band centre: the bell levels, and
    // every band's band-pass (q = 0.1 * 100 + 1) summed with its phase,
    // since neighbours an octave away leak into each other's centres.
    auto bell = [&](double f) {
        const auto w = static_cast<float>(std::log(12800.0 / 100.0));
        return std::exp(-4.8283 * (1.0 + std::cos(2.0 * M_PI * std::log(f / 100.0) / w)));
    };
    std::ostringstream model;
    model.precision(17);
    model << sampleRate << " 11 " << bands.size();
    for (double f : bands)
        model << ' ' << f << ' ' << bell(f);
    model << ' ' << list.str();
    const std::vector<double> expected = analyse(folder, "filter_analysis.py", {}, "bank", model.str());
    ASSERT_EQ(expected.size(), bands.size());
    // Relative to the band nearest the centre of the range (the loudest).
    const std::size_t centre = 3;
    for (std::size_t k = 0; k < bands.size(); ++k)
        EXPECT_NEAR(measured[k] - measured[centre], expected[k] - expected[centre], 1.5) << bands[k] << " Hz";
    // The ends of the range are far below the centre: what is heard there
    // is only the skirts of the louder bands.
    EXPECT_LT(measured[0] - measured[centre], -25.0);
    EXPECT_LT(measured[7] - measured[centre], -25.0);
}

TEST(RissetFilters, ThePatternGlidesAtTheRate)
{
    const double sampleRate = 48000.0;
    for (double rate : {1.0, -0.5, 0.0}) {
        SCOPED_TRACE(rate);
        ContraptionRig rig("RissetFilters", sampleRate);
        set(rig.as<RissetFiltersSP>(), rate, 2.0, {100.0f, 6400.0f}, 10, 0.5);
        rig.render(64);
        const std::vector<float> noise = whiteNoise(48000 * 4, 5);
        rig.play(0, noise);
        const std::vector<float> out = rig.render0(noise.size());
        const std::vector<double> glide =
            analyse(folder, "filter_analysis.py", out, "glide", std::to_string(sampleRate) + " 2 4800");
        ASSERT_EQ(glide.size(), 1u);
        EXPECT_NEAR(glide[0], rate, 0.05);
    }
}

TEST(RissetFilters, TheLevelMatcherKeepsTheOutputNearTheInputLevel)
{
    const double sampleRate = 48000.0;
    const std::vector<float> noise = whiteNoise(48000 * 3, 29);
    double ratios[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i) {
        // The bank lets through very different shares of white noise with
        // wide and narrow bands.
        ContraptionRig rig("RissetFilters", sampleRate);
        set(rig.as<RissetFiltersSP>(), 0.3, 1.5, {80.0f, 4000.0f}, 10, i == 0 ? 0.0 : 1.0);
        rig.play(0, noise);
        const std::vector<float> out = rig.render0(noise.size());
        const std::vector<double> outRms =
            analyse(folder, "filter_analysis.py", out, "rms", std::to_string(sampleRate) + " 48000");
        const std::vector<double> inRms =
            analyse(folder, "filter_analysis.py", noise, "rms", std::to_string(sampleRate) + " 48000");
        ASSERT_EQ(outRms.size(), 1u);
        ASSERT_EQ(inRms.size(), 1u);
        ratios[i] = outRms[0] / inRms[0];
        EXPECT_GT(ratios[i], 0.25) << i;
        EXPECT_LT(ratios[i], 1.0) << i;
    }
    EXPECT_LT(std::max(ratios[0], ratios[1]) / std::min(ratios[0], ratios[1]), 2.0);

    // Silence in, (almost) silence out: both envelopes settle at the floor
    // of the 1e-7 term, and the gain near 1.
    ContraptionRig rig("RissetFilters", sampleRate);
    const std::vector<float> out = rig.render0(48000 * 2);
    for (float sample : out)
        ASSERT_TRUE(std::isfinite(sample));
    float tail = 0.0f;
    for (std::size_t i = out.size() - 4800; i < out.size(); ++i)
        tail = std::max(tail, std::fabs(out[i]));
    EXPECT_LT(tail, 1e-6f);
    const auto& matcher = rig.as<RissetFiltersSP>().levelMatcher();
    EXPECT_NEAR(matcher.inputEnvelope / matcher.outputEnvelope, 1.0, 0.5);
    EXPECT_NEAR(matcher.y1, 1.0, 0.25);
}

// A steady sox-made tone through bands that stand still: the level
// matcher's 4 Hz low-pass settles on the gain its envelopes ask for, and
// the tone comes out at the same level whatever the sample rate. (Its poles
// lie the closer to 1 the higher the rate; with too coarse a state the
// low-pass stalled short of the gain, 6 dB too loud at 96 kHz.)
TEST(RissetFilters, TheLevelMatcherSettlesOnItsGainAtEveryRate)
{
    for (double frequency : {300.0, 3000.0}) {
        SCOPED_TRACE(frequency);
        std::vector<double> levels;
        for (double sampleRate : {44100.0, 48000.0, 96000.0}) {
            SCOPED_TRACE(sampleRate);
            ContraptionRig rig("RissetFilters", sampleRate);
            auto& risset = rig.as<RissetFiltersSP>();
            risset.rate_.setValue(0.0);
            const std::vector<float> tone = soxTone(frequency, 0.3, 3.0, sampleRate);
            rig.play(0, tone);
            const std::vector<float> out = rig.render0(tone.size());
            const auto& matcher = risset.levelMatcher();
            const double asked =
                matcher.inputEnvelope / matcher.outputEnvelope * matcher.amount + (1.0 - matcher.amount);
            EXPECT_NEAR(matcher.y1, asked, 0.02 * asked);
            const std::vector<double> rms =
                analyse(folder, "filter_analysis.py", out, "rms",
                        std::to_string(sampleRate) + " " + std::to_string(sampleRate));
            ASSERT_EQ(rms.size(), 1u);
            levels.push_back(20.0 * std::log10(rms[0]));
        }
        const auto [quietest, loudest] = std::minmax_element(levels.begin(), levels.end());
        EXPECT_LT(*loudest - *quietest, 0.1) << "dB apart";
    }
}

// The loudest sample of out from `from` up to `to`.
float peak(const std::vector<float>& out, std::size_t from, std::size_t to)
{
    float loudest = 0.0f;
    for (std::size_t i = from; i < to && i < out.size(); ++i)
        loudest = std::max(loudest, std::fabs(out[i]));
    return loudest;
}

// When the input stops after holding the level matcher's gain high (an
// offset or a bass note far below the bands, which the bank hardly lets
// through), the gain's low-pass swings below zero as it lets go. The output
// must still die away with the input, not grow from the bank's floor noise
// without end.
TEST(RissetFilters, TheOutputDiesAwayWhenAHeldInputStops)
{
    const struct
    {
        const char* input;
        Range range;
        std::size_t length;
        float (*sample)(std::size_t i);
    } cases[] = {
        {"an offset of 1 for a second", {80.0f, 4000.0f}, 48000, [](std::size_t) { return 1.0f; }},
        {"an offset of -100 for half a second", {80.0f, 4000.0f}, 24000, [](std::size_t) { return -100.0f; }},
        {"a 38 Hz sine for a second",
         {1000.0f, 18000.0f},
         48000,
         [](std::size_t i) { return std::sin(0.005f * static_cast<float>(i)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        ContraptionRig rig("RissetFilters", 48000.0);
        rig.as<RissetFiltersSP>().range_.setValue(c.range);
        std::vector<float> input(c.length);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = c.sample(i);
        rig.play(0, input);
        rig.render0(input.size());
        const std::vector<float> out = rig.render0(4 * 48000);
        for (float sample : out)
            ASSERT_TRUE(std::isfinite(sample));
        EXPECT_LT(peak(out, 2 * 48000, out.size()), 1e-3f);
        EXPECT_GT(rig.as<RissetFiltersSP>().levelMatcher().y1, 0.0f);
    }
}

// Noise that is there from the first block (the contraption added to a
// running patch, or its input playing when audio starts), or that starts
// after silence, or that goes on after a block that was not finite reset
// the filters and the level matcher: the first second's peak stays within
// 3 dB of the peak the output keeps once steady (its peaks over the next
// four seconds). At defaults, with the widest bands, with the narrowest,
// and with random legal settings.
TEST(RissetFilters, SoundStartingFromNothingNeverOvershootsTheSteadyLevel)
{
    struct Settings
    {
        double rate;
        double spacing;
        Range range;
        int32_t maxFilters;
        double filterQ;
    };
    std::vector<Settings> cases = {
        {0.1, 1.5, {80.0f, 4000.0f}, 10, 0.2},
        {0.1, 1.5, {80.0f, 4000.0f}, 10, 0.0},
        {0.1, 1.5, {80.0f, 4000.0f}, 10, 1.0},
    };
    std::mt19937 generator(45);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto logBetween = [&](double low, double high) { return low * std::pow(high / low, unit(generator)); };
    for (int i = 0; i < 5; ++i) {
        Settings s;
        s.rate = -5.0 + 10.0 * unit(generator);
        s.spacing = logBetween(RissetFiltersSP::minimumSpacing_, RissetFiltersSP::maximumSpacing_);
        const double a = logBetween(20.0, 18000.0);
        const double b = logBetween(20.0, 18000.0);
        s.range = {static_cast<float>(std::min(a, b)), static_cast<float>(std::max(a, b))};
        s.maxFilters = 1 + static_cast<int32_t>(unit(generator) * 50.0) % 50;
        s.filterQ = unit(generator);
        cases.push_back(s);
    }

    const double sampleRate = 48000.0;
    const std::size_t second = 48000;
    std::mt19937 noiseGenerator(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(6 * second);
    for (float& sample : noise)
        sample = uniform(noiseGenerator);
    const auto dB = [](float ratio) { return 20.0 * std::log10(ratio); };

    for (const Settings& s : cases) {
        SCOPED_TRACE("Rate " + std::to_string(s.rate) + ", Spacing " + std::to_string(s.spacing) + ", Range " +
                     std::to_string(s.range.low) + " to " + std::to_string(s.range.high) + ", MaxFilters " +
                     std::to_string(s.maxFilters) + ", FilterQ " + std::to_string(s.filterQ));
        {
            SCOPED_TRACE("noise from the first block");
            ContraptionRig rig("RissetFilters", sampleRate);
            set(rig.as<RissetFiltersSP>(), s.rate, s.spacing, s.range, s.maxFilters, s.filterQ);
            rig.play(0, noise);
            const std::vector<float> out = rig.render0(noise.size());
            const float steady = peak(out, second, 5 * second);
            ASSERT_GT(steady, 0.0f);
            EXPECT_LE(dB(peak(out, 0, second) / steady), 3.0);
        }
        {
            SCOPED_TRACE("noise after two seconds of silence");
            ContraptionRig rig("RissetFilters", sampleRate);
            set(rig.as<RissetFiltersSP>(), s.rate, s.spacing, s.range, s.maxFilters, s.filterQ);
            rig.render0(2 * second);
            rig.play(0, noise);
            const std::vector<float> out = rig.render0(noise.size());
            const float steady = peak(out, second, 5 * second);
            ASSERT_GT(steady, 0.0f);
            EXPECT_LE(dB(peak(out, 0, second) / steady), 3.0);
        }
        {
            SCOPED_TRACE("noise on after a block that was not a number");
            ContraptionRig rig("RissetFilters", sampleRate);
            set(rig.as<RissetFiltersSP>(), s.rate, s.spacing, s.range, s.maxFilters, s.filterQ);
            std::vector<float> broken(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(second));
            broken.back() = std::numeric_limits<float>::quiet_NaN();
            rig.play(0, broken);
            rig.render0(second);
            rig.play(0, noise);
            const std::vector<float> out = rig.render0(noise.size());
            for (float sample : out)
                ASSERT_TRUE(std::isfinite(sample));
            const float steady = peak(out, second, 5 * second);
            ASSERT_GT(steady, 0.0f);
            EXPECT_LE(dB(peak(out, 0, second) / steady), 3.0);
        }
    }
}

} // namespace
} // namespace contraptiontest
