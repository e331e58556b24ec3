// The channel mixers rendered through a compiled schedule: their glides'
// lengths and landings, solo and mute in every combination that matters,
// the pan law's known values, half-connected and unconnected inputs, and
// whole renders against the numpy model.

#include "Portable/Contraptions/Mixers/MixerTestSupport.h"

#include "Portable/Contraptions/Mixers/MixerSP.h"

#include <cmath>
#include <string>
#include <vector>

namespace mixertest {
namespace {

using contraptiontest::ContraptionRig;

void setUp(MixerSP& mixer, double master, const std::vector<double>& gains)
{
    mixer.masterGain_.setValue(master);
    for (std::size_t k = 0; k < gains.size(); ++k)
        mixer.gain(static_cast<int32_t>(k)).setValue(gains[k]);
}

// Fed a constant 1, the output is the gain itself: 0 while the master and
// channel gains are at their defaults, then a linear rise over the rate's
// glide length that lands exactly on 1. Odd block lengths must not show.
TEST(ChannelMixer, ANewMixerIsSilentAndAChannelRisesOverTheRampLength)
{
    const struct
    {
        double rate;
        // Set after construction, when not 0.
        double laterRate;
        int32_t length;
    } cases[] = {
        {44100.0, 0.0, 255},
        {48000.0, 0.0, 278},
        {88200.0, 0.0, 511},
        {96000.0, 0.0, 556},
        {44100.0, 96000.0, 556},
        // Rates below 172.4 Hz would give no glide at all: the gain jumps
        // within one sample instead.
        {100.0, 0.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.laterRate);
        ContraptionRig rig("M2Mixer", c.rate);
        if (c.laterRate != 0.0)
            rig.graph_.graph_.setSampleRate(c.laterRate);
        auto& mixer = rig.as<MixerSP>();
        rig.play(0, constant(4096, 1.0f));
        rig.play(1, constant(4096, 1.0f));
        for (float sample : rig.render0(640, {64, 17, 3, 44}))
            ASSERT_EQ(sample, 0.0f);
        EXPECT_EQ(mixer.rampLength(), c.length);
        setUp(mixer, 1.0, {1.0});
        const std::vector<float> rise = rig.render0(1280, {17, 64, 5, 38});
        for (int32_t i = 0; i < c.length; ++i)
            ASSERT_NEAR(rise[static_cast<std::size_t>(i)], static_cast<double>(i) / c.length, 1e-6) << i;
        ASSERT_LT(rise[static_cast<std::size_t>(c.length - 1)], 1.0f);
        for (std::size_t i = static_cast<std::size_t>(c.length); i < rise.size(); ++i)
            ASSERT_EQ(rise[i], 1.0f) << i;
    }
}

// Channel k (from 1) plays the constant 2^(k-1), so the sum at the output
// says which channels pass. The steps run in order on one mixer, and each
// sets only what differs from the step before: a solo change must reach the
// channels whose own switches did not move.
TEST(ChannelMixer, SoloAndMuteCombinations)
{
    const struct
    {
        const char* what;
        const char* mutes;
        const char* solos;
        bool masterMute;
        const char* passing;
    } steps[] = {
        {"nothing switched", "0000", "0000", false, "1111"},
        {"mutes 1 and 4", "1001", "0000", false, "0110"},
        {"mute 2 as well", "1101", "0000", false, "0010"},
        {"a muted channel soloed plays alone", "1101", "0100", false, "0100"},
        {"two solos, both muted", "1101", "0101", false, "0101"},
        {"un-soloing one leaves the other alone", "1101", "0001", false, "0001"},
        {"no solo: the mutes count again", "1101", "0000", false, "0010"},
        {"master mute", "1101", "0000", true, "0000"},
        {"master mute silences a solo", "0000", "1000", true, "0000"},
        {"master back", "0000", "1000", false, "1000"},
        {"all back", "0000", "0000", false, "1111"},
    };
    for (const char* name : {"M4Mixer", "P4Mixer", "S4Mixer"}) {
        SCOPED_TRACE(name);
        ContraptionRig rig(name, 44100.0);
        auto& mixer = rig.as<MixerSP>();
        const bool stereo = name[0] == 'S';
        setUp(mixer, 1.0, {1.0, 1.0, 1.0, 1.0});
        std::string mutes = "0000";
        std::string solos = "0000";
        bool masterMute = false;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            for (int32_t k = 0; k < 4; ++k) {
                if (step.mutes[k] != mutes[static_cast<std::size_t>(k)])
                    mixer.mute(k).setValue(step.mutes[k] == '1');
                if (step.solos[k] != solos[static_cast<std::size_t>(k)])
                    mixer.solo(k).setValue(step.solos[k] == '1');
            }
            if (step.masterMute != masterMute)
                mixer.masterMute_.setValue(step.masterMute);
            mutes = step.mutes;
            solos = step.solos;
            masterMute = step.masterMute;
            // Stereo: right inputs play three times the left ones.
            for (int32_t k = 0; k < 4; ++k) {
                const auto value = static_cast<float>(1 << k);
                if (stereo) {
                    rig.play(2 * k, constant(640, value));
                    rig.play(2 * k + 1, constant(640, 3.0f * value));
                } else {
                    rig.play(k, constant(640, value));
                }
            }
            const auto out = rig.render(640);
            float expected = 0.0f;
            for (int32_t k = 0; k < 4; ++k)
                if (step.passing[k] == '1')
                    expected += static_cast<float>(1 << k);
            EXPECT_EQ(out[0].back(), expected);
            if (out.size() > 1) {
                EXPECT_EQ(out[1].back(), stereo ? 3.0f * expected : expected);
            }
        }
    }
}

// The master mute glides every channel to 0 over one ramp length and back.
TEST(ChannelMixer, MasterMuteGlidesEveryChannelDownAndBack)
{
    ContraptionRig rig("M3Mixer", 44100.0);
    auto& mixer = rig.as<MixerSP>();
    setUp(mixer, 1.0, {1.0, 1.0, 1.0});
    for (int32_t k = 0; k < 3; ++k)
        rig.play(k, constant(8192, static_cast<float>(1 << k)));
    rig.render(640);
    for (bool mute : {true, false}) {
        SCOPED_TRACE(mute);
        mixer.masterMute_.setValue(mute);
        const std::vector<float> out = rig.render0(640, {64, 9, 55});
        for (int32_t i = 0; i < 255; ++i) {
            const double gain = mute ? 1.0 - i / 255.0 : i / 255.0;
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], 7.0 * gain, 7e-6) << i;
        }
        for (std::size_t i = 255; i < out.size(); ++i)
            ASSERT_EQ(out[i], mute ? 0.0f : 7.0f) << i;
    }
}

