// The mixing contraptions as the rest of the system meets them: registered
// under their palette names with their pin counts, their port names, their
// property tables in document order (names, indices, ranges, defaults, and
// which member each name reaches), which sizes share a table, and their
// properties written to XML and read back, document values held to the
// ranges.

#include "Portable/Contraptions/PropertyTableExpectations.h"
#include "Portable/Contraptions/RegistrationChecks.h"

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "Portable/Contraptions/Mixers/CrossfaderSP.h"
#include "Portable/Contraptions/Mixers/GainSP.h"
#include "Portable/Contraptions/Mixers/GateMatrixSP.h"
#include "Portable/Contraptions/Mixers/MixerSP.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Support/XmlTextSupport.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace contraptiontest {
namespace {

// Picks the expected property layout and port names for a catalogue entry. Mono, panPot and stereo
// share one layout and differ in channel naming and in the extra Pan properties; crossfader and
// vedevorade have the same properties but different port names.
enum class Family
{
    mono,
    panPot,
    // Two inlets per channel, so size is half the inlet count: S3Mixer has size 3 and 6 inlets.
    stereo,
    matrix,
    crossfader,
    vedevorade,
    gain,
    invert,
};

// One row of expectations: family and size together generate the property table, while family and
// counts generate the port names.
struct CatalogueEntry
{
    // Must contain a dot, because shortNameOf steps one past the last one.
    const char* fullName;
    // In the order audio inlets, audio outlets, MIDI inlets, MIDI outlets.
    ContraptionPinCounts counts;
    Family family;
    // Channels, matrix size or gain width.
    int32_t size;
};

// The catalogue's mixers, in its registration order.
const std::vector<CatalogueEntry> catalogue = {
    {"Mixers.4x4Matrix", {4, 4, 0, 0}, Family::matrix, 4},
    {"Mixers.8x8Matrix", {8, 8, 0, 0}, Family::matrix, 8},
    {"Mixers.16x16Matrix", {16, 16, 0, 0}, Family::matrix, 16},
    {"Mixers.Crossfader", {4, 2, 0, 0}, Family::crossfader, 0},
    {"Mixers.Vedevorade", {2, 4, 0, 0}, Family::vedevorade, 0},
    {"Mixers.MGain", {1, 1, 0, 0}, Family::gain, 1},
    {"Mixers.SGain", {2, 2, 0, 0}, Family::gain, 2},
    {"Mixers.QGain", {4, 4, 0, 0}, Family::gain, 4},
    {"Mixers.OGain", {8, 8, 0, 0}, Family::gain, 8},
    {"Mixers.Invert", {1, 1, 0, 0}, Family::invert, 1},
    {"Mixers.M2Mixer", {2, 1, 0, 0}, Family::mono, 2},
    {"Mixers.P2Mixer", {2, 2, 0, 0}, Family::panPot, 2},
    {"Mixers.S2Mixer", {4, 2, 0, 0}, Family::stereo, 2},
    {"Mixers.M3Mixer", {3, 1, 0, 0}, Family::mono, 3},
    {"Mixers.P3Mixer", {3, 2, 0, 0}, Family::panPot, 3},
    {"Mixers.S3Mixer", {6, 2, 0, 0}, Family::stereo, 3},
    {"Mixers.M4Mixer", {4, 1, 0, 0}, Family::mono, 4},
    {"Mixers.P4Mixer", {4, 2, 0, 0}, Family::panPot, 4},
    {"Mixers.S4Mixer", {8, 2, 0, 0}, Family::stereo, 4},
    {"Mixers.M6Mixer", {6, 1, 0, 0}, Family::mono, 6},
    {"Mixers.P6Mixer", {6, 2, 0, 0}, Family::panPot, 6},
    {"Mixers.S6Mixer", {12, 2, 0, 0}, Family::stereo, 6},
    {"Mixers.M8Mixer", {8, 1, 0, 0}, Family::mono, 8},
    {"Mixers.P8Mixer", {8, 2, 0, 0}, Family::panPot, 8},
    {"Mixers.S8Mixer", {16, 2, 0, 0}, Family::stereo, 8},
    {"Mixers.M12Mixer", {12, 1, 0, 0}, Family::mono, 12},
    {"Mixers.P12Mixer", {12, 2, 0, 0}, Family::panPot, 12},
    {"Mixers.S12Mixer", {24, 2, 0, 0}, Family::stereo, 12},
    {"Mixers.M16Mixer", {16, 1, 0, 0}, Family::mono, 16},
    {"Mixers.P16Mixer", {16, 2, 0, 0}, Family::panPot, 16},
    {"Mixers.S16Mixer", {32, 2, 0, 0}, Family::stereo, 16},
};

// Returns a pointer into the given string, not a copy: "Mixers.M2Mixer" gives "M2Mixer". A name
// without a dot would make strrchr return null, which must not be advanced.
const char* shortNameOf(const char* fullName)
{
    return std::strrchr(fullName, '.') + 1;
}

// Formats one or two integers. With a pattern that has a single conversion, b is passed but
// ignored, which printf rules allow.
std::string format(const char* pattern, int a, int b = 0)
{
    // Holds 63 characters and the terminator; snprintf would cut off anything longer rather than
    // overrun it.
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// The names outlive the expectations that point at them.
struct Expectations
{
    std::vector<std::string> names;
    std::vector<PropertyExpectation> properties;

    // Leaves the expectation's name null for now. Growing the names vector can move its strings,
    // so a c_str() taken here could dangle after a later add.
    void add(std::string name, int32_t type, double minimum, double maximum, double value)
    {
        names.push_back(std::move(name));
        properties.push_back({nullptr, type, minimum, maximum, value});
    }
    // Fills in the name pointers once the vector has stopped growing. Call it after the last add,
    // and keep this object alive while the result is in use.
    const std::vector<PropertyExpectation>& done()
    {
        for (std::size_t i = 0; i < names.size(); ++i)
            properties[i].name = names[i].c_str();
        return properties;
    }
};

// Appends the expected properties in table order; a property's position here is the index that
// expectPropertyTable demands. For a mixer of n channels, Mute starts at 2, Solo at 2 + n, Gain at
// 2 + 2n and Pan at 2 + 3n.
void addExpectedProperties(const CatalogueEntry& entry, Expectations& e)
{
    const int32_t n = entry.size;
    switch (entry.family) {
    case Family::mono:
    case Family::panPot:
    case Family::stereo: {
        const bool pairs = entry.family == Family::stereo;
        // Channel k of a stereo mixer is named by its pair of inlets: k = 3 gives "Mute_5-6",
        // where the other families give "Mute_3".
        const auto channelName = [&](const char* kind, int32_t k) {
            return pairs ? format((std::string(kind) + "_%d-%d").c_str(), 2 * k - 1, 2 * k)
                         : format((std::string(kind) + "_%d").c_str(), k);
        };
        e.add("MasterGain", doublePropertyType, 0.0, 1.0, 0.0);
        e.add("MasterMute", boolPropertyType, 0.0, 0.0, 0.0);
        for (int32_t k = 1; k <= n; ++k)
            e.add(channelName("Mute", k), boolPropertyType, 0.0, 0.0, 0.0);
        for (int32_t k = 1; k <= n; ++k)
            e.add(channelName("Solo", k), boolPropertyType, 0.0, 0.0, 0.0);
        for (int32_t k = 1; k <= n; ++k)
            e.add(channelName("Gain", k), doublePropertyType, 0.0, 1.0, 0.0);
        if (entry.family == Family::panPot)
            for (int32_t k = 1; k <= n; ++k)
                e.add(channelName("Pan", k), doublePropertyType, 0.0, 1.0, 0.5);
        break;
    }
    case Family::matrix:
        e.add("FadeTime", doublePropertyType, 0.0, 100000.0, 50.0);
        // FadeTime takes index 0, so gate k sits at index k + 1. For k = 1 the 4x4 gives input 0,
        // output 1, hence Gate_1_2; the 8x8 gives input 1, output 0, hence Gate_2_1.
        for (int32_t k = 0; k < n * n; ++k) {
            // The 4x4 lists its gates by input, the larger ones by output.
            const int32_t input = n == 4 ? k / n : k % n;
            const int32_t output = n == 4 ? k % n : k / n;
            e.add(format("Gate_%d_%d", input + 1, output + 1), boolPropertyType, 0.0, 0.0, 0.0);
        }
        break;
    case Family::crossfader:
    case Family::vedevorade:
        e.add("MasterGain", doublePropertyType, 0.0, 1.5, 1.0);
        e.add("TrimA", doublePropertyType, 0.0, 1.5, 1.0);
        e.add("TrimB", doublePropertyType, 0.0, 1.5, 1.0);
        e.add("Fade", doublePropertyType, 0.0, 1.0, 0.0);
        break;
    // The width plays no part: one Gain and one Mute serve 1, 2, 4 or 8 channels.
    case Family::gain:
        e.add("Gain", doublePropertyType, 0.0, 4.0, 1.0);
        e.add("Mute", boolPropertyType, 0.0, 0.0, 0.0);
        break;
    // Adds nothing, so the table is expected to be empty.
    case Family::invert:
        break;
    }
}

// Builds the inlet names from the family and the inlet count; ports are numbered from 1, so odd
// numbers are left and even ones right where sides are named.
std::vector<std::string> expectedInletNames(const CatalogueEntry& entry)
{
    std::vector<std::string> names;
    const int32_t count = entry.counts.audioInlets;
    for (int32_t i = 1; i <= count; ++i) {
        // Gains name sides only at width 2: SGain has "Input 1 (Left)", QGain plain "Input 1". A
        // crossfader names sides on its four inlets, giving "Input 3 (Left)". M2Mixer has two
        // inlets but is mono, so its names stay plain.
        const bool stereo =
            entry.family == Family::stereo || entry.family == Family::crossfader ||
            ((entry.family == Family::vedevorade || entry.family == Family::gain) && count == 2);
        // Tested first, so that a lone inlet gets neither number nor side.
        if (count == 1)
            names.push_back("Input");
        else if (stereo)
            names.push_back(format("Input %d", i) + (i % 2 == 1 ? " (Left)" : " (Right)"));
        else
            names.push_back(format("Input %d", i));
    }
    return names;
}

// Unlike the inlets, two outlets are taken as a stereo pair whatever the family. Vedevorade needs
// naming separately because its four outlets carry sides too, while the four of QGain or the 4x4
// matrix do not.
std::vector<std::string> expectedOutletNames(const CatalogueEntry& entry)
{
    std::vector<std::string> names;
    const int32_t count = entry.counts.audioOutlets;
    for (int32_t i = 1; i <= count; ++i) {
        if (count == 1)
            names.push_back("Output");
        else if (count == 2 || entry.family == Family::vedevorade)
            names.push_back(format("Output %d", i) + (i % 2 == 1 ? " (Left)" : " (Right)"));
        else
            names.push_back(format("Output %d", i));
    }
    return names;
}

TEST(MixersRegistration, EveryTypeIsBuiltWithItsPortsAndProperties)
{
    RatedPatch patch(44100.0);
    for (const CatalogueEntry& entry : catalogue) {
        const char* shortName = shortNameOf(entry.fullName);
        SCOPED_TRACE(shortName);
        std::unique_ptr<SignalProcessor> built;
        // A fatal failure inside the helper returns from the helper alone; this wrapper ends the
        // test too, before a null built could be dereferenced.
        ASSERT_NO_FATAL_FAILURE(
            expectRegisteredAndBuilt(shortName, entry.fullName, entry.counts, &patch, built));
        // The helper compared the registered counts; this asks the built object itself, so the two
        // cannot drift apart.
        EXPECT_EQ((ContraptionPinCounts{built->audioInletCount(), built->audioOutletCount(),
                                        built->midiInletCount(), built->midiOutletCount()}),
                  entry.counts);
        const std::vector<std::string> inlets = expectedInletNames(entry);
        for (std::size_t i = 0; i < inlets.size(); ++i)
            EXPECT_EQ(built->audioInletName(static_cast<int32_t>(i)), inlets[i]);
        const std::vector<std::string> outlets = expectedOutletNames(entry);
        for (std::size_t i = 0; i < outlets.size(); ++i)
            EXPECT_EQ(built->audioOutletName(static_cast<int32_t>(i)), outlets[i]);
        EXPECT_EQ(built->scratchVectorCount(), 0);
        // Made afresh for each entry, and it must outlive the check below, which reads names
        // through pointers into it.
        Expectations expected;
        addExpectedProperties(entry, expected);
        expectPropertyTable(*built, expected.done());
    }
}

// The positions documents store, independently of how the table above was
// generated, and the member each name reaches.
TEST(MixersRegistration, NamesReachTheirChannelsAndGates)
{
    RatedPatch patch(44100.0);
    // A missing name gives -1, which matches no expected position, so the check fails instead of
    // dereferencing null.
    const auto indexOf = [](SignalProcessor& contraption, const char* name) {
        Property* property = contraption.propertyTable().rep().findProperty(name);
        return property != nullptr ? property->index() : -1;
    };

    _8x8MatrixSP matrix8("8x8Matrix", &patch);
    // FadeTime is 0 and Gate_1_1 is 1. The input number runs fastest here, so Gate_1_2 comes a
    // whole row of eight later, at 1 + 8 = 9.
    EXPECT_EQ(indexOf(matrix8, "Gate_2_1"), 2);
    EXPECT_EQ(indexOf(matrix8, "Gate_1_2"), 9);
    _4x4MatrixSP matrix4("4x4Matrix", &patch);
    // In the 4x4 the output number runs fastest, so the two positions trade roles: Gate_2_1 is at
    // 1 + 4 = 5.
    EXPECT_EQ(indexOf(matrix4, "Gate_1_2"), 2);
    EXPECT_EQ(indexOf(matrix4, "Gate_2_1"), 5);
    VLS16Mixer s16("S16Mixer", &patch);
    // Two master properties, 16 mutes and 16 solos come first, and this is the sixteenth gain: 2 +
    // 16 + 16 + 15 = 49.
    EXPECT_EQ(indexOf(s16, "Gain_31-32"), 49);
    VLP16Mixer p16("P16Mixer", &patch);
    // Sixteen gains more than above precede the pans: 2 + 48 + 15 = 65.
    EXPECT_EQ(indexOf(p16, "Pan_16"), 65);

    for (int size : {4, 8, 16}) {
        SCOPED_TRACE(size);
        ContraptionRig rig(format("%dx%dMatrix", size, size), 44100.0);
        auto& matrix = rig.as<GateMatrixSP>();
        for (int r = 1; r <= size; ++r) {
            for (int c = 1; c <= size; ++c) {
                // Compares addresses, not values: the name must lead to the very member that
                // gate() returns. Names count from 1, input first, while gate() counts from 0.
                ASSERT_EQ(matrix.propertyTable().rep().findProperty(format("Gate_%d_%d", r, c)),
                          &matrix.gate(r - 1, c - 1))
                    << r << " " << c;
            }
        }
    }
    // One mixer from each of the three families, at different sizes.
    for (const char* name : {"M12Mixer", "P6Mixer", "S8Mixer"}) {
        SCOPED_TRACE(name);
        ContraptionRig rig(name, 44100.0);
        auto& mixer = rig.as<MixerSP>();
        const bool pairs = name[0] == 'S';
        PropertyTableRep& table = mixer.propertyTable().rep();
        for (int k = 1; k <= mixer.channelCount(); ++k) {
            const auto named = [&](const char* kind) {
                const std::string pattern = std::string(kind) + (pairs ? "_%d-%d" : "_%d");
                return table.findProperty(pairs ? format(pattern.c_str(), 2 * k - 1, 2 * k)
                                                : format(pattern.c_str(), k));
            };
            EXPECT_EQ(named("Mute"), &mixer.mute(k - 1));
            EXPECT_EQ(named("Solo"), &mixer.solo(k - 1));
            EXPECT_EQ(named("Gain"), &mixer.gain(k - 1));
            if (name[0] == 'P') {
                // Pan exists on the pan-pot class alone, hence the cast; a mixer of another class
                // would throw std::bad_cast.
                EXPECT_EQ(named("Pan"), &dynamic_cast<PanPotMixerSP&>(mixer).pan(k - 1));
            }
        }
    }
}

// The four gains share one table, the two faders another; every mixer
// and matrix size has a table of its own.
TEST(MixersRegistration, SiblingsShareTablesAndSizesDoNot)
{
    RatedPatch patch(44100.0);
    // Gives the address of the class table behind a newly built contraption, or null if its table
    // is of another kind. The contraption is gone on return, so the address serves for comparison
    // only.
    const auto tableOf = [&](const char* shortName) {
        std::unique_ptr<SignalProcessor> built(
            Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf(shortName), &patch));
        built->initPropertyTable();
        auto* rep = dynamic_cast<StaticPropertyTableRep*>(&built->propertyTable().rep());
        return rep != nullptr ? &rep->classTable() : nullptr;
    };
    // Without this, two null results would compare equal and the next check would pass without a
    // shared table.
    ASSERT_NE(tableOf("MGain"), nullptr);
    EXPECT_EQ(tableOf("MGain"), tableOf("OGain"));
    EXPECT_EQ(tableOf("SGain"), tableOf("QGain"));
    EXPECT_EQ(tableOf("Crossfader"), tableOf("Vedevorade"));
    const char* ownTables[] = {"4x4Matrix", "8x8Matrix", "16x16Matrix", "M2Mixer", "P2Mixer",
                               "S2Mixer",   "M3Mixer",   "S16Mixer",    "P16Mixer"};
    for (const char* a : ownTables) {
        for (const char* b : ownTables) {
            // Compares text rather than pointers, skipping a name paired with itself.
            if (std::string(a) != b) {
                EXPECT_NE(tableOf(a), tableOf(b)) << a << " " << b;
            }
        }
    }
}

// Every property's value of a contraption, as text.
std::vector<std::string> propertyValues(SignalProcessor& contraption)
{
    std::vector<std::string> values;
    PropertyTableRep& table = contraption.propertyTable().rep();
    for (int32_t i = 0; i < table.propertyCount(); ++i) {
        Property* property = table.property(i);
        if (auto* flag = dynamic_cast<BoolProperty*>(property))
            values.push_back(flag->value() ? "true" : "false");
        else
            values.push_back(std::to_string(dynamic_cast<DoubleProperty&>(*property).value()));
    }
    return values;
}

// writeXmlContent is wrapped in an element here, so the text has a single root that can be parsed
// and handed to readXmlContent.
std::string writtenContraption(SignalProcessor& contraption)
{
    return testsupport::writtenXml([&](XmlWriter& writer) {
        writer.beginElement("contraption");
        contraption.writeXmlContent(writer);
        writer.endElement();
    });
}

TEST(MixersRegistration, PropertiesAreWrittenAndReadBack)
{
    RatedPatch patch(44100.0);
    for (const char* shortName :
         {"S3Mixer", "P2Mixer", "M16Mixer", "8x8Matrix", "4x4Matrix", "Crossfader", "Vedevorade", "QGain"}) {
        SCOPED_TRACE(shortName);
        const int32_t index = Factory<SignalProcessor>::indexOf(shortName);
        std::unique_ptr<SignalProcessor> source(Factory<SignalProcessor>::create(index, &patch));
        PropertyTableRep& table = source->propertyTable().rep();
        // Every property away from its default, each to a value of its own.
        for (int32_t i = 0; i < table.propertyCount(); ++i) {
            Property* property = table.property(i);
            if (auto* flag = dynamic_cast<BoolProperty*>(property)) {
                // Mixes both values: index 1 becomes true, index 3 false.
                flag->setValue(i % 3 != 0);
            } else {
                auto& value = dynamic_cast<DoubleProperty&>(*property);
                // The fraction runs from 0.5/11 to 9.5/11, so values fall strictly inside the
                // range and reading them back involves no clamping. FadeTime at index 0 gets
                // 100000 * 0.5 / 11, about 4545.45.
                value.setValue(value.minimum() +
                               (value.maximum() - value.minimum()) * ((i * 7) % 10 + 0.5) / 11.0);
            }
        }
        const std::string text = writtenContraption(*source);
        std::unique_ptr<SignalProcessor> copy(Factory<SignalProcessor>::create(index, &patch));
        // Shows that the new object starts out different, so the equality after reading must come
        // from the document.
        EXPECT_NE(propertyValues(*copy), propertyValues(*source));
        const auto parsed = testsupport::parseXml(text);
        copy->readXmlContent(parsed.root);
        EXPECT_EQ(propertyValues(*copy), propertyValues(*source)) << text;
        // Writing the copy again must give identical text, which also covers differences that six
        // decimals would hide.
        EXPECT_EQ(writtenContraption(*copy), text);
    }
}

// Builds one property element. The value goes in unescaped and must already carry its type
// element, as in "<double>-3</double>".
std::string property(int index, const char* name, const std::string& value)
{
    return "<property index=\"" + std::to_string(index) + "\" name=\"" + name + "\">" + value + "</property>";
}

// Documents are outside input: values past the ranges are held to them,
// and names or indices that no property has are passed over.
TEST(MixersRegistration, DocumentValuesAreHeldToTheRanges)
{
    RatedPatch patch(44100.0);
    VLP2Mixer mixer("P2Mixer", &patch);
    auto xml = testsupport::parseXml(
        "<contraption><properties>" + property(0, "MasterGain", "<double>-3</double>") +
        property(6, "Gain_1", "<double>1e300</double>") + property(8, "Pan_1", "<double>7</double>") +
        property(9, "Pan_2", "<double>-1</double>") + property(99999, "Gain_99", "<double>0.5</double>") +
        property(-4, "Solo_7", "<bool>true</bool>") + property(5, "Solo_2", "<bool>true</bool>") +
        "</properties></contraption>");
    mixer.readXmlContent(xml.root);
    EXPECT_EQ(mixer.masterGain_.value(), 0.0);
    EXPECT_EQ(mixer.gain(0).value(), 1.0);
    EXPECT_EQ(mixer.pan(0).value(), 1.0);
    // Pan defaults to 0.5, so 0.0 here shows that the -1 was read and raised to the minimum.
    EXPECT_EQ(mixer.pan(1).value(), 0.0);
    // Still at its default: the value for the unknown Gain_99 landed in no existing channel.
    EXPECT_EQ(mixer.gain(1).value(), 0.0);
    // This entry follows the two unknown ones, so they must not end the reading early.
    EXPECT_TRUE(mixer.solo(1).value());

    _16x16MatrixSP matrix("16x16Matrix", &patch);
    xml =
        testsupport::parseXml("<contraption><properties>" + property(0, "FadeTime", "<double>1e12</double>") +
                              property(3, "Gate_17_1", "<bool>true</bool>") +
                              property(4, "Gate_16_16", "<bool>true</bool>") + "</properties></contraption>");
    matrix.readXmlContent(xml.root);
    EXPECT_EQ(matrix.fadeTime_.value(), 100000.0);
    // Gate_16_16 belongs at index 1 + 15 * 16 + 15 = 256, but the document says 4. Reaching this
    // gate shows that the name decides when the two disagree.
    EXPECT_TRUE(matrix.gate(15, 15).value());

    VedevoradeSP fader("Vedevorade", &patch);
    xml = testsupport::parseXml("<contraption><properties>" + property(1, "TrimA", "<double>2</double>") +
                                property(3, "Fade", "<double>-0.5</double>") + "</properties></contraption>");
    fader.readXmlContent(xml.root);
    // Neither the document's 2 nor the default 1.0, but the maximum.
    EXPECT_EQ(fader.trimA_.value(), 1.5);
    EXPECT_EQ(fader.fade_.value(), 0.0);

    GainSP_T<8> gain("OGain", &patch);
    xml = testsupport::parseXml("<contraption><properties>" + property(0, "Gain", "<double>9</double>") +
                                "</properties></contraption>");
    gain.readXmlContent(xml.root);
    EXPECT_EQ(gain.gain_.value(), 4.0);
}

} // namespace
} // namespace contraptiontest
