// The dynamics contraptions as the rest of the system meets them: registered
// under their palette names with their pin counts, inlet names and property
// tables, documents read within the ranges, and detectors that come back
// after an input that is not a number.

#include "Portable/Contraptions/Dynamics/SoxFixtures.h"
#include "Portable/Contraptions/PropertyTableExpectations.h"
#include "Portable/Contraptions/RegistrationChecks.h"

#include "Portable/Contraptions/Dynamics/CompressorSP.h"
#include "Portable/Contraptions/Dynamics/LimiterSP.h"
#include "Portable/Contraptions/Dynamics/NoiseGateSP.h"
#include "Support/XmlTextSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

PropertyExpectation level(const char* name, double rest = 0.0)
{
    return {name, rangePropertyType, 0.0, 1.0, rest, rest, true};
}

const std::vector<PropertyExpectation> compressorProperties = {
    {"Bypass", boolPropertyType, 0.0, 0.0, 0.0},
    {"InputGain", doublePropertyType, 0.0, 2.0, 1.0},
    {"MakeupGain", doublePropertyType, 1.0, 1000.0, 1.0},
    {"AutoMakeupGain", boolPropertyType, 0.0, 0.0, 0.0},
    {"AttackTime", doublePropertyType, 0.01, 1000.0, 3.0},
    {"HoldTime", doublePropertyType, 0.001, 1000.0, 0.0},
    {"ReleaseTime", doublePropertyType, 1.0, 10000.0, 30.0},
    {"CompressionRatio", doublePropertyType, 1.0, 50.0, 2.0},
    {"Threshold", doublePropertyType, 0.001, 1.0, 0.1},
    {"KneeWidth", doublePropertyType, 0.01, 60.0, 6.0},
    level("KeyLevel_0"),
    level("KeyLevel_1"),
    level("GainReductionLevel", 1.0),
    level("OutputLevel_0"),
    level("OutputLevel_1"),
};

const std::vector<PropertyExpectation> limiterProperties = {
    {"Bypass", boolPropertyType, 0.0, 0.0, 0.0},
    {"InputGain", doublePropertyType, 6.3095733e-08, 4.0, 1.0},
    {"Threshold", doublePropertyType, 0.05, 1.0, 1.0},
    {"Ceiling", doublePropertyType, 0.05, 1.0, 1.0},
    {"HoldTime", doublePropertyType, 0.001, 1000.0, 0.0},
    {"ReleaseTime", doublePropertyType, 1.0, 500.0, 100.0},
    level("InputLevel_0"),
    level("InputLevel_1"),
    level("GainReductionLevel", 1.0),
    level("OutputLevel_0"),
    level("OutputLevel_1"),
};

const std::vector<PropertyExpectation> gateProperties = {
    {"Bypass", boolPropertyType, 0.0, 0.0, 0.0},
    {"Mode", enumPropertyType, 0.0, 1.0, 0.0},
    {"InputGain", doublePropertyType, 0.0, 2.0, 1.0},
    {"AttackTime", doublePropertyType, 0.01, 1000.0, 3.0},
    {"HoldTime", doublePropertyType, 0.001, 4000.0, 20.0},
    {"ReleaseTime", doublePropertyType, 1.0, 10000.0, 30.0},
    {"Threshold", rangePropertyType, 1e-05, 1.0, 0.12f, 0.125},
    {"Range", doublePropertyType, 0.0, 1.0, 0.0},
    level("KeyLevel_0"),
    level("KeyLevel_1"),
    level("GainReductionLevel", 1.0),
    level("OutputLevel_0"),
    level("OutputLevel_1"),
};

const struct
{
    const char* shortName;
    const char* fullName;
    ContraptionPinCounts counts;
    std::vector<std::string> inlets;
    const std::vector<PropertyExpectation>* properties;
} dynamics[] = {
    {"MCompressor",
     "Dynamics.MCompressor",
     {2, 1, 0, 0},
     {"Input 1 (Main Input)", "Input 2 (Side Chain/Key Input)"},
     &compressorProperties},
    {"SCompressor",
     "Dynamics.SCompressor",
     {4, 2, 0, 0},
     {"Input 1 (Left Main Input)", "Input 2 (Right Main Input)", "Input 3 (Left Side Chain/Key Input)",
      "Input 4 (Right Side Chain/Key Input)"},
     &compressorProperties},
    {"MLimiter", "Dynamics.MLimiter", {1, 1, 0, 0}, {"Input"}, &limiterProperties},
    {"SLimiter", "Dynamics.SLimiter", {2, 2, 0, 0}, {"Input 1 (Left)", "Input 2 (Right)"}, &limiterProperties},
    {"MNoiseGate",
     "Dynamics.MNoiseGate",
     {2, 1, 0, 0},
     {"Input 1 (Main Input)", "Input 2 (Side Chain/Key Input)"},
     &gateProperties},
    {"SNoiseGate",
     "Dynamics.SNoiseGate",
     {3, 2, 0, 0},
     {"Input 1 (Left Main Input)", "Input 2 (Right Main Input)", "Input 3 (Side Chain/Key Input)"},
     &gateProperties},
};

