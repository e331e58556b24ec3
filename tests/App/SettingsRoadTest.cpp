// JACK brought into use through the settings dialog in the real program
// under Xvfb, on a private JACK server: the program starts with the JACK
// slot out of use (as the crash guard leaves it), and the user chooses JACK,
// runs the enable wizard, picks the server's device, routes SoundOut to its
// first two channels and plays; the next start plays on JACK at once. numpy
// reads both recordings of the document's 1 kHz tone, and Python the
// settings file the dialog left.

#include "App/RoadTest.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

// The device the private server's ports make in the audio library.
const char* const kDevice = "system";

class SettingsRoadTest : public RoadTest
{
protected:
    // The road finds the dialog's widgets and cells through the
    // accessibility tree some twenty times, each a walk of the program's
    // whole tree over the bus: on a busy machine it takes well over the
    // usual road's time.
    SettingsRoadTest() : RoadTest("velmora-settings-road", std::chrono::seconds(150)) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RoadTest::SetUp());
        // The road's own start: the JACK slot out of use and of the audio
        // settings only the sample rate, the server's (a JACK server plays
        // at its own rate only, and a stream at another fails to open), so
        // that whatever plays on JACK was chosen in the dialog. Audio stays
        // off until Space.
        std::filesystem::remove(settings_ + "/settings.conf");
        storeWelcomeScreenOff(settings_);
        const InTestSettings here(settings_);
        StartupActionsSettings startup;
        startup.setEnableAudio(false);
        writeStartupActionsSettings(startup);
        Win32Registry guard;
        ASSERT_TRUE(guard.openKey("\\Software\\Orvendel\\Velmora\\2.0\\Audio Driver Crash Avoidance", true));
        enginetest::writeRegistryInt(guard, "DisableASIO", 1);
        Win32Registry audio;
        ASSERT_TRUE(audio.openKey("\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings", true));
        audio.writeDouble("SampleRate", 48000.0);
    }

    // The stored values under the key, one a line, as another program reads
    // them.
    std::string stored(const std::string& key, const std::string& names) const
    {
        return testsupport::runPythonPeer("'" + testsupport::testSourceFile("Win32", "settings_value.py") + "' '" +
                                          settings_ + "/settings.conf' 'Software\\Orvendel\\Velmora\\2.0\\" + key +
                                          "' " + names);
    }
};

TEST_F(SettingsRoadTest, UnderXvfbJackIsChosenEnabledAndRoutedInTheSettingsAndPlaysNowAndAtTheNextStart)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    const std::string document = folder_ + "/tone.vlh";
    std::ofstream(document, std::ios::binary) << toneDocumentText("0.25");
    const std::string first = folder_ + "/first.wav";
    const std::string second = folder_ + "/second.wav";
    const std::string helper = testsupport::testSourceFile("App", "settings_road.py");

    int status = 0;
    const std::string output =
        run(underXvfb({"dbus-run-session", "sh", testsupport::testSourceFile("App", "settings_road_under_xvfb.sh"),
                       VELMORA_PROGRAM, helper, document, first, second, kDevice}),
            status);
    EXPECT_EQ(status, 0) << output;
    std::string missing;
    for (const char* step : {"settings shown\n", "wizard shown\n", "wizard succeeded\n", "wizard finished\n",
                             "settings closed\n"})
        if (output.find(step) == std::string::npos)
            missing += step;
    ASSERT_EQ(missing, "") << output;
    // The first row was emptied before it was routed: what plays was chosen
    // there.
    EXPECT_THAT(output, ::testing::HasSubstr("first output row emptied: (None)|||\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr(std::string("first output row: ") + kDevice + "|1|2|\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("box shown"))) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("still running after Exit"))) << output;
    // Both starts recorded two ports and ended through File > Exit with 0.
    const std::regex recorded("recorded ports: 2\n");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(output.begin(), output.end(), recorded), std::sregex_iterator()), 2)
        << output;
    const std::regex exited("status: 0\n");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(output.begin(), output.end(), exited), std::sregex_iterator()), 2)
        << output;

    // Both recordings hold the tone on both channels.
    for (const std::string& recording : {first, second}) {
        const std::string heard = testsupport::runPythonPeer("'" + helper + "' tone '" + recording + "'", {"numpy"});
        SCOPED_TRACE(recording + "\n" + heard);
        for (const int channel : {1, 2}) {
            double hz = 0.0;
            double rms = 0.0;
            const std::string prefix = "channel " + std::to_string(channel) + " ";
            const std::size_t at = heard.find(prefix);
            ASSERT_NE(at, std::string::npos);
            ASSERT_EQ(std::sscanf(heard.c_str() + at + prefix.size(), "%lf %lf", &hz, &rms), 2);
            EXPECT_NEAR(hz, 1000.0, 1.0);
            // A sine of amplitude 0.25.
            EXPECT_NEAR(rms, 0.25 / std::sqrt(2.0), 0.02);
        }
    }

    // What the dialog and the wizard stored, as Python reads it.
    EXPECT_EQ(stored("Audio Driver Crash Avoidance", "DisableASIO EnableASIOPAInitIncomplete"), "0\n<absent>\n");
    EXPECT_EQ(stored("Audio Settings", "'Host API'"), "ASIO\n");
    EXPECT_EQ(stored("Audio Settings\\ASIO",
                     "Device AudioOutputDevice_0 AudioOutputLeftChannel_0 AudioOutputRightChannel_0"),
              std::string(kDevice) + "\n" + kDevice + "\n0\n1\n");
}

} // namespace
