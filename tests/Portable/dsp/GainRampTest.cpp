/*
 * Checks gain ramps that scale or mix a signal sample by sample, and the wet/dry pair built on two
 * of them, against gains worked out directly from the sample index. Each ramp carries its value,
 * increment, target and remaining count from one block to the next, so the tests look at this
 * state as well as at the output. Later tests finish the ramps and compare the steady wet/dry sum
 * bit for bit with plain float arithmetic, first through the pair and then through each processor
 * form. Spare slots filled with a marker value show writes outside the block.
 */
#include "Portable/dsp/GainRamp.h"
#include "Portable/dsp/WetDryRamps.h"
#include "Support/KernelForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

// Lies far outside what the finite test signals can reach and is exact in float, so a slot that
// still compares equal to it was not written.
constexpr float guard = -777.0f;

// The increment is the whole distance divided by the length, so length must not be zero: 0.2 to
// 1.2 over 100 samples gives 0.01 per sample. The braces fill value, increment, target and samples
// left in that order.
GainRamp rampTowards(double start, double target, int32_t length)
{
    return {start, (target - start) / length, target, length};
}

// The ramp needs 100 samples and the blocks hold 64, so the second block has 36 ramped samples
// followed by 28 at the target.
TEST(GainRampTest, HundredSampleRampOverTwoBlocksLandsOnTheTarget)
{
    GainRamp ramp = rampTowards(0.2, 1.2, 100);
    const std::vector<float> ones(64, 1.0f);
    std::vector<float> out(65, guard);

    ramp.applyTo(64, out.data(), ones.data());
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], 0.2 + 0.01 * i, 1e-6) << i;
    EXPECT_EQ(out[64], guard);
    // 64 steps of 0.01 from 0.2 give 0.84. Repeated adding may round, hence the tolerance here,
    // while the count of 100 - 64 = 36 is exact.
    EXPECT_NEAR(ramp.value_, 0.84, 1e-12);
    EXPECT_EQ(ramp.samplesLeft_, 36);

    ramp.applyTo(64, out.data(), ones.data());
    for (int32_t i = 0; i < 36; ++i)
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], 0.84 + 0.01 * i, 1e-6) << i;
    // Compared exactly: after the ramp the gain has to be the target itself, not a running sum
    // that merely ends close to it.
    for (std::size_t i = 36; i < 64; ++i)
        EXPECT_EQ(out[i], static_cast<float>(1.2)) << i;
    EXPECT_EQ(out[64], guard);
    EXPECT_EQ(ramp.value_, 1.2);
    EXPECT_EQ(ramp.increment_, 0.0);
    EXPECT_EQ(ramp.samplesLeft_, 0);
}

TEST(GainRampTest, RampCutIntoOddBlocksFollowsTheSameLine)
{
    // 100 samples from 0 to 1 in blocks of 7: the gain of sample k is k/100
    // however the blocks fall, and exactly 1 from sample 100 on.
    GainRamp ramp = rampTowards(0.0, 1.0, 100);
    const std::vector<float> ones(7, 1.0f);
    std::array<float, 7> out{};
    int32_t k = 0;
    // 16 blocks of 7 make 112 samples. The ramp ends inside block 14, which covers samples 98 to
    // 104: two still on the line, five at the target.
    for (int32_t block = 0; block < 16; ++block) {
        ramp.applyTo(7, out.data(), ones.data());
        for (const float o : out) {
            if (k < 100)
                ASSERT_NEAR(o, k / 100.0, 1e-6) << k;
            else
                ASSERT_EQ(o, 1.0f) << k;
            ++k;
        }
    }
    EXPECT_EQ(ramp.value_, 1.0);
}