TEST(DynamicsRegistration, EveryTypeIsBuiltWithItsPortsAndProperties)
{
    RatedPatch patch(44100.0);
    for (const auto& expected : dynamics) {
        SCOPED_TRACE(expected.shortName);
        std::unique_ptr<SignalProcessor> built;
        ASSERT_NO_FATAL_FAILURE(
            expectRegisteredAndBuilt(expected.shortName, expected.fullName, expected.counts, &patch, built));
        EXPECT_EQ((ContraptionPinCounts{built->audioInletCount(), built->audioOutletCount(),
                                        built->midiInletCount(), built->midiOutletCount()}),
                  expected.counts);
        EXPECT_EQ(built->scratchVectorCount(), 1);
        for (std::size_t i = 0; i < expected.inlets.size(); ++i)
            EXPECT_EQ(built->audioInletName(static_cast<int32_t>(i)), expected.inlets[i]);
        EXPECT_EQ(built->audioOutletName(0), expected.counts.audioOutlets == 1 ? "Output" : "Output 1 (Left)");
        expectPropertyTable(*built, *expected.properties);
    }
}

std::string property(int index, const char* name, const std::string& value)
{
    return "<property index=\"" + std::to_string(index) + "\" name=\"" + name + "\">" + value + "</property>";
}

TEST(DynamicsRegistration, DocumentValuesAreHeldToThePropertyRanges)
{
    RatedPatch patch(44100.0);
    CompressorSP compressor("MCompressor", &patch);
    auto xml = testsupport::parseXml("<contraption class=\"MCompressor\"><properties>" +
                                     property(5, "HoldTime", "<double>1e12</double>") +
                                     property(8, "Threshold", "<double>0</double>") + "</properties></contraption>");
    compressor.readXmlContent(xml.root);
    EXPECT_EQ(compressor.holdTime_.value(), 1000.0);
    EXPECT_EQ(compressor.threshold_.value(), 0.001);

    NoiseGateSP gate("SNoiseGate", &patch);
    xml = testsupport::parseXml("<contraption class=\"SNoiseGate\"><properties>" +
                                property(4, "HoldTime", "<double>1e12</double>") +
                                property(6, "Threshold", "<range><min>0</min><max>7</max></range>") +
                                "</properties></contraption>");
    gate.readXmlContent(xml.root);
    EXPECT_EQ(gate.holdTime_.value(), 4000.0);
    EXPECT_EQ(gate.threshold_.value(), (Range{1e-05f, 1.0f}));
}

// The longest hold fits at the highest sample rate the engine offers, and
// values written past the ranges (by automation that does not clamp) reach
// the hold windows clamped: nothing asserts on the audio thread.
TEST(DynamicsRegistration, HoldWindowsFitTheLongestHoldAtTheHighestRate)
{
    for (const char* name : {"MCompressor", "MLimiter", "MNoiseGate"}) {
        SCOPED_TRACE(name);
        ContraptionRig rig(name, 384000.0);
        PropertyTableRep& table = rig.contraption_->propertyTable().rep();
        for (int32_t i = 0; i < table.propertyCount(); ++i)
            if (std::string(table.property(i)->name()) == "HoldTime")
                dynamic_cast<DoubleProperty&>(*table.property(i)).setValue(1e9);
        rig.render(128);
        uint32_t window = 0;
        if (auto* compressor = dynamic_cast<CompressorSP*>(rig.contraption_))
            window = compressor->holdWindow();
        else if (auto* limiter = dynamic_cast<LimiterSP*>(rig.contraption_))
            window = limiter->holdWindow();
        else
            window = dynamic_cast<NoiseGateSP&>(*rig.contraption_).holdWindow();
        const uint32_t expected = std::string(name) == "MCompressor" ? 384000u
                                  : std::string(name) == "MLimiter" ? 384065u
                                                                    : 1536000u;
        EXPECT_EQ(window, expected);
    }
}

// A NaN or an infinity at an input must not poison the detectors for ever:
// once the inputs are numbers again, the outputs are too, and the detector
// answers a loud key again.
TEST(DynamicsRegistration, DetectorsRecoverFromInputsThatAreNotNumbers)
{
    for (const auto& expected : dynamics) {
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(std::string(expected.shortName) + (std::isnan(bad) ? " NaN" : " infinity"));
            ContraptionRig rig(expected.shortName, 44100.0);
            std::vector<float> input(64 * 20, 0.05f);
            input[300] = bad;
            for (int32_t c = 0; c < rig.contraption_->audioInletCount(); ++c)
                rig.play(c, input);
            rig.render(input.size(), {64, 13});
            // A quiet steady input, then a loud one: both come out finite,
            // and the loud one is treated differently from the quiet one.
            std::vector<float> quiet(22050, 0.05f);
            std::vector<float> loud(22050, 1.8f);
            for (int32_t c = 0; c < rig.contraption_->audioInletCount(); ++c)
                rig.play(c, concatenated({quiet, loud}));
            const bool gate = std::string(expected.shortName).find("NoiseGate") != std::string::npos;
            const auto after = rig.render(quiet.size() + loud.size());
            for (const auto& outlet : after) {
                for (float sample : outlet)
                    ASSERT_TRUE(std::isfinite(sample));
                const double quietGain = outlet[quiet.size() - 1] / 0.05;
                const double loudGain = outlet.back() / 1.8;
                if (gate) {
                    EXPECT_NEAR(quietGain, 0.0, 1e-3) << "closed below the threshold";
                    EXPECT_NEAR(loudGain, 1.0, 1e-3) << "open above it";
                } else {
                    EXPECT_GT(quietGain, 0.5);
                    EXPECT_LT(loudGain, 0.9 * quietGain) << "the loud input is reduced";
                }
            }
        }
    }
}

} // namespace
} // namespace contraptiontest
