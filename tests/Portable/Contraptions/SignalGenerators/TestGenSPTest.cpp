// The test generator rendered through a schedule and measured by numpy: its
// tone, its level's one-pole rise, its noise, and how it switches.

#include "GeneratorTestSupport.h"

#include "Portable/Contraptions/SignalGenerators/RotatingSineOscillator.h"
#include "Portable/Contraptions/SignalGenerators/SharedSineSteps.h"
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "Portable/Utility/MinimalStandardRandom.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace generatortest {

template <>
const char* GeneratorRender<TestGenSP>::shortName()
{
    return "TestGen";
}

namespace {

using TestGen = GeneratorRender<TestGenSP>;

TEST_F(TestGen, NewIsSilent)
{
    for (float sample : render(6400))
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(TestGen, RisesToA440HzSineWithTheExactOnePoleLevel)
{
    // Mixed block lengths, which must not show.
    generator_->amplitude_.setValue(1.0);
    const std::vector<float> rise = render(24000, {64, 17, 47, 1, 63, 30, 34});
    const std::vector<double> error = analyse(rise, "rise", "440");
    ASSERT_EQ(error.size(), 1u);
    EXPECT_LT(error[0], 2e-7);

    const std::vector<double> tone = analyse(render(48000), "tone", "0");
    ASSERT_EQ(tone.size(), 3u);
    EXPECT_NEAR(tone[0], 440.0, 0.01) << "by FFT";
    EXPECT_NEAR(tone[1], 440.0, 0.01) << "by zero crossings";
    EXPECT_NEAR(tone[2], std::sqrt(0.5), 1e-4) << "RMS of a unit sine";
}

TEST_F(TestGen, NoiseIsTheSharedGeneratorsSequenceWithinPlusMinusOne)
{
    // The shared seed is the hook that makes the sequence repeatable.
    minimalStandardRandomSeed().store(20240607);
    generator_->waveform_.setValue(TestGenSP::noise);
    generator_->amplitude_.setValue(1.0);
    const std::vector<double> noise = analyse(render(48000), "noise", "20240607");
    ASSERT_EQ(noise.size(), 5u);
    EXPECT_LT(noise[0], 2e-7) << "the sequence under the rising level";
    EXPECT_GE(noise[1], -1.0);
    EXPECT_LE(noise[2], 1.0);
    EXPECT_LT(noise[1], -0.999);
    EXPECT_GT(noise[2], 0.999);
    EXPECT_NEAR(noise[3], 0.0, 0.02) << "mean";
    EXPECT_NEAR(noise[4], 1.0 / 3.0, 0.01) << "variance of uniform noise on [-1, 1]";
}

TEST_F(TestGen, SwitchingToNoiseAndBackContinuesTheSinesPhase)
{
    generator_->amplitude_.setValue(1.0);
    render(48000); // the level has settled
    ASSERT_NEAR(generator_->level(), 1.0, 1e-9);
    generator_->waveform_.setValue(TestGenSP::noise);
    render(640);
    generator_->waveform_.setValue(TestGenSP::sine);
    const std::vector<float> resumed = render(640);
    // The sine played 48000 samples before the noise and carries on with
    // sample 48001.
    const double w = 440.0 / rate * 6.283185307179586;
    for (std::size_t i = 0; i < resumed.size(); ++i)
        ASSERT_NEAR(resumed[i], std::sin(w * static_cast<double>(48001 + i)), 1e-5) << i;
}

TEST_F(TestGen, AFrequencyChangedDuringNoisePlaysWhenTheSineReturns)
{
    generator_->amplitude_.setValue(1.0);
    render(4800);
    generator_->waveform_.setValue(TestGenSP::noise);
    render(640);
    generator_->frequency_.setValue(1000.0);
    render(640);
    generator_->waveform_.setValue(TestGenSP::sine);
    const std::vector<double> tone = analyse(render(48000), "tone", "0");
    ASSERT_EQ(tone.size(), 3u);
    EXPECT_NEAR(tone[0], 1000.0, 0.01);
    EXPECT_NEAR(tone[1], 1000.0, 0.01);
}

TEST_F(TestGen, TheLevelFallsBackToExactSilence)
{
    generator_->amplitude_.setValue(0.5);
    render(9600);
    generator_->amplitude_.setValue(0.0);
    const std::vector<float> fall = render(48000);
    EXPECT_GT(std::fabs(fall[100]), 0.0f);
    EXPECT_EQ(generator_->level(), 0.0) << "snapped to 0 instead of lingering";
    for (std::size_t i = fall.size() - 4800; i < fall.size(); ++i)
        ASSERT_EQ(fall[i], 0.0f) << i;
}

TEST_F(TestGen, ValuesOutsideTheRangesAreHeldToThem)
{
    // Written directly (as a mapping may), not through a document.
    generator_->amplitude_.setValue(7.0);
    generator_->frequency_.setValue(1e9);
    const std::vector<float> high = render(48000);
    float peak = 0.0f;
    for (float sample : high)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_LE(peak, 1.0f);
    EXPECT_NEAR(analyse(high, "tone", "24000").at(0), 20000.0, 0.05);

    generator_->frequency_.setValue(std::nan(""));
    generator_->amplitude_.setValue(std::nan(""));
    for (float sample : render(48000))
        ASSERT_TRUE(std::isfinite(sample));
    EXPECT_EQ(generator_->level(), 0.0) << "a level that is not a number counts as 0";
}

// The generator hands the schedule its outlet's peak as it writes: with the
// meters left to hold their highest level, the outlet's record is 1 + the
// largest magnitude heard so far, through the level's rise, the steady
// sine at odd block lengths, and noise.
TEST_F(TestGen, TheOutletsMeterHoldsThePeakOfWhatItGave)
{
    std::vector<float> heard;
    auto expectHeld = [&](const std::vector<float>& block, const char* what) {
        heard.insert(heard.end(), block.begin(), block.end());
        float peak = 0.0f;
        for (const float sample : heard)
            peak = std::max(peak, std::fabs(sample));
        const LevelRecord& outlet = generator_->outletLevelRecords()[0];
        EXPECT_EQ(outlet.level_.load(), peak + 1.0f) << what;
    };
    generator_->amplitude_.setValue(0.3);
    expectHeld(render(480, {64, 17, 47}), "rising");
    expectHeld(render(48000, {64, 5, 59, 33, 31}), "rising and steady");
    generator_->amplitude_.setValue(0.6);
    expectHeld(render(48000), "rising again");
    expectHeld(render(9600, {64, 1, 63, 30}), "steady");
    generator_->waveform_.setValue(TestGenSP::noise);
    expectHeld(render(4800, {64, 7}), "noise");
}

// The sine rendered eight samples at a time follows the sample-by-sample
// phasor within float rounding, over ten seconds in blocks of odd lengths
// written at unaligned places and through a change of frequency, for low,
// middle and the highest frequencies at common rates; its first eight
// samples from phase 0 are the phasor's own to the bit.
TEST(RotatingSine, ABlockRenderFollowsTheSampleBySampleRender)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const double frequency : {10.0, 440.0, 19999.9}) {
            SCOPED_TRACE(testing::Message() << frequency << " Hz at " << rate);
            RotatingSineOscillator plain;
            RotatingSineOscillator block;
            RotatingSineSteps steps;
            plain.setFrequency(frequency, rate);
            block.setFrequency(frequency, rate);
            steps.prepare(block);
            const auto total = static_cast<int32_t>(10.0 * rate);
            std::vector<float> expected(static_cast<std::size_t>(total));
            std::vector<float> store(static_cast<std::size_t>(total) + 2, 9.0f);
            float* got = store.data() + 1;
            const int32_t lengths[] = {64, 17, 1, 63, 8, 30, 64, 64};
            int32_t at = 0;
            for (int32_t b = 0; at < total; ++b) {
                if (at >= total / 2 && at - lengths[(b + 7) % 8] < total / 2) {
                    // Half way: a new frequency for both.
                    plain.setFrequency(frequency * 0.75, rate);
                    block.setFrequency(frequency * 0.75, rate);
                    steps.prepare(block);
                }
                const int32_t n = std::min(lengths[b % 8], total - at);
                plain.render(n, expected.data() + at);
                block.renderBlock(steps, n, got + at);
                at += n;
            }
            EXPECT_EQ(0, std::memcmp(got, expected.data(), 8 * sizeof(float)));
            double worst = 0.0;
            for (int32_t i = 0; i < total; ++i)
                worst = std::max(
                    worst, std::fabs(static_cast<double>(got[i]) - expected[static_cast<std::size_t>(i)]));
            EXPECT_LT(worst, 1e-6);
            EXPECT_EQ(store.back(), 9.0f) << "written past the end";
            EXPECT_NEAR(block.sine_, plain.sine_, 1e-9);
            EXPECT_NEAR(block.cosine_, plain.cosine_, 1e-9);
        }
}

