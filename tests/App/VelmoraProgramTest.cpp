// The real program: the crash box it shows for a report (under Xvfb, found
// with xwininfo and closed with xdotool), the document types it registers at
// start in a data folder of the test's own, the line it writes without a
// display, and its start-up and shutdown under Xvfb. Faults in the core's
// start-up are injected into a copy of the program built with a test seam
// (StartupSeam.cpp), which answers the boxes through the message-box facade
// and reports the threads and JACK ports left when the process ends.

#include "App/ProgramFolderTest.h"
#include "App/RoadTest.h"
#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Support/ChildProcess.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Support/XvfbServerNumber.h"
#include "VST/VstAbi.h"
#include "Win32/DialogDirectories.h"
#include "Win32/DocumentFileTypes.h"
#include "Win32/Settings/Win32Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

namespace {

class ProgramTest : public ProgramFolderTest
{
protected:
    // A bound for a run that hangs, never reached on the way to a result: the
    // scripts wait for each step up to a minute on a busy machine, and print
    // the threads of a program that does not end before they stop it.
    ProgramTest() : ProgramFolderTest("velmora-program", std::chrono::seconds(300)) {}
};

TEST_F(ProgramTest, CrashReportBoxShowsUnderXvfbAndReturnEndsIt)
{
    const std::string report = folder_ + "/crash-report.txt";
    std::ofstream(report) << "Access violation at address 0x0000000000401000 in module /usr/bin/velmora. "
                             "Write of address 0x0000000000000010.\n";
    int status = 0;
    const std::string output =
        run({"xvfb-run", "-a", "-n", testsupport::xvfbServerNumber(), "-s", "-screen 0 1024x768x24", "sh",
             testsupport::testSourceFile("App", "crash_box_under_xvfb.sh"), VELMORA_PROGRAM, report},
            status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("window: ")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0")) << output;
}

TEST_F(ProgramTest, MissingReportFileEndsWithoutABox)
{
    int status = 0;
    const std::string output =
        run({VELMORA_PROGRAM, "--show-crash-report", folder_ + "/no-such-report.txt"}, status);
    EXPECT_EQ(status, 1) << output;
}

TEST_F(ProgramTest, StartRegistersTheDocumentTypesInTheUsersDataFolder)
{
    const std::string dataHome = folder_ + "/data";
    std::filesystem::create_directories(folder_ + "/settings");
    storeWelcomeScreenOff(folder_ + "/settings");
    int status = 0;
    // The copy with the seam closes its window by itself; it registers
    // itself as the program.
    const std::string output =
        run({"env", "XDG_DATA_HOME=" + dataHome, "QT_QPA_PLATFORM=offscreen", "VELMORA_SEAM_CLOSE_MAIN_WINDOW=1",
             "VELMORA_CONFIG_DIR=" + folder_ + "/settings", VELMORA_SEAM_PROGRAM},
            status);
    EXPECT_EQ(status, 0) << output;
    // The editors pane is the window's centre.
    EXPECT_THAT(output, ::testing::HasSubstr("central widget: VLContraptionEditorsPane\n")) << output;
    std::ifstream entry(dataHome + "/applications/velmora.desktop");
    const std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
    EXPECT_THAT(
        text, ::testing::HasSubstr(
                  "Exec=" + desktopEntryExecLine(std::filesystem::canonical(VELMORA_SEAM_PROGRAM).string()) +
                  "\n"));
    EXPECT_TRUE(std::filesystem::exists(dataHome + "/mime/packages/velmora.xml"));
}

TEST_F(ProgramTest, WithoutADisplayOneLineSaysHowToRunItAndTheExitCodeIsTwo)
{
    // As started: by its full path, and by a relative one from its folder.
    const std::filesystem::path program(VELMORA_PROGRAM);
    const struct
    {
        std::string startedAs;
        std::string folder;
    } cases[] = {
        {program.string(), folder_},
        {"./" + program.filename().string(), program.parent_path().string()},
    };
    for (const auto& start : cases) {
        SCOPED_TRACE(start.startedAs);
        int status = 0;
        const std::string output =
            run({"sh", "-c", "cd \"$1\" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \"$2\"", "sh",
                 start.folder, start.startedAs},
                status);
        EXPECT_EQ(status, 2) << output;
        EXPECT_EQ(output, "Velmora needs a display and found none (DISPLAY and WAYLAND_DISPLAY are not set). "
                          "To run it without one: xvfb-run " +
                              start.startedAs + "\n");
    }
}

// A settings folder of the test's own holding a settings file with the JACK
// slot selected, and the text of that file.
class ProgramWithSettingsTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        settings_ = folder_ + "/settings";
        std::filesystem::create_directories(settings_);
        writeSettings(false);
        settingsText_ = settingsText();
        ASSERT_FALSE(settingsText_.empty());
    }

