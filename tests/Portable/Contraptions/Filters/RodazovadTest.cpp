// The granular filter cloud: registered with the granulator's properties
// and its two filter ranges; onsets at the rate of the interonset range; the
// grains' band-passes placing the cloud's spectral centroid where
// "FilterFrequency" says, measured by numpy on sox-made noise; and, without
// decorrelation, one grain's draws agreeing across the ranges.

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "Portable/Contraptions/Dynamics/SoxFixtures.h"
#include "Portable/Contraptions/PropertyTableExpectations.h"

#include "Portable/Contraptions/Filters/RodazovadSP.h"
#include "Portable/Utility/MinimalStandardRandom.h"

#include <cmath>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

const char* const folder = "Portable/Contraptions/Filters";
constexpr double rate = 44100.0;

class CloudRig : public ContraptionRig
{
public:
    explicit CloudRig(int32_t seed = 5 * 65536) : ContraptionRig("Rodazovad", rate)
    {
        minimalStandardRandomSeed().store(12345);
        for (int32_t i = 0; i < RodazovadSP::rangeCount; ++i)
            cloud().randomRange(i).seed_ = seed;
    }
    RodazovadSP& cloud() { return as<RodazovadSP>(); }

    // Left plus right.
    std::vector<float> renderSum(std::size_t count)
    {
        const auto out = render(count, {64, 37});
        std::vector<float> sum(count);
        for (std::size_t i = 0; i < count; ++i)
            sum[i] = out[0][i] + out[1][i];
        return sum;
    }
};

TEST(Rodazovad, IsRegisteredWithTheGranulatorsPropertiesAndTwoFilterRanges)
{
    ASSERT_NE(lookupContraptionPinCounts("Rodazovad"), nullptr);
    EXPECT_EQ(*lookupContraptionPinCounts("Rodazovad"), (ContraptionPinCounts{1, 2, 0, 0}));
    EXPECT_STREQ(Factory<SignalProcessor>::builderNamed("Rodazovad")->constructor->fullName(), "Filters.Rodazovad");
    CloudRig rig;
    EXPECT_EQ(rig.contraption_->scratchVectorCount(), 1);
    EXPECT_FALSE(rig.contraption_->isSemiTerminal());
    expectPropertyTable(*rig.contraption_,
                        {
                            {"InputGain", doublePropertyType, 0.0, 2.0, 1.0},
                            {"Amplitude", rangePropertyType, 0.0, 4.0, 1.0, 1.0},
                            {"Panning", rangePropertyType, 0.0, 1.0, 0.0, 1.0},
                            {"DelayTime", rangePropertyType, 0.0, 9500.0, 0.0, 0.0},
                            {"Freeze", boolPropertyType, 0.0, 0.0, 0.0},
                            {"Feedback", doublePropertyType, 0.0, 0.9, 0.0},
                            {"WetDryMix", doublePropertyType, 0.0, 1.0, 1.0},
                            {"PitchScaler", rangePropertyType, 0.25, 4.0, 1.0, 1.0},
                            {"InteronsetTime", rangePropertyType, 0.5, 2000.0, 20.0, 25.0},
                            {"QuantizeAmount", doublePropertyType, 0.0, 1.0, 0.0},
                            {"QuantizePeriodMultiplier", doublePropertyType, 0.0, 1024.0, 1.0},
                            {"QuantizePeriodUnit", rhythmicUnitPropertyType, 0.0, 0.0, 0.0},
                            {"GrainDuration", rangePropertyType, 5.0, 500.0, 30.0, 40.0},
                            {"AttDecRatio", rangePropertyType, 0.0, 0.9, 0.5, 0.5},
                            {"GrainSkew", rangePropertyType, 0.05, 0.95, 0.5, 0.5},
                            {"MaxGrains", intPropertyType, 1.0, 200.0, 20.0},
                            {"FilterFrequency", rangePropertyType, 20.0, 18000.0, 100.0, 2000.0},
                            {"FilterQ", rangePropertyType, 0.0, 1.0, 0.02, 0.1},
                            {"Decorrelation", doublePropertyType, 0.0, 1.0, 1.0},
                        });
}

