// The compressor on sox-made fixtures: the settled gain against the
// soft-knee curve's closed form (numpy), the attack and release speed
// limits, the make-up ramp, automatic make-up, bypass and the stereo form's
// key selection.

#include "Portable/Contraptions/Dynamics/SoxFixtures.h"

#include "Portable/Contraptions/Dynamics/CompressorSP.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

const char* const folder = "Portable/Contraptions/Dynamics";
constexpr double rate = 44100.0;

void setCurve(CompressorSP& compressor, double threshold, double ratio, double knee)
{
    compressor.threshold_.setValue(threshold);
    compressor.compressionRatio_.setValue(ratio);
    compressor.kneeWidth_.setValue(knee);
}

// A steady main level through a compressor keyed by a staircase of sine
// tones settles at the gain of the soft-knee curve for each tone's peak.
TEST(Compressor, SettledGainsFollowTheSoftKneeCurve)
{
    const std::size_t segment = 11025;
    const double main = 0.5;
    std::vector<float> key;
    for (double level : {0.02, 0.06, 0.085, 0.1, 0.12, 0.3, 0.7, 1.0}) {
        const std::vector<float> tone = soxTone(500.0, level, 0.25, rate);
        ASSERT_EQ(tone.size(), segment);
        key.insert(key.end(), tone.begin(), tone.end());
    }
    const std::vector<float> mainInput = soxLevel(main, 2.0, rate);
    ASSERT_GE(mainInput.size(), key.size());

    for (double ratio : {4.0, 1.5}) {
        SCOPED_TRACE(ratio);
        ContraptionRig rig("MCompressor", rate);
        auto& compressor = rig.as<CompressorSP>();
        setCurve(compressor, 0.1, ratio, 12.0);
        // A hold longer than the tone's period holds its peak power.
        compressor.holdTime_.setValue(20.0);
        compressor.attackTime_.setValue(1.0);
        compressor.releaseTime_.setValue(20.0);
        rig.play(0, mainInput);
        rig.play(1, key);
        const std::vector<float> out = rig.render0(key.size());

        ScratchFile keyFile("key.f32");
        keyFile.write(key);
        std::ostringstream arguments;
        arguments << rate << " '" << keyFile.path() << "' " << main << ' ' << segment << " 0.1 " << ratio << " 12";
        const std::vector<double> gains = analyse(folder, "dynamics_analysis.py", out, "static", arguments.str());
        ASSERT_EQ(gains.size(), 16u);
        for (std::size_t k = 0; k < gains.size(); k += 2)
            EXPECT_NEAR(gains[k], gains[k + 1], 2e-3 * gains[k + 1]) << "segment " << k / 2;
        // Below the knee nothing is reduced; at the top the full ratio.
        EXPECT_NEAR(gains[0], 1.0, 1e-4);
    }

    // The worked example: ratio 2, threshold 0.1, knee 6 dB, a held power
    // of 1 settles at a log gain of -0.5.
    ContraptionRig rig("MCompressor", rate, {true, false});
    auto& compressor = rig.as<CompressorSP>();
    setCurve(compressor, 0.1, 2.0, 6.0);
    rig.play(0, std::vector<float>(8192, 1.0f));
    const std::vector<float> out = rig.render0(8192);
    EXPECT_NEAR(compressor.logGain(), -0.5, 1e-9);
    EXPECT_NEAR(out.back(), std::pow(10.0, -0.5), 1e-5);
}

// A step up of the key reduces the log gain by at most
// 3 (1 + 0.05 |d|) / attack length per sample, a step down raises it by at
// most 3 / release length; both reach the curve's gain.
TEST(Compressor, AttackAndReleaseLimitTheSpeedOfTheGain)
{
    const double main = 0.5;
    const std::size_t quiet = 4410;
    const std::size_t loud = 22050;
    const std::vector<float> key =
        concatenated({soxLevel(0.01, 0.1, rate), soxLevel(0.8, 0.5, rate), soxLevel(0.01, 1.0, rate)});
    ASSERT_EQ(key.size(), quiet + loud + 44100);
    ContraptionRig rig("MCompressor", rate);
    auto& compressor = rig.as<CompressorSP>();
    setCurve(compressor, 0.1, 4.0, 6.0);
    compressor.attackTime_.setValue(10.0);
    compressor.releaseTime_.setValue(50.0);
    rig.play(0, std::vector<float>(key.size(), static_cast<float>(main)));
    rig.play(1, key);
    const std::vector<float> out = rig.render0(key.size());

    const double attackLength = rate * 0.010;
    const double releaseLength = rate * 0.050;
    // Above the knee at a key of 0.8: -1 + (x + 1) / 4 - x.
    const double x = std::log10(0.8);
    const double loudGain = -1.0 + (x + 1.0) / 4.0 - x;
    const std::string range = std::to_string(main) + " ";
    const std::vector<double> attack = analyse(folder, "dynamics_analysis.py", out, "slopes",
                                               std::to_string(rate) + " " + range + std::to_string(quiet - 1) + " " +
                                                   std::to_string(quiet + loud));
    ASSERT_EQ(attack.size(), 4u);
    EXPECT_LE(attack[0], 1.001 * 3.0 * (1.0 + 0.05 * -loudGain) / attackLength);
    EXPECT_GT(attack[0], 0.5 * 3.0 / attackLength) << "the attack runs at its limit";
    EXPECT_NEAR(attack[2], 0.0, 1e-6);
    EXPECT_NEAR(attack[3], loudGain, 1e-4);

    const std::vector<double> release = analyse(folder, "dynamics_analysis.py", out, "slopes",
                                                std::to_string(rate) + " " + range + std::to_string(quiet + loud) +
                                                    " " + std::to_string(key.size()));
    ASSERT_EQ(release.size(), 4u);
    EXPECT_LE(release[1], 1.001 * 3.0 / releaseLength);
    EXPECT_NEAR(release[3], 0.0, 1e-4);
    // 0.68 log units at 3 per release time take at least a fifth of it.
    std::size_t back = quiet + loud;
    while (back < out.size() && std::log10(out[back] / main) < -0.01)
        ++back;
    EXPECT_GE(back - (quiet + loud), static_cast<std::size_t>(0.2 * releaseLength));
    EXPECT_LT(back - (quiet + loud), static_cast<std::size_t>(2.0 * releaseLength));
}

