#include "Portable/PatchCore/ContraptionFactory.h"

#include <map>
#include <string>
#include <string_view>

namespace {

// Created on first use and never destroyed, so that registrations may use it
// from any static initialiser and the document from any later point.
std::map<std::string, ContraptionPinCounts, std::less<>>*& pinCountTable()
{
    static std::map<std::string, ContraptionPinCounts, std::less<>>* table = nullptr;
    return table;
}

// One row of the catalogue order: a short name, or, with a count, a family
// whose short names are the name followed by 1 to count.
struct CatalogueRow
{
    const char* name;
    int32_t count = 0;
};

// The program's contraption types in palette order: the buses, the effects
// (loopers included) and filters, the inputs and outputs, the mixers, the
// signal generators and the dynamics.
// clang-format off
constexpr CatalogueRow catalogueOrder[] = {
    // Buses
    {"M2Bus"}, {"M3Bus"}, {"M4Bus"}, {"M6Bus"}, {"M8Bus"}, {"M12Bus"},
    {"S2Bus"}, {"S3Bus"}, {"S4Bus"}, {"S6Bus"}, {"S8Bus"}, {"S12Bus"},
    // Effects
    {"DigiGrunge"}, {"VERoduvuzire"}, {"Flanger"}, {"FrequencyShifter"}, {"NastyReverb"}, {"Phaser"},
    {"PulseComb"}, {"RingAM"}, {"SChorus"}, {"SDelay"}, {"Shaper"}, {"SSpat"}, {"CanonLooper"},
    {"LiveLooper"},
    // Filters
    {"5Combs"}, {"Rodazovad"}, {"MParaEQ"}, {"SParaEQ"}, {"RissetFilters"}, {"VudevIzav"},
    // Input / Output
    {"AuxIn", 127}, {"AuxOut", 127}, {"SoundIn"}, {"SoundOut"}, {"MidiIn", 8}, {"MidiOut", 8},
    {"FilePlayer"}, {"FileRecorder"},
    {"4FilePlayer"}, {"6FilePlayer"}, {"8FilePlayer"}, {"10FilePlayer"}, {"16FilePlayer"},
    {"24FilePlayer"}, {"32FilePlayer"},
    {"4FileRecorder"}, {"6FileRecorder"}, {"8FileRecorder"}, {"10FileRecorder"}, {"16FileRecorder"},
    {"24FileRecorder"}, {"32FileRecorder"},
    // Mixers
    {"4x4Matrix"}, {"8x8Matrix"}, {"16x16Matrix"}, {"Crossfader"}, {"Vedevorade"},
    {"MGain"}, {"SGain"}, {"QGain"}, {"OGain"}, {"Invert"},
    {"M2Mixer"}, {"P2Mixer"}, {"S2Mixer"}, {"M3Mixer"}, {"P3Mixer"}, {"S3Mixer"},
    {"M4Mixer"}, {"P4Mixer"}, {"S4Mixer"}, {"M6Mixer"}, {"P6Mixer"}, {"S6Mixer"},
    {"M8Mixer"}, {"P8Mixer"}, {"S8Mixer"}, {"M12Mixer"}, {"P12Mixer"}, {"S12Mixer"},
    {"M16Mixer"}, {"P16Mixer"}, {"S16Mixer"},
    // Signal Generators
    {"Arpeggiator"}, {"Bassline"}, {"Drums"}, {"BubbleBlower"}, {"LoopPlayer"}, {"RissetTones"},
    {"TestGen"}, {"10Harmonics"},
    // Dynamics
    {"MCompressor"}, {"SCompressor"}, {"MLimiter"}, {"SLimiter"}, {"MNoiseGate"}, {"SNoiseGate"},
};
// clang-format on

// Short name to rank, built from the table on first use (static
// initialisers included) and never destroyed, so that registrations in
// any library may ask at any time.
const std::map<std::string, int32_t, std::less<>>& catalogueRanks()
{
    static const auto* const ranks = [] {
        auto* table = new std::map<std::string, int32_t, std::less<>>();
        int32_t rank = 0;
        for (const CatalogueRow& row : catalogueOrder) {
            if (row.count == 0)
                table->emplace(row.name, rank++);
            for (int32_t n = 1; n <= row.count; ++n)
                table->emplace(row.name + std::to_string(n), rank++);
        }
        return table;
    }();
    return *ranks;
}

} // namespace

int32_t contraptionCatalogueRank(const char* shortName)
{
    const auto& ranks = catalogueRanks();
    const auto found = ranks.find(std::string_view(shortName));
    return found == ranks.end() ? -1 : found->second;
}

void placeContraptionInCatalogueOrder(BuilderRegistration<SignalProcessor>* registration)
{
    const int32_t rank = contraptionCatalogueRank(registration->constructor->shortName());
    if (rank < 0 || registration->index < 0)
        return;
    BuilderRegistry<SignalProcessor>& registry = Factory<SignalProcessor>::instance();
    // Walk back over the builders that belong after it: those outside the
    // table and those of a higher rank. Each registration moves only past
    // the ones that came earlier but rank later, so the whole catalogue
    // costs little however the libraries are linked.
    int32_t place = registration->index;
    while (place > 0) {
        const int32_t other =
            contraptionCatalogueRank(registry.builderAt(place - 1)->constructor->shortName());
        if (other >= 0 && other <= rank)
            break;
        --place;
    }
    registry.moveBuilder(registration->index, place);
}

void registerContraptionPinCounts(const ContraptionPinCounts& counts, const std::string& shortName)
{
    auto*& table = pinCountTable();
    if (table == nullptr)
        table = new std::map<std::string, ContraptionPinCounts, std::less<>>();
    table->try_emplace(shortName, counts);
}

const ContraptionPinCounts* lookupContraptionPinCounts(const std::string& shortName)
{
    const auto* table = pinCountTable();
    if (table == nullptr)
        return nullptr;
    const auto found = table->find(shortName);
    return found == table->end() ? nullptr : &found->second;
}

void unregisterContraptionBuilderQuietly(BuilderRegistration<SignalProcessor>* registration)
{
    try {
        Factory<SignalProcessor>::unregisterBuilder(registration->constructor->shortName(), registration);
    } catch (const Factory<SignalProcessor>::BuilderNotFoundException&) {
        // Already gone: nothing to do.
    }
}
