// A double automation lane edited in the real program under Xvfb, on a
// private JACK server: Python writes a document whose automated level has
// one point, the program opens it from its command line and shows the lane
// in its automation dock, found through the accessibility tree; xdotool
// clicks on the lane's line (a new point), saves with Ctrl+S, drags the new
// point and saves again. Python's xml.etree reads the points of both saves
// from "double-timepoints", and the test places them against where the
// clicks fell on the lane.

#include "App/RoadTest.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The level the document's one point holds, and the lane's margins on
// every side (its line runs between them).
constexpr double kLevel = 0.5;
constexpr double kMargin = 5.0;

struct Point
{
    double tick = 0.0;
    double value = 0.0;
};

std::vector<Point> pointsOf(const std::string& peerOutput)
{
    std::vector<Point> points;
    for (const std::string& line : lines(peerOutput)) {
        Point point;
        if (std::sscanf(line.c_str(), "point %lf %lf", &point.tick, &point.value) == 2)
            points.push_back(point);
    }
    return points;
}

// The numbers after the word that starts a line of the road's output
// ("lane 10 20 30 40"); empty without such a line.
std::vector<int> numbersAfter(const std::string& output, const std::string& word)
{
    std::vector<int> numbers;
    for (const std::string& line : lines(output)) {
        if (line.rfind(word + " ", 0) != 0)
            continue;
        std::istringstream in(line.substr(word.size() + 1));
        for (int number = 0; in >> number;)
            numbers.push_back(number);
        break;
    }
    return numbers;
}

class AutomationRoadTest : public RoadTest
{
protected:
    AutomationRoadTest() : RoadTest("velmora-automation-road") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RoadTest::SetUp());
        // The accessibility bus needs a session bus of its own: the script
        // runs inside dbus-run-session, which sets the address.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    std::vector<Point> savedPoints(const std::string& file) const
    {
        return pointsOf(testsupport::runPythonPeer("'" + helper_ + "' points '" + file + "'"));
    }

    const std::string helper_ = testsupport::testSourceFile("App", "automation_road.py");
};

TEST_F(AutomationRoadTest, UnderXvfbAClickOnADoubleLaneMakesAPointThatIsDraggedAndSaved)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    const std::string document = folder_ + "/level lane.vlh";
    const std::string clicked = folder_ + "/after-click.vlh";
    testsupport::runPythonPeer("'" + helper_ + "' make '" + document + "' " + std::to_string(kLevel));
    // What Python wrote is the program's own kind of document.
    ASSERT_EQ(savedPoints(document).size(), 1u);

    int status = 0;
    const std::string output =
        run(underXvfb({"dbus-run-session", "sh", testsupport::testSourceFile("App", "automation_road_under_xvfb.sh"),
                       VELMORA_PROGRAM, helper_, document, clicked}),
            status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("window: [^\n]*level lane\\.vlh")) << output;
    // Opening changed nothing: the window is not marked modified.
    EXPECT_THAT(output, ::testing::Not(::testing::ContainsRegex("window: [^\n]*\\*"))) << output;
    const std::regex saved("saved 2 points\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(output.begin(), output.end(), saved), std::sregex_iterator()), 2)
        << output;
    // Everything was saved: Exit asked nothing and the program ended with 0.
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("asked on exit"))) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("still running after Exit"))) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;

    const std::vector<int> lane = numbersAfter(output, "lane");
    const std::vector<int> press = numbersAfter(output, "press");
    const std::vector<int> release = numbersAfter(output, "release");
    ASSERT_EQ(lane.size(), 4u) << output;
    ASSERT_EQ(press.size(), 2u) << output;
    ASSERT_EQ(release.size(), 2u) << output;
    // The lane's time runs from 0 at its left margin; its values from 0 at
    // the bottom margin to 1 at the top one.
    const double left = lane[0] + kMargin;
    const double innerHeight = lane[3] - 2 * kMargin;
    ASSERT_GT(press[0], left) << output;
    ASSERT_GT(innerHeight, 20.0) << output;

    // The click made a point on the line: the level's own value, right of
    // the first point, which stays.
    const std::vector<Point> afterClick = savedPoints(clicked);
    ASSERT_EQ(afterClick.size(), 2u) << output;
    EXPECT_EQ(afterClick[0].tick, 0.0);
    EXPECT_EQ(afterClick[0].value, kLevel);
    EXPECT_GT(afterClick[1].tick, 0.0);
    EXPECT_EQ(afterClick[1].value, kLevel);

    // The drag moved that point (no other was made) to where it was let go:
    // its time grew with the distance from the lane's start, its value by
    // the height dragged over the lane's inner height; a pixel either way.
    const std::vector<Point> afterDrag = savedPoints(document);
    ASSERT_EQ(afterDrag.size(), 2u) << output;
    EXPECT_EQ(afterDrag[0].tick, 0.0);
    EXPECT_EQ(afterDrag[0].value, kLevel);
    const double ticksPerPixel = afterClick[1].tick / (press[0] - left);
    EXPECT_NEAR(afterDrag[1].tick, (release[0] - left) * ticksPerPixel, 1.5 * ticksPerPixel) << output;
    EXPECT_NEAR(afterDrag[1].value, kLevel + (press[1] - release[1]) / innerHeight, 1.5 / innerHeight) << output;

    // The lane kept the height it was opened with through both saves.
    for (const std::string& file : {clicked, document})
        EXPECT_EQ(testsupport::runPythonPeer("'" + helper_ + "' heights '" + file + "'"), "height 100\n")
            << file;
}

