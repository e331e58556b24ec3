// The signal generators as the rest of the system meets them: registered
// under their palette names, with their property tables, reading documents
// within their ranges, and running on a thread that plays the audio thread
// without touching the heap.

#include "GeneratorTestSupport.h"
#include "Portable/Contraptions/RegistrationChecks.h"
#include "Support/AllocationCounter.h"

#include "Portable/Contraptions/SignalGenerators/RissetTonesSP.h"
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "Portable/Contraptions/SignalGenerators/_10HarmonicsSP.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyTableRep.h"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace generatortest {
namespace {

// Puts the test generator, the ten harmonics and the Risset tones through the same four questions:
// is the property table as listed, what are the starting values, are document values clamped, and
// does a running block stay off the heap. The table below drives the first and the last, which
// create each generator by name; the other two construct the classes directly and read their
// fields. The heap test hands the generator to a graph, compiles and configures on the main
// thread, and runs only the blocks on a second one.
struct PropertyExpectation
{
    const char* name;
    int32_t typeCode;
    // Both limits are given in every row, because the first test requires each property here to be
    // a ScalarProperty.
    double minimum;
    double maximum;
};

const struct
{
    const char* shortName;
    const char* fullName;
    // The number of scratch vectors the processor must report; of the three, only RissetTones asks
    // for one.
    int32_t scratch;
    std::vector<PropertyExpectation> properties;
} generators[] = {
    {"TestGen",
     "Signal Generators.TestGen",
     0,
     {{"Amplitude", doublePropertyType, 0.0, 1.0},
      {"Frequency", doublePropertyType, 10.0, 20000.0},
      {"Waveform", enumPropertyType, 0.0, 1.0}}},
    {"10Harmonics",
     "Signal Generators.10Harmonics",
     0,
     {{"Frequency", doublePropertyType, 20.0, 2000.0},
      {"Gain", doublePropertyType, 0.0, 1.0},
      {"Amp_1", doublePropertyType, 0.0, 1.0},
      {"Amp_2", doublePropertyType, 0.0, 1.0},
      {"Amp_3", doublePropertyType, 0.0, 1.0},
      {"Amp_4", doublePropertyType, 0.0, 1.0},
      {"Amp_5", doublePropertyType, 0.0, 1.0},
      {"Amp_6", doublePropertyType, 0.0, 1.0},
      {"Amp_7", doublePropertyType, 0.0, 1.0},
      {"Amp_8", doublePropertyType, 0.0, 1.0},
      {"Amp_9", doublePropertyType, 0.0, 1.0},
      {"Amp_10", doublePropertyType, 0.0, 1.0}}},
    {"RissetTones",
     "Signal Generators.RissetTones",
     1,
     {{"Rate", doublePropertyType, -5.0, 5.0},
      {"Spacing", doublePropertyType, std::pow(2.0, 1.0 / 1200.0), 4.0},
      {"Range", rangePropertyType, 20.0, 18000.0},
      {"MaxOscillators", intPropertyType, 1.0, 50.0}}},
};

TEST(SignalGeneratorsRegistration, EveryGeneratorIsBuiltWithItsPortsAndProperties)
{
    // Declared outside the loop so that it outlives each processor built with its address.
    RatePatch patch;
    for (const auto& expected : generators) {
        SCOPED_TRACE(expected.shortName);
        std::unique_ptr<SignalProcessor> built;
        ASSERT_NO_FATAL_FAILURE(contraptiontest::expectRegisteredAndBuilt(
            expected.shortName, expected.fullName, (ContraptionPinCounts{0, 1, 0, 0}), &patch, built));
        EXPECT_EQ(built->audioInletCount(), 0);
        EXPECT_EQ(built->audioOutletCount(), 1);
        EXPECT_EQ(built->scratchVectorCount(), expected.scratch);

        PropertyTableRep& table = built->propertyTable().rep();
        // Stops the test on a mismatch, since the loop below uses the table's count to index the
        // expected rows.
        ASSERT_EQ(table.propertyCount(), static_cast<int32_t>(expected.properties.size()));
        for (int32_t i = 0; i < table.propertyCount(); ++i) {
            const PropertyExpectation& p = expected.properties[static_cast<std::size_t>(i)];
            SCOPED_TRACE(p.name);
            Property* property = table.property(i);
            EXPECT_STREQ(property->name(), p.name);
            // The index a property reports must agree with its position in the table, the same
            // number that documents carry in their index attribute.
            EXPECT_EQ(property->index(), i);
            EXPECT_EQ(property->typeCode(), p.typeCode);
            EXPECT_TRUE(property->isAutomatable());
            auto* scalar = dynamic_cast<ScalarProperty*>(property);
            // Fatal, because the limits are read through this pointer straight away.
            ASSERT_NE(scalar, nullptr);
            EXPECT_DOUBLE_EQ(scalar->minimum(), p.minimum);
            EXPECT_DOUBLE_EQ(scalar->maximum(), p.maximum);
            ASSERT_NO_FATAL_FAILURE(contraptiontest::expectScaleRoundTrip(*scalar, p.minimum, p.maximum));
        }
    }
}

TEST(SignalGeneratorsRegistration, InitialValuesAreTheDocumentedOnes)
{
    RatePatch patch;
    TestGenSP testGen("TestGen", &patch);
    EXPECT_EQ(testGen.amplitude_.value(), 0.0);
    EXPECT_EQ(testGen.frequency_.value(), 440.0);
    EXPECT_EQ(testGen.waveform_.value(), TestGenSP::sine);
    _10HarmonicsSP harmonics("10Harmonics", &patch);
    EXPECT_EQ(harmonics.frequency_.value(), 100.0);
    EXPECT_EQ(harmonics.gain_.value(), 0.0);
    EXPECT_EQ(harmonics.amplitudes_[0].value(), 1.0);
    // Array index h is harmonic h + 1. Only the first has an amplitude at the start, so raising
    // the gain alone gives a single sine.
    for (int32_t h = 1; h < 10; ++h)
        EXPECT_EQ(harmonics.amplitudes_[h].value(), 0.0) << h;
    RissetTonesSP risset("RissetTones", &patch);
    EXPECT_EQ(risset.rate_.value(), 0.1);
    EXPECT_EQ(risset.spacing_.value(), 1.5);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside Range{...} would otherwise split the macro's arguments.
    EXPECT_EQ(risset.range_.value(), (Range{80.0f, 4000.0f}));
    EXPECT_EQ(risset.maxOscillators_.value(), 10);
    // Runs over all slotCount_ slots, not just the 10 that maxOscillators_ starts with. The ladder
    // rises in equal steps of 100: slot 0 at 100, slot 1 at 200, slot 2 at 300.
    for (int32_t i = 0; i < RissetTonesSP::slotCount_; ++i)
        EXPECT_EQ(risset.slot(i).frequency, 100.0 * (i + 1)) << i;
}

// The value goes in unescaped, which lets a caller pass nested elements, as the Range property
// does with its min and max.
std::string property(int index, const char* name, const std::string& value)
{
    return "<property index=\"" + std::to_string(index) + "\" name=\"" + name + "\">" + value + "</property>";
}

TEST(SignalGeneratorsRegistration, DocumentValuesAreHeldToThePropertyRanges)
{
    RatePatch patch;
    TestGenSP testGen("TestGen", &patch);
    // One value falls below its range and two lie above: -3 becomes 0, 99999 becomes 20000, and 7
    // becomes 1, the highest waveform number.
    auto xml = testsupport::parseXml(
        "<contraption class=\"TestGen\"><properties>" + property(0, "Amplitude", "<double>-3</double>") +
        property(1, "Frequency", "<double>99999</double>") + property(2, "Waveform", "<enum>7</enum>") +
        "</properties></contraption>");
    testGen.readXmlContent(xml.root);
    EXPECT_EQ(testGen.amplitude_.value(), 0.0);
    EXPECT_EQ(testGen.frequency_.value(), 20000.0);
    EXPECT_EQ(testGen.waveform_.value(), 1);

    _10HarmonicsSP harmonics("10Harmonics", &patch);
    xml = testsupport::parseXml("<contraption class=\"10Harmonics\"><properties>" +
                                property(0, "Frequency", "<double>1</double>") +
                                property(11, "Amp_10", "<double>5</double>") + "</properties></contraption>");
    harmonics.readXmlContent(xml.root);
    EXPECT_EQ(harmonics.frequency_.value(), 20.0);
    // Frequency and Gain come first in the table, so an amplitude's property index is its array
    // index plus 2: Amp_10 is property 11 and amplitudes_[9].
    EXPECT_EQ(harmonics.amplitudes_[9].value(), 1.0);

    RissetTonesSP risset("RissetTones", &patch);
    xml = testsupport::parseXml(
        "<contraption class=\"RissetTones\"><properties>" + property(0, "Rate", "<double>-50</double>") +
        property(1, "Spacing", "<double>0.5</double>") +
        property(2, "Range", "<range><min>1</min><max>1e9</max></range>") +
        property(3, "MaxOscillators", "<int>500</int>") + "</properties></contraption>");
    risset.readXmlContent(xml.root);
    EXPECT_EQ(risset.rate_.value(), -5.0);
    // The lower limit is a frequency ratio of one cent, about 1.000578, so 0.5 is raised to just
    // above 1.
    EXPECT_DOUBLE_EQ(risset.spacing_.value(), std::pow(2.0, 1.0 / 1200.0));
    // The two ends are clamped separately: 1 comes up to 20 and 1e9 comes down to 18000.
    EXPECT_EQ(risset.range_.value(), (Range{20.0f, 18000.0f}));
    EXPECT_EQ(risset.maxOscillators_.value(), 50);
}

// As the schedule runs a contraption at its first use: it joins the patch,
// is reset, then updated and processed block after block, here on a thread
// that plays the audio thread and must not allocate or free.
TEST(SignalGeneratorsRegistration, EachRunsOnTheAudioThreadWithoutTheHeap)
{
    for (const auto& expected : generators) {
        SCOPED_TRACE(expected.shortName);
        // Every round begins from reset process-wide state, so a generator does not inherit what
        // the round before it left; the call after the loop does the same for later tests.
        graphtest::resetProcessWideState();
        RatePatch patch;
        graphtest::TestGraph graph;
        std::unique_ptr<SignalProcessor> built(
            Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf(expected.shortName), &patch));
        // Ownership passes to the graph at addNode, which leaves built empty. This pointer stays
        // usable for as long as the graph lives, which is to the end of the round.
        SignalProcessor* contraption = built.get();
        contraption->setSampleRate(48000.0);
        contraption->activate();
        graph.graph_.addNode(std::move(built));
        graphtest::TestSP* sink = graph.add("sink", {1, 0, 0, 0});
        graph.connect(contraption, 0, sink, 0);
        // Loud settings, so that every path runs: all harmonics, the noise,
        // a full ladder.
        PropertyTableRep& table = contraption->propertyTable().rep();
        // A maximum above 1 is quartered, so TestGen's frequency becomes 5000 and the harmonics'
        // 500; the other doubles are set to 1. Properties that are not a DoubleProperty keep their
        // starting values.
        for (int32_t i = 0; i < table.propertyCount(); ++i)
            if (auto* value = dynamic_cast<DoubleProperty*>(table.property(i)))
                value->setValue(value->maximum() > 1.0 ? value->maximum() / 4.0 : 1.0);
        // Obtained before the thread starts, so that the work of making the schedule stays out of
        // the counts.
        SequentialGraphEvaluationSchedule& schedule = graph.schedule();

        float largest = 0.0f;
        int64_t allocations = -1;
        int64_t frees = -1;
        std::thread audio([&] {
            AllocationCountingScope audioThread;
            for (int32_t block = 0; block < 200; ++block) {
                // Halfway through, TestGen turns from sine to noise, giving 100 blocks of each.
                // The change is made inside the counting scope, so setting the property must not
                // use the heap either.
                if (block == 100)
                    if (auto* testGen = dynamic_cast<TestGenSP*>(contraption))
                        testGen->waveform_.setValue(TestGenSP::noise);
                // Lengths run 64, 32, 32 and repeat, so the generators meet a change of block
                // length while running. The length is set before the update and the run, which
                // both belong to the same block.
                SignalVector::setCurrentVectorLength(block % 3 == 0 ? 64 : 32);
                schedule.updateParameters(0.0f, 1.0f);
                schedule.run();
                // The outlet's level is taken less 1, so a stored 1.25 counts as 0.25 and a stored
                // 1 as silence. The check after the join asks for something above that.
                largest = std::max(largest, contraption->outletLevelRecords()[0].level_.load() - 1.0f);
            }
            allocations = audioThread.allocations();
            frees = audioThread.frees();
        });
        audio.join();
        EXPECT_TRUE(schedule.hasRun());
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(frees, 0);
        EXPECT_GT(largest, 0.0f) << "it made a sound";
        // Called while the graph still owns the processor; at the closing brace the graph goes,
        // and the pointer with it.
        contraption->deactivate();
    }
    graphtest::resetProcessWideState();
}

} // namespace
} // namespace generatortest
