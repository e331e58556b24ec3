// The five tuned combs: impulse responses rendered through a compiled
// schedule against a numpy comb, their spectral peaks at the harmonics of the
// tuning and their decay times measured by numpy, the gain ramps, and the
// click-free retuning through a preroll and a fade.

#include "Portable/Contraptions/ContraptionRenderSupport.h"

#include "Portable/Contraptions/Filters/_5CombsSP.h"

#include <cmath>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

const char* const folder = "Portable/Contraptions/Filters";

// A 5Combs at 44.1 kHz with only comb 1 heard at unit gain, and its ramps
// settled.
class CombRig : public ContraptionRig
{
public:
    CombRig(double frequency, double decayTime, double rate = 44100.0) : ContraptionRig("5Combs", rate)
    {
        _5CombsSP& combs = as<_5CombsSP>();
        combs.inputGain_.setValue(1.0);
        combs.frequencies_[0].setValue(frequency);
        combs.decayTimes_[0].setValue(decayTime);
        combs.gains_[0].setValue(1.0);
        for (int k = 1; k < 5; ++k)
            combs.gains_[k].setValue(0.0);
        render(2048);
    }

    std::vector<float> impulseResponse(std::size_t length)
    {
        std::vector<float> impulse(length, 0.0f);
        impulse[0] = 1.0f;
        play(0, impulse);
        return render0(length, {64, 23, 5});
    }
};

TEST(FiveCombs, ANewCombIsSilentUntilInputGainRises)
{
    ContraptionRig rig("5Combs", 44100.0);
    std::vector<float> noise(8192);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::sin(0.7f * static_cast<float>(i) * static_cast<float>(i % 13));
    rig.play(0, noise);
    for (float sample : rig.render0(noise.size(), {64, 9}))
        ASSERT_EQ(sample, 0.0f);
}

TEST(FiveCombs, AnIntegerDelayCombMatchesTheNumpyComb)
{
    // 441 Hz at 44.1 kHz: a delay of exactly 100 samples, which the tap
    // reads as 99 whole samples and one through an allpass of coefficient 0.
    CombRig rig(441.0, 0.5);
    const _5CombsSP::CombFilter& comb = rig.as<_5CombsSP>().comb(0);
    EXPECT_NEAR(comb.taps_[static_cast<std::size_t>(comb.newTap_)].coefficient(), 0.0, 1e-12);
    const double g = std::pow(0.001, (1.0 / 441.0) / 0.5);
    EXPECT_NEAR(comb.feedback_.value_, g, 1e-12);
    const std::vector<float> response = rig.impulseResponse(22050);
    const std::vector<double> difference = analyse(folder, "filter_analysis.py", response, "comb",
                                                   "44100 100 " + std::to_string(g) + " 0");
    ASSERT_EQ(difference.size(), 1u);
    EXPECT_LT(difference[0], 2e-5);
}

