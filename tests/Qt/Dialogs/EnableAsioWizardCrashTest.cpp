// The enable-JACK wizard's probe in a program of its own that is killed
// while the probe is inside the audio library's initialisation, as a hanging
// driver leaves the user no other way out: its next start keeps the JACK
// slot out of use and plays on another host API. A probe that returns leaves
// JACK in use, the counterpart that shows the kill is what keeps it out.
// Python reads the crash guard's values from the settings file.

#include "Portable/Application/LiveEngineSupport.h"
#include "Support/ChildProcess.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/SettingsFolderFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;

class EnableAsioWizardCrashTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SettingsFolderFixture::SetUp());
        ASSERT_TRUE(server_.start());
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
    }

    void TearDown() override
    {
        child_.stop();
        child_.removeOutput();
        SettingsFolderFixture::TearDown();
    }

    void startChild(const char* mode)
    {
        ASSERT_TRUE(child_.start({"env", "QT_QPA_PLATFORM=offscreen", VELMORA_WIZARD_PROBE_CHILD, folder_, mode}));
    }

    // Runs the child to its end (two minutes at most); its output.
    std::string runChild(const char* mode)
    {
        startChild(mode);
        const bool ended = testsupport::waitUntil([this] { return !child_.isRunning(); }, 120s);
        EXPECT_TRUE(ended) << mode << " still runs:\n" << child_.output();
        EXPECT_TRUE(WIFEXITED(child_.waitStatus()) && WEXITSTATUS(child_.waitStatus()) == 0)
            << mode << " ended with " << child_.waitStatus() << ":\n"
            << child_.output();
        return child_.output();
    }

    // The crash guard's values, one a line, as another program reads them.
    std::string guardValues(const std::string& names)
    {
        return testsupport::runPythonPeer("'" + testsupport::testSourceFile("Win32", "settings_value.py") + "' '" +
                                          folder_ + "/settings.conf' " +
                                          "'Software\\Orvendel\\Velmora\\2.0\\Audio Driver Crash Avoidance' " +
                                          names);
    }

    testsupport::PrivateJackServer server_;
    testsupport::ChildProcess child_;
};

TEST_F(EnableAsioWizardCrashTest, AProgramKilledInsideTheProbeLeavesJackOutAtItsNextStart)
{
    // Before: the program starts on JACK.
    const std::string before = runChild("start");
    ASSERT_THAT(before, ::testing::HasSubstr("host api: JACK\njack enabled: 1\n"));

    startChild("hold");
    const bool inside = testsupport::waitUntil(
        [this] { return child_.output().find("inside the probe\n") != std::string::npos || !child_.isRunning(); },
        120s);
    ASSERT_TRUE(inside && child_.isRunning()) << child_.output();
    // The probe's flag reached the disk before the initialisation began.
    EXPECT_EQ(guardValues("EnableASIOPAInitIncomplete LaunchPAInitIncomplete"), "1\n<absent>\n");
    ::kill(child_.pid(), SIGKILL);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !child_.isRunning(); }, 30s));
    ASSERT_TRUE(WIFSIGNALED(child_.waitStatus()));
    EXPECT_EQ(WTERMSIG(child_.waitStatus()), SIGKILL);
    EXPECT_THAT(child_.output(), ::testing::Not(::testing::HasSubstr("wizard answered")));

    // A JACK server runs, but the next start leaves it alone. A fresh one:
    // the killed program's MIDI clients stall the server they were on until
    // it gives up on them, which a busy machine makes take long.
    server_.stop();
    ASSERT_TRUE(server_.start());
    const std::string after = runChild("start");
    EXPECT_THAT(after, ::testing::HasSubstr("jack enabled: 0\n"));
    // The default host API in place of the stored JACK: one of ALSA's
    // slots.
    EXPECT_THAT(after, ::testing::ContainsRegex("host api: ALSA[^\n]*\n"));
    EXPECT_EQ(guardValues("DisableASIO EnableASIOPAInitIncomplete"), "1\n<absent>\n");
    // The stored choice of JACK went with it.
    EXPECT_EQ(testsupport::runPythonPeer("'" + testsupport::testSourceFile("Win32", "settings_value.py") + "' '" +
                                         folder_ + "/settings.conf' " +
                                         "'Software\\Orvendel\\Velmora\\2.0\\Audio Settings' 'Host API'"),
              "<absent>\n");
}

TEST_F(EnableAsioWizardCrashTest, AProbeThatReturnsLeavesJackInUseAtTheNextStart)
{
    const std::string probed = runChild("probe");
    EXPECT_THAT(probed, ::testing::HasSubstr("wizard answered: 1\n"));
    EXPECT_EQ(guardValues("DisableASIO EnableASIOPAInitIncomplete"), "0\n<absent>\n");

    const std::string after = runChild("start");
    EXPECT_THAT(after, ::testing::HasSubstr("host api: JACK\njack enabled: 1\n"));
}

} // namespace
