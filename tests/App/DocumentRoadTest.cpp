// A document's whole road through the real program under Xvfb, on a private
// JACK server: opened from the command line, played and recorded, saved
// under a new name through the Save As dialog (typed into by xdotool), the
// program left through File > Exit, then started on the saved file and
// played again. What it left behind is read by other programs: xmllint and
// Python's xml.etree read the saved file, numpy the two recordings, and
// Python the program's settings file.

#include "App/RoadTest.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The lane of the tone's level: ticks and values. At 150 beats a minute a
// second is 60 ticks: a second at 0.1, a two-second rise to 0.8, a second
// there, a fall to 0.4 within the next second, which then stays. Any stretch
// of three seconds that starts within the first two holds a second of the
// rise, so a recording that starts there fits the lane at one place only.
const char* const kTempo = "150";
const struct
{
    const char* tick;
    const char* value;
} kLane[] = {{"0", "0.1"}, {"60", "0.1"}, {"180", "0.8"}, {"240", "0.8"}, {"300", "0.4"}};

std::string laneText()
{
    std::string text;
    for (const auto& point : kLane)
        text += std::string(point.tick) + "\t" + point.value + "\n";
    return text;
}

std::string laneArgument()
{
    std::string text;
    for (const auto& point : kLane)
        text += (text.empty() ? "" : ",") + std::string(point.tick) + ":" + point.value;
    return text;
}

// The tone of the road: a 1000 Hz sine from a TestGen into both inlets of
// the sound output, its Amplitude automated by one lane, written by hand as
// the program's documents are written.
std::string documentText()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<velmora-document version=\"1\">\n"
           "\t<patch>\n"
           "\t\t<clock tempo=\"" +
           std::string(kTempo) +
           "\" loop-start=\"0\" loop-end=\"768\" loop-enabled=\"0\"/>\n"
           "\t\t<contraption class=\"TestGen\" name=\"Tone\">\n"
           "\t\t\t<properties>\n"
           "\t\t\t\t<property index=\"0\" name=\"Amplitude\"><double>0.1</double></property>\n"
           "\t\t\t\t<property index=\"1\" name=\"Frequency\"><double>1000</double></property>\n"
           "\t\t\t\t<property index=\"2\" name=\"Waveform\"><double>1</double></property>\n"
           "\t\t\t</properties>\n"
           "\t\t\t<modulation-sources>\n"
           "\t\t\t\t<property-sources property-name=\"Amplitude\" property-index=\"0\">\n"
           "\t\t\t\t\t<automation-controller mute=\"0\" record=\"0\">\n"
           "\t\t\t\t\t\t<double-timepoints>" +
           laneText() +
           "</double-timepoints>\n"
           "\t\t\t\t\t</automation-controller>\n"
           "\t\t\t\t</property-sources>\n"
           "\t\t\t</modulation-sources>\n"
           "\t\t</contraption>\n"
           "\t\t<contraption class=\"SoundOut\" name=\"Out\"/>\n"
           "\t\t<audio-connection from=\"Tone\" from-outlet=\"0\" to=\"Out\" to-inlet=\"0\"/>\n"
           "\t\t<audio-connection from=\"Tone\" from-outlet=\"0\" to=\"Out\" to-inlet=\"1\"/>\n"
           "\t</patch>\n"
           "\t<automation-views>\n"
           "\t\t<automation-view contraption-name=\"Tone\" target-type=\"property\" property-index=\"0\" "
           "property-name=\"Amplitude\" index=\"0\" height=\"64\" snap-to=\"0\"/>\n"
           "\t</automation-views>\n"
           "</velmora-document>\n";
}

