// The upgrade of older XML documents: each step on fragments written by
// hand, compared in xmllint's canonical form; the ladder; the SSpat check.

#include "LegacyTestSupport.h"

#include "Portable/Application/ContraptionNaming.h"
#include "Portable/Application/DocumentUpgradeChain.h"
#include "Portable/XML/XmlReading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace legacytest;

namespace {

using Step = void (*)(const InstancePtr<DOM::Document>&);

// One conversion to check. The two strings hold just the inside of the document element; checkStep
// wraps them with the version the step starts from and the version it must leave behind. A case
// whose two bodies are equal therefore still proves something: that the step rewrote the version
// and touched nothing else. The tables below fill the fields by position, so their order matters.
struct StepCase
{
    // Shown through SCOPED_TRACE when an expectation fails, which is the one way to tell which row
    // of a long table broke. The pointer is kept as it is, so it should point to a string literal.
    const char* name;
    std::string before;
    std::string after;
};

// Builds a whole document by joining text. Nothing is escaped, so the body must already be
// well-formed XML, and a version with odd spacing such as "0.95 " reaches the attribute unchanged,
// which the ladder test depends on.
std::string document(const char* version, const std::string& body)
{
    return std::string("<velmora-document version=\"") + version + "\">" + body + "</velmora-document>";
}

// Runs one upgrade step by itself, without the ladder, so a failure points at that step and not at
// an earlier one. The step is called directly whatever version the document names; from only makes
// the input realistic, while to is part of the expected result.
void checkStep(Step step, const char* from, const char* to, const std::vector<StepCase>& cases)
{
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsed anew for every case because the step changes the tree in place; a shared document
        // would carry the changes of one case into the next.
        const InstancePtr<DOM::Document> dom = parseDom(document(from, c.before));
        step(dom);
        // Both sides go through the canonical form, so attribute order and the choice between an
        // empty tag and an open-close pair make no difference. Order of elements and white space
        // inside text still count, which is why the expected fragments spell out every tab and
        // newline of a timepoint list. EXPECT rather than ASSERT lets the remaining cases run
        // after a failure.
        EXPECT_EQ(canonicalXml(serialized(dom)), canonicalXml(document(to, c.after)));
    }
}

// The class selects which conversions apply, while the name is what views, masks and snapshots
// refer to. Tests that mix several contraptions must keep the two apart. An empty inside gives a
// contraption without a property list, which some steps treat differently from an empty list.
std::string contraption(const char* className, const char* name, const std::string& inside)
{
    return std::string("<contraption class=\"") + className + "\" name=\"" + name + "\">" + inside +
           "</contraption>";
}

// Contraptions and connections go inside the patch; automation views, snapshot targets and the
// metasurface are added after it as its siblings.
std::string patch(const std::string& inside)
{
    return "<patch>" + inside + "</patch>";
}

} // namespace

