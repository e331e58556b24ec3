/*
 * Maps a contraption class name to the name of the help page that describes it. One process-wide
 * table holds the exceptions, and the first call that reaches it fills it with the built-in
 * families. Other code can then add and remove entries by class name. A lookup tries the table,
 * then the auxiliary prefixes, and finally uses the class name as its own page.
 */
#include "Portable/Application/ContraptionHelpTopics.h"

#include <initializer_list>

namespace {

using AliasTable = std::map<std::string, std::string, std::less<>>;

// Builds each key as prefix, number, suffix: "M", 2 and "Bus" give "M2Bus", which is entered with
// the page "M_Bus". emplace leaves a key that is already present unchanged.
void addNumbered(AliasTable& table, std::string_view prefix, std::initializer_list<int> numbers,
                 std::string_view suffix, std::string_view page)
{
    for (const int number : numbers) {
        std::string name(prefix);
        name += std::to_string(number);
        name += suffix;
        table.emplace(std::move(name), std::string(page));
    }
}

void addNames(AliasTable& table, std::initializer_list<std::string_view> names, std::string_view page)
{
    for (const std::string_view name : names)
        table.emplace(std::string(name), std::string(page));
}

// The program's own families, written out as the class names they cover.
void fillProgramFamilies(AliasTable& table)
{
    addNumbered(table, "MidiIn", {1, 2, 3, 4, 5, 6, 7, 8}, "", "MidiIn_MidiOut");
    addNumbered(table, "MidiOut", {1, 2, 3, 4, 5, 6, 7, 8}, "", "MidiIn_MidiOut");
    addNumbered(table, "AuxIn", {1, 2, 3, 4, 5, 6, 7}, "", "AuxIn_AuxOut");
    addNumbered(table, "AuxOut", {1, 2, 3, 4, 5, 6, 7}, "", "AuxIn_AuxOut");
    addNumbered(table, "M", {2, 3, 4, 6, 8, 12}, "Bus", "M_Bus");
    addNumbered(table, "S", {2, 3, 4, 6, 8, 12}, "Bus", "S_Bus");
    addNames(table, {"MParaEQ", "SParaEQ"}, "ParaEQ");
    // With an empty prefix the number leads the name, as in "4FilePlayer".
    addNumbered(table, "", {4, 6, 8, 10, 16, 24, 32}, "FilePlayer", "MultiFilePlayer");
    addNumbered(table, "", {4, 6, 8, 10, 16, 24, 32}, "FileRecorder", "MultiFileRecorder");
    addNames(table, {"4x4Matrix", "8x8Matrix", "16x16Matrix"}, "Matrix");
    addNames(table, {"MGain", "SGain", "QGain", "OGain"}, "Gain");
    addNumbered(table, "M", {2, 3, 4, 6, 8, 12, 16}, "Mixer", "M_Mixer");
    addNumbered(table, "S", {2, 3, 4, 6, 8, 12, 16}, "Mixer", "S_Mixer");
    addNumbered(table, "P", {2, 3, 4, 6, 8, 12, 16}, "Mixer", "P_Mixer");
    addNames(table, {"MCompressor", "SCompressor"}, "Compressor");
    addNames(table, {"MLimiter", "SLimiter"}, "Limiter");
    addNames(table, {"MNoiseGate", "SNoiseGate"}, "NoiseGate");
}

AliasTable& table()
{
    // The lambda runs once, on the first call. The table is never deleted, so references to it
    // stay valid even while static objects are being destroyed at exit.
    static AliasTable* const aliases = [] {
        auto* made = new AliasTable();
        fillProgramFamilies(*made);
        return made;
    }();
    return *aliases;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

const std::map<std::string, std::string, std::less<>>& helpTopicAliases()
{
    return table();
}

void registerHelpTopicAlias(std::string_view className, std::string_view pageName)
{
    AliasTable& aliases = table();
    // std::less<> lets the map compare a string_view directly, so a string is built only when an
    // entry is really added.
    if (aliases.find(className) == aliases.end())
        aliases.emplace(std::string(className), std::string(pageName));
}

void unregisterHelpTopicAlias(std::string_view className)
{
    AliasTable& aliases = table();
    const auto found = aliases.find(className);
    if (found != aliases.end())
        aliases.erase(found);
}

std::string helpTopicForContraptionClass(std::string_view className)
{
    const AliasTable& aliases = table();
    const auto found = aliases.find(className);
    if (found != aliases.end())
        return found->second;
    // Reached only without an entry of its own: "AuxIn12" ends here, while "AuxIn3" was already
    // found in the table.
    if (startsWith(className, "AuxIn") || startsWith(className, "AuxOut"))
        return "AuxIn_AuxOut";
    return std::string(className);
}
