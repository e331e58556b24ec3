// The look-ahead limiter on sox-made fixtures: the output peak never above
// the ceiling (numpy, and sox's own stat and header), the threshold-to-
// ceiling mapping, the 64-sample delay (bypass bit-exact), and the hold and
// release of the gain after a single loud sample.

#include "Portable/Contraptions/Dynamics/SoxFixtures.h"

#include "Portable/Contraptions/Dynamics/LimiterSP.h"

#include <cmath>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

const char* const folder = "Portable/Contraptions/Dynamics";
constexpr double rate = 44100.0;
constexpr std::size_t lookahead = 64;

TEST(Limiter, QuietMaterialComesOutUnchangedSixtyFourSamplesLate)
{
    const std::vector<float> tone = soxTone(440.0, 0.9, 0.5, rate);
    ContraptionRig rig("MLimiter", rate);
    rig.play(0, tone);
    const std::vector<float> out = rig.render0(tone.size() + lookahead, {64, 21});
    for (std::size_t i = 0; i < lookahead; ++i)
        ASSERT_EQ(out[i], 0.0f) << "the first 64 samples after a reset are silent";
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_EQ(out[i + lookahead], tone[i]) << i;
}

// Peaks above the threshold come out exactly at the ceiling, and nothing
// above it; quieter material gets the nominal gain Ceiling / Threshold x
// InputGain.
TEST(Limiter, PeaksNeverPassTheCeiling)
{
    const struct
    {
        double inputGain;
        double threshold;
        double ceiling;
        double quiet;
        double loud;
    } cases[] = {
        // Defaults with input peaks of 2.0 (0.5 gained by 4).
        {4.0, 1.0, 1.0, 0.1, 0.5},
        // Threshold 0.5: quiet material doubled, peaks above 0.5 at 1.0.
        {1.0, 0.5, 1.0, 0.2, 0.8},
        {1.0, 0.3, 0.7, 0.1, 0.95},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        const std::vector<float> input =
            concatenated({soxTone(300.0, c.quiet, 0.25, rate), soxTone(2500.0, c.loud, 0.25, rate),
                          soxTone(300.0, c.quiet, 0.5, rate)});
        ContraptionRig rig("MLimiter", rate);
        auto& limiter = rig.as<LimiterSP>();
        limiter.inputGain_.setValue(c.inputGain);
        limiter.threshold_.setValue(c.threshold);
        limiter.ceiling_.setValue(c.ceiling);
        limiter.releaseTime_.setValue(20.0);
        rig.play(0, input);
        const std::vector<float> out = rig.render0(input.size() + lookahead);

        const std::vector<double> peak = analyse(folder, "dynamics_analysis.py", out, "peak", "44100");
        ASSERT_EQ(peak.size(), 1u);
        EXPECT_LE(peak[0], c.ceiling);
        EXPECT_GT(peak[0], 0.99 * c.ceiling) << "the loud part is brought to the ceiling, not below";
        const SoxReading sox = soxRead(out, rate);
        EXPECT_LE(sox.maximumAmplitude, c.ceiling);
        EXPECT_EQ(sox.samples, out.size());

        // Settled quiet material at the nominal gain, 64 samples late.
        const double nominal = c.ceiling / c.threshold * c.inputGain;
        const std::size_t settled = input.size() - 4410;
        for (std::size_t i = settled; i < input.size(); ++i)
            ASSERT_NEAR(out[i + lookahead], nominal * input[i], 1e-5) << i;
        // The held peak of the input meter, input-gained.
        EXPECT_NEAR(limiter.inputLevel0_.value().high, c.loud * c.inputGain, 0.01 * c.loud * c.inputGain);
    }
}

TEST(Limiter, BypassKeepsTheDelayAndTheMeters)
{
    const std::vector<float> left = soxTone(200.0, 0.9, 0.3, rate);
    const std::vector<float> right = soxTone(350.0, 0.4, 0.3, rate);
    ContraptionRig rig("SLimiter", rate);
    auto& limiter = rig.as<LimiterSP>();
    limiter.bypass_.setValue(true);
    limiter.threshold_.setValue(0.3);
    rig.play(0, left);
    rig.play(1, right);
    const auto out = rig.render(left.size() + lookahead, {64, 5});
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(out[0][i + lookahead], left[i]) << i;
        ASSERT_EQ(out[1][i + lookahead], right[i]) << i;
    }
    // What the limiter would do: the louder channel at the ceiling of 1.
    EXPECT_NEAR(limiter.outputLevel0_.value().high, 1.0f, 1e-3f);
    EXPECT_LT(limiter.gainReductionLevel_.value().high, 0.5f);
    EXPECT_NEAR(limiter.inputLevel1_.value().high, 0.4f, 1e-3f);
}

// A single loud sample keeps the gain down while it passes through the
// delay and for HoldTime after; then the gain recovers by 60 dB per
// ReleaseTime, delayed by the window.
TEST(Limiter, TheGainHoldsOverTheWindowThenReleases)
{
    const double inputGain = 2.0;
    const double nominal = inputGain; // ceiling and threshold 1
    std::vector<float> input = soxLevel(0.25, 0.5, rate);
    const std::size_t spike = 8000;
    input[spike] = 1.0f; // 2.0 once gained: the gain that brings it to 1 is 1
    ContraptionRig rig("MLimiter", rate);
    auto& limiter = rig.as<LimiterSP>();
    limiter.inputGain_.setValue(inputGain);
    limiter.holdTime_.setValue(10.0);
    limiter.releaseTime_.setValue(10.0);
    rig.play(0, input);
    const std::vector<float> heard = rig.render0(input.size() + lookahead);
    EXPECT_EQ(limiter.holdWindow(), 441u + 65u);
    auto gainAt = [&](std::size_t t) { return heard[t] / input[t - lookahead]; };

    EXPECT_NEAR(gainAt(spike - 200), nominal, 1e-6);
    EXPECT_NEAR(heard[spike + lookahead], 1.0f, 1e-6f) << "the spike leaves at the ceiling";
    const std::size_t window = 441 + 65;
    for (std::size_t t = spike + lookahead + 1; t < spike + window - 8; ++t)
        ASSERT_NEAR(gainAt(t), 1.0, 1e-6) << t;
    // Released from spike + window on along nominal - 1 e^(-k ln 1000 / 441),
    // seen through the smoother's lag of a few samples.
    auto released = [&](double k) { return nominal - (nominal - 1.0) * std::exp(-k * std::log(1000.0) / 441.0); };
    for (double k : {147.0, 294.0, 441.0}) {
        const auto t = static_cast<std::size_t>(spike + window + k);
        EXPECT_NEAR(gainAt(t), released(k), 0.03) << k;
        EXPECT_LT(gainAt(t), released(k)) << "the smoother lags";
    }
}

} // namespace
} // namespace contraptiontest
