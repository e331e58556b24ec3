// The loopers' parabolic fades: known gains, a fade spread over blocks, the
// mixing forms, and the grain engines' random ranges against their
// generators' arithmetic.

#include "Portable/Utility/MinimalStandardRandom.h"
#include "Portable/dsp/FadeCurve.h"
#include "Portable/dsp/RandomRange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<float> ones(std::size_t count)
{
    return std::vector<float>(count, 1.0f);
}

TEST(FadeCurve, AHundredSampleFadeOutGoesFromJustBelowOneToJustAboveZero)
{
    FadeCurve fade;
    fade.prepare(100);
    fade.startFadeOut();
    std::vector<float> samples = ones(100);
    fade.fadeOutInPlace(samples.data(), 100);
    EXPECT_EQ(samples.front(), 0.99990195f);
    EXPECT_EQ(samples.back(), 0.019703945f);
    EXPECT_EQ(fade.location_, 100);
    EXPECT_EQ(fade.fadeOutRemaining(), 0);
    for (std::size_t i = 1; i < samples.size(); ++i)
        EXPECT_LT(samples[i], samples[i - 1]) << i;

    // A fade in over the same length uses the same gains, last first.
    FadeCurve in;
    in.prepare(100);
    in.startFadeIn();
    std::vector<float> rising = ones(100);
    in.fadeInInPlace(rising.data(), 100);
    EXPECT_EQ(in.location_, 0);
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_EQ(rising[i], samples[99 - i]) << i;
}

TEST(FadeCurve, AFadeSpreadOverBlocksGivesTheGainsOfOne)
{
    const std::vector<float> source = [] {
        std::vector<float> s(100);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = 0.5f + 0.01f * static_cast<float>(i);
        return s;
    }();
    for (bool out : {true, false}) {
        SCOPED_TRACE(out ? "out" : "in");
        FadeCurve whole;
        whole.prepare(100);
        FadeCurve split;
        split.prepare(100);
        if (!out) {
            whole.startFadeIn();
            split.startFadeIn();
        }
        std::vector<float> a(100, -1.0f);
        std::vector<float> b(100, -1.0f);
        if (out) {
            whole.fadeOutCopy(a.data(), source.data(), 100);
            split.fadeOutCopy(b.data(), source.data(), 64);
            split.fadeOutCopy(b.data() + 64, source.data() + 64, 36);
        } else {
            whole.fadeInCopy(a.data(), source.data(), 100);
            split.fadeInCopy(b.data(), source.data(), 64);
            // A stretch skipped keeps the curve's place: 7 samples silent.
            split.skipFadeIn(7);
            split.fadeInCopy(b.data() + 71, source.data() + 71, 29);
            std::fill(a.begin() + 64, a.begin() + 71, -1.0f);
        }
        EXPECT_EQ(a, b);
    }
}

TEST(FadeCurve, TheMixingFormsAddTheRoundedProducts)
{
    FadeCurve out;
    out.prepare(7);
    FadeCurve in;
    in.prepare(7);
    in.startFadeIn();
    const std::vector<float> source = {0.3f, -0.7f, 1.1f, 0.25f, -0.125f, 0.9f, 0.6f};
    std::vector<float> mixed(7, 0.1f);
    std::vector<float> expected(7);
    for (int32_t i = 0; i < 7; ++i) {
        const float g = out.gainAt(i + 1);
        expected[static_cast<std::size_t>(i)] =
            static_cast<float>(0.1f + static_cast<float>(double(g) * source[static_cast<std::size_t>(i)]));
    }
    out.fadeOutMix(mixed.data(), source.data(), 7);
    EXPECT_EQ(mixed, expected);

    std::vector<float> both(7, 0.0f);
    in.fadeInMix(both.data(), source.data(), 3);
    EXPECT_EQ(in.fadeInRemaining(), 4);
    EXPECT_EQ(both[0], static_cast<float>(double(in.gainAt(7)) * source[0]));
    EXPECT_EQ(both[3], 0.0f);
    // The ends: 1 at location 0, 1 - (n / (n + 1))^2 at the far end.
    EXPECT_EQ(out.gainAt(0), 1.0f);
    EXPECT_FLOAT_EQ(out.gainAt(7), 1.0f - (7.0f / 8.0f) * (7.0f / 8.0f));
}

// The draws mix the range's own generator (an LCG on the seed's top bits
// below the sign) and the shared minimal standard generator, one step of
// each per draw; the values here were worked out from those definitions.
TEST(RandomRange, DrawsStepBothGeneratorsOnceAndMixThemByAgreement)
{
    minimalStandardRandomSeed().store(1);
    RandomRange shared;
    shared.setEnds(2.0, 6.0);
    shared.agreement_ = 0.0;
    shared.seed_ = 12345 * 65536;
    // Park-Miller from 1: 16807, then 282475249.
    EXPECT_DOUBLE_EQ(shared.draw(), 2.0 + 4.0 * (16807.0 - 1.0) / 2147483646.0);
    EXPECT_DOUBLE_EQ(shared.draw(), 2.0 + 4.0 * (282475249.0 - 1.0) / 2147483646.0);

    RandomRange own;
    own.setEnds(-1.0, 1.0);
    own.agreement_ = 1.0;
    own.seed_ = static_cast<int32_t>(0x7fffu * 65536u);
    EXPECT_DOUBLE_EQ(own.draw(), -1.0 + 2.0 * 32767.0 / 32768.0);
    // The seed stepped modulo 2^32 and is negative now: the shift keeps its
    // sign, and the mask takes the 15 bits below it.
    const uint32_t stepped = 0x7fff0000u * 1103515245u + 12345u;
    EXPECT_EQ(static_cast<uint32_t>(own.seed_), stepped);
    EXPECT_DOUBLE_EQ(own.draw(), -1.0 + 2.0 * double((stepped >> 16) & 0x7fffu) / 32768.0);
    EXPECT_EQ(minimalStandardRandomSeed().load(), 984943658) << "one shared step per draw";

    // Ranges seeded alike with full agreement draw at the same place.
    RandomRange a;
    RandomRange b;
    a.setEnds(0.0, 1.0);
    b.setEnds(100.0, 300.0);
    a.agreement_ = b.agreement_ = 1.0;
    a.seed_ = b.seed_ = 77 * 65536;
    for (int i = 0; i < 20; ++i)
        EXPECT_DOUBLE_EQ(b.draw(), 100.0 + 200.0 * a.draw());
}

} // namespace
