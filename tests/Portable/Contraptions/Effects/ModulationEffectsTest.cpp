// The effects that move or multiply frequencies, rendered through a
// schedule and measured by numpy: the ring modulator's sidebands, the bit
// reducer's exact quantised values, the frequency shifter's single shifted
// line and the Chebyshev shaper's harmonics.

#include "EffectTestSupport.h"

#include "Portable/Contraptions/Effects/DigiGrungeSP.h"
#include "Portable/Contraptions/Effects/FrequencyShifterSP.h"
#include "Portable/Contraptions/Effects/RingAMSP.h"
#include "Portable/Contraptions/Effects/ShaperSP.h"

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace effecttest {

template <>
const char* EffectRender<RingAMSP>::shortName()
{
    return "RingAM";
}
template <>
const char* EffectRender<DigiGrungeSP>::shortName()
{
    return "DigiGrunge";
}
template <>
const char* EffectRender<FrequencyShifterSP>::shortName()
{
    return "FrequencyShifter";
}
template <>
const char* EffectRender<ShaperSP>::shortName()
{
    return "Shaper";
}

namespace {

// A spectral line: frequency (Hz) and amplitude of a sine.
using Lines = std::vector<std::pair<double, double>>;

Lines linesOf(const std::vector<double>& numbers)
{
    Lines lines;
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
        lines.emplace_back(numbers[i], numbers[i + 1]);
    return lines;
}

void expectLines(const Lines& heard, const Lines& expected, double amplitudeTolerance = 0.01)
{
    ASSERT_EQ(heard.size(), expected.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_NEAR(heard[i].first, expected[i].first, 0.5) << "line " << i;
        EXPECT_NEAR(heard[i].second, expected[i].second, amplitudeTolerance) << "line " << i;
    }
}

// --- RingAM -----------------------------------------------------------------

using RingAM = EffectRender<RingAMSP>;

struct RingCase
{
    const char* name;
    double frequency; // of the internal sine
    bool am;
    double external;  // Hz of a sine at inlet 2, 0 for unconnected
    Lines lines;
};

class RingAMSidebands : public RingAM, public ::testing::WithParamInterface<RingCase>
{
};

// A 1000 Hz carrier of amplitude 1.
const RingCase ringCases[] = {
    {"ring", 441, false, 0, {{559, 0.5}, {1441, 0.5}}},
    {"am", 441, true, 0, {{559, 0.25}, {1000, 0.5}, {1441, 0.25}}},
    {"lowest", 20, false, 0, {{980, 0.5}, {1020, 0.5}}},
    {"highest", 1500, false, 0, {{500, 0.5}, {2500, 0.5}}},
    // The external modulator overrides the sine and "AM".
    {"external", 441, true, 300, {{700, 0.5}, {1300, 0.5}}},
};

TEST_P(RingAMSidebands, AreWhereTheProductPutsThem)
{
    const RingCase& c = GetParam();
    effect_->frequency_.setValue(c.frequency);
    effect_->am_.setValue(c.am);
    const std::size_t count = 40000;
    inputs_[0] = sine(count, 1000.0, rate);
    if (c.external > 0.0)
        inputs_[1] = sine(count, c.external, rate);
    else
        disconnectInlet(1);
    render(count, {64, 13, 51});
    if (c.external == 0.0) {
        EXPECT_DOUBLE_EQ(effect_->oscillator().increment_, c.frequency / rate * 1024.0);
    }
    expectLines(linesOf(analyse("peaks", {&outputs_[0]}, "6000 32768 0.05")), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Modulators, RingAMSidebands, ::testing::ValuesIn(ringCases),
                         [](const ::testing::TestParamInfo<RingCase>& info) { return info.param.name; });

TEST_F(RingAM, OffsetsAreBlockedBeforeTheProductAndTheSineWaitsWhileInletTwoPlays)
{
    const std::size_t count = 44100;
    inputs_[0] = std::vector<float>(count, 0.5f);
    inputs_[1] = std::vector<float>(count, -0.8f);
    const double phase = effect_->oscillator().phase_;
    render(count);
    EXPECT_EQ(effect_->oscillator().phase_, phase) << "the internal sine stood still";
    const std::vector<float>& y = outputs_[0];
    EXPECT_NEAR(y[0], 0.5 * 0.999827 * -0.8 * 0.999827, 1e-4) << "the first sample passes";
    double tail = 0.0;
    for (std::size_t t = count - 4410; t < count; ++t)
        tail = std::max(tail, std::fabs(static_cast<double>(y[t])));
    EXPECT_LT(tail, 1e-5) << "two offsets give nearly nothing once blocked";
}

// --- DigiGrunge -------------------------------------------------------------

using DigiGrunge = EffectRender<DigiGrungeSP>;

struct GrungeCase
{
    const char* name;
    double gain;
    double bits;
    double decimation;
    double inputAmplitude;
};

class DigiGrungeValues : public DigiGrunge, public ::testing::WithParamInterface<GrungeCase>
{
};

const GrungeCase grungeCases[] = {
    {"defaults", 1, 24, 1, 0.9},
    {"oneBit", 1, 1, 1, 1.2},
    {"silentWithoutGain", 0, 8, 1, 0.9},
    {"clampedAtTwiceTheGain", 2, 24, 1, 1.0},
    {"eightBitsHeldTwo", 1, 8, 2, 0.9},
    {"fractionalBitsAndHold", 1.3, 5.5, 3.7, 0.9},
    {"longestHold", 0.7, 12, 100, 0.9},
};

// numpy quantises and holds the same noise by the rule and compares every
// sample exactly.
TEST_P(DigiGrungeValues, AreTheTruncatedHeldSamplesExactly)
{
    const GrungeCase& c = GetParam();
    effect_->inputGain_.setValue(c.gain);
    effect_->bitDepth_.setValue(c.bits);
    effect_->decimation_.setValue(c.decimation);
    const std::size_t count = 20000;
    inputs_[0] = noise(count, 11, c.inputAmplitude);
    render(count, {64, 7, 57});
    const std::vector<double> result =
        analyse("digigrunge", {&inputs_[0], &outputs_[0]},
                std::to_string(c.gain) + " " + std::to_string(c.bits) + " " + std::to_string(c.decimation));
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0], 0) << "samples that differ, the first at " << result[1];
    if (c.gain == 0.0) {
        EXPECT_EQ(result[2], 0) << "silence";
    } else {
        EXPECT_GT(result[2], count / (c.decimation * 4)) << "the held value moves";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, DigiGrungeValues, ::testing::ValuesIn(grungeCases),
                         [](const ::testing::TestParamInfo<GrungeCase>& info) { return info.param.name; });

TEST_F(DigiGrunge, KnownValuesAndInputsBeyondAnyRangeQuantiseToDefinedLevels)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float x;
        double scale;
        double level;
    } levels[] = {
        {0.75f, 16777216.0, 8388608.0},   // clamped to 2^23
        {-0.75f, 16777216.0, -8388607.0}, // the lower bound is one less
        {0.999f, 1.0, 0.0},
        {-1.0f, 1.0, -1.0},
        {-2.7f, 1.0, -2.0}, // towards zero
        {2.7f, 1.0, 2.0},
        {std::nanf(""), 1.0, 0.0},
        {inf, 1.0, 8388608.0},
        {-inf, 1.0, -8388607.0},
        {inf, 0.0, 0.0}, // inf x 0 is not a number
        {1e30f, 16777216.0, 8388608.0},
    };
    for (const auto& l : levels)
        EXPECT_EQ(DigiGrungeSP::quantisedLevel(l.x, l.scale), l.level) << l.x << " at " << l.scale;

    // Through the contraption: 0.75 at gain 2 comes out as 2^23 / 2^24;
    // with a hold of 2 the first sample is still the initial 0.
    effect_->inputGain_.setValue(2.0);
    effect_->decimation_.setValue(2.0);
    inputs_[0] = {0.75f, 0.75f, 0.75f, -0.75f, inf, std::nanf(""), -inf, 0.25f};
    render(8);
    EXPECT_EQ(effect_->scale(), 16777216.0);
    const std::vector<float> expected = {0.0f, 0.5f, 0.5f, -0.5f + 0x1p-24f, -0.5f + 0x1p-24f, 0.0f, 0.0f,
                                         0.25f};
    EXPECT_EQ(outputs_[0], expected);
}

