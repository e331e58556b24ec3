// The filters as the rest of the system meets them: registered under their
// palette names with their pin counts and property tables, reading documents
// within their ranges, and coming back to sound after an input that is not a
// number.

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "Portable/Contraptions/PropertyTableExpectations.h"
#include "Portable/Contraptions/RegistrationChecks.h"

#include "Portable/Contraptions/Filters/MParaEQSP.h"
#include "Portable/Contraptions/Filters/RissetFiltersSP.h"
#include "Portable/Contraptions/Filters/SParaEQSP.h"
#include "Portable/Contraptions/Filters/VudevIzavSP.h"
#include "Portable/Contraptions/Filters/_5CombsSP.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

// Three expected property lists are built first and then placed, with names, pin counts and
// scratch counts, in the table `filters`. Three of the tests walk that table: one compares each
// built processor with its row, the other two use a row's short name to set up a rig and feed it
// awkward property values or samples. The remaining two construct processors directly, to compare
// the equalisers' class tables and to read documents. Since `filters` copies the lists while it is
// initialised, they have to stay above it.
const std::vector<PropertyExpectation> equaliserProperties = {
    {"HSCutoffFrequency", doublePropertyType, 500.0, 18000.0, 10000.0},
    {"HSGain", doublePropertyType, -30.0, 30.0, 0.0},
    {"BP1CenterFrequency", doublePropertyType, 20.0, 18000.0, 1000.0},
    {"BP1Bandwidth", doublePropertyType, 20.0, 2000.0, 20.0},
    {"BP1Gain", doublePropertyType, -30.0, 30.0, 0.0},
    {"BP2CenterFrequency", doublePropertyType, 20.0, 18000.0, 500.0},
    {"BP2Bandwidth", doublePropertyType, 20.0, 2000.0, 20.0},
    {"BP2Gain", doublePropertyType, -30.0, 30.0, 0.0},
    {"LSCutoffFrequency", doublePropertyType, 20.0, 10000.0, 100.0},
    {"LSGain", doublePropertyType, -30.0, 30.0, 0.0},
};

// Builds the rows grouped by kind, not by comb: InputGain at 0, frequencies at 1 to 5, decays at 6
// to 10, gains at 11 to 15. The document test below counts on the same order when it writes Gain_5
// at index 15.
std::vector<PropertyExpectation> combProperties()
{
    std::vector<PropertyExpectation> properties = {{"InputGain", doublePropertyType, 0.0, 1.0, 0.0}};
    static const char* const frequencies[] = {"Frequency_1", "Frequency_2", "Frequency_3", "Frequency_4",
                                              "Frequency_5"};
    static const char* const decays[] = {"DecayTime_1", "DecayTime_2", "DecayTime_3", "DecayTime_4",
                                         "DecayTime_5"};
    static const char* const gains[] = {"Gain_1", "Gain_2", "Gain_3", "Gain_4", "Gain_5"};
    // Shifting doubles the frequency per comb: 110, 220, 440, 880, 1760.
    for (int k = 0; k < 5; ++k)
        properties.push_back({frequencies[k], doublePropertyType, 16.0, 12000.0, 110.0 * (1 << k)});
    // The decays simply count up from 1.0 to 5.0.
    for (int k = 0; k < 5; ++k)
        properties.push_back({decays[k], doublePropertyType, 0.02, 10.0, 1.0 + k});
    // The gains halve: 1, 0.5, 0.25, 0.125, 0.0625. The 1.0 keeps the division in floating point;
    // an integer 1 would give 0 from the second comb on.
    for (int k = 0; k < 5; ++k)
        properties.push_back({gains[k], doublePropertyType, 0.0, 1.5, 1.0 / (1 << k)});
    return properties;
}