// The first step does the most: it retypes values, renames switches, rewrites timepoint lists as
// text, moves property numbers to index attributes and renames connections. Several of these meet
// in one fragment, so an expected result often shows a change the case is not named for. For
// example, every property with an id comes out with an index, and a property source with no number
// gets an empty index.
TEST(DocumentUpgradeChain, From0_9To0_95)
{
    // Two ways a switch can be driven, both of which must be turned round with the switch itself.
    // Mutes_2 has automation values, so true at 0 and false at 96 become false and true. Mutes_3
    // has a MIDI controller with invert 1, which becomes 0. The controller of Mutes_2 has no
    // invert attribute, which counts as off and so becomes 1.
    const std::string mutesSources =
        "<modulation-sources><property-sources property-name=\"Mutes_2\">"
        "<automation-controller mute=\"0\" record=\"0\"><timepoints>"
        "<value time=\"0\">true</value><value time=\"96\">false</value></timepoints></automation-controller>"
        "<midi-controller/></property-sources>"
        "<property-sources property-name=\"Mutes_3\"><midi-controller invert=\"1\"/></property-sources>"
        "</modulation-sources>";
    // The negated automation stays words, so the list stays a bool list.
    const std::string enablesSources =
        "<modulation-sources><property-sources property-name=\"Enable_2\" property-index=\"\">"
        "<automation-controller mute=\"0\" record=\"0\"><bool-timepoints>\n0\tfalse\n96\ttrue\n"
        "</bool-timepoints></automation-controller>"
        "<midi-controller invert=\"1\"/></property-sources>"
        "<property-sources property-name=\"Enable_3\" property-index=\"\"><midi-controller invert=\"0\"/>"
        "</property-sources></modulation-sources>";
    // In the switch case, text that is not a readable true, such as "perhaps", counts as false and
    // comes out as 1; " 0" with a newline does too, and true gives 0. Mutes_10 and Mute_1 keep
    // name and value, since the rename takes one digit after "Mutes_". In the timepoint case, list
    // B starts with 1 and becomes a double list, not a bool one. In list C a value without a time
    // leaves its first column empty, the later of two min elements wins (0.3), and the absent max
    // becomes 0. The empty list of D is dropped altogether.
    checkStep(
        upgradeTo0_95, "0.9", "0.95",
        {
            {"sound-file paths get their own type",
             patch(contraption(
                 "SoundIn", "In",
                 "<properties><property id=\"1\" name=\"File\"><string>C:\\a.wav</string></property>"
                 "<property id=\"2\" name=\"File_5\"><string>b.wav</string></property>"
                 "<property id=\"3\" name=\"Title\"><string>c</string></property>"
                 "</properties>")),
             patch(contraption(
                 "SoundIn", "In",
                 "<properties><property index=\"1\" name=\"File\"><soundfile>C:\\a.wav</soundfile>"
                 "</property><property index=\"2\" name=\"File_5\"><soundfile>b.wav</soundfile>"
                 "</property><property index=\"3\" name=\"Title\"><string>c</string></property>"
                 "</properties>"))},
            {"Mutes_ switches become Enable_ switches with the opposite value",
             patch(contraption("Drums", "D",
                               "<properties><property id=\"0\" name=\"Mutes_3\"><bool>true</bool></property>"
                               "<property id=\"1\" name=\"Mutes_4\"><bool>perhaps</bool></property>"
                               "<property id=\"2\" name=\"Mutes_5\"><bool> 0\n</bool></property>"
                               "<property id=\"3\" name=\"Mutes_10\"><bool>true</bool></property>"
                               "<property id=\"4\" name=\"Mute_1\"><bool>true</bool></property>"
                               "</properties>")),
             patch(contraption("Drums", "D",
                               "<properties><property index=\"0\" name=\"Enable_3\"><bool>0</bool></property>"
                               "<property index=\"1\" name=\"Enable_4\"><bool>1</bool></property>"
                               "<property index=\"2\" name=\"Enable_5\"><bool>1</bool></property>"
                               "<property index=\"3\" name=\"Mutes_10\"><bool>true</bool></property>"
                               "<property index=\"4\" name=\"Mute_1\"><bool>true</bool></property>"
                               "</properties>"))},
            {"a converted source: invert flips, automation negated as words",
             patch(contraption("Drums", "D", mutesSources)),
             patch(contraption("Drums", "D", enablesSources))},
            {"timepoint lists are typed by their first value",
             patch(contraption(
                 "MGain", "G",
                 "<modulation-sources>"
                 "<preset-sources><automation-controller><timepoints><value time=\"0\">true</value>"
                 "<value time=\"48\">3</value></timepoints></automation-controller></preset-sources>"
                 "<property-sources property-name=\"A\"><automation-controller><timepoints>"
                 "<value time=\"0\">true</value><value time=\"96\">false</value>"
                 "</timepoints></automation-controller></property-sources>"
                 "<property-sources property-name=\"B\"><automation-controller><timepoints>"
                 "<value time=\"0\">1</value><value time=\"1.5\">0</value>"
                 "</timepoints></automation-controller></property-sources>"
                 "<property-sources property-name=\"C\"><automation-controller><timepoints>"
                 "<value time=\"0\"><min>0.1</min><max>0.9</max></value>"
                 "<value><min>0.2</min><min>0.3</min></value>"
                 "</timepoints></automation-controller></property-sources>"
                 "<property-sources property-name=\"D\"><automation-controller><timepoints/>"
                 "</automation-controller></property-sources>"
                 "</modulation-sources>")),
             patch(contraption(
                 "MGain", "G",
                 "<modulation-sources>"
                 "<preset-sources><automation-controller><preset-timepoints>\n0\ttrue\n48\t3\n"
                 "</preset-timepoints></automation-controller></preset-sources>"
                 "<property-sources property-name=\"A\" property-index=\"\"><automation-controller>"
                 "<bool-timepoints>\n0\ttrue\n96\tfalse\n</bool-timepoints></automation-controller>"
                 "</property-sources>"
                 "<property-sources property-name=\"B\" property-index=\"\"><automation-controller>"
                 "<double-timepoints>\n0\t1\n1.5\t0\n</double-timepoints></automation-controller>"
                 "</property-sources>"
                 "<property-sources property-name=\"C\" property-index=\"\"><automation-controller>"
                 "<range-timepoints>\n0\t0.1\t0.9\n\t0.3\t0\n</range-timepoints></automation-controller>"
                 "</property-sources>"
                 "<property-sources property-name=\"D\" property-index=\"\"><automation-controller/>"
                 "</property-sources>"
                 "</modulation-sources>"))},
            {"unsigned values become integers",
             patch(contraption("SDelay", "S",
                               "<properties><property id=\"1\" name=\"LeftDelay\"><uint>250</uint></property>"
                               "</properties>")),
             patch(
                 contraption("SDelay", "S",
                             "<properties><property index=\"1\" name=\"LeftDelay\"><int>250</int></property>"
                             "</properties>"))},
            {"property numbers move to index attributes",
             patch(
                 contraption("X", "X",
                             "<properties><property><double>1</double></property></properties>"
                             "<modulation-sources><property-sources property-id=\"4\">"
                             "<automation-controller property-id=\"4\"/></property-sources>"
                             "<property-sources><automation-controller property-id=\"\"/></property-sources>"
                             "</modulation-sources>")) +
                 "<automation-views><automation-view contraption-name=\"X\" property-id=\"\"/>"
                 "<automation-view contraption-name=\"X\" property-id=\"2\"/></automation-views>",
             patch(
                 contraption("X", "X",
                             "<properties><property index=\"\"><double>1</double></property></properties>"
                             "<modulation-sources><property-sources property-index=\"4\">"
                             "<automation-controller property-index=\"4\"/></property-sources>"
                             "<property-sources property-index=\"\"><automation-controller property-id=\"\"/>"
                             "</property-sources></modulation-sources>")) +
                 "<automation-views><automation-view contraption-name=\"X\" property-id=\"\"/>"
                 "<automation-view contraption-name=\"X\" property-index=\"2\"/></automation-views>"},
            {"connections become audio connections",
             patch("<connection src=\"A\" src-outlet=\"0\" dest=\"B\" extra=\"x\"><child/></connection>"),
             patch("<audio-connection from=\"A\" from-outlet=\"0\" to=\"B\" to-inlet=\"\"/>")},
            {"a document without any of it changes only its version", patch(""), patch("")},
        });
}