// --- FrequencyShifter -------------------------------------------------------

using FrequencyShifter = EffectRender<FrequencyShifterSP>;

struct ShiftCase
{
    const char* name;
    double input; // Hz
    double shift;
    double mix;
    Lines lines;
};

class FrequencyShifterLines : public FrequencyShifter, public ::testing::WithParamInterface<ShiftCase>
{
};

// The wet path halves the input; the mirror sideband stays below 0.01.
const ShiftCase shiftCases[] = {
    {"up100", 1000, 100, 1, {{1100, 0.5}}},
    {"downThroughZero", 1000, -1100, 1, {{100, 0.5}}},
    {"down300", 1000, -300, 1, {{700, 0.5}}},
    {"none", 1000, 0, 1, {{1000, 0.5}}},
    {"far", 1000, 3000, 1, {{4000, 0.5}}},
    {"highInput", 15000, -5000, 1, {{10000, 0.5}}},
    {"halfMix", 1000, 100, 0.5, {{1000, 0.70710677}, {1100, 0.5 * 0.70710677}}},
};

TEST_P(FrequencyShifterLines, MoveEveryLineByTheShift)
{
    const ShiftCase& c = GetParam();
    effect_->shiftFrequency_.setValue(c.shift);
    effect_->wetDryMix_.setValue(c.mix);
    const std::size_t count = 40000;
    inputs_[0] = sine(count, c.input, rate);
    render(count, {64, 31, 33});
    expectLines(linesOf(analyse("peaks", {&outputs_[0]}, "6000 32768 0.01")), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Shifts, FrequencyShifterLines, ::testing::ValuesIn(shiftCases),
                         [](const ::testing::TestParamInfo<ShiftCase>& info) { return info.param.name; });

TEST_F(FrequencyShifter, HalfBandFilterPassesTheLowerQuarterAndStopsTheUpper)
{
    // Its own impulse response, measured by numpy at two frequencies.
    FrequencyShifterSP::HalfBandFilter filter;
    std::vector<float> response(8192);
    for (std::size_t n = 0; n < response.size(); ++n)
        response[n] = static_cast<float>(filter.process(n == 0 ? 1.0 : 0.0));
    const std::vector<float> click = impulse(8192);
    for (const auto& [frequency, low, high] :
         {std::tuple{2000.0, 0.99, 1.01}, std::tuple{8000.0, 0.99, 1.01}, std::tuple{14000.0, 0.0, 0.001},
          std::tuple{20000.0, 0.0, 0.001}}) {
        const std::vector<double> g =
            analyse("sinegain", {&response, &click}, std::to_string(frequency) + " 0");
        ASSERT_EQ(g.size(), 2u);
        EXPECT_GE(g[0], low) << frequency;
        EXPECT_LE(g[0], high) << frequency;
    }
}

// --- Shaper -----------------------------------------------------------------

using Shaper = EffectRender<ShaperSP>;

struct ShaperCase
{
    const char* name;
    std::vector<std::pair<int, double>> weights; // (k, weight), the rest 0
    double inputGain;
    Lines lines;
};

class ShaperHarmonics : public Shaper, public ::testing::WithParamInterface<ShaperCase>
{
};

// A full-scale 500 Hz sine; the output gain 1 is divided by the curve's
// peak within the driven range.
const ShaperCase shaperCases[] = {
    {"identity", {{1, 1.0}}, 1.0, {{500, 1.0}}},
    // 2x^2 - 1 = cos 2wt: the frequency doubles, the offset is blocked.
    {"t2Doubles", {{2, 1.0}}, 1.0, {{1000, 1.0}}},
    {"t3Triples", {{3, 1.0}}, 1.0, {{1500, 1.0}}},
    {"halfAndHalf", {{1, 0.5}, {2, 0.5}}, 1.0, {{500, 0.5}, {1000, 0.5}}},
    // 4x^3 - 3x at x = 0.5 sin: -1.125 sin - 0.125 sin 3, peak 1 at 0.5.
    {"t3HalfDrive", {{3, 1.0}}, 0.5, {{500, 1.125}, {1500, 0.125}}},
    {"t5", {{5, 1.0}}, 1.0, {{2500, 1.0}}},
    {"allZero", {}, 1.0, {}},
};

TEST_P(ShaperHarmonics, FollowTheWeightedChebyshevPolynomials)
{
    const ShaperCase& c = GetParam();
    for (DoubleProperty& w : effect_->weights_)
        w.setValue(0.0);
    for (const auto& [k, weight] : c.weights)
        effect_->weights_[k - 1].setValue(weight);
    effect_->inputGain_.setValue(c.inputGain);
    effect_->outputGain_.setValue(1.0);
    const std::size_t count = 40000;
    inputs_[0] = sine(count, 500.0, rate);
    render(count, {64, 40, 24});
    expectLines(linesOf(analyse("peaks", {&outputs_[0]}, "6000 32768 0.01")), c.lines, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Weights, ShaperHarmonics, ::testing::ValuesIn(shaperCases),
                         [](const ::testing::TestParamInfo<ShaperCase>& info) { return info.param.name; });

TEST_F(Shaper, IsSilentUntilBothGainsRiseAndClampsInputsBeyondTheTable)
{
    inputs_[0] = sine(8192, 500.0, rate);
    render(4096);
    double loudest = 0.0;
    for (float y : outputs_[0])
        loudest = std::max(loudest, std::fabs(static_cast<double>(y)));
    EXPECT_LT(loudest, 1e-6) << "both gains 0 by default";

    // The table's ends: T_1 reads its last entries beyond 1.01.
    const float* table = effect_->transferTable().samples();
    EXPECT_NEAR(table[0], -1.01, 1e-6);
    EXPECT_NEAR(table[4095], 1.0095, 1e-4);
    const float* compensation = effect_->compensationTable().samples();
    EXPECT_NEAR(compensation[2047], 1.0 / 1.01, 1e-5) << "the peak over the whole table";

    // Driven twice beyond the table, T_1 stays at its end entries.
    effect_->inputGain_.setValue(1.0);
    effect_->outputGain_.setValue(1.0);
    inputs_[0] = std::vector<float>(8192, 0.0f);
    for (std::size_t t = 4096; t < 8192; ++t)
        inputs_[0][t] = t % 2 ? 2.0f : -2.0f;
    render(4096);
    double widest = 0.0;
    for (std::size_t t = 6000; t < 8192; ++t)
        widest = std::max(widest, std::fabs(static_cast<double>(outputs_[0][t])));
    EXPECT_GT(widest, 0.99);
    EXPECT_LT(widest, 1.02);
}

// The normalisation follows the drive as it glides: a full-scale sine never
// comes out louder than the output gain while the input gain moves, whether
// it rises from 0 (as on a new shaper whose output gain was raised first),
// falls to 0 or drops to a small drive of a curve that is flat near 0.
struct ShaperGlide
{
    const char* name;
    std::vector<std::pair<int, double>> weights; // (k, weight), the rest 0
    double from;
    double to;
};

class ShaperInputGainGlides : public Shaper, public ::testing::WithParamInterface<ShaperGlide>
{
};

const ShaperGlide shaperGlides[] = {
    {"identityRisesFromZero", {{1, 1.0}}, 0.0, 1.0},
    {"identityFallsToZero", {{1, 1.0}}, 0.3, 0.0},
    {"identityFallsToAHundredth", {{1, 1.0}}, 1.0, 0.01},
    {"oddHarmonicsRise", {{1, 0.5}, {3, 1.0}, {5, 0.25}}, 0.05, 0.8},
    {"evenHarmonicsFall", {{2, 1.0}, {4, 1.0}, {6, 1.0}, {8, 1.0}}, 1.0, 0.01},
};

TEST_P(ShaperInputGainGlides, NeverOutshoutTheOutputGain)
{
    const ShaperGlide& g = GetParam();
    for (DoubleProperty& w : effect_->weights_)
        w.setValue(0.0);
    for (const auto& [k, weight] : g.weights)
        effect_->weights_[k - 1].setValue(weight);
    effect_->inputGain_.setValue(g.from);
    effect_->outputGain_.setValue(1.0);
    const std::size_t settle = 8192;
    const std::size_t glide = 8192;
    inputs_[0] = sine(settle + glide, 441.0, rate);
    render(settle, {64, 40, 24});
    effect_->inputGain_.setValue(g.to);
    const std::vector<float> heard = render(glide, {64, 40, 24});
    double loudest = 0.0;
    for (float y : heard)
        loudest = std::max(loudest, std::fabs(static_cast<double>(y)));
    // The DC blocker lets an even curve's offset step through for a moment.
    EXPECT_LT(loudest, 1.1);
}

// A new curve much quieter than the old (a preset recalled, a bar dragged
// down) cross-fades between the two curves each at its own level: the
// block of the fade is no louder than the blocks around it.
TEST_F(Shaper, CrossFadesBetweenCurvesEachAtItsOwnLevel)
{
    struct Change
    {
        std::vector<double> before; // weights 1.., the rest 0
        std::vector<double> after;
    };
    const Change changes[] = {
        {std::vector<double>(28, 1.0), {0.01}},
        {{0.05}, {0.02}},
        {{0.0, 0.0, 1.0}, {0.01, 0.0, 0.002}},
    };
    effect_->inputGain_.setValue(1.0);
    effect_->outputGain_.setValue(1.0);
    inputs_[0] = sine(44100, 441.0, rate);
    for (const Change& change : changes) {
        for (std::size_t k = 0; k < 28; ++k)
            effect_->weights_[k].setValue(k < change.before.size() ? change.before[k] : 0.0);
        render(4096);
        for (std::size_t k = 0; k < 28; ++k)
            effect_->weights_[k].setValue(k < change.after.size() ? change.after[k] : 0.0);
        const std::vector<float> heard = render(1024);
        double loudest = 0.0;
        for (float y : heard)
            loudest = std::max(loudest, std::fabs(static_cast<double>(y)));
        EXPECT_LT(loudest, 1.1) << change.before.size() << " weights before";
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, ShaperInputGainGlides, ::testing::ValuesIn(shaperGlides),
                         [](const ::testing::TestParamInfo<ShaperGlide>& info) { return info.param.name; });

} // namespace
} // namespace effecttest