    // The JACK slot, and the start-up actions with audio on or off and
    // nothing else.
    void writeSettings(bool audioAtStart)
    {
        const InTestSettings here(settings_);
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
        StartupActionsSettings startup;
        startup.setEnableAudio(audioAtStart);
        writeStartupActionsSettings(startup);
        storeWelcomeScreenOff(settings_);
    }

    // A placement of the main window in the settings, as a window manager
    // would have left it (or a hand edit).
    void storeMainWindowPlacement(int32_t left, int32_t top, int32_t width, int32_t height) const
    {
        const InTestSettings here(settings_);
        std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForWriting("Main Window", true));
        store->writeBool("Maximized", false);
        store->writeInt("Left", left);
        store->writeInt("Top", top);
        store->writeInt("Width", width);
        store->writeInt("Height", height);
    }

    // The values of the settings file's section, one line each, as Python
    // reads them.
    std::string storedSettings(const std::string& section, const std::string& names) const
    {
        return testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Win32", "settings_value.py") + "' '" + settings_ +
            "/settings.conf' 'Software\\Orvendel\\Velmora\\2.0\\" + section + "' " + names);
    }

    // The settings name the folder as the one the start-up scan reads.
    void storePluginsFolder(const std::string& plugins) const
    {
        const InTestSettings here(settings_);
        setVstPluginsFolder(plugins.c_str());
    }

    // A plug-in folder of the test's own holding the test's gain plug-in as
    // Gain.so, named by the settings; its path.
    std::string storeGainPluginFolder() const
    {
        const std::string plugins = folder_ + "/plugins";
        std::filesystem::create_directories(plugins);
        std::filesystem::copy_file(VELMORA_TEST_GAIN_PLUGIN, plugins + "/Gain.so");
        storePluginsFolder(plugins);
        return plugins;
    }

    // The main window's run under Xvfb (main_window_under_xvfb.sh) with the
    // given environment added; its report.
    std::string runWindowScript(const std::string& program, const std::vector<std::string>& extraEnvironment,
                                int& status) const
    {
        std::vector<std::string> command = environment();
        command.insert(command.end(), extraEnvironment.begin(), extraEnvironment.end());
        command.insert(command.end(),
                       {"xvfb-run", "-a", "-n", testsupport::xvfbServerNumber(), "-s",
                        "-screen 0 1024x768x24", "sh",
                        testsupport::testSourceFile("App", "main_window_under_xvfb.sh"), program});
        return run(command, status);
    }

    // The file's keys and values; a key's last-write time is left out (the
    // engine's driver guard rewrites its value unchanged at every start), and
    // so are the main window's own sections, the patcher palette's and the
    // automation view's, which every close writes.
    std::string settingsText() const
    {
        std::ifstream in(settings_ + "/settings.conf", std::ios::binary);
        std::string text;
        for (std::string line; std::getline(in, line);) {
            if (line.find("\\Main Window") != std::string::npos || line.find("\\Meters") != std::string::npos ||
                line.find("\\ContraptionsPalette") != std::string::npos ||
                line.find("\\AutomationView") != std::string::npos)
                continue;
            if (line.rfind("K\t", 0) == 0)
                line = line.substr(0, line.rfind('\t'));
            text += line + "\n";
        }
        return text;
    }

    // The environment of a start: this settings folder and a data folder of
    // the test's own.
    std::vector<std::string> environment() const
    {
        return {"env", "VELMORA_CONFIG_DIR=" + settings_, "XDG_DATA_HOME=" + folder_ + "/data"};
    }

    std::string settings_;
    std::string settingsText_;
};