// Four consecutive steps, each tried alone on a document of the version just before it. Nothing
// here is carried from one to the next; the ladder test shows them working in sequence.
TEST(DocumentUpgradeChain, From0_95To0_99)
{
    // The new property goes to the end of the list and of every preset, because a preset holds its
    // own copy of the values. SDelay gets index 5 with value 3 in three places here: the list and
    // both presets. MGain, with the same structure, shows that the class decides. For the
    // granulators the index differs by class (12, 15 and 17), so a wrong index cannot pass by
    // being shared.
    checkStep(
        upgradeTo0_96, "0.95", "0.96",
        {
            {"an SDelay gains FeedbackMode in its list and in each preset",
             patch(
                 contraption("SDelay", "S",
                             "<properties><property index=\"0\" name=\"DelayUnits\"><enum>1</enum></property>"
                             "</properties><presets><preset number=\"1\"/><preset number=\"2\"/></presets>") +
                 contraption("MGain", "G", "<properties/><presets><preset number=\"1\"/></presets>")),
             patch(
                 contraption("SDelay", "S",
                             "<properties><property index=\"0\" name=\"DelayUnits\"><enum>1</enum></property>"
                             "<property index=\"5\" name=\"FeedbackMode\"><enum>3</enum></property>"
                             "</properties><presets><preset number=\"1\"><property index=\"5\" "
                             "name=\"FeedbackMode\"><enum>3</enum></property></preset>"
                             "<preset number=\"2\"><property index=\"5\" name=\"FeedbackMode\"><enum>3</enum>"
                             "</property></preset></presets>") +
                 contraption("MGain", "G", "<properties/><presets><preset number=\"1\"/></presets>"))},
            {"the granulators gain Decorrelation at their own index",
             patch(contraption("BubbleBlower", "B", "<properties/>") +
                   contraption("VERoduvuzire", "V", "<properties/>") +
                   contraption("Rodazovad", "R", "<properties/>")),
             patch(contraption("BubbleBlower", "B",
                               "<properties><property index=\"12\" name=\"Decorrelation\"><double>0</double>"
                               "</property></properties>") +
                   contraption("VERoduvuzire", "V",
                               "<properties><property index=\"15\" name=\"Decorrelation\"><double>0</double>"
                               "</property></properties>") +
                   contraption("Rodazovad", "R",
                               "<properties><property index=\"17\" name=\"Decorrelation\"><double>0</double>"
                               "</property></properties>"))},
        });

    // Lanes that name a mixer by contraption name and a parameter by index. For Mix, an M4Mixer,
    // index 3 moves by 9 to 12; for Twice, index 3 moves by 5 to 8. Both shifts equal twice the
    // number in the class name plus one. Index 0 stays, a lane without an index stays without one,
    // and the lane on G stays because MGain is no mixer.
    const std::string views = "<automation-views>"
                              "<automation-view contraption-name=\"Mix\" property-index=\"3\"/>"
                              "<automation-view contraption-name=\"Mix\" property-index=\"0\"/>"
                              "<automation-view contraption-name=\"Mix\"/>"
                              "<automation-view contraption-name=\"Twice\" property-index=\"3\"/>"
                              "<automation-view contraption-name=\"G\" property-index=\"3\"/>"
                              "</automation-views>";
    // Names are matched with their case, so Phase turns into a double while phase stays an
    // integer. The name Twice belongs to an M2Mixer and an M12Mixer at once: the expected 8 is the
    // shift of the first, applied a single time, where the second would have given 28. The P8Mixer
    // source loses its index just as the M4Mixer one does, while the source of MGain keeps its
    // index 0.
    checkStep(upgradeTo0_97, "0.96", "0.97",
              {
                  {"delay integers become doubles, by exact name",
                   patch(contraption("LoopPlayer", "L",
                                     "<properties><property name=\"Phase\"><int>3</int></property>"
                                     "<property name=\"phase\"><int>4</int></property>"
                                     "<property name=\"BarCount\"><int>8</int></property>"
                                     "<property name=\"Other\"><int>5</int></property></properties>")),
                   patch(contraption("LoopPlayer", "L",
                                     "<properties><property name=\"Phase\"><double>3</double></property>"
                                     "<property name=\"phase\"><int>4</int></property>"
                                     "<property name=\"BarCount\"><double>8</double></property>"
                                     "<property name=\"Other\"><int>5</int></property></properties>"))},
                  {"mixer sources lose their index, mixer lanes move past the channel parameters",
                   patch(contraption("M4Mixer", "Mix",
                                     "<modulation-sources><property-sources property-name=\"Gain_1\" "
                                     "property-index=\"2\"/></modulation-sources>") +
                         contraption("P8Mixer", "Pan",
                                     "<modulation-sources><property-sources property-name=\"Pan_1\" "
                                     "property-index=\"3\"/></modulation-sources>") +
                         contraption("M2Mixer", "Twice", "") + contraption("M12Mixer", "Twice", "") +
                         contraption("MGain", "G",
                                     "<modulation-sources><property-sources property-name=\"Gain\" "
                                     "property-index=\"0\"/></modulation-sources>")) +
                       views,
                   patch(contraption("M4Mixer", "Mix",
                                     "<modulation-sources><property-sources property-name=\"Gain_1\"/>"
                                     "</modulation-sources>") +
                         contraption("P8Mixer", "Pan",
                                     "<modulation-sources><property-sources property-name=\"Pan_1\"/>"
                                     "</modulation-sources>") +
                         contraption("M2Mixer", "Twice", "") + contraption("M12Mixer", "Twice", "") +
                         contraption("MGain", "G",
                                     "<modulation-sources><property-sources property-name=\"Gain\" "
                                     "property-index=\"0\"/></modulation-sources>")) +
                       "<automation-views>"
                       "<automation-view contraption-name=\"Mix\" property-index=\"12\"/>"
                       "<automation-view contraption-name=\"Mix\" property-index=\"0\"/>"
                       "<automation-view contraption-name=\"Mix\"/>"
                       "<automation-view contraption-name=\"Twice\" property-index=\"8\"/>"
                       "<automation-view contraption-name=\"G\" property-index=\"3\"/>"
                       "</automation-views>"},
              });

    // The flag is forced to 0 even where it was 1, and added where it was absent. The controllers
    // sit directly in the contraption here rather than under modulation sources, so the step has
    // to find them wherever they are nested.
    checkStep(
        upgradeTo0_98, "0.97", "0.98",
        {{"every MIDI controller gets the non-linear flag off",
          patch(contraption("MGain", "G",
                            "<midi-controller use-non-linear-scale=\"1\"/><midi-controller invert=\"1\"/>")),
          patch(contraption("MGain", "G",
                            "<midi-controller use-non-linear-scale=\"0\"/>"
                            "<midi-controller invert=\"1\" use-non-linear-scale=\"0\"/>"))}});

    // All names are gathered into one patch before and one after, so a single run of the step also
    // shows that a renamed class does not affect its neighbours.
    std::string busesBefore;
    std::string busesAfter;
    // Old class name first, expected name second. The rename needs M or S, then one or two digits,
    // then Buss and nothing more. The rows with equal halves each break one part of that: no
    // digit, another letter, a trailing digit, three digits, and a letter among the digits.
    // Loosening the match would show up in one of them.
    const std::vector<std::pair<const char*, const char*>> buses = {
        {"M12Buss", "M12Bus"},  {"M2Buss", "M2Bus"},      {"S12Buss", "S12Bus"},
        {"S6Buss", "S6Bus"},    {"MxBuss", "MxBuss"},     {"Q2Buss", "Q2Buss"},
        {"M2Buss2", "M2Buss2"}, {"M123Buss", "M123Buss"}, {"S1xBuss", "S1xBuss"}};
    // The old class name also serves as the contraption name on both sides. The expected text thus
    // demands that the class attribute changes and the name attribute, which can hold the very
    // same word, does not.
    for (const auto& [before, after] : buses) {
        busesBefore += contraption(before, before, "");
        busesAfter += contraption(after, before, "");
    }
    // The whole collection is one case, so a failure prints both patches in full; compare them by
    // contraption name to find the class that went wrong.
    checkStep(upgradeTo0_99, "0.98", "0.99", {{"bus class names", patch(busesBefore), patch(busesAfter)}});
}

