// The granulator: its output against a numpy model of the whole algorithm,
// grain onsets on the clock's pulse grid, the grain limit, Freeze, the
// envelope's edge cases and values from outside.

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "Support/PythonPeer.h"

#include "Portable/Contraptions/Effects/VERoduvuzireSP.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/Utility/MinimalStandardRandom.h"
#include "Portable/dsp/TableFunction.h"
#include "Portable/dsp/Wavetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <numeric>
#include <map>
#include <unistd.h>

namespace {

using contraptiontest::ClockedPatch;
using contraptiontest::ContraptionRender;
using contraptiontest::ScratchFile;
using contraptiontest::writeRawFloats;

// A deterministic input: a sine of 440 Hz under a slow swell, plus a little
// noise, so that every grain reads something different.
std::vector<float> testInput(std::size_t count, double rate)
{
    std::vector<float> input(count);
    uint32_t state = 11;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        const double noise = static_cast<double>((state >> 16) & 0x7fff) / 32768.0 - 0.5;
        const double t = static_cast<double>(i) / rate;
        input[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * t) * (0.6 + 0.4 * std::sin(3.0 * t)) +
                                      0.05 * noise);
    }
    return input;
}

std::vector<float> readFloats(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

class Granulator : public ::testing::Test
{
protected:
    void SetUp() override { minimalStandardRandomSeed().store(12345); }

    ClockedPatch patch_;
    ContraptionRender render_{"VERoduvuzire", patch_};
    VERoduvuzireSP& grains_ = render_.as<VERoduvuzireSP>();

    void seedRanges(int32_t seed)
    {
        for (int32_t i = 0; i < VERoduvuzireSP::rangeCount; ++i)
            grains_.randomRange(i).seed_ = seed;
    }
};

TEST_F(Granulator, IsRegisteredAsAnEffectWithOneInletAndTwoOutlets)
{
    const auto* counts = lookupContraptionPinCounts("VERoduvuzire");
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(*counts, (ContraptionPinCounts{1, 2, 0, 0}));
    EXPECT_STREQ(Factory<SignalProcessor>::builderNamed("VERoduvuzire")->constructor->fullName(),
                 "Effects.VERoduvuzire");
    EXPECT_EQ(grains_.scratchVectorCount(), 1);
    EXPECT_EQ(grains_.propertyName(15), "MaxGrains");
    EXPECT_EQ(grains_.propertyName(11), "QuantizePeriodUnit");
    EXPECT_DOUBLE_EQ(grains_.quantizePeriodUnit_.value()->ticks(), 6.0) << "1/16 by default";
    EXPECT_EQ(grains_.buffer().capacity(), 528128u) << "11 s at 48 kHz, rounded as the buffer rounds";
}

// Half a second with grains that overlap, bend, pan, loop back through the
// feedback path, freeze and thaw, against the model rendered by numpy.
// Two settings: several grains at once, and one grain at a time from dense
// onsets, where grains mostly end inside a block with onsets of that block
// still to come (a limit counts a grain up to its last sample).
TEST(GranulatorModel, MatchesTheNumpyModelThroughFeedbackAndFreeze)
{
    constexpr int32_t frames = 24000;
    const struct
    {
        int32_t maxGrains;
        float interonset[2];
        float duration[2];
    } cases[] = {{3, {8.0f, 15.0f}, {20.0f, 45.0f}}, {1, {0.5f, 3.0f}, {5.0f, 12.0f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxGrains);
        minimalStandardRandomSeed().store(12345);
        ClockedPatch patch;
        ContraptionRender render{"VERoduvuzire", patch};
        VERoduvuzireSP& grains = render.as<VERoduvuzireSP>();
        render.inputs_[0] = testInput(frames, patch.rate_);
        grains.inputGain_.setValue(0.8);
        grains.amplitude_.setValue(Range{0.5f, 0.9f});
        grains.panning_.setValue(Range{0.1f, 0.9f});
        grains.delayTime_.setValue(Range{10.0f, 60.0f});
        grains.feedback_.setValue(0.3);
        grains.wetDryMix_.setValue(0.8);
        grains.pitchScaler_.setValue(Range{0.7f, 1.6f});
        grains.interonsetTime_.setValue(Range{c.interonset[0], c.interonset[1]});
        grains.grainDuration_.setValue(Range{c.duration[0], c.duration[1]});
        grains.attDecRatio_.setValue(Range{0.2f, 0.6f});
        grains.grainSkew_.setValue(Range{0.2f, 0.8f});
        grains.maxGrains_.setValue(c.maxGrains);
        grains.decorrelation_.setValue(0.4);
        for (int32_t i = 0; i < VERoduvuzireSP::rangeCount; ++i)
            grains.randomRange(i).seed_ = 5 * 65536;
        // Frozen over blocks 200 to 299.
        render.beforeBlock_ = [&grains](int64_t frame) { grains.freeze_.setValue(frame >= 12800 && frame < 19200); };
        int32_t mostGrains = 0;
        for (int64_t f = 0; f < frames; f += 64) {
            render.render(64);
            mostGrains = std::max(mostGrains, grains.pool().activeCount_);
        }
        EXPECT_EQ(mostGrains, c.maxGrains) << "the limit is reached and holds";

        ScratchFile parameters("granulator_parameters"), input("granulator_input"), output("granulator_output");
        {
            std::ofstream file(parameters.path());
            file << "rate 48000\nsharedSeed 12345\nrangeSeed " << 5 * 65536
                 << "\nInputGain 0.8\nAmplitude 0.5 0.9\nPanning 0.1 0.9\n"
                    "DelayTime 10 60\nFeedback 0.3\nWetDryMix 0.8\nPitchScaler 0.7 1.6\n"
                 << "InteronsetTime " << c.interonset[0] << " " << c.interonset[1] << "\nGrainDuration "
                 << c.duration[0] << " " << c.duration[1]
                 << "\nAttDecRatio 0.2 0.6\nGrainSkew 0.2 0.8\nMaxGrains " << c.maxGrains
                 << "\nDecorrelation 0.4\nfreezeBlocks";
            for (int b = 200; b < 300; ++b)
                file << " " << b;
            file << "\n";
        }
        writeRawFloats(input.path(), render.inputs_[0]);
        testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Portable/Contraptions/Effects", "granulator_model.py") + "' '" +
                parameters.path() + "' '" + input.path() + "' '" + output.path() + "'",
            {"numpy"});
        const std::vector<float> model = readFloats(output.path());
        ASSERT_EQ(model.size(), 2u * frames);
        double largest = 0.0;
        double worst = 0.0;
        int64_t worstAt = -1;
        double total = 0.0;
        for (int32_t i = 0; i < frames; ++i) {
            for (int32_t channel = 0; channel < 2; ++channel) {
                const double expected = model[static_cast<std::size_t>(2 * i + channel)];
                const double got = render.output(channel)[static_cast<std::size_t>(i)];
                largest = std::max(largest, std::fabs(expected));
                const double error = std::fabs(got - expected);
                total += error;
                if (error > worst) {
                    worst = error;
                    worstAt = i;
                }
            }
        }
        EXPECT_GT(largest, 0.1) << "grains sound";
        // The two agree to the last bit until a product rounds the other way;
        // the transposed feedback then carries that ulp along, so the bound
        // is far below anything a wrong step would give, not exact.
        EXPECT_LT(worst, 1e-4) << "at frame " << worstAt;
        EXPECT_LT(total / (2.0 * frames), 1e-6);
    }
}

// The frames at which grains start sounding, found with one-frame blocks:
// a grain that sounds has left its waiting phase, and a record that starts
// again has more envelope left than before.
std::vector<int64_t> grainStarts(ContraptionRender& render, VERoduvuzireSP& grains, int64_t frames)
{
    std::vector<int64_t> starts;
    std::map<const GranulatorGrain*, uint64_t> sounding;
    for (int64_t f = 0; f < frames; ++f) {
        render.render(1, {1});
        std::map<const GranulatorGrain*, uint64_t> now;
        for (int32_t i = 0; i < grains.pool().activeCount_; ++i) {
            const GranulatorGrain* grain = grains.pool().grains_[static_cast<std::size_t>(i)];
            if (grain->phase_ == GranulatorGrain::notStarted)
                continue;
            const uint64_t left = uint64_t(grain->attackLength_) + grain->sustainLength_ + grain->decayLength_;
            now[grain] = left;
            const auto before = sounding.find(grain);
            if (before == sounding.end() || left >= before->second)
                starts.push_back(render.frame() - 1);
        }
        sounding = now;
    }
    return starts;
}

// Onsets pulled to the pulse grid: with amount 1 every grain starts on the
// sample of a pulse, with 0.5 halfway between its own onset and the next
// pulse, and without a running clock where it fell. The random onsets are
// the same in every run (the draws do not depend on the quantisation), so
// the unquantised run gives each grain's own onset.
TEST(GranulatorQuantisation, OnsetsLandOnThePulsesOfTheGrid)
{
    const struct
    {
        double tempo;
        // A 1/16 pulse in samples at 48 kHz: numerator / denominator.
        int64_t pulseNumerator;
        int64_t pulseDenominator;
    } tempos[] = {
        {120.0, 6000, 1},
        // 6 ticks at 123 BPM: 240000/41 samples, never a whole number.
        {123.0, 240000, 41},
    };
    for (const auto& tempo : tempos) {
        SCOPED_TRACE(tempo.tempo);
        auto startsWith = [&](double amount, bool running) {
            minimalStandardRandomSeed().store(777);
            ClockedPatch patch;
            patch.clock_.setTempo(tempo.tempo);
            patch.clock_.setRunning(running);
            ContraptionRender render("VERoduvuzire", patch);
            auto& grains = render.as<VERoduvuzireSP>();
            for (int32_t i = 0; i < VERoduvuzireSP::rangeCount; ++i)
                grains.randomRange(i).seed_ = 3 * 65536;
            grains.interonsetTime_.setValue(Range{2.0f, 15.0f});
            grains.grainDuration_.setValue(Range{5.0f, 10.0f});
            grains.maxGrains_.setValue(200);
            grains.quantizeAmount_.setValue(amount);
            return grainStarts(render, grains, 48000);
        };
        const std::vector<int64_t> own = startsWith(0.0, true);
        ASSERT_GT(own.size(), 100u);
        const std::vector<int64_t> onPulses = startsWith(1.0, true);
        const std::vector<int64_t> halfway = startsWith(0.5, true);
        const std::vector<int64_t> stopped = startsWith(1.0, false);
        EXPECT_EQ(stopped, own) << "no grid while the clock is stopped";

        // The pulse sample at or after a frame: pulse k falls in sample
        // floor(k x period).
        auto pulseAtOrAfter = [&](int64_t frame) {
            int64_t k = frame * tempo.pulseDenominator / tempo.pulseNumerator;
            while (k * tempo.pulseNumerator < frame * tempo.pulseDenominator)
                ++k;
            return k;
        };
        std::vector<int64_t> expectedOnPulses;
        std::vector<int64_t> expectedHalfway;
        for (int64_t frame : own) {
            const int64_t k = pulseAtOrAfter(frame);
            const int64_t pulseSample = k * tempo.pulseNumerator / tempo.pulseDenominator;
            // Halfway from the onset to the pulse itself (a fraction of a
            // sample past its sample), rounded down.
            const double exactPulse = double(k * tempo.pulseNumerator) / double(tempo.pulseDenominator);
            expectedHalfway.push_back(static_cast<int64_t>(std::floor(frame + (exactPulse - frame) * 0.5 + 1e-6)));
            if (pulseSample < 48000)
                expectedOnPulses.push_back(pulseSample);
        }
        // Several onsets may fall before one pulse: each starts a grain there.
        ASSERT_EQ(onPulses.size(), expectedOnPulses.size());
        EXPECT_EQ(onPulses, expectedOnPulses);
        std::vector<int64_t> halfwayInRange;
        for (int64_t frame : expectedHalfway)
            if (frame < 48000)
                halfwayInRange.push_back(frame);
        EXPECT_EQ(halfway, halfwayInRange);
    }
}

// With at most one grain and grains longer than the time between onsets,
// the onsets that find a grain playing are skipped: never two at once.
// A limit written from outside the range (automation, a mapping) holds the
// pool's size and never goes below one.
TEST_F(Granulator, TheGrainLimitHoldsAndSkipsOnsets)
{
    render_.inputs_[0] = testInput(48000, patch_.rate_);
    grains_.interonsetTime_.setValue(Range{10.0f, 10.0f});
    grains_.grainDuration_.setValue(Range{35.0f, 35.0f});
    grains_.maxGrains_.setValue(1);
    const std::vector<int64_t> starts = grainStarts(render_, grains_, 9600);
    ASSERT_GE(starts.size(), 3u);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // A 35 ms grain (1680 samples) ends before the next may start, which
        // is the first 10 ms onset (480 samples) after it.
        EXPECT_GE(starts[i] - starts[i - 1], 1680) << i;
        EXPECT_EQ((starts[i] - starts[0]) % 480, 0) << "onsets keep their own rhythm";
    }

    const struct
    {
        int32_t limit;
        int32_t most;
    } limits[] = {
        {5000, VERoduvuzireSP::maximumGrains_},
        {std::numeric_limits<int32_t>::max(), VERoduvuzireSP::maximumGrains_},
        {-7, 1},
        {0, 1},
    };
    for (const auto& c : limits) {
        SCOPED_TRACE(c.limit);
        grains_.reset();
        grains_.maxGrains_.setValue(c.limit);
        grains_.interonsetTime_.setValue(Range{0.5f, 0.5f});
        grains_.grainDuration_.setValue(Range{500.0f, 500.0f});
        int32_t most = 0;
        for (int32_t block = 0; block < 200; ++block) {
            render_.render(64);
            most = std::max(most, grains_.pool().activeCount_);
        }
        EXPECT_EQ(most, c.most);
    }
}

