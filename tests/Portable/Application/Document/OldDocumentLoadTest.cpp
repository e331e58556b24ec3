// Older documents through the document's load: legacy text documents and XML
// of versions 0.9 to 0.99 load with one old-format warning and save as the
// current version; malformed ones keep the open document, and no temporary
// file of a conversion outlives the load.

#include "DocumentTestSupport.h"

#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace documenttest;

namespace {

// Reads from the source tree, so the stored fixture stays the untouched reference. The tests load
// a copy written to a scratch folder instead.
std::string legacyFixture(const std::string& name)
{
    return readFile(testsupport::testSourceFile("Portable/Application/data/legacy", name));
}

// Lists the names in the order of the graph's nodes, and the callers compare whole vectors. A load
// that creates the right contraptions in another order therefore fails too.
std::vector<std::string> namesOf(VLDocument& document)
{
    std::vector<std::string> names;
    for (const ProcessingNode* node : document.patch().graph().nodes())
        names.push_back(node->contraption()->name());
    return names;
}

// Points the system's temporary folder at a folder of the test's own for the
// object's life, so that the conversions' temporary files can be counted.
class TemporaryFolder
{
public:
    // The folder has to exist before TMPDIR names it, because a conversion may ask for a temporary
    // file as soon as a document loads.
    explicit TemporaryFolder(const std::string& path) : path_(path)
    {
        std::filesystem::create_directories(path_);
        // The old value is copied into a string before setenv runs, since the pointer from getenv
        // may no longer be valid once the variable changes. When TMPDIR was not set, old_ stays
        // empty.
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", path_.c_str(), 1);
    }
    ~TemporaryFolder()
    {
        // An empty old_ means there was nothing to put back, so the variable is removed rather
        // than left pointing at the test's folder. Later tests in the same process would otherwise
        // inherit it.
        if (old_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", old_.c_str(), 1);
    }
    // The object stands for a change to the process environment. A copy would restore TMPDIR a
    // second time, and the first of the two to die would end the redirection early.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Counts the direct entries of the folder, subfolders included, without descending into them.
    // Zero after a load means that whatever was created here during it has been removed again.
    std::size_t fileCount() const
    {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_))
            ++count;
        return count;
    }

private:
    // Kept for the object's life because fileCount reads the folder through it, independent of
    // what TMPDIR holds at that moment.
    std::string path_;
    std::string old_;
};

// Gives each test its own scratch folder and, inside it, the redirected temporary folder.
// Documents the tests write go next to "tmp" and not into it, so they don't disturb the count of
// leftovers.
class OldDocumentFixture : public ::testing::Test
{
protected:
    ScratchFolder folder_{"old-documents"};
    // Must stay declared after folder_, because its path comes from folder_. Destruction runs in
    // reverse, so TMPDIR is restored before the scratch folder object goes away.
    TemporaryFolder temporaries_{folder_.file("tmp")};
};

} // namespace

