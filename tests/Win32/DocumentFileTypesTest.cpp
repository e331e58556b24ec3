// The document types registered with the desktop, in a data folder of the
// test's own, checked by the desktop's own tools: desktop-file-validate,
// xmllint, xdg-mime (over the database update-mime-database builds) and
// gio, which starts the program the way a file manager does.

#include "Win32/DocumentFileTypes.h"
#include "Support/RunToEnd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kFiles[] = {
    "mime/packages/velmora.xml",
    "icons/hicolor/scalable/apps/velmora.svg",
    "icons/hicolor/scalable/mimetypes/application-x-velmora-document.svg",
    "icons/hicolor/scalable/mimetypes/application-x-velmora-document-set.svg",
    "applications/velmora.desktop",
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DocumentFileTypesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-types-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        dataHome_ = folder_ + "/data";
        std::filesystem::create_directory(dataHome_);
    }

    void TearDown() override
    {
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        std::filesystem::permissions(dataHome_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove_all(folder_);
    }

    // An executable script at path that writes its own name and arguments,
    // one a line, to the file "launched.txt" beside the data folder.
    void makeRecordingProgram(const std::string& path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << folder_ << "/launched.txt'\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // Runs a command with the data folder as XDG_DATA_HOME; its output, and
    // its exit status in status.
    std::string run(std::vector<std::string> arguments, int& status) const
    {
        arguments.insert(arguments.begin(),
                         {"env", "XDG_DATA_HOME=" + dataHome_, "XDG_DATA_DIRS=/usr/share"});
        return testsupport::runToEnd(arguments, status, std::chrono::seconds(20), std::chrono::milliseconds(10));
    }

    // What the recording program wrote, once it holds lines lines (the
    // desktop starts it without waiting for it); at most 10 s.
    std::string launchedLines(std::size_t lines) const
    {
        std::string text;
        for (int i = 0; i < 1000; ++i) {
            text = readFile(folder_ + "/launched.txt");
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }

    PortableFilePath dataFolder() const
    {
        return PortableFilePath(dataHome_, PortableFilePath::NATIVE_PATH | PortableFilePath::FOLDER);
    }

    std::string folder_;
    std::string dataHome_;
};

TEST_F(DocumentFileTypesTest, DesktopToolsAcceptAndFindTheTypes)
{
    const std::string program = folder_ + "/Program Files/velmora";
    makeRecordingProgram(program);
    EXPECT_EQ(
        registerDocumentFileTypes(dataFolder(), PortableFilePath(program, PortableFilePath::NATIVE_PATH)), 5);
    for (const char* file : kFiles)
        EXPECT_TRUE(std::filesystem::is_regular_file(dataHome_ + "/" + file)) << file;

    int status = 0;
    std::string output = run({"desktop-file-validate", dataHome_ + "/applications/velmora.desktop"}, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
    output = run({"xmllint", "--noout", dataHome_ + "/mime/packages/velmora.xml"}, status);
    EXPECT_EQ(status, 0) << output;
    for (const char* file : {"icons/hicolor/scalable/apps/velmora.svg",
                             "icons/hicolor/scalable/mimetypes/application-x-velmora-document.svg"}) {
        output = run({"xmllint", "--noout", dataHome_ + "/" + file}, status);
        EXPECT_EQ(status, 0) << file << output;
    }

    // The database the update built answers for both extensions, in any case.
    std::ofstream(folder_ + "/song.vlh") << "<document/>\n";
    std::ofstream(folder_ + "/live.vls") << "<set/>\n";
    std::ofstream(folder_ + "/LOUD.VLH") << "<document/>\n";
    EXPECT_EQ(run({"xdg-mime", "query", "filetype", folder_ + "/song.vlh"}, status),
              "application/x-velmora-document\n");
    EXPECT_EQ(run({"xdg-mime", "query", "filetype", folder_ + "/live.vls"}, status),
              "application/x-velmora-document-set\n");
    EXPECT_EQ(run({"xdg-mime", "query", "filetype", folder_ + "/LOUD.VLH"}, status),
              "application/x-velmora-document\n");
    // update-desktop-database listed the entry for both types.
    const std::string cache = readFile(dataHome_ + "/applications/mimeinfo.cache");
    EXPECT_THAT(cache, ::testing::HasSubstr("application/x-velmora-document=velmora.desktop"));
    EXPECT_THAT(cache, ::testing::HasSubstr("application/x-velmora-document-set=velmora.desktop"));

    // Started as a file manager starts it, the program gets the document as
    // its one argument, and its path with the spaces stays whole.
    output =
        run({"gio", "launch", dataHome_ + "/applications/velmora.desktop", folder_ + "/song.vlh"}, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(launchedLines(2), program + "\n" + folder_ + "/song.vlh\n");
}

TEST_F(DocumentFileTypesTest, ExecLineKeepsReservedCharactersInOneArgument)
{
    // Each path as the desktop's own parser (gio) splits the Exec line.
    struct Case
    {
        std::string program;
        // GLib looks for the program before it turns "%%" back into "%", so
        // it cannot start one whose path holds a percent sign; the validator
        // still checks that entry.
        bool launchable;
    };
    const Case cases[] = {
        {folder_ + "/plain/velmora", true},        {folder_ + "/two  spaces/velmora", true},
        {folder_ + "/dollar $HOME/velmora", true}, {folder_ + "/quote \"x\"/velmora", true},
        {folder_ + "/back `tick`/velmora", true},  {folder_ + "/back\\slash/velmora", true},
        {folder_ + "/semi;colon/velmora", true},   {folder_ + "/100% sure/velmora", false},
    };
    for (const Case& c : cases) {
        const std::string& program = c.program;
        std::filesystem::remove(folder_ + "/launched.txt");
        makeRecordingProgram(program);
        std::ofstream(folder_ + "/entry.desktop")
            << "[Desktop Entry]\nType=Application\nName=Velmora\nExec=" << desktopEntryExecLine(program)
            << "\n";
        int status = 0;
        std::string output = run({"desktop-file-validate", folder_ + "/entry.desktop"}, status);
        EXPECT_EQ(status, 0) << program << "\n" << output;
        EXPECT_EQ(output, "") << program;
        if (!c.launchable)
            continue;
        output = run({"gio", "launch", folder_ + "/entry.desktop", "/tmp/a b.vls"}, status);
        EXPECT_EQ(status, 0) << program << "\n" << output;
        EXPECT_EQ(launchedLines(2), program + "\n/tmp/a b.vls\n") << desktopEntryExecLine(program);
    }
    EXPECT_EQ(desktopEntryExecLine("/a/100% sure/velmora"), "\"/a/100%% sure/velmora\" %f");
}

TEST_F(DocumentFileTypesTest, SecondRunLeavesCurrentFilesAlone)
{
    const PortableFilePath program("/usr/lib/velmora/velmora", PortableFilePath::NATIVE_PATH);
    ASSERT_EQ(registerDocumentFileTypes(dataFolder(), program), 5);
    struct stat before[5];
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(::stat((dataHome_ + "/" + kFiles[i]).c_str(), &before[i]), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(registerDocumentFileTypes(dataFolder(), program), 0);
    for (int i = 0; i < 5; ++i) {
        struct stat after
        {
        };
        ASSERT_EQ(::stat((dataHome_ + "/" + kFiles[i]).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before[i].st_ino) << kFiles[i];
        EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << kFiles[i];
        EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << kFiles[i];
    }
    // A moved program rewrites the entry alone.
    EXPECT_EQ(registerDocumentFileTypes(dataFolder(),
                                        PortableFilePath("/opt/v/velmora", PortableFilePath::NATIVE_PATH)),
              1);
    EXPECT_THAT(readFile(dataHome_ + "/applications/velmora.desktop"),
                ::testing::HasSubstr("Exec=/opt/v/velmora %f\n"));
}

TEST_F(DocumentFileTypesTest, ReadOnlyDataFolderGetsNothing)
{
    std::filesystem::permissions(
        dataHome_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                       std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                       std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    std::filesystem::permissions(folder_, std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    // In a child without the power to ignore permissions (root gives it up),
    // whose standard output and error show whether anything was said.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const int written = registerDocumentFileTypes(
            dataFolder(), PortableFilePath("/usr/lib/velmora/velmora", PortableFilePath::NATIVE_PATH));
        ::_exit(written == 0 ? 0 : 2);
    }
    ::close(pipeEnds[1]);
    std::string said;
    char buffer[256];
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(said, "");
    EXPECT_TRUE(std::filesystem::is_empty(dataHome_));
}

TEST_F(DocumentFileTypesTest, AFreshAccountsMissingDataFolderIsMadeWithItsParents)
{
    // A new account has no ~/.local yet, so the data folder's parent is
    // missing too; the types are still registered at the first start.
    const std::string dataHome = folder_ + "/home/.local/share";
    const PortableFilePath program("/usr/lib/velmora/velmora", PortableFilePath::NATIVE_PATH);
    EXPECT_EQ(
        registerDocumentFileTypes(
            PortableFilePath(dataHome, PortableFilePath::NATIVE_PATH | PortableFilePath::FOLDER), program),
        5);
    for (const char* file : kFiles)
        EXPECT_TRUE(std::filesystem::is_regular_file(dataHome + "/" + file)) << file;
    // The data folder is private to the user.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(dataHome.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DocumentFileTypesTest, AFileThatCannotBeWrittenLeavesTheOthersRegistered)
{
    // Each in its turn blocked by a plain file where its folder belongs
    // (as a stray file or another tool's leftover may be): the files in the
    // other folders are still written, the desktop entry among them.
    const PortableFilePath program("/usr/lib/velmora/velmora", PortableFilePath::NATIVE_PATH);
    for (const char* blocked : {"mime", "icons", "applications"}) {
        std::filesystem::remove_all(dataHome_);
        std::filesystem::create_directory(dataHome_);
        std::ofstream(dataHome_ + "/" + blocked) << "not a folder\n";
        int expected = 0;
        for (const char* file : kFiles)
            if (!std::string(file).starts_with(std::string(blocked) + "/"))
                ++expected;
        EXPECT_EQ(registerDocumentFileTypes(dataFolder(), program), expected) << blocked;
        for (const char* file : kFiles)
            EXPECT_EQ(std::filesystem::is_regular_file(dataHome_ + "/" + file),
                      !std::string(file).starts_with(std::string(blocked) + "/"))
                << blocked << ": " << file;
        EXPECT_EQ(readFile(dataHome_ + "/" + blocked), "not a folder\n");
    }
}

TEST_F(DocumentFileTypesTest, XdgOpenOutsideAKnownDesktopStartsTheProgram)
{
    // Under a plain window manager xdg-open finds the entry itself and takes
    // the Exec line's first word as the program, without the desktop-entry
    // quoting: a program path that needs no quotes must have none, or
    // nothing starts. The document's own name may hold spaces.
    const std::string program = folder_ + "/bin/velmora";
    makeRecordingProgram(program);
    ASSERT_EQ(
        registerDocumentFileTypes(dataFolder(), PortableFilePath(program, PortableFilePath::NATIVE_PATH)), 5);
    EXPECT_THAT(readFile(dataHome_ + "/applications/velmora.desktop"),
                ::testing::HasSubstr("\nExec=" + program + " %f\n"));
    const std::string document = folder_ + "/my song.vlh";
    std::ofstream(document) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<velmora-document/>\r\n";
    for (const std::string& target : {document, "file://" + folder_ + "/my%20song.vlh"}) {
        std::filesystem::remove(folder_ + "/launched.txt");
        int status = 0;
        // xdg-open takes any value of DISPLAY as a display; without a desktop
        // named in the environment it works on its own.
        const std::string output =
            run({"env", "-u", "XDG_CURRENT_DESKTOP", "-u", "DESKTOP_SESSION", "-u", "KDE_FULL_SESSION", "-u",
                 "GNOME_DESKTOP_SESSION_ID", "-u", "MATE_DESKTOP_SESSION_ID", "-u", "WAYLAND_DISPLAY", "-u",
                 "BROWSER", "DISPLAY=:9999", "xdg-open", target},
                status);
        EXPECT_EQ(status, 0) << target << "\n" << output;
        EXPECT_EQ(launchedLines(2), program + "\n" + document + "\n") << target;
    }
}

} // namespace