// A point clicked into a lane is a change to the document like any other:
// the window shows it modified, and File > Exit asks whether to save it
// (it used to end at once, and the point was lost). The box's default,
// Save, answers; the document then holds the new point.
TEST_F(AutomationRoadTest, UnderXvfbExitAsksToSaveAPointClickedIntoALane)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    const std::string document = folder_ + "/level lane.vlh";
    testsupport::runPythonPeer("'" + helper_ + "' make '" + document + "' " + std::to_string(kLevel));
    ASSERT_EQ(savedPoints(document).size(), 1u);

    int status = 0;
    const std::string output =
        run(underXvfb({"dbus-run-session", "sh",
                       testsupport::testSourceFile("App", "automation_click_then_exit_under_xvfb.sh"),
                       VELMORA_PROGRAM, helper_, document}),
            status);
    EXPECT_EQ(status, 0) << output;
    ASSERT_THAT(output, ::testing::HasSubstr("click ")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::ContainsRegex("window: [^\n]*\\*"))) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("after the click: [^\n]*level lane\\.vlh[^\n]*\\*"))
        << output;
    EXPECT_THAT(output, ::testing::HasSubstr("asked on exit\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;

    const std::vector<Point> saved = savedPoints(document);
    ASSERT_EQ(saved.size(), 2u) << output;
    EXPECT_EQ(saved[0].tick, 0.0);
    EXPECT_GT(saved[1].tick, 0.0);
    EXPECT_EQ(saved[1].value, kLevel);
}

// A document may hold an automation point at any finite time: Python writes
// one at tick 10^18, beyond the timeline's last time. Scrolled to the end of
// the dock's range by its scroll bar's thumb, the program still paints and
// answers File > Exit (it used to hang in painting the ruler's grid), and
// the point is still in the document.
TEST_F(AutomationRoadTest, UnderXvfbScrollingToAPointFarPastTheTimelinesEndLeavesTheProgramAnswering)
{
    const std::string document = folder_ + "/far point.vlh";
    testsupport::runPythonPeer("'" + helper_ + "' make '" + document + "' " + std::to_string(kLevel) +
                               " 1e18");
    ASSERT_EQ(savedPoints(document).size(), 2u);

    int status = 0;
    const std::string output =
        run(underXvfb({"dbus-run-session", "sh",
                       testsupport::testSourceFile("App", "automation_far_point_under_xvfb.sh"),
                       VELMORA_PROGRAM, helper_, document}),
            status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("window: [^\n]*far point\\.vlh")) << output;
    EXPECT_EQ(numbersAfter(output, "bar").size(), 4u) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("scrolled\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("still running after Exit"))) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
    const std::vector<Point> points = savedPoints(document);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].tick, 1.0e18);
}

