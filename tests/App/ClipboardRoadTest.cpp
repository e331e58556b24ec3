// Copy and paste through the real program under Xvfb, with xclip as the
// other program on the desktop's clipboard: what the program copies is
// there for others to read, and a clipping another program offers is what
// the program pastes into a new, empty document, which is then saved.
// Widgets are found through the accessibility tree and driven by xdotool;
// xmllint reads what was copied and what was saved.

#include "App/RoadTest.h"
#include "Support/TestSourceFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class ClipboardRoadTest : public RoadTest
{
protected:
    ClipboardRoadTest() : RoadTest("velmora-clipboard-road") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RoadTest::SetUp());
        // The accessibility bus needs a session bus of its own: the script
        // runs inside dbus-run-session, which sets the address.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // What xmllint finds at the XPath in the file, without its line end.
    std::string xpath(const std::string& file, const std::string& path) const
    {
        int status = 0;
        std::string found = run({"xmllint", "--xpath", path, file}, status);
        if (!found.empty() && found.back() == '\n')
            found.pop_back();
        return found;
    }
};

TEST_F(ClipboardRoadTest, UnderXvfbACopyReachesAnotherProgramAndAnotherProgramsClippingPastesIntoANewDocument)
{
    const std::string document = folder_ + "/tone.vlh";
    std::ofstream(document, std::ios::binary) << toneDocumentText("0.25");
    const std::string copied = folder_ + "/copied.txt";
    // Another program's clipping: the same patch as the program would copy
    // it, with the tone named otherwise, so that only a paste from the
    // desktop's clipboard brings that name.
    const std::string clipping = folder_ + "/clipping.txt";
    std::ofstream(clipping, std::ios::binary)
        << "<!-- Velmora clipboard hwnd: 0 seed: 7 -->\n"
           "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
           "<patcher-clipping><patch-selection><patch>"
           "<contraption class=\"TestGen\" name=\"Carried\"><properties>"
           "<property index=\"1\" name=\"Frequency\"><double>660</double></property>"
           "</properties></contraption>"
           "<contraption class=\"SoundOut\" name=\"Out\"/>"
           "<audio-connection from=\"Carried\" from-outlet=\"0\" to=\"Out\" to-inlet=\"0\"/>"
           "</patch></patch-selection></patcher-clipping>\n";
    const std::string saved = folder_ + "/pasted.vlh";

    int status = 0;
    const std::string output =
        run(underXvfb({"dbus-run-session", "sh",
                       testsupport::testSourceFile("App", "clipboard_road_under_xvfb.sh"), VELMORA_PROGRAM,
                       testsupport::testSourceFile("App", "first_patch_road.py"), document, copied, clipping,
                       saved}),
            status);
    EXPECT_EQ(status, 0) << output;
    for (const char* step : {"clipboard read\n", "new document\n", "save dialog shown\n", "status: 0\n"})
        EXPECT_THAT(output, ::testing::HasSubstr(step)) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("window after saving: [^\n]*pasted\\.vlh")) << output;

    // What the program copied: the clipboard's header line, then a patcher
    // clipping xmllint reads, with the tone, the output and their wiring.
    std::ifstream copiedStream(copied, std::ios::binary);
    std::string header;
    std::getline(copiedStream, header);
    EXPECT_THAT(header, ::testing::StartsWith("<!-- Velmora clipboard ")) << output;
    const std::string copiedXml = folder_ + "/copied.xml";
    {
        std::ostringstream rest;
        rest << copiedStream.rdbuf();
        std::ofstream(copiedXml, std::ios::binary) << rest.str();
    }
    EXPECT_EQ(xpath(copiedXml, "string(/patcher-clipping//contraption[@class='TestGen']/@name)"), "Tone");
    EXPECT_EQ(xpath(copiedXml, "count(/patcher-clipping//contraption[@name='Out'])"), "1");
    EXPECT_EQ(xpath(copiedXml, "count(/patcher-clipping//audio-connection[@from='Tone'][@to='Out'])"), "2");

    // What was pasted and saved is the other program's clipping.
    ASSERT_TRUE(std::filesystem::exists(saved)) << output;
    EXPECT_EQ(xpath(saved, "string(//patch/contraption[@class='TestGen']/@name)"), "Carried") << output;
    EXPECT_EQ(xpath(saved, "string(//contraption[@name='Carried']//property[@name='Frequency']/double)"),
              "660");
    EXPECT_EQ(xpath(saved, "count(//patch/audio-connection[@from='Carried'][@to='Out'])"), "1");
}

} // namespace
