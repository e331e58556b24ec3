// The parametric equalisers' magnitude responses, from impulses rendered
// through a compiled schedule and measured by numpy, against the published
// formulas of each section computed by numpy.

#include "Portable/Contraptions/ContraptionRenderSupport.h"

#include "Portable/Contraptions/Filters/MParaEQSP.h"
#include "Portable/Contraptions/Filters/SParaEQSP.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/RecurrenceKernels.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

const char* const folder = "Portable/Contraptions/Filters";

struct Settings
{
    double hsCutoff = 10000.0;
    double hsGain = 0.0;
    double bp1Centre = 1000.0;
    double bp1Bandwidth = 20.0;
    double bp1Gain = 0.0;
    double bp2Centre = 500.0;
    double bp2Bandwidth = 20.0;
    double bp2Gain = 0.0;
    double lsCutoff = 100.0;
    double lsGain = 0.0;

    void applyTo(MParaEQSP& equaliser) const
    {
        equaliser.hsCutoffFrequency_.setValue(hsCutoff);
        equaliser.hsGain_.setValue(hsGain);
        equaliser.bp1CenterFrequency_.setValue(bp1Centre);
        equaliser.bp1Bandwidth_.setValue(bp1Bandwidth);
        equaliser.bp1Gain_.setValue(bp1Gain);
        equaliser.bp2CenterFrequency_.setValue(bp2Centre);
        equaliser.bp2Bandwidth_.setValue(bp2Bandwidth);
        equaliser.bp2Gain_.setValue(bp2Gain);
        equaliser.lsCutoffFrequency_.setValue(lsCutoff);
        equaliser.lsGain_.setValue(lsGain);
    }

    std::string arguments() const
    {
        std::ostringstream text;
        text.precision(17);
        for (double v : {hsCutoff, hsGain, bp1Centre, bp1Bandwidth, bp1Gain, bp2Centre, bp2Bandwidth, bp2Gain,
                         lsCutoff, lsGain})
            text << v << ' ';
        return text.str();
    }
};

std::string frequencyList(const std::vector<double>& frequencies)
{
    std::ostringstream text;
    text.precision(17);
    for (double f : frequencies)
        text << f << ' ';
    return text.str();
}

// 30 frequencies from 20 Hz to 20 kHz, evenly spaced in pitch.
std::vector<double> sweep()
{
    std::vector<double> frequencies;
    for (int i = 0; i < 30; ++i)
        frequencies.push_back(20.0 * std::pow(1000.0, i / 29.0));
    return frequencies;
}

// The impulse response of an equaliser with the given settings, after its
// first parameter update, on each outlet.
std::vector<std::vector<float>> impulseResponse(const char* shortName, double rate, const Settings& settings,
                                                std::vector<bool> connected = {}, std::size_t length = 65536)
{
    ContraptionRig rig(shortName, rate, std::move(connected));
    settings.applyTo(rig.as<MParaEQSP>());
    rig.render(64);
    std::vector<float> impulse(length, 0.0f);
    impulse[0] = 1.0f;
    for (int32_t c = 0; c < rig.contraption_->audioInletCount(); ++c)
        rig.play(c, impulse);
    return rig.render(length, {64, 31, 7});
}

double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

