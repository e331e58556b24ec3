// The first patch's road through the real program under Xvfb, on a private
// JACK server: a generator and the sound output dragged in from the palette
// and wired by the drop, heard, edited in the generator's editor, the
// creation undone and redone from the Edit menu, saved through the dialog,
// the program left through File > Exit, then started on the saved file and
// heard again. Widgets are found through the accessibility tree and driven
// by xdotool. What the road left is read by other programs: numpy reads
// the recordings, xmllint and Python's xml.etree the saved file.

#include "App/RoadTest.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

class FirstPatchRoadTest : public RoadTest
{
protected:
    // The road finds widgets through the accessibility tree a dozen times,
    // each a walk of the program's whole tree over the bus, and records for
    // more than ten seconds: on a busy machine it takes well over the usual
    // road's time.
    FirstPatchRoadTest() : RoadTest("velmora-first-patch", std::chrono::seconds(150)) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RoadTest::SetUp());
        // The accessibility bus needs a session bus of its own: the script
        // runs inside dbus-run-session, which sets the address.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
};

TEST_F(FirstPatchRoadTest, UnderXvfbAFirstPatchIsDraggedInWiredHeardEditedSavedAndReopened)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    const std::string saved = folder_ + "/first patch.vlh";
    const std::string first = folder_ + "/first.wav";
    const std::string second = folder_ + "/second.wav";
    const std::string marks = folder_ + "/marks.txt";
    const std::string helper = testsupport::testSourceFile("App", "first_patch_road.py");

    int status = 0;
    const std::string output =
        run(underXvfb({"dbus-run-session", "sh", testsupport::testSourceFile("App", "first_patch_road_under_xvfb.sh"),
                       VELMORA_PROGRAM, helper, saved, first, second, marks}),
            status);
    EXPECT_EQ(status, 0) << output;
    std::string missing;
    for (const char* step :
         {"dropped\n", "editor shown\n", "knob dragged\n", "typed 880\n", "chose Undo Create Contraption\n",
          "chose Redo Create Contraption\n", "undo offered again\n", "first recording done\n", "save dialog shown\n",
          "editor shown again\n", "second recording done\n"})
        if (output.find(step) == std::string::npos)
            missing += step;
    ASSERT_EQ(missing, "") << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("second window: [^\n]*first patch\\.vlh")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("still running after Exit"))) << output;
    // Both starts ended through File > Exit with 0; the first had saved,
    // so Exit asked nothing.
    const std::regex exited("status: 0\n");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(output.begin(), output.end(), exited), std::sregex_iterator()), 2)
        << output;
    ASSERT_TRUE(std::filesystem::exists(saved + ".first")) << output;

    // What numpy hears on the left output: the tone at 440 Hz, at 880 Hz
    // once typed, silence once the sound output's creation is undone, 880 Hz
    // again once it is redone, and 880 Hz from the saved file.
    const std::string heard = testsupport::runPythonPeer(
        "'" + helper + "' recordings 48000 '" + marks + "' '" + first + "' '" + second + "'", {"numpy"});
    std::map<std::string, std::pair<double, double>> segments;
    for (const std::string& line : lines(heard)) {
        char name[64] = {};
        double hz = 0.0;
        double rms = 0.0;
        if (std::sscanf(line.c_str(), "segment %63s %lf %lf", name, &hz, &rms) == 3)
            segments[name] = {hz, rms};
        else if (std::sscanf(line.c_str(), "second %lf %lf", &hz, &rms) == 2)
            segments["second"] = {hz, rms};
    }
    struct Expected
    {
        const char* segment;
        double hz; // 0: silence
    };
    for (const Expected& e : {Expected{"tone", 440.0}, Expected{"frequency", 880.0}, Expected{"undone", 0.0},
                              Expected{"redone", 880.0}, Expected{"second", 880.0}}) {
        SCOPED_TRACE(std::string(e.segment) + "\n" + heard + output);
        ASSERT_EQ(segments.count(e.segment), 1u);
        const auto [hz, rms] = segments[e.segment];
        if (e.hz == 0.0) {
            EXPECT_LT(rms, 0.001);
        } else {
            EXPECT_NEAR(hz, e.hz, 2.0);
            EXPECT_GT(rms, 0.01);
        }
    }

    // The saved file is well-formed and holds both contraptions, their
    // connection, the typed frequency and where the editor was.
    const std::string copy = saved + ".first";
    EXPECT_EQ(run({"xmllint", "--noout", copy}, status), "");
    EXPECT_EQ(status, 0);
    const std::string held = testsupport::runPythonPeer("'" + helper + "' document '" + copy + "'");
    const std::vector<std::string> found = lines(held);
    // The palette names the generator after its class and a number.
    for (const char* line : {"contraption TestGen TestGen_1", "contraption SoundOut SoundOut",
                             "connection TestGen_1 0 SoundOut 0", "frequency TestGen_1 880"})
        EXPECT_THAT(found, ::testing::Contains(std::string(line))) << held;
    EXPECT_THAT(held,
                ::testing::ContainsRegex("view TestGen_1 editor-visible 1 editor-x -?[0-9]+ editor-y -?[0-9]+"))
        << held;
}

} // namespace