// A paste leaves the caret after what it inserted: xclip offers a clipping
// (as the program writes them) that lasts 10^18 ticks, pasted at the caret
// with Ctrl+V. Scrolled to the end of the dock's range, the program still
// paints and answers File > Exit, and the saved lane holds the paste.
TEST_F(AutomationRoadTest, UnderXvfbScrollingAfterPastingAFarReachingClippingLeavesTheProgramAnswering)
{
    const std::string document = folder_ + "/far paste.vlh";
    const std::string clipping = folder_ + "/clipping.txt";
    testsupport::runPythonPeer("'" + helper_ + "' make '" + document + "' " + std::to_string(kLevel));
    testsupport::runPythonPeer("'" + helper_ + "' far-clipping '" + clipping + "' 1e18");

    int status = 0;
    const std::string output =
        run(underXvfb({"dbus-run-session", "sh",
                       testsupport::testSourceFile("App", "automation_far_point_under_xvfb.sh"),
                       VELMORA_PROGRAM, helper_, document, clipping}),
            status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("pasted\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("scrolled\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("still running after Exit"))) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
    const std::vector<Point> points = savedPoints(document);
    ASSERT_GE(points.size(), 3u) << output;
    EXPECT_GE(points.back().tick, 1.0e18);
}

} // namespace