TEST(GainRampTest, TheThreeOperationsShareOneWalk)
{
    // A ramp that ends inside the block, over a signal, in each form.
    std::vector<float> source(40);
    std::vector<float> base(40);
    // The source falls from 0.5 to -0.67 and so changes sign, and the base differs at each sample,
    // so a mix that overwrites or shifts its destination shows up.
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = 0.5f - 0.03f * static_cast<float>(i);
        base[i] = 0.25f + 0.01f * static_cast<float>(i);
    }
    const GainRamp start = rampTowards(1.0, 0.25, 30);

    // Each operation advances the ramp it is called on, so all three work on their own copy of the
    // same start.
    GainRamp applied = start;
    std::vector<float> applyOut(41, guard);
    applied.applyTo(40, applyOut.data(), source.data());

    GainRamp inPlace = start;
    std::vector<float> inPlaceOut = source;
    inPlace.applyInPlace(40, inPlaceOut.data());

    GainRamp mixed = start;
    std::vector<float> mixOut = base;
    mixOut.push_back(guard);
    mixed.mixInto(40, mixOut.data(), source.data());

    for (std::size_t i = 0; i < 40; ++i) {
        // The expected gain comes from the index, not from adding up: (0.25 - 1.0) / 30 = -0.025
        // per sample, then 0.25 for the last ten.
        const double gain = i < 30 ? 1.0 - 0.025 * static_cast<double>(i) : 0.25;
        EXPECT_NEAR(applyOut[i], source[i] * gain, 1e-6) << i;
        // Exact, unlike its neighbours: working in place must not change the arithmetic at all.
        EXPECT_EQ(inPlaceOut[i], applyOut[i]) << i;
        EXPECT_NEAR(mixOut[i], base[i] + source[i] * gain, 1e-6) << i;
    }
    EXPECT_EQ(applyOut[40], guard);
    EXPECT_EQ(mixOut[40], guard);
    for (const GainRamp* r : {&applied, &inPlace, &mixed}) {
        EXPECT_EQ(r->value_, 0.25);
        EXPECT_EQ(r->samplesLeft_, 0);
    }
}

TEST(GainRampTest, MixIntoRoundsTheSumOnce)
{
    // The exact product is 2^-24 plus a little under half a float step; were
    // it rounded to float on its own, 1 + 2^-24 would be a tie that rounds
    // down to 1. Rounded once, the sum lies above the tie.
    const double gain = (1.0f - 0x1p-13f + 0x1p-24f) * 0x1p-24f;
    // With no samples left and no increment, the single sample is scaled by exactly this gain. The
    // gain fits a float without loss, so the expected result does not hinge on the precision it is
    // held in.
    GainRamp constant{gain, 0.0, gain, 0};
    const float source = 1.0f + 0x1p-13f;
    float destination = 1.0f;
    constant.mixInto(1, &destination, &source);
    // The next float above 1. Rounding the product first would leave exactly 1.
    EXPECT_EQ(destination, 1.0f + 0x1p-23f);
}

// The gains follow a quarter circle, so dry² + wet² stays 1: a mix of 0.25 gives cos and sin of
// 22.5 degrees. A mix outside 0 to 1 behaves like the nearer end.
TEST(WetDryRampsTest, EqualPowerGains)
{
    struct Case
    {
        float mix;
        float dry;
        float wet;
    };
    const std::array<Case, 7> cases{{
        {-0.5f, 1.0f, 0.0f},
        {0.0f, 1.0f, 0.0f},
        {0.25f, 0.9238795f, 0.38268343f},
        {0.5f, 0.70710677f, 0.70710677f},
        {0.75f, 0.38268343f, 0.9238795f},
        {1.0f, 0.0f, 1.0f},
        {3.0f, 0.0f, 1.0f},
    }};
    for (const Case& c : cases) {
        const EqualPowerGains gains = equalPowerGains(c.mix);
        EXPECT_FLOAT_EQ(gains.dry_, c.dry) << c.mix;
        EXPECT_FLOAT_EQ(gains.wet_, c.wet) << c.mix;
    }
    // To the bit, because the retargeting test below derives its expected increments from this
    // very float.
    EXPECT_EQ(equalPowerGains(0.5f).wet_, 0.70710677f);
    EXPECT_EQ(equalPowerGains(0.5f).dry_, 0.70710677f);
}

TEST(WetDryRampsTest, FreshPairIsWetAndMixOneStartsNoRamp)
{
    WetDryRamps ramps;
    EXPECT_EQ(ramps.wet_.value_, 1.0);
    EXPECT_EQ(ramps.dry_.value_, 0.0);
    // The wet gain is already 1 and the dry gain 0, so there is no distance to cover and both
    // counts stay at zero.
    ramps.setMix(1.0f);
    EXPECT_EQ(ramps.wet_.samplesLeft_, 0);
    EXPECT_EQ(ramps.dry_.samplesLeft_, 0);
}

