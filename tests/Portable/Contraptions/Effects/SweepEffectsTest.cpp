// The swept effects, rendered through a schedule: numpy follows the delay a
// sine went through, sample by sample, from the phases of the analytic
// signals, so that the chorus and flanger sweeps can be held to their
// ranges; the phaser's response is held to its six allpass sections.

#include "EffectTestSupport.h"

#include "Portable/Contraptions/Effects/FlangerSP.h"
#include "Portable/Contraptions/Effects/PhaserSP.h"
#include "Portable/Contraptions/Effects/SChorusSP.h"

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace effecttest {

template <>
const char* EffectRender<SChorusSP>::shortName()
{
    return "SChorus";
}
template <>
const char* EffectRender<FlangerSP>::shortName()
{
    return "Flanger";
}
template <>
const char* EffectRender<PhaserSP>::shortName()
{
    return "Phaser";
}

namespace {

// What delaytrack tells about a swept delay.
struct Track
{
    double shortest;
    double longest;
    double whereShortest;
    double whereLongest;
    double largestStep;
    double lowestGain;
};

template <class R>
Track trackOf(R& render, const std::vector<float>& out, const std::vector<float>& in,
              double frequency, std::size_t start, std::size_t end, const std::string& filters)
{
    const std::vector<double> n = render.analyseFor(
        "delaytrack", {&out, &in},
        std::to_string(frequency) + " " + std::to_string(start) + " " + std::to_string(end) + " " + filters);
    EXPECT_EQ(n.size(), 6u);
    if (n.size() != 6u)
        return {};
    return {n[0], n[1], n[2], n[3], n[4], n[5]};
}

// --- SChorus ----------------------------------------------------------------

class Chorus : public EffectRender<SChorusSP>
{
public:
    std::vector<double> analyseFor(const std::string& command, const std::vector<const std::vector<float>*>& signals,
                                   const std::string& arguments)
    {
        return analyse(command, signals, arguments);
    }
};

struct ChorusCase
{
    const char* name;
    double minDelay; // ms
    double depth;    // ms
    double offset;   // degrees
};

class ChorusSweeps : public Chorus, public ::testing::WithParamInterface<ChorusCase>
{
};

const ChorusCase chorusCases[] = {
    {"defaults", 3, 3, 180},
    {"widest", 1, 10, 90},
    {"narrowest", 10, 1, 0},
    {"behindByAQuarter", 5, 4, -90},
};

// Each channel's delay runs as a triangle from the minimum to the minimum
// plus the depth; the right one is the offset's share of a cycle ahead.
// "Stereoness" 1 sends each channel's wet signal only to its own output.
TEST_P(ChorusSweeps, StayWithinTheRangeAndKeepTheirPhaseOffset)
{
    const ChorusCase& c = GetParam();
    effect_->minDelay_.setValue(c.minDelay);
    effect_->delaySweepDepth_.setValue(c.depth);
    effect_->rightChannelLfoPhaseOffset_.setValue(c.offset);
    effect_->rate_.setValue(0.5);
    effect_->stereoness_.setValue(1.0);
    effect_->wetDryMix_.setValue(1.0);
    // The DC blocker's start has died away (below 1e-5) by the cycle
    // measured, which comes after the first.
    const std::size_t cycle = 88200;
    const std::size_t count = 60000 + cycle + 4000;
    // 50 Hz: a period longer than the longest delay (20 ms).
    inputs_[0] = sine(count, 50.0, rate, 0.5);
    inputs_[1] = sine(count, 50.0, rate, 0.5);
    render(count, {64, 29, 35});

    // The cubic read centres on the point after the sweep position, so
    // what is heard is one sample less. The analytic phase rounds the
    // triangle's corners off a little: 0.5 % of the depth.
    const double shortest = c.minDelay * 0.001 * rate - 1.0;
    const double longest = (c.minDelay + c.depth) * 0.001 * rate - 1.0;
    const double tolerance = 0.3 + 0.005 * (longest - shortest);
    Track tracks[2];
    for (std::size_t channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel == 0 ? "left" : "right");
        const Track t = trackOf(*this, outputs_[channel], inputs_[channel], 50.0, 60000, 60000 + cycle, "lp:20000+dc");
        EXPECT_NEAR(t.shortest, shortest, tolerance);
        EXPECT_NEAR(t.longest, longest, tolerance);
        // No jump where pieces meet: the triangle moves by twice the depth
        // per cycle, 0.01 samples a sample at most.
        EXPECT_LT(t.largestStep, 0.05);
        EXPECT_GT(t.lowestGain, 0.95);
        tracks[channel] = t;
    }
    const double ahead = std::fmod(tracks[0].whereShortest - tracks[1].whereShortest + 2.0 * cycle, cycle);
    const double expected = std::fmod(c.offset / 360.0 * cycle + cycle, cycle);
    EXPECT_NEAR(std::min(std::fabs(ahead - expected), cycle - std::fabs(ahead - expected)), 0.0, 0.003 * cycle)
        << "the right channel ahead by " << ahead << " samples";
}

INSTANTIATE_TEST_SUITE_P(Sweeps, ChorusSweeps, ::testing::ValuesIn(chorusCases),
                         [](const ::testing::TestParamInfo<ChorusCase>& info) { return info.param.name; });

// Each output's share of the two wet signals, with the channels told apart
// by their frequencies: stereoness 1 keeps them, -1 swaps them, 0 blends
// them equally, -2 mixes them with the same side inverted.
TEST_F(Chorus, StereonessDistributesTheWetSignals)
{
    const struct
    {
        double stereoness;
        double same;  // |A| / wet
        double cross; // |B| / wet
    } cases[] = {{1, 1, 0}, {-1, 0, 1}, {0, 0.7071, 0.7071}, {-2, 0.6348, 0.7727}, {1.5, 0.8350, 0.5502}};
    for (const auto& c : cases) {
        double a = 0.0;
        double b = 0.0;
        SChorusSP::outputGains(c.stereoness, 1.0, a, b);
        EXPECT_NEAR(std::fabs(a), c.same, 1e-4) << c.stereoness;
        EXPECT_NEAR(std::fabs(b), c.cross, 1e-4) << c.stereoness;
        EXPECT_NEAR(a * a + b * b, 1.0, 1e-12);
    }

    effect_->wetDryMix_.setValue(1.0);
    effect_->rate_.setValue(0.001);
    const std::size_t count = 60000;
    inputs_[0] = sine(count, 300.0, rate, 0.5);
    inputs_[1] = sine(count, 700.0, rate, 0.5);
    const std::size_t period = 20000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stereoness);
        effect_->stereoness_.setValue(c.stereoness);
        const std::size_t start = rendered_;
        inputs_[0] = sine(start + period, 300.0, rate, 0.5);
        inputs_[1] = sine(start + period, 700.0, rate, 0.5);
        render(period);
        const std::string window = std::to_string(start + 2000) + " 16384 0.02";
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const std::vector<double> lines = analyse("peaks", {&outputs_[channel]}, window);
            double own = 0.0;
            double other = 0.0;
            for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
                const bool is300 = std::fabs(lines[i] - 300.0) < 2.0;
                const bool ownLine = channel == 0 ? is300 : !is300;
                (ownLine ? own : other) = lines[i + 1];
            }
            EXPECT_NEAR(own, 0.5 * c.same, 0.02) << "channel " << channel;
            EXPECT_NEAR(other, 0.5 * c.cross, 0.02) << "channel " << channel;
        }
    }
}

