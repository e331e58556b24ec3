// The sequenced generators as the rest of the system meets them: registered
// under their palette names with their pin counts, their property tables in
// order, documents held to the ranges, and a running clock's blocks played
// on a thread that must not touch the heap.

#include "SequencerTestSupport.h"

#include "Portable/Contraptions/RegistrationChecks.h"
#include "Portable/Contraptions/SignalGenerators/ArpeggiatorSP.h"
#include "Portable/Contraptions/SignalGenerators/BasslineSP.h"
#include "Portable/Contraptions/SignalGenerators/DrumsSP.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Support/AllocationCounter.h"
#include "Support/XmlTextSupport.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace sequencertest {
namespace {

// Holds the arpeggiator, the bassline and the drums against a table written out by hand, where a
// row is one property's name, type and limits and its place in the list is its index. The first
// test builds each generator by name through a shared helper and walks its property table beside
// the rows. The two middle tests construct the processors directly, to read their fields after
// construction and after a document. The last takes just the name and inlet count from the table
// and renders on a second thread inside a counting scope.
struct Expected
{
    const char* name;
    int32_t typeCode;
    // Rows such as {"Mute", boolPropertyType} leave both limits at 0. Limits are compared only
    // where the property casts to ScalarProperty, so for other types they are not read.
    double minimum = 0.0;
    double maximum = 0.0;
};

// The drum rows are grouped by kind and not by drum: three general properties, then eight files,
// eight volumes, eight enables and the pattern, 28 in all. File_1 is therefore index 3, Volume_1
// index 11, Enable_1 index 19 and Pattern index 27.
std::vector<Expected> drumProperties()
{
    std::vector<Expected> p = {{"Volume", doublePropertyType, 0.0, 1.0},
                               {"Mute", boolPropertyType},
                               {"Gate1And2", boolPropertyType}};
    // Expected keeps only the pointer to a name. String literals last for the whole program, so
    // the returned rows stay valid; names put together in a local std::string would dangle once
    // the function returned.
    static const char* const files[] = {"File_1", "File_2", "File_3", "File_4",
                                        "File_5", "File_6", "File_7", "File_8"};
    static const char* const volumes[] = {"Volume_1", "Volume_2", "Volume_3", "Volume_4",
                                          "Volume_5", "Volume_6", "Volume_7", "Volume_8"};
    static const char* const enables[] = {"Enable_1", "Enable_2", "Enable_3", "Enable_4",
                                          "Enable_5", "Enable_6", "Enable_7", "Enable_8"};
    for (const char* name : files)
        p.push_back({name, samplePropertyType});
    for (const char* name : volumes)
        p.push_back({name, doublePropertyType, 0.0, 1.0});
    for (const char* name : enables)
        p.push_back({name, boolPropertyType});
    p.push_back({"Pattern", patternPropertyType});
    return p;
}

const struct
{
    const char* shortName;
    const char* fullName;
    ContraptionPinCounts pins;
    // Compared whole with the string the new pattern reports, so both the number and the order of
    // the letters count. For the drums it is "ts" followed by eight "tr" pairs.
    const char* channelTypes;
    // Order matters: row i is compared with table.property(i). The document test below uses the
    // same positions, Glide being 8 for the arpeggiator and LFORate 9 for the bassline.
    std::vector<Expected> properties;
} sequencers[] = {
    {"Arpeggiator",
     "Signal Generators.Arpeggiator",
     {0, 1, 0, 0},
     "tstt",
     {{"Volume", doublePropertyType, 0.0, 1.0},
      {"Mute", boolPropertyType},
      {"Osc1Waveform", enumPropertyType, 0.0, 2.0},
      {"Osc2Waveform", enumPropertyType, 0.0, 2.0},
      {"Osc2Transpose", doublePropertyType, 0.0, 24.0},
      {"DetuneAmount", doublePropertyType, 0.0, 1.0},
      {"OscBalance", doublePropertyType, 0.0, 1.0},
      {"OscFeedback", doublePropertyType, 0.0, 1.0},
      {"Glide", doublePropertyType, 0.0001, 1.0},
      {"Direction", enumPropertyType, 0.0, 3.0},
      {"BaseOctave", intPropertyType, 1.0, 8.0},
      {"CycleTranspose", intPropertyType, 1.0, 12.0},
      {"Range", intPropertyType, 1.0, 8.0},
      {"RandomSkip", doublePropertyType, 0.0, 1.0},
      {"RandomRepeat", doublePropertyType, 0.0, 1.0},
      {"CycleLength", intPropertyType, 0.0, 1024.0},
      {"PitchSet", intPropertyType, 0.0, 4294967295.0},
      {"Pattern", patternPropertyType}}},
    {"Bassline",
     "Signal Generators.Bassline",
     {1, 1, 0, 0},
     "tsbm",
     {{"Volume", doublePropertyType, 0.0, 1.0},
      {"Mute", boolPropertyType},
      {"Waveform", enumPropertyType, 0.0, 1.0},
      {"CutoffFreq", doublePropertyType, 0.0, 1.0},
      {"Resonance", doublePropertyType, 0.0, 1.0},
      {"EnvMod", doublePropertyType, 0.0, 1.0},
      {"Decay", doublePropertyType, 0.0, 1.0},
      {"Accent", doublePropertyType, 0.0, 1.0},
      {"Overdrive", doublePropertyType, 0.0, 1.0},
      {"LFORate", doublePropertyType, 0.1, 1.0},
      {"LFODepth", doublePropertyType, 0.0, 1.0},
      {"Pattern", patternPropertyType}}},
    {"Drums", "Signal Generators.Drums", {0, 1, 0, 0}, "tstrtrtrtrtrtrtrtr", drumProperties()},
};

TEST(SequencerRegistration, EachIsBuiltWithItsPinsPropertiesAndPattern)
{
    contraptiontest::RatedPatch patch(48000.0);
    for (const auto& expected : sequencers) {
        SCOPED_TRACE(expected.shortName);
        std::unique_ptr<SignalProcessor> built;
        // A fatal failure inside the helper returns only from the helper. The wrapper ends this
        // test as well, so the lines below never go on to dereference a pointer that was not
        // filled.
        ASSERT_NO_FATAL_FAILURE(
            contraptiontest::expectRegisteredAndBuilt(expected.shortName, expected.fullName, expected.pins, &patch, built));
        EXPECT_EQ(built->audioInletCount(), expected.pins.audioInlets);
        EXPECT_EQ(built->audioOutletCount(), 1);
        EXPECT_EQ(built->scratchVectorCount(), 0);
        PropertyTableRep& table = built->propertyTable().rep();
        // Fatal because the loop runs to the table's count and indexes the expected rows with it:
        // one property too many would read past the end of the vector.
        ASSERT_EQ(table.propertyCount(), static_cast<int32_t>(expected.properties.size()));
        for (int32_t i = 0; i < table.propertyCount(); ++i) {
            const Expected& p = expected.properties[static_cast<std::size_t>(i)];
            SCOPED_TRACE(p.name);
            Property* property = table.property(i);
            EXPECT_STREQ(property->name(), p.name);
            EXPECT_EQ(property->typeCode(), p.typeCode);
            // PitchSet is the one property expected not to be controllable. The std::string makes
            // this a comparison of characters; == on two char pointers would compare addresses.
            EXPECT_EQ(property->isControllable(), std::string(p.name) != "PitchSet");
            // The cast picks out the properties that have limits. PitchSet's upper limit of
            // 4294967295 needs 32 bits, which a double holds exactly, so one pair of double fields
            // serves the int, enum and double rows alike.
            if (auto* scalar = dynamic_cast<ScalarProperty*>(property)) {
                EXPECT_DOUBLE_EQ(scalar->minimum(), p.minimum);
                EXPECT_DOUBLE_EQ(scalar->maximum(), p.maximum);
            }
            if (auto* pattern = dynamic_cast<PatternProperty*>(property)) {
                const Pattern* value = pattern->valueCell().get();
                // Fatal, as the next lines read through the pointer; the time signatures are
                // tested in the same way before their points are counted. A new pattern must
                // already carry exactly one time signature.
                ASSERT_NE(value, nullptr);
                EXPECT_EQ(value->channelTypes(), expected.channelTypes);
                ASSERT_NE(value->timeSignatures(), nullptr);
                EXPECT_EQ(value->timeSignatures()->pointCount(), 1);
            }
        }
    }
}

// Comparisons are exact on purpose of the values: these are constants stored at construction, not
// results of arithmetic, so a tolerance would only hide a changed default.
TEST(SequencerRegistration, NewOnesHoldTheDocumentedValuesAndPatterns)
{
    contraptiontest::RatedPatch patch(48000.0);
    ArpeggiatorSP arp("Arpeggiator", &patch);
    EXPECT_EQ(arp.volume_.value(), 0.0);
    EXPECT_EQ(arp.osc1Waveform_.value(), 1);
    EXPECT_EQ(arp.detuneAmount_.value(), 0.05);
    EXPECT_EQ(arp.glide_.value(), 0.2);
    EXPECT_EQ(arp.baseOctave_.value(), 4);
    EXPECT_EQ(arp.cycleTranspose_.value(), 12);
    EXPECT_EQ(arp.pitchSet_.value(), 145);
    const Pattern* arpPattern = arp.pattern_.valueCell().get();
    EXPECT_EQ(arpPattern->duration(), 192.0);
    // A duration of 192 at 6 ticks a step gives 32 steps. Each step takes two characters in the
    // matrix text, so the expected string is 64 characters long.
    EXPECT_EQ(arpPattern->matrixResolution()->ticks(), 6.0);
    std::string steps;
    for (int i = 0; i < 32; ++i)
        steps += "x ";
    EXPECT_EQ(*arpPattern->matrixText(1), steps);

    BasslineSP bass("Bassline", &patch);
    EXPECT_EQ(bass.volume_.value(), 0.0);
    EXPECT_EQ(bass.cutoffFreq_.value(), 0.5);
    EXPECT_EQ(bass.lfoRate_.value(), 0.1) << "the bottom of its range";
    const Pattern* bassPattern = bass.pattern_.valueCell().get();
    EXPECT_EQ(bassPattern->duration(), 96.0);
    // A bassline step takes five characters, "x  24" with two spaces, and nothing separates one
    // step from the next. The 96 ticks hold 16 sixteenths of 6 ticks, so the text is 80 characters
    // long.
    std::string notes;
    for (int i = 0; i < 16; ++i)
        notes += "x  24";
    EXPECT_EQ(*bassPattern->matrixText(1), notes);

    DrumsSP drums("Drums", &patch);
    EXPECT_EQ(drums.volume_.value(), 0.0);
    for (int32_t d = 0; d < DrumsSP::drumCount_; ++d) {
        EXPECT_EQ(drums.drumVolume_[d].value(), 0.0);
        EXPECT_TRUE(drums.enable_[d].value());
        EXPECT_TRUE(drums.file_[d].sample().isNull());
    }
}

TEST(SequencerRegistration, DocumentValuesAreHeldToThePropertyRanges)
{
    contraptiontest::RatedPatch patch(48000.0);
    // The value is pasted in as markup, so the caller supplies the typed element, such as
    // <int>40</int>, and has to match index and name to the property table.
    const auto property = [](int index, const char* name, const std::string& value) {
        return "<property index=\"" + std::to_string(index) + "\" name=\"" + name + "\">" + value + "</property>";
    };
    ArpeggiatorSP arp("Arpeggiator", &patch);
    auto xml = testsupport::parseXml("<contraption class=\"Arpeggiator\"><properties>" +
                                     property(8, "Glide", "<double>0</double>") +
                                     property(12, "Range", "<int>40</int>") +
                                     property(15, "CycleLength", "<int>-7</int>") + "</properties></contraption>");
    arp.readXmlContent(xml.root);
    // Glide is 0.2 on a new arpeggiator, so 0.0001 shows that the element was read as well as
    // raised to the minimum. In the same way 40 comes down to 8 for Range and -7 comes up to 0 for
    // CycleLength.
    EXPECT_EQ(arp.glide_.value(), 0.0001);
    EXPECT_EQ(arp.range_.value(), 8);
    EXPECT_EQ(arp.cycleLength_.value(), 0);

    BasslineSP bass("Bassline", &patch);
    // LFORate, index 9, stands before CutoffFreq, index 3, so this document is not in table order.
    // The 9 given for the cutoff ends at its maximum of 1.
    xml = testsupport::parseXml("<contraption class=\"Bassline\"><properties>" +
                                property(9, "LFORate", "<double>0</double>") +
                                property(3, "CutoffFreq", "<double>9</double>") + "</properties></contraption>");
    bass.readXmlContent(xml.root);
    EXPECT_EQ(bass.lfoRate_.value(), 0.1);
    EXPECT_EQ(bass.cutoffFreq_.value(), 1.0);
}

// Every path of a block with the clock running (pattern starts, bar lines,
// steps, restarts, half-step pulses, hits and fades) on a thread that plays
// the audio thread and must not allocate or free.
TEST(SequencerRegistration, RunningBlocksTouchNoHeap)
{
    for (const auto& expected : sequencers) {
        SCOPED_TRACE(expected.shortName);
        // The bassline's inlet left open: it plays its own oscillator.
        SequencerRig rig(expected.shortName, 48000.0,
                         expected.pins.audioInlets > 0 ? std::vector<bool>{false} : std::vector<bool>{});
        // The rig holds the contraption by a general type, and the cast selects the settings for
        // the one being run. All edits are finished before the clock starts and before counting
        // begins, since cloning a pattern uses the heap.
        if (auto* arp = dynamic_cast<ArpeggiatorSP*>(rig.contraption_)) {
            arp->volume_.setValue(1.0);
            arp->cycleLength_.setValue(3);
            arp->oscFeedback_.setValue(1.0);
            // Changes the second character of the first step, so the text begins "x-x " where it
            // began "x x ". The edit works on a clone, which editPattern then stores.
            editPattern(arp->pattern_, [](Pattern& p) { (*p.matrixText(1))[1] = '-'; });
        } else if (auto* bass = dynamic_cast<BasslineSP*>(rig.contraption_)) {
            bass->volume_.setValue(1.0);
            bass->lfoDepth_.setValue(1.0);
            bass->overdrive_.setValue(1.0);
        } else if (auto* drums = dynamic_cast<DrumsSP*>(rig.contraption_)) {
            drums->gate1And2_.setValue(true);
            editPattern(drums->pattern_, [](Pattern& p) {
                // Lane n gets a trigger every 1.5 * n ticks: 128 of them in lane 1, 16 in lane 8,
                // and all eight lanes together at 0. Multiples of 1.5 are exact in a double, so
                // the repeated addition does not drift.
                for (int32_t lane = 1; lane <= 8; ++lane)
                    for (double t = 0.0; t < 192.0; t += 1.5 * lane)
                        p.triggerTimepoints(lane)->insertTimepointUnnotified(TriggerTimepoint{t, Trigger{}});
            });
        }
        rig.start();
        // The first block binds the tables and builds nothing after that.
        rig.render(64);
        // Room for all the sink records, and the block lengths, made here:
        // short, odd blocks put events on block edges too.
        rig.render_.outputs_[0].reserve(300000);
        // The samples rendered come to 64 + 200000 + 20000 = 220064, which fits in the 300000
        // reserved above. These vectors are made here because building them inside the thread
        // would be counted.
        const std::vector<int32_t> odd = {64, 17, 3, 44};
        const std::vector<int32_t> single = {64, 1};
        // Starting at -1 makes the checks for 0 fail unless the thread has really stored its
        // counts.
        int64_t allocations = -1;
        int64_t frees = -1;
        std::thread audio([&] {
            AllocationCountingScope audioThread;
            // At 1000 samples a tick this is 200 ticks, longer than the arpeggiator's pattern of
            // 192 and more than twice the bassline's of 96.
            rig.render_.render(200000, odd);
            // Moves the clock while blocks are being counted, so the jump is covered too. The next
            // 20000 samples are 20 ticks, taking the clock from 190 past 192.
            rig.patch_.clock_.setPosition(190.0);
            rig.render_.render(20000, single);
            allocations = audioThread.allocations();
            frees = audioThread.frees();
        });
        // The thread writes plain variables and the rig's output; join is what makes them readable
        // here without a data race. The assertions wait until now because they may allocate.
        audio.join();
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(frees, 0);
        float peak = 0.0f;
        for (float sample : rig.render_.output(0))
            peak = std::max(peak, std::fabs(sample));
        // The drums have no samples here; the synthesisers sound.
        if (std::string(expected.shortName) != "Drums") {
            EXPECT_GT(peak, 0.01f) << "it played";
        }
    }
}

} // namespace
} // namespace sequencertest