// A new gain arriving while a glide runs restarts it from where the gain
// has got to, over a full ramp length.
TEST(ChannelMixer, AChangeDuringAGlideRestartsItFromTheCurrentGain)
{
    ContraptionRig rig("S2Mixer", 44100.0);
    auto& mixer = rig.as<MixerSP>();
    setUp(mixer, 1.0, {1.0});
    rig.play(0, constant(2048, 1.0f));
    rig.play(1, constant(2048, -1.0f));
    rig.render(128);
    const double reached = 128.0 / 255.0;
    EXPECT_NEAR(mixer.ramp(0).value_, reached, 1e-12);
    mixer.gain(0).setValue(0.25);
    const auto out = rig.render(512, {64, 31, 33});
    for (int32_t i = 0; i < 255; ++i) {
        const double gain = reached + (0.25 - reached) * i / 255.0;
        ASSERT_NEAR(out[0][static_cast<std::size_t>(i)], gain, 1e-6) << i;
        ASSERT_EQ(out[1][static_cast<std::size_t>(i)], -out[0][static_cast<std::size_t>(i)]) << i;
    }
    for (std::size_t i = 255; i < out[0].size(); ++i)
        ASSERT_EQ(out[0][i], 0.25f) << i;
}

TEST(ChannelMixer, PanLawKnownValues)
{
    ContraptionRig rig("P2Mixer", 44100.0);
    EXPECT_EQ(PanPotMixerSP::panLaw(0.0), 1.0f);
    EXPECT_NEAR(PanPotMixerSP::panLaw(0.25), 1.2071068, 1e-6);
    EXPECT_NEAR(PanPotMixerSP::panLaw(0.5), 1.0, 1e-6);
    EXPECT_NEAR(PanPotMixerSP::panLaw(0.75), 0.5, 1e-6);
    EXPECT_GT(PanPotMixerSP::panLaw(1.0), 0.0f);
    EXPECT_LT(PanPotMixerSP::panLaw(1.0), 1e-7f);
    // The table's ends hold outside it, and a NaN reads the left end.
    EXPECT_EQ(PanPotMixerSP::panLaw(-3.0), 1.0f);
    EXPECT_EQ(PanPotMixerSP::panLaw(5.0), PanPotMixerSP::panLaw(1.0));
    EXPECT_EQ(PanPotMixerSP::panLaw(std::nan("")), 1.0f);

    // Rendered: gain 1 at pan 0.25, and the second channel hard right.
    auto& mixer = dynamic_cast<PanPotMixerSP&>(rig.as<MixerSP>());
    setUp(mixer, 1.0, {1.0, 0.5});
    mixer.pan(0).setValue(0.25);
    mixer.pan(1).setValue(1.0);
    rig.play(0, constant(1024, 1.0f));
    rig.play(1, constant(1024, 0.0f));
    auto out = rig.render(1024);
    EXPECT_NEAR(out[0].back(), 1.2071068, 1e-6);
    EXPECT_NEAR(out[1].back(), 0.5, 1e-6);
    rig.play(0, constant(1024, 0.0f));
    rig.play(1, constant(1024, 1.0f));
    out = rig.render(1024);
    EXPECT_LT(std::fabs(out[0].back()), 1e-7f);
    EXPECT_NEAR(out[1].back(), 0.5, 1e-7);
}