// A far pulse grid (1024 whole notes at 1 BPM) pushes onsets beyond any
// block count; waiting grains keep a bounded onset and nothing overflows.
TEST_F(Granulator, FarPulsesKeepEveryCountBounded)
{
    RhythmicUnitPool pool;
    pool.addStandardUnits();
    patch_.clock_.setTempo(1.0);
    patch_.clock_.setRunning(true);
    patch_.clock_.setPosition(1.0);
    grains_.quantizePeriodUnit_.setValue(pool.rhythmicUnit(1, 1, 1, 1));
    grains_.quantizePeriodMultiplier_.setValue(1024.0);
    grains_.quantizeAmount_.setValue(1.0);
    grains_.maxGrains_.setValue(200);
    grains_.interonsetTime_.setValue(Range{0.5f, 0.5f});
    // 24-sample onsets: 200 grains are waiting after 4800 samples.
    render_.render(64 * 100);
    EXPECT_EQ(grains_.pool().activeCount_, VERoduvuzireSP::maximumGrains_);
    for (int32_t i = 0; i < grains_.pool().activeCount_; ++i) {
        const GranulatorGrain& grain = *grains_.pool().grains_[static_cast<std::size_t>(i)];
        EXPECT_EQ(grain.phase_, GranulatorGrain::notStarted);
        EXPECT_LE(grain.onset_, 2147483647u);
        EXPECT_GT(grain.onset_, 1000000000u);
        EXPECT_TRUE(std::isfinite(grain.delay_));
    }
    EXPECT_LT(grains_.onsetCountdown(), 64u + 48u);
}