TEST(FiveCombs, PeaksSitOnTheHarmonicsOfTheTuning)
{
    const struct
    {
        double frequency;
        int harmonics;
        // Of the first peak, in Hz; the others within 0.1 %.
        double tolerance;
    } cases[] = {
        // Middle C: 168.56 samples, a fraction through the allpass.
        {261.63, 10, 0.05},
        // The lowest tuning: 2756.25 samples, inside the 3648-sample line.
        {16.0, 6, 0.02},
        // The highest: 3.675 samples, read in pieces of 2.
        {12000.0, 1, 12.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        CombRig rig(c.frequency, 2.0);
        const _5CombsSP::CombFilter& comb = rig.as<_5CombsSP>().comb(0);
        EXPECT_EQ(comb.line_.length(), 3648u);
        const auto whole = static_cast<int32_t>(44100.0 / c.frequency);
        EXPECT_EQ(comb.chunkLimits_[static_cast<std::size_t>(comb.newTap_)], whole < 2 ? 1 : whole - 1);
        const std::vector<float> response = rig.impulseResponse(131072);
        const std::vector<double> peaks = analyse(folder, "filter_analysis.py", response, "peaks",
                                                  "44100 " + std::to_string(c.frequency) + " " +
                                                      std::to_string(c.harmonics));
        ASSERT_EQ(peaks.size(), static_cast<std::size_t>(c.harmonics));
        EXPECT_NEAR(peaks[0], c.frequency, c.tolerance);
        for (int k = 1; k < c.harmonics; ++k)
            EXPECT_NEAR(peaks[static_cast<std::size_t>(k)], (k + 1) * c.frequency, 1e-3 * (k + 1) * c.frequency)
                << "harmonic " << k + 1;
    }
    CombRig top(12000.0, 1.0);
    EXPECT_EQ(top.as<_5CombsSP>().comb(0).chunkLimits_[0], 2);
}

TEST(FiveCombs, EachCombDecaysBySixtyDecibelsInItsDecayTime)
{
    for (double decayTime : {0.25, 1.5}) {
        SCOPED_TRACE(decayTime);
        CombRig rig(441.0, decayTime);
        const std::vector<float> response = rig.impulseResponse(static_cast<std::size_t>(44100 * decayTime));
        const std::vector<double> measured =
            analyse(folder, "filter_analysis.py", response, "decay", "44100 100 100");
        ASSERT_EQ(measured.size(), 1u);
        EXPECT_NEAR(measured[0], decayTime, 0.01 * decayTime);
    }
    // The shortest decay at the lowest tuning hardly rings at all.
    CombRig rig(16.0, 0.02);
    EXPECT_NEAR(rig.as<_5CombsSP>().comb(0).feedback_.value_, std::pow(0.001, 3.125), 1e-18);
}

TEST(FiveCombs, GainChangesRampOnlyTheCombsTheyConcern)
{
    CombRig rig(441.0, 1.0);
    _5CombsSP& combs = rig.as<_5CombsSP>();
    for (int k = 0; k < 5; ++k)
        combs.gains_[k].setValue(0.5);
    rig.render(64 * 10);
    // 255 samples at 44.1 kHz.
    const int32_t rampLength = static_cast<int32_t>(44100 * 0.0058);
    combs.gains_[2].setValue(1.25);
    combs.updateParameters();
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(combs.outputGain(k).samplesLeft_, k == 2 ? rampLength : 0);
    }
    EXPECT_EQ(combs.outputGain(2).target_, 1.25);
    EXPECT_DOUBLE_EQ(combs.outputGain(2).increment_, (1.25 - 0.5) / rampLength);
    rig.render(64 * 5);
    EXPECT_EQ(combs.outputGain(2).value_, 1.25) << "lands on the target";

    combs.inputGain_.setValue(0.5);
    combs.updateParameters();
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(combs.outputGain(k).samplesLeft_, rampLength);
        EXPECT_EQ(combs.outputGain(k).target_, (k == 2 ? 1.25 : 0.5) * 0.5);
    }
    // A decay change ramps only that comb's feedback.
    rig.render(64 * 5);
    combs.decayTimes_[3].setValue(0.1);
    combs.updateParameters();
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(combs.comb(k).feedback_.samplesLeft_, k == 3 ? rampLength : 0) << k;
    EXPECT_DOUBLE_EQ(combs.comb(3).feedback_.target_, std::pow(0.001, (1.0 / 880.0) / 0.1));
}

