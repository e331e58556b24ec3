// The audio-driver crash guard: its launch decision from the stored values,
// and real processes that die inside a guarded initialisation, after which
// the next launch keeps the JACK slot out of use until the enable wizard runs.

#include "Portable/Application/AudioDriverCrashAvoidance.h"
#include "Portable/Settings/AsioEnabled.h"
#include "Support/PrivateJackServer.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Settings/Win32Registry.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

const char* const guardKey = "\\Software\\Orvendel\\Velmora\\2.0\\Audio Driver Crash Avoidance";
const char* const audioKey = "\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings";

class AudioDriverCrashAvoidanceTest : public SettingsFolderFixture
{
protected:
    void TearDown() override
    {
        setAsioEnabled(false);
        SettingsFolderFixture::TearDown();
    }

    // A stored integer, read from the file as a new process would; nullopt
    // when absent.
    std::optional<int32_t> storedInt(const char* key, const char* name)
    {
        forgetLoadedSettings();
        Win32Registry registry;
        if (!registry.openKeyReadOnly(key))
            return std::nullopt;
        bool found = false;
        const int32_t value = registry.readIntWithDefault(name, 0, &found);
        return found ? std::optional<int32_t>(value) : std::nullopt;
    }

    std::optional<std::string> storedHostApi()
    {
        forgetLoadedSettings();
        Win32Registry registry;
        if (!registry.openKeyReadOnly(audioKey))
            return std::nullopt;
        bool found = false;
        std::string value = registry.readString("Host API", std::string(), &found);
        return found ? std::optional<std::string>(value) : std::nullopt;
    }

    void storeHostApi(const std::string& name)
    {
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey(audioKey, true));
        registry.writeString("Host API", name);
    }

    void storeGuardValue(const char* name, uint32_t value)
    {
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey(guardKey, true));
        const unsigned char bytes[4] = {static_cast<unsigned char>(value), 0, 0, 0};
        registry.writeValue(name, bytes, 4, Win32Registry::kindInteger);
    }

    // One launch of the program, as far as the guard goes.
    void launch()
    {
        forgetLoadedSettings();
        AudioDriverCrashAvoidance::launchCheck();
        AudioDriverCrashAvoidance::clearLaunchFlag();
    }

    // Runs the child program, which dies inside the guarded initialisation
    // of the given kind; returns the signal that ended it (0 if it exited).
    int runChild(const char* operation)
    {
        const std::string program = VELMORA_CRASH_GUARD_CHILD;
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(folder_.c_str()),
                                const_cast<char*>(operation), nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot run " << program;
            return -1;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
};