TEST_F(ProgramWithSettingsTest, UnderXvfbTheCoreStartsAndShutsDownInOrder)
{
    // One server for both: the real program, then the same program with the
    // seam, which tells that the process has no thread but its first once
    // main has returned, and that the windows get the program's icon. Both
    // show their main window until it is asked to close, end cleanly and
    // leave the settings as they were.
    std::vector<std::string> command = environment();
    command.insert(command.end(), {"xvfb-run", "-a", "-n", testsupport::xvfbServerNumber(), "-s",
                                   "-screen 0 1024x768x24", "sh", "-c", "sh \"$1\" \"$2\"; sh \"$1\" \"$3\"",
                                   "sh", testsupport::testSourceFile("App", "main_window_under_xvfb.sh"),
                                   VELMORA_PROGRAM, VELMORA_SEAM_PROGRAM});
    int status = 0;
    const std::string output = run(command, status);
    EXPECT_EQ(status, 0) << output;
    // Each window was found, filled the screen, and ended its program when
    // asked to close.
    // (The seam program's own lines may fall between any two of the
    // script's, so each is looked for alone.)
    for (const std::string said : {"windows named Untitled: 1\n", "size: 1024x768\n", "screen: 1024x768\n",
                                   "still running\n", "status: 0\n"}) {
        const std::size_t first = output.find(said);
        ASSERT_NE(first, std::string::npos) << said << output;
        EXPECT_NE(output.find(said, first + 1), std::string::npos) << said << output;
    }
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime starts a thread of its own with the process's
    // first thread and keeps it to the end.
    constexpr const char* threadsAtExit = "threads at exit: 2\n";
#else
    constexpr const char* threadsAtExit = "threads at exit: 1\n";
#endif
    EXPECT_THAT(output, ::testing::HasSubstr(threadsAtExit)) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("window icon: 64x64\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("box: "))) << output;
    EXPECT_EQ(settingsText(), settingsText_);
}

// The core's start scans the plug-in folder the settings name and leaves the
// cache of what it found, read here by Python, in the data folder.
TEST_F(ProgramWithSettingsTest, UnderXvfbTheStartupScanCachesThePluginFolder)
{
    const std::string plugins = folder_ + "/plugins";
    std::filesystem::create_directories(plugins + "/Filters");
    std::filesystem::copy_file("/usr/lib/vst/3BandEQ-vst.so", plugins + "/Filters/Equaliser.so");
    std::filesystem::copy_file("/usr/lib/vst/Kars-vst.so", plugins + "/Kars.so");
    std::ofstream(plugins + "/Notes.so") << "no plug-in\n";
    storePluginsFolder(plugins);

    int status = 0;
    const std::string output = runWindowScript(VELMORA_PROGRAM, {}, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
    const std::string listing =
        testsupport::runPythonPeer(testsupport::testSourceFile("VST", "plugin_cache.py") + " check '" +
                                   folder_ + "/data/Velmora/Velmora/vstplugins.cache'");
    EXPECT_EQ(listing, "1 " + plugins + "/Filters/Equaliser.so\n1 " + plugins + "/Kars.so\n0 " + plugins +
                           "/Notes.so\n");
}

// The program as a user meets it: one main window, captioned for an
// untitled document and filling the screen; Space plays, which starts audio
// on the private JACK server. An empty document uses no output, so the copy
// with the seam gives its document a sound output first; jack_lsp then
// lists the stream's ports.
TEST_F(ProgramWithSettingsTest, UnderXvfbTheWindowFillsTheScreenAndSpaceStartsAudio)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    int status = 0;
    const std::string output =
        runWindowScript(VELMORA_SEAM_PROGRAM, {"VELMORA_TEST_KEY=space", "VELMORA_SEAM_SOUND_OUTPUT=1"}, status);
    EXPECT_EQ(status, 0) << output << "jackd:\n" << server.log();
    EXPECT_THAT(output, ::testing::ContainsRegex("window: [^\n]*Untitled")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("windows named Untitled: 1\n")) << output;
    // The seam's line about the sound output may come between the script's.
    EXPECT_THAT(output, ::testing::HasSubstr("size: 1024x768\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("screen: 1024x768\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("sound output added\n")) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("ports after key: [1-9]")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("box: "))) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
}

// The tone document at half of full scale. Its path.
std::string writeToneDocument(const std::string& folder)
{
    const std::string document = folder + "/tone.vlh";
    std::ofstream(document, std::ios::binary) << toneDocumentText("0.5");
    return document;
}

