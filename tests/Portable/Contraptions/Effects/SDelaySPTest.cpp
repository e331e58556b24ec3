// The stereo delay rendered through a schedule and measured by numpy: where
// its echoes fall in each feedback routing, how a delay change cross-fades,
// delays in notes that follow the patch tempo without clicking, the dry
// path, and the block-at-a-time steady state against the sample-by-sample
// one.

#include "EffectTestSupport.h"
#include "Support/ForcedStores.h"

#include "Portable/Contraptions/Effects/SDelaySP.h"
#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/DelayLine.h"
#include "Portable/dsp/GainRamp.h"
#include "Portable/dsp/WetDryRamps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace effecttest {

template <>
const char* EffectRender<SDelaySP>::shortName()
{
    return "SDelay";
}

namespace {

using SDelay = EffectRender<SDelaySP>;

// An echo: where and how loud.
using Echoes = std::vector<std::pair<int, double>>;

Echoes echoesOf(const std::vector<double>& numbers)
{
    Echoes echoes;
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
        echoes.emplace_back(static_cast<int>(numbers[i]), numbers[i + 1]);
    return echoes;
}

// The DC blocker's gain on a click: each echo of a click is that much of
// the click times the feedback gathered on the way.
constexpr double blocked = 0.999827;

struct EchoCase
{
    const char* name;
    int32_t mode;
    double left;  // ms
    double right; // ms
    double feedback;
    bool clickOnLeft;
    bool rightConnected;
    Echoes leftEchoes;
    Echoes rightEchoes;
};

class SDelayEchoes : public SDelay, public ::testing::WithParamInterface<EchoCase>
{
};

// 200 ms is 8820 samples, 100 ms 4410, each read through a tap whose
// allpass passes whole samples exactly; 0 ms reads the previous sample.
const EchoCase echoCases[] = {
    {"straight", SDelaySP::straight, 200, 100, 0.5, true, true, {{8920, 1}, {17740, 0.5}, {26560, 0.25}}, {}},
    {"crossed",
     SDelaySP::crossed,
     200,
     100,
     0.5,
     true,
     true,
     {{13330, 0.5}, {26560, 0.125}},
     {{4510, 1}, {17740, 0.25}}},
    {"fromLeft",
     SDelaySP::fromLeft,
     200,
     100,
     0.5,
     true,
     true,
     {{8920, 1}, {17740, 0.5}, {26560, 0.25}},
     {{13330, 0.5}, {22150, 0.25}}},
    {"fromRight",
     SDelaySP::fromRight,
     200,
     100,
     0.5,
     false,
     true,
     {{13330, 0.5}, {17740, 0.25}, {22150, 0.125}, {26560, 0.0625}},
     {{4510, 1}, {8920, 0.5}, {13330, 0.25}, {17740, 0.125}, {22150, 0.0625}}},
    {"leftOnlyFeedsBoth", SDelaySP::crossed, 200, 100, 0.0, true, false, {{8920, 1}}, {{4510, 1}}},
    {"noDelay", SDelaySP::straight, 0, 100, 0.0, true, true, {{101, 0.99999}}, {}},
};

TEST_P(SDelayEchoes, FallWhereTheRoutingSends)
{
    const EchoCase& c = GetParam();
    effect_->feedbackMode_.setValue(c.mode);
    effect_->leftDelay_.setValue(c.left);
    effect_->rightDelay_.setValue(c.right);
    effect_->feedback_.setValue(c.feedback);
    if (!c.rightConnected)
        disconnectInlet(1);
    const std::size_t count = 28000;
    inputs_[c.clickOnLeft ? 0 : 1] = impulse(count, 100);
    // Block lengths that cut the pieces everywhere.
    render(count, {64, 17, 47, 1, 63, 30, 34});
    for (std::size_t channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel == 0 ? "left" : "right");
        const Echoes heard = echoesOf(analyse("echoes", {&outputs_[channel]}, "0.05"));
        const Echoes& expected = channel == 0 ? c.leftEchoes : c.rightEchoes;
        ASSERT_EQ(heard.size(), expected.size());
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].first, expected[i].first);
            EXPECT_NEAR(heard[i].second, expected[i].second * blocked, 2e-3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routings, SDelayEchoes, ::testing::ValuesIn(echoCases),
                         [](const ::testing::TestParamInfo<EchoCase>& info) { return info.param.name; });

