// The mono and stereo buses: the sums they make of connected inlets, checked
// against numpy, in blocks of uneven lengths; their pin names.

#include "Portable/Contraptions/ContraptionRenderSupport.h"

#include "Portable/Contraptions/Buses/BusSP.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

// A different noise for every inlet (a linear congruential sequence).
std::vector<float> noise(int32_t inlet, std::size_t frames)
{
    std::vector<float> samples(frames);
    uint32_t state = 12345u + 7919u * static_cast<uint32_t>(inlet);
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    }
    return samples;
}

struct BusCase
{
    const char* shortName;
    bool stereo;
    int32_t size; // inlets of a mono bus, pairs of a stereo bus
    // One character per inlet, 1 for connected.
    std::string mask;
};

TEST(Buses, SumTheirConnectedInletsAsNumpyDoes)
{
    const std::vector<BusCase> cases = {
        {"M2Bus", false, 2, "11"},
        {"M12Bus", false, 12, "111111111111"},
        // Only inlet 3: the outlet is inlet 3.
        {"M4Bus", false, 4, "0010"},
        {"M6Bus", false, 6, "101001"},
        {"M3Bus", false, 3, "000"},
        {"S2Bus", true, 2, "1111"},
        // Pair 1 whole and the left of pair 2: L = l1 + l2, R = r1 + l2.
        {"S4Bus", true, 4, "11100000"},
        // Only the right inlet of pair 2: both outlets are it.
        {"S6Bus", true, 6, "000100000000"},
        // Half-connected pairs after a whole one, on either side.
        {"S8Bus", true, 8, "0110110000000001"},
        {"S12Bus", true, 12, "111111111111111111111111"},
        {"S3Bus", true, 3, "000000"},
    };
    constexpr std::size_t frames = 1000;
    for (const BusCase& c : cases) {
        SCOPED_TRACE(std::string(c.shortName) + " " + c.mask);
        std::vector<bool> connected;
        for (const char bit : c.mask)
            connected.push_back(bit == '1');
        ContraptionRig rig(c.shortName, 48000.0, connected);
        const int32_t inlets = c.stereo ? 2 * c.size : c.size;
        ASSERT_EQ(rig.contraption_->audioInletCount(), inlets);
        ASSERT_EQ(rig.contraption_->audioOutletCount(), c.stereo ? 2 : 1);

        std::vector<float> allInputs;
        for (int32_t i = 0; i < inlets; ++i) {
            const std::vector<float> samples = noise(i, frames);
            rig.play(i, samples);
            allInputs.insert(allInputs.end(), samples.begin(), samples.end());
        }
        // Blocks of uneven lengths, none crossing a control period.
        const std::vector<std::vector<float>> heard = rig.render(frames, {17, 64, 5});
        std::vector<float> allOutputs;
        for (const auto& outlet : heard) {
            ASSERT_EQ(outlet.size(), frames);
            allOutputs.insert(allOutputs.end(), outlet.begin(), outlet.end());
        }

        ScratchFile inputs("bus_inputs.f32");
        ScratchFile outputs("bus_outputs.f32");
        inputs.write(allInputs);
        outputs.write(allOutputs);
        const std::vector<double> result = testsupport::numberLines(testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Portable/Contraptions/Buses", "bus_check.py") + "' " +
                (c.stereo ? "stereo " : "mono ") + std::to_string(c.size) + " " + c.mask + " '" +
                inputs.path() + "' '" + outputs.path() + "'",
            {"numpy"}));
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[0], 0.0) << "largest difference from the sum";
        EXPECT_EQ(result[1], static_cast<double>(frames));
    }
}

TEST(Buses, NameTheirInletsByNumber)
{
    patchtest::TestPatch patch;
    struct NameCase
    {
        const char* shortName;
        std::vector<std::string> inlets;
        std::vector<std::string> outlets;
    };
    const std::vector<NameCase> cases = {
        // Two mono inlets are not a stereo pair.
        {"M2Bus", {"Input 1", "Input 2"}, {"Output"}},
        {"M3Bus", {"Input 1", "Input 2", "Input 3"}, {"Output"}},
        {"S2Bus",
         {"Input 1 (Left)", "Input 2 (Right)", "Input 3 (Left)", "Input 4 (Right)"},
         {"Output 1 (Left)", "Output 2 (Right)"}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.shortName);
        std::unique_ptr<SignalProcessor> bus(
            Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf(c.shortName), &patch));
        ASSERT_NE(bus, nullptr);
        std::vector<std::string> inlets;
        std::vector<std::string> outlets;
        for (int32_t i = 0; i < bus->audioInletCount(); ++i)
            inlets.push_back(bus->audioInletName(i));
        for (int32_t i = 0; i < bus->audioOutletCount(); ++i)
            outlets.push_back(bus->audioOutletName(i));
        EXPECT_EQ(inlets, c.inlets);
        EXPECT_EQ(outlets, c.outlets);
    }
    std::unique_ptr<SignalProcessor> big(
        Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf("S12Bus"), &patch));
    EXPECT_EQ(big->audioInletName(23), "Input 24 (Right)");
    EXPECT_EQ(big->audioInletName(22), "Input 23 (Left)");
}

} // namespace
} // namespace contraptiontest