// MakeupGain 1 to 2 moves the output gain linearly over 220 samples at
// 44.1 kHz; in blocks of 64 the last 28 are stretched over the fourth block.
TEST(Compressor, MakeupGainRampsOverFiveMilliseconds)
{
    ContraptionRig rig("MCompressor", rate, {true, false});
    auto& compressor = rig.as<CompressorSP>();
    const float main = 0.05f; // below the knee: no reduction
    rig.play(0, std::vector<float>(8192, main));
    rig.render(4096);
    ASSERT_EQ(rig.position() % 64, 0u);
    compressor.makeupGain_.setValue(2.0);
    const std::vector<float> out = rig.render0(512);
    const int32_t ramp = static_cast<int32_t>(rate * 0.005);
    ASSERT_EQ(ramp, 220);
    for (int32_t i = 0; i < 512; ++i) {
        double gain = 2.0;
        if (i < 192)
            gain = 1.0 + static_cast<double>(i) / ramp;
        else if (i < 256)
            gain = (1.0 + 192.0 / ramp) + (2.0 - (1.0 + 192.0 / ramp)) * (i - 192) / 64.0;
        ASSERT_NEAR(out[static_cast<std::size_t>(i)], main * gain, 1e-6) << i;
    }
    EXPECT_EQ(compressor.outputGain().samplesLeft_, 0);
    EXPECT_EQ(compressor.outputGain().value_, 2.0);
}

TEST(Compressor, AutomaticMakeupCancelsTheReductionAtMinusTwelveDecibels)
{
    ContraptionRig rig("MCompressor", rate);
    auto& compressor = rig.as<CompressorSP>();
    compressor.autoMakeupGain_.setValue(true);
    setCurve(compressor, 0.1, 1.0, 6.0);
    rig.render(64);
    EXPECT_EQ(compressor.outputGain().target_, 1.0) << "ratio 1 reduces nothing";
    // Ratio 4, threshold -20 dB: the reference amplitude -6 dB (log10 -0.3
    // as a float, halved) is above the knee, where the curve gives
    // -1 + (x + 1) / 4; the make-up factor undoes x minus that.
    setCurve(compressor, 0.1, 4.0, 6.0);
    compressor.makeupGain_.setValue(1.5);
    compressor.inputGain_.setValue(0.5);
    rig.render(64);
    const double x = 0.5 * static_cast<float>(std::log10(0.06309573352336884));
    const double reduction = (-1.0 + (x + 1.0) / 4.0) - x;
    EXPECT_NEAR(compressor.outputGain().target_, std::pow(10.0, -reduction) * 1.5 * 0.5, 1e-9);
}

// Bypass passes the main inputs bit for bit, while the output meter still
// shows the compressed level.
TEST(Compressor, BypassPassesTheInputWhileTheMetersRun)
{
    const std::vector<float> tone = soxTone(440.0, 0.8, 0.5, rate);
    ContraptionRig rig("MCompressor", rate, {true, false});
    auto& compressor = rig.as<CompressorSP>();
    compressor.bypass_.setValue(true);
    setCurve(compressor, 0.1, 4.0, 6.0);
    rig.play(0, tone);
    const std::vector<float> out = rig.render0(tone.size(), {64, 29});
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_EQ(out[i], tone[i]) << i;
    const Range level = compressor.outputLevel0_.value();
    EXPECT_GT(level.low, 0.1f);
    EXPECT_LT(level.low, 0.5f) << "the compressed level, not the input's 0.8";
    EXPECT_NEAR(compressor.keyLevel0_.value().high, 0.8f, 4e-3f);
    EXPECT_LT(compressor.gainReductionLevel_.value().low, 0.6f);
}

// With only the right key inlet connected, the stereo form detects from it
// alone and shows it on KeyLevel_1, while KeyLevel_0 stays at 0.
TEST(Compressor, TheStereoFormDetectsFromTheConnectedKey)
{
    ContraptionRig rig("SCompressor", rate, {true, true, false, true});
    auto& compressor = rig.as<CompressorSP>();
    setCurve(compressor, 0.1, 4.0, 6.0);
    // Long enough for the output meter to fall from the uncompressed start.
    const std::vector<float> key = soxLevel(0.9, 3.0, rate);
    // Above the knee: -1 + (x + 1) / 4 - x.
    const double x = std::log10(0.9);
    const double gain = std::pow(10.0, -1.0 + (x + 1.0) / 4.0 - x);
    const std::vector<float> main(key.size(), 0.25f);
    rig.play(0, main);
    rig.play(1, main);
    rig.play(3, key);
    const auto out = rig.render(key.size());
    EXPECT_NEAR(out[0].back() / 0.25, gain, 1e-4);
    EXPECT_EQ(out[0].back(), out[1].back());
    EXPECT_NEAR(compressor.keyLevel1_.value().low, 0.9f, 1e-3f);
    EXPECT_EQ(compressor.keyLevel0_.value().high, 0.0f);
    EXPECT_NEAR(compressor.outputLevel1_.value().low, 0.25 * gain, 1e-3);
}

} // namespace
} // namespace contraptiontest