// Lists 64 rows: 3 for the base, 6 for each of two inputs, 10 for each of three envelopes, the
// pattern, and 9 for each of two LFOs. Repeated groups get their names by joining a prefix and a
// suffix, so those strings need an owner that outlives the call.
std::vector<PropertyExpectation> vudevIzavProperties()
{
    std::vector<PropertyExpectation> properties = {{"BaseCutoffFrequency", doublePropertyType, 20.0, 18000.0, 50.0},
                                                   {"BaseResonance", doublePropertyType, 0.0, 1.0, 0.7},
                                                   {"BaseGain", doublePropertyType, 0.0, 2.0, 1.0}};
    static const char* const inputs[] = {"Input", "SideChain"};
    // Static because the rows are given pointers into these strings, which must still be valid
    // after the function has returned.
    static std::vector<std::string> names;
    // A second call would destroy the strings behind the first call's pointers. The function is
    // called once, while `filters` is initialised.
    names.clear();
    // The loops make 12 + 30 + 18 = 60 names, which fit in 64. Growing past the reserve would move
    // the strings, and the pointers already handed out to short ones would dangle; raise the
    // number when adding rows beyond it.
    names.reserve(64);
    auto name = [](const std::string& text) { return names.emplace_back(text).c_str(); };
    // The input group takes indices 3 to 8, the side chain group 9 to 14.
    for (const char* input : inputs) {
        const std::string i = input;
        properties.push_back({name(i + "TriggerThreshold"), doublePropertyType, 0.001, 2.0, 0.5});
        properties.push_back({name(i + "TriggerRetriggerDelay"), doublePropertyType, 0.0, 1000.0, 20.0});
        properties.push_back({name(i + "FollowerSmoothing"), doublePropertyType, 1.0, 2000.0, 200.0});
        properties.push_back({name(i + "FollowerCutoffFrequencyAmount"), doublePropertyType, -1.0, 1.0, 0.0});
        properties.push_back({name(i + "FollowerResonanceAmount"), doublePropertyType, -1.0, 1.0, 0.0});
        properties.push_back({name(i + "FollowerGainAmount"), doublePropertyType, -1.0, 1.0, 0.0});
    }
    // Envelope n starts at index 15 + 10 * (n - 1), so the three cover 15 to 44.
    for (int n = 1; n <= 3; ++n) {
        const std::string e = "Envelope" + std::to_string(n);
        properties.push_back({name(e + "TriggerSource"), enumPropertyType, 0.0, 4.0, 0.0});
        properties.push_back({name(e + "AttackTime"), doublePropertyType, 0.5, 2000.0, 20.0});
        properties.push_back({name(e + "DecayTime"), doublePropertyType, 0.5, 2000.0, 100.0});
        properties.push_back({name(e + "SustainLevel"), doublePropertyType, 0.0, 1.0, 0.4});
        properties.push_back({name(e + "ReleaseTime"), doublePropertyType, 0.5, 2000.0, 200.0});
        properties.push_back({name(e + "GateDuration"), doublePropertyType, 0.05, 16.0, 0.5});
        properties.push_back({name(e + "GateDurationUnit"), rhythmicUnitPropertyType, 0.0, 0.0, 0.0});
        properties.push_back({name(e + "CutoffFrequencyAmount"), doublePropertyType, -1.0, 1.0, 0.0});
        properties.push_back({name(e + "ResonanceAmount"), doublePropertyType, -1.0, 1.0, 0.0});
        properties.push_back({name(e + "GainAmount"), doublePropertyType, -1.0, 1.0, 0.0});
    }
    // Sits at index 45, between the envelopes and the LFOs; its name is a literal and needs no
    // place in `names`.
    properties.push_back({"Pattern", patternPropertyType, 0.0, 0.0, 0.0});
    // The LFO groups start at indices 46 and 55, and the last row is 63.
    for (int n = 1; n <= 2; ++n) {
        const std::string l = "LFO" + std::to_string(n);
        properties.push_back({name(l + "Waveform"), enumPropertyType, 0.0, 5.0, 0.0});
        properties.push_back({name(l + "Mode"), enumPropertyType, 0.0, 1.0, 0.0});
        properties.push_back({name(l + "AsynchronousRate"), doublePropertyType, 0.001, 20.0, 0.5});
        properties.push_back({name(l + "SynchronousPeriod"), doublePropertyType, 1.0, 1024.0, 16.0});
        properties.push_back({name(l + "SynchronousPhase"), doublePropertyType, -1024.0, 1024.0, 0.0});
        properties.push_back({name(l + "SynchronousUnit"), rhythmicUnitPropertyType, 0.0, 0.0, 0.0});
        properties.push_back({name(l + "CutoffFrequencyAmount"), doublePropertyType, -1.0, 1.0, 0.0});
        properties.push_back({name(l + "ResonanceAmount"), doublePropertyType, -1.0, 1.0, 0.0});
        properties.push_back({name(l + "GainAmount"), doublePropertyType, -1.0, 1.0, 0.0});
    }
    return properties;
}

