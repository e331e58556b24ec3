#pragma once

// Fresh folders for the files a test writes, in the test program's build
// folder: that lies on a real disk, unlike a temporary folder that may be in
// memory, and unbuffered file access needs one.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#ifndef VELMORA_TEST_SCRATCH_DIR
#error "test programs that write files are built with velmora_test's SCRATCH option"
#endif

namespace testsupport {

// Makes a new, empty folder whose name starts with prefix; its path, or an
// empty string when it could not be made.
inline std::string makeScratchFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::path(VELMORA_TEST_SCRATCH_DIR) / (prefix + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// A scratch folder for one test, removed with the object.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& prefix) : path_(makeScratchFolder(prefix))
    {
        EXPECT_FALSE(path_.empty());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace testsupport
