// The legacy text converters: the 0.5 rewrite byte for byte, and 0.6
// documents written by hand from the format against XML written by hand,
// compared in xmllint's canonical form, with Python's reader as a second
// judge of the section order.

#include "LegacyTestSupport.h"

#include "Portable/Application/LegacyDocumentConversion.h"
#include "Portable/XML/OStreamXmlWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace legacytest;

namespace {

// Every LF gets a CR in front, so the text passed in must have plain LF ends. One that already had
// CR LF would end up with two CRs.
std::string withCrLf(const std::string& text)
{
    std::string result;
    for (const char c : text)
        result += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return result;
}

// Builds the list of 20 preset records, separated by commas. A slot without an entry in filled
// gets the empty text, a later entry for the same slot replaces an earlier one, and an index
// outside 0 to 19 is never reached.
std::string presetSlots(const std::vector<std::pair<int, std::string>>& filled, const char* empty)
{
    std::string slots;
    for (int slot = 0; slot < 20; ++slot) {
        std::string text = empty;
        for (const auto& [at, record] : filled)
            if (at == slot)
                text = record;
        slots += (slot > 0 ? ", " : "") + text;
    }
    return slots;
}

} // namespace

TEST(LegacyDocumentConversion, TheRewriteFrom0_5To0_6)
{
    // The odd spacing and empty fields are deliberate: the same string stands in the text before
    // and after, so the converter has to copy it unchanged.
    const std::string view = "{ 10 20 F ,, -1 -1 ,,,, }";
    struct Case
    {
        const char* name;
        std::string before;
        std::string after;
    };
    // In SDelay records the last value moves to the front, so { 250, 375, 0.5, 0.3, 2 } becomes {
    // 2, 250, 375, 0.5, 0.3 }. Flanger records lose the comma after the first value. An empty
    // record of SDelay, Flanger or Phaser comes out with two spaces, while the MGain line stays as
    // it is. 3e1 surviving shows that numbers are copied as text. Whatever follows the end line is
    // dropped, and a missing end line is added.
    const std::vector<Case> cases = {
        {"only the end", ".vlh 0.5\nend\n", ".vlh 0.6\nend\n"},
        {"SDelay and Flanger records; numbers copied as written; other classes and sections untouched",
         ".vlh 0.5\ntempo:\n\t133\nnotes:\n\t1 2 3 4 5\n\tparagraph\twith a tab \n"
         "contraptions:\n"
         "\tSDelay\tEcho\t{ 250, 375, 0.5, 0.3, 2 }\t{ " +
             presetSlots({{1, "{ 100, 200, 0.123456789, 0.125, 1 }"}, {19, "{1,2,3e1,4,5}"}}, "{ }") +
             " } 0 0\t" + view +
             " trailing\n"
             "\tFlanger\tFl\t{ 200, 2000, 0.5, 0.2, 0.5 }\t{ " +
             presetSlots({{0, "{ 1.5, 2.5, 0.1,0.2, 0.3 }"}}, "{ }") + " }\tXY\t" + view +
             "\n"
             "\tPhaser\tPh\t{ }\t{ }\t0 0\t" +
             view +
             "\n"
             "\tMGain\tG\t{ 0.5 }\t{ }\t0 0\t" +
             view + "\n" + "connections:\n\tEcho 0 Fl 0\nend\nafter the end\n",
         ".vlh 0.6\ntempo:\n\t133\nnotes:\n\t1 2 3 4 5\n\tparagraph\twith a tab \n"
         "contraptions:\n"
         "\tSDelay\tEcho\t{ 2, 250, 375, 0.5, 0.3 }\t{ " +
             presetSlots({{1, "{ 1, 100, 200, 0.123456789, 0.125 }"}, {19, "{ 5, 1, 2, 3e1, 4 }"}}, "{  }") +
             " } 0 0\t" + view +
             " trailing\n"
             "\tFlanger\tFl\t{ 200 2000,  0.5, 0.2, 0.5 }\t{ " +
             presetSlots({{0, "{ 1.5 2.5,  0.1,0.2, 0.3 }"}}, "{  }") + " }\tXY\t" + view +
             "\n"
             "\tPhaser\tPh\t{  }\t{  }\t0 0\t" +
             view +
             "\n"
             "\tMGain\tG\t{ 0.5 }\t{ }\t0 0\t" +
             view + "\n" + "connections:\n\tEcho 0 Fl 0\nend\n"},
        {"a document without its end line", ".vlh 0.5\nsplitter:\n\t10", ".vlh 0.6\nsplitter:\n\t10\nend\n"},
        {"CR LF line ends",
         withCrLf(".vlh 0.5\ncontraptions:\n\tSDelay\tE\t{ 1, 2, 3, 4, 5 }\t{ } 0 0\t" + view + "\nend\n"),
         ".vlh 0.6\ncontraptions:\n\tSDelay\tE\t{ 5, 1, 2, 3, 4 }\t{  } 0 0\t" + view + "\nend\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The string is not empty at the start, so the comparison also shows that the converter
        // replaces the old content and does not append to it.
        std::string output = "left over";
        EXPECT_TRUE(convertDocumentText05To06(c.before, output));
        EXPECT_EQ(output, c.after);
    }
}

TEST(LegacyDocumentConversion, DocumentsOf0_6BecomeXmlOfVersion0_9)
{
    const Scratch scratch("legacy");
    const std::string sections =
        testsupport::testSourceFile("Portable/Application/Document", "document_sections.py");
    for (const char* name : {"bare", "plugin-freeze", "controllers", "sequencers", "notes"}) {
        SCOPED_TRACE(name);
        const std::string input = fixture(std::string(name) + ".vlh");
        // An empty fixture would leave nothing to convert or compare, so the test stops here and
        // below with the name from the trace.
        ASSERT_FALSE(input.empty());
        const std::string expected = canonicalXml(fixture(std::string(name) + "-09.xml"));
        ASSERT_FALSE(expected.empty());
        // The file forms, as the loader calls them.
        const std::string source = scratch.file(std::string(name) + ".vlh");
        const std::string target = scratch.file(std::string(name) + ".xml");
        writeFile(source, input);
        ASSERT_TRUE(convertDocument06To09(source, target));
        const std::string produced = readFile(target);
        // The canonical form evens out details such as attribute order and quoting, so the XML
        // written by hand need not match the writer's style.
        EXPECT_EQ(canonicalXml(produced), expected);
        // The script prints the sections in the order it meets them, and that order is part of the
        // expected text. The single quotes keep a path with spaces in one piece for the shell.
        EXPECT_EQ(commandOutput("/usr/bin/python3 '" + sections + "' '" + target + "'"),
                  "velmora-document\npatch\napplication-view\ncontraption-views\nautomation-views\n");
        // CR LF line ends read the same; the XML has LF only.
        std::string fromCrLf;
        ASSERT_TRUE(convertDocumentText06To09(withCrLf(input), fromCrLf));
        // This compares the bytes and not the canonical form, so the line ends of the source must
        // leave no trace at all in the XML.
        EXPECT_EQ(fromCrLf, produced);
        EXPECT_EQ(produced.find('\r'), std::string::npos);
    }
    // A source that does not exist is reported by the return value, so a caller has to check it
    // before reading the target.
    EXPECT_FALSE(convertDocument06To09(scratch.file("missing.vlh"), scratch.file("out.xml")));
}

TEST(LegacyDocumentConversion, MidiMessageSpecsOfLegacyStatusBytes)
{
    struct Case
    {
        int32_t status;
        const char* element;
    };
    // The status has to match exactly, with its low four bits zero: 0xB0 is a control change, but
    // 0xB3 gives the empty element. 0xF0 stands for a 14-bit control change in these documents,
    // although in MIDI itself it begins a system exclusive message. The number 7 is written for
    // the two control changes only.
    const std::vector<Case> cases = {
        {0xB0, "<midi-message-spec type=\"7-bit-control-change\" channel=\"3\" number=\"7\"/>"},
        {0xC0, "<midi-message-spec type=\"program-change\" channel=\"3\"/>"},
        {0xD0, "<midi-message-spec type=\"channel-pressure\" channel=\"3\"/>"},
        {0xE0, "<midi-message-spec type=\"pitch-bend\" channel=\"3\"/>"},
        {0xF0, "<midi-message-spec type=\"14-bit-control-change\" channel=\"3\" number=\"7\"/>"},
        {0x90, "<midi-message-spec/>"},
        {0xB3, "<midi-message-spec/>"},
        {0, "<midi-message-spec/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        std::ostringstream stream;
        {
            // The inner block ends the writer's life before the stream is read, so nothing it
            // might still hold back is missing from the text.
            OStreamXmlWriter writer(stream, false);
            writeLegacyMidiMessageSpec(writer, c.status, 3, 7);
        }
        // Both sides are made canonical, so an empty element is equal whether it is written with
        // one tag or with two.
        EXPECT_EQ(canonicalXml(stream.str()), canonicalXml(c.element));
    }
}

TEST(LegacyDocumentConversion, TheClassTableHoldsTheSeventySixClasses)
{
    EXPECT_EQ(legacyClassTable().size(), 76u);
    struct Case
    {
        const char* name;
        std::size_t values;
        const char* last;
    };
    // Checking the count together with the last name catches an entry that is missing as well as
    // one out of place at the end. Classes without values have no last name, hence the null
    // pointers.
    const std::vector<Case> cases = {
        {"S12Mixer", 13, "Gain_23-24"}, {"P3Mixer", 7, "Pan_3"},      {"8x8Matrix", 65, "Gate_8_8"},
        {"Shaper", 30, "Weight_28"},    {"Rodazovad", 17, "FilterQ"}, {"Drums", 23, "Mutes_5"},
        {"AuxIn7", 0, nullptr},         {"S12Buss", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LegacyClass* found = findLegacyClass(c.name);
        // An ASSERT, because the pointer is dereferenced in the next line.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->entries.size(), c.values);
        // Calling back() on an empty vector is undefined, so a class that has lost its entries is
        // reported by the count above and skipped here.
        if (c.last != nullptr && !found->entries.empty()) {
            EXPECT_EQ(found->entries.back().name, c.last);
        }
    }
    // AuxIn7 is found above but AuxIn8 is not, so the name is looked up as a whole and not by its
    // prefix. The lookup also respects case, as the lower-case name after it shows.
    EXPECT_EQ(findLegacyClass("AuxIn8"), nullptr);
    EXPECT_EQ(findLegacyClass("mgain"), nullptr);
}