TEST(FiveCombs, ARetuneWarmsUpFadesAndSettlesWithoutAClick)
{
    const double rate = 44100.0;
    CombRig rig(440.0, 0.3, rate);
    _5CombsSP& combs = rig.as<_5CombsSP>();
    EXPECT_EQ(combs.comb(0).fadeState_, _5CombsSP::steady) << "the first tuning is immediate";
    // A sustained tone through the comb.
    std::vector<float> tone(44100);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 200.0 * static_cast<double>(i) / rate));
    rig.play(0, tone);
    std::vector<float> heard = rig.render0(64 * 200);

    combs.frequencies_[0].setValue(470.0);
    // Ten samples at a time: 50 samples of the old tuning while the new tap
    // warms up, trunc(rate * 0.005) of fade, then the new tuning.
    const int32_t fadeLength = static_cast<int32_t>(rate * 0.005);
    for (int32_t done = 10; done <= 400; done += 10) {
        const std::vector<float> block = rig.render0(10, {10});
        heard.insert(heard.end(), block.begin(), block.end());
        const int32_t expected = done < 50                ? _5CombsSP::preroll
                                 : done < 50 + fadeLength ? _5CombsSP::fading
                                                          : _5CombsSP::steady;
        EXPECT_EQ(combs.comb(0).fadeState_, expected) << done;
    }
    const std::vector<float> after = rig.render0(8192);
    heard.insert(heard.end(), after.begin(), after.end());

    // The largest step between neighbouring samples: a click would be a
    // step of the order of the tone's level, the tone itself moves by less
    // than a tenth of that.
    auto largestStep = [&](std::size_t from, std::size_t to) {
        float step = 0.0f;
        for (std::size_t i = from + 1; i < to; ++i)
            step = std::max(step, std::fabs(heard[i] - heard[i - 1]));
        return step;
    };
    const std::size_t change = 64 * 200;
    const float before = largestStep(change - 4096, change);
    const float settled = largestStep(heard.size() - 4096, heard.size());
    const float during = largestStep(change, change + 400);
    EXPECT_GT(before, 0.0f);
    EXPECT_LE(during, 1.2f * std::max(before, settled));

    // A retune during the fade starts it over from the tap fading in.
    // Properties are taken at the start of a 64-frame period.
    rig.render0(64 - rig.position() % 64);
    combs.frequencies_[0].setValue(300.0);
    rig.render0(64 + 60, {64, 60});
    EXPECT_EQ(combs.comb(0).fadeState_, _5CombsSP::fading);
    const int32_t fadingIn = combs.comb(0).newTap_;
    combs.frequencies_[0].setValue(350.0);
    rig.render0(4, {4});
    rig.render0(40, {40});
    EXPECT_EQ(combs.comb(0).fadeState_, _5CombsSP::preroll);
    EXPECT_EQ(combs.comb(0).oldTap_, fadingIn);
}

TEST(FiveCombs, ANewSampleRateClearsTheLinesAndRetunesAtOnce)
{
    CombRig rig(441.0, 2.0);
    _5CombsSP& combs = rig.as<_5CombsSP>();
    std::vector<float> tone(4096);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::sin(0.1f * static_cast<float>(i));
    rig.play(0, tone);
    rig.render(tone.size());
    combs.frequencies_[0].setValue(500.0);
    rig.render(40);
    EXPECT_EQ(combs.comb(0).fadeState_, _5CombsSP::preroll);
    rig.render(24);

    rig.graph_.graph_.setSampleRate(96000.0);
    EXPECT_EQ(combs.comb(0).fadeState_, _5CombsSP::initial);
    // (trunc(0.08 * 96000) / 64 + 2) * 64.
    EXPECT_EQ(combs.comb(0).line_.length(), 7808u);
    for (uint32_t i = 0; i < combs.comb(0).line_.length() + 2; ++i)
        ASSERT_EQ(combs.comb(0).line_.samples()[i], 0.0f) << i;
    rig.patch_.rate_ = 96000.0;
    rig.render(64);
    EXPECT_EQ(combs.comb(0).fadeState_, _5CombsSP::steady);
    EXPECT_EQ(combs.comb(0).fadeLength_, 480);
    EXPECT_EQ(combs.comb(0).chunkLimits_[static_cast<std::size_t>(combs.comb(0).newTap_)], 191);
}

} // namespace
} // namespace contraptiontest