// Checks the conversion function alone, since the clock-synchronised cases below build on its
// texts. A whole note is 96 ticks, so a quarter is 24 and a sixteenth is 6.
TEST(DocumentUpgradeChain, ClockTicksBecomeRhythmicUnits)
{
    // A plain fraction is preferred, then a triplet, marked [3:2] and lasting two thirds of the
    // plain length: 1/8 is 12 ticks, so 8 ticks are 1/8 [3:2]. A count that fits neither is
    // written over 96, as 5/96. Zero, negative counts and counts above 96 have no unit and give an
    // empty text; 96 itself is still valid and gives 1.
    const std::vector<std::pair<int32_t, const char*>> table = {
        {0, ""},           {1, "1/64 [3:2]"}, {2, "1/32 [3:2]"}, {3, "1/32"},      {4, "1/16 [3:2]"},
        {5, "5/96"},       {6, "1/16"},       {7, "7/96"},       {8, "1/8 [3:2]"}, {12, "1/8"},
        {16, "1/4 [3:2]"}, {24, "1/4"},       {32, "1/2 [3:2]"}, {48, "1/2"},      {95, "95/96"},
        {96, "1"},         {97, ""},          {120, ""},         {-6, ""}};
    // The tick count is added to the message, because without it a failure would show just two
    // texts and not the row they came from.
    for (const auto& [ticks, text] : table)
        EXPECT_EQ(clocksToRhythmicUnitText(ticks), text) << ticks;
}

namespace {

// The value is passed as text, so a case can also supply something that is no number, such as
// "many". No index attribute is written: the conversions of properties tested with it go by name.
std::string intProperty(const char* name, const char* value)
{
    return std::string("<property name=\"") + name + "\"><int>" + value + "</int></property>";
}

// The type is the tag name of the value element, so the same helper writes doubles, rhythmic units
// and time signatures. The value is compared as text later: "1.0" and "1" are different results.
std::string typedProperty(const char* name, const char* type, const char* value)
{
    return std::string("<property name=\"") + name + "\"><" + type + ">" + value + "</" + type +
           "></property>";
}

// One stored value set for one contraption, in the nesting the upgrade expects. The link is the
// contraption name, not its class, so the step must look up the class through the patch before it
// knows which indices matter.
std::string snapshot(const char* contraptionName, const std::string& inside)
{
    return std::string("<metasurface><document-snapshots><document-snapshot>") +
           "<contraption-snapshot contraption-name=\"" + contraptionName + "\">" + inside +
           "</contraption-snapshot></document-snapshot></document-snapshots></metasurface>";
}

// Says which properties of a contraption a snapshot brings back when recalled. It stands beside
// the metasurface, not inside it, so the step has to bring the two together by contraption name
// and property index.
std::string restoreMask(const char* contraptionName, const std::string& entry)
{
    return std::string("<snapshot-target><contraption-snapshot-restore-mask contraption-name=\"") +
           contraptionName + "\">" + entry + "</contraption-snapshot-restore-mask></snapshot-target>";
}

// A null index leaves the attribute out completely. That differs from passing an empty text, and
// the last case of the next test needs it to show what happens when no index can be read.
std::string propertySnapshot(const char* index, const std::string& value)
{
    return std::string("<property-snapshot") +
           (index != nullptr ? std::string(" property-index=\"") + index + "\"" : "") + ">" + value +
           "</property-snapshot>";
}

} // namespace

