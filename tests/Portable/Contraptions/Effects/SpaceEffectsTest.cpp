// The effects that place a sound in time and space, rendered through a
// schedule and measured by numpy: the reverb's decay time from its
// backward-integrated energy, the pulse comb's repeats and their decay, and
// the spatialiser's delays and gains for a source standing at a point.

#include "EffectTestSupport.h"

#include "Portable/Contraptions/Effects/NastyReverbSP.h"
#include "Portable/Contraptions/Effects/PulseCombSP.h"
#include "Portable/Contraptions/Effects/SSpatSP.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace effecttest {

template <>
const char* EffectRender<NastyReverbSP>::shortName()
{
    return "NastyReverb";
}
template <>
const char* EffectRender<PulseCombSP>::shortName()
{
    return "PulseComb";
}
template <>
const char* EffectRender<SSpatSP>::shortName()
{
    return "SSpat";
}

namespace {

// --- NastyReverb ------------------------------------------------------------

using NastyReverb = EffectRender<NastyReverbSP>;

class NastyReverbDecay : public NastyReverb, public ::testing::WithParamInterface<double>
{
};

// A click's tail falls by 60 dB in "ReverbTime" seconds on both outputs.
TEST_P(NastyReverbDecay, FollowsTheReverbTime)
{
    const double reverbTime = GetParam();
    effect_->reverbTime_.setValue(reverbTime);
    effect_->wetDryMix_.setValue(1.0);
    const std::size_t count = static_cast<std::size_t>((1.6 * reverbTime + 0.3) * rate);
    inputs_[0] = impulse(count, 1000);
    render(count, {64, 19, 45});
    for (std::size_t channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel == 0 ? "left" : "right");
        const std::vector<double> t60 = analyse("decay", {&outputs_[channel]});
        ASSERT_EQ(t60.size(), 1u);
        // The combs read between samples by linear interpolation, which
        // damps the highs a little on every pass: long tails come out up to
        // a tenth shorter.
        EXPECT_LT(t60[0], 1.03 * reverbTime);
        EXPECT_GT(t60[0], 0.88 * reverbTime);
    }
    EXPECT_NE(outputs_[0], outputs_[1]) << "the two allpasses differ";
}

INSTANTIATE_TEST_SUITE_P(Times, NastyReverbDecay, ::testing::Values(0.3, 1.0, 2.5, 5.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "ms" + std::to_string(static_cast<int>(info.param * 1000));
                         });

// The lines' loop times and sizes at two rates, once the glides of a fresh
// network are over.
TEST_F(NastyReverb, LinesTakeTheirLoopTimesAtEachRate)
{
    const float combs[] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
    const float allpasses[] = {0.005f, 0.0017f, 0.0017f * 1.01f};
    for (const double r : {44100.0, 96000.0}) {
        SCOPED_TRACE(r);
        setRate(r);
        inputs_[0] = noise(rendered_ + 512, 1);
        render(512);
        const CombAllpassReverb& network = effect_->network();
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(network.comb(i).delay_, r * combs[i]) << "comb " << i;
            EXPECT_NEAR(network.comb(i).feedback_, std::pow(0.001, combs[i] / 1.0), 1e-6) << "comb " << i;
            EXPECT_GE(network.comb(i).length(), static_cast<int32_t>(r * (combs[i] + 0.1)));
        }
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(network.allpass(i).delay_, r * allpasses[i]) << "allpass " << i;
        EXPECT_NEAR(network.allpass(0).feedback_, 0.7, 1e-4);
        EXPECT_NEAR(network.allpass(1).feedback_, 0.7, 1e-4);
        EXPECT_NEAR(network.allpass(2).feedback_, std::pow(0.001, 0.0017 * 1.01 / 0.032924), 1e-4);
    }
}

// --- PulseComb --------------------------------------------------------------

using PulseComb = EffectRender<PulseCombSP>;

struct CombCase
{
    const char* name;
    double frequency;
    double decayTime;
    int period;      // samples between pulse starts
    int pulse;       // samples in a pulse
    double feedback; // each repeat against the one before
};