// A changed delay: the old tap still plays for the 50-sample warm-up, then
// the new one fades in linearly over 5 ms; the other channel is untouched.
TEST_F(SDelay, ADelayChangeWarmsUpThenCrossFadesOverFiveMilliseconds)
{
    const struct
    {
        double rate;
        int32_t fade;
    } rates[] = {{44100.0, 220}, {96000.0, 480}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.rate);
        setRate(r.rate);
        EXPECT_EQ(effect_->crossfadeSamples(), r.fade);
        EXPECT_EQ(effect_->feedbackRampLength(), static_cast<int32_t>(r.rate * 0.0058));
        effect_->feedback_.setValue(0.0);
        effect_->feedbackMode_.setValue(SDelaySP::straight);
        const std::size_t count = 3 * static_cast<std::size_t>(r.rate / 2);
        const std::size_t before = rendered_;
        // The same noise from the first sample on, so that the model's DC
        // blocker hears what the contraption's heard.
        inputs_[0] = inputs_[1] = noise(before + count, 7);
        // The change comes at a control period's start.
        const std::size_t change = before + 64 * static_cast<std::size_t>(r.rate * 0.5 / 64);
        render(change - before);
        ASSERT_EQ(effect_->fadeState(0), SDelaySP::STEADY);
        effect_->leftDelay_.setValue(300.0);
        render(before + count - change);

        const int64_t d1 = std::lround(0.2 * r.rate);
        const int64_t d2 = std::lround(0.3 * r.rate);
        const std::vector<double> fade =
            analyse("crossfade", {&outputs_[0], &inputs_[0]},
                    std::to_string(change) + " " + std::to_string(d1) + " " + std::to_string(d2));
        ASSERT_EQ(fade.size(), 4u);
        EXPECT_NEAR(fade[0], SDelaySP::WARM_UP_SAMPLES, 0.5) << "where the fade starts";
        EXPECT_NEAR(fade[1], r.fade, 1.0) << "its length";
        EXPECT_LT(fade[2], 1e-5) << "the old delay until then";
        EXPECT_LT(fade[3], 1e-5) << "the new delay after";
        const std::vector<double> untouched =
            analyse("delayerror", {&outputs_[1], &inputs_[1]},
                    std::to_string(d1) + " " + std::to_string(before + static_cast<std::size_t>(d1)) + " " +
                        std::to_string(before + count));
        ASSERT_EQ(untouched.size(), 1u);
        EXPECT_LT(untouched[0], 1e-5);
        // The next rate starts afresh.
        effect_->leftDelay_.setValue(200.0);
    }
}

// Delays in sixteenth notes: a beat (4 sixteenths) at the tempo, and 200
// sixteenths held to the longest delay of 2 s.
TEST_F(SDelay, DelaysInNotesFollowTheTempo)
{
    effect_->delayUnits_.setValue(SDelaySP::clockSynced);
    effect_->leftDelay_.setValue(4.0);
    effect_->feedback_.setValue(0.0);
    effect_->feedbackMode_.setValue(SDelaySP::straight);
    const struct
    {
        double tempo;
        int left;
    } tempos[] = {{120.0, 22050}, {90.0, 29400}, {147.0, 18000}};
    for (const auto& t : tempos) {
        SCOPED_TRACE(t.tempo);
        patch_.clock_.setTempo(t.tempo);
        const std::size_t start = rendered_;
        inputs_[0] = impulse(start + 100000, start + 64);
        inputs_[1] = impulse(start + 100000, start + 64);
        // Settle any fade first: the click comes after it.
        render(100000);
        EXPECT_EQ(effect_->fadeState(0), SDelaySP::STEADY);
        EXPECT_DOUBLE_EQ(effect_->currentDelay(0), t.left / 44100.0);
        EXPECT_DOUBLE_EQ(effect_->currentDelay(1), SDelaySP::longestDelay_);
        std::vector<float> left(outputs_[0].begin() + static_cast<std::ptrdiff_t>(start), outputs_[0].end());
        std::vector<float> right(outputs_[1].begin() + static_cast<std::ptrdiff_t>(start), outputs_[1].end());
        const Echoes heardLeft = echoesOf(analyse("echoes", {&left}, "0.05"));
        const Echoes heardRight = echoesOf(analyse("echoes", {&right}, "0.05"));
        ASSERT_EQ(heardLeft.size(), 1u);
        EXPECT_EQ(heardLeft[0].first, 64 + t.left);
        ASSERT_EQ(heardRight.size(), 1u);
        EXPECT_EQ(heardRight[0].first, 64 + 88200);
    }

    // In milliseconds the tempo changes nothing.
    effect_->delayUnits_.setValue(SDelaySP::milliseconds);
    render(64 * 20);
    ASSERT_EQ(effect_->fadeState(0), SDelaySP::STEADY);
    patch_.clock_.setTempo(60.0);
    render(64);
    EXPECT_EQ(effect_->fadeState(0), SDelaySP::STEADY);
    EXPECT_EQ(effect_->fadeState(1), SDelaySP::STEADY);
}