// A "MinDelay" change glides the sweep over 5 ms; a rate change alone keeps
// the delays' sample counts.
TEST_F(Chorus, ADelayChangeGlidesAndARateChangeKeepsTheSampleCounts)
{
    EXPECT_EQ(effect_->rampLength(), 220);
    EXPECT_DOUBLE_EQ(effect_->minimumDelaySamples(), 132.3);
    EXPECT_NEAR(effect_->depthSamples(), 132.3, 1e-9);
    EXPECT_EQ(effect_->ring(0).capacity(), 8192);
    inputs_[0] = inputs_[1] = noise(4096, 2);
    render(128);
    effect_->minDelay_.setValue(4.0);
    render(128);
    EXPECT_GT(effect_->minimumDelaySamples(), 132.3);
    EXPECT_LT(effect_->minimumDelaySamples(), 176.4);
    render(128);
    EXPECT_DOUBLE_EQ(effect_->minimumDelaySamples(), 176.4);

    setRate(96000.0);
    render(64);
    EXPECT_DOUBLE_EQ(effect_->minimumDelaySamples(), 176.4);
    EXPECT_EQ(effect_->ring(0).capacity(), 8192);
}

// Only inlet 2 connected: both channels read it, so both outputs carry its
// delayed sine at the same level.
TEST_F(Chorus, OnlyTheSecondInletFeedsBothChannels)
{
    disconnectInlet(0);
    effect_->stereoness_.setValue(1.0);
    effect_->wetDryMix_.setValue(1.0);
    effect_->rate_.setValue(0.001);
    const std::size_t count = 30000;
    inputs_[1] = sine(count, 300.0, rate, 0.5);
    render(count);
    for (std::size_t channel = 0; channel < 2; ++channel) {
        const std::vector<double> lines = analyse("peaks", {&outputs_[channel]}, "8000 16384 0.02");
        ASSERT_EQ(lines.size(), 2u) << channel;
        EXPECT_NEAR(lines[0], 300.0, 0.5);
        EXPECT_NEAR(lines[1], 0.5, 0.01);
    }
}

