// The effects as the rest of the system meets them: registered under their
// palette names with their pin counts and port names, with their property
// tables and defaults, reading documents within their ranges, and running
// with demanding settings on a thread that plays the audio thread without
// touching the heap.

#include "EffectTestSupport.h"
#include "Portable/Contraptions/RegistrationChecks.h"
#include "Support/AllocationCounter.h"
#include "Support/ForcedStores.h"

#include "Portable/Contraptions/Effects/PulseCombSP.h"
#include "Portable/Contraptions/Effects/SDelaySP.h"
#include "Portable/Contraptions/Effects/SSpatSP.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/dsp/DelayLine.h"

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace effecttest {
namespace {

// A property's expected name, type, range and default. Non-scalar
// properties give no range; a rhythmic unit's default is the patch's 1/16.
struct PropertyExpectation
{
    // Compared as text and printed in failure traces. The struct keeps only the pointer, so the
    // characters must outlive the table: literals do, and names built at run time need static
    // storage.
    const char* name;
    int32_t typeCode;
    // NaN means no bounds are expected and the range checks are skipped; only the minimum is
    // looked at for this. Enums and the FrequencyRange rows do give bounds, so those properties
    // must be ScalarProperty objects too.
    double minimum = NAN;
    double maximum = NAN;
    // One double stands for several kinds: an enum's number, a bool as zero or non-zero, a range's
    // lower bound.
    double defaultValue = NAN;
    double defaultHigh = NAN; // a range's upper bound
    const char* defaultText = nullptr;
};

// One row of the table: what an effect must look like from outside. The first test compares it
// with the built object, and the heap test uses only the short name to create the effect.
struct EffectExpectation
{
    // Also the key by which the factory finds the effect, so it must match the registration
    // exactly.
    const char* shortName;
    const char* fullName;
    ContraptionPinCounts pins;
    int32_t scratch;
    std::vector<std::string> inlets;
    std::vector<std::string> outlets;
    std::vector<PropertyExpectation> properties;
};

constexpr int32_t D = doublePropertyType;
constexpr int32_t E = enumPropertyType;
constexpr int32_t U = rhythmicUnitPropertyType;

// The table is built at the first call and lives until the process ends, so both tests can hold
// references into it. Property rows are positional: name, type, minimum, maximum, default, upper
// default, text. PathSegments therefore needs four NANs before its text. Their order is checked as
// well, because row i is compared with property i.
const std::vector<EffectExpectation>& effects()
{
    static const std::vector<EffectExpectation> expected = {
        {"DigiGrunge", "Effects.DigiGrunge", {1, 1, 0, 0}, 0, {"Input"}, {"Output"},
         {{"InputGain", D, 0, 2, 1}, {"BitDepth", D, 1, 24, 24}, {"Decimation", D, 1, 100, 1}}},
        {"Flanger", "Effects.Flanger", {1, 1, 0, 0}, 0, {"Input"}, {"Output"},
         {{"FrequencyRange", rangePropertyType, 20, 4000, 440, 1600},
          {"Rate", D, 0.001, 100, 1},
          {"Feedback", D, 0, 0.95, 0.9},
          {"WetDryMix", D, 0, 1, 0.7}}},
        {"FrequencyShifter", "Effects.FrequencyShifter", {1, 1, 0, 0}, 0, {"Input"}, {"Output"},
         {{"ShiftFrequency", D, -20000, 20000, 1}, {"WetDryMix", D, 0, 1, 0.5}}},
        {"NastyReverb", "Effects.NastyReverb", {1, 2, 0, 0}, 3, {"Input"},
         {"Output 1 (Left)", "Output 2 (Right)"},
         {{"ReverbTime", D, 0.1, 10, 1}, {"WetDryMix", D, 0, 1, 0.5}}},
        {"Phaser", "Effects.Phaser", {1, 1, 0, 0}, 0, {"Input"}, {"Output"},
         {{"FrequencyRange", rangePropertyType, 20, 4000, 440, 1600},
          {"Rate", D, 0.001, 100, 0.55},
          {"Feedback", D, 0, 0.95, 0.7},
          {"Depth", D, 0, 1, 1}}},
        {"PulseComb", "Effects.PulseComb", {1, 1, 0, 0}, 0, {"Input"}, {"Output"},
         {{"Frequency", D, 1, 2000, 20},
          {"FrequencyQuantizeUnit", U},
          {"FrequencyQuantizeMultiplier", D, 0, 1024, 1},
          {"FrequencyQuantizeAmount", D, 0, 1, 0},
          {"DutyCycle", D, 0.001, 1, 0.3},
          {"Smoothing", D, 0, 1, 1},
          {"Transpose", D, 0.25, 4, 1},
          {"DecayTime", D, 0, 10, 2},
          {"HoldPeriod", D, 0.0001, 3, 0.0001},
          {"HoldQuantizeUnit", U},
          {"HoldQuantizeMultiplier", D, 0, 1024, 1},
          {"HoldQuantizeAmount", D, 0, 1, 0}}},
        {"RingAM", "Effects.RingAM", {2, 1, 0, 0}, 1, {"Input 1 (Carrier)", "Input 2 (External Modulator)"},
         {"Output"},
         {{"Frequency", D, 20, 1500, 440}, {"AM", boolPropertyType, NAN, NAN, 0}}},
        {"SChorus", "Effects.SChorus", {2, 2, 0, 0}, 4, {"Input 1 (Left)", "Input 2 (Right)"},
         {"Output 1 (Left)", "Output 2 (Right)"},
         {{"MinDelay", D, 1, 10, 3},
          {"DelaySweepDepth", D, 1, 10, 3},
          {"Rate", D, 0.001, 100, 0.2},
          {"RightChannelLFOPhaseOffset", D, -360, 360, 180},
          {"Feedback", D, -0.95, 0.95, 0},
          {"HFRolloffFrequency", D, 400, 20000, 20000},
          {"Stereoness", D, -2, 2, -1.5},
          {"WetDryMix", D, 0, 1, 0.5}}},
        {"SDelay", "Effects.SDelay", {2, 2, 0, 0}, 2, {"Input 1 (Left)", "Input 2 (Right)"},
         {"Output 1 (Left)", "Output 2 (Right)"},
         {{"DelayUnits", E, 0, 1, 0},
          {"ClockSyncedDelayUnit", U},
          {"LeftDelay", D, 0, 2000, 200},
          {"RightDelay", D, 0, 2000, 200},
          {"Feedback", D, 0, 1, 0.3},
          {"WetDryMix", D, 0, 1, 1},
          {"FeedbackMode", E, 0, 3, 1}}},
        {"Shaper", "Effects.Shaper", {1, 1, 0, 0}, 0, {"Input"}, {"Output"}, [] {
             // Builds the 30 rows in a lambda called on the spot: two gains, then Weight_1 to
             // Weight_28.
             std::vector<PropertyExpectation> p = {{"InputGain", D, 0, 1, 0}, {"OutputGain", D, 0, 1, 0}};
             // Static because the rows keep c_str() pointers into these strings after the lambda
             // has returned.
             static std::vector<std::string> names;
             // Finish all the names before taking a pointer to one. A growing vector moves its
             // strings, and a short string may hold its characters inside itself, so pointers
             // taken in a single loop could dangle.
             for (int k = 1; k <= 28; ++k)
                 names.push_back("Weight_" + std::to_string(k));
             for (int k = 1; k <= 28; ++k)
                 p.push_back({names[static_cast<std::size_t>(k - 1)].c_str(), D, 0, 1, k == 1 ? 1.0 : 0.0});
             return p;
         }()},
        {"SSpat", "Effects.SSpat", {1, 3, 0, 0}, 0, {"Input"},
         {"Output 1 (Left)", "Output 2 (Right)", "Output 3 (Reverb Send)"},
         {{"PathSegments", stringPropertyType, NAN, NAN, NAN, NAN, "0,0.5, -0.5,-0.2, 0.5,-0.2"},
          {"PathOriginX", D, -1, 1, 0},
          {"PathOriginY", D, -1, 1, 0},
          {"PathRotation", D, -6.2831852, 6.2831852, 0},
          {"PathScale", D, 0.1, 5, 1},
          {"RateMode", E, 0, 1, 0},
          {"SynchronousPeriod", D, -1024, 1024, 16},
          {"SynchronousPhase", D, -1024, 1024, 0},
          {"SynchronousUnit", U},
          {"Velocity", D, -3, 3, 0.5},
          {"Scale", D, 1, 20, 1},
          {"DopplerAmount", D, 0, 2, 1},
          {"AmplitudeAmount", D, 0, 1, 1},
          {"Separation", D, 1, 10, 1},
          {"ReverbScaling", D, 0.5, 2, 1}}},
    };
    return expected;
}

// Picks the property class from the expected type code and compares exactly, without tolerance.
// The sixteenth is passed in because it comes from the pool of the patch the effect was built
// with.
void expectDefault(Property* property, const PropertyExpectation& p, RhythmicUnitRef sixteenth)
{
    switch (p.typeCode) {
    case doublePropertyType:
        EXPECT_EQ(dynamic_cast<DoubleProperty*>(property)->value(), p.defaultValue);
        break;
    case enumPropertyType:
        EXPECT_EQ(dynamic_cast<EnumProperty*>(property)->value(), p.defaultValue);
        break;
    case boolPropertyType:
        EXPECT_EQ(dynamic_cast<BoolProperty*>(property)->value(), p.defaultValue != 0.0);
        break;
    case rangePropertyType:
        // Range holds floats, so the expected doubles are narrowed first; 440 and 1600 survive
        // that unchanged.
        EXPECT_EQ(dynamic_cast<RangeProperty*>(property)->value(),
                  (Range{static_cast<float>(p.defaultValue), static_cast<float>(p.defaultHigh)}));
        break;
    case stringPropertyType:
        EXPECT_EQ(dynamic_cast<StringProperty*>(property)->value(), p.defaultText);
        break;
    case rhythmicUnitPropertyType:
        EXPECT_EQ(dynamic_cast<RhythmicUnitProperty*>(property)->value(), sixteenth);
        break;
    default:
        // A row of a type without a case fails here instead of passing with its default unchecked.
        ADD_FAILURE() << "no default expected for type " << p.typeCode;
    }
}

TEST(EffectsRegistration, EveryEffectIsBuiltWithItsPortsPropertiesAndDefaults)
{
    ClockPatch patch;
    const RhythmicUnitRef sixteenth = patch.pool_.rhythmicUnit(1, 16, 1, 1);
    // Fixes the tick scale: 6 ticks to a sixteenth make 24 to a quarter note and 96 to a whole
    // note.
    EXPECT_EQ(sixteenth->ticks(), 6.0);
    for (const EffectExpectation& expected : effects()) {
        SCOPED_TRACE(expected.shortName);
        std::unique_ptr<SignalProcessor> built;
        // A fatal assertion inside the helper only returns from the helper. This wrapper ends the
        // test as well, so the lines below do not go on to use an effect that was not built.
        ASSERT_NO_FATAL_FAILURE(contraptiontest::expectRegisteredAndBuilt(expected.shortName, expected.fullName,
                                                                          expected.pins, &patch, built));
        EXPECT_EQ(built->scratchVectorCount(), expected.scratch);
        // The counts are asserted, not just expected, because the loops below index the expected
        // names by the effect's own count.
        ASSERT_EQ(built->audioInletCount(), static_cast<int32_t>(expected.inlets.size()));
        ASSERT_EQ(built->audioOutletCount(), static_cast<int32_t>(expected.outlets.size()));
        for (int32_t i = 0; i < built->audioInletCount(); ++i)
            EXPECT_EQ(built->audioInletName(i), expected.inlets[static_cast<std::size_t>(i)]);
        for (int32_t i = 0; i < built->audioOutletCount(); ++i)
            EXPECT_EQ(built->audioOutletName(i), expected.outlets[static_cast<std::size_t>(i)]);

        PropertyTableRep& table = built->propertyTable().rep();
        // Fatal for the same reason: the loop runs to the table's count and indexes the expected
        // rows with it.
        ASSERT_EQ(table.propertyCount(), static_cast<int32_t>(expected.properties.size()));
        for (int32_t i = 0; i < table.propertyCount(); ++i) {
            const PropertyExpectation& p = expected.properties[static_cast<std::size_t>(i)];
            SCOPED_TRACE(p.name);
            Property* property = table.property(i);
            EXPECT_STREQ(property->name(), p.name);
            EXPECT_EQ(property->index(), i);
            EXPECT_EQ(property->typeCode(), p.typeCode);
            EXPECT_TRUE(property->isAutomatable());
            expectDefault(property, p, sixteenth);
            if (std::isnan(p.minimum))
                continue;
            auto* scalar = dynamic_cast<ScalarProperty*>(property);
            ASSERT_NE(scalar, nullptr);
            EXPECT_DOUBLE_EQ(scalar->minimum(), p.minimum);
            EXPECT_DOUBLE_EQ(scalar->maximum(), p.maximum);
            ASSERT_NO_FATAL_FAILURE(contraptiontest::expectScaleRoundTrip(*scalar, p.minimum, p.maximum));
        }
    }
}

// The value goes in as it stands, unescaped, because callers pass a whole typed element such as
// <enum>9</enum>.
std::string property(int index, const char* name, const std::string& value)
{
    return "<property index=\"" + std::to_string(index) + "\" name=\"" + name + "\">" + value + "</property>";
}

// Each value lies outside its range and must come back as the nearer bound: DelayUnits 9 becomes
// 1, LeftDelay 1e12 becomes 2000, RightDelay -4 becomes 0. The rhythmic unit is the exception: it
// is valid and must be read as written.
TEST(EffectsRegistration, DocumentValuesAreHeldToThePropertyRanges)
{
    ClockPatch patch;
    // Constructed directly, not through the factory, so that the property members can be read by
    // name.
    SDelaySP delay("SDelay", &patch);
    auto xml = testsupport::parseXml(
        "<contraption class=\"SDelay\"><properties>" + property(0, "DelayUnits", "<enum>9</enum>") +
        property(2, "LeftDelay", "<double>1e12</double>") + property(3, "RightDelay", "<double>-4</double>") +
        property(6, "FeedbackMode", "<enum>-2</enum>") + "</properties></contraption>");
    delay.readXmlContent(xml.root);
    EXPECT_EQ(delay.delayUnits_.value(), 1);
    EXPECT_EQ(delay.leftDelay_.value(), 2000.0);
    EXPECT_EQ(delay.rightDelay_.value(), 0.0);
    EXPECT_EQ(delay.feedbackMode_.value(), 0);

    PulseCombSP comb("PulseComb", &patch);
    xml = testsupport::parseXml("<contraption class=\"PulseComb\"><properties>" +
                                property(0, "Frequency", "<double>0</double>") +
                                property(8, "HoldPeriod", "<double>-1</double>") +
                                property(1, "FrequencyQuantizeUnit", "<rhythmic-unit>1/8 [3:2]</rhythmic-unit>") +
                                "</properties></contraption>");
    // The pool for reading rhythmic units is a process-wide pointer. It is set just around the
    // read and cleared afterwards, because the pool belongs to this test's patch and dies with it.
    RhythmicUnitPool::persistenceInstance_ = &patch.pool_;
    comb.readXmlContent(xml.root);
    RhythmicUnitPool::persistenceInstance_ = nullptr;
    EXPECT_EQ(comb.frequency_.value(), 1.0);
    EXPECT_EQ(comb.holdPeriod_.value(), 0.0001);
    // A plain 1/8 is 12 ticks; three in the time of two gives 12 x 2/3 = 8.
    EXPECT_EQ(comb.frequencyQuantizeUnit_.value()->ticks(), 8.0);
}

// As the schedule runs a contraption at its first use, here with settings
// that take every path (a running clock that changes tempo, synchronised
// and quantised modes, every feedback routing, rebuilt tables), on a thread
// that plays the audio thread and must not allocate or free.
TEST(EffectsRegistration, EachRunsItsDemandingPathsOnTheAudioThreadWithoutTheHeap)
{
    // The delay lines' owners write them through the cache or past it, as
    // the lines' windows choose: both ways.
    for (const DelayLine::Stores stores : {DelayLine::Stores::cached, DelayLine::Stores::streaming}) {
        SCOPED_TRACE(stores == DelayLine::Stores::streaming ? "delay lines streamed" : "delay lines cached");
        const testsupport::ForcedStores forced(stores);
        for (const EffectExpectation& expected : effects()) {
            SCOPED_TRACE(expected.shortName);
            // Done for each effect, so that none starts from what the one before left in
            // process-wide state.
            graphtest::resetProcessWideState();
            ClockPatch patch;
            patch.clock_.setRunning(true);
            graphtest::TestGraph graph;
            std::unique_ptr<SignalProcessor> built(Factory<SignalProcessor>::create(
                Factory<SignalProcessor>::indexOf(expected.shortName), &patch));
            // The graph takes ownership below, so this plain pointer is what the rest of the pass
            // uses. It stays valid because the graph outlives every use. The patch is declared
            // before the graph and so is destroyed after it.
            SignalProcessor* contraption = built.get();
            contraption->setSampleRate(44100.0);
            contraption->activate();
            graph.graph_.addNode(std::move(built));
            const int32_t inlets = contraption->audioInletCount();
            const int32_t outlets = contraption->audioOutletCount();
            // Declared out here because the source's callback reads it by reference while the
            // audio thread's loop counts it up.
            int32_t block = 0;
            graphtest::TestSP* source = graph.add("source", {0, inlets, 0, 0});
            // A sine of amplitude 0.5 moving 0.05 radians per sample, about 351 Hz at 44100.
            // Channels are one radian apart, so a stereo effect gets different signals left and
            // right.
            source->onProcess_ = [&block](const ProcessIo& io) {
                for (std::size_t k = 0; k < io.outputs_.size(); ++k)
                    for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i)
                        (*io.outputs_[k])[i] =
                            0.5f * std::sin(0.05f * static_cast<float>(64 * block + i) + k);
            };
            for (int32_t i = 0; i < inlets; ++i)
                graph.connect(source, i, contraption, i);
            float largest = 0.0f;
            bool finite = true;
            graphtest::TestSP* sink = graph.add("sink", {outlets, 0, 0, 0});
            sink->onProcess_ = [&](const ProcessIo& io) {
                for (const Signal in : io.inputs_)
                    for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i) {
                        // Once false it stays false. This is what catches a NaN, since the
                        // std::max below keeps its first argument when the second is NaN.
                        finite = finite && std::isfinite((*in)[i]);
                        largest = std::max(largest, std::fabs((*in)[i]));
                    }
            };
            for (int32_t i = 0; i < outlets; ++i)
                graph.connect(contraption, i, sink, i);
            // Every number raised to a quarter of its range above its minimum;
            // every mode to its last value.
            PropertyTableRep& table = contraption->propertyTable().rep();
            // ShiftFrequency, for example, goes from -20000..20000 to -10000. A quantise
            // multiplier would land on 256 sixteenths, or 16 whole notes, far longer than this run
            // of about 0.4 s, so it is set back to 1 after the general rule.
            for (int32_t i = 0; i < table.propertyCount(); ++i) {
                if (auto* value = dynamic_cast<DoubleProperty*>(table.property(i)))
                    value->setValue(value->minimum() + (value->maximum() - value->minimum()) / 4.0);
                // Grids of a sixteenth, so that quantised pulses come soon.
                if (std::string(table.property(i)->name()).find("QuantizeMultiplier") != std::string::npos)
                    dynamic_cast<DoubleProperty*>(table.property(i))->setValue(1.0);
                if (auto* mode = dynamic_cast<EnumProperty*>(table.property(i)))
                    mode->setValue(static_cast<int32_t>(mode->maximum()));
                if (auto* on = dynamic_cast<BoolProperty*>(table.property(i)))
                    on->setValue(true);
            }
            // Fetched before the thread starts, once nodes, connections and settings are in place,
            // so that preparing it is not counted as audio-thread work.
            SequentialGraphEvaluationSchedule& schedule = graph.schedule();

            // Starts at -1 so that a thread that never reached its last lines fails the checks for
            // zero.
            int64_t allocations = -1;
            int64_t frees = -1;
            std::thread audio([&] {
                // Opened inside the thread, so creating and joining the thread stay out of the
                // counts.
                AllocationCountingScope audioThread;
                for (block = 0; block < 400; ++block) {
                    // Changes while running: the tempo, a property of each kind,
                    // a path text put back.
                    if (block % 50 == 25) {
                        // Happens at blocks 25, 75 and so on to 375, with tempos from 102.5 to
                        // 137.5 in steps of 5.
                        patch.clock_.setTempo(100.0 + block / 10.0);
                        for (int32_t i = 0; i < table.propertyCount(); ++i) {
                            Property* p = table.property(i);
                            // Moves a number a tenth of the way to its minimum, which cannot leave
                            // the range. Other kinds keep their value and only have their change
                            // counter raised.
                            if (auto* value = dynamic_cast<DoubleProperty*>(p))
                                value->setValue(value->value() * 0.9 + value->minimum() * 0.1);
                            else
                                p->incrementChangeCounter();
                        }
                    }
                    // A reset halfway through is held to the same rules: no heap use and finite
                    // output.
                    if (block == 200)
                        contraption->reset();
                    // Lengths run 64, 32, 32 and repeat, so an effect cannot rely on one block
                    // size. Set it before the run, as source, sink and clock all read it.
                    SignalVector::setCurrentVectorLength(block % 3 == 0 ? 64 : 32);
                    schedule.updateParameters(0.0f, 1.0f);
                    schedule.run();
                    // Nothing else here moves the clock. It advances after the block, by that
                    // block's length, so the next block begins where this one ended.
                    patch.clock_.setPosition(patch.clock_.position() + SignalVector::currentVectorLength() *
                                                                           patch.clock_.ticksPerSample());
                }
                allocations = audioThread.allocations();
                frees = audioThread.frees();
            });
            // The thread writes the counts, finite and largest without locks; they may be read
            // only after this join.
            audio.join();
            EXPECT_EQ(allocations, 0);
            EXPECT_EQ(frees, 0);
            EXPECT_TRUE(finite);
            // Silence would pass the finite check as well, so this shows that signal really came
            // through.
            EXPECT_GT(largest, 0.0f) << "it made a sound";
            contraption->deactivate();
        }
    }
    // Leaves the process-wide state fresh for whichever test runs next.
    graphtest::resetProcessWideState();
}

} // namespace
} // namespace effecttest