// A tick count becomes a unit and a multiplier, and the step chooses which of them carries the
// value. The unit form turns 12 into unit 1/8 with multiplier 1.0; the multiplier form turns it
// into multiplier 12 with unit 1/96. Both mean the same length. The unit form reads better but
// cannot follow varying values, so for the granulators differing values, a source on the count or
// a restored snapshot with another value call for the multiplier form.
TEST(DocumentUpgradeChain, ClockSynchronisedPropertiesTakeTheUnitOrTheMultiplierForm)
{
    // The partner property is appended at the end of the list or preset, while the converted one
    // takes the place of the tick count. The case with MaxGrains makes that visible, since it
    // stands between them. The text must be exactly "1.0", not "1".
    const std::string unitTail = typedProperty("QuantizePeriodMultiplier", "double", "1.0");
    // Used when the multiplier keeps the old tick count. One tick is 1/96 of a whole note, so the
    // product is unchanged: 24 times 1/96 is the 1/4 that 24 ticks stood for.
    const std::string multiplierTail = typedProperty("QuantizePeriodUnit", "rhythmic-unit", "1/96");
    // Index 10 is where both VERoduvuzire and Rodazovad keep QuantizeClocks, so the same entry
    // serves either class. With restore set to 1, snapshot values at that index take part in the
    // choice of form.
    const std::string mask10 = "<property-snapshot-restore-mask property-index=\"10\" restore=\"1\"/>";
    // Snapshots follow the form chosen. In the multiplier form they turn into doubles; in the unit
    // form the one for the tick count is removed, even when its restore text "yes" kept it from
    // counting, while the one at index 3 stays. PulseComb differs: it takes the unit form despite
    // a source on HoldQuantizeClocks and drops that source. "many" and 120 both give an empty
    // unit. A property with no value element is left alone, yet its multiplier is still appended.
    checkStep(
        upgradeTo1_00, "0.99", "1.00",
        {
            {"one value, no source, no snapshots: the unit form",
             patch(contraption("VERoduvuzire", "V",
                               "<properties>" + intProperty("QuantizeClocks", "12") +
                                   "</properties><presets>"
                                   "<preset number=\"1\">" +
                                   intProperty("QuantizeClocks", "12") + "</preset></presets>")),
             patch(contraption("VERoduvuzire", "V",
                               "<properties>" + typedProperty("QuantizePeriodUnit", "rhythmic-unit", "1/8") +
                                   unitTail + "</properties><presets><preset number=\"1\">" +
                                   typedProperty("QuantizePeriodUnit", "rhythmic-unit", "1/8") + unitTail +
                                   "</preset></presets>"))},
            {"values that differ and a restoring snapshot: the multiplier form",
             patch(contraption("VERoduvuzire", "V",
                               "<properties>" + intProperty("QuantizeClocks", "12") +
                                   "</properties><presets>"
                                   "<preset number=\"1\">" +
                                   intProperty("QuantizeClocks", "24") + "</preset></presets>")) +
                 restoreMask("V", mask10) + snapshot("V", propertySnapshot("10", "<int>12</int>")),
             patch(contraption("VERoduvuzire", "V",
                               "<properties>" + typedProperty("QuantizePeriodMultiplier", "double", "12") +
                                   multiplierTail + "</properties><presets><preset number=\"1\">" +
                                   typedProperty("QuantizePeriodMultiplier", "double", "24") +
                                   multiplierTail + "</preset></presets>")) +
                 restoreMask("V", mask10) + snapshot("V", propertySnapshot("10", "<double>12</double>"))},
            {"snapshots holding another value: the multiplier form",
             patch(contraption("Rodazovad", "R",
                               "<properties>" + intProperty("QuantizeClocks", "12") + "</properties>")) +
                 restoreMask("R", mask10) + snapshot("R", propertySnapshot("10", "<int>6</int>")),
             patch(contraption("Rodazovad", "R",
                               "<properties>" + typedProperty("QuantizePeriodMultiplier", "double", "12") +
                                   multiplierTail + "</properties>")) +
                 restoreMask("R", mask10) + snapshot("R", propertySnapshot("10", "<double>6</double>"))},
            {"snapshots holding the same value: the unit form, the snapshot of it removed",
             patch(contraption("Rodazovad", "R",
                               "<properties>" + intProperty("QuantizeClocks", "12") +
                                   "</properties>"
                                   "<modulation-sources><property-sources "
                                   "property-name=\"Other\"/></modulation-sources>")) +
                 restoreMask("R", mask10) +
                 snapshot("R",
                          propertySnapshot("10", "<int>12</int>") + propertySnapshot("3", "<int>1</int>")),
             patch(contraption(
                 "Rodazovad", "R",
                 "<properties>" + typedProperty("QuantizePeriodUnit", "rhythmic-unit", "1/8") + unitTail +
                     "</properties><modulation-sources><property-sources property-name=\"Other\"/>"
                     "</modulation-sources>")) +
                 restoreMask("R", mask10) + snapshot("R", propertySnapshot("3", "<int>1</int>"))},
            {"a restore entry without a readable restore does not count",
             patch(contraption("VERoduvuzire", "V",
                               "<properties>" + intProperty("QuantizeClocks", "96") + "</properties>")) +
                 restoreMask("V", "<property-snapshot-restore-mask property-index=\"10\" restore=\"yes\"/>") +
                 snapshot("V", propertySnapshot("10", "<int>3</int>")),
             patch(contraption("VERoduvuzire", "V",
                               "<properties>" + typedProperty("QuantizePeriodUnit", "rhythmic-unit", "1") +
                                   unitTail + "</properties>")) +
                 restoreMask("V", "<property-snapshot-restore-mask property-index=\"10\" restore=\"yes\"/>") +
                 snapshot("V", "")},
            {"a mapped BubbleBlower: the multiplier form, its automation a double list",
             patch(contraption("BubbleBlower", "B",
                               "<properties>" + intProperty("QuantizeClocks", "6") +
                                   "</properties>"
                                   "<modulation-sources><property-sources property-name=\"QuantizeClocks\">"
                                   "<automation-controller><int-timepoints>\n0\t6\n</int-timepoints>"
                                   "</automation-controller></property-sources></modulation-sources>")),
             patch(contraption("BubbleBlower", "B",
                               "<properties>" + typedProperty("QuantizePeriodMultiplier", "double", "6") +
                                   multiplierTail +
                                   "</properties><modulation-sources><property-sources "
                                   "property-name=\"QuantizePeriodMultiplier\"><automation-controller>"
                                   "<double-timepoints>\n0\t6\n</double-timepoints></automation-controller>"
                                   "</property-sources></modulation-sources>"))},
            {"the unit form drops the sources of the tick count; texts that are no number give none",
             patch(contraption("VERoduvuzire", "V",
                               "<properties>" + intProperty("QuantizeClocks", "many") + "</properties>") +
                   contraption("PulseComb", "P",
                               "<properties>" + intProperty("FrequencyQuantizeClocks", "5") +
                                   intProperty("HoldQuantizeClocks", "120") +
                                   intProperty("FrequencyQuantizeMultiplier", "2") +
                                   "</properties><modulation-sources><property-sources "
                                   "property-name=\"HoldQuantizeClocks\"/></modulation-sources>")),
             patch(contraption("VERoduvuzire", "V",
                               "<properties>" + typedProperty("QuantizePeriodUnit", "rhythmic-unit", "") +
                                   unitTail + "</properties>") +
                   contraption("PulseComb", "P",
                               "<properties>" +
                                   typedProperty("FrequencyQuantizeUnit", "rhythmic-unit", "5/96") +
                                   typedProperty("HoldQuantizeUnit", "rhythmic-unit", "") +
                                   typedProperty("FrequencyQuantizeMultiplier", "double", "2") +
                                   "</properties><modulation-sources/>"))},
            {"a tick count without its value is left, and the rest converts",
             patch(contraption("VERoduvuzire", "V",
                               "<properties><property name=\"QuantizeClocks\"/>" +
                                   intProperty("MaxGrains", "8") + "</properties>")),
             patch(contraption("VERoduvuzire", "V",
                               "<properties><property name=\"QuantizeClocks\"/>" +
                                   intProperty("MaxGrains", "8") + unitTail + "</properties>"))},
            {"new clock-synchronised parameters, in order",
             patch(contraption("LoopPlayer", "L", "<properties/>") +
                   contraption("SDelay", "S", "<properties/>") +
                   contraption("CanonLooper", "C", "<properties/>") +
                   contraption("VudevIzav", "Z",
                               "<properties>" + intProperty("LFO1SynchronousPeriod", "4") + "</properties>")),
             patch(contraption("LoopPlayer", "L",
                               "<properties>" + typedProperty("TimeSignature", "time-signature", "4 | 4") +
                                   typedProperty("PhaseUnit", "rhythmic-unit", "1/16") + "</properties>") +
                   contraption("SDelay", "S",
                               "<properties>" +
                                   typedProperty("ClockSyncedDelayUnit", "rhythmic-unit", "1/16") +
                                   "</properties>") +
                   contraption("CanonLooper", "C",
                               "<properties>" + typedProperty("TimeSignature", "time-signature", "4 | 4") +
                                   "</properties>") +
                   contraption("VudevIzav", "Z",
                               "<properties>" + typedProperty("LFO1SynchronousPeriod", "double", "4") +
                                   typedProperty("Envelope1GateDurationUnit", "rhythmic-unit", "1/16") +
                                   typedProperty("Envelope2GateDurationUnit", "rhythmic-unit", "1/16") +
                                   typedProperty("Envelope3GateDurationUnit", "rhythmic-unit", "1/16") +
                                   typedProperty("LFO1SynchronousUnit", "rhythmic-unit", "1/16") +
                                   typedProperty("LFO2SynchronousUnit", "rhythmic-unit", "1/16") +
                                   "</properties>"))},
            {"snapshots of converted integers become doubles; an unreadable index matches the empty slots",
             patch(contraption("PulseComb", "P", "") + contraption("VudevIzav", "Z", "")) +
                 snapshot("P", propertySnapshot("2", "<int>1</int>") +
                                   propertySnapshot("10", "<int>2</int>") +
                                   propertySnapshot("3", "<int>3</int>") +
                                   propertySnapshot(nullptr, "<int>4</int>")) +
                 snapshot("Z", propertySnapshot("51", "<int>1</int>") +
                                   propertySnapshot("60", "<int>2</int>") +
                                   propertySnapshot(nullptr, "<int>3</int>")) +
                 snapshot("Nobody", propertySnapshot("2", "<int>1</int>")),
             patch(contraption("PulseComb", "P", "") + contraption("VudevIzav", "Z", "")) +
                 snapshot("P", propertySnapshot("2", "<double>1</double>") +
                                   propertySnapshot("10", "<double>2</double>") +
                                   propertySnapshot("3", "<int>3</int>") +
                                   propertySnapshot(nullptr, "<double>4</double>")) +
                 snapshot("Z", propertySnapshot("51", "<double>1</double>") +
                                   propertySnapshot("60", "<double>2</double>") +
                                   propertySnapshot(nullptr, "<int>3</int>")) +
                 snapshot("Nobody", propertySnapshot("2", "<int>1</int>"))},
        });
}