TEST(WetDryRampsTest, RetargetsFromTheCurrentValueOnlyWhenTheGainChanges)
{
    WetDryRamps ramps;
    ramps.setMix(0.5f);
    // The float value widened to double. A double literal with the same digits would differ
    // slightly and break the increment checks.
    const double half = 0.70710677f;
    EXPECT_EQ(ramps.wet_.samplesLeft_, 256);
    EXPECT_EQ(ramps.dry_.samplesLeft_, 256);
    EXPECT_DOUBLE_EQ(ramps.wet_.increment_, (half - 1.0) / 256);
    EXPECT_DOUBLE_EQ(ramps.dry_.increment_, half / 256);

    // Part way: a new mix restarts both ramps from where they are.
    std::vector<float> scratch(100, 1.0f);
    // Run only to advance the ramps by 100 of their 256 samples. The scratch contents do not
    // matter.
    ramps.wet_.applyInPlace(100, scratch.data());
    ramps.dry_.applyInPlace(100, scratch.data());
    // Read before setMix, since the new increment is measured from here: wet has come down to
    // about 0.886, which leaves about 0.114 to climb over a full 256 samples, not over the 156
    // that remained.
    const double wetNow = ramps.wet_.value_;
    ramps.setMix(1.0f);
    EXPECT_EQ(ramps.wet_.samplesLeft_, 256);
    EXPECT_EQ(ramps.wet_.target_, 1.0);
    EXPECT_DOUBLE_EQ(ramps.wet_.increment_, (1.0 - wetNow) / 256);
    EXPECT_EQ(ramps.dry_.target_, 0.0);

    // Run out, then the same mix again changes nothing.
    std::vector<float> block(256, 1.0f);
    ramps.wet_.applyInPlace(256, block.data());
    ramps.dry_.applyInPlace(256, block.data());
    ramps.setMix(1.0f);
    EXPECT_EQ(ramps.wet_.samplesLeft_, 0);
    EXPECT_EQ(ramps.dry_.samplesLeft_, 0);
    EXPECT_EQ(ramps.wet_.value_, 1.0);
}

namespace {

// Random wet and dry samples with a NaN, an infinity and signed zeros among
// them.
std::pair<std::vector<float>, std::vector<float>> randomWetAndDry(unsigned seed, std::size_t size)
{
    // A fixed seed gives the same samples on each run, so a failure can be repeated. The size must
    // be at least 42, as index 41 is written below.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    std::vector<float> wet(size);
    std::vector<float> dry(size);
    for (std::size_t i = 0; i < size; ++i) {
        wet[i] = sample(random);
        dry[i] = sample(random);
    }
    // The special values sit on different sides on purpose. Zero times NaN or infinity is NaN, so
    // a kernel that skipped the side with zero gain would give a different result at 5 or 9.
    wet[5] = std::numeric_limits<float>::quiet_NaN();
    dry[9] = std::numeric_limits<float>::infinity();
    dry[40] = -0.0f;
    wet[40] = -0.0f;
    wet[41] = -0.0f;
    return {std::move(wet), std::move(dry)};
}

} // namespace

