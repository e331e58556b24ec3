// The real program: the crash box it shows for a report (under Xvfb, found
// with xwininfo and closed with xdotool), and the document types it
// registers at start in a data folder of the test's own.

#include "Support/ChildProcess.h"
#include "Support/TestSourceFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <sys/wait.h>

namespace {

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-program-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }

    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs the command line to its end (at most 30 s); its output, with the
    // exit status in status.
    static std::string run(const std::vector<std::string>& arguments, int& status)
    {
        testsupport::ChildProcess child;
        EXPECT_TRUE(child.start(arguments));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (child.isRunning() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = -1;
        if (!child.isRunning() && WIFEXITED(child.waitStatus()))
            status = WEXITSTATUS(child.waitStatus());
        return child.output();
    }

    std::string folder_;
};

TEST_F(ProgramTest, CrashReportBoxShowsUnderXvfbAndReturnEndsIt)
{
    const std::string report = folder_ + "/crash-report.txt";
    std::ofstream(report) << "Access violation at address 0x0000000000401000 in module /usr/bin/velmora. "
                             "Write of address 0x0000000000000010.\n";
    int status = 0;
    const std::string output =
        run({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh",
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
    int status = 0;
    const std::string output = run({"env", "XDG_DATA_HOME=" + dataHome, VELMORA_PROGRAM}, status);
    EXPECT_EQ(status, 0) << output;
    std::ifstream entry(dataHome + "/applications/velmora.desktop");
    const std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, ::testing::HasSubstr("Exec=\"" + std::filesystem::canonical(VELMORA_PROGRAM).string() +
                                           "\" %f\n"));
    EXPECT_TRUE(std::filesystem::exists(dataHome + "/mime/packages/velmora.xml"));
}

} // namespace
