#pragma once

// The base of the tests that run the program itself: a fresh temporary
// folder for what a run reads and leaves, and commands run to their end.

#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Support/RunToEnd.h"
#include "Win32/Settings/Win32Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

// The settings store of this process reads and writes the given folder while
// this lives (also when an assertion leaves the scope early).
class InTestSettings
{
public:
    explicit InTestSettings(const std::string& folder) { Win32Registry::setSettingsFolder(folder); }
    ~InTestSettings() { Win32Registry::setSettingsFolder(std::string()); }
    InTestSettings(const InTestSettings&) = delete;
    InTestSettings& operator=(const InTestSettings&) = delete;
};

// Keeps the welcome screen away in the settings of folder: a start without a
// document would otherwise wait on it.
inline void storeWelcomeScreenOff(const std::string& folder)
{
    const InTestSettings here(folder);
    const std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    ASSERT_TRUE(store && store->openSectionForWriting("Show Welcome Screen", true));
    store->writeBool("Show", false);
}

class ProgramFolderTest : public ::testing::Test
{
protected:
    // prefix names the folder; limit is how long a command may run.
    ProgramFolderTest(std::string prefix, std::chrono::seconds limit) : prefix_(std::move(prefix)), limit_(limit) {}

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // No session bus here: without an address, the D-Bus library would try
        // to start one for the X display the program runs on (and leaks what
        // it read when it cannot). A bus that does not answer is what a
        // desktop without one looks like.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder_ + "/no-session-bus").c_str(), 1);
    }

    void TearDown() override
    {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::filesystem::remove_all(folder_);
    }

    // Runs the command line to its end (at most the limit); its output, with
    // the exit status in status.
    std::string run(const std::vector<std::string>& arguments, int& status) const
    {
        return testsupport::runToEnd(arguments, status, limit_);
    }

    std::string folder_;

private:
    std::string prefix_;
    std::chrono::seconds limit_;
};
