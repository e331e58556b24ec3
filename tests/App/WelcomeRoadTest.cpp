// The welcome screen's road through the real program under Xvfb on a
// private JACK server. The program, copied beside an Examples folder,
// starts on its welcome screen; "Don't show again" is checked and the
// example that maps controller 7 of MidiIn1 to a test generator's level is
// opened from the tree; in the settings MidiIn1 becomes a JACK MIDI source's
// port, network sync goes to 127.0.0.1 and its generation starts with the
// program. The next start shows no welcome screen, sends clock messages to
// oscdump, and follows the source's controller in what jack_rec records
// (numpy). Python reads what the settings file holds between the starts.
//
// The controller comes from a JACK client of the test's own: jack_midiseq
// sends notes only.

#include "App/RoadTest.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Portable/Settings/NetworkSyncSettings.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Support/OscDumpPeer.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A 1000 Hz sine whose amplitude follows controller 7 on MidiIn1, channel
// 1: 0 silences it, 127 gives 0.5.
std::string exampleText()
{
    return toneDocumentText(
        "0.25", {},
        "\t\t\t<modulation-sources><property-sources property-name=\"Amplitude\" property-index=\"0\">"
        "<midi-controller map-minimum=\"0\" map-maximum=\"0.5\">"
        "<midi-message-spec type=\"7-bit-control-change\" port=\"0\" channel=\"0\" number=\"7\"/>"
        "<midi-mapping-curve><mapping-point in=\"0\" out=\"0\"/><mapping-point in=\"16383\" out=\"1\"/>"
        "</midi-mapping-curve></midi-controller></property-sources></modulation-sources>\n");
}

class WelcomeRoadTest : public RoadTest
{
protected:
    // Each of the two starts may take two minutes on a busy machine.
    WelcomeRoadTest() : RoadTest("velmora-welcome-road", std::chrono::seconds(120)) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RoadTest::SetUp());
        // The road's own start: MIDI on, audio off until Space, the welcome
        // screen as on a fresh installation.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const InTestSettings here(settings_);
        StartupActionsSettings startup;
        startup.setEnableAudio(false);
        startup.setEnableMidi(true);
        writeStartupActionsSettings(startup);
        // MidiIn1 starts empty (a device elsewhere in the record keeps the
        // first source present from being taken as the default), so that
        // choosing the source in the dialog is a change.
        MidiAndSyncSettings midi;
        midi.resetToDefaults(MidiSystem::jack);
        midi.setControllerDevice(0, DeviceDescriptor::none());
        midi.setOutputDevice(7, DeviceDescriptor("Elsewhere", "Elsewhere%0"));
        writeMidiAndSyncSettings(midi);
        const std::unique_ptr<PersistentSettingsStore> store =
            createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store && store->openSectionForWriting("Show Welcome Screen", true));
        store->writeBool("Show", true);
    }

    std::string stored(const std::string& key, const std::string& names) const
    {
        std::string text = testsupport::runPythonPeer("'" + testsupport::testSourceFile("Win32", "settings_value.py") +
                                                      "' '" + settings_ + "/settings.conf' 'Software\\Orvendel\\Velmora\\2.0\\" +
                                                      key + "' " + names);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
};

TEST_F(WelcomeRoadTest, UnderXvfbAnExampleFromTheWelcomeScreenIsRoutedInTheSettingsAndPlaysAtTheNextStart)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    testsupport::OscDumpPeer dump;
    ASSERT_EQ(dump.start(), "");
    {
        const InTestSettings here(settings_);
        NetworkSyncSettings network;
        readNetworkSyncSettings(network);
        network.setSyncOutPort(dump.port());
        writeNetworkSyncSettings(network);
    }

    const std::string bin = folder_ + "/bin";
    std::filesystem::create_directories(bin + "/Examples/Basic");
    std::filesystem::copy_file(VELMORA_PROGRAM, bin + "/velmora");
    const std::string example = bin + "/Examples/Basic/Level.vlh";
    std::ofstream(example, std::ios::binary) << exampleText();
    const std::string work = folder_ + "/work";
    std::filesystem::create_directories(work);
    const std::string helper = testsupport::testSourceFile("App", "settings_road.py");

    int status = 0;
    std::string output =
        run(underXvfb({"dbus-run-session", "sh", testsupport::testSourceFile("App", "welcome_road_first_under_xvfb.sh"),
                       bin + "/velmora", helper, VELMORA_CC_SOURCE, work}),
            status);
    EXPECT_EQ(status, 0) << output;
    std::string missing;
    for (const char* step : {"welcome screen shown\n", "example opened: ", "settings shown\n",
                             "settings closed\n", "status: 0\n"})
        if (output.find(step) == std::string::npos)
            missing += step;
    ASSERT_EQ(missing, "") << output;
    EXPECT_THAT(output, ::testing::HasSubstr("example opened: Level.vlh")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("MidiIn1: velmora-cc")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("welcome screen still shown"))) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("box shown"))) << output;

    // What the welcome screen and the dialog stored, as Python reads it.
    EXPECT_EQ(stored("Show Welcome Screen", "Show"), "0");
    EXPECT_EQ(stored("NetworkSync", "SyncOutAddress SyncOutPort"), "127.0.0.1\n" + std::to_string(dump.port()));
    EXPECT_EQ(stored("StartupActions", "EnableGenerateNetworkSync"), "1");
    EXPECT_THAT(stored("MidiAndSync", "ControllersDevice0"), ::testing::HasSubstr("velmora-cc"))
        << output;
    EXPECT_TRUE(dump.messages().empty()) << dump.rawOutput();

    // The next start opens the example by itself.
    {
        const InTestSettings here(settings_);
        StartupActionsSettings startup;
        readStartupActionsSettings(startup);
        startup.setOpenDocumentFilePath(PortableFilePath(example, PortableFilePath::NATIVE_PATH));
        writeStartupActionsSettings(startup);
    }
    const std::string recording = folder_ + "/level.wav";
    output = run(underXvfb({"sh", testsupport::testSourceFile("App", "welcome_road_second_under_xvfb.sh"),
                            bin + "/velmora", VELMORA_CC_SOURCE, recording, work}),
                 status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("second window: Level.vlh")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("welcome windows: 0\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("recorded ports: 2\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("cc source: 2 sent\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;

    // Clock went to oscdump while the program ran.
    EXPECT_FALSE(dump.messages().empty()) << dump.rawOutput();

    const std::string heard = testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("App", "welcome_road.py") + "' levels '" + recording + "'", {"numpy"});
    SCOPED_TRACE(output);
    double quiet = -1.0;
    double loud = -1.0;
    double hz = 0.0;
    ASSERT_EQ(std::sscanf(heard.c_str(), "quiet %lf\nloud %lf\nhz %lf", &quiet, &loud, &hz), 3) << heard;
    EXPECT_LT(quiet, 0.01) << heard;
    // A sine of amplitude 0.5.
    EXPECT_NEAR(loud, 0.5 / std::sqrt(2.0), 0.03) << heard;
    EXPECT_NEAR(hz, 1000.0, 2.0) << heard;
}

} // namespace