// Takes each fixture through load, save, second load and second save. The first pass shows that
// the conversion keeps the content, and the second that the result is an ordinary current document
// which loads silently and saves the same again.
TEST_F(OldDocumentFixture, OldDocumentsLoadWithOneWarningAndSaveAsTheCurrentVersion)
{
    struct Case
    {
        const char* fixture;
        // Expected contraption names in graph order, compared exactly. The MGain added before the
        // load must therefore be gone.
        std::vector<std::string> names;
        // What the saved document must hold of the old one.
        std::vector<std::string> pieces;
    };
    // The curve pieces begin with ">" and end with "<", so they match the whole text of an
    // element: the points 0 and 96, each with a tab and its value, and no further point before or
    // after.
    const std::vector<Case> cases = {
        {"load-05.vlh",
         {"Source", "Sink"},
         {">0\t0.5\n96\t1\n<", "type=\"7-bit-control-change\"", "editor-x=\"300\"", "editor-y=\"120\""}},
        {"load-09.xml", {"Source", "Mix"}, {">0\t0.25\n96\t1\n<", "patcher-x=\"200\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string source = folder_.file(c.fixture);
        const std::string original = legacyFixture(c.fixture);
        // Stops here if the fixture could not be read. An empty source would otherwise show up
        // below as a confusing load failure.
        ASSERT_FALSE(original.empty());
        writeFile(source, original);

        RecordingDialogs dialogs;
        TestWindowState notes("notes");
        // Declared after the dialogs and the notes state, so it is destroyed before them and the
        // pointers it is given below stay valid for its whole life.
        VLDocument document;
        document.setDocumentDialogs(&dialogs);
        document.setNotesViewState(&notes);
        // Gives the document some content that the load must replace. Without it, a load that
        // merely added to the open patch would look the same.
        addContraption(document, "MGain");
        // Starts as the opposite of the expected result, so that the true checked below can come
        // from nowhere but the load.
        bool discarded = false;
        EXPECT_TRUE(document.load(nativePath(source), discarded));
        EXPECT_TRUE(discarded);
        // The whole list is compared, so a second warning or a parse message fails as much as a
        // missing warning does.
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"old-format"});
        EXPECT_EQ(dialogs.messageTexts, std::vector<std::string>{});
        EXPECT_EQ(namesOf(document), c.names);
        EXPECT_EQ(document.patch().graph().audioConnections().size(), 1u);
        EXPECT_EQ(document.automationViews().count(), 1);
        // The old file is untouched, and no conversion left a file behind.
        EXPECT_EQ(readFile(source), original);
        EXPECT_EQ(temporaries_.fileCount(), 0u);

        // The fixture's own extension stays inside the name, as in "saved-load-09.xml.vlh", so the
        // cases don't overwrite each other and the source file is not the target of the save.
        const std::string saved = folder_.file(std::string("saved-") + c.fixture + ".vlh");
        document.setFilePath(nativePath(saved));
        ASSERT_TRUE(document.save());
        const std::string text = readFile(saved);
        EXPECT_NE(text.find("<velmora-document version=\"1\" "), std::string::npos);
        EXPECT_EQ(xmllintStatus(saved), 0);
        for (const std::string& piece : c.pieces)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        // Compares the section names and their order in one string, so a missing, extra or moved
        // section fails.
        EXPECT_EQ(sectionsByPython(saved),
                  "velmora-document\npatch\napplication-view\ncontraption-views\nautomation-views\n");

        // A fresh document, dialogs and notes state take the second load, so nothing left over
        // from the first can hide a loss in the saved file.
        RecordingDialogs againDialogs;
        TestWindowState againNotes("notes");
        VLDocument again;
        again.setDocumentDialogs(&againDialogs);
        again.setNotesViewState(&againNotes);
        EXPECT_TRUE(again.load(nativePath(saved), discarded));
        EXPECT_EQ(againDialogs.messages(), std::vector<std::string>{});
        const std::string resaved = folder_.file(std::string("resaved-") + c.fixture + ".vlh");
        again.setFilePath(nativePath(resaved));
        ASSERT_TRUE(again.save());
        // The two saves went to different paths, so the texts are compared after both have passed
        // through the same substitution of file URIs. Anything else that differs means that a load
        // followed by a save changes the document.
        EXPECT_EQ(withFileUrisSubstituted(readFile(resaved)), withFileUrisSubstituted(text));
        document.setNotesViewState(nullptr);
        again.setNotesViewState(nullptr);
    }
}