// One row per filter; a new row is taken up by all the loops over this table without further code.
// In the RissetFilters row, the lower bound of Spacing, 2^(1/1200), is one cent, about 1.00058,
// and Range has one more number than the others because its value is a pair.
const struct
{
    // Also the name by which the rigs below create the filter.
    const char* shortName;
    const char* fullName;
    // In the order audio inlets, audio outlets, MIDI inlets, MIDI outlets.
    ContraptionPinCounts counts;
    int32_t scratch;
    // Held by value, so both equaliser rows carry a copy of the same list.
    std::vector<PropertyExpectation> properties;
} filters[] = {
    {"5Combs", "Filters.5Combs", {1, 1, 0, 0}, 3, combProperties()},
    {"MParaEQ", "Filters.MParaEQ", {1, 1, 0, 0}, 0, equaliserProperties},
    {"SParaEQ", "Filters.SParaEQ", {2, 2, 0, 0}, 0, equaliserProperties},
    {"RissetFilters",
     "Filters.RissetFilters",
     {1, 1, 0, 0},
     2,
     {{"Rate", doublePropertyType, -5.0, 5.0, 0.1},
      {"Spacing", doublePropertyType, std::pow(2.0, 1.0 / 1200.0), 4.0, 1.5},
      {"Range", rangePropertyType, 20.0, 18000.0, 80.0, 4000.0},
      {"MaxFilters", intPropertyType, 1.0, 50.0, 10.0},
      {"FilterQ", doublePropertyType, 0.0, 1.0, 0.2}}},
    {"VudevIzav", "Filters.VudevIzav", {2, 1, 0, 0}, 0, vudevIzavProperties()},
};

TEST(FiltersRegistration, EveryFilterIsBuiltWithItsPortsAndProperties)
{
    RatedPatch patch(44100.0);
    for (const auto& expected : filters) {
        SCOPED_TRACE(expected.shortName);
        std::unique_ptr<SignalProcessor> built;
        // A fatal failure inside a helper leaves only the helper. This wrapper ends the test as
        // well, before the lines below dereference a `built` that may be null.
        ASSERT_NO_FATAL_FAILURE(
            expectRegisteredAndBuilt(expected.shortName, expected.fullName, expected.counts, &patch, built));
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ((ContraptionPinCounts{built->audioInletCount(), built->audioOutletCount(),
                                        built->midiInletCount(), built->midiOutletCount()}),
                  expected.counts);
        EXPECT_EQ(built->scratchVectorCount(), expected.scratch);
        EXPECT_FALSE(built->isSemiTerminal());
        // The base's port names.
        if (dynamic_cast<VudevIzavSP*>(built.get()) != nullptr) {
            // Told apart by type, since pin counts alone would not do: SParaEQ has two audio
            // inlets as well.
            EXPECT_EQ(built->audioInletName(0), "Input 1 (Main Input)");
            EXPECT_EQ(built->audioInletName(1), "Input 2 (Side Chain Input)");
            EXPECT_EQ(built->audioOutletName(0), "Output");
        } else if (expected.counts.audioInlets == 1) {
            EXPECT_EQ(built->audioInletName(0), "Input");
            EXPECT_EQ(built->audioOutletName(0), "Output");
        } else {
            // Of the rows above, only SParaEQ gets here.
            EXPECT_EQ(built->audioInletName(1), "Input 2 (Right)");
            EXPECT_EQ(built->audioOutletName(0), "Output 1 (Left)");
        }
        expectPropertyTable(*built, expected.properties);
    }
}

TEST(FiltersRegistration, BothEqualisersShareOneClassTable)
{
    RatedPatch patch(44100.0);
    MParaEQSP mono("MParaEQ", &patch);
    SParaEQSP stereo("SParaEQ", &patch);
    mono.initPropertyTable();
    stereo.initPropertyTable();
    // A cast to a reference throws when the type is different, so a table of another kind fails
    // the test instead of yielding a null pointer.
    auto& monoRep = dynamic_cast<StaticPropertyTableRep&>(mono.propertyTable().rep());
    auto& stereoRep = dynamic_cast<StaticPropertyTableRep&>(stereo.propertyTable().rep());
    // Compares addresses: two separate tables with equal contents would not pass.
    EXPECT_EQ(&monoRep.classTable(), &stereoRep.classTable());
    EXPECT_EQ(mono.channelCount(), 1);
    EXPECT_EQ(stereo.channelCount(), 2);
}

