// The program's catalogue of contraption types as the palette and documents
// meet it: every type under its full name and short name with its pin
// counts, in the one registration order of the whole program, whatever
// order the libraries were linked in; every registered type builds.

#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ContraptionFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct CatalogueType
{
    std::string fullName;
    std::string shortName;
    ContraptionPinCounts counts;
};

struct Family
{
    std::string name;
    std::vector<CatalogueType> types;
};

// Families whose classes are still being written. Their types may be
// missing; those that are registered are held to their names, counts and
// places like every other. Take a family off this list once it has landed:
// the test says so when a listed family is complete.
const std::set<std::string> familiesNotYetBuilt = {
};

CatalogueType type(const std::string& category, const std::string& shortName, ContraptionPinCounts counts)
{
    return {category + "." + shortName, shortName, counts};
}

// The whole catalogue in registration order.
std::vector<Family> catalogue()
{
    std::vector<Family> families;
    // Room for every family, so that the references below stay valid.
    families.reserve(64);
    auto family = [&](const std::string& name) -> std::vector<CatalogueType>& {
        families.push_back({name, {}});
        return families.back().types;
    };

    auto& mono = family("Mono buses");
    auto& stereo = family("Stereo buses");
    for (int32_t n : {2, 3, 4, 6, 8, 12}) {
        mono.push_back(type("Buses", "M" + std::to_string(n) + "Bus", {n, 1, 0, 0}));
        stereo.push_back(type("Buses", "S" + std::to_string(n) + "Bus", {2 * n, 2, 0, 0}));
    }

    family("Effects") = {
        type("Effects", "DigiGrunge", {1, 1, 0, 0}),   type("Effects", "VERoduvuzire", {1, 2, 0, 0}),
        type("Effects", "Flanger", {1, 1, 0, 0}),      type("Effects", "FrequencyShifter", {1, 1, 0, 0}),
        type("Effects", "NastyReverb", {1, 2, 0, 0}),  type("Effects", "Phaser", {1, 1, 0, 0}),
        type("Effects", "PulseComb", {1, 1, 0, 0}),    type("Effects", "RingAM", {2, 1, 0, 0}),
        type("Effects", "SChorus", {2, 2, 0, 0}),      type("Effects", "SDelay", {2, 2, 0, 0}),
        type("Effects", "Shaper", {1, 1, 0, 0}),       type("Effects", "SSpat", {1, 3, 0, 0}),
        type("Effects", "CanonLooper", {1, 16, 0, 0}), type("Effects", "LiveLooper", {1, 16, 0, 0}),
    };
    family("Filters") = {
        type("Filters", "5Combs", {1, 1, 0, 0}),        type("Filters", "Rodazovad", {1, 2, 0, 0}),
        type("Filters", "MParaEQ", {1, 1, 0, 0}),       type("Filters", "SParaEQ", {2, 2, 0, 0}),
        type("Filters", "RissetFilters", {1, 1, 0, 0}), type("Filters", "VudevIzav", {2, 1, 0, 0}),
    };

    const std::string io = "Input / Output";
    auto& auxIns = family("Auxiliary inputs");
    auto& auxOuts = family("Auxiliary outputs");
    for (int32_t n = 1; n <= 127; ++n) {
        auxIns.push_back(type(io + ".Auxiliary Audio Inputs", "AuxIn" + std::to_string(n), {0, 2, 0, 0}));
        auxOuts.push_back(type(io + ".Auxiliary Audio Outputs", "AuxOut" + std::to_string(n), {2, 0, 0, 0}));
    }
    family("Sound input and output") = {type(io, "SoundIn", {0, 2, 0, 0}),
                                        type(io, "SoundOut", {2, 0, 0, 0})};
    auto& midiIns = family("MIDI inputs");
    auto& midiOuts = family("MIDI outputs");
    for (int32_t n = 1; n <= 8; ++n) {
        midiIns.push_back(type(io + ".MIDI Inputs", "MidiIn" + std::to_string(n), {0, 0, 0, 1}));
        midiOuts.push_back(type(io + ".MIDI Outputs", "MidiOut" + std::to_string(n), {0, 0, 1, 0}));
    }
    family("File player and recorder") = {type(io + ".File Players", "FilePlayer", {0, 2, 0, 0}),
                                          type(io + ".File Recorders", "FileRecorder", {2, 2, 0, 0})};
    auto& players = family("Multi-file players");
    auto& recorders = family("Multi-file recorders");
    for (int32_t n : {4, 6, 8, 10, 16, 24, 32}) {
        players.push_back(type(io + ".File Players", std::to_string(n) + "FilePlayer", {0, n, 0, 0}));
        recorders.push_back(type(io + ".File Recorders", std::to_string(n) + "FileRecorder", {n, n, 0, 0}));
    }

    family("Matrices") = {type("Mixers", "4x4Matrix", {4, 4, 0, 0}),
                          type("Mixers", "8x8Matrix", {8, 8, 0, 0}),
                          type("Mixers", "16x16Matrix", {16, 16, 0, 0})};
    family("Crossfader and Vedevorade") = {type("Mixers", "Crossfader", {4, 2, 0, 0}),
                                           type("Mixers", "Vedevorade", {2, 4, 0, 0})};
    family("Gains and invert") = {
        type("Mixers", "MGain", {1, 1, 0, 0}), type("Mixers", "SGain", {2, 2, 0, 0}),
        type("Mixers", "QGain", {4, 4, 0, 0}), type("Mixers", "OGain", {8, 8, 0, 0}),
        type("Mixers", "Invert", {1, 1, 0, 0})};
    auto& mixers = family("Channel mixers");
    for (int32_t n : {2, 3, 4, 6, 8, 12, 16}) {
        mixers.push_back(type("Mixers", "M" + std::to_string(n) + "Mixer", {n, 1, 0, 0}));
        mixers.push_back(type("Mixers", "P" + std::to_string(n) + "Mixer", {n, 2, 0, 0}));
        mixers.push_back(type("Mixers", "S" + std::to_string(n) + "Mixer", {2 * n, 2, 0, 0}));
    }

    const std::string generators = "Signal Generators";
    family("Arpeggiator, bassline and drums") = {type(generators, "Arpeggiator", {0, 1, 0, 0}),
                                                 type(generators, "Bassline", {1, 1, 0, 0}),
                                                 type(generators, "Drums", {0, 1, 0, 0})};
    family("Bubble blower and loop player") = {type(generators, "BubbleBlower", {0, 2, 0, 0}),
                                               type(generators, "LoopPlayer", {0, 2, 0, 0})};
    family("Risset tones, test generator and ten harmonics") = {
        type(generators, "RissetTones", {0, 1, 0, 0}), type(generators, "TestGen", {0, 1, 0, 0}),
        type(generators, "10Harmonics", {0, 1, 0, 0})};
    family("Dynamics") = {
        type("Dynamics", "MCompressor", {2, 1, 0, 0}), type("Dynamics", "SCompressor", {4, 2, 0, 0}),
        type("Dynamics", "MLimiter", {1, 1, 0, 0}),    type("Dynamics", "SLimiter", {2, 2, 0, 0}),
        type("Dynamics", "MNoiseGate", {2, 1, 0, 0}),  type("Dynamics", "SNoiseGate", {3, 2, 0, 0}),
    };
    return families;
}