// Pairs short documents with the exact dialog messages that their load must raise, in order. What
// each document contains after the load is not looked at here, apart from the old one having been
// discarded.
TEST_F(OldDocumentFixture, VersionsAndTheirWarnings)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> said;
    };
    const std::string gain = "<patch><contraption class=\"MGain\" name=\"Loaded\"/></patch>";
    // The blank in "0.95 " and the extra zero in "0.950" must not turn the warning off. The two
    // SSpat cases differ in the version: the current one gives "sspat", version 0.99 gives
    // "old-format" in its place, and both keep the one parse message.
    const std::vector<Case> cases = {
        {"0.97 runs the last steps",
         "<velmora-document version=\"0.97\">" + gain + "</velmora-document>",
         {"old-format"}},
        {"0.85 runs none and still warns",
         "<velmora-document version=\"0.85\">" + gain + "</velmora-document>",
         {"old-format"}},
        {"0.95 with a blank runs none and still warns",
         "<velmora-document version=\"0.95 \">" + gain + "</velmora-document>",
         {"old-format"}},
        {"0.950 runs none and still warns",
         "<velmora-document version=\"0.950\">" + gain + "</velmora-document>",
         {"old-format"}},
        {"a bare 0.6 text document", ".vlh 0.6\nend\n", {"old-format"}},
        {"a 0.6 text document with CR LF and only unknown sections",
         ".vlh 0.6\r\ncontraption MGain\r\n\tdata\r\nend\r\n",
         {"old-format"}},
        {"the current version with a changed spatialiser",
         "<velmora-document version=\"1\"><patch><contraption class=\"SSpat\" "
         "name=\"S\"/></patch></velmora-document>",
         {"sspat", "parse-messages: 1"}},
        {"an old version with a spatialiser warns only of the format",
         "<velmora-document version=\"0.99\"><patch><contraption class=\"SSpat\" name=\"S\"/></patch>"
         "</velmora-document>",
         {"old-format", "parse-messages: 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.file("versions.vlh");
        // Each case writes over the same file, so a case never sees the text of the one before it.
        writeFile(path, c.text);
        RecordingDialogs dialogs;
        VLDocument document;
        document.setDocumentDialogs(&dialogs);
        bool discarded = false;
        document.load(nativePath(path), discarded);
        EXPECT_TRUE(discarded);
        EXPECT_EQ(dialogs.messages(), c.said);
        EXPECT_EQ(temporaries_.fileCount(), 0u);
    }
}

// Each text breaks a single rule of the legacy format in an otherwise plausible document. A
// refused load must leave the open document's contraption and its modified flag as they were, with
// one error message and no leftover file.
TEST_F(OldDocumentFixture, MalformedLegacyDocumentsKeepTheOpenDocument)
{
    // The tail that the well-formed part of a contraption line needs after its values and presets.
    // Sharing it keeps the fault of most cases confined to the piece that the case's name
    // describes.
    const std::string view = " 0 0 { 0 0 F ,, -1 -1 ,,,, }";
    // The lines passed in must end with their own newline, because "end" is appended directly and
    // has to begin a line.
    auto contraptions06 = [&](const std::string& lines) {
        return ".vlh 0.6\ncontraptions:\n" + lines + "end\n";
    };
    auto gainLine = [&](const std::string& values, const std::string& presets) {
        return "\tMGain G { " + values + " } { " + presets + " }" + view + "\n";
    };
    // Builds a comma-separated slot list in which the first slot is the filled one: slots(3, "{ 1
    // }") gives "{ 1 }, { }, { }".
    auto slots = [](int count, const std::string& filled) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += (i > 0 ? ", " : "") + (i == 0 ? filled : std::string("{ }"));
        return text;
    };
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Several cases sit one step past a limit: 21 slots against 20, a header of 100 characters
    // against 99, a token of 200 against 199, a string of 5001 against 5000. Others pick numbers
    // just outside a type: 4294967296 is 2 to the power 32, 1e39 exceeds a float's largest value
    // of about 3.4e38, and 1e400 exceeds a double's of about 1.8e308.
    const std::vector<Case> cases = {
        {"a value not followed by its separator", contraptions06("\tMGain G { 0.5 ; { }" + view + "\n")},
        {"two values where the class has one", contraptions06(gainLine("0.5, 0.25", ""))},
        {"a 21st preset slot", contraptions06(gainLine("0.5", slots(21, "{ 1 }")))},
        {"20 slots left open", contraptions06("\tMGain G { 0.5 } { " + slots(20, "{ 1 }") + view + "\n")},
        {"a preset longer than its class list", contraptions06(gainLine("0.5", slots(20, "{ 1, 2 }")))},
        {"a preset of a plug-in longer than its values",
         contraptions06("\tC:\\x.dll P { 0.5 } { " + slots(20, "{ 1, 2 }") + " }" + view + "\n")},
        {"a view record without its closing brace",
         contraptions06("\tMGain G { 0.5 } { } 0 0 { 0 0 F ,, -1 -1 ,,,,\n")},
        {"not a decimal number", contraptions06(gainLine("nan", ""))},
        {"an infinite number", contraptions06(gainLine("inf", ""))},
        {"a number beyond the double range", contraptions06(gainLine("1e400", ""))},
        {"a hexadecimal number", contraptions06(gainLine("0x10", ""))},
        {"a range beyond the float range",
         contraptions06("\tFlanger F { 1e39 2, 0.5, 0.5, 0.5 } { }" + view + "\n")},
        {"an integer beyond 32 bits", contraptions06("\tTestGen T { 1, 440, 4294967296 } { }" + view + "\n")},
        {"an unsigned value below 0", contraptions06("\tSDelay S { 1, -5, 2, 0.5, 0.5 } { }" + view + "\n")},
        {"a bool that is neither 0 nor 1", contraptions06("\tRingAM R { 440, 2 } { }" + view + "\n")},
        {"a header over 99 characters", ".vlh 0.6\n" + std::string(100, 'h') + "\nend\n"},
        {"a line over 9999 characters",
         ".vlh 0.6\nnotes:\n\t1 0 0 10 10\n\t" + std::string(9999, 'n') + "\nend\n"},
        {"a token over 199 characters",
         contraptions06("\t" + std::string(200, 'C') + " P { }" + " { }" + view + "\n")},
        {"a quoted token without its end", contraptions06("\t\"C:\\My Plug.dll P { } { }" + view + "\n")},
        {"a string over 5000 characters",
         contraptions06("\tSoundOut O { \"" + std::string(5001, 's') + "\", 0, 0, 0, 0 } { }" + view + "\n")},
        {"a string without its end", contraptions06("\tSoundOut O { \"abc, 0, 0, 0, 0 } { }" + view + "\n")},
        {"a tempo section without its value", ".vlh 0.6\ntempo:\nend\n"},
        {"a curve point without its brace",
         ".vlh 0.6\ncontraptions:\n" + gainLine("0.5", "") +
             "controllers:\n\tG . 0 1 0 { { 0, 0 } 0 0 64 0 0 0 0 { }\nend\n"},
        {"an automation point of a string",
         ".vlh 0.6\ncontraptions:\n\tSoundOut O { \"a\", 0, 0, 0, 0 } { }" + view +
             "\ncontrollers:\n\tO . 2 0 64 0 0 0 0 { { 0, 1 } } . . . .\nend\n"},
        {"0.5: an SDelay record with a broken separator",
         ".vlh 0.5\ncontraptions:\n\tSDelay\tS\t{ 250; 375, 0.5, 0.3, 2 }\t{ }\t0 0\t{ 0 0 F ,, -1 -1 ,,,, "
         "}\nend\n"},
        {"0.5: an SDelay record with too few values",
         ".vlh 0.5\ncontraptions:\n\tSDelay\tS\t{ 250, 375 }\t{ }\t0 0\t{ 0 0 F ,, -1 -1 ,,,, }\nend\n"},
        {"0.5: a Flanger record that never closes",
         ".vlh 0.5\ncontraptions:\n\tFlanger\tF\t{ 200, 2000, 0.5, 0.2, 0.5\nend\n"},
        {"0.5: a Phaser without its name", ".vlh 0.5\ncontraptions:\n\tPhaser\n\tPhaser\tP\nend\n"},
        {"0.5: a header over 99 characters", ".vlh 0.5\n" + std::string(100, 'h') + "\nend\n"},
    };
    // The expected message includes the error text itself, so a load that failed for a reason with
    // another text would not pass.
    const std::string reading = std::string("load-error: ") + VLDocument::kReadErrorText;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.file("malformed.vlh");
        writeFile(path, c.text);
        RecordingDialogs dialogs;
        VLDocument document;
        document.setDocumentDialogs(&dialogs);
        addContraption(document, "MGain");
        // The flag is raised before the load, so a failed load that resets it on the way is
        // noticed.
        document.setModified();
        // Starts true, so the load has to write false itself to report that the open document was
        // kept.
        bool discarded = true;
        EXPECT_FALSE(document.load(nativePath(path), discarded));
        EXPECT_FALSE(discarded);
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{reading});
        // MGain_1 is the contraption added above. Finding it alone shows both that it survived and
        // that nothing from the half-read document was left in the patch.
        EXPECT_EQ(namesOf(document), std::vector<std::string>{"MGain_1"});
        EXPECT_TRUE(document.isModified());
        EXPECT_EQ(temporaries_.fileCount(), 0u);
    }
}