// A grain faster than the recording starts at least its duration and two
// control periods back, so it never overtakes the write position.
TEST_F(Granulator, FastGrainsStartFarEnoughBack)
{
    grains_.pitchScaler_.setValue(Range{2.0f, 2.0f});
    grains_.delayTime_.setValue(Range{0.0f, 0.0f});
    grains_.grainDuration_.setValue(Range{30.0f, 30.0f});
    grains_.interonsetTime_.setValue(Range{5.0f, 5.0f});
    const double rate = patch_.rate_;
    const double reach = (2.0 - 1.0) * static_cast<double>(0.03f) + 2.0 * 64.0 / rate;
    int32_t checked = 0;
    // Shorter than a grain: none finishes, so new grains are appended.
    for (int32_t f = 0; f < 1400; ++f) {
        const int32_t before = grains_.pool().activeCount_;
        render_.render(1, {1});
        // A grain started in this one-frame block has read one frame.
        for (int32_t i = before; i < grains_.pool().activeCount_; ++i) {
            const GranulatorGrain& grain = *grains_.pool().grains_[static_cast<std::size_t>(i)];
            EXPECT_NEAR(grain.delay_ + (2.0 - 1.0) / rate, reach, 1e-12);
            ++checked;
        }
    }
    EXPECT_GE(checked, 5);
}