// The value goes in as it is, without escaping, so that callers can pass a typed element such as
// <double>7</double>.
std::string property(int index, const char* name, const std::string& value)
{
    return "<property index=\"" + std::to_string(index) + "\" name=\"" + name + "\">" + value + "</property>";
}

// Each value lies outside its range and must arrive as the nearest bound: 7 becomes 1.0 for
// InputGain, while 1 becomes 16.0 for Frequency_1.
TEST(FiltersRegistration, DocumentValuesAreHeldToThePropertyRanges)
{
    RatedPatch patch(44100.0);
    _5CombsSP combs("5Combs", &patch);
    auto xml = testsupport::parseXml("<contraption class=\"5Combs\"><properties>" +
                                     property(0, "InputGain", "<double>7</double>") +
                                     property(1, "Frequency_1", "<double>1</double>") +
                                     property(6, "DecayTime_1", "<double>1e9</double>") +
                                     property(15, "Gain_5", "<double>-2</double>") + "</properties></contraption>");
    combs.readXmlContent(xml.root);
    EXPECT_EQ(combs.inputGain_.value(), 1.0);
    EXPECT_EQ(combs.frequencies_[0].value(), 16.0);
    EXPECT_EQ(combs.decayTimes_[0].value(), 10.0);
    EXPECT_EQ(combs.gains_[4].value(), 0.0);

    SParaEQSP equaliser("SParaEQ", &patch);
    xml = testsupport::parseXml("<contraption class=\"SParaEQ\"><properties>" +
                                property(0, "HSCutoffFrequency", "<double>99999</double>") +
                                property(4, "BP1Gain", "<double>-100</double>") + "</properties></contraption>");
    equaliser.readXmlContent(xml.root);
    EXPECT_EQ(equaliser.hsCutoffFrequency_.value(), 18000.0);
    EXPECT_EQ(equaliser.bp1Gain_.value(), -30.0);

    RissetFiltersSP risset("RissetFilters", &patch);
    xml = testsupport::parseXml("<contraption class=\"RissetFilters\"><properties>" +
                                property(2, "Range", "<range><min>1</min><max>1e9</max></range>") +
                                property(3, "MaxFilters", "<int>500</int>") +
                                property(4, "FilterQ", "<double>3</double>") + "</properties></contraption>");
    risset.readXmlContent(xml.root);
    // The two ends are held separately: 1 rises to 20 and 1e9 falls to 18000.
    EXPECT_EQ(risset.range_.value(), (Range{20.0f, 18000.0f}));
    EXPECT_EQ(risset.maxFilters_.value(), 50);
    EXPECT_EQ(risset.filterQ_.value(), 1.0);
}

// Values written past the ranges (by automation or a mapping that does not
// clamp) and values that are not numbers never reach the filters' state.
TEST(FiltersRegistration, NoPropertyValueMakesTheOutputNotANumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& expected : filters) {
        SCOPED_TRACE(expected.shortName);
        for (double written : {nan, inf, -inf, 1e300, -1e300, 0.0}) {
            // A new rig for each value, so that nothing left by one can hide or cause a failure
            // with the next.
            ContraptionRig rig(expected.shortName, 44100.0);
            std::vector<float> noise(4096);
            for (std::size_t i = 0; i < noise.size(); ++i)
                noise[i] = std::sin(0.37f * static_cast<float>(i)) * 0.5f;
            for (int32_t c = 0; c < rig.contraption_->audioInletCount(); ++c)
                rig.play(c, noise);
            PropertyTableRep& table = rig.contraption_->propertyTable().rep();
            // The casts choose how to write by property type; a property matching none of them
            // keeps its value. A positive number gives a range whose minimum is above its maximum.
            // Integers are limited to 1e9 either way before the cast, since converting 1e300 to
            // int32_t is undefined, and NaN or an infinity becomes -7, below MaxFilters' minimum
            // of 1.
            for (int32_t i = 0; i < table.propertyCount(); ++i) {
                Property* p = table.property(i);
                if (auto* value = dynamic_cast<DoubleProperty*>(p))
                    value->setValue(written);
                else if (auto* range = dynamic_cast<RangeProperty*>(p))
                    range->setValue(Range{static_cast<float>(written), static_cast<float>(-written)});
                else if (auto* integer = dynamic_cast<IntProperty*>(p))
                    integer->setValue(std::isfinite(written)
                                          ? static_cast<int32_t>(std::fmax(-1e9, std::fmin(written, 1e9)))
                                          : -7);
            }
            // Rendering comes after all the writes, so the values act together.
            for (const auto& outlet : rig.render(4096, {64, 17}))
                for (float sample : outlet)
                    ASSERT_TRUE(std::isfinite(sample)) << written;
        }
    }
}

