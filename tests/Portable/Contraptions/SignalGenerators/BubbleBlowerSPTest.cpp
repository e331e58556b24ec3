// The bubble blower playing sox-made samples: every grain measured by numpy
// against a model of one grain (start, pitch, envelope, gains), onsets on
// the clock's grid, and the draws' two generators.

#include "SamplePlayerTestSupport.h"

#include "Portable/Contraptions/SignalGenerators/BubbleBlowerSP.h"
#include "Portable/Utility/MinimalStandardRandom.h"

#include <cmath>

namespace sampletest {
namespace {

class BubbleBlower : public SamplePlayerTest
{
protected:
    // 2 s at 24 kHz, never 0: every grain's first sample shows its onset.
    std::string makeTone() { return makeSound("tone.wav", 24000, 1, "synth 2 sine 500 vol 0.3 dcshift 0.5"); }

    // The onsets in rendered: the first sample of each run of sound.
    std::vector<int64_t> onsets(const std::vector<float>& rendered)
    {
        const std::vector<double> runs = analyse("runs", rendered, "");
        std::vector<int64_t> starts;
        if (runs.empty())
            return starts;
        EXPECT_EQ(runs.size(), 1 + 2 * static_cast<std::size_t>(runs[0]));
        for (std::size_t k = 1; k + 1 < runs.size(); k += 2)
            starts.push_back(static_cast<int64_t>(runs[k]));
        return starts;
    }
};

// The pan law, from its formula: 1 at the near side and in the middle.
double panGain(double place)
{
    const double x = place * M_PI / 2.0;
    return 0.5 + 0.5 * (std::sin(2.0 * x) + std::cos(2.0 * x));
}

TEST_F(BubbleBlower, EveryGrainIsTheSampleUnderItsEnvelope)
{
    // One grain at a time, each 100 ms (4800 samples): a sustain of 0.3
    // (1440), the rest split 1:3 into attack (840) and decay (2520). The
    // 24 kHz file plays at its own pitch at half a frame a sample, times the
    // pitch scaler, from the inskip on.
    const std::string tone = makeTone();
    const struct
    {
        float pitch;
        float inskipMs;
        float pan;
    } cases[] = {{1.0f, 0.0f, 0.25f}, {2.0f, 100.0f, 0.75f}, {0.5f, 1500.0f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        auto& blower = build<BubbleBlowerSP>("BubbleBlower");
        blower.density_.setValue(1.0);
        blower.maxGrains_.setValue(1);
        blower.grainDuration_.setValue(Range{100.0f, 100.0f});
        blower.attDecRatio_.setValue(Range{0.3f, 0.3f});
        blower.grainSkew_.setValue(Range{0.25f, 0.25f});
        blower.amplitude_.setValue(Range{0.8f, 0.8f});
        blower.panning_.setValue(Range{c.pan, c.pan});
        blower.pitchScaler_.setValue(Range{c.pitch, c.pitch});
        blower.inskip_.setValue(Range{c.inskipMs, c.inskipMs});
        load(blower.file_, tone);
        const std::vector<float> left = render(static_cast<int64_t>(20 * rate), 0);
        const std::vector<float> right = heard(1);

        // Grains overlap less than once on average: only the sustain's
        // shortfall is made up, 2 - 0.3.
        const double level = 0.8f * (2.0 - 0.3f) * 0.5;
        const std::string shape = "4800 1440 840 2520 ";
        const std::string reading =
            " " + std::to_string(c.inskipMs * 0.001 * 24000.0) + " " + std::to_string(c.pitch * 0.5);
        for (int32_t outlet = 0; outlet < 2; ++outlet) {
            SCOPED_TRACE(outlet);
            const double gain = level * panGain(outlet == 0 ? c.pan : 1.0 - c.pan);
            const std::vector<double> grains =
                analyse("grains", outlet == 0 ? left : right,
                        "'" + tone + "' " + shape + std::to_string(gain) + reading);
            ASSERT_EQ(grains.size(), 3u);
            // About one a second (fewer when an onset finds the grain busy).
            EXPECT_GE(grains[0], 10.0);
            EXPECT_LE(grains[0], 40.0);
            EXPECT_LT(grains[1], 1e-4) << "largest difference from the model";
            EXPECT_GE(grains[2], 4800.0) << "never two grains at once";
            EXPECT_EQ(grains[0], static_cast<double>(blower.grainStarts()));
        }
    }
}

TEST_F(BubbleBlower, AGrainEndingInsideABlockHoldsItsPlaceUntilItsEnd)
{
    // Dense onsets and one grain at a time: grains of 5 ms (240 samples)
    // mostly end inside a block with later onsets of that block waiting. Each
    // grain's last sample is 0, so grains that never overlap are runs of
    // sound shorter than a grain, one per grain started.
    const std::string tone = makeTone();
    auto& blower = build<BubbleBlowerSP>("BubbleBlower");
    blower.density_.setValue(2000.0);
    blower.maxGrains_.setValue(1);
    blower.grainDuration_.setValue(Range{5.0f, 5.0f});
    blower.panning_.setValue(Range{0.0f, 0.0f});
    load(blower.file_, tone);
    const std::vector<double> runs = analyse("runs", render(static_cast<int64_t>(rate), 0), "");
    ASSERT_FALSE(runs.empty());
    EXPECT_GT(runs[0], 100.0);
    EXPECT_EQ(runs[0], static_cast<double>(blower.grainStarts()));
    double longest = 0.0;
    for (std::size_t k = 2; k < runs.size(); k += 2)
        longest = std::max(longest, runs[k]);
    EXPECT_LT(longest, 240.0);
}

TEST_F(BubbleBlower, QuantisedOnsetsFallOnTheGrid)
{
    // A sixteenth at 120 BPM is 6000 samples, counted from the transport's
    // start. Short grains, many of them, panned left.
    const std::string tone = makeTone();
    const struct
    {
        const char* what;
        double amount;
        bool running;
        bool onGrid;
    } cases[] = {
        {"quantised", 1.0, true, true},
        {"free", 0.0, true, false},
        {"quantised, transport stopped", 1.0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& blower = build<BubbleBlowerSP>("BubbleBlower");
        patch_.clock_.setPosition(0.0);
        patch_.clock_.setRunning(c.running);
        blower.density_.setValue(20.0);
        blower.maxGrains_.setValue(200);
        blower.grainDuration_.setValue(Range{5.0f, 5.0f});
        blower.panning_.setValue(Range{0.0f, 0.0f});
        blower.quantizeAmount_.setValue(c.amount);
        load(blower.file_, tone);
        const std::vector<int64_t> starts = onsets(render(static_cast<int64_t>(10 * rate), 0));
        ASSERT_GE(starts.size(), 20u);
        std::size_t onGrid = 0;
        for (int64_t start : starts)
            onGrid += start % 6000 == 0 ? 1 : 0;
        if (c.onGrid)
            EXPECT_EQ(onGrid, starts.size());
        else
            EXPECT_LT(onGrid, starts.size() / 2);
    }
}

TEST_F(BubbleBlower, DecorrelationChoosesTheGenerator)
{
    // Renders a second of widely drawn grains with the own generators
    // seeded ownSeed and the shared one at sharedSeed.
    const std::string tone = makeTone();
    auto renderWith = [&](double decorrelation, int32_t ownSeed, int32_t sharedSeed) {
        auto& blower = build<BubbleBlowerSP>("BubbleBlower");
        blower.decorrelation_.setValue(decorrelation);
        blower.density_.setValue(50.0);
        blower.maxGrains_.setValue(200);
        blower.amplitude_.setValue(Range{0.0f, 1.0f});
        blower.inskip_.setValue(Range{0.0f, 1500.0f});
        blower.pitchScaler_.setValue(Range{0.5f, 2.0f});
        blower.grainDuration_.setValue(Range{5.0f, 50.0f});
        blower.attDecRatio_.setValue(Range{0.0f, 0.9f});
        blower.grainSkew_.setValue(Range{0.05f, 0.95f});
        load(blower.file_, tone);
        for (int32_t i = 0; i < BubbleBlowerSP::drawCount; ++i)
            blower.randomDraw(i).seed_ = ownSeed;
        minimalStandardRandomSeed().store(sharedSeed);
        std::vector<float> left = render(static_cast<int64_t>(rate), 0);
        EXPECT_GT(blower.grainStarts(), 10);
        return left;
    };
    const struct
    {
        double decorrelation;
        int32_t ownSeeds[2];
        int32_t sharedSeeds[2];
        bool same;
    } cases[] = {
        {0.0, {12345, 12345}, {777, 999999}, true}, // own generators only
        {0.0, {12345, 54321}, {777, 777}, false},
        {1.0, {12345, 54321}, {777, 777}, true}, // the shared one only
        {1.0, {12345, 12345}, {777, 999999}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.decorrelation) + (c.same ? " same" : " differs"));
        const std::vector<float> first = renderWith(c.decorrelation, c.ownSeeds[0], c.sharedSeeds[0]);
        const std::vector<float> second = renderWith(c.decorrelation, c.ownSeeds[1], c.sharedSeeds[1]);
        EXPECT_EQ(first == second, c.same);
    }
}

TEST_F(BubbleBlower, SilentWithoutSampleData)
{
    const struct
    {
        const char* what;
        std::string path;
    } cases[] = {{"no file", ""}, {"a missing file", "missing.wav"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& blower = build<BubbleBlowerSP>("BubbleBlower");
        blower.density_.setValue(2000.0);
        if (!c.path.empty()) {
            blower.file_.setSoundfile(SoundfileEngine::soundfilePool().soundfile(
                PortableFilePath(scratch_ + "/" + c.path, PortableFilePath::NATIVE_PATH)));
            serviceFor(std::chrono::milliseconds(100));
        }
        const std::vector<float> left = render(static_cast<int64_t>(rate / 4), 0);
        EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), static_cast<long>(left.size()));
        EXPECT_EQ(blower.grainStarts(), 0);
        EXPECT_FALSE(blower.hasSampleData());
    }

    // Emptying "File" stops the grains that sound.
    auto& blower = build<BubbleBlowerSP>("BubbleBlower");
    blower.density_.setValue(2000.0);
    blower.grainDuration_.setValue(Range{500.0f, 500.0f});
    load(blower.file_, makeTone());
    render(static_cast<int64_t>(rate / 10));
    EXPECT_GT(blower.activeGrainCount(), 0);
    blower.file_.setSoundfile(Soundfile::null());
    const std::vector<float> left = render(64, 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), 64);
    EXPECT_EQ(blower.activeGrainCount(), 0);
}

} // namespace
} // namespace sampletest