class PulseCombRepeats : public PulseComb, public ::testing::WithParamInterface<CombCase>
{
};

const CombCase combCases[] = {
    // 20 Hz: half period 1102, pulse 0.3 x 2204; 0.001^(0.05 / 2).
    {"defaults", 20, 2, 2204, 661, 0.84139514},
    // 100 Hz: 441 samples a period, held to the even 440.
    {"hundred", 100, 1, 440, 132, 0.93325430},
    // A repeat period beyond the decay time: no feedback, one repeat.
    {"noFeedback", 7, 0.1, 6300, 1890, 0.0},
};

// A burst of 1.0 for the second pulse (the first captures nothing): the
// next pulse plays it back under its envelope, and every later one the one
// before times the feedback. The pulse phase is a float sum, so a start may
// come a sample late.
TEST_P(PulseCombRepeats, RepeatTheCaptureEachPeriodDecayingByTheFeedback)
{
    const CombCase& c = GetParam();
    effect_->frequency_.setValue(c.frequency);
    effect_->decayTime_.setValue(c.decayTime);
    const std::size_t period = static_cast<std::size_t>(c.period);
    const std::size_t count = 9 * period;
    inputs_[0] = std::vector<float>(2 * period, 0.0f);
    std::fill(inputs_[0].begin() + static_cast<std::ptrdiff_t>(period), inputs_[0].end(), 1.0f);
    render(count, {64, 5, 59});
    EXPECT_FLOAT_EQ(effect_->pulseIncrement(), 1.0f / static_cast<float>(c.period));
    EXPECT_EQ(effect_->shaper().length_, c.pulse);
    EXPECT_FLOAT_EQ(effect_->feedback(), static_cast<float>(c.feedback));

    const std::vector<double> runs = analyse("onsets", {&outputs_[0]});
    const std::size_t repeats = c.feedback > 0.0 ? 6 : 1;
    ASSERT_GE(runs.size(), 2 * repeats);
    for (std::size_t i = 0; i < repeats; ++i) {
        SCOPED_TRACE(i);
        const std::size_t start = (i + 2) * period;
        EXPECT_NEAR(runs[2 * i], static_cast<double>(start), 3.0);
        EXPECT_NEAR(runs[2 * i + 1], c.pulse, 3.0);
        // The loudest sample of each pulse, in its middle.
        const auto begin = outputs_[0].begin() + static_cast<std::ptrdiff_t>(start);
        const auto loudest = std::max_element(begin, begin + static_cast<std::ptrdiff_t>(period));
        EXPECT_NEAR(static_cast<double>(loudest - begin), c.pulse / 2.0, 4.0);
        EXPECT_NEAR(*loudest, std::pow(c.feedback, static_cast<double>(i)), 1e-3);
    }
    if (repeats == 1) {
        EXPECT_EQ(runs.size(), 2u) << "nothing after the one repeat";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PulseCombRepeats, ::testing::ValuesIn(combCases),
                         [](const ::testing::TestParamInfo<CombCase>& info) { return info.param.name; });

// With the clock stopped a grid pulls nothing; running, a pulse start waits
// for the next sixteenth.
TEST_F(PulseComb, QuantisedStartsWaitForTheGridOnlyWhileTheClockRuns)
{
    effect_->frequencyQuantizeAmount_.setValue(1.0);
    const std::size_t count = 4 * 2204;
    inputs_[0] = std::vector<float>(count, 1.0f);
    render(count);
    std::vector<double> runs = analyse("onsets", {&outputs_[0]});
    ASSERT_GE(runs.size(), 4u);
    EXPECT_NEAR(runs[0], 4408, 3.0);
    EXPECT_NEAR(runs[2], 6612, 3.0);

    // 120 BPM: a sixteenth is 5512.5 samples.
    patch_.clock_.setRunning(true);
    const std::size_t start = rendered_;
    inputs_[0] = std::vector<float>(start + 4 * 5513, 1.0f);
    render(4 * 5513);
    const std::vector<float> tail(outputs_[0].begin() + static_cast<std::ptrdiff_t>(start), outputs_[0].end());
    runs = analyse("onsets", {&tail});
    // Every long run (a pulse heard) begins on the grid, counted from where
    // the clock started.
    int heard = 0;
    for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
        if (runs[i + 1] < 100)
            continue;
        ++heard;
        const double position = runs[i];
        const double offGrid = std::fabs(position - 5512.5 * std::round(position / 5512.5));
        EXPECT_LE(offGrid, 2.0) << "a pulse heard at " << position;
    }
    EXPECT_GE(heard, 2);
}

