#pragma once

#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Points the user's data folder (XDG_DATA_HOME), where the plug-in cache
// lives, at a scratch folder for as long as the object lives.
class ScratchDataFolder
{
public:
    ScratchDataFolder() : folder_("vst-data")
    {
        if (const char* old = std::getenv("XDG_DATA_HOME")) {
            hadOld_ = true;
            old_ = old;
        }
        ::setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
    }
    ~ScratchDataFolder()
    {
        if (hadOld_)
            ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    ScratchDataFolder(const ScratchDataFolder&) = delete;
    ScratchDataFolder& operator=(const ScratchDataFolder&) = delete;

    const std::string& path() const { return folder_.path(); }
    std::string programFolder() const { return folder_.path() + "/Velmora/Velmora"; }
    std::string cacheFile() const { return programFolder() + "/vstplugins.cache"; }

private:
    testsupport::ScratchFolder folder_;
    bool hadOld_ = false;
    std::string old_;
};