// Both channels of jack_rec's recording hold the tone: per channel, the peak
// and the frequency from the rising zero crossings of the last half second,
// measured by Python.
void expectToneRecorded(const std::string& recording)
{
    const std::string measured = testsupport::commandOutput(
        "/usr/bin/python3 -c '\n"
        "import struct, sys, wave\n"
        "w = wave.open(sys.argv[1])\n"
        "n, c, rate = w.getnframes(), w.getnchannels(), w.getframerate()\n"
        "v = struct.unpack(\"<%dh\" % (n * c), w.readframes(n))\n"
        "for ch in range(c):\n"
        "    x = v[ch::c][n // 2:]\n"
        "    ups = [i for i in range(1, len(x)) if x[i - 1] < 0 <= x[i]]\n"
        "    f = (len(ups) - 1) * rate / (ups[-1] - ups[0]) if len(ups) > 2 else 0\n"
        "    print(\"%d %.0f\" % (max(abs(s) for s in x), round(f / 10) * 10))\n"
        "' '" + recording + "' 2>&1");
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> split;
        std::istringstream in(measured);
        for (std::string line; std::getline(in, line);)
            split.push_back(line);
        return split;
    }();
    ASSERT_EQ(lines.size(), 2u) << measured;
    for (const std::string& line : lines) {
        int peak = 0;
        int frequency = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &peak, &frequency), 2) << line;
        // Amplitude 0.5 of full scale, within the tone's ramp and dither.
        EXPECT_GT(peak, 32767 * 0.4) << line;
        EXPECT_LT(peak, 32767 * 0.6) << line;
        EXPECT_EQ(frequency, 1000) << line;
    }
}

// The tone document named on the command line of the real program: its
// window names it, no box or parse messages dialog shows, Space plays it on
// the private JACK server, and a second of jack_rec's recording of the
// program's output ports holds the tone.
TEST_F(ProgramWithSettingsTest, UnderXvfbACommandLineDocumentOpensAndPlays)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    const std::string document = writeToneDocument(folder_);
    const std::string recording = folder_ + "/heard.wav";
    int status = 0;
    const std::string output = runWindowScript(
        VELMORA_PROGRAM,
        {"VELMORA_TEST_DOCUMENT=" + document, "VELMORA_TEST_WINDOW_NAME=tone.vlh", "VELMORA_TEST_KEY=space",
         "VELMORA_TEST_RECORD=" + recording},
        status);
    EXPECT_EQ(status, 0) << output << "jackd:\n" << server.log();
    EXPECT_THAT(output, ::testing::HasSubstr("windows named tone.vlh: 1\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("other windows named Velmora: 0\n")) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("ports after key: [1-9]")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("recorded ports: 2\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
    expectToneRecorded(recording);
}

// With the JACK slot saved and Enable Audio on, audio runs as the program
// starts, without a key and without a box: with a new document, which uses
// no channel yet, its output ports appear; with the tone document named on
// the command line, they carry the tone.
TEST_F(ProgramWithSettingsTest, UnderXvfbAudioEnabledAtStartRunsOnJack)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    writeSettings(true);
    const std::string document = writeToneDocument(folder_);
    for (const bool withDocument : {false, true}) {
        SCOPED_TRACE(withDocument ? "tone document" : "new document");
        const std::string recording = folder_ + (withDocument ? "/tone.wav" : "/new.wav");
        std::vector<std::string> environment{"VELMORA_TEST_RECORD=" + recording};
        if (withDocument)
            environment.insert(environment.end(),
                               {"VELMORA_TEST_DOCUMENT=" + document, "VELMORA_TEST_WINDOW_NAME=tone.vlh"});
        int status = 0;
        const std::string output = runWindowScript(VELMORA_PROGRAM, environment, status);
        EXPECT_EQ(status, 0) << output << "jackd:\n" << server.log();
        EXPECT_THAT(output, ::testing::ContainsRegex("ports at start: [1-9]")) << output;
        EXPECT_THAT(output, ::testing::HasSubstr("recorded ports: 2\n")) << output;
        EXPECT_THAT(output, ::testing::HasSubstr("boxes named Velmora: 0\n")) << output;
        EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
        if (withDocument)
            expectToneRecorded(recording);
    }
}