namespace {

// Used for the step strings, whose characters each stand for a switch or a part of a cell. An
// empty value is a valid input and means that no step is set, which is not the same as the
// property being absent.
std::string stringProperty(const char* name, const std::string& value)
{
    return "<property name=\"" + std::string(name) + "\"><string>" + value + "</string></property>";
}

// The common frame of every converted sequence. The time signature channel comes first in each
// pattern, ahead of the channels passed in, and the comparison depends on that order. The duration
// is text because it is either a fixed value of the class or copied from a property such as
// SequenceLength.
std::string pattern(const char* duration, const std::string& channels)
{
    return std::string("<property name=\"Pattern\"><pattern duration=\"") + duration +
           "\" matrix-resolution=\"1/16\"><pattern-channel channel-type=\"time-signatures\">"
           "<time-signature-timepoints>0\t4\t|\t4</time-signature-timepoints></pattern-channel>" +
           channels + "</pattern></property>";
}

// For channels whose text sits directly in the channel element. The trigger lists of Drums have
// one more element in between and are built by drumsChannels instead.
std::string matrixChannel(const char* type, const std::string& text)
{
    return std::string("<pattern-channel channel-type=\"") + type + "\">" + text + "</pattern-channel>";
}

// A matrix text that begins with the given steps; every later step is not set.
std::string unsetAfter(const std::string& steps)
{
    // Two characters describe a step, the trigger mark and then the tie mark, so 32 steps take 64
    // characters. The given start must have an even length; an odd one would shift the padding by
    // one and end at 65.
    std::string text = steps;
    // Each round adds one step with neither trigger nor tie. Starting from "x ", 31 rounds fill
    // the text.
    while (text.size() < 64)
        text += ". ";
    return text;
}

// Writes eight channels whatever is passed: instruments without a text get an empty trigger list,
// not a missing channel. Texts beyond the eighth would be ignored. Each time in a list is followed
// by a blank, the last one too, so "0 " and "0" would not compare equal.
std::string drumsChannels(const std::vector<std::string>& texts)
{
    std::string channels;
    for (std::size_t i = 0; i < 8; ++i)
        channels += "<pattern-channel channel-type=\"trigger-timepoints\"><trigger-timepoints>" +
                    (i < texts.size() ? texts[i] : std::string()) + "</trigger-timepoints></pattern-channel>";
    return channels;
}

} // namespace