// Tempo automation moves a delay in notes every control period. Each change
// must still reach the ear through warm-up and cross-fade: a steady tone
// through the delay stays smooth while the tempo glides.
TEST_F(SDelay, AGlidingTempoMovesTheDelayWithoutClicks)
{
    effect_->delayUnits_.setValue(SDelaySP::clockSynced);
    effect_->leftDelay_.setValue(2.0);
    effect_->rightDelay_.setValue(3.0);
    effect_->feedback_.setValue(0.0);
    effect_->feedbackMode_.setValue(SDelaySP::straight);
    const std::size_t count = 88200;
    inputs_[0] = inputs_[1] = sine(count, 200.0, rate, 0.5);
    render(22050);
    // From 120 to 150 BPM over a second, a step every control period.
    for (int period = 0; period < 689; ++period) {
        patch_.clock_.setTempo(120.0 + 30.0 * period / 689.0);
        render(64);
    }
    render(count - rendered_);
    EXPECT_NEAR(effect_->currentDelay(0), 2 * 6 / (patch_.clock_.tempo() * 0.4), 1e-12);
    for (std::size_t channel = 0; channel < 2; ++channel) {
        const std::vector<float>& y = outputs_[channel];
        double roughest = 0.0;
        for (std::size_t t = 20000; t < y.size(); ++t)
            roughest = std::max(roughest, std::fabs(static_cast<double>(y[t]) - 2.0 * y[t - 1] + y[t - 2]));
        // The tone's own curvature is 0.5 (2 pi 200 / 44100)^2 = 0.0004; a
        // fade adds at most a 220th of the two taps' difference per sample.
        EXPECT_LT(roughest, 0.02) << (channel == 0 ? "left" : "right");
    }
}

// What follows a quiet stretch, in which nothing was written and the
// update has nothing to do.
enum class QuietChange
{
    leftDelay,
    rightDelay,
    delayUnits,
    feedback,
    mix,
    tempoInNotes,
    sampleRate,
};

class SDelayAfterQuiet : public SDelay, public ::testing::WithParamInterface<QuietChange>
{
};