// The turns of a step, prepared by the oscillator's own table.
RotatingSineSteps ownStepsOf(double frequency, double rate)
{
    RotatingSineOscillator oscillator;
    oscillator.setFrequency(frequency, rate);
    RotatingSineSteps steps;
    steps.prepare(oscillator);
    return steps;
}

bool sameTurns(const RotatingSineSteps& a, const RotatingSineSteps& b)
{
    return std::memcmp(&a.turns_, &b.turns_, sizeof a.turns_) == 0;
}

const RotatingSineSteps* acquireFor(double frequency, double rate)
{
    RotatingSineOscillator oscillator;
    oscillator.setFrequency(frequency, rate);
    return sharedsinesteps::acquire(oscillator);
}

// Oscillators of one step share one table, whose turns are those of their
// own tables to the bit; another step takes another table and leaves the
// first as it was; a table let go by all its holders is prepared afresh for
// the next step; with every table held, acquire answers null until one is
// let go.
TEST(SharedSineSteps, OneStepOneTableWithTheTurnsOfAnOwnTable)
{
    const RotatingSineSteps* a = acquireFor(440.0, 48000.0);
    const RotatingSineSteps* b = acquireFor(440.0, 48000.0);
    const RotatingSineSteps* c = acquireFor(440.0, 44100.0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_TRUE(sameTurns(*a, ownStepsOf(440.0, 48000.0)));
    EXPECT_TRUE(sameTurns(*c, ownStepsOf(440.0, 44100.0)));

    // a is still held through b: its turns stay.
    sharedsinesteps::release(a);
    const RotatingSineSteps* d = acquireFor(1234.5, 48000.0);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, b);
    EXPECT_TRUE(sameTurns(*b, ownStepsOf(440.0, 48000.0)));
    // Now let go by all: a later step may take it, prepared for that step.
    sharedsinesteps::release(b);
    std::vector<const RotatingSineSteps*> held;
    for (int32_t i = 0; i <= sharedsinesteps::tableCount(); ++i) {
        const double frequency = 20.0 + 7.0 * i;
        const RotatingSineSteps* steps = acquireFor(frequency, 48000.0);
        if (steps == nullptr)
            break;
        EXPECT_TRUE(sameTurns(*steps, ownStepsOf(frequency, 48000.0))) << frequency;
        held.push_back(steps);
    }
    EXPECT_LT(held.size(), static_cast<std::size_t>(sharedsinesteps::tableCount())) << "c and d hold two";
    EXPECT_GT(held.size(), 0u);
    EXPECT_EQ(acquireFor(9999.0, 48000.0), nullptr) << "every table held";
    // A step already held is still shared when no table is free.
    EXPECT_EQ(acquireFor(440.0, 44100.0), c);
    sharedsinesteps::release(c);
    EXPECT_TRUE(sameTurns(*c, ownStepsOf(440.0, 44100.0)));
    EXPECT_TRUE(sameTurns(*d, ownStepsOf(1234.5, 48000.0)));
    sharedsinesteps::release(held.back());
    const RotatingSineSteps* e = acquireFor(9999.0, 48000.0);
    EXPECT_EQ(e, held.back()) << "the one let go";
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(sameTurns(*e, ownStepsOf(9999.0, 48000.0)));
    held.back() = e;
    for (const RotatingSineSteps* steps : held)
        sharedsinesteps::release(steps);
    sharedsinesteps::release(c);
    sharedsinesteps::release(d);
    sharedsinesteps::release(nullptr);
}