TEST(Rodazovad, OnsetsFollowTheInteronsetRange)
{
    // Interonset times drawn between the ends: over 4 s, 4000 / mean onsets.
    const struct
    {
        float low, high;
    } cases[] = {{20.0f, 25.0f}, {50.0f, 50.0f}, {5.0f, 95.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low);
        CloudRig rig;
        rig.cloud().interonsetTime_.setValue(Range{c.low, c.high});
        rig.cloud().maxGrains_.setValue(200);
        rig.play(0, soxSynth("synth 4 whitenoise vol 0.3", rate));
        rig.render(static_cast<std::size_t>(4 * rate));
        const double expected = 4000.0 / ((c.low + c.high) / 2.0);
        EXPECT_NEAR(static_cast<double>(rig.cloud().grainStarts()), expected, 0.1 * expected + 2.0);
    }
}

TEST(Rodazovad, TheCentroidFollowsTheFilterFrequency)
{
    // Narrow bands (q 50) on white noise: the cloud's spectral centroid sits
    // near the common centre and rises with it.
    const std::vector<float> noise = soxSynth("synth 3 whitenoise vol 0.3", rate);
    std::vector<double> centroids;
    for (float centre : {300.0f, 1000.0f, 3000.0f}) {
        SCOPED_TRACE(centre);
        CloudRig rig;
        rig.cloud().filterFrequency_.setValue(Range{centre, centre});
        rig.cloud().filterQ_.setValue(Range{1.0f, 1.0f});
        rig.play(0, noise);
        const std::vector<float> out = rig.renderSum(noise.size());
        const std::vector<double> centroid = analyse(folder, "filter_analysis.py", out, "centroid", "44100 8820");
        ASSERT_EQ(centroid.size(), 1u);
        EXPECT_NEAR(centroid[0] / centre, 1.0, 0.25);
        centroids.push_back(centroid[0]);
        // Tonal around the centre: far more power there than an octave and
        // a half away.
        const std::vector<double> levels = analyse(folder, "filter_analysis.py", out, "levels",
                                                   "44100 8820 " + std::to_string(centre) + " " +
                                                       std::to_string(centre * 3.0));
        ASSERT_EQ(levels.size(), 2u);
        EXPECT_GT(levels[0] - levels[1], 20.0);
    }
    EXPECT_LT(centroids[0], centroids[1]);
    EXPECT_LT(centroids[1], centroids[2]);

    // Wide bands (q 1) spread the power: a lower peak-to-neighbour contrast.
    CloudRig wide;
    wide.cloud().filterFrequency_.setValue(Range{1000.0f, 1000.0f});
    wide.cloud().filterQ_.setValue(Range{0.0f, 0.0f});
    wide.play(0, noise);
    const std::vector<double> levels =
        analyse(folder, "filter_analysis.py", wide.renderSum(noise.size()), "levels", "44100 8820 1000 3000");
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_LT(levels[0] - levels[1], 15.0);
}

TEST(Rodazovad, WithoutDecorrelationAGrainsCentreAndSharpnessAgree)
{
    // All ten ranges draw the same fraction for one grain: its centre sits
    // as far up "FilterFrequency" as its sharpness up "FilterQ".
    CloudRig rig;
    rig.cloud().decorrelation_.setValue(0.0);
    rig.cloud().filterFrequency_.setValue(Range{200.0f, 8000.0f});
    rig.cloud().filterQ_.setValue(Range{0.0f, 1.0f});
    rig.play(0, soxSynth("synth 1 whitenoise vol 0.3", rate));
    int checked = 0;
    for (int block = 0; block < 40; ++block) {
        rig.render(1024);
        const GrainPool& pool = rig.cloud().pool();
        for (int32_t i = 0; i < pool.activeCount_; ++i) {
            const BandpassBiquad& filter = rig.cloud().bandpassOf(pool.grains_[static_cast<std::size_t>(i)]);
            // Back from the coefficients: alpha, then w0, then f and q.
            const double alpha = (1.0 - filter.a2_) / (1.0 + filter.a2_);
            const double w0 = std::acos(-filter.a1_ * (1.0 + alpha) / 2.0);
            const double f = w0 * rate / (2.0 * M_PI);
            const double q = 1.0 / (2.0 * std::asinh(alpha / std::sin(w0)));
            const double frequencyPlace = (f - 200.0) / 7800.0;
            const double sharpnessPlace = (q - 1.0) / 49.0;
            EXPECT_NEAR(frequencyPlace, sharpnessPlace, 1e-3) << f << " " << q;
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
}

} // namespace
} // namespace contraptiontest