// With its table installed (as a host installs it before writing by name),
// the delay skips its update while nothing changed: each property written
// alone after a quiet stretch, a tempo change when the delays are in notes,
// and a new sample rate still take effect in the next control period.
TEST_P(SDelayAfterQuiet, TheNextPeriodTakesTheChange)
{
    ASSERT_GT(effect_->propertyTable().rep().propertyCount(), 0);
    const QuietChange change = GetParam();
    effect_->feedback_.setValue(0.0);
    effect_->feedbackMode_.setValue(SDelaySP::straight);
    if (change == QuietChange::tempoInNotes) {
        effect_->delayUnits_.setValue(SDelaySP::clockSynced);
        effect_->leftDelay_.setValue(4.0);
    }
    const std::size_t quiet = 64 * 20;
    const std::size_t click = quiet + 128;
    const std::size_t count = click + 2 * 8820 + 64;
    inputs_[0] = inputs_[1] = change == QuietChange::feedback ? impulse(count, click) : noise(count, 7);
    render(quiet);
    ASSERT_EQ(effect_->fadeState(0), SDelaySP::STEADY);
    switch (change) {
    case QuietChange::leftDelay:
        effect_->leftDelay_.setValue(100.0);
        render(64);
        EXPECT_DOUBLE_EQ(effect_->currentDelay(0), 0.1);
        EXPECT_DOUBLE_EQ(effect_->currentDelay(1), 0.2);
        break;
    case QuietChange::rightDelay:
        effect_->rightDelay_.setValue(150.0);
        render(64);
        EXPECT_DOUBLE_EQ(effect_->currentDelay(0), 0.2);
        EXPECT_DOUBLE_EQ(effect_->currentDelay(1), 0.15);
        break;
    case QuietChange::delayUnits:
        // 200 sixteenths, held to the longest delay.
        effect_->delayUnits_.setValue(SDelaySP::clockSynced);
        render(64);
        EXPECT_DOUBLE_EQ(effect_->currentDelay(0), SDelaySP::longestDelay_);
        break;
    case QuietChange::feedback: {
        // The click's echo comes back once more, at half its height.
        effect_->feedback_.setValue(0.5);
        const std::vector<float> left = render(count - rendered_);
        const std::size_t second = click + 2 * 8820 - quiet;
        const float echo = *std::max_element(left.begin() + static_cast<std::ptrdiff_t>(second - 8),
                                             left.begin() + static_cast<std::ptrdiff_t>(second + 8));
        EXPECT_NEAR(echo, 0.5 * blocked, 0.01);
        break;
    }
    case QuietChange::mix: {
        effect_->wetDryMix_.setValue(0.0);
        const std::size_t start = rendered_;
        render(4096);
        for (std::size_t t = start + 512; t < rendered_; ++t)
            ASSERT_EQ(outputs_[0][t], inputs_[0][t]) << t;
        break;
    }
    case QuietChange::tempoInNotes:
        // A beat at 90 beats per minute.
        patch_.clock_.setTempo(90.0);
        render(64);
        EXPECT_DOUBLE_EQ(effect_->currentDelay(0), 29400 / 44100.0);
        break;
    case QuietChange::sampleRate:
        setRate(96000.0);
        ASSERT_EQ(effect_->fadeState(0), SDelaySP::INITIAL);
        render(64);
        EXPECT_EQ(effect_->fadeState(0), SDelaySP::STEADY);
        EXPECT_EQ(effect_->fadeState(1), SDelaySP::STEADY);
        EXPECT_DOUBLE_EQ(effect_->currentDelay(0), 0.2);
        break;
    }
}

