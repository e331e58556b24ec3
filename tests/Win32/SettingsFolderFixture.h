#pragma once

#include "Win32/Settings/Win32Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

// Points the settings store at a fresh folder of its own for each test and
// removes it afterwards.
class SettingsFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        Win32Registry::setSettingsFolder(folder_);
    }

    void TearDown() override
    {
        restoreSettingsFolder();
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(folder_);
    }

    // Moves the settings folder aside and puts a file of the same name in
    // its place: a real condition under which nothing can be saved (no
    // folder to write into), also for root. restoreSettingsFolder (and the
    // tear-down) puts the folder back.
    void replaceSettingsFolderWithFile()
    {
        std::filesystem::rename(folder_, folder_ + ".away");
        std::ofstream(folder_) << "not a folder\n";
    }

    void restoreSettingsFolder()
    {
        if (!std::filesystem::exists(folder_ + ".away"))
            return;
        std::filesystem::remove(folder_);
        std::filesystem::rename(folder_ + ".away", folder_);
    }

    // Drops what the process has loaded, so the next open reads the file.
    void forgetLoadedSettings() { Win32Registry::setSettingsFolder(folder_); }

    std::string settingsFile() const { return folder_ + "/settings.conf"; }

    std::string fileText() const
    {
        std::ifstream in(settingsFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void writeFileText(const std::string& text) const
    {
        std::ofstream out(settingsFile(), std::ios::binary | std::ios::trunc);
        out << text;
    }

    // Runs body in a child process and returns its pid; the child exits 0
    // when body returns true, 1 otherwise (also when it throws).
    template <class Body>
    static pid_t startChild(Body body)
    {
        pid_t pid = ::fork();
        if (pid == 0) {
            bool ok = false;
            try {
                ok = body();
            } catch (...) {
                ok = false;
            }
            ::_exit(ok ? 0 : 1);
        }
        return pid;
    }

    static bool exitedCleanly(pid_t pid)
    {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string folder_;
};