BuilderRegistry<SignalProcessor>& registry()
{
    return Factory<SignalProcessor>::instance();
}

// The table above is the catalogue: 365 types, in these runs, each short
// name once and the last component of its full name.
TEST(Catalogue, TableHoldsTheProgramsTypesOnce)
{
    std::map<std::string, int32_t> perCategory;
    std::vector<std::string> categoryRuns;
    std::set<std::string> shortNames;
    int32_t total = 0;
    for (const Family& family : catalogue()) {
        for (const CatalogueType& t : family.types) {
            ++total;
            EXPECT_TRUE(shortNames.insert(t.shortName).second) << t.shortName;
            EXPECT_EQ(t.fullName.substr(t.fullName.rfind('.') + 1), t.shortName);
            const std::string category = t.fullName.substr(0, t.fullName.find('.'));
            ++perCategory[category];
            if (categoryRuns.empty() || categoryRuns.back() != category)
                categoryRuns.push_back(category);
        }
    }
    EXPECT_EQ(total, 365);
    EXPECT_EQ(categoryRuns, (std::vector<std::string>{"Buses", "Effects", "Filters", "Input / Output",
                                                      "Mixers", "Signal Generators", "Dynamics"}));
    EXPECT_EQ(perCategory, (std::map<std::string, int32_t>{{"Buses", 12},
                                                           {"Dynamics", 6},
                                                           {"Effects", 14},
                                                           {"Filters", 6},
                                                           {"Input / Output", 288},
                                                           {"Mixers", 31},
                                                           {"Signal Generators", 8}}));
}

