// The Metasurface in the real program under Xvfb: Python writes a document
// whose snapshots fill every slot the program keeps, the program opens it
// from its command line with its Metasurface window shown, and xdotool asks
// for one more snapshot the two ways a user does (a Ctrl-click on the plane,
// Return in the name field). The program must refuse quietly and go on:
// Ctrl+S saves the document, File > Exit ends the program, and xmllint and
// Python's xml.etree read every snapshot and point back from the saved file.
// And Return in the snapshot list recalls the current row, in the program
// where Return is also a main-window shortcut: the recalled value is what the
// saved file holds.

#include "App/RoadTest.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class MetasurfaceRoadTest : public RoadTest
{
protected:
    MetasurfaceRoadTest() : RoadTest("velmora-metasurface-road") {}

    std::string peer(const std::string& arguments) const
    {
        return testsupport::runPythonPeer("'" + testsupport::testSourceFile("App", "metasurface_road.py") +
                                          "' " + arguments);
    }
};

TEST_F(MetasurfaceRoadTest, UnderXvfbANewSnapshotIsRefusedQuietlyWhenEverySlotIsFull)
{
    const std::string document = folder_ + "/full.vlh";
    peer("make '" + document + "' 4096");
    ASSERT_EQ(peer("count '" + document + "'"), "snapshots 4096 points 4096\n");

    int status = 0;
    const std::string output =
        run(underXvfb({"sh", testsupport::testSourceFile("App", "metasurface_full_under_xvfb.sh"),
                       VELMORA_PROGRAM, document}),
            status);
    EXPECT_EQ(status, 0) << output;
    ASSERT_THAT(output, ::testing::HasSubstr("Metasurface window shown\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("running after the Ctrl-click\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("running after Return in the name field\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("asked on exit"))) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;

    EXPECT_EQ(run({"xmllint", "--noout", document}, status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(peer("count '" + document + "'"), "snapshots 4096 points 4096\n");
}

TEST_F(MetasurfaceRoadTest, UnderXvfbReturnInTheSnapshotListRecallsTheCurrentRow)
{
    // Three snapshots: the Tone's Frequency 100, 101 and 102; it plays 440.
    const std::string document = folder_ + "/three.vlh";
    peer("make '" + document + "' 3");
    ASSERT_EQ(peer("frequency '" + document + "'"), "frequency 440\n");

    int status = 0;
    const std::string output =
        run(underXvfb({"sh", testsupport::testSourceFile("App", "metasurface_recall_under_xvfb.sh"),
                       VELMORA_PROGRAM, document}),
            status);
    EXPECT_EQ(status, 0) << output;
    ASSERT_THAT(output, ::testing::HasSubstr("Metasurface window shown\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;

    EXPECT_EQ(run({"xmllint", "--noout", document}, status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(peer("frequency '" + document + "'"), "frequency 101\n") << output;
}

} // namespace