// Freeze: the block in which it goes on fades the recording out and is the
// last written; the grains keep reading what is held; the block in which it
// goes off fades the recording back in.
TEST_F(Granulator, FreezeHoldsTheRecordingWhileGrainsPlayOn)
{
    render_.inputs_[0] = testInput(4800, patch_.rate_); // then silence
    grains_.wetDryMix_.setValue(1.0);
    grains_.delayTime_.setValue(Range{20.0f, 80.0f});
    render_.render(4800);
    const int32_t heldAt = grains_.buffer().writePosition();
    grains_.freeze_.setValue(true);
    render_.render(64);
    EXPECT_EQ(grains_.buffer().writePosition(), heldAt + 64) << "the fading block is written";
    const std::vector<float> held(grains_.buffer().data(), grains_.buffer().data() + grains_.buffer().capacity());
    render_.render(48000);
    EXPECT_EQ(grains_.buffer().writePosition(), heldAt + 64);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), grains_.buffer().data()));
    // Input has been silent for a second: whatever sounds comes from the
    // frozen material.
    double energy = 0.0;
    for (std::size_t i = 48000; i < render_.output(0).size(); ++i)
        energy += double(render_.output(0)[i]) * render_.output(0)[i];
    EXPECT_GT(energy, 1.0);

    grains_.freeze_.setValue(false);
    render_.inputs_[0].assign(render_.frame() + 64, 1.0f);
    render_.render(64);
    EXPECT_EQ(grains_.buffer().writePosition(), heldAt + 128);
    // The thawing block rises from 0 by 1/64 per sample.
    EXPECT_EQ(grains_.buffer().data()[heldAt + 64], 0.0f);
    EXPECT_LT(std::fabs(grains_.buffer().data()[heldAt + 65]), std::fabs(grains_.buffer().data()[heldAt + 127]));
}