// --- SSpat ------------------------------------------------------------------

using SSpat = EffectRender<SSpatSP>;

struct SpatCase
{
    const char* name;
    double x;
    double y;
    double doppler;
    double amplitude;
    double scale;
    double separation;
    double reverbScaling;
};

class SSpatStandingSource : public SSpat, public ::testing::WithParamInterface<SpatCase>
{
};

const SpatCase spatCases[] = {
    {"centre", 0, 0, 1, 1, 1, 1, 1},
    {"rightNoDopplerNoAttenuation", 0.5, 0.2, 0, 0, 1, 1, 1},
    {"farLeft", -1, -0.5, 2, 0.5, 3, 4, 2},
    {"nearRight", 0.8, 0.9, 1, 1, 1, 10, 0.5},
};

// The pan curve: 1 at 0, 1 in the middle, 0 at 1.
double pan(double m)
{
    const double x = m * 1.5707963;
    return std::cos(x) * 1.41421356 * std::sin(x + 0.785398163);
}

// A path of fewer than three points stands at the origin: a slow sine
// reaches each output delayed and scaled as the source's place says.
TEST_P(SSpatStandingSource, DelaysAndScalesByItsPlace)
{
    const SpatCase& c = GetParam();
    effect_->pathSegments_.setValue("0,0");
    effect_->pathOriginX_.setValue(c.x);
    effect_->pathOriginY_.setValue(c.y);
    effect_->dopplerAmount_.setValue(c.doppler);
    effect_->amplitudeAmount_.setValue(c.amplitude);
    effect_->scale_.setValue(c.scale);
    effect_->separation_.setValue(c.separation);
    effect_->reverbScaling_.setValue(c.reverbScaling);
    const std::size_t count = 3 * 44100;
    inputs_[0] = sine(count, 2.0, rate, 0.5);
    render(count, {64, 32});

    const double s = c.separation * 0.5;
    const double l = c.y + 1.0;
    const double p = c.x * s / (l + s);
    const double d = c.scale * std::sqrt(l * l + (c.x - p) * (c.x - p));
    const double a = 1.0 / ((d * c.amplitude * 2.0) * (d * c.amplitude * 2.0) + 1.0);
    const double m = (p + 1.0) * 0.5;
    const double direct = 2.0 + static_cast<float>(c.doppler * 40.0) * d / 342.0 * rate;
    const struct
    {
        double gain;
        double delay;
    } expected[] = {{pan(m) * a, direct},
                    {pan(1.0 - m) * a, direct},
                    {1.0 / ((2.5 - l) * c.reverbScaling * (2.5 - l) * c.reverbScaling + 1.0), 2.0}};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        const std::vector<double> g = analyse("sinegain", {&outputs_[channel], &inputs_[0]}, "2 44100");
        ASSERT_EQ(g.size(), 2u);
        EXPECT_NEAR(g[0], expected[channel].gain, 1e-3 * std::max(1.0, expected[channel].gain));
        EXPECT_NEAR(g[1], expected[channel].delay, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, SSpatStandingSource, ::testing::ValuesIn(spatCases),
                         [](const ::testing::TestParamInfo<SpatCase>& info) { return info.param.name; });

// The default path is travelled at 0.5 points a second, a lap of three
// points in 6 s; synchronous at 120 BPM, 16 sixteenths are a lap of 2 s
// that follows the clock's position.
TEST_F(SSpat, ThePathPhaseMovesFreelyOrWithTheClock)
{
    inputs_[0] = noise(44100, 4);
    render(64);
    EXPECT_FLOAT_EQ(effect_->pathIncrement(), static_cast<float>(0.5 / 3.0 / (rate / 64.0)));
    const float before = effect_->pathPhase();
    render(64 * 689);
    EXPECT_NEAR(effect_->pathPhase() - before, 1.0 / 6.0, 1e-3) << "a sixth of a lap a second";

    effect_->velocity_.setValue(-3.0);
    render(64);
    EXPECT_FLOAT_EQ(effect_->pathIncrement(), static_cast<float>(-3.0 / 3.0 / (rate / 64.0)));

    effect_->rateMode_.setValue(SSpatSP::synchronous);
    patch_.clock_.setRunning(true);
    patch_.clock_.setPosition(48.0); // half a bar of 96 ticks
    render(64);
    EXPECT_NEAR(effect_->pathIncrement(), 1.0 / 2.0 / (rate / 64.0), 1e-7);
    // The phase was taken at the update, then moved on by one increment.
    EXPECT_NEAR(effect_->pathPhase(), 0.5 + effect_->pathIncrement(), 1e-5);
    patch_.clock_.setPosition(24.0);
    render(64);
    EXPECT_NEAR(effect_->pathPhase(), 0.25 + effect_->pathIncrement(), 1e-5) << "relocating relocates the source";
}

// A document's path may hold points near the largest float (the path text
// takes any number a float holds): blended, rotated and scaled, the curve
// then reaches past it. The source is then only very far away: every output
// stays a number, with or without attenuation and Doppler delay, and once
// the path is an ordinary one again the sound comes back.
struct FarPathCase
{
    const char* name;
    double amplitude;
    double doppler;
};

class SSpatFarPath : public SSpat, public ::testing::WithParamInterface<FarPathCase>
{
};

const FarPathCase farPathCases[] = {
    {"attenuatedAndDelayed", 1, 1},
    {"notAttenuated", 0, 1},
    {"notDelayed", 1, 0},
};

TEST_P(SSpatFarPath, KeepsTheOutputsNumbersAndRecovers)
{
    const FarPathCase& c = GetParam();
    effect_->pathSegments_.setValue("0,3e38, -3e38,-3e38, 3e38,-3e38");
    effect_->pathScale_.setValue(5.0);
    effect_->pathRotation_.setValue(1.0);
    effect_->velocity_.setValue(3.0);
    effect_->amplitudeAmount_.setValue(c.amplitude);
    effect_->dopplerAmount_.setValue(c.doppler);
    const std::size_t lap = 44100;
    inputs_[0] = sine(4 * lap, 440.0, rate, 0.5);
    render(lap);
    for (std::size_t channel = 0; channel < 3; ++channel)
        for (std::size_t i = 0; i < lap; ++i)
            ASSERT_TRUE(std::isfinite(outputs_[channel][i])) << "output " << channel << " sample " << i;

    effect_->pathSegments_.setValue("0,0.5, -0.5,-0.2, 0.5,-0.2");
    effect_->pathScale_.setValue(1.0);
    render(3 * lap);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        double energy = 0.0;
        for (std::size_t i = lap; i < 4 * lap; ++i) {
            ASSERT_TRUE(std::isfinite(outputs_[channel][i])) << "sample " << i;
            if (i >= 3 * lap)
                energy += static_cast<double>(outputs_[channel][i]) * outputs_[channel][i];
        }
        EXPECT_GT(std::sqrt(energy / lap), 0.01) << "the sound came back";
    }
}

INSTANTIATE_TEST_SUITE_P(Amounts, SSpatFarPath, ::testing::ValuesIn(farPathCases),
                         [](const ::testing::TestParamInfo<FarPathCase>& info) { return info.param.name; });

} // namespace
} // namespace effecttest