// --- Flanger ----------------------------------------------------------------

class Flanger : public EffectRender<FlangerSP>
{
public:
    std::vector<double> analyseFor(const std::string& command, const std::vector<const std::vector<float>*>& signals,
                                   const std::string& arguments)
    {
        return analyse(command, signals, arguments);
    }
};

struct FlangerCase
{
    const char* name;
    float low;
    float high;
    double tone; // Hz, with a period beyond the longest delay
};

class FlangerSweeps : public Flanger, public ::testing::WithParamInterface<FlangerCase>
{
};

const FlangerCase flangerCases[] = {
    {"defaults", 440, 1600, 200},
    {"static", 440, 440, 200},
    {"low", 200, 800, 150},
    {"highest", 1000, 4000, 300},
};

// With no feedback and all wet the comb is a delay of sample rate / f,
// f swept between the range's bounds.
TEST_P(FlangerSweeps, DelayIsThePeriodOfTheSweptFrequency)
{
    const FlangerCase& c = GetParam();
    effect_->frequencyRange_.setValue(Range{c.low, c.high});
    effect_->rate_.setValue(2.0);
    effect_->feedback_.setValue(0.0);
    effect_->wetDryMix_.setValue(1.0);
    const std::size_t count = 66150;
    inputs_[0] = sine(count, c.tone, rate, 0.5);
    render(count, {64, 21, 43});
    const Track t = trackOf(*this, outputs_[0], inputs_[0], c.tone, 33000, 33000 + 22050, "dc");
    EXPECT_NEAR(t.shortest, rate / c.high, 0.05);
    EXPECT_NEAR(t.longest, rate / c.low, 0.05);
    EXPECT_GT(t.lowestGain, 0.98);
    if (c.low == c.high) {
        EXPECT_DOUBLE_EQ(effect_->line().delay_, rate / 440.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, FlangerSweeps, ::testing::ValuesIn(flangerCases),
                         [](const ::testing::TestParamInfo<FlangerCase>& info) { return info.param.name; });

// "Feedback" 0.9 on a static comb: a click returns every D samples, each
// time 0.9 times weaker.
TEST_F(Flanger, FeedbackRepeatsAClickAtTheDelay)
{
    effect_->frequencyRange_.setValue(Range{441.0f, 441.0f});
    effect_->wetDryMix_.setValue(1.0);
    effect_->feedback_.setValue(0.9);
    inputs_[0] = impulse(2048, 1000);
    render(2048);
    const std::vector<double> peaks = analyse("echoes", {&outputs_[0]}, "0.3");
    ASSERT_GE(peaks.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(peaks[2 * i], 1100 + 100 * i);
        EXPECT_NEAR(peaks[2 * i + 1], std::pow(0.9, i) * 0.999827, 0.01);
    }
}

TEST_F(Flanger, AllDryAfterTheMixRampIsTheInput)
{
    effect_->wetDryMix_.setValue(0.0);
    inputs_[0] = noise(4096, 6);
    render(4096);
    for (std::size_t t = 256; t < 4096; ++t)
        ASSERT_EQ(outputs_[0][t], inputs_[0][t]) << t;
}

// --- Phaser -----------------------------------------------------------------

using Phaser = EffectRender<PhaserSP>;

// The phaser's gain at a frequency with the sweep held at f: the input plus
// depth times the DC blocker and six first-order allpasses.
double phaserGain(double frequency, double f, double depth)
{
    const double w = 2.0 * M_PI * frequency / 44100.0;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const float d = static_cast<float>(f / 22050.0);
    std::complex<double> h = static_cast<double>(0.999827f) * (1.0 - z1) / (1.0 - static_cast<double>(0.999655f) * z1);
    for (const double scale : {1.2, 1.2, 1.1, 1.1, 1.0, 1.0}) {
        const float ds = static_cast<float>(d * scale);
        const double a = static_cast<float>((1.0f - ds) / (1.0f + ds));
        h *= (-a + z1) / (1.0 - a * z1);
    }
    return std::abs(1.0 + depth * h);
}

TEST_F(Phaser, NotchesFollowTheAllpassChainAndDepthZeroPassesTheInputExactly)
{
    effect_->frequencyRange_.setValue(Range{1000.0f, 1000.0f});
    effect_->feedback_.setValue(0.0);
    const std::size_t count = 16384;
    for (const double frequency : {300.0, 1000.0, 3000.0, 6000.0, 12000.0}) {
        SCOPED_TRACE(frequency);
        const std::size_t start = rendered_;
        inputs_[0] = sine(start + count, frequency, rate, 0.5);
        render(count);
        const std::vector<float> in(inputs_[0].begin() + static_cast<std::ptrdiff_t>(start), inputs_[0].end());
        const std::vector<float> out(outputs_[0].begin() + static_cast<std::ptrdiff_t>(start), outputs_[0].end());
        const std::vector<double> g = analyse("sinegain", {&out, &in}, std::to_string(frequency) + " 4096");
        ASSERT_EQ(g.size(), 2u);
        EXPECT_NEAR(g[0], phaserGain(frequency, 1000.0, 1.0), 0.01);
    }
    EXPECT_NEAR(effect_->lfo().increment(), 0.55 * 64.0 * 1024.0 / rate, 1e-12);
    EXPECT_FLOAT_EQ(effect_->coefficient(2), (1.0f - 1000.0f / 22050.0f) / (1.0f + 1000.0f / 22050.0f));

    effect_->depth_.setValue(0.0);
    effect_->feedback_.setValue(0.9);
    const std::size_t start = rendered_;
    inputs_[0] = noise(start + 4096, 9);
    render(4096);
    for (std::size_t t = start; t < start + 4096; ++t)
        ASSERT_EQ(outputs_[0][t], inputs_[0][t]) << t;
}

} // namespace
} // namespace effecttest