// Envelope edges at the grain level: no attack starts at full amplitude,
// no decay ends with the sustain.
TEST(GranulatorGrain, AnEnvelopeWithoutAttackOrDecayIsSquare)
{
    SignalVector::setCurrentVectorLength(64);
    InterpolatingDelayBuffer buffer;
    buffer.prepare(1.0, 48000.0);
    std::vector<float> level(64, 0.5f);
    for (int i = 0; i < 100; ++i)
        buffer.write(level.data());
    Wavetable table(1024);
    table.fillPanCurve();
    const TableFunction pan(table, 0.0, 1.0);

    GranulatorGrain grain;
    // 1 ms at 48 kHz: 48 samples; ratio 1: all sustain, skew 0: no attack.
    grain.start(10.0f, 1.0f, 1.0f, 0.8f, 1.0f, 0.0f, 0.5f, false, 48000.0, 64.0 / 48000.0, buffer, 5, pan);
    EXPECT_EQ(grain.attackLength_, 0u);
    EXPECT_EQ(grain.sustainLength_, 48u);
    EXPECT_EQ(grain.decayLength_, 0u);
    std::vector<float> left(64, 0.0f);
    std::vector<float> right(64, 0.0f);
    std::vector<float> work(64, 0.0f);
    EXPECT_FALSE(grain.render(left.data(), right.data(), 48000.0, work.data()));
    const float leftGain = pan.evaluate(0.5);
    for (int i = 0; i < 64; ++i) {
        const float expected = i >= 5 && i < 53 ? static_cast<float>(double(leftGain * 0.8f) * 0.5f) : 0.0f;
        EXPECT_EQ(left[static_cast<std::size_t>(i)], expected) << i;
        EXPECT_EQ(right[static_cast<std::size_t>(i)], left[static_cast<std::size_t>(i)]) << "centre" << i;
    }
    EXPECT_EQ(grain.phase_, GranulatorGrain::finished);

    // Pan positions beyond 0.01 and 0.99 are held there.
    GranulatorGrain hard;
    hard.start(10.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 1.5f, false, 48000.0, 64.0 / 48000.0, buffer, 0, pan);
    EXPECT_EQ(hard.leftGain_, pan.evaluate(0.99f));
    EXPECT_EQ(hard.rightRatio_, pan.evaluate(1.0 - double(0.99f)) / pan.evaluate(0.99f));
}

