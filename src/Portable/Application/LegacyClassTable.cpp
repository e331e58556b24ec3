// The legacy class table: which values each class of the text documents
// writes, in the order of the text.

#include "Portable/Application/LegacyDocumentConversion.h"

#include <string>
#include <vector>

namespace {

using Entries = std::vector<LegacyValueEntry>;

// name_first .. name_last, one kind.
void appendNumbered(Entries& entries, const std::string& name, int32_t first, int32_t last, int32_t kind)
{
    // Both ends are included, and first above last appends nothing. Example: "File", 1, 5 gives
    // File_1 to File_5, each with the same kind.
    for (int32_t i = first; i <= last; ++i)
        entries.push_back({name + "_" + std::to_string(i), kind});
}

// Builds the table class by class. The order of entries inside a class is data: it must follow the
// text, so entries may not be sorted or regrouped. A kind belongs to the entry and not to the
// name: "Range" has kind 5 in RissetFilters but 2 in Arpeggiator.
std::vector<LegacyClass> buildTable()
{
    std::vector<LegacyClass> table;
    table.push_back({"TestGen", {{"Amplitude", 4}, {"Frequency", 4}, {"Waveform", 3}}});
    table.push_back({"SoundIn",
                     {{"UseADC", 7},
                      {"File", 6},
                      {"FileIsGood", 7},
                      {"Active", 7},
                      {"Loop", 7},
                      {"LoopDelay", 4},
                      {"AutoRewind", 7},
                      {"Location", 4},
                      {"Duration", 4}}});
    table.push_back(
        {"SoundOut", {{"File", 6}, {"Action", 3}, {"FileMode", 3}, {"PunchMode", 3}, {"RecordDuration", 2}}});
    // Adds 14 classes, AuxOut1 to AuxOut7 and then AuxIn1 to AuxIn7. Their empty lists mean that
    // the class is known but writes no values, which findLegacyClass keeps apart from an unknown
    // name.
    for (const char* prefix : {"AuxOut", "AuxIn"})
        for (int32_t n = 1; n <= 7; ++n)
            table.push_back({prefix + std::to_string(n), {}});
    // M2Buss to M12Buss, then S2Buss to S12Buss, for the same six sizes that the mixers below use.
    for (const char* family : {"M", "S"})
        for (int32_t n : {2, 3, 4, 6, 8, 12})
            table.push_back({family + std::to_string(n) + "Buss", {}});
    table.push_back({"Invert", {}});

    // 23 entries: three for the whole class, then four groups of five. The groups follow one
    // another, so File_1 to File_5 all come before Volume_1. The plain "Volume" and the numbered
    // ones are separate values.
    Entries drums = {{"Volume", 4}, {"Mute", 7}, {"Gate1And2", 7}};
    appendNumbered(drums, "File", 1, 5, 6);
    appendNumbered(drums, "Volume", 1, 5, 4);
    appendNumbered(drums, "Gates", 1, 5, 1);
    appendNumbered(drums, "Mutes", 1, 5, 7);
    table.push_back({"Drums", drums});
    // The two note entries count from 0, unlike the numbered names elsewhere in the table, and are
    // the only ones of kind 8.
    table.push_back({"Bassline",
                     {{"Volume", 4},
                      {"Mute", 7},
                      {"Waveform", 3},
                      {"CutoffFreq", 4},
                      {"Resonance", 4},
                      {"EnvMod", 4},
                      {"Decay", 4},
                      {"Accent", 4},
                      {"Overdrive", 4},
                      {"LFORate", 4},
                      {"LFODepth", 4},
                      {"Gates", 1},
                      {"Accents", 1},
                      {"Ties", 1},
                      {"Notes_0", 8},
                      {"Notes_1", 8}}});
    Entries harmonics = {{"Frequency", 4}, {"Gain", 4}};
    appendNumbered(harmonics, "Amp", 1, 10, 4);
    table.push_back({"10Harmonics", harmonics});
    table.push_back({"NastyReverb", {{"ReverbTime", 4}, {"WetDryMix", 4}}});
    table.push_back({"Crossfader", {{"MasterGain", 4}, {"TrimA", 4}, {"TrimB", 4}, {"Fade", 4}}});
    // One gain for each input after the master: M2Mixer has MasterGain, Gain_1 and Gain_2.
    for (int32_t n : {2, 3, 4, 6, 8, 12}) {
        Entries mono = {{"MasterGain", 4}};
        appendNumbered(mono, "Gain", 1, n, 4);
        table.push_back({"M" + std::to_string(n) + "Mixer", mono});
    }
    // Here n counts pairs, and one gain serves both channels of a pair: S2Mixer has Gain_1-2 and
    // Gain_3-4, and S12Mixer ends with Gain_23-24.
    for (int32_t n : {2, 3, 4, 6, 8, 12}) {
        Entries stereo = {{"MasterGain", 4}};
        for (int32_t pair = 0; pair < n; ++pair)
            stereo.push_back(
                {"Gain_" + std::to_string(2 * pair + 1) + "-" + std::to_string(2 * pair + 2), 4});
        table.push_back({"S" + std::to_string(n) + "Mixer", stereo});
    }
    for (int32_t n : {2, 3, 4, 6, 8, 12}) {
        Entries pan = {{"MasterGain", 4}};
        // Gain and pan alternate (Gain_1, Pan_1, Gain_2, Pan_2), so appendNumbered, which would
        // put all gains before all pans, does not fit. P12Mixer has 1 + 2 * 12 = 25 entries.
        for (int32_t i = 1; i <= n; ++i) {
            pan.push_back({"Gain_" + std::to_string(i), 4});
            pan.push_back({"Pan_" + std::to_string(i), 4});
        }
        table.push_back({"P" + std::to_string(n) + "Mixer", pan});
    }
    // Flanger and Phaser differ only in the name of their last entry.
    table.push_back({"Flanger", {{"FrequencyRange", 5}, {"Rate", 4}, {"Feedback", 4}, {"WetDryMix", 4}}});
    table.push_back({"Phaser", {{"FrequencyRange", 5}, {"Rate", 4}, {"Feedback", 4}, {"Depth", 4}}});
    // Grouped by quantity and not by comb: all five frequencies, then the decay times, then the
    // gains, 16 entries with the input gain.
    Entries combs = {{"InputGain", 4}};
    appendNumbered(combs, "Frequency", 1, 5, 4);
    appendNumbered(combs, "DecayTime", 1, 5, 4);
    appendNumbered(combs, "Gain", 1, 5, 4);
    table.push_back({"5Combs", combs});
    // Shared with Rodazovad, which is built from a copy further down; a change here alters both
    // classes.
    const Entries granulator = {{"InputGain", 4},      {"Amplitude", 5},      {"Panning", 5},
                                {"DelayTime", 5},      {"Freeze", 7},         {"Feedback", 4},
                                {"WetDryMix", 4},      {"PitchScaler", 5},    {"InteronsetTime", 5},
                                {"QuantizeAmount", 4}, {"QuantizeClocks", 2}, {"GrainDuration", 5},
                                {"AttDecRatio", 5},    {"GrainSkew", 5},      {"MaxGrains", 2}};
    table.push_back({"VERoduvuzire", granulator});
    // Has many names in common with the granulator list but lacks its input, delay and feedback
    // entries and adds others in between, so it is spelled out separately.
    table.push_back({"BubbleBlower",
                     {{"File", 6},
                      {"Amplitude", 5},
                      {"Panning", 5},
                      {"Inskip", 5},
                      {"PitchScaler", 5},
                      {"Density", 4},
                      {"QuantizeAmount", 4},
                      {"QuantizeClocks", 2},
                      {"GrainDuration", 5},
                      {"AttDecRatio", 5},
                      {"GrainSkew", 5},
                      {"MaxGrains", 2}}});
    table.push_back({"RingAM", {{"Frequency", 4}, {"AM", 7}}});
    table.push_back(
        {"SDelay",
         {{"DelayUnits", 3}, {"LeftDelay", 2}, {"RightDelay", 2}, {"Feedback", 4}, {"WetDryMix", 4}}});
    table.push_back({"SSpat",
                     {{"PathSegments", 6},
                      {"PathOriginX", 4},
                      {"PathOriginY", 4},
                      {"PathRotation", 4},
                      {"PathScale", 4},
                      {"Velocity", 4},
                      {"Scale", 4},
                      {"DopplerAmount", 4},
                      {"AmplitudeAmount", 4},
                      {"Separation", 4},
                      {"ReverbScaling", 4}}});
    table.push_back(
        {"LoopPlayer", {{"File", 6}, {"BarCount", 2}, {"Stretch", 7}, {"Phase", 1}, {"Mute", 7}}});
    for (int32_t n : {4, 8}) {
        Entries matrix = {{"FadeTime", 4}};
        // The second index runs fastest: Gate_1_1, Gate_1_2 and so on to Gate_1_4 before Gate_2_1.
        // With the fade time that makes 17 entries for 4x4Matrix and 65 for 8x8Matrix.
        for (int32_t i = 1; i <= n; ++i)
            for (int32_t j = 1; j <= n; ++j)
                matrix.push_back({"Gate_" + std::to_string(i) + "_" + std::to_string(j), 7});
        table.push_back({std::to_string(n) + "x" + std::to_string(n) + "Matrix", matrix});
    }
    Entries shaper = {{"InputGain", 4}, {"OutputGain", 4}};
    appendNumbered(shaper, "Weight", 1, 28, 4);
    table.push_back({"Shaper", shaper});
    table.push_back({"DigiGrunge", {{"InputGain", 4}, {"BitDepth", 4}, {"Decimation", 4}}});
    // Four classes that differ only in name, each with a single Gain.
    for (const char* gain : {"MGain", "SGain", "QGain", "OGain"})
        table.push_back({gain, {{"Gain", 4}}});
    table.push_back(
        {"RissetFilters", {{"Rate", 4}, {"Spacing", 4}, {"Range", 5}, {"MaxFilters", 2}, {"FilterQ", 4}}});
    // One list for both classes, since MParaEQ and SParaEQ write the same ten values in the same
    // order.
    const Entries equaliser = {{"HSCutoffFrequency", 4},
                               {"HSGain", 4},
                               {"BP1CenterFrequency", 4},
                               {"BP1Bandwidth", 4},
                               {"BP1Gain", 4},
                               {"BP2CenterFrequency", 4},
                               {"BP2Bandwidth", 4},
                               {"BP2Gain", 4},
                               {"LSCutoffFrequency", 4},
                               {"LSGain", 4}};
    table.push_back({"MParaEQ", equaliser});
    table.push_back({"SParaEQ", equaliser});
    table.push_back({"Arpeggiator",
                     {{"Volume", 4},
                      {"Mute", 7},
                      {"Osc1Waveform", 3},
                      {"Osc2Waveform", 3},
                      {"Osc2Transpose", 4},
                      {"DetuneAmount", 4},
                      {"OscBalance", 4},
                      {"OscFeedback", 4},
                      {"Glide", 4},
                      {"Direction", 3},
                      {"BaseOctave", 2},
                      {"CycleTranspose", 2},
                      {"Range", 2},
                      {"RandomSkip", 4},
                      {"RandomRepeat", 4},
                      {"CycleLength", 2},
                      {"PitchSet", 1},
                      {"Triggers", 1},
                      {"Ties", 1}}});
    table.push_back({"RissetTones", {{"Rate", 4}, {"Spacing", 4}, {"Range", 5}, {"MaxOscillators", 2}}});
    // A copy, so the two filter entries added at its end do not reach VERoduvuzire. The 15 shared
    // entries come first, 17 in all.
    Entries filterCloud = granulator;
    filterCloud.push_back({"FilterFrequency", 5});
    filterCloud.push_back({"FilterQ", 5});
    table.push_back({"Rodazovad", filterCloud});
    return table;
}

} // namespace

// The table is built on the first call and lives until the program ends. It is never changed
// afterwards, so spans and pointers into it stay valid, and the language makes the first call safe
// to race from several threads.
std::span<const LegacyClass> legacyClassTable()
{
    static const std::vector<LegacyClass> table = buildTable();
    return table;
}

// Compares the whole name, case included, one class after another, and returns null when none
// matches. The caller does not own the result, which points into the static table.
const LegacyClass* findLegacyClass(std::string_view name)
{
    for (const LegacyClass& legacyClass : legacyClassTable())
        if (legacyClass.name == name)
            return &legacyClass;
    return nullptr;
}