std::string quietChangeName(const ::testing::TestParamInfo<QuietChange>& info)
{
    const char* const names[] = {"LeftDelay", "RightDelay",   "DelayUnits", "Feedback",
                                 "Mix",       "TempoInNotes", "SampleRate"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Changes, SDelayAfterQuiet,
                         ::testing::Values(QuietChange::leftDelay, QuietChange::rightDelay,
                                           QuietChange::delayUnits, QuietChange::feedback, QuietChange::mix,
                                           QuietChange::tempoInNotes, QuietChange::sampleRate),
                         quietChangeName);

// The stereo delay sample by sample, as the steady state was first built:
// each tap read through its allpass rounded to float at every sample, each
// DC blocker likewise, and a fresh denormal-noise draw per sample and line
// (from a generator of its own). The delays are set once; the feedback and
// the mix move as the contraption moves them.
class PlainStereoDelay
{
public:
    PlainStereoDelay(double rate, double leftMs, double rightMs, int32_t mode)
        : rate_(rate), mode_(mode), lines_{DelayLine(SDelaySP::lineSeconds_, rate),
                                           DelayLine(SDelaySP::lineSeconds_, rate)}
    {
        const double seconds[2] = {leftMs * 0.001, rightMs * 0.001};
        for (int c = 0; c < 2; ++c) {
            taps_[c].setDelay(seconds[c], rate, lines_[c]);
            limits_[c] = std::max(static_cast<int32_t>(seconds[c] * rate) - 1, 1);
        }
    }

    void setFeedback(double feedback)
    {
        if (feedback == ramp_.value_)
            return;
        const auto length = static_cast<int32_t>(rate_ * 0.0058);
        ramp_.target_ = feedback;
        ramp_.samplesLeft_ = length;
        ramp_.increment_ = (feedback - ramp_.value_) / length;
    }
    void setMix(float mix) { wetDry_.setMix(mix); }

    // One block of n samples.
    void process(int32_t n, const float* inL, const float* inR, float* outL, float* outR)
    {
        double fb = ramp_.value_;
        double step = 0.0;
        if (ramp_.samplesLeft_ != 0)
            step = ramp_.samplesLeft_ < n ? (ramp_.target_ - ramp_.value_) / n : ramp_.increment_;
        float a[64];
        float b[64];
        float toLeft[64];
        float toRight[64];
        for (int32_t position = 0; position < n;) {
            const int32_t m = std::min({n - position, limits_[0], limits_[1]});
            const float* xL = inL + position;
            const float* xR = inR + position;
            float* yL = outL + position;
            float* yR = outR + position;
            taps_[0].read(m, yL);
            taps_[1].read(m, yR);
            if (mode_ == SDelaySP::straight || mode_ == SDelaySP::crossed) {
                for (int32_t i = 0; i < m; ++i) {
                    a[i] = xL[i] + noise();
                    b[i] = xR[i] + noise();
                }
                blockers_[0].process(m, a, a);
                blockers_[1].process(m, b, b);
                float* fromL = mode_ == SDelaySP::straight ? toLeft : toRight;
                float* fromR = mode_ == SDelaySP::straight ? toRight : toLeft;
                for (int32_t i = 0; i < m; ++i, fb += step) {
                    fromL[i] = static_cast<float>(a[i] + fb * yL[i]);
                    fromR[i] = static_cast<float>(b[i] + fb * yR[i]);
                }
            } else {
                blockers_[0].process(m, xL, a);
                blockers_[1].process(m, xR, b);
                const float* echo = mode_ == SDelaySP::fromLeft ? yL : yR;
                for (int32_t i = 0; i < m; ++i, fb += step) {
                    const double t = fb * echo[i] + noise();
                    toLeft[i] = static_cast<float>(a[i] + t);
                    toRight[i] = static_cast<float>(b[i] + t);
                }
            }
            lines_[0].write(m, toLeft);
            lines_[1].write(m, toRight);
            position += m;
        }
        ramp_.advance(n);
        WetDryRamps left = wetDry_;
        left.applyTo(n, outL, outL, inL);
        wetDry_.applyTo(n, outR, outR, inR);
    }

private:
    float noise()
    {
        const uint32_t u = (noiseState_ >> 16) & 0x7fffu;
        noiseState_ = noiseState_ * 1103515245u + 12345u;
        return static_cast<float>(u * 1.862645149230957e-12 - 3.0517578125e-8);
    }

    double rate_;
    int32_t mode_;
    DelayLine lines_[2];
    DelayLineTap taps_[2];
    int32_t limits_[2] = {1, 1};
    DcBlocker blockers_[2];
    GainRamp ramp_;
    WetDryRamps wetDry_;
    uint32_t noiseState_ = 77;
};

// The contraption reads its taps and runs its DC blockers eight samples at
// a time, with one noise draw per block: in every routing, through
// fractional delays, a feedback that glides to 0.9 and down to 0.25 and a
// partly dry mix, over two seconds of recirculation, its output stays the
// sample-by-sample delay's within float rounding (and the noise, 3e-8 at
// most); with one inlet feeding both lines too, where the two blockers
// share their work; and through delays of whole samples without feedback,
// where the taps add their zero echoes as they read.
struct AgainstPlainCase
{
    int32_t mode;
    bool oneInlet;
    bool silentFeedback = false;
};

void PrintTo(const AgainstPlainCase& c, std::ostream* os)
{
    *os << "mode " << c.mode << (c.oneInlet ? ", one inlet" : ", two inlets")
        << (c.silentFeedback ? ", no feedback" : "");
}

std::string againstPlainName(const ::testing::TestParamInfo<AgainstPlainCase>& info)
{
    static const char* const names[] = {"straight", "crossed", "fromLeft", "fromRight"};
    return std::string(names[info.param.mode]) + (info.param.oneInlet ? "OneInlet" : "") +
           (info.param.silentFeedback ? "NoFeedback" : "");
}

class SDelayAgainstPlain : public SDelay, public ::testing::WithParamInterface<AgainstPlainCase>
{
};

TEST_P(SDelayAgainstPlain, FollowsTheSampleBySampleDelayWithinFloatRounding)
{
    // Two seconds in blocks of 64, the feedback moving half-way.
    const std::size_t count = 64 * 1378;
    const int32_t mode = GetParam().mode;
    const bool oneInlet = GetParam().oneInlet;
    const bool silent = GetParam().silentFeedback;
    const double leftMs = silent ? 250.0 : 37.01234;
    const double rightMs = silent ? 20.0 : 12.3456;
    const double feedbacks[2] = {silent ? 0.0 : 0.9, silent ? 0.0 : 0.25};
    {
        effect_->feedbackMode_.setValue(mode);
        effect_->leftDelay_.setValue(leftMs);
        effect_->rightDelay_.setValue(rightMs);
        effect_->feedback_.setValue(feedbacks[0]);
        effect_->wetDryMix_.setValue(0.7);
        inputs_[0] = noise(count, 21 + static_cast<uint32_t>(mode));
        inputs_[1] = noise(count, 41 + static_cast<uint32_t>(mode));
        if (oneInlet)
            disconnectInlet(1);
        const std::vector<float>& rightInput = oneInlet ? inputs_[0] : inputs_[1];
        PlainStereoDelay plain(rate, leftMs, rightMs, mode);
        plain.setFeedback(feedbacks[0]);
        plain.setMix(0.7f);
        std::vector<float> expected[2] = {std::vector<float>(count), std::vector<float>(count)};
        for (std::size_t t = 0; t < count; t += 64) {
            if (t == 64 * 689) {
                effect_->feedback_.setValue(feedbacks[1]);
                plain.setFeedback(feedbacks[1]);
            }
            render(64);
            plain.process(64, inputs_[0].data() + t, rightInput.data() + t, expected[0].data() + t,
                          expected[1].data() + t);
        }
        for (std::size_t channel = 0; channel < 2; ++channel) {
            double worst = 0.0;
            double peak = 0.0;
            for (std::size_t t = 0; t < count; ++t) {
                worst = std::max(worst,
                                 std::fabs(static_cast<double>(outputs_[channel][t]) - expected[channel][t]));
                peak = std::max(peak, std::fabs(static_cast<double>(expected[channel][t])));
            }
            EXPECT_GT(peak, 0.5);
            // A few tens of units in the last place: the rounding each
            // recirculation adds, gathered at a feedback of 0.9.
            EXPECT_LT(worst, 5e-6 * peak) << "channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routings, SDelayAgainstPlain,
                         ::testing::Values(AgainstPlainCase{SDelaySP::straight, false},
                                           AgainstPlainCase{SDelaySP::crossed, false},
                                           AgainstPlainCase{SDelaySP::fromLeft, false},
                                           AgainstPlainCase{SDelaySP::fromRight, false},
                                           AgainstPlainCase{SDelaySP::straight, true},
                                           AgainstPlainCase{SDelaySP::crossed, true},
                                           AgainstPlainCase{SDelaySP::straight, true, true},
                                           AgainstPlainCase{SDelaySP::crossed, false, true}),
                         againstPlainName);

// One render of the delay with its lines written one way, beside the test
// that compares it with the other: the outlets' samples, then each line's
// entries.
class SDelayStoresRun : public SDelay
{
public:
    void TestBody() override {}

    std::vector<std::vector<float>> run(DelayLine::Stores stores, bool oneInlet, int32_t mode,
                                        double feedback)
    {
        const testsupport::ForcedStores forced(stores);
        SetUp();
        effect_->feedbackMode_.setValue(mode);
        effect_->leftDelay_.setValue(250.0);
        effect_->rightDelay_.setValue(37.01234);
        effect_->feedback_.setValue(feedback);
        const std::size_t length = effect_->line(0).length();
        const std::size_t count = 2 * length + 3000;
        inputs_[0] = noise(count, 61);
        inputs_[1] = noise(count, 62);
        if (oneInlet)
            disconnectInlet(1);
        // Whole blocks up to the rings' end exactly, then blocks that cut
        // the pieces everywhere, across the end again, while a short delay
        // (pieces of 21 samples) and changes (pieces cut by the fades) move
        // the write position off the cache lines.
        const std::vector<int32_t> cut = {64, 17, 47, 1, 63, 30, 34};
        render(length);
        effect_->leftDelay_.setValue(0.5);
        render(5000, cut);
        effect_->leftDelay_.setValue(180.5);
        effect_->rightDelay_.setValue(250.0);
        render(count - rendered_, cut);
        std::vector<std::vector<float>> result = outputs_;
        for (int32_t channel = 0; channel < 2; ++channel) {
            const DelayLine& line = effect_->line(channel);
            result.emplace_back(line.samples(), line.samples() + line.length() + 2);
        }
        TearDown();
        return result;
    }
};

// Lines written past the cache (as many long delays are) give the delay's
// output and lines to the bit, with one inlet feeding both lines (whose
// samples are otherwise computed in place) and with two; with feedback, and
// without (the zero echoes then join the samples as they are streamed), the
// lines straight and crossed.
TEST(SDelayStores, StreamedLinesGiveTheSameSamples)
{
    const struct
    {
        const char* what;
        int32_t mode;
        double feedback;
    } cases[] = {{"crossed, feedback 0.5", SDelaySP::crossed, 0.5},
                 {"crossed, no feedback", SDelaySP::crossed, 0.0},
                 {"straight, no feedback", SDelaySP::straight, 0.0}};
    for (const auto& c : cases) {
        for (const bool oneInlet : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (oneInlet ? ", one inlet" : ", two inlets"));
            SDelayStoresRun cachedRun;
            SDelayStoresRun streamedRun;
            const std::vector<std::vector<float>> cached =
                cachedRun.run(DelayLine::Stores::cached, oneInlet, c.mode, c.feedback);
            const std::vector<std::vector<float>> streamed =
                streamedRun.run(DelayLine::Stores::streaming, oneInlet, c.mode, c.feedback);
            ASSERT_EQ(cached.size(), 4u);
            ASSERT_EQ(streamed.size(), 4u);
            double peak = 0.0;
            for (const float sample : cached[0])
                peak = std::max(peak, std::fabs(static_cast<double>(sample)));
            EXPECT_GT(peak, 0.3);
            for (std::size_t k = 0; k < 4; ++k) {
                ASSERT_EQ(streamed[k].size(), cached[k].size()) << k;
                // As bits: a sign of zero or a NaN counts too.
                EXPECT_EQ(0,
                          std::memcmp(streamed[k].data(), cached[k].data(), cached[k].size() * sizeof(float)))
                    << (k < 2 ? "outlet " : "line ") << k % 2;
            }
        }
    }
}

TEST_F(SDelay, AllDryAfterTheMixRampIsTheInput)
{
    effect_->wetDryMix_.setValue(0.0);
    inputs_[0] = noise(4096, 3);
    inputs_[1] = noise(4096, 4);
    render(4096);
    for (std::size_t channel = 0; channel < 2; ++channel)
        for (std::size_t t = 256; t < 4096; ++t)
            ASSERT_EQ(outputs_[channel][t], inputs_[channel][t]) << t;
}

TEST_F(SDelay, ARateChangeResizesTheLinesAndSetsTheDelaysAtOnce)
{
    EXPECT_EQ(effect_->line(0).length(), 92736u);
    inputs_[0] = inputs_[1] = noise(8192, 5);
    render(4096);
    setRate(96000.0);
    EXPECT_EQ(effect_->line(0).length(), 201728u);
    EXPECT_EQ(effect_->line(1).length(), 201728u);
    EXPECT_EQ(effect_->line(0).writeIndex(), 0);
    EXPECT_EQ(effect_->fadeState(0), SDelaySP::INITIAL);
    render(64);
    EXPECT_EQ(effect_->fadeState(0), SDelaySP::STEADY);
    EXPECT_EQ(effect_->fadeState(1), SDelaySP::STEADY);
    EXPECT_DOUBLE_EQ(effect_->currentDelay(0), 0.2);
}

} // namespace
} // namespace effecttest