TEST(ParametricEqualiser, MagnitudeResponsesFollowTheSectionFormulas)
{
    const double rate = 44100.0;
    Settings peak;
    peak.bp1Gain = 12.0;
    peak.bp1Bandwidth = 100.0;
    Settings lowCut;
    lowCut.lsGain = -30.0;
    Settings highBoost;
    highBoost.hsCutoff = 5000.0;
    highBoost.hsGain = 9.0;
    Settings everything{3000.0, -6.0, 250.0, 80.0, 9.0, 2500.0, 1500.0, -15.0, 60.0, 8.0};
    Settings topShelf;
    topShelf.hsCutoff = 18000.0;
    topShelf.hsGain = -20.0;
    const struct
    {
        const char* name;
        Settings settings;
        // Headline points: frequency, magnitude, tolerance.
        std::vector<std::array<double, 3>> points;
    } cases[] = {
        // Every gain at 0 dB: only the DC blocker is heard.
        {"flat", Settings{}, {{100.0, 1.0, 1e-3}, {1000.0, 1.0, 1e-4}, {15000.0, 1.0, 1e-4}}},
        // +12 dB at 1 kHz: 3.98 at the centre, 1 away from the band.
        {"peak", peak, {{1000.0, 3.981, 0.005}, {100.0, 1.0, 0.01}, {10000.0, 1.0, 0.01}}},
        // -30 dB low shelf: 0.0316 far below the cutoff, 1 far above.
        {"low cut", lowCut, {{20.0, 0.0316, 0.003}, {10000.0, 1.0, 0.002}}},
        {"high boost", highBoost, {{20000.0, 2.818, 0.05}, {200.0, 1.0, 0.005}}},
        {"everything", everything, {}},
        // 18 kHz at 44.1 kHz is still below half the rate.
        {"top shelf", topShelf, {{1000.0, 1.0, 0.002}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> response = impulseResponse("MParaEQ", rate, c.settings)[0];
        std::vector<double> frequencies = sweep();
        for (const auto& point : c.points)
            frequencies.push_back(point[0]);
        const std::string list = frequencyList(frequencies);
        const std::vector<double> measured =
            analyse(folder, "filter_analysis.py", response, "response", std::to_string(rate) + " " + list);
        const std::vector<double> model = analyse(folder, "filter_analysis.py", {}, "equaliser",
                                                  std::to_string(rate) + " " + c.settings.arguments() + list);
        ASSERT_EQ(measured.size(), frequencies.size());
        ASSERT_EQ(model.size(), frequencies.size());
        for (std::size_t i = 0; i < frequencies.size(); ++i)
            EXPECT_NEAR(decibels(measured[i]), decibels(model[i]), 0.01) << frequencies[i] << " Hz";
        const std::size_t first = frequencies.size() - c.points.size();
        for (std::size_t i = 0; i < c.points.size(); ++i)
            EXPECT_NEAR(measured[first + i], c.points[i][1], c.points[i][2]) << c.points[i][0] << " Hz";
    }
}

TEST(ParametricEqualiser, StereoChannelsShareTheSettingsAndNothingElse)
{
    Settings settings{6000.0, 6.0, 700.0, 200.0, -9.0, 3000.0, 400.0, 6.0, 150.0, -12.0};
    const double rate = 44100.0;
    const std::vector<float> mono = impulseResponse("MParaEQ", rate, settings)[0];
    // Only the left inlet is connected: the left outlet is the mono
    // equaliser's response (but for the denormal noise, drawn for both
    // channels), and the right one only DC-blocked noise.
    const auto stereo = impulseResponse("SParaEQ", rate, settings, {true, false});
    ASSERT_EQ(stereo[0].size(), mono.size());
    float leftDifference = 0.0f;
    float right = 0.0f;
    for (std::size_t i = 0; i < mono.size(); ++i) {
        leftDifference = std::max(leftDifference, std::fabs(stereo[0][i] - mono[i]));
        right = std::max(right, std::fabs(stereo[1][i]));
    }
    EXPECT_LT(leftDifference, 1e-6f);
    EXPECT_LT(right, 1e-6f);

    // Both connected: each channel filters its own input.
    ContraptionRig rig("SParaEQ", rate);
    settings.applyTo(rig.as<MParaEQSP>());
    rig.render(64);
    std::vector<float> impulse(16384, 0.0f);
    impulse[0] = 1.0f;
    rig.play(0, impulse);
    std::vector<float> halfImpulse(16384, 0.0f);
    halfImpulse[0] = -0.5f;
    rig.play(1, halfImpulse);
    const auto both = rig.render(impulse.size());
    for (std::size_t i = 0; i < impulse.size(); ++i) {
        ASSERT_NEAR(both[0][i], mono[i], 1e-6f) << i;
        ASSERT_NEAR(both[1][i], -0.5f * mono[i], 1e-6f) << i;
    }
}

// At rates where the top of a frequency range lies above half the rate, the
// sections are computed just below it instead: the published formulas ring up
// without bound there (an 18 kHz high shelf at 32 kHz has a pole outside the
// unit circle).
TEST(ParametricEqualiser, FrequenciesAboveHalfTheRateStayStable)
{
    for (double rate : {22050.0, 32000.0}) {
        SCOPED_TRACE(rate);
        Settings settings{18000.0, 30.0, 18000.0, 2000.0, 30.0, 18000.0, 20.0, -30.0, 10000.0, 30.0};
        const std::vector<float> response = impulseResponse("MParaEQ", rate, settings, {}, 32768)[0];
        for (float sample : response)
            ASSERT_TRUE(std::isfinite(sample));
        float tail = 0.0f;
        for (std::size_t i = response.size() - 1024; i < response.size(); ++i)
            tail = std::max(tail, std::fabs(response[i]));
        EXPECT_LT(tail, 1e-4f) << "the response dies away";
        // It is the response of the same sections with their frequencies at
        // 0.49 of the rate.
        Settings held = settings;
        held.hsCutoff = held.bp1Centre = held.bp2Centre = 0.49 * rate;
        held.lsCutoff = std::min(held.lsCutoff, 0.49 * rate);
        const std::string list = frequencyList({100.0, 1000.0, 5000.0, 0.4 * rate});
        const std::vector<double> measured =
            analyse(folder, "filter_analysis.py", response, "response", std::to_string(rate) + " " + list);
        const std::vector<double> model = analyse(folder, "filter_analysis.py", {}, "equaliser",
                                                  std::to_string(rate) + " " + held.arguments() + list);
        ASSERT_EQ(measured.size(), model.size());
        for (std::size_t i = 0; i < measured.size(); ++i)
            EXPECT_NEAR(decibels(measured[i]), decibels(model[i]), 0.02) << i;
    }
}

// The equalisers run whole blocks, eight samples at a time; each block must
// come out, to the bit, as the noise, the input and then the DC blocker and
// each section run over the whole block in turn (their block forms), and
// leave the same state behind. Flat sections whose state says so pass their samples
// through instead of running, which must give the same bits: every band in
// use; one shelf in use and the rest flat; all flat; bands that turn flat
// while they ring (they run until their state has settled). Each over
// periods split into blocks of several lengths, down to one and two samples,
// which are all a passing section keeps (a block never spans two periods,
// whose updates and noise draws would come between).
TEST(ParametricEqualiser, ABlockIsEachSectionInTurnToTheBit)
{
    constexpr int32_t blocks = 12;
    constexpr int32_t changeAt = 3;
    struct Case
    {
        const char* what;
        Settings first;
        // Applied before block changeAt (its sections are recomputed in the
        // update the block starts with).
        std::optional<Settings> later;
    };
    const Settings everyBand{6000.0, 6.0, 700.0, 200.0, -9.0, 3000.0, 400.0, 6.0, 150.0, -12.0};
    const Case cases[] = {
        {"every band in use", everyBand, std::nullopt},
        {"a high shelf alone",
         {1000.0, -30.0, 1000.0, 20.0, 0.0, 500.0, 20.0, 0.0, 100.0, 0.0},
         std::nullopt},
        {"all flat", Settings{}, std::nullopt},
        {"bands turn flat while ringing", everyBand,
         Settings{6000.0, 0.0, 700.0, 200.0, 0.0, 3000.0, 400.0, 0.0, 150.0, 0.0}},
    };
    const std::vector<int32_t> periodSplits[] = {{64}, {37, 27}, {3, 61}, {1, 2, 61}};
    for (const std::vector<int32_t>& lengths : periodSplits)
        for (const Case& test : cases)
            for (const char* name : {"MParaEQ", "SParaEQ"}) {
                SCOPED_TRACE(std::string(name) + ", " + test.what + ", blocks of " +
                             std::to_string(lengths.front()) + " first");
                ContraptionRig rig(name, 48000.0);
                auto& equaliser = rig.as<MParaEQSP>();
                test.first.applyTo(equaliser);
                rig.render(64);
                const int32_t channels = equaliser.channelCount();
                std::vector<std::vector<float>> inputs(static_cast<std::size_t>(channels));
                for (int32_t c = 0; c < channels; ++c) {
                    std::vector<float>& input = inputs[static_cast<std::size_t>(c)];
                    for (int32_t i = 0; i < 64 * blocks; ++i)
                        input.push_back(0.5f * std::sin(0.03f * static_cast<float>((c + 1) * i)) +
                                        (c == 0 ? 0.1f : 0.0f));
                    rig.play(c, input);
                }
                int32_t at = 0;
                for (int32_t b = 0; b < blocks; ++b) {
                    const int32_t block = lengths[static_cast<std::size_t>(b) % lengths.size()];
                    // The state each channel starts the block with.
                    const std::array<MParaEQSP::Channel, 2> before{equaliser.channel(0),
                                                                   equaliser.channel(channels - 1)};
                    if (test.later && b == changeAt)
                        test.later->applyTo(equaliser);
                    const uint32_t noiseBefore = denormalNoiseState;
                    const auto heard = rig.render(block, {block});
                    const uint32_t noiseAfter = denormalNoiseState;

                    denormalNoiseState = noiseBefore;
                    std::array<std::vector<float>, 2> expected;
                    for (int32_t c = 0; c < channels; ++c)
                        for (int32_t i = 0; i < block; ++i)
                            expected[static_cast<std::size_t>(c)].push_back(nextDenormalNoise());
                    EXPECT_EQ(denormalNoiseState, noiseAfter) << "the same draws";
                    for (int32_t c = 0; c < channels; ++c) {
                        std::vector<float>& v = expected[static_cast<std::size_t>(c)];
                        for (int32_t i = 0; i < block; ++i)
                            v[static_cast<std::size_t>(i)] +=
                                inputs[static_cast<std::size_t>(c)][static_cast<std::size_t>(at + i)];
                        // The sections as the block's update left them, from
                        // the state the block found.
                        MParaEQSP::Channel m = equaliser.channel(c);
                        const MParaEQSP::Channel& found = before[static_cast<std::size_t>(c)];
                        m.dcBlocker = found.dcBlocker;
                        auto restore = [](auto& section, const auto& from) {
                            section.x1_ = from.x1_;
                            section.x2_ = from.x2_;
                            section.y1_ = from.y1_;
                            section.y2_ = from.y2_;
                        };
                        restore(m.highShelf, found.highShelf);
                        restore(m.lowShelf, found.lowShelf);
                        restore(m.band1, found.band1);
                        restore(m.band2, found.band2);
                        m.dcBlocker.processBlock(block, v.data(), v.data());
                        m.highShelf.processBlock(block, v.data());
                        m.lowShelf.processBlock(block, v.data());
                        m.band1.processBlock(block, v.data());
                        m.band2.processBlock(block, v.data());
                        ASSERT_EQ(heard[static_cast<std::size_t>(c)].size(), v.size());
                        for (int32_t i = 0; i < block; ++i)
                            ASSERT_EQ(heard[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)],
                                      v[static_cast<std::size_t>(i)])
                                << "channel " << c << ", block " << b << ", sample " << i;
                        const MParaEQSP::Channel& state = equaliser.channel(c);
                        auto same = [](const auto& a, const auto& b) {
                            return a.x1_ == b.x1_ && a.x2_ == b.x2_ && a.y1_ == b.y1_ && a.y2_ == b.y2_;
                        };
                        EXPECT_EQ(state.dcBlocker.previousInput_, m.dcBlocker.previousInput_);
                        EXPECT_EQ(state.dcBlocker.feedback_, m.dcBlocker.feedback_);
                        EXPECT_TRUE(same(state.highShelf, m.highShelf));
                        EXPECT_TRUE(same(state.lowShelf, m.lowShelf));
                        EXPECT_TRUE(same(state.band1, m.band1));
                        EXPECT_TRUE(same(state.band2, m.band2));
                    }
                    at += block;
                }
            }
}

TEST(ParametricEqualiser, AChangedSettingTakesEffectAtTheNextUpdateAndResetKeepsTheState)
{
    ContraptionRig rig("MParaEQ", 48000.0);
    auto& equaliser = rig.as<MParaEQSP>();
    rig.render(64);
    const double alpha = equaliser.channel(0).band1.alpha_;
    equaliser.bp1Bandwidth_.setValue(400.0);
    EXPECT_EQ(equaliser.channel(0).band1.alpha_, alpha) << "nothing before the update";
    rig.render(64);
    const double t = std::tan(M_PI * 400.0 / 48000.0);
    EXPECT_DOUBLE_EQ(equaliser.channel(0).band1.alpha_, (1.0 - t) / (1.0 + t));

    // reset leaves the filters ringing.
    std::vector<float> tone(640);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::sin(0.1f * static_cast<float>(i));
    rig.play(0, tone);
    rig.render(tone.size());
    const float y1 = equaliser.channel(0).band2.y1_;
    equaliser.reset();
    EXPECT_EQ(equaliser.channel(0).band2.y1_, y1);
    EXPECT_NE(y1, 0.0f);
}

// The schedule leaves the equalisers' update out of the periods after which
// no property that marks its writes was written: so every property of
// theirs marks its writes. Each written alone, in either form, moves its
// section at the next period's update (and not before), while the periods
// between run no update at all.
// The weights a channel keeps for its sections' block runs are those of the
// sections' coefficients as they stand.
bool weightsFollowTheSections(const MParaEQSP::Channel& channel)
{
    const std::array<recurrencekernels::SecondOrderWeights, 4> expected{
        channel.highShelf.weights(), channel.lowShelf.weights(), channel.band1.weights(),
        channel.band2.weights()};
    return std::memcmp(expected.data(), channel.weights.data(), sizeof expected) == 0;
}

// Each setting reaches its section, and the weights of the channel's block
// runs follow, as they follow a new sample rate.
TEST(ParametricEqualiser, EachSettingWrittenAloneReachesItsSectionAtTheNextPeriod)
{
    struct Setting
    {
        const char* name;
        DoubleProperty MParaEQSP::*property;
        double value;
        // The section's parameters that the setting moves.
        std::array<double, 3> (*parameters)(const MParaEQSP::Channel&);
    };
    auto band1 = [](const MParaEQSP::Channel& c) {
        return std::array<double, 3>{c.band1.alpha_, c.band1.beta_, c.band1.k_};
    };
    auto band2 = [](const MParaEQSP::Channel& c) {
        return std::array<double, 3>{c.band2.alpha_, c.band2.beta_, c.band2.k_};
    };
    auto low = [](const MParaEQSP::Channel& c) {
        return std::array<double, 3>{c.lowShelf.a_, c.lowShelf.cosW0_, c.lowShelf.b1_};
    };
    auto high = [](const MParaEQSP::Channel& c) {
        return std::array<double, 3>{c.highShelf.a_, c.highShelf.cosW0_, c.highShelf.b1_};
    };
    const Setting settings[] = {
        {"HSCutoffFrequency", &MParaEQSP::hsCutoffFrequency_, 2500.0, high},
        {"HSGain", &MParaEQSP::hsGain_, -6.0, high},
        {"BP1CenterFrequency", &MParaEQSP::bp1CenterFrequency_, 1500.0, band1},
        {"BP1Bandwidth", &MParaEQSP::bp1Bandwidth_, 300.0, band1},
        {"BP1Gain", &MParaEQSP::bp1Gain_, 4.0, band1},
        {"BP2CenterFrequency", &MParaEQSP::bp2CenterFrequency_, 700.0, band2},
        {"BP2Bandwidth", &MParaEQSP::bp2Bandwidth_, 90.0, band2},
        {"BP2Gain", &MParaEQSP::bp2Gain_, -3.0, band2},
        {"LSCutoffFrequency", &MParaEQSP::lsCutoffFrequency_, 250.0, low},
        {"LSGain", &MParaEQSP::lsGain_, 9.0, low},
    };
    for (const char* form : {"MParaEQ", "SParaEQ"})
        for (const Setting& setting : settings) {
            SCOPED_TRACE(std::string(form) + ", " + setting.name);
            ContraptionRig rig(form, 48000.0);
            auto& equaliser = rig.as<MParaEQSP>();
            // Periods without writes first.
            rig.render(64 * 8);
            const std::array<double, 3> before = setting.parameters(equaliser.channel(0));
            (equaliser.*setting.property).setValue(setting.value);
            EXPECT_EQ(setting.parameters(equaliser.channel(0)), before) << "nothing before the update";
            for (int32_t c = 0; c < equaliser.channelCount(); ++c)
                EXPECT_TRUE(weightsFollowTheSections(equaliser.channel(c))) << "channel " << c;
            rig.render(64);
            for (int32_t c = 0; c < equaliser.channelCount(); ++c) {
                EXPECT_NE(setting.parameters(equaliser.channel(c)), before) << "channel " << c;
                EXPECT_TRUE(weightsFollowTheSections(equaliser.channel(c))) << "channel " << c;
            }
            const std::array<double, 3> atThisRate = setting.parameters(equaliser.channel(0));
            equaliser.setSampleRate(44100.0);
            for (int32_t c = 0; c < equaliser.channelCount(); ++c)
                EXPECT_TRUE(weightsFollowTheSections(equaliser.channel(c))) << "channel " << c << " at 44100";
            EXPECT_NE(setting.parameters(equaliser.channel(0)), atThisRate) << "the rate reached it";
        }
}

// A narrow band at +30 dB whose centre leaps across the spectrum every
// period (automation or a mapped controller thrown from end to end) rings up
// its sections past any float. Whatever they ring up to, nothing that is not
// a number leaves an outlet, each outlet's meter holds the largest it gave,
// and once the centre holds still the band is back at its steady level.
TEST(ParametricEqualiser, ABandLeapingEveryPeriodNeverSendsOutWhatIsNotANumber)
{
    for (const char* shortName : {"MParaEQ", "SParaEQ"}) {
        SCOPED_TRACE(shortName);
        ContraptionRig rig(shortName, 48000.0);
        MParaEQSP& equaliser = rig.as<MParaEQSP>();
        equaliser.bp1Gain_.setValue(30.0);
        equaliser.bp1Bandwidth_.setValue(20.0);
        std::mt19937 generator(5);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<float> noise(4 * 48000);
        for (float& sample : noise)
            sample = uniform(generator);
        for (int32_t c = 0; c < rig.contraption_->audioInletCount(); ++c)
            rig.play(c, noise);
        // The largest magnitude each outlet gave: the meters, left to hold
        // their highest level, take each block's peak from the pass that
        // guards it, silenced blocks included.
        std::vector<float> largest(static_cast<std::size_t>(rig.contraption_->audioOutletCount()), 0.0f);
        auto heard = [&](const std::vector<std::vector<float>>& outlets) {
            for (std::size_t c = 0; c < outlets.size(); ++c)
                for (float sample : outlets[c])
                    largest[c] = std::max(largest[c], std::fabs(sample));
            return outlets;
        };
        std::uniform_real_distribution<double> octaves(0.0, std::log2(900.0));
        for (int period = 0; period < 1500; ++period) {
            equaliser.bp1CenterFrequency_.setValue(20.0 * std::exp2(octaves(generator)));
            for (const std::vector<float>& outlet : heard(rig.render(64)))
                for (float sample : outlet)
                    ASSERT_TRUE(std::isfinite(sample)) << "period " << period;
        }
        for (std::size_t c = 0; c < largest.size(); ++c)
            EXPECT_EQ(equaliser.outletLevelRecords()[c].level_.load(), largest[c] + 1.0f) << "outlet " << c;
        equaliser.bp1CenterFrequency_.setValue(1000.0);
        heard(rig.render(48000, {64, 13, 51}));
        for (const std::vector<float>& outlet : heard(rig.render(24000))) {
            float peak = 0.0f;
            for (float sample : outlet)
                peak = std::max(peak, std::fabs(sample));
            EXPECT_GT(peak, 0.5f);
            EXPECT_LT(peak, 31.7f) << "no more than the band's gain over the input's peak";
        }
        for (std::size_t c = 0; c < largest.size(); ++c)
            EXPECT_EQ(equaliser.outletLevelRecords()[c].level_.load(), largest[c] + 1.0f) << "outlet " << c;
    }
}

} // namespace
} // namespace contraptiontest
