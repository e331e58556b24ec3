// The noise gate on sox-made fixtures: hysteresis between the thresholds,
// opening at the first key sample over the upper one, closing exactly when
// the level held over HoldTime has fallen below the lower one, ducking, the
// thresholds' order, the ramps after a reset, and bypass.

#include "Portable/Contraptions/Dynamics/SoxFixtures.h"

#include "Portable/Contraptions/Dynamics/NoiseGateSP.h"

#include <cmath>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

constexpr double rate = 44100.0;
constexpr float mainLevel = 0.3f;

// A mono gate with a steady main input and the given key.
struct GateRig : ContraptionRig
{
    explicit GateRig(const std::vector<float>& key) : ContraptionRig("MNoiseGate", rate)
    {
        play(0, std::vector<float>(key.size(), mainLevel));
        play(1, key);
    }
    NoiseGateSP& gate() { return as<NoiseGateSP>(); }
};

// The first index from `from` on where out differs from its value at
// `from` by more than tolerance; out.size() if none.
std::size_t firstChange(const std::vector<float>& out, std::size_t from, float tolerance)
{
    for (std::size_t i = from; i < out.size(); ++i)
        if (std::fabs(out[i] - out[from]) > tolerance)
            return i;
    return out.size();
}

TEST(NoiseGate, BetweenTheThresholdsTheStateStays)
{
    // Closed: a key at 0.122 opens nothing.
    {
        const std::vector<float> key = soxLevel(0.122, 0.5, rate);
        GateRig rig(key);
        const std::vector<float> out = rig.render0(key.size());
        EXPECT_FALSE(rig.gate().isOpen());
        for (float sample : out)
            ASSERT_LT(std::fabs(sample), 1e-6f);
    }
    // Open: after 0.5 a key at 0.122 closes nothing.
    {
        const std::vector<float> key = concatenated({soxLevel(0.5, 0.2, rate), soxLevel(0.122, 0.5, rate)});
        GateRig rig(key);
        const std::vector<float> out = rig.render0(key.size());
        EXPECT_TRUE(rig.gate().isOpen());
        EXPECT_NEAR(out.back(), mainLevel, 1e-6f);
    }
}

TEST(NoiseGate, ABurstOpensAndTheGateClosesAfterTheHold)
{
    const std::vector<float> key = concatenated({soxLevel(0.0, 0.1, rate), soxTone(1000.0, 0.5, 0.1, rate),
                                                 soxLevel(0.0, 0.5, rate)});
    std::size_t firstLoud = 0;
    while (std::fabs(key[firstLoud]) < 0.125f)
        ++firstLoud;
    std::size_t lastOverLow = key.size() - 1;
    while (std::fabs(key[lastOverLow]) < 0.12f)
        --lastOverLow;
    GateRig rig(key);
    const std::vector<float> out = rig.render0(key.size(), {64, 17, 3});
    // 20 ms at 44.1 kHz.
    const uint32_t window = 882;
    EXPECT_EQ(rig.gate().holdWindow(), window);

    EXPECT_EQ(firstChange(out, 0, 1e-6f), firstLoud) << "opens on the first sample over 0.125";
    // Rises towards InputGain with the attack (60 dB in 3 ms, then the
    // smoother): open well within 10 ms.
    EXPECT_NEAR(out[firstLoud + 441], mainLevel, 1e-3f);
    // The last sample over 0.12 leaves the hold window w - 1 samples later.
    const std::size_t closing = lastOverLow + window;
    EXPECT_EQ(firstChange(out, lastOverLow, 1e-6f), closing);
    EXPECT_FALSE(rig.gate().isOpen());
    // Falls with the release (60 dB in 30 ms) towards Range x InputGain = 0.
    EXPECT_LT(out[closing + 2646], mainLevel * 1e-2f);
    EXPECT_LT(std::fabs(out.back()), 1e-6f);
}

TEST(NoiseGate, ModeOneDucksToTheRange)
{
    const std::vector<float> key =
        concatenated({soxLevel(0.0, 0.2, rate), soxTone(800.0, 0.6, 0.3, rate), soxLevel(0.0, 0.3, rate)});
    GateRig rig(key);
    rig.gate().mode_.setValue(1);
    rig.gate().range_.setValue(0.25);
    const std::vector<float> out = rig.render0(key.size());
    const std::size_t quietEnd = 8820;
    const std::size_t loudEnd = quietEnd + 13230;
    EXPECT_NEAR(out[quietEnd - 1], mainLevel, 1e-5f) << "no key: full gain";
    EXPECT_NEAR(out[loudEnd - 1], 0.25f * mainLevel, 1e-5f) << "a loud key: attenuated to a quarter";
    EXPECT_NEAR(out.back(), mainLevel, 1e-4f);
}

TEST(NoiseGate, TheSmallerThresholdCloses)
{
    // {0.3, 0.2}: both thresholds are 0.2.
    const std::vector<float> key =
        concatenated({soxLevel(0.25, 0.2, rate), soxLevel(0.21, 0.2, rate), soxLevel(0.19, 0.2, rate)});
    GateRig rig(key);
    rig.gate().threshold_.setValue(Range{0.3f, 0.2f});
    const std::size_t part = 8820;
    rig.render0(part);
    EXPECT_TRUE(rig.gate().isOpen()) << "0.25 reaches 0.2";
    rig.render0(part);
    EXPECT_TRUE(rig.gate().isOpen());
    rig.render0(part);
    EXPECT_FALSE(rig.gate().isOpen()) << "0.19 is below 0.2";
}

// After a reset both ramps start from their rest values and glide to the
// current Range and InputGain over 5 ms (220 samples at 44.1 kHz, the last
// 28 stretched over the fourth block).
TEST(NoiseGate, AfterAResetTheFloorGlidesToTheRange)
{
    const std::vector<float> key(4096, 0.0f);
    GateRig rig(key);
    rig.gate().range_.setValue(0.5);
    const std::vector<float> out = rig.render0(key.size());
    const double floor = 0.5 * mainLevel;
    EXPECT_NEAR(out[0], 0.0, 1e-7);
    EXPECT_NEAR(out[100], floor * 100.0 / 220.0, 1e-6);
    EXPECT_NEAR(out[191], floor * 191.0 / 220.0, 1e-6);
    EXPECT_NEAR(out[300], floor, 1e-7);
    EXPECT_EQ(rig.gate().floorRamp().samplesLeft_, 0);
    EXPECT_EQ(rig.gate().openRamp().target_, 0.5);
}

TEST(NoiseGate, BypassPassesTheMainInputsBitForBit)
{
    const std::vector<float> left = soxTone(220.0, 0.05, 0.3, rate);
    const std::vector<float> right = soxTone(330.0, 0.5, 0.3, rate);
    ContraptionRig rig("SNoiseGate", rate, {true, true, false});
    auto& gate = rig.as<NoiseGateSP>();
    gate.bypass_.setValue(true);
    rig.play(0, left);
    rig.play(1, right);
    const auto out = rig.render(left.size(), {64, 7});
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(out[0][i], left[i]) << i;
        ASSERT_EQ(out[1][i], right[i]) << i;
    }
    // Without a key, the louder main input opened it; both key meters ran.
    EXPECT_TRUE(gate.isOpen());
    EXPECT_NEAR(gate.keyLevel0_.value().high, 0.05f, 1e-3f);
    EXPECT_NEAR(gate.keyLevel1_.value().high, 0.5f, 1e-3f);
}

} // namespace
} // namespace contraptiontest