TEST_F(AudioDriverCrashAvoidanceTest, TheLaunchDecidesFromTheStoredValues)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> hostApi;
        std::optional<uint32_t> disableAsio;
        std::optional<uint32_t> leftOverLaunchFlag;
        bool admitted;
        std::optional<std::string> hostApiAfter;
    };
    const std::vector<Case> cases{
        {"first launch", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
        {"JACK chosen, never disabled", "ASIO", std::nullopt, std::nullopt, true, "ASIO"},
        {"JACK chosen, enabled, then a crash", "ASIO", 0, 1, false, std::nullopt},
        {"a flag stored as 0", "ASIO", 0, 0, true, "ASIO"},
        {"another slot chosen", "DirectSound", std::nullopt, std::nullopt, false, "DirectSound"},
        {"another slot, JACK enabled", "DirectSound", 0, std::nullopt, true, "DirectSound"},
        {"JACK chosen but disabled", "ASIO", 1, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(settingsFile());
        forgetLoadedSettings();
        if (c.hostApi)
            storeHostApi(*c.hostApi);
        if (c.disableAsio)
            storeGuardValue("DisableASIO", *c.disableAsio);
        if (c.leftOverLaunchFlag)
            storeGuardValue("LaunchPAInitIncomplete", *c.leftOverLaunchFlag);

        forgetLoadedSettings();
        AudioDriverCrashAvoidance::launchCheck();
        EXPECT_EQ(AudioDriverCrashAvoidance::jackAdmitted(), c.admitted) << c.what;
        // On disk before the initialisation runs.
        EXPECT_EQ(storedInt(guardKey, "LaunchPAInitIncomplete"), 1) << c.what;
        EXPECT_EQ(storedInt(guardKey, "DisableASIO"), c.admitted ? 0 : 1) << c.what;
        EXPECT_EQ(storedHostApi(), c.hostApiAfter) << c.what;

        AudioDriverCrashAvoidance::clearLaunchFlag();
        EXPECT_EQ(storedInt(guardKey, "LaunchPAInitIncomplete"), std::nullopt) << c.what;
        EXPECT_EQ(asioEnabled(), c.admitted) << c.what;
    }
}

TEST_F(AudioDriverCrashAvoidanceTest, EachGuardedInitialisationSetsItsFlagOnlyWhileItRuns)
{
    storeHostApi("ASIO");
    launch();
    AudioDriverCrashAvoidance::setResetFlag();
    EXPECT_EQ(storedInt(guardKey, "ResetPAInitIncomplete"), 1);
    AudioDriverCrashAvoidance::clearResetFlag();
    EXPECT_EQ(storedInt(guardKey, "ResetPAInitIncomplete"), std::nullopt);

    // The wizard admits the slot before its initialisation and stores the
    // decision once it returned.
    storeGuardValue("DisableASIO", 1);
    setAsioEnabled(false);
    AudioDriverCrashAvoidance::setEnableAsioFlag();
    EXPECT_TRUE(AudioDriverCrashAvoidance::jackAdmitted());
    EXPECT_EQ(storedInt(guardKey, "EnableASIOPAInitIncomplete"), 1);
    EXPECT_FALSE(asioEnabled());
    AudioDriverCrashAvoidance::clearEnableAsioFlag();
    EXPECT_EQ(storedInt(guardKey, "EnableASIOPAInitIncomplete"), std::nullopt);
    EXPECT_EQ(storedInt(guardKey, "DisableASIO"), 0);
    EXPECT_TRUE(asioEnabled());
}

TEST_F(AudioDriverCrashAvoidanceTest, AProcessThatDiesInAGuardedInitialisationDisablesJackAtTheNextLaunch)
{
    for (const char* kind : {"launch", "reset", "enable"}) {
        std::filesystem::remove(settingsFile());
        forgetLoadedSettings();
        storeHostApi("ASIO");
        storeGuardValue("DisableASIO", 0);

        ASSERT_EQ(runChild(kind), SIGKILL) << kind;
        // The flag the dead process set is in the file.
        const char* flag = std::string(kind) == "launch"  ? "LaunchPAInitIncomplete"
                           : std::string(kind) == "reset" ? "ResetPAInitIncomplete"
                                                          : "EnableASIOPAInitIncomplete";
        EXPECT_EQ(storedInt(guardKey, flag), 1) << kind;

        launch();
        EXPECT_FALSE(AudioDriverCrashAvoidance::jackAdmitted()) << kind;
        EXPECT_FALSE(asioEnabled()) << kind;
        EXPECT_EQ(storedInt(guardKey, flag), std::nullopt) << kind;
        EXPECT_EQ(storedInt(guardKey, "DisableASIO"), 1) << kind;
        EXPECT_EQ(storedHostApi(), std::nullopt) << kind;

        // It stays off at later launches, until the wizard enables it.
        launch();
        EXPECT_FALSE(asioEnabled()) << kind;
        AudioDriverCrashAvoidance::setEnableAsioFlag();
        AudioDriverCrashAvoidance::clearEnableAsioFlag();
        launch();
        EXPECT_TRUE(asioEnabled()) << kind;
    }

    // A launch that completes leaves nothing behind.
    std::filesystem::remove(settingsFile());
    forgetLoadedSettings();
    storeHostApi("ASIO");
    ASSERT_EQ(runChild("clean"), 0);
    EXPECT_EQ(storedInt(guardKey, "LaunchPAInitIncomplete"), std::nullopt);
    launch();
    EXPECT_TRUE(asioEnabled());
}

// The whole road on the real audio library: a JACK server runs, a launch
// after a crash hides its client from the JACK slot, the wizard brings it
// back.
TEST_F(AudioDriverCrashAvoidanceTest, AfterACrashTheJackSlotHidesTheServerUntilReEnabled)
{
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    storeHostApi("ASIO");
    storeGuardValue("DisableASIO", 0);
    ASSERT_EQ(runChild("launch"), SIGKILL);

    forgetLoadedSettings();
    AudioDriverCrashAvoidance::launchCheck();
    ASSERT_EQ(Pa_Initialize(), paNoError);
    AudioDriverCrashAvoidance::clearLaunchFlag();
    AsioAudioSettings hidden;
    EXPECT_FALSE(hidden.isOffered());
    EXPECT_EQ(hidden.countDevices(), 0);

    Pa_Terminate();
    AudioDriverCrashAvoidance::setEnableAsioFlag();
    ASSERT_EQ(Pa_Initialize(), paNoError);
    AudioDriverCrashAvoidance::clearEnableAsioFlag();
    AsioAudioSettings shown;
    EXPECT_TRUE(shown.isOffered());
    ASSERT_GE(shown.countDevices(), 1);
    EXPECT_EQ(shown.deviceName(0), "system");
    Pa_Terminate();
}

} // namespace
