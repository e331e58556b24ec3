// The clipboard on the toolkit's clipboard: the text format, the seeds, the
// parse cache and text that is not ours (offscreen); and, on an X server of
// its own, the clipping as xclip reads it and text xclip set.

#include "Qt/VLQtClipboard.h"
#include "Portable/Interfaces/VLClipboard.h"
#include "Portable/XML/XmlWriter.h"
#include "Support/ScratchFolder.h"
#include "Support/XvfbServerNumber.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// gtest builds a new fixture object for each test, so install and uninstall bracket each test. The
// toolkit's clipboard belongs to the application and not to the fixture, so a test puts its own
// text there before it reads any.
class QtClipboardTest : public ::testing::Test
{
protected:
    QtClipboardTest() { VLQtClipboard::install(); }
    ~QtClipboardTest() override { VLQtClipboard::uninstall(); }

    VLClipboard& clipboard() { return VLClipboard::instance(); }
    static QString systemText() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }
    // Writes past VLClipboard, the way another program would, so the clipboard under test has to
    // notice the change by itself. The text goes in through c_str(), so it would end at an
    // embedded NUL.
    static void setSystemText(const std::string& text)
    {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(text.c_str()), QClipboard::Clipboard);
    }

    // The writer is good for one element between begin and end. The tests read the system text
    // straight after this returns, so endPatcherClipping must have published it by then.
    void copyPatcher(const std::string& note)
    {
        XmlWriter* writer = clipboard().beginPatcherClipping();
        writer->beginEmptyElement("patch-selection");
        writer->stringAttribute("note", note);
        writer->endElement();
        clipboard().endPatcherClipping();
    }
};

TEST_F(QtClipboardTest, TwoCopiesCarrySuccessiveSeedsAndAreParsedOnceEach)
{
    // seed() read before a copy is the number that copy will carry: with n = 7 the first header
    // says 7 and the second 8.
    const uint32_t n = clipboard().seed();
    copyPatcher("first");
    const QString first = systemText();
    EXPECT_TRUE(first.startsWith(QString("<!-- Velmora clipboard hwnd: 0 seed: %1 -->\n").arg(n)))
        << first.toStdString();
    EXPECT_TRUE(
        first.contains("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<patcher-clipping><patch-selection"));
    // Taken before the first query, so the count shows what the queries cost: three questions
    // about one text, two of them answered with no, add one parse between them.
    const int32_t parses = clipboard().parseCount();
    EXPECT_TRUE(clipboard().hasPatcherClipping());
    EXPECT_FALSE(clipboard().hasPresetClipping());
    EXPECT_FALSE(clipboard().hasAutomationClipping());
    EXPECT_EQ(clipboard().parseCount(), parses + 1);

    // A new copy makes the parsed text stale. The two queries below share one new parse, which
    // gives parses + 2 in all.
    copyPatcher("second");
    EXPECT_TRUE(systemText().startsWith(QString("<!-- Velmora clipboard hwnd: 0 seed: %1 -->").arg(n + 1)));
    EXPECT_TRUE(clipboard().hasPatcherClipping());
    EXPECT_TRUE(clipboard().hasPatcherClipping());
    EXPECT_EQ(clipboard().parseCount(), parses + 2);
    ASSERT_TRUE(clipboard().clippingElement());
    EXPECT_EQ(clipboard().clippingElement()->getAttribute("note"), "second");
}

TEST_F(QtClipboardTest, TheTextTravelsAsUtf8)
{
    copyPatcher("Grüße, ½");
    EXPECT_TRUE(systemText().contains(QString::fromUtf8("note=\"Grüße, ½\""))) << systemText().toStdString();
    ASSERT_TRUE(clipboard().hasPatcherClipping());
    EXPECT_EQ(clipboard().clippingElement()->getAttribute("note"), "Grüße, ½");
}

TEST_F(QtClipboardTest, AnotherInstancesClippingWithTheSameNumbersIsParsedAgain)
{
    // "ours" and "them" are both four characters long, so the changed text keeps the header, the
    // seed and the length of the first. A cache that compared only those would still answer
    // "ours".
    copyPatcher("ours");
    ASSERT_TRUE(clipboard().hasPatcherClipping());
    std::string other = systemText().toStdString();
    other.replace(other.find("ours"), 4, "them");
    setSystemText(other);
    ASSERT_TRUE(clipboard().hasPatcherClipping());
    EXPECT_EQ(clipboard().clippingElement()->getAttribute("note"), "them");
}