// Four classes kept their step sequences in string properties, each with its own layout, and all
// end up with one Pattern property per list or preset. These conversions belong to the same step
// as the clock units, so a contraption that has both shows the two results together.
TEST(DocumentUpgradeChain, StepSequencesBecomePatterns)
{
    // Steps 0 and 4 set, no ties: "x" at 0 and 8, a blank after every step.
    std::string matrix(64, ' ');
    // Even positions hold the trigger marks; the odd ones keep the blanks the string was filled
    // with, meaning no tie.
    for (std::size_t step = 0; step < 32; ++step)
        matrix[2 * step] = step == 0 || step == 4 ? 'x' : '.';
    // The tie of step n is at position 2n + 1, so steps 0 and 31 are tied at 1 and 63. They match
    // the Ties text of the preset, which has a 1 at each end of its 32 digits. Step 31 is tied
    // without being triggered, so ties are carried over independently of triggers.
    std::string tiedMatrix = matrix;
    tiedMatrix[1] = '-';
    tiedMatrix[63] = '-';
    // One digit per step: five written out and 27 zeros make 32, with steps 0 and 4 set as in the
    // matrix above.
    const std::string triggers = "10001" + std::string(27, '0');
    // The clock-synchronised units come first, then the pattern.
    std::string vudevIzavUnits;
    // The order of this list is the order in which the step appends the units. Changing it here or
    // there breaks the comparison, because the canonical form does not sort elements.
    for (const char* unit : {"Envelope1GateDurationUnit", "Envelope2GateDurationUnit",
                             "Envelope3GateDurationUnit", "LFO1SynchronousUnit", "LFO2SynchronousUnit"})
        vudevIzavUnits += typedProperty(unit, "rhythmic-unit", "1/16");

    // The bitmap has 160 digits, five for each of 32 steps, with the digit of an instrument at
    // instrument + 5 * step. A single 1 at the start is the first instrument at step 0. Patterns
    // have eight channels, so the last three stay empty for a bitmap.
    const std::string bitmap = "1" + std::string(159, '0');
    // Steps 0, 2 and 31 of the first instrument, step 1 of the fourth; a
    // text that ends inside step 31 has its missing characters not set.
    std::string partial(158, '0');
    // The positions are 0, 10, 155 and 8. A step lasts 6 ticks, so the first instrument gets times
    // 0, 12 and 186, and the fourth gets 6. Step 31 would fill positions 155 to 159, but the text
    // ends after 157: its first digit is still read and the last two count as not set.
    partial[0 + 5 * 0] = partial[0 + 5 * 2] = partial[0 + 5 * 31] = partial[3 + 5 * 1] = '1';
    // A Bassline cell has five characters. The first three become x or a point, an exclamation
    // mark or a blank, and a hyphen or a blank; the last two are copied. So "10124" gives "x -24",
    // and a lone trailing 0 gives a point. For Drums, a SequenceLength is used up as the duration
    // of its own list, and the preset without one gets 192, not the 384 of the list. In the
    // segment form each c starts the next channel and the text before the first is skipped.
    // Triggers without Ties are not converted.
    checkStep(
        upgradeTo1_00, "0.99", "1.00",
        {
            {"Arpeggiator: one trigger-tie matrix",
             patch(contraption(
                 "Arpeggiator", "A",
                 "<properties>" + stringProperty("Triggers", triggers) + stringProperty("Ties", "") +
                     "</properties><presets><preset number=\"3\">" + stringProperty("Triggers", triggers) +
                     stringProperty("Ties", "1" + std::string(30, '0') + "1") + "</preset></presets>")),
             patch(contraption("Arpeggiator", "A",
                               "<properties>" + pattern("192", matrixChannel("trigger-tie-matrix", matrix)) +
                                   "</properties><presets><preset number=\"3\">" +
                                   pattern("192", matrixChannel("trigger-tie-matrix", tiedMatrix)) +
                                   "</preset></presets>"))},
            {"VudevIzav: three envelopes in order",
             patch(contraption(
                 "VudevIzav", "Z",
                 "<properties>" + stringProperty("Envelope1Triggers", "1") +
                     stringProperty("Envelope1Ties", "") + stringProperty("Envelope2Triggers", "") +
                     stringProperty("Envelope2Ties", "1") + stringProperty("Envelope3Triggers", "01") +
                     stringProperty("Envelope3Ties", "") + stringProperty("Keep", "k") + "</properties>")),
             patch(
                 contraption("VudevIzav", "Z",
                             "<properties>" + stringProperty("Keep", "k") + vudevIzavUnits +
                                 pattern("192", matrixChannel("trigger-tie-matrix", unsetAfter("x ")) +
                                                    matrixChannel("trigger-tie-matrix", unsetAfter(".-")) +
                                                    matrixChannel("trigger-tie-matrix", unsetAfter(". x "))) +
                                 "</properties>"))},
            {"Bassline: three Patterns, cells rewritten, a short last cell kept short",
             patch(contraption("Bassline", "B",
                               "<properties>" + stringProperty("Sequence", "101240002611028") +
                                   "</properties><presets><preset number=\"1\">" +
                                   stringProperty("Sequence", "1112A0") + "</preset><preset number=\"2\">" +
                                   stringProperty("Sequence", "") + "</preset></presets>")),
             patch(contraption(
                 "Bassline", "B",
                 "<properties>" + pattern("96", matrixChannel("bassline-pattern-matrix", "x -24.  26x! 28")) +
                     "</properties><presets><preset number=\"1\">" +
                     pattern("96", matrixChannel("bassline-pattern-matrix", "x!-2A.")) +
                     "</preset><preset number=\"2\">" +
                     pattern("96", matrixChannel("bassline-pattern-matrix", "")) + "</preset></presets>"))},
            {"Drums: the bitmap form, with and without SequenceLength",
             patch(contraption("Drums", "D",
                               "<properties>" + stringProperty("Sequence", bitmap) +
                                   typedProperty("SequenceLength", "double", "384") +
                                   "</properties><presets><preset number=\"1\">" +
                                   stringProperty("Sequence", partial) + "</preset></presets>")),
             patch(contraption("Drums", "D",
                               "<properties>" + pattern("384", drumsChannels({"0 "})) +
                                   "</properties><presets><preset number=\"1\">" +
                                   pattern("192", drumsChannels({"0 12 186 ", "", "", "6 "})) +
                                   "</preset></presets>"))},
            {"Drums: the segment form",
             patch(contraption("Drums", "D",
                               "<properties>" + stringProperty("Sequence", "skipc0 24 c12 ") +
                                   "</properties>")),
             patch(contraption("Drums", "D",
                               "<properties>" + pattern("192", drumsChannels({"0 24 ", "12 "})) +
                                   "</properties>"))},
            {"lists that lack what they merge are left as they are",
             patch(contraption("Arpeggiator", "A",
                               "<properties>" + stringProperty("Triggers", "1") + "</properties>") +
                   contraption("Bassline", "B", "<properties/>") + contraption("Drums", "D", "<presets/>")),
             patch(contraption("Arpeggiator", "A",
                               "<properties>" + stringProperty("Triggers", "1") + "</properties>") +
                   contraption("Bassline", "B", "<properties/>") + contraption("Drums", "D", "<presets/>"))},
        });
}

// In the last step, a class that is not a built-in one is taken for the file of a plug-in and gets
// the type name that plug-in registers. Without this the class in an old document would not match
// any registered type.
TEST(DocumentUpgradeChain, PlugInClassesGetTheTypeNameTheirPlugInRegisters)
{
    // Pins the size of the built-in table. The table decides between keeping a class and renaming
    // it, so a lost entry would turn a built-in contraption into a plug-in. When a built-in class
    // is added or removed on purpose, this number has to follow.
    EXPECT_EQ(builtInClassNames().size(), 346u);
    // The folder goes with either kind of slash, the file ending goes regardless of case, and
    // other characters that do not fit an identifier become underscores, as in amp-1 to amp_1.
    // MidiOut1 and AuxIn128 look like built-in names but are not in the table, while AuxIn127 is:
    // membership decides, not the shape of the name. The leading digit of 32FileRecorder is kept,
    // since built-in names are not sanitised.
    const std::vector<std::pair<const char*, const char*>> classes = {
        {"C:\\VST\\My Synth 2.dll", "My_Synth_2?type=vst"},
        // The legacy text converter turns the point into an underscore.
        {"C:\\VST\\Delay_dll", "Delay?type=vst"},
        {"C:\\VST\\LOUD.DLL", "LOUD?type=vst"},
        {"/usr/lib/vst/amp-1.so", "amp_1?type=vst"},
        {"plain", "plain?type=vst"},
        {"MidiOut1", "MidiOut1?type=vst"},
        {"AuxIn128", "AuxIn128?type=vst"},
        {"AuxIn127", "AuxIn127"},
        {"AuxOut1", "AuxOut1"},
        {"MGain", "MGain"},
        {"M2Bus", "M2Bus"},
        {"32FileRecorder", "32FileRecorder"},
    };
    std::string before;
    std::string after;
    // Every contraption is given the same name on purpose or not, it makes no difference here, as
    // the class alone is looked at and the order of the contraptions pairs old with new.
    for (const auto& [oldClass, newClass] : classes) {
        before += contraption(oldClass, "n", "");
        after += contraption(newClass, "n", "");
    }
    checkStep(upgradeTo1_00, "0.99", "1.00", {{"classes", patch(before), patch(after)}});
    // The name a plug-in registers is the sanitised file name; a builder of
    // that name is what the patch then finds.
    EXPECT_EQ(plugInTypeNameForPath("C:\\VST\\My Synth 2.dll"),
              sanitizeIdentifier("My Synth 2") + "?type=vst");
}