// Recording while the playback position is moved ahead: Python writes a
// lane armed for recording that holds a point every 96 ticks (0.25 and 0.75
// in turn), played at 12 ticks a second; the program records it from the
// start for a second, a click on the ruler's scrub strip moves the position
// hundreds of ticks ahead while it plays, and it records there for another
// second before Space stops it. The lane's points between the two recorded
// stretches were never played over and are all in the saved document (the
// recorder used to replace everything from the start of the first stretch
// up to the end of the second).
TEST_F(AutomationRoadTest, UnderXvfbMovingThePositionAheadWhileRecordingKeepsThePointsPassedOver)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    const std::string helper = testsupport::testSourceFile("App", "automation_record_road.py");
    const std::string document = folder_ + "/armed lane.vlh";
    testsupport::runPythonPeer("'" + helper + "' make '" + document + "'");
    const auto points = [&] {
        return pointsOf(testsupport::runPythonPeer("'" + helper + "' points '" + document + "'"));
    };
    ASSERT_EQ(points().size(), 1001u);

    int status = 0;
    const std::string output =
        run(underXvfb({"dbus-run-session", "sh",
                       testsupport::testSourceFile("App", "automation_record_road_under_xvfb.sh"),
                       VELMORA_PROGRAM, helper, document}),
            status);
    EXPECT_EQ(status, 0) << output;
    ASSERT_THAT(output, ::testing::HasSubstr("playing\n")) << output;
    ASSERT_THAT(output, ::testing::HasSubstr("locate ")) << output;
    ASSERT_THAT(output, ::testing::HasSubstr("saved\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;

    // The saved points that are not the document's own were recorded; the
    // document's own that are gone were recorded over.
    std::vector<double> recorded;
    std::vector<int> missing;
    const std::vector<Point> saved = points();
    for (int step = 0; step <= 1000; ++step) {
        const Point own{step * 96.0, step % 2 == 0 ? 0.25 : 0.75};
        if (std::none_of(saved.begin(), saved.end(),
                         [&](const Point& p) { return p.tick == own.tick && p.value == own.value; }))
            missing.push_back(step);
    }
    for (const Point& point : saved)
        if (point.tick != std::floor(point.tick / 96.0) * 96.0 || point.tick > 96000.0)
            recorded.push_back(point.tick);
    std::string text;
    for (double tick : recorded)
        text += " " + std::to_string(tick);
    for (int step : missing)
        text += " (" + std::to_string(step * 96) + " gone)";
    SCOPED_TRACE("recorded at" + text);
    // The second stretch ended far ahead: the click moved the position.
    ASSERT_FALSE(recorded.empty()) << output;
    EXPECT_GT(*std::max_element(recorded.begin(), recorded.end()), 400.0) << output;
    // Each stretch lasted a few seconds, some tens of ticks: it recorded
    // over one of the document's points at most.
    EXPECT_LE(missing.size(), 2u) << output;
}

// A held value recorded into an int lane while the engine runs on a JACK
// server whose period (1000 frames) is no multiple of the control period,
// so that the engine advances some periods in two parts: Python writes a
// CanonLooper whose TrackLimit lane, armed for recording, holds 3 at tick 0
// while the property holds 16; Ctrl+R and Space record for two seconds,
// Space stops and Ctrl+S saves. The lane steps to 16 at the start and keeps
// one point at the end of the span (it used to keep a pair of points every
// few periods, where a period began a rounding away from where the last
// one ended).
TEST_F(AutomationRoadTest, UnderXvfbAHeldIntRecordedWithJackPeriodsOfOtherLengthsKeepsOnePointAtItsEnd)
{
    testsupport::PrivateJackServer server({48000, 1000, 2, 2});
    ASSERT_TRUE(server.start());
    const std::string helper = testsupport::testSourceFile("App", "automation_record_road.py");
    const std::string document = folder_ + "/int lane.vlh";
    testsupport::runPythonPeer("'" + helper + "' make-int '" + document + "'");

    int status = 0;
    const std::string output =
        run(underXvfb({"dbus-run-session", "sh",
                       testsupport::testSourceFile("App", "automation_record_road_under_xvfb.sh"),
                       VELMORA_PROGRAM, helper, document, "held"}),
            status);
    EXPECT_EQ(status, 0) << output;
    ASSERT_THAT(output, ::testing::HasSubstr("playing\n")) << output;
    ASSERT_THAT(output, ::testing::HasSubstr("saved\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;

    const std::string text = testsupport::runPythonPeer("'" + helper + "' points '" + document + "'");
    const std::vector<Point> points = pointsOf(text);
    ASSERT_EQ(points.size(), 3u) << text;
    EXPECT_EQ(points[0].tick, 0.0) << text;
    EXPECT_EQ(points[0].value, 3.0) << text;
    EXPECT_EQ(points[1].tick, 0.0) << text;
    EXPECT_EQ(points[1].value, 16.0) << text;
    // Two seconds at 48 ticks a second, and the time the keys took.
    EXPECT_GT(points[2].tick, 48.0) << text;
    EXPECT_EQ(points[2].value, 16.0) << text;
}

// Points recorded and not saved are a change as well: recording writes
// them on the audio thread, where nothing tells the document, yet after
// Space stops the window shows the document modified and File > Exit asks
// to save them (it used to end at once, and the pass was lost). The box's
// default, Save, answers; the document then holds the recorded step.
TEST_F(AutomationRoadTest, UnderXvfbExitAsksToSaveARecordingThatWasNotSaved)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    const std::string helper = testsupport::testSourceFile("App", "automation_record_road.py");
    const std::string document = folder_ + "/unsaved recording.vlh";
    testsupport::runPythonPeer("'" + helper + "' make-int '" + document + "'");
    const auto points = [&] {
        return pointsOf(testsupport::runPythonPeer("'" + helper + "' points '" + document + "'"));
    };
    ASSERT_EQ(points().size(), 1u);

    int status = 0;
    const std::string output =
        run(underXvfb({"dbus-run-session", "sh",
                       testsupport::testSourceFile("App", "automation_record_road_under_xvfb.sh"),
                       VELMORA_PROGRAM, helper, document, "held", "unsaved"}),
            status);
    EXPECT_EQ(status, 0) << output;
    ASSERT_THAT(output, ::testing::HasSubstr("playing\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("saved\n"))) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("stopped: [^\n]*unsaved recording\\.vlh[^\n]*\\*"))
        << output;
    EXPECT_THAT(output, ::testing::HasSubstr("asked on exit\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;

    // The lane steps from the document's 3 to the held 16 at the start.
    const std::vector<Point> saved = points();
    ASSERT_GE(saved.size(), 2u) << output;
    EXPECT_EQ(saved.front().value, 3.0);
    EXPECT_EQ(saved.back().value, 16.0);
}