// Threads that take and let go of tables at once (a live engine and an
// export) each read the turns of their own step, whatever the others do:
// an acquire that meets another at work goes without, never waits, and
// never hands out a table another is preparing or has prepared for
// another step.
TEST(SharedSineSteps, ThreadsTakingTablesAtOnceEachReadTheirOwnStep)
{
    constexpr int threadCount = 4;
    std::vector<RotatingSineSteps> expected;
    for (int t = 0; t < threadCount; ++t)
        for (int f = 0; f < 3; ++f)
            expected.push_back(ownStepsOf(100.0 + 10.0 * f + 1000.0 * t, 48000.0));
    std::atomic<int> wrong{0};
    std::atomic<int> shared{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3000; ++round) {
                // Two of the three steps are every thread's own, one is shared by all.
                const int f = round % 3;
                const double frequency = f == 2 ? 120.0 : 100.0 + 10.0 * f + 1000.0 * t;
                const RotatingSineSteps* steps = acquireFor(frequency, 48000.0);
                if (steps == nullptr)
                    continue;
                ++shared;
                const RotatingSineSteps& want =
                    f == 2 ? expected[2] : expected[static_cast<std::size_t>(3 * t + f)];
                if (!sameTurns(*steps, want))
                    ++wrong;
                sharedsinesteps::release(steps);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(shared.load(), 0);
}

} // namespace
} // namespace generatortest