// Follows the whole chain on one small document and reads off which steps ran by the traces they
// leave. The entry point is found by comparing the version text exactly, not as a number, and from
// there the chain runs to its end.
TEST(DocumentUpgradeChain, TheLadderRunsFromTheDocumentsExactVersionText)
{
    // The step count doubles as the key for the expectations below: since the chain always ends at
    // the same version, the number of steps run says which ones they were.
    struct Case
    {
        const char* version;
        int32_t steps;
        const char* after;
    };
    // From 0.9 the six steps lead through 0.95, 0.96, 0.97, 0.98 and 0.99 to 1.00. A trailing
    // blank, or an extra zero as in 0.950 and 0.90, matches no step, so nothing runs and the
    // version stays as written. Version 1 is likewise left alone and is not rewritten to 1.00.
    const std::vector<Case> cases = {{"0.9", 6, "1.00"},  {"0.95", 5, "1.00"},   {"0.97", 3, "1.00"},
                                     {"0.99", 1, "1.00"}, {"0.95 ", 0, "0.95 "}, {"0.950", 0, "0.950"},
                                     {"0.85", 0, "0.85"}, {"0.90", 0, "0.90"},   {"1", 0, "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Something each step changes, to see which steps ran.
        const InstancePtr<DOM::Document> dom = parseDom(document(
            c.version, patch(contraption("SDelay", "S",
                                         "<properties><property id=\"1\" name=\"LeftDelay\"><uint>5</uint>"
                                         "</property></properties><midi-controller/>") +
                             contraption("M2Buss", "B", "") + "<connection src=\"S\" dest=\"B\"/>")));
        // The chain works on the document in place and returns the number of steps it ran, 0 when
        // the version is not one it starts from.
        EXPECT_EQ(runDocumentUpgradeChain(dom), c.steps);
        const InstancePtr<DOM::Element> root = dom->getDocumentElement();
        EXPECT_EQ(root->getAttribute("version"), c.after);
        // The search gives the first match in document order, so this is the SDelay; the bus comes
        // second and is reached by position further down.
        const InstancePtr<DOM::Element> sdelay = findDescendantElement(root, "contraption");
        // Some changes belong to the first step alone, and a document that starts later never gets
        // them, even though it ends at the same version.
        const bool from0_9 = c.steps == 6;
        EXPECT_EQ(static_cast<bool>(findDescendantElement(root, "audio-connection")), from0_9);
        // A double for LeftDelay needs two steps in a row: the first turns the unsigned value into
        // an integer, and the one to 0.97 turns that integer into a double. A document starting at
        // 0.95 still holds the unsigned element, which the later step does not convert.
        EXPECT_EQ(static_cast<bool>(findDescendantElement(sdelay, "double")), c.steps >= 4 && from0_9);
        const InstancePtr<DOM::Element> midi = findDescendantElement(sdelay, "midi-controller");
        // The flag is added by the step to 0.98, which runs when at least three steps do.
        // Otherwise the attribute is absent and reads as an empty text.
        EXPECT_EQ(midi->getAttribute("use-non-linear-scale"), c.steps >= 3 ? "0" : "");
        // Whatever ran, the original property must still come first, since new ones are appended
        // after it.
        EXPECT_EQ(attributeAsString(findDescendantElement(sdelay, "property"), "name"), "LeftDelay");
        // Counted rather than merely looked for, so that adding the property twice along the chain
        // would be noticed.
        int32_t feedbackModes = 0;
        const InstancePtr<DOM::NodeList> properties = sdelay->getElementsByTagName("property");
        // The comparison yields a bool, which adds 1 for each match.
        for (int32_t i = 0; i < properties->getLength(); ++i)
            feedbackModes += properties->item(i).castToElement()->getAttribute("name") == "FeedbackMode";
        // The step to 0.96 adds the property and runs when at least five steps do, that is from
        // 0.9 and 0.95.
        EXPECT_EQ(feedbackModes, c.steps >= 5 ? 1 : 0);
        const InstancePtr<DOM::NodeList> contraptions = root->getElementsByTagName("contraption");
        // Renamed when the bus step ran; a class the last step alone sees is
        // no built-in one and so taken for a plug-in.
        EXPECT_EQ(contraptions->item(1).castToElement()->getAttribute("class"), c.steps >= 2 ? "M2Bus"
                                                                                : c.steps == 1
                                                                                    ? "M2Buss?type=vst"
                                                                                    : "M2Buss");
        // The last step adds the delay unit.
        EXPECT_EQ(sdelay->getElementsByTagName("rhythmic-unit")->getLength(), c.steps >= 1 ? 1 : 0);
    }
}

// The check answers whether a document holds an SSpat saved before RateMode existed. It is true as
// soon as one contraption of exactly that class has no property named RateMode anywhere below it.
TEST(DocumentUpgradeChain, TheSSpatCheckLooksForRateModeAnywhereInTheContraption)
{
    struct Case
    {
        const char* name;
        std::string body;
        bool changed;
    };
    // Passed in some cases straight into the contraption, without a property list around it, and
    // it still counts: the search goes by element and name, not by where the property sits.
    const std::string rateMode = "<property name=\"RateMode\"><enum>0</enum></property>";
    const std::string other = "<property name=\"Velocity\"><double>1</double></property>";
    // A single SSpat without RateMode is enough, even when another one has it, so the search may
    // not stop at the first. Having no property at all also counts as lacking it. SSpat2 shows
    // that the class name must match in full, and a RateMode on MGain neither helps nor harms.
    const std::vector<Case> cases = {
        {"RateMode in the property list",
         contraption("SSpat", "S", "<properties>" + rateMode + "</properties>"), false},
        {"RateMode in a preset only",
         contraption("SSpat", "S",
                     "<properties>" + other + "</properties><presets><preset number=\"1\">" + rateMode +
                         "</preset></presets>"),
         false},
        {"no RateMode", contraption("SSpat", "S", "<properties>" + other + "</properties>"), true},
        {"no property at all", contraption("SSpat", "S", ""), true},
        {"RateMode in another class", contraption("SSpat2", "S", "") + contraption("MGain", "G", rateMode),
         false},
        {"the second of two lacks it", contraption("SSpat", "S", rateMode) + contraption("SSpat", "T", other),
         true},
        {"no SSpat", contraption("MGain", "G", other), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The document is given version 1, for which the chain runs no step, and the check is
        // called on the freshly parsed tree. It therefore has to answer from the contents and not
        // from the version or from an upgrade that ran before.
        EXPECT_EQ(usesChangedSSpat(parseDom(document("1", patch(c.body)))), c.changed);
    }
}
