// The crossfader and the reverse fader rendered through a compiled
// schedule: the gain law across "Fade" with trims and master gain, the
// one-pole glide of each side (against numpy over whole renders), half-
// connected stereo sources, and a glide that ends in exact silence.

#include "Portable/Contraptions/Mixers/MixerTestSupport.h"

#include "Portable/Contraptions/Mixers/CrossfaderSP.h"

#include <cmath>
#include <string>
#include <vector>

namespace mixertest {
namespace {

using contraptiontest::ContraptionRig;

void setFader(CrossfaderSP& fader, double fade, double master = 1.0, double trimA = 1.0, double trimB = 1.0)
{
    fader.fade_.setValue(fade);
    fader.masterGain_.setValue(master);
    fader.trimA_.setValue(trimA);
    fader.trimB_.setValue(trimB);
}

// Once the glides have settled, each side's gain is its factor from "Fade"
// times its trim times the master gain. The crossfader is fed A = (1, 0)
// and B = (0, 1), so its left output is A's gain and its right one B's; the
// reverse fader is fed (1, 1), and its outputs 1 and 3 are the two gains.
TEST(Crossfader, SettledGainsFollowTheFadeLaw)
{
    const struct
    {
        double fade, master, trimA, trimB;
        double gainA, gainB;
    } cases[] = {
        {0.0, 1.0, 1.0, 1.0, 1.0, 0.0},  {0.25, 1.0, 1.0, 1.0, 1.0, 0.5}, {0.5, 1.0, 1.0, 1.0, 1.0, 1.0},
        {0.75, 1.0, 1.0, 1.0, 0.5, 1.0}, {1.0, 1.0, 1.0, 1.0, 0.0, 1.0},  {0.6, 1.0, 1.0, 1.0, 0.8, 1.0},
        {0.5, 1.5, 1.5, 1.0, 2.25, 1.5}, {0.5, 0.5, 1.0, 0.2, 0.5, 0.1},  {0.1, 0.8, 0.5, 1.5, 0.4, 0.24},
        {7.0, 9.0, 1.0, 1.0, 0.0, 1.5},  {-1.0, 1.0, 1.0, 1.0, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fade " << c.fade << " master " << c.master << " trims " << c.trimA
                                        << " " << c.trimB);
        ContraptionRig crossfader("Crossfader", 44100.0);
        setFader(crossfader.as<CrossfaderSP>(), c.fade, c.master, c.trimA, c.trimB);
        crossfader.play(0, constant(88200, 1.0f));
        crossfader.play(3, constant(88200, 1.0f));
        const auto mixed = crossfader.render(88200);
        EXPECT_NEAR(mixed[0].back(), c.gainA, 1e-6);
        EXPECT_NEAR(mixed[1].back(), c.gainB, 1e-6);

        ContraptionRig reverse("Vedevorade", 44100.0);
        setFader(reverse.as<CrossfaderSP>(), c.fade, c.master, c.trimA, c.trimB);
        reverse.play(0, constant(88200, 1.0f));
        reverse.play(1, constant(88200, 1.0f));
        const auto sent = reverse.render(88200);
        EXPECT_NEAR(sent[0].back(), c.gainA, 1e-6);
        EXPECT_NEAR(sent[2].back(), c.gainB, 1e-6);
    }
}

// A new crossfader starts silent and glides up: 99 % of a change after
// about 73 ms at any rate, including a rate set after construction. The
// whole rise, with noise on side A's right, follows the numpy model.
TEST(Crossfader, ANewFaderGlidesUpFromSilence)
{
    const struct
    {
        double rate;
        double laterRate;
    } cases[] = {{44100.0, 0.0}, {96000.0, 0.0}, {44100.0, 48000.0}};
    for (const auto& c : cases) {
        const double rate = c.laterRate != 0.0 ? c.laterRate : c.rate;
        SCOPED_TRACE(rate);
        ContraptionRig rig("Crossfader", c.rate, {true, true, false, false});
        if (c.laterRate != 0.0)
            rig.graph_.graph_.setSampleRate(c.laterRate);
        const auto frames = static_cast<std::size_t>(0.2 * rate);
        const std::vector<std::vector<float>> inputs = {constant(frames, 1.0f), noise(frames, 9),
                                                        constant(frames, 0.0f), constant(frames, 0.0f)};
        rig.play(0, inputs[0]);
        rig.play(1, inputs[1]);
        const auto outputs = rig.render(frames, {64, 19, 45});
        EXPECT_EQ(outputs[0][0], static_cast<float>(rig.as<CrossfaderSP>().glideA().gain_));
        std::size_t reached = 0;
        while (reached < frames && outputs[0][reached] < 0.99f)
            ++reached;
        EXPECT_GT(reached / rate, 0.070);
        EXPECT_LT(reached / rate, 0.076);
        EXPECT_LT(modelError("crossfade", inputs, outputs, std::to_string(rate) + " 1 0"), 1e-6);
    }
}

// All four sources playing at a fade between the ends, against numpy.
TEST(Crossfader, WholeRendersFollowTheNumpyModel)
{
    ContraptionRig rig("Crossfader", 48000.0);
    setFader(rig.as<CrossfaderSP>(), 0.3, 1.2, 0.9, 1.1);
    const std::size_t frames = 12000;
    const std::vector<std::vector<float>> inputs = {noise(frames, 1), sine(frames, 0.013),
                                                    sine(frames, 0.021), noise(frames, 2)};
    for (int32_t i = 0; i < 4; ++i)
        rig.play(i, inputs[static_cast<std::size_t>(i)]);
    const auto outputs = rig.render(frames, {64, 1, 62, 33, 31});
    // A's factor is 1 and B's 2 x 0.3 below the middle.
    const double targetA = 1.0 * 0.9 * 1.2;
    const double targetB = 0.6 * 1.1 * 1.2;
    EXPECT_LT(modelError("crossfade", inputs, outputs,
                         "48000 " + std::to_string(targetA) + " " + std::to_string(targetB)),
              2e-6);
}

// A stereo source with one input connected is heard on both channels:
// the crossfader's side A from input 1 alone, the reverse fader's source
// from input 2 alone, on all four outputs with each side's gain.
TEST(Crossfader, AHalfConnectedSourceFeedsBothChannels)
{
    ContraptionRig crossfader("Crossfader", 44100.0, {true, false, false, false});
    const std::vector<float> input = noise(8820, 4);
    crossfader.play(0, input);
    const auto mixed = crossfader.render(input.size(), {64, 7, 57});
    EXPECT_EQ(mixed[0], mixed[1]);
    EXPECT_NEAR(mixed[0].back(), input.back(), 1e-3 * std::fabs(input.back()) + 1e-6);

    ContraptionRig reverse("Vedevorade", 44100.0, {false, true});
    setFader(reverse.as<CrossfaderSP>(), 0.75);
    const std::vector<float> source = noise(44100, 6);
    reverse.play(1, source);
    const auto sent = reverse.render(source.size(), {64, 7, 57});
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(sent[2], sent[3]);
    for (std::size_t i = source.size() - 64; i < source.size(); ++i) {
        EXPECT_NEAR(sent[0][i], 0.5 * source[i], 1e-6) << i;
        EXPECT_NEAR(sent[2][i], source[i], 1e-6) << i;
    }
}

// A side glided down to nothing holds exactly 0 from the end of the block
// in which it passes below 1e-7, and its output is then exact silence.
TEST(Crossfader, AGlideDownEndsInExactSilence)
{
    ContraptionRig rig("Crossfader", 44100.0);
    auto& fader = rig.as<CrossfaderSP>();
    setFader(fader, 0.5);
    for (int32_t i = 0; i < 4; ++i)
        rig.play(i, constant(200000, 0.5f));
    rig.render(44100);
    fader.fade_.setValue(1.0);
    double previous = fader.glideA().value_;
    bool zero = false;
    std::size_t blocks = 0;
    while (!zero && blocks < 2000) {
        rig.render(64);
        ++blocks;
        const double value = fader.glideA().value_;
        ASSERT_LT(value, previous);
        // Never left lingering in the range that is snapped.
        ASSERT_TRUE(value == 0.0 || value >= static_cast<double>(1e-7f)) << value;
        zero = value == 0.0;
        previous = value;
    }
    ASSERT_TRUE(zero);
    const auto after = rig.render(640);
    EXPECT_EQ(fader.glideA().value_, 0.0);
    EXPECT_NEAR(fader.glideB().value_, 1.0, 1e-9);
    for (float sample : after[0])
        ASSERT_EQ(sample, 0.5f);
}

} // namespace
} // namespace mixertest