// Every registered catalogue type has its full name and pin counts and its
// place: the registered ones lead the registry in catalogue order. Every
// family that has landed is complete; a family still listed as not built
// must not be complete (then it is time to take it off the list).
TEST(Catalogue, RegisteredTypesHaveTheirNamesCountsAndPlaces)
{
    int32_t expectedIndex = 0;
    for (const Family& family : catalogue()) {
        SCOPED_TRACE(family.name);
        const bool awaited = familiesNotYetBuilt.count(family.name) > 0;
        int32_t registered = 0;
        for (const CatalogueType& t : family.types) {
            SCOPED_TRACE(t.shortName);
            BuilderRegistration<SignalProcessor>* registration = registry().findBuilder(t.shortName.c_str());
            if (registration == nullptr) {
                EXPECT_TRUE(awaited) << "not registered";
                continue;
            }
            ++registered;
            EXPECT_EQ(registration->index, expectedIndex++) << "out of catalogue order";
            EXPECT_EQ(registration->constructor->fullName(), t.fullName);
            EXPECT_EQ(registration->constructor->shortName(), t.shortName);
            const ContraptionPinCounts* counts = lookupContraptionPinCounts(t.shortName);
            ASSERT_NE(counts, nullptr);
            EXPECT_EQ(*counts, t.counts);
        }
        if (awaited) {
            EXPECT_LT(registered, static_cast<int32_t>(family.types.size()))
                << "complete now: take it off familiesNotYetBuilt";
        }
    }
    // Nothing but the catalogue registers in this program.
    std::set<std::string> known;
    for (const Family& family : catalogue())
        for (const CatalogueType& t : family.types)
            known.insert(t.shortName);
    std::string outsiders;
    for (int32_t position = 0; position < registry().builderCount(); ++position) {
        const std::string name = Factory<SignalProcessor>::builderAt(position)->constructor->fullName();
        if (known.count(name.substr(name.rfind('.') + 1)) == 0)
            outsiders += " \"" + name + "\"";
    }
    EXPECT_EQ(outsiders, "") << "registered outside the catalogue";
    EXPECT_EQ(registry().builderCount(), expectedIndex);
    EXPECT_EQ(lookupContraptionPinCounts("AuxIn128"), nullptr);
    EXPECT_FALSE(registry().containsBuilder("AuxIn128"));
    EXPECT_FALSE(registry().containsBuilder("MidiIn9"));
    EXPECT_FALSE(registry().containsBuilder("AuxIn0"));
}

// Every registered type builds through the factory in a patch, under its
// short name as type name, with the pin counts registered for it.
TEST(Catalogue, EveryRegisteredTypeBuildsWithItsRegisteredCounts)
{
    VLPatch patch;
    for (int32_t position = 0; position < registry().builderCount(); ++position) {
        const char* shortName = Factory<SignalProcessor>::builderAt(position)->constructor->shortName();
        SCOPED_TRACE(shortName);
        std::unique_ptr<SignalProcessor> built(Factory<SignalProcessor>::create(position, &patch));
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->typeName(), shortName);
        const ContraptionPinCounts* counts = lookupContraptionPinCounts(shortName);
        ASSERT_NE(counts, nullptr);
        EXPECT_EQ(*counts, (ContraptionPinCounts{built->audioInletCount(), built->audioOutletCount(),
                                                 built->midiInletCount(), built->midiOutletCount()}));
    }
}

} // namespace
