// File > Export through the real program under Xvfb: a document written by
// hand, with a 1000 Hz tone into the sound output at 120 beats a minute, is
// exported with the dialog's settings as they stand (the loop's two bars at
// 44.1 kHz into a WAVE file) to a path typed into the save dialog by
// xdotool. soxi reads the file's header, numpy what it holds.

#include "App/RoadTest.h"
#include "Support/LiveSoundChecks.h"
#include "Support/TestSourceFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class ExportRoadTest : public RoadTest
{
protected:
    ExportRoadTest() : RoadTest("velmora-export-road") {}

};

TEST_F(ExportRoadTest, UnderXvfbFileExportWritesTheLoopOfTheToneToAWaveFileAndLeavesTheDocumentUnchanged)
{
    const std::string document = folder_ + "/tone.vlh";
    // At 120 beats a minute the loop's two bars last 4 s.
    std::ofstream(document, std::ios::binary)
        << toneDocumentText("0.5", "\t\t<clock tempo=\"120\" loop-start=\"0\" loop-end=\"192\" loop-enabled=\"0\"/>\n");
    // Into another folder, under a name with a space.
    std::filesystem::create_directories(folder_ + "/sounds");
    const std::string exported = folder_ + "/sounds/two bars.wav";

    int status = 0;
    const std::string output = run(
        underXvfb({"sh", testsupport::testSourceFile("App", "export_road_under_xvfb.sh"), VELMORA_PROGRAM, document,
                   exported}),
        status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("window: [^\n]*tone\\.vlh")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("export dialog shown\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("save dialog shown\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("exported\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("box shown"))) << output;
    // Exporting changes nothing in the document: Exit asks nothing.
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("asked on exit"))) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
    ASSERT_TRUE(std::filesystem::exists(exported)) << output;

    EXPECT_EQ(testsupport::soxi("-t", exported), "wav\n");
    EXPECT_EQ(testsupport::soxi("-c", exported), "2\n");
    EXPECT_EQ(testsupport::soxi("-r", exported), "44100\n");
    // The range the dialog offers is the document's loop, off as it is: two
    // bars of 4/4 at 120 beats a minute, four seconds.
    EXPECT_EQ(testsupport::soxi("-s", exported), "176400\n");

    // Both channels hold the tone at the level the document gave it (a
    // sine of amplitude 0.5 has an RMS of 0.354).
    const std::vector<double> tone = testsupport::numpyPeerNumbers("Qt/Dialogs", "export_check.py",
                                                                   {"tone", exported, "0.1", "3.9"});
    ASSERT_EQ(tone.size(), 3u);
    EXPECT_NEAR(tone[0], 1000.0, 1.0);
    EXPECT_NEAR(tone[1], 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(tone[2], 0.5 / std::sqrt(2.0), 0.02);
}

// With the automation loop on, the export renders the loop's range with the
// loop off and switches it back on afterwards: the document is as it was,
// so Exit asks nothing, and the file holds the two bars.
TEST_F(ExportRoadTest, UnderXvfbAnExportWithTheLoopOnLeavesTheDocumentUnmodified)
{
    const std::string document = folder_ + "/looped.vlh";
    std::ofstream(document, std::ios::binary) << toneDocumentText(
        "0.5", "\t\t<clock tempo=\"120\" loop-start=\"0\" loop-end=\"192\" loop-enabled=\"1\"/>\n");
    const std::string exported = folder_ + "/looped.wav";

    int status = 0;
    const std::string output =
        run(underXvfb({"sh", testsupport::testSourceFile("App", "export_road_under_xvfb.sh"), VELMORA_PROGRAM,
                       document, exported}),
            status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("exported\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("box shown"))) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("asked on exit"))) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
    ASSERT_TRUE(std::filesystem::exists(exported)) << output;
    EXPECT_EQ(testsupport::soxi("-s", exported), "176400\n");
}

// Under a file-size limit (ulimit -f) smaller than the export, the write
// that would pass it fails: the export says so in a box and the program
// goes on (until File > Exit), rather than being ended by the system's
// signal with the document unsaved.
TEST_F(ExportRoadTest, UnderXvfbAnExportPastTheFileSizeLimitIsReportedAndTheProgramGoesOn)
{
    const std::string document = folder_ + "/tone.vlh";
    // 20 bars, 40 s: 7 MB at 44.1 kHz in 16 bits, past a limit of 2 MB.
    std::ofstream(document, std::ios::binary) << toneDocumentText(
        "0.5", "\t\t<clock tempo=\"120\" loop-start=\"0\" loop-end=\"1920\" loop-enabled=\"0\"/>\n");
    const std::string exported = folder_ + "/limited.wav";

    int status = 0;
    const std::string output = run(underXvfb({"sh", "-c", "ulimit -f 2048 && exec sh \"$0\" \"$@\"",
                                              testsupport::testSourceFile("App", "export_road_under_xvfb.sh"),
                                              VELMORA_PROGRAM, document, exported}),
                                   status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("save dialog shown\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("program gone"))) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("box shown\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
}

// The user picks a take made earlier, says Yes to replacing it and then
// cancels the export while it renders: the take is still there as it was,
// byte for byte, and sox reads it as before.
TEST_F(ExportRoadTest, UnderXvfbAnExportOntoAnEarlierTakeCancelledWhileItRendersLeavesTheTake)
{
    const std::string document = folder_ + "/tone.vlh";
    // A loop of 3000 bars, 100 minutes: the render is still going when
    // Cancel is pressed, however fast the machine.
    std::ofstream(document, std::ios::binary) << toneDocumentText(
        "0.5", "\t\t<clock tempo=\"120\" loop-start=\"0\" loop-end=\"288000\" loop-enabled=\"0\"/>\n");
    std::filesystem::create_directories(folder_ + "/sounds");
    const std::string take = folder_ + "/sounds/take one.wav";
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + take + "' synth 0.5 sine 300 2>&1").c_str()), 0);
    const auto bytesOf = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = bytesOf(take);
    ASSERT_FALSE(before.empty());

    int status = 0;
    const std::string output =
        run(underXvfb({"sh", testsupport::testSourceFile("App", "export_cancel_under_xvfb.sh"),
                       VELMORA_PROGRAM, document, take}),
            status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("asked to replace\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("progress shown\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("progress gone\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("box shown"))) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;

    EXPECT_TRUE(bytesOf(take) == before) << "the take changed";
    EXPECT_EQ(testsupport::soxi("-s", take), "24000\n");
    EXPECT_EQ(testsupport::soxi("-c", take), "1\n");
    // Nothing else was left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ + "/sounds"), {}), 1);
}

} // namespace