// A steady all-wet or all-dry mix runs in the widest float form the
// processor has: to the bit the plain float sum, a NaN or an infinity
// included, at odd lengths, unaligned places and in place, with nothing
// written past the end.
TEST(WetDryRampsTest, ASteadyAllWetOrAllDryMixIsThePlainFloatSum)
{
    const auto [wet, dry] = randomWetAndDry(31, 80);
    for (const float mix : {0.0f, 1.0f})
        for (const bool inPlace : {false, true})
            for (const int32_t n : {0, 1, 3, 15, 16, 17, 31, 63, 64})
                for (const int32_t offset : {0, 1, 3}) {
                    SCOPED_TRACE(testing::Message() << "mix " << mix << (inPlace ? " in place" : "") << ", "
                                                    << n << " from " << offset);
                    WetDryRamps ramps;
                    ramps.setMix(mix);
                    // Going to mix 0 starts a ramp from the fresh all-wet state. Both ramps are
                    // finished by hand here so that the block is steady from its first sample.
                    ramps.wet_.samplesLeft_ = ramps.dry_.samplesLeft_ = 0;
                    ramps.wet_.value_ = ramps.wet_.target_;
                    ramps.dry_.value_ = ramps.dry_.target_;
                    const auto wetGain = static_cast<float>(ramps.wet_.value_);
                    const auto dryGain = static_cast<float>(ramps.dry_.value_);
                    std::vector<float> store(wet.size(), guard);
                    float* destination = store.data() + offset;
                    const float* w = wet.data() + offset;
                    if (inPlace) {
                        // Only n samples are copied, so the slot after them keeps the marker. The
                        // expected sum is read from the untouched wet vector, as the destination
                        // gets overwritten.
                        std::copy_n(w, n, destination);
                        w = destination;
                    }
                    ramps.applyTo(n, destination, w, dry.data() + offset);
                    for (int32_t i = 0; i < n; ++i) {
                        const std::size_t k = static_cast<std::size_t>(offset + i);
                        const float expected = wet[k] * wetGain + dry[k] * dryGain;
                        // Bytes are compared because a NaN never equals itself and -0 equals +0,
                        // so a float comparison would fail on the first and miss the second.
                        ASSERT_EQ(0, std::memcmp(&expected, destination + i, sizeof expected)) << i;
                    }
                    EXPECT_EQ(store[static_cast<std::size_t>(offset + n)], guard) << "written past the end";
                }
}

// Every form of the steady block against the plain float sum, to the bit:
// random samples with a NaN, an infinity and signed zeros among them, the
// gains of the all-wet and all-dry ends and others, odd lengths, unaligned
// places, in place, nothing written past the end.
TEST(WetDryRampsTest, EveryScaledSumFormIsThePlainFloatSum)
{
    const auto [wet, dry] = randomWetAndDry(37, 300);
    // The third pair has squares that sum to 1. The last is not an equal-power pair and has a
    // negative gain, so the forms are held to the sum for more than what a mix produces.
    const std::array<std::array<float, 2>, 4> gains{
        {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.3f, 0.95393920f}, {-1.5f, 0.25f}}};
    const std::vector<ScaledSumForm> forms =
        testsupport::formsThisProcessorRuns(sse2ScaledSumForm(), avx2ScaledSumForm(), avx512ScaledSumForm());
    for (const ScaledSumForm& form : forms)
        for (const auto& [wetGain, dryGain] : gains)
            for (const bool inPlace : {false, true})
                for (const int32_t n : {0, 1, 3, 7, 8, 9, 15, 17, 31, 63, 64, 65, 255})
                    for (const int32_t offset : {0, 1, 3, 5}) {
                        SCOPED_TRACE(testing::Message()
                                     << form.name << " gains " << wetGain << ", " << dryGain
                                     << (inPlace ? " in place" : "") << ", " << n << " from " << offset);
                        std::vector<float> store(wet.size() + 8, guard);
                        float* destination = store.data() + offset;
                        const float* w = wet.data() + offset;
                        if (inPlace) {
                            std::copy_n(w, n, destination);
                            w = destination;
                        }
                        // Dry starts at twice the offset, so it is aligned differently from wet
                        // and destination: offset 3 reads wet from 3 and dry from 6. The furthest
                        // dry read, 10 + 254, stays inside the 300 samples.
                        form.sum(n, destination, w, dry.data() + 2 * offset, wetGain, dryGain);
                        for (int32_t i = 0; i < n; ++i) {
                            const std::size_t k = static_cast<std::size_t>(offset + i);
                            const float expected =
                                wet[k] * wetGain + dry[k + static_cast<std::size_t>(offset)] * dryGain;
                            ASSERT_EQ(0, std::memcmp(&expected, destination + i, sizeof expected)) << i;
                        }
                        EXPECT_EQ(store[static_cast<std::size_t>(offset + n)], guard)
                            << "written past the end";
                        // At offset 0 the block starts at the beginning of the store, so there is
                        // no slot before it to look at.
                        if (offset > 0) {
                            EXPECT_EQ(store[static_cast<std::size_t>(offset - 1)], guard)
                                << "written before the start";
                        }
                    }
}

} // namespace