// Decorrelation 0: the seven ranges drawn per grain start alike and use
// only their own generators, so each grain sits at one relative place in
// all of its ranges.
TEST_F(Granulator, WithoutDecorrelationAGrainSitsAtOnePlaceInEveryRange)
{
    render_.inputs_[0] = testInput(48000, patch_.rate_);
    grains_.decorrelation_.setValue(0.0);
    grains_.pitchScaler_.setValue(Range{0.5f, 1.0f});
    grains_.delayTime_.setValue(Range{100.0f, 900.0f});
    grains_.interonsetTime_.setValue(Range{7.0f, 30.0f});
    // Longer than the run: none finishes, so new grains are appended.
    grains_.grainDuration_.setValue(Range{400.0f, 500.0f});
    const double rate = patch_.rate_;
    int32_t checked = 0;
    for (int32_t f = 0; f < 9600; ++f) {
        const int32_t before = grains_.pool().activeCount_;
        render_.render(1, {1});
        for (int32_t i = before; i < grains_.pool().activeCount_; ++i) {
            const GranulatorGrain& grain = *grains_.pool().grains_[static_cast<std::size_t>(i)];
            const double pitchPlace = (grain.pitch_ - 0.5) / 0.5;
            // One frame read: the delay moved by (pitch - 1) / rate.
            const double delayMs = (grain.delay_ + (grain.pitch_ - 1.0) / rate - 64.0 / rate) * 1000.0;
            EXPECT_NEAR((delayMs - 100.0) / 800.0, pitchPlace, 1e-5);
            ++checked;
        }
    }
    EXPECT_GE(checked, 5);
}

// Values written from outside the ranges, even ones that are not numbers,
// never reach the grains as such: the output stays finite and bounded.
TEST_F(Granulator, ValuesOutsideTheRangesAreHeldToThem)
{
    render_.inputs_[0] = testInput(24000, patch_.rate_);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    grains_.pitchScaler_.setValue(Range{nan, inf});
    grains_.interonsetTime_.setValue(Range{-inf, 0.0f});
    grains_.grainDuration_.setValue(Range{nan, nan});
    grains_.delayTime_.setValue(Range{1e30f, -1e30f});
    grains_.amplitude_.setValue(Range{5.0f, nan});
    grains_.attDecRatio_.setValue(Range{-1.0f, 2.0f});
    grains_.grainSkew_.setValue(Range{nan, 3.0f});
    grains_.feedback_.setValue(std::nan(""));
    grains_.inputGain_.setValue(1e9);
    grains_.wetDryMix_.setValue(-4.0);
    grains_.decorrelation_.setValue(inf);
    grains_.quantizeAmount_.setValue(nan);
    render_.render(24000);
    EXPECT_GT(grains_.pool().activeCount_, 0);
    for (int32_t c = 0; c < 2; ++c)
        for (float sample : render_.output(c))
            ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) < 10.0f);
    EXPECT_EQ(grains_.randomRange(VERoduvuzireSP::pitchRange).low_, 0.25);
    EXPECT_EQ(grains_.randomRange(VERoduvuzireSP::pitchRange).span_, 4.0 - 0.25);
    EXPECT_EQ(grains_.randomRange(VERoduvuzireSP::interonsetRange).low_, 0.5 * 48.0);
}

// Reset stops every grain and restarts the onset timing; setting the rate
// clears the recording too.
TEST_F(Granulator, ResetSilencesTheGrainsAndANewRateClearsTheRecording)
{
    render_.inputs_[0] = testInput(9600, patch_.rate_);
    render_.render(9600);
    ASSERT_GT(grains_.pool().activeCount_, 0);
    grains_.reset();
    EXPECT_EQ(grains_.pool().activeCount_, 0);
    EXPECT_EQ(grains_.onsetCountdown(), 0u);
    EXPECT_GT(std::fabs(grains_.buffer().data()[100]), 0.0f) << "the recording stays";
    grains_.setSampleRate(44100.0);
    EXPECT_EQ(grains_.buffer().capacity(), 528128u) << "a large enough buffer is kept";
    const float* data = grains_.buffer().data();
    EXPECT_TRUE(std::all_of(data, data + grains_.buffer().capacity() + 2, [](float v) { return v == 0.0f; }));
}

} // namespace