// A document whose name is not valid UTF-8 (a Latin-1 "é", as older systems
// and archives name files) named on the command line opens: its window shows
// it, and no untitled document took its place.
TEST_F(ProgramWithSettingsTest, UnderXvfbADocumentNamedInLatin1OnTheCommandLineOpens)
{
    const std::string document = folder_ + "/tone\xe9.vlh";
    std::ofstream(document, std::ios::binary) << toneDocumentText("0.5");
    int status = 0;
    const std::string output = runWindowScript(
        VELMORA_PROGRAM, {"VELMORA_TEST_DOCUMENT=" + document, "VELMORA_TEST_WINDOW_NAME=^tone.*[.]vlh"},
        status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("windows named ^tone.*[.]vlh: 1\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("other windows named Velmora: 0\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
}

// A settings folder that cannot be used (a file stands where it should be)
// reads as empty and cannot be saved; the program still starts, says so in
// its log and ends cleanly, where the audio driver guard's failed write
// used to end it at start.
TEST_F(ProgramWithSettingsTest, UnderXvfbASettingsFolderThatIsAFileDoesNotStopTheStart)
{
    std::filesystem::remove_all(settings_);
    std::ofstream(settings_) << "not a folder\n";
    int status = 0;
    const std::string output =
        runWindowScript(VELMORA_PROGRAM, {"VELMORA_TEST_BOX=1", "VELMORA_TEST_WELCOME=1"}, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("window: [^\n]*Untitled")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("welcome shown\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("the audio driver guard could not be recorded")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("unhandled exception"))) << output;
    // The program's log lines about later saves come between the script's.
    EXPECT_THAT(output, ::testing::HasSubstr("still running\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
}

// With no JACK server at all and audio wanted at start, the program says why
// in a box and its window stays open behind it.
TEST_F(ProgramWithSettingsTest, WithoutAJackServerTheWindowOpensAndStaysOpen)
{
    testsupport::PrivateJackServer absent;
    writeSettings(true);
    int status = 0;
    const std::string output = runWindowScript(VELMORA_PROGRAM, {"VELMORA_TEST_BOX=1"}, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("window: [^\n]*Untitled")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("box shown\nrunning with the box\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("still running\nstatus: 0\n")) << output;
}

// A plug-in's code faults on the GUI thread outside its guarded calls, as
// its own editor window would: the program saves the untitled document as
// an emergency copy in its data folder, shows the report in a process of
// its own (found with xdotool, its state read with xwininfo, its report
// copied with its own button and read with xclip, closed with xdotool) and
// ends with the fault's signal. The plug-in comes from the start-up scan of the folder
// the settings name; the copy with the seam adds it and makes the call.
TEST_F(ProgramWithSettingsTest, UnderXvfbAPluginFaultOutsideItsGuardedCallsSavesACopyAndShowsTheReport)
{
    const std::string plugins = storeGainPluginFolder();

    std::vector<std::string> command = environment();
    // The plug-in's fault switch: a null write in its dispatcher's
    // effEditIdle.
    command.insert(command.end(),
                   {"VELMORA_TEST_PLUGIN_FAULT=1:1:" + std::to_string(effEditIdle),
                    "VELMORA_SEAM_PLUGIN_EDITOR_CALL=Gain?type=vst", "xvfb-run", "-a", "-n",
                    testsupport::xvfbServerNumber(), "-s", "-screen 0 1024x768x24", "sh",
                    testsupport::testSourceFile("App", "plugin_fault_under_xvfb.sh"), VELMORA_SEAM_PROGRAM});
    int status = 0;
    const std::string output = run(command, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("plug-in added: ")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("plug-in returned"))) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("the plug-in [^\n]*Gain[^\n]* faulted outside a guarded call"))
        << output;
    EXPECT_THAT(output, ::testing::HasSubstr("dialog Map State: IsViewable\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("dialog shown by a child of the program\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("program waits for the dialog\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("clipboard: VST Plugin Crash Information\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: " + std::to_string(128 + SIGSEGV) + "\n")) << output;

    const std::string dataFolder = folder_ + "/data/Velmora/Velmora";
    const std::string copy = dataFolder + "/Untitled (recovered).vlh";
    ASSERT_TRUE(std::filesystem::exists(copy)) << output;
    EXPECT_EQ(run({"xmllint", "--noout", copy}, status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run({"xmllint", "--xpath", "name(/*)", copy}, status), "velmora-document\n");
    // The copy holds the document as it was: the plug-in in its patch.
    EXPECT_EQ(run({"xmllint", "--xpath", "count(//*[contains(@class, 'Gain')])", copy}, status), "1\n");

    const std::string report = dataFolder + "/crash-report.txt";
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, ::testing::HasSubstr("\n" + copy + "\nVST Plugin Crash Information\nFile Name: " + plugins +
                                           "/Gain.so\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("Fault occurred in windows message handler.\n"));
}

// A document named on the command line holds a plug-in whose audio
// processing faults inside its guarded call once Space plays it: the
// program shows the plug-in crash dialog (its Alt+C copies the report),
// Escape closes it, and the program goes on until its window is closed.
TEST_F(ProgramWithSettingsTest, UnderXvfbACommandLineDocumentsPluginFaultShowsTheDialogAndTheProgramGoesOn)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    storeGainPluginFolder();
    const std::string document = folder_ + "/faulty.vlh";
    std::ofstream(document, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<velmora-document version=\"1\">\n"
           "\t<patch>\n"
           "\t\t<contraption class=\"TestGen\" name=\"Tone\"/>\n"
           "\t\t<contraption class=\"Gain?type=vst\" name=\"Plug\"/>\n"
           "\t\t<contraption class=\"SoundOut\" name=\"Out\"/>\n"
           "\t\t<audio-connection from=\"Tone\" from-outlet=\"0\" to=\"Plug\" to-inlet=\"0\"/>\n"
           "\t\t<audio-connection from=\"Plug\" from-outlet=\"0\" to=\"Out\" to-inlet=\"0\"/>\n"
           "\t</patch>\n"
           "</velmora-document>\n";
    int status = 0;
    // The plug-in's fault switch: a null write in its processReplacing.
    const std::string output = runWindowScript(
        VELMORA_PROGRAM,
        {"VELMORA_TEST_PLUGIN_FAULT=1:3", "VELMORA_TEST_DOCUMENT=" + document,
         "VELMORA_TEST_WINDOW_NAME=faulty.vlh", "VELMORA_TEST_KEY=space", "VELMORA_TEST_DIALOG_AFTER_KEY=1"},
        status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("windows named faulty.vlh: 1\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("other windows named Velmora: 0\n")) << output;
    EXPECT_THAT(output, ::testing::ContainsRegex("ports after key: [1-9]")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("dialog Map State: IsViewable\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("clipboard: VST Plugin Crash Information\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("dialog closed\nstill running\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
}

TEST_F(ProgramWithSettingsTest, NumbersUseAPointInALanguageWithADecimalComma)
{
    // A German locale made here with localedef, shown to write a comma.
    const std::string locales = folder_ + "/locales";
    std::filesystem::create_directories(locales);
    ASSERT_EQ(std::system(("localedef -i de_DE -f ISO-8859-1 '" + locales + "/de_DE.ISO-8859-1' >/dev/null 2>&1")
                              .c_str()) &
                  0xff00,
              0);
    std::vector<std::string> command = {"env", "LOCPATH=" + locales, "LC_ALL=de_DE.ISO-8859-1"};
    std::vector<std::string> probe = command;
    probe.insert(probe.end(), {"/usr/bin/python3", "-c",
                               "import locale; locale.setlocale(locale.LC_ALL, ''); "
                               "print(locale.localeconv()['decimal_point'])"});
    int status = 0;
    ASSERT_EQ(run(probe, status), ",\n");

    // The core starts after the application object exists.
    const std::vector<std::string> start = environment();
    command.insert(command.end(), start.begin() + 1, start.end());
    command.insert(command.end(),
                   {"QT_QPA_PLATFORM=offscreen", "VELMORA_SEAM_CLOSE_MAIN_WINDOW=1", VELMORA_SEAM_PROGRAM});
    const std::string output = run(command, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("decimal point: .\n")) << output;
}

// A fault in the core's start-up ends the program with exit code 1 after the
// real-time side has stopped: a standard exception is shown in the fatal box,
// any other object is named on the error stream.
TEST_F(ProgramWithSettingsTest, AFaultInTheCoresStartupEndsTheProgramWithExitCodeOne)
{
    // The program opens and closes several clients while it starts; a
    // synchronous server that a loaded machine holds up refuses them.
    testsupport::PrivateJackServer::Options options = testsupport::JackServer::DEFAULT_OPTIONS;
    options.synchronous = false;
    testsupport::PrivateJackServer server(options);
    ASSERT_TRUE(server.start());
    const struct
    {
        VelmoraApplication::StartupStep step;
        const char* kind;
        bool portsWhileFailing;
        const char* expected;
    } cases[] = {
        {VelmoraApplication::StartupStep::startupActionsRead, "standard", true,
         "box: Velmora|You've found a bug. Velmora must close now, sorry about that.\r\n"
         "Please notify the developer (support@velmora.example.org) so the fault can be fixed.\r\n"
         "Error details: unhandled exception 'injected start-up fault'.\n"},
        {VelmoraApplication::StartupStep::engineLinkedToDocument, "other", true,
         "Velmora: unhandled exception of type '(anonymous namespace)::InjectedFault'; Velmora must close "
         "now.\n"},
        {VelmoraApplication::StartupStep::diskEngine, "standard", false,
         "Error details: unhandled exception 'injected start-up fault'.\n"},
    };
    for (const auto& fault : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(fault.step)) + " " + fault.kind);
        std::vector<std::string> command = environment();
        command.insert(command.end(), {"QT_QPA_PLATFORM=offscreen",
                                       "VELMORA_SEAM_FAIL_STEP=" + std::to_string(static_cast<int>(fault.step)),
                                       std::string("VELMORA_SEAM_THROW=") + fault.kind, VELMORA_SEAM_PROGRAM});
        int status = 0;
        const std::string output = run(command, status);
        EXPECT_EQ(status, 1) << output;
        EXPECT_THAT(output, ::testing::HasSubstr(fault.expected)) << output;
        // One box at most, and none for an object of another class.
        const std::size_t box = output.find("box: ");
        EXPECT_EQ(box != std::string::npos, std::string(fault.kind) == "standard") << output;
        if (box != std::string::npos) {
            EXPECT_EQ(output.find("box: ", box + 1), std::string::npos) << output;
        }
        if (fault.portsWhileFailing) {
            // The stream's ports were open when the step threw (-1: no
            // listing could be made).
            EXPECT_THAT(output, ::testing::ContainsRegex("ports while failing: [1-9]")) << output;
        }
        EXPECT_THAT(output, ::testing::HasSubstr("ports at exit: 0\n")) << output;
        EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("the core started"))) << output;
        EXPECT_EQ(settingsText(), settingsText_);
    }
}

// Closed through File > Exit, the program keeps its window's placement and
// meters (Python reads them from the settings file), and the next start puts
// the window where the last one was (xwininfo). Both starts share one X
// server.
TEST_F(ProgramWithSettingsTest, UnderXvfbExitKeepsThePlacementForTheNextStart)
{
    storeMainWindowPlacement(120, 90, 640, 480);

    std::vector<std::string> command = environment();
    command.insert(command.end(),
                   {"xvfb-run", "-a", "-n", testsupport::xvfbServerNumber(), "-s", "-screen 0 1024x768x24",
                    "sh", "-c", "sh \"$1\" \"$2\"; sh \"$1\" \"$2\"", "sh",
                    testsupport::testSourceFile("App", "exit_through_file_menu_under_xvfb.sh"),
                    VELMORA_PROGRAM});
    int status = 0;
    const std::string output = run(command, status);
    EXPECT_EQ(status, 0) << output;
    for (const std::string said : {"placement: 120,90 640x480\n", "status: 0\n"}) {
        const std::size_t first = output.find(said);
        ASSERT_NE(first, std::string::npos) << said << output;
        EXPECT_NE(output.find(said, first + 1), std::string::npos) << said << output;
    }
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("still running after Exit"))) << output;

    EXPECT_EQ(storedSettings("Main Window", "Maximized Left Top Width Height StatusBar PropertiesPane"),
              "0\n120\n90\n640\n480\n1\n1\n");
    EXPECT_EQ(storedSettings("Meters", "InputMetersVisibilities OutputMetersVisibilities"),
              "1" + std::string(127, '0') + "\n1" + std::string(127, '0') + "\n");
}

// A settings file edited by hand to a placement far larger than any screen:
// the window comes up no larger than the screen (xwininfo), the program still
// answers its File menu (a window of the stored size took minutes to paint),
// and what it keeps for the next start (Python reads the file) fits too.
TEST_F(ProgramWithSettingsTest, UnderXvfbAStoredPlacementLargerThanTheScreenIsCutToIt)
{
    storeMainWindowPlacement(0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max());

    std::vector<std::string> command = environment();
    command.insert(command.end(),
                   {"xvfb-run", "-a", "-n", testsupport::xvfbServerNumber(), "-s", "-screen 0 640x480x24",
                    "sh", testsupport::testSourceFile("App", "exit_through_file_menu_under_xvfb.sh"),
                    VELMORA_PROGRAM});
    int status = 0;
    const std::string output = run(command, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("still running after Exit"))) << output;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const std::size_t at = output.find("placement: ");
    ASSERT_NE(at, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "placement: %d,%d %dx%d", &x, &y, &width, &height), 4)
        << output;
    EXPECT_GE(width, 1);
    EXPECT_LE(width, 640);
    EXPECT_GE(height, 1);
    EXPECT_LE(height, 480);

    std::istringstream stored(storedSettings("Main Window", "Width Height"));
    long storedWidth = 0;
    long storedHeight = 0;
    ASSERT_TRUE(stored >> storedWidth >> storedHeight);
    EXPECT_EQ(storedWidth, width);
    EXPECT_EQ(storedHeight, height);
}

// A document whose pattern editor (one the user may resize) was stored at
// the largest size a document may give an editor: the program opens it with
// the editor open, and ends when its window is closed, as a user would. The
// editor's rounded shape was a one-bit picture of the whole editor, 1.25 GB
// that took seconds to scan whenever the editor was opened or resized; the
// program now stays at the size of any other start.
TEST_F(ProgramWithSettingsTest, UnderXvfbADocumentsLargestEditorOpensAndTheProgramStillCloses)
{
    const std::string document = folder_ + "/huge-editor.vlh";
    std::ofstream(document, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<velmora-document version=\"1\">\n"
           "\t<patch>\n"
           "\t\t<contraption class=\"Drums\" name=\"Beat\"/>\n"
           "\t\t<contraption class=\"SoundOut\" name=\"Out\"/>\n"
           "\t</patch>\n"
           "\t<contraption-views>\n"
           "\t\t<contraption-view contraption-name=\"Beat\" patcher-x=\"10\" patcher-y=\"10\" "
           "editor-visible=\"1\" "
           "editor-x=\"100\" editor-y=\"100\" editor-width=\"100000\" editor-height=\"100000\"/>\n"
           "\t</contraption-views>\n"
           "</velmora-document>\n";
    int status = 0;
    const std::string output =
        runWindowScript(VELMORA_PROGRAM,
                        {"VELMORA_TEST_DOCUMENT=" + document, "VELMORA_TEST_WINDOW_NAME=huge-editor.vlh",
                         // Waiting for a box (none shows) lets the start finish
                         // opening the document before the window is closed.
                         "VELMORA_TEST_BOX=1", "VELMORA_TEST_PEAK_MEMORY=1"},
                        status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("windows named huge-editor.vlh: 1\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("other windows named Velmora: 0\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("box shown"))) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("the program still runs"))) << output;
    long peakKilobytes = 0;
    const std::size_t at = output.find("peak resident memory: ");
    ASSERT_NE(at, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "peak resident memory: %ld kB", &peakKilobytes), 1) << output;
    EXPECT_GT(peakKilobytes, 0);
    EXPECT_LT(peakKilobytes, 512L * 1024) << output;
}

// A document may name a contraption with any number of characters: a mixer
// named with 100000 of them, its editor open, whose title is shortened to
// fit (it was measured once per dropped character, which took many minutes).
// The window is closed as soon as it shows, while the start may still be
// opening the document before the program's event loop runs: the program
// must end then too, not run on with no window.
TEST_F(ProgramWithSettingsTest, UnderXvfbAnEditorOfAVeryLongNameOpensAndTheProgramStillCloses)
{
    const std::string name = "Mix" + std::string(100000 - 3, 'x');
    const std::string document = folder_ + "/long-name.vlh";
    std::ofstream(document, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<velmora-document version=\"1\">\n"
           "\t<patch>\n"
           "\t\t<contraption class=\"M8Mixer\" name=\""
        << name
        << "\"/>\n"
           "\t\t<contraption class=\"SoundOut\" name=\"Out\"/>\n"
           "\t</patch>\n"
           "\t<contraption-views>\n"
           "\t\t<contraption-view contraption-name=\""
        << name
        << "\" patcher-x=\"10\" patcher-y=\"10\" editor-visible=\"1\" editor-x=\"0\" editor-y=\"0\"/>\n"
           "\t</contraption-views>\n"
           "</velmora-document>\n";
    int status = 0;
    const std::string output = runWindowScript(
        VELMORA_PROGRAM, {"VELMORA_TEST_DOCUMENT=" + document, "VELMORA_TEST_WINDOW_NAME=long-name.vlh"},
        status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("windows named long-name.vlh: 1\n")) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("status: 0\n")) << output;
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("the program still runs"))) << output;
}

} // namespace