// An input that is not a number (an infinity, a NaN) comes out as such while
// it lasts, but must not stay in the filters' memories for ever: once the
// input is a number again, so is the output; silence dies away and a tone
// still comes through.
TEST(FiltersRegistration, FiltersSoundAgainAfterAnInputThatIsNotANumber)
{
    for (const auto& expected : filters) {
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(std::string(expected.shortName) + (std::isnan(bad) ? " NaN" : " infinity"));
            ContraptionRig rig(expected.shortName, 44100.0);
            // The table lists 0.0 for InputGain, which would keep the bad sample out of the combs,
            // and decays of 1 to 5 seconds, which would still be ringing after the one second of
            // silence below.
            if (auto* combs = dynamic_cast<_5CombsSP*>(rig.contraption_)) {
                combs->inputGain_.setValue(1.0);
                for (auto& decay : combs->decayTimes_)
                    decay.setValue(0.05);
            }
            // A tone an octave above the cutoff, not eight.
            if (auto* ladder = dynamic_cast<VudevIzavSP*>(rig.contraption_))
                ladder->baseCutoffFrequency_.setValue(200.0);
            std::vector<float> input(64 * 40, 0.0f);
            // The tone fills the first half, 1280 of 2560 samples. At 0.05 radians a sample it is
            // about 351 Hz.
            for (std::size_t i = 0; i < 64 * 20; ++i)
                input[i] = std::sin(0.05f * static_cast<float>(i)) * 0.3f;
            // Placed inside the tone, so the filters already hold signal when it arrives.
            input[300] = bad;
            for (int32_t c = 0; c < rig.contraption_->audioInletCount(); ++c)
                rig.play(c, input);
            // The output is dropped unchecked, because it may rightly be no number here.
            rig.render(input.size(), {64, 13});
            // Silence in, and after the DC blockers and rings settle: a
            // finite, quiet output.
            std::vector<float> silence(44100, 0.0f);
            for (int32_t c = 0; c < rig.contraption_->audioInletCount(); ++c)
                rig.play(c, silence);
            // The same rig goes on, with whatever its memories kept from the bad sample; a new one
            // would prove nothing.
            const auto after = rig.render(silence.size());
            for (const auto& outlet : after) {
                for (float sample : outlet)
                    ASSERT_TRUE(std::isfinite(sample));
                // Every sample has to be finite, but only the last 4096 quiet, which leaves 40004
                // samples, about 0.9 s, to settle.
                for (std::size_t i = outlet.size() - 4096; i < outlet.size(); ++i)
                    ASSERT_LT(std::fabs(outlet[i]), 1e-3f) << i;
            }
            // And it still filters.
            std::vector<float> tone(8192);
            for (std::size_t i = 0; i < tone.size(); ++i)
                tone[i] = std::sin(0.05f * static_cast<float>(i)) * 0.3f;
            for (int32_t c = 0; c < rig.contraption_->audioInletCount(); ++c)
                rig.play(c, tone);
            // Finite silence would pass the checks above too, so a filter that has gone dead is
            // caught only by asking for a peak over 1e-3 from a tone of 0.3.
            float loudest = 0.0f;
            for (const auto& outlet : rig.render(tone.size()))
                for (float sample : outlet) {
                    ASSERT_TRUE(std::isfinite(sample));
                    loudest = std::max(loudest, std::fabs(sample));
                }
            EXPECT_GT(loudest, 1e-3f);
        }
    }
}

} // namespace
} // namespace contraptiontest
