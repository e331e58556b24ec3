// The gains and the invert rendered through a compiled schedule: the fade-in
// of a new gain, mute and gain changes gliding over the ramp length with
// every channel on one curve (against numpy over whole renders), the
// range, the meters it keeps of its outputs, and the polarity flip.

#include "Portable/Contraptions/Mixers/MixerTestSupport.h"

#include "Portable/Contraptions/Mixers/GainSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace mixertest {
namespace {

using contraptiontest::ContraptionRig;

// A new gain at 44100 Hz rises linearly from 0 to the input over its first
// 255 samples, then is the input itself.
// A change of "Mute" and "Gain", and the glide it should give.
struct GlideStep
{
    const char* what;
    bool mute;
    double gain;
    double from;
    double to;
};

TEST(Gain, ANewGainFadesIn)
{
    for (const char* name : {"MGain", "SGain", "QGain", "OGain"}) {
        SCOPED_TRACE(name);
        ContraptionRig rig(name, 44100.0);
        const int32_t channels = rig.contraption_->audioInletCount();
        std::vector<std::vector<float>> inputs;
        for (int32_t c = 0; c < channels; ++c) {
            inputs.push_back(noise(1024, static_cast<uint32_t>(c + 1)));
            rig.play(c, inputs.back());
        }
        const auto out = rig.render(1024, {64, 3, 61});
        for (int32_t c = 0; c < channels; ++c) {
            const auto& x = inputs[static_cast<std::size_t>(c)];
            const auto& y = out[static_cast<std::size_t>(c)];
            for (std::size_t i = 0; i < 255; ++i)
                ASSERT_NEAR(y[i], x[i] * (i / 255.0), 1e-7) << c << " " << i;
            for (std::size_t i = 255; i < y.size(); ++i)
                ASSERT_EQ(y[i], x[i]) << c << " " << i;
        }
    }
}

// "Mute" glides every channel to 0 and back over the ramp length (278
// samples at 48000 Hz); "Gain" 4 makes every output four times its input.
TEST(Gain, MuteAndFullGainGlideOverTheRampLength)
{
    ContraptionRig rig("QGain", 48000.0);
    auto& gain = rig.as<GainSP>();
    for (int32_t c = 0; c < 4; ++c)
        rig.play(c, constant(8192, static_cast<float>(c + 1)));
    rig.render(640);
    EXPECT_EQ(gain.rampLength(), 278);
    const GlideStep steps[] = {
        {"mute", true, 1.0, 1.0, 0.0},
        {"unmute", false, 1.0, 0.0, 1.0},
        {"gain 4", false, 4.0, 1.0, 4.0},
        {"muted at gain 4", true, 4.0, 4.0, 0.0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        gain.mute_.setValue(step.mute);
        gain.gain_.setValue(step.gain);
        const auto out = rig.render(640, {64, 10, 54});
        for (int32_t c = 0; c < 4; ++c) {
            const auto& y = out[static_cast<std::size_t>(c)];
            const double x = c + 1;
            for (std::size_t i = 0; i < 278; ++i)
                ASSERT_NEAR(y[i], x * (step.from + (step.to - step.from) * i / 278.0), 4e-6 * x) << i;
            for (std::size_t i = 278; i < y.size(); ++i)
                ASSERT_EQ(y[i], static_cast<float>(x * step.to)) << i;
        }
    }
}

// The single-channel gain, whose steady blocks the schedule scales without
// calling its process: each change leaves the steady gain for a glide from
// where it stood, and the landing is steady at the new gain, sample for
// sample, also when the change comes in a block of odd length.
TEST(Gain, TheSingleChannelGainGlidesBetweenSteadyGains)
{
    ContraptionRig rig("MGain", 48000.0);
    auto& gain = rig.as<GainSP>();
    const std::vector<float> x = noise(8192, 7);
    rig.play(0, x);
    rig.render(640);
    EXPECT_TRUE(gain.steadyScale());
    EXPECT_EQ(gain.steadyScaleGain(), 1.0f);
    std::size_t at = 640;
    const GlideStep steps[] = {
        {"gain 0.25", false, 0.25, 1.0, 0.25},
        {"mute", true, 0.25, 0.25, 0.0},
        {"gain 3 unmuted", false, 3.0, 0.0, 3.0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        gain.mute_.setValue(step.mute);
        gain.gain_.setValue(step.gain);
        const auto out = rig.render(640, {37, 64, 11});
        const auto& y = out[0];
        for (std::size_t i = 0; i < 278; ++i)
            ASSERT_NEAR(y[i], x[at + i] * (step.from + (step.to - step.from) * i / 278.0), 4e-6) << i;
        for (std::size_t i = 278; i < y.size(); ++i)
            ASSERT_EQ(y[i], x[at + i] * static_cast<float>(step.to)) << i;
        EXPECT_TRUE(gain.steadyScale());
        EXPECT_EQ(gain.steadyScaleGain(), static_cast<float>(step.to));
        at += y.size();
    }
}

// Eight channels of different signals while "Gain" changes mid-glide:
// every channel follows one curve, each change restarting from where the
// gain had got to, as numpy predicts over the whole render.
TEST(Gain, EightChannelsFollowOneCurveThroughChangesMidGlide)
{
    ContraptionRig rig("OGain", 44100.0);
    auto& gain = rig.as<GainSP>();
    const std::size_t frames = 4096;
    std::vector<std::vector<float>> inputs;
    for (int32_t c = 0; c < 8; ++c) {
        inputs.push_back(c % 2 == 0 ? noise(frames, static_cast<uint32_t>(c + 20))
                                    : sine(frames, 0.002 * (c + 1)));
        rig.play(c, inputs.back());
    }
    const struct
    {
        int64_t frame;
        double level;
    } changes[] = {{0, 1.0}, {128, 3.5}, {320, 0.25}, {384, 0.25}, {1024, 2.0}, {1152, 0.0}};
    std::string described;
    for (const auto& change : changes) {
        rig.render_.renderTo(change.frame, {64, 37, 27});
        gain.gain_.setValue(change.level);
        described += (described.empty() ? "" : ",") + std::to_string(change.frame) + ":" +
                     std::to_string(change.level);
    }
    rig.render_.renderTo(static_cast<int64_t>(frames), {64, 37, 27});
    std::vector<std::vector<float>> outputs;
    for (int32_t c = 0; c < 8; ++c)
        outputs.push_back(rig.render_.output(c));
    EXPECT_LT(modelError("gain", inputs, outputs, "8 255 " + described), 1e-6);
    // The same gain on every channel, sample by sample.
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::fabs(inputs[0][i]) < 1e-3f)
            continue;
        const double reference = outputs[0][i] / static_cast<double>(inputs[0][i]);
        for (int32_t c = 1; c < 8; ++c) {
            const float x = inputs[static_cast<std::size_t>(c)][i];
            if (std::fabs(x) > 1e-3f) {
                ASSERT_NEAR(outputs[static_cast<std::size_t>(c)][i] / static_cast<double>(x), reference, 1e-5)
                    << c << " " << i;
            }
        }
    }
}

// Values past the range, automation's or a mapping's, reach the glide held
// to it; a NaN gain counts as 0.
TEST(Gain, GainsOutsideTheRangeAreHeldToIt)
{
    ContraptionRig rig("MGain", 44100.0);
    auto& gain = rig.as<GainSP>();
    rig.play(0, constant(4096, 1.0f));
    gain.gain_.setValue(1e9);
    EXPECT_EQ(rig.render0(1024).back(), 4.0f);
    gain.gain_.setValue(std::nan(""));
    const std::vector<float> out = rig.render0(1024);
    for (float sample : out)
        ASSERT_TRUE(std::isfinite(sample));
    EXPECT_EQ(out.back(), 0.0f);
}

// The gain meters its outputs as it writes them: with the meters left to
// hold their highest level, each outlet's record is 1 + the largest
// magnitude it gave over a render through glides and steady gains, at odd
// block lengths; each inlet's, that of its input.
TEST(Gain, MetersHoldThePeaksOfWhatEachChannelGave)
{
    ContraptionRig rig("QGain", 48000.0);
    auto& gain = rig.as<GainSP>();
    std::vector<std::vector<float>> inputs;
    for (int32_t c = 0; c < 4; ++c) {
        inputs.push_back(noise(6000, static_cast<uint32_t>(c + 40)));
        rig.play(c, inputs.back());
    }
    std::vector<std::vector<float>> outputs(4);
    for (const double level : {3.7, 0.001, 2.0}) {
        gain.gain_.setValue(level);
        const auto out = rig.render(2000, {64, 5, 59, 33, 31});
        for (int32_t c = 0; c < 4; ++c)
            outputs[static_cast<std::size_t>(c)].insert(outputs[static_cast<std::size_t>(c)].end(),
                                                        out[static_cast<std::size_t>(c)].begin(),
                                                        out[static_cast<std::size_t>(c)].end());
    }
    auto largest = [](const std::vector<float>& v) {
        float peak = 0.0f;
        for (const float x : v)
            peak = std::max(peak, std::fabs(x));
        return peak;
    };
    for (int32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const LevelRecord& outlet = gain.outletLevelRecords()[static_cast<std::size_t>(c)];
        const LevelRecord& inlet = gain.inletLevelRecords()[static_cast<std::size_t>(c)];
        EXPECT_EQ(outlet.level_.load(), largest(outputs[static_cast<std::size_t>(c)]) + 1.0f);
        EXPECT_EQ(outlet.peakHold_.load(), outlet.level_.load());
        std::vector<float> heard(inputs[static_cast<std::size_t>(c)].begin(),
                                 inputs[static_cast<std::size_t>(c)].begin() + 6000);
        EXPECT_EQ(inlet.level_.load(), largest(heard) + 1.0f);
    }
}

// The invert flips every sample's sign bit and nothing else, so inverting
// twice gives the signal back exactly.
TEST(Gain, InvertFlipsThePolarityExactly)
{
    ContraptionRig rig("Invert", 44100.0);
    std::vector<float> input = noise(1000, 77);
    input[3] = 0.0f;
    input[4] = -0.0f;
    input[5] = std::numeric_limits<float>::denorm_min();
    input[6] = std::numeric_limits<float>::infinity();
    rig.play(0, input);
    const std::vector<float> out = rig.render0(input.size(), {64, 11, 53});
    for (std::size_t i = 0; i < input.size(); ++i) {
        uint32_t in = 0;
        uint32_t flipped = 0;
        std::memcpy(&in, &input[i], sizeof in);
        std::memcpy(&flipped, &out[i], sizeof flipped);
        ASSERT_EQ(flipped, in ^ 0x80000000u) << i;
    }
}

} // namespace
} // namespace mixertest