TEST_F(QtClipboardTest, TextThatIsNotAClippingIsNone)
{
    // In order: no header, no text at all, XML cut off inside a tag, a window number that is no
    // number, a header with nothing behind it, and a well-formed clipping whose root has no child.
    const char* const texts[] = {
        "Plain text from another program",
        "",
        "<!-- Velmora clipboard hwnd: 0 seed: 3 -->\n<?xml version=\"1.0\" encoding=\"UTF-8\" "
        "?>\n<patcher-clipping><pat",
        "<!-- Velmora clipboard hwnd: x seed: 3 -->\n<patcher-clipping/>",
        "<!-- Velmora clipboard hwnd: 0 seed: 4 -->",
        "<!-- Velmora clipboard hwnd: 0 seed: 5 -->\n<?xml version=\"1.0\" encoding=\"UTF-8\" "
        "?>\n<patcher-clipping/>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // A good clipping goes in before each text, so the answers must come from the new text and
        // not from what was copied last.
        copyPatcher("before");
        setSystemText(text);
        // Broken XML has to come back as a plain no, not as an exception. For the childless root
        // hasPatcherClipping may say yes, as long as clippingElement is null, which is why the two
        // are tested together.
        EXPECT_NO_THROW({
            EXPECT_FALSE(clipboard().hasPatcherClipping() && clipboard().clippingElement());
            EXPECT_FALSE(clipboard().hasPresetClipping());
            EXPECT_FALSE(clipboard().hasAutomationClipping());
        });
    }
}

// A clipping made by hand or by a script need not break the line after the
// header: the header is a comment of the text's XML.
TEST_F(QtClipboardTest, AClippingWrittenWithoutTheHeadersLineBreakIsRead)
{
    // Strict XML allows a declaration only at the very start, yet the first and third texts have
    // one behind the header comment; the second has none. The third also uses CR LF, which puts
    // white space before patch-selection that must not be taken for the clipping element.
    const char* const texts[] = {
        "<!-- Velmora clipboard hwnd: 0 seed: 21 --><?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
        "<patcher-clipping><patch-selection note=\"kept\"/></patcher-clipping>",
        "<!-- Velmora clipboard hwnd: 0 seed: 22 --><patcher-clipping><patch-selection "
        "note=\"kept\"/></patcher-clipping>",
        "<!-- Velmora clipboard hwnd: 0 seed: 23 -->\r\n<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
        "<patcher-clipping>\r\n<patch-selection note=\"kept\"/>\r\n</patcher-clipping>\r\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        setSystemText(text);
        ASSERT_TRUE(clipboard().hasPatcherClipping());
        EXPECT_FALSE(clipboard().hasPresetClipping());
        ASSERT_TRUE(clipboard().clippingElement());
        EXPECT_EQ(clipboard().clippingElement()->getAttribute("note"), "kept");
    }
}

TEST_F(QtClipboardTest, TheClippingElementIsTheFirstElementChild)
{
    // The root holds a text node, then automation-selection, then x. Taking the first child of any
    // kind would yield the text, and taking the last element would yield x.
    setSystemText("<!-- Velmora clipboard hwnd: 0 seed: 9 -->\n<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                  "<automation-clipping>some text<automation-selection "
                  "channel-count=\"1\"/><x/></automation-clipping>");
    ASSERT_TRUE(clipboard().hasAutomationClipping());
    ASSERT_TRUE(clipboard().clippingElement());
    EXPECT_EQ(clipboard().clippingElement()->getNodeName(), "automation-selection");
}

// A file that can't be opened reads as an empty string, so a log that was never written can still
// be streamed into a failure message.
std::string readText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(QtClipboardWithXclip, AnotherProgramReadsTheClippingAndItsTextIsNoClipping)
{
    const std::string folder = testsupport::makeScratchFolder("xclip");
    ASSERT_FALSE(folder.empty());
    // An X server of its own; the peer runs on it with the toolkit's X
    // platform, not offscreen.
    std::string command =
        "env QT_QPA_PLATFORM=xcb xvfb-run -a -n " + testsupport::xvfbServerNumber() + " -s '-nolisten tcp' '";
    // Each path stands in single quotes, so it may hold spaces but no single quote. The script
    // gets the peer and the scratch folder as its two arguments, and the output of the whole run
    // goes to run.log in that folder.
    command.append(VELMORA_TEST_SOURCE_ROOT).append("/Qt/clipboard_with_xclip.sh' '");
    command.append(VELMORA_CLIPBOARD_PEER).append("' '").append(folder).append("' > '");
    command.append(folder).append("/run.log' 2>&1");
    ASSERT_EQ(std::system(command.c_str()), 0) << readText(folder + "/run.log");
    const std::string copied = readText(folder + "/copied.txt");
    // The peer is a process of its own, so its seed is 0 whatever the tests above have copied.
    EXPECT_EQ(copied, "<!-- Velmora clipboard hwnd: 0 seed: 0 -->\n"
                      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                      "<patcher-clipping><patch-selection note=\"Grüße\"/></patcher-clipping>")
        << readText(folder + "/copy.log") << readText(folder + "/xclip-out.log");
    // Each of these files holds three flags and then the name of the clipping element, or null.
    // Only the preset text sets a flag, the middle one.
    EXPECT_EQ(readText(folder + "/plain.txt"), "0 0 0 null\n");
    EXPECT_EQ(readText(folder + "/preset.txt"), "0 1 0 preset-selection\n");
    EXPECT_EQ(readText(folder + "/broken.txt"), "0 0 0 null\n");
    // A failed ASSERT above returns before this line and leaves the folder with its logs; a failed
    // EXPECT does not.
    std::filesystem::remove_all(folder);
}

} // namespace