// With nothing connected the outputs are exactly silent, whatever the
// gains (and whatever the buffers held before).
TEST(ChannelMixer, NoInputConnectedGivesExactSilence)
{
    for (const char* name : {"M4Mixer", "P4Mixer", "S4Mixer"}) {
        SCOPED_TRACE(name);
        ContraptionRig probe(name, 44100.0);
        const auto inlets = static_cast<std::size_t>(probe.contraption_->audioInletCount());
        ContraptionRig rig(name, 44100.0, std::vector<bool>(inlets, false));
        setUp(rig.as<MixerSP>(), 1.0, {1.0, 1.0, 1.0, 1.0});
        for (const auto& outlet : rig.render(1024, {64, 7, 57}))
            for (float sample : outlet)
                ASSERT_EQ(sample, 0.0f);
    }
}

// Whole renders of noise and tones against the numpy model: every family,
// inputs left unconnected, a stereo pair fed only on its right, odd block
// lengths and gains, pans on and off the table's points.
TEST(ChannelMixer, WholeRendersFollowTheNumpyModel)
{
    const struct
    {
        const char* name;
        const char* family;
        // Per inlet.
        const char* connected;
        double master;
        std::vector<double> gains;
        std::vector<double> pans;
    } cases[] = {
        {"M3Mixer", "mono", "101", 0.8, {0.9, 0.7, 0.35}, {}},
        {"M16Mixer",
         "mono",
         "1111111111111111",
         0.5,
         {1, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.05, 0.15, 0.25, 0.35, 0.45, 0.55},
         {}},
        {"P4Mixer", "panpot", "1111", 0.9, {1.0, 0.6, 0.8, 0.3}, {0.0, 0.25, 0.3, 1.0}},
        {"P3Mixer", "panpot", "011", 1.0, {0.5, 1.0, 0.7}, {0.5, 0.6180339, 0.1}},
        {"S3Mixer", "stereo", "110100", 0.75, {0.9, 0.6, 0.8}, {}},
        {"S2Mixer", "stereo", "1011", 1.0, {0.3, 1.0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> connected;
        for (const char* p = c.connected; *p != '\0'; ++p)
            connected.push_back(*p == '1');
        ContraptionRig rig(c.name, 48000.0, connected);
        auto& mixer = rig.as<MixerSP>();
        setUp(mixer, c.master, c.gains);
        for (std::size_t k = 0; k < c.pans.size(); ++k)
            dynamic_cast<PanPotMixerSP&>(mixer).pan(static_cast<int32_t>(k)).setValue(c.pans[k]);
        const std::size_t frames = 6000;
        std::vector<std::vector<float>> inputs;
        for (std::size_t i = 0; i < connected.size(); ++i) {
            inputs.push_back(i % 2 == 0 ? noise(frames, static_cast<uint32_t>(i + 1))
                                        : sine(frames, 0.01 * static_cast<double>(i + 1)));
            rig.play(static_cast<int32_t>(i), inputs.back());
        }
        const auto outputs = rig.render(frames, {64, 13, 51, 1, 63});
        std::string arguments = std::string(c.family) + " " + std::to_string(mixer.channelCount()) + " " +
                                std::to_string(mixer.rampLength()) + " " + std::to_string(c.master) + " " +
                                c.connected;
        for (double gain : c.gains)
            arguments += " " + std::to_string(gain);
        for (double pan : c.pans)
            arguments += " " + std::to_string(pan);
        EXPECT_LT(modelError("channelmix", inputs, outputs, arguments), 2e-6);
    }
}

// Values past the ranges (automation and mappings may write them) reach
// the glides held to the ranges; NaN counts as the minimum.
TEST(ChannelMixer, GainsOutsideTheRangesAreHeldToThem)
{
    ContraptionRig rig("P2Mixer", 44100.0);
    auto& mixer = dynamic_cast<PanPotMixerSP&>(rig.as<MixerSP>());
    setUp(mixer, 3.0, {50.0, std::nan("")});
    mixer.pan(0).setValue(-2.0);
    mixer.pan(1).setValue(0.5);
    rig.play(0, constant(1024, 1.0f));
    rig.play(1, constant(1024, 1.0f));
    const auto out = rig.render(1024);
    EXPECT_EQ(out[0].back(), 1.0f) << "gain 1 at pan 0: the left side at unity";
    EXPECT_LT(std::fabs(out[1].back()), 1e-7f);
}

} // namespace
} // namespace mixertest