// The number after prefix on the line that starts with it; NaN without one.
double numberAfter(const std::string& text, const std::string& prefix)
{
    for (const std::string& line : lines(text)) {
        if (line.rfind(prefix, 0) == 0)
            return std::strtod(line.c_str() + prefix.size(), nullptr);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

class DocumentRoadTest : public RoadTest
{
protected:
    DocumentRoadTest() : RoadTest("velmora-road") {}
};

TEST_F(DocumentRoadTest, UnderXvfbADocumentIsPlayedSavedUnderANewNameAndPlayedAgainFromTheSavedFile)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    const std::string document = folder_ + "/tone.vlh";
    std::ofstream(document, std::ios::binary) << documentText();
    // Saved into another folder, under a name with a space.
    std::filesystem::create_directories(folder_ + "/kept");
    const std::string saved = folder_ + "/kept/tone again.vlh";
    const std::string first = folder_ + "/first.wav";
    const std::string second = folder_ + "/second.wav";
    // The saved file as the first start left it: the second start may be
    // asked to save it again.
    const std::string savedCopy = folder_ + "/saved-copy.vlh";

    int status = 0;
    const std::string output =
        run(underXvfb({"sh", testsupport::testSourceFile("App", "document_road_under_xvfb.sh"), VELMORA_PROGRAM,
                       document, saved, first, second, savedCopy}),
            status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("first window: [^\n]*tone\\.vlh")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("save dialog shown\n")) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("window after saving: [^\n]*tone again\\.vlh")) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("second window: [^\n]*tone again\\.vlh")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("box shown"))) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("still running after Exit"))) << output;
    // The first start saved the document after playing it: Exit asked
    // nothing.
    EXPECT_THAT(output.substr(0, output.find("status: ")),
                ::testing::Not(::testing::HasSubstr("asked on exit")))
        << output;
    // Both starts recorded both ports and ended through File > Exit with 0.
    const std::regex recorded("recorded ports: 2\n");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(output.begin(), output.end(), recorded), std::sregex_iterator()),
        2)
        << output;
    const std::regex exited("status: 0\n");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(output.begin(), output.end(), exited), std::sregex_iterator()), 2)
        << output;
    ASSERT_TRUE(std::filesystem::exists(savedCopy)) << output;

    // The saved file is well-formed XML and holds what was written by hand.
    EXPECT_EQ(run({"xmllint", "--noout", savedCopy}, status), "");
    EXPECT_EQ(status, 0);
    const std::string held = testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("App", "document_road.py") + "' document '" + savedCopy + "'");
    std::vector<std::string> expected = {
        "root velmora-document version 1", "tempo 150",
        "contraption TestGen Tone",        "property Tone Frequency 1000",
        "property Tone Waveform 1",        "automated Tone Amplitude 0 mute 0 record 0",
        "contraption SoundOut Out",        "connection Tone 0 Out 0",
        "connection Tone 0 Out 1",         "lane Tone property 0 Amplitude index 0",
    };
    for (const auto& point : kLane)
        expected.push_back(std::string("point Tone Amplitude ") + point.tick + " " + point.value);
    const std::vector<std::string> found = lines(held);
    for (const std::string& line : expected)
        EXPECT_THAT(found, ::testing::Contains(line)) << held;
    // The lane sets the level while the document plays: what was saved lies
    // within the lane's values.
    const double amplitude = numberAfter(held, "property Tone Amplitude ");
    EXPECT_GE(amplitude, 0.1) << held;
    EXPECT_LE(amplitude, 0.8) << held;

    // Both recordings hold the tone and the lane's level envelope, and agree
    // once aligned.
    const std::string heard = testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("App", "document_road.py") + "' recordings " + kTempo + " " +
            laneArgument() + " '" + first + "' '" + second + "'",
        {"numpy"});
    for (const std::string number : {"1", "2"}) {
        SCOPED_TRACE("recording " + number + "\n" + heard);
        const std::string prefix = "recording " + number + " ";
        double left = 0.0;
        double right = 0.0;
        ASSERT_EQ(std::sscanf(heard.c_str() + heard.find(prefix + "frequencies "),
                              ("recording " + number + " frequencies %lf %lf").c_str(), &left, &right),
                  2);
        EXPECT_NEAR(left, 1000.0, 1.0);
        EXPECT_NEAR(right, 1000.0, 1.0);
        EXPECT_LT(numberAfter(heard, prefix + "channel difference "), 0.001);
        // The recording heard the lane change the level: it holds more than a
        // flat stretch, so the fit below has one place only.
        double lowest = 0.0;
        double highest = 0.0;
        ASSERT_EQ(std::sscanf(heard.c_str() + heard.find(prefix + "seconds "),
                              ("recording " + number + " seconds %*f levels %lf %lf").c_str(), &lowest,
                              &highest),
                  2);
        EXPECT_GT(highest - lowest, 0.3);
        // The level follows the lane within what the tone's 20 Hz smoothing
        // and the 16-bit recording leave.
        EXPECT_LT(numberAfter(heard, prefix + "starts at "), 5.0);
        const std::string fit = heard.substr(heard.find(prefix + "starts at "));
        EXPECT_LT(std::strtod(fit.c_str() + fit.find("departs ") + 8, nullptr), 0.03);
    }
    EXPECT_LT(numberAfter(heard, "aligned difference "), 0.03) << heard;
    EXPECT_LT(numberAfter(heard, "alignment disagreement "), 0.03) << heard;

    // The saved path heads the recent files, the original follows it.
    EXPECT_EQ(testsupport::runPythonPeer("'" + testsupport::testSourceFile("Win32", "settings_value.py") +
                                         "' '" + settings_ + "/settings.conf' " +
                                         "'Software\\Orvendel\\Velmora\\2.0\\Recent Files' File_0 File_1"),
              saved + "\n" + document + "\n");
}

} // namespace
