/*
 * Runs the file helpers declared in Win32/Win32FileSystem.h on real files and compares what they
 * return, and what they leave on disk, with the expected state. Tests that need files build them
 * in a TempFolder, whose destructor removes everything again, and results are mostly read back
 * with std::filesystem or readFile, so that one helper's mistake is not hidden by another.
 * ScopedEnvironment swaps variables that steer folder choices and puts them back at the end of its
 * scope. Failures are expected as plain return values: false, an empty path or -1.
 */
#include "Win32/Win32FileSystem.h"

#include "Support/RunWithoutOverride.h"
#include "Support/TestFifo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Path = PortableFilePath;

// Makes a uniquely named folder and removes the whole tree when the object goes, also when an
// ASSERT ends the test early. The names given to native, path and folder are relative to that
// folder.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a
        // writable string that ends with them.
        std::string pattern = (fs::temp_directory_path() / "velmora-win32-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        // With an error_code, remove_all reports a failure there instead of throwing, which a
        // destructor must not do.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string native(const std::string& name) const { return root_ + "/" + name; }
    Path path(const std::string& name) const { return Path(native(name), Path::NATIVE_PATH); }
    // Same as path, but marked as a folder. The name "." stands for the temporary folder itself.
    Path folder(const std::string& name) const
    {
        return Path(native(name), Path::NATIVE_PATH | Path::FOLDER);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

// Sets or removes an environment variable for the life of the object.
class ScopedEnvironment
{
public:
    // A null value removes the variable. The old value is copied into a string first, because
    // setenv may invalidate the pointer that getenv returned.
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        // An empty old_ means the variable did not exist, so it is removed again. Setting it to an
        // empty string would be a different state.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A file that cannot be opened reads as an empty string, so tests that expect a missing file check
// for it separately with fs::exists.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces existing content. The temporary stream is closed at the end of the statement, so the
// data is in the file before the caller's next step.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Takes the time as local time and sets both access and modification time. An ASSERT that fails
// here leaves only this helper; the calling test goes on.
void setModificationTime(const std::string& path, int year, int month, int day, int hour, int minute,
                         int second)
{
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so March 2011 becomes 111 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

using testsupport::runWithoutOverride;

// One table puts a file, a folder, a missing name and the empty path through the same queries. A
// folder is never a file and has no DOS time, whether or not its path carries the FOLDER flag.
TEST(Win32FileSystem, FileTests)
{
    TempFolder temp;
    writeFile(temp.native("file.wav"), "data");
    fs::create_directory(temp.native("folder"));
    struct Case
    {
        Path path;
        bool exists;
        bool directory;
        bool hasTime;
    };
    const Case cases[] = {
        {temp.path("file.wav"), true, false, true},
        {temp.folder("folder"), false, true, false},
        {temp.path("folder"), false, true, false},
        {temp.path("missing.wav"), false, false, false},
        {Path(), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toNativePath());
        EXPECT_EQ(fileExists(c.path), c.exists);
        EXPECT_EQ(isDirectory(c.path), c.directory);
        EXPECT_EQ(fileLastWriteDosDateTime(c.path) != -1, c.hasTime);
        // Missing files, folders and the empty path do not count as read-only either.
        EXPECT_FALSE(isFileReadOnly(c.path));
    }
    EXPECT_TRUE(deleteFile(temp.path("file.wav")));
    EXPECT_FALSE(fileExists(temp.path("file.wav")));
    // The second delete finds nothing to remove and has to say so.
    EXPECT_FALSE(deleteFile(temp.path("file.wav")));
}

TEST(Win32FileSystem, LastWriteTimeInDosForm)
{
    TempFolder temp;
    writeFile(temp.native("a.wav"), "x");
    setModificationTime(temp.native("a.wav"), 2011, 3, 2, 13, 45, 30);
    // The date is in the upper 16 bits: years since 1980, month, day, here 31, 3 and 2, which
    // gives 0x3E62. The time is in the lower 16: hour, minute and seconds halved, here 13, 45 and
    // 15, which gives 0x6DAF. An even number of seconds is used because the form cannot hold an
    // odd one.
    const auto expected = static_cast<int32_t>(static_cast<uint32_t>((31 << 9 | 3 << 5 | 2) << 16) |
                                               static_cast<uint32_t>(13 << 11 | 45 << 5 | 15));
    EXPECT_EQ(fileLastWriteDosDateTime(temp.path("a.wav")), expected);

    // DOS times start in 1980; the file is still there for fileExists.
    setModificationTime(temp.native("a.wav"), 1975, 6, 1, 12, 0, 0);
    // 1975 would need a year of -5, which the seven-bit year field cannot hold, so the result is
    // the failure value although the file exists.
    EXPECT_EQ(fileLastWriteDosDateTime(temp.path("a.wav")), -1);
    EXPECT_TRUE(fileExists(temp.path("a.wav")));
}

// Read-only means readable but not writable: 0444 is, 0200 is not since it can be written, and
// 0666 is not. The folder is opened to 0755 because mkdtemp creates it with 0700, which shuts out
// other users.
TEST(Win32FileSystem, ReadOnlyFiles)
{
    TempFolder temp;
    ::chmod(temp.root().c_str(), 0755);
    writeFile(temp.native("locked.wav"), "x");
    ::chmod(temp.native("locked.wav").c_str(), 0444);
    writeFile(temp.native("unreadable.wav"), "x");
    ::chmod(temp.native("unreadable.wav").c_str(), 0200);
    writeFile(temp.native("open.wav"), "x");
    ::chmod(temp.native("open.wav").c_str(), 0666);
    // Root may write a file whatever its mode, so the checks go through runWithoutOverride and
    // come back as bits: 1 for locked.wav, 2 for unreadable.wav, 4 for open.wav. A result of 5
    // would mean that the first and the last were judged wrongly.
    const int failures = runWithoutOverride([&] {
        return (isFileReadOnly(temp.path("locked.wav")) ? 0 : 1) |
               (isFileReadOnly(temp.path("unreadable.wav")) ? 2 : 0) |
               (isFileReadOnly(temp.path("open.wav")) ? 4 : 0);
    });
    EXPECT_EQ(failures, 0);
}

TEST(Win32FileSystem, CreateDirectoryMakesOnlyTheLastLevel)
{
    TempFolder temp;
    EXPECT_TRUE(createDirectory(temp.folder("new")));
    EXPECT_TRUE(isDirectory(temp.folder("new")));
    writeFile(temp.native("new/kept.txt"), "kept");
    // An existing folder is a failure, not a success, and its content must survive the attempt.
    EXPECT_FALSE(createDirectory(temp.folder("new")));
    EXPECT_EQ(readFile(temp.native("new/kept.txt")), "kept");
    EXPECT_FALSE(createDirectory(temp.folder("missing/child")));
    // The failed call must not leave the missing parent behind as a half-made path.
    EXPECT_FALSE(fs::exists(temp.native("missing")));
}

TEST(Win32FileSystem, TemporaryFiles)
{
    TempFolder temp;
    // Only the first three characters of the prefix are used, so "document" gives a name that
    // starts with "doc".
    const Path first = createTemporaryFileIn(temp.folder("."), "document");
    const Path second = createTemporaryFileIn(temp.folder("."), "document");
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    for (const Path& file : {first, second}) {
        EXPECT_EQ(file.fileName().substr(0, 3), "doc");
        EXPECT_EQ(file.nativeExtension(), "tmp");
        EXPECT_TRUE(fileExists(file));
        EXPECT_EQ(fs::file_size(file.toNativePath()), 0u);
        // Both sides are resolved first, because the path was built from "." and may be spelled
        // differently from the root.
        EXPECT_EQ(fs::canonical(file.parent().toNativePath()), fs::canonical(temp.root()));
    }
    // No folder is created for the file; a missing one gives an empty path.
    EXPECT_TRUE(createTemporaryFileIn(temp.folder("missing"), "vls").isEmpty());

    // Sends the system's temporary folder into this test's own, so the file made below is removed
    // with it.
    const ScopedEnvironment tmpdir("TMPDIR", temp.root().c_str());
    const Path inSystemFolder = createTemporaryFile();
    EXPECT_EQ(inSystemFolder.parent(), Path(temp.root(), Path::NATIVE_PATH | Path::FOLDER));
    EXPECT_EQ(inSystemFolder.fileName().substr(0, 3), "vlc");
    EXPECT_TRUE(fileExists(inSystemFolder));
}

TEST(Win32FileSystem, ReplaceFileMovesTheSourceOverTheDestination)
{
    TempFolder temp;
    writeFile(temp.native("target"), "old");
    writeFile(temp.native("source"), "new");
    // The destination comes first and the source second. Swapping them would replace the new
    // content with the old.
    EXPECT_TRUE(replaceFile(temp.path("target"), temp.path("source")));
    EXPECT_EQ(readFile(temp.native("target")), "new");
    EXPECT_FALSE(fs::exists(temp.native("source")));

    EXPECT_FALSE(replaceFile(temp.path("target"), temp.path("source")));
    // errno is part of the result here, so nothing that could change it may come between the call
    // and this check.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(readFile(temp.native("target")), "new");
}

// A rename cannot cross from one file system to another, so the helper has to copy the content and
// remove the source. The result must look the same as after a rename.
TEST(Win32FileSystem, ReplaceFileAcrossVolumesCopies)
{
    struct stat tmpStatus
    {
    };
    struct stat shmStatus
    {
    };
    TempFolder temp;
    // Two folders are on different file systems when their st_dev differs. Without a second
    // writable one the case cannot arise, so the test is skipped.
    if (::stat(temp.root().c_str(), &tmpStatus) != 0 || ::stat("/dev/shm", &shmStatus) != 0 ||
        tmpStatus.st_dev == shmStatus.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable volume";
    // The process id keeps test runs that go on at the same time from sharing this file, which is
    // outside the temporary folder.
    const std::string source = "/dev/shm/velmora-replace-" + std::to_string(::getpid());
    writeFile(source, "moved across");
    ::chmod(source.c_str(), 0604);
    writeFile(temp.native("target"), "old");

    EXPECT_TRUE(replaceFile(temp.path("target"), Path(source, Path::NATIVE_PATH)));
    EXPECT_EQ(readFile(temp.native("target")), "moved across");
    // The source's unusual mode 0604 must arrive with the content; a freshly created file would
    // hardly have it by chance.
    EXPECT_EQ(fs::status(temp.native("target")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_FALSE(fs::exists(source));
    // Only the target may be left: an intermediate file forgotten beside it would make the count
    // 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.root()), fs::directory_iterator()), 1);
}

// Sources and destinations are paired by index. The first pair replaces an existing file, the
// second needs two folder levels that do not exist yet.
TEST(Win32FileSystem, CopyFilesCreatesFoldersAndReplacesFiles)
{
    TempFolder temp;
    writeFile(temp.native("a.wav"), "first");
    // 3 << 20 is 3 MiB, enough for a copy that stops early to show in the comparison below.
    writeFile(temp.native("b.wav"), std::string(3 << 20, 'b'));
    ::chmod(temp.native("b.wav").c_str(), 0640);
    writeFile(temp.native("existing.wav"), "to be replaced");
    const std::vector<Path> sources = {temp.path("a.wav"), temp.path("b.wav")};
    const std::vector<Path> destinations = {temp.path("existing.wav"), temp.path("copies/deep/b.wav")};

    EXPECT_TRUE(copyFiles(sources, destinations));
    EXPECT_EQ(readFile(temp.native("existing.wav")), "first");
    EXPECT_EQ(readFile(temp.native("copies/deep/b.wav")), readFile(temp.native("b.wav")));
    EXPECT_EQ(fs::status(temp.native("copies/deep/b.wav")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(fileExists(temp.path("a.wav")));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.native("copies/deep")), fs::directory_iterator()), 1);

    const std::vector<Path> missing = {temp.path("missing.wav")};
    const std::vector<Path> target = {temp.path("existing.wav")};
    // The missing source has to be noticed before the target is touched, since the target must
    // keep its content.
    EXPECT_FALSE(copyFiles(missing, target));
    EXPECT_EQ(readFile(temp.native("existing.wav")), "first");

    // A FIFO named as a sound file is refused at once, not waited on.
    testsupport::TestFifo fifo(temp.native("pipe.wav"));
    ASSERT_TRUE(fifo.made());
    const std::vector<Path> pipe = {temp.path("pipe.wav")};
    // Starts as true, so that the false below proves the call ran and refused the FIFO.
    bool copied = true;
    EXPECT_TRUE(fifo.returnsWithoutAPeer([&] { copied = copyFiles(pipe, target); }));
    EXPECT_FALSE(copied);
    EXPECT_EQ(readFile(temp.native("existing.wav")), "first");
}

// "\\host\share\x.wav" and "file://host/share/x.wav" name a file on another
// machine. Written as "//host/share/x.wav" they would reach the local file
// "/host/share/x.wav"; here that local file exists (the host is the first
// folder of the test's own), and none of the helpers may reach it.
TEST(Win32FileSystem, NetworkPathsNeverReachLocalFiles)
{
    TempFolder temp;
    writeFile(temp.native("x.wav"), "local");
    writeFile(temp.native("source.wav"), "source");
    fs::create_directory(temp.native("sub"));
    ASSERT_EQ(temp.root().front(), '/');
    ASSERT_TRUE(fs::exists("/" + temp.native("x.wav"))); // the local reading of the network form

    std::string windowsRoot = temp.root();
    std::replace(windowsRoot.begin(), windowsRoot.end(), '/', '\\');
    // The root already starts with one backslash, so one more makes the network form:
    // /tmp/velmora-x becomes \\tmp\velmora-x, with "tmp" as the host.
    const Path unc("\\" + windowsRoot + "\\x.wav", Path::WINDOWS_PATH);
    const Path uri("file:/" + temp.native("x.wav"), Path::FILE_URI);
    ASSERT_EQ(unc, uri);
    ASSERT_TRUE(unc.isAbsolute());
    for (const Path& remote : {unc, uri}) {
        SCOPED_TRACE(remote.toFileUri());
        EXPECT_FALSE(fileExists(remote));
        EXPECT_EQ(fileLastWriteDosDateTime(remote), -1);
        EXPECT_FALSE(isFileReadOnly(remote));
        EXPECT_FALSE(isDirectory(remote.parent()));
        EXPECT_EQ(compressedFileSize(remote), -1.0);
        EXPECT_EQ(diskFreeSpace(remote), -1.0);
        EXPECT_FALSE(deleteFile(remote));
        EXPECT_TRUE(createTemporaryFileIn(remote.parent(), "vls").isEmpty());
        EXPECT_FALSE(createDirectory(Path("file:/" + temp.native("new"), Path::FILE_URI | Path::FOLDER)));
        // source.wav must survive this call, because the copy below and the second round of the
        // loop use it again.
        EXPECT_FALSE(replaceFile(remote, temp.path("source.wav")));
        const std::vector<Path> sources = {temp.path("source.wav")};
        const std::vector<Path> destinations = {remote};
        EXPECT_FALSE(copyFiles(sources, destinations));
        const std::vector<Path> remoteSources = {remote};
        const std::vector<Path> localDestinations = {temp.path("copy.wav")};
        EXPECT_FALSE(copyFiles(remoteSources, localDestinations));
    }
    EXPECT_EQ(readFile(temp.native("x.wav")), "local");
    EXPECT_EQ(readFile(temp.native("source.wav")), "source");
    // The folder must hold just what the test put there: no "new" folder, no copy.wav and no
    // temporary file. The names are sorted because a directory iterator gives no particular order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.root()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"source.wav", "sub", "x.wav"}));
}

TEST(Win32FileSystem, SizesOnDiskAndFreeSpace)
{
    TempFolder temp;
    writeFile(temp.native("full.bin"), std::string(1 << 20, 'x'));
    {
        std::ofstream sparse(temp.native("sparse.bin"), std::ios::binary);
        // Seeking to the last byte and writing only that gives a length of 1 MiB with almost no
        // blocks allocated.
        sparse.seekp((1 << 20) - 1);
        sparse.put('x');
    }
    // A file system may put off allocating blocks until data is written out; fsync forces it, so
    // the size on disk can be compared.
    const int fd = ::open(temp.native("full.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fsync(fd);
    ::close(fd);
    EXPECT_GE(compressedFileSize(temp.path("full.bin")), 1 << 20);
    EXPECT_LT(compressedFileSize(temp.path("sparse.bin")), 1 << 20);
    EXPECT_EQ(compressedFileSize(temp.path("missing.bin")), -1.0);

    EXPECT_GT(diskFreeSpace(temp.path("full.bin")), 0.0);
    // The file need not exist, as its folder names the volume. A missing folder gives -1 further
    // down.
    EXPECT_GT(diskFreeSpace(temp.path("not-yet-written.wav")), 0.0);
    EXPECT_EQ(diskFreeSpace(Path()), -1.0);
    EXPECT_EQ(diskFreeSpace(temp.path("missing-folder/x.wav")), -1.0);
    // A relative path names no volume: not the process's current folder's.
    for (const char* relative : {"x.wav", "sounds\\x.wav", "D:x.wav"})
        EXPECT_EQ(diskFreeSpace(Path(relative, Path::WINDOWS_PATH)), -1.0) << relative;
    EXPECT_EQ(diskFreeSpace(Path("sounds/x.wav", Path::NATIVE_PATH)), -1.0);
}

TEST(Win32FileSystem, ExecutablePath)
{
    const Path executable = executablePath();
    EXPECT_TRUE(executable.isAbsolute());
    // This is the file name of the test program itself, so renaming the program means changing it
    // here.
    EXPECT_EQ(executable.fileName(), "velmora_win32_tests");
    EXPECT_TRUE(fileExists(executable));
    EXPECT_EQ(executableFolder(), executable.parent());
    EXPECT_TRUE(isDirectory(executableFolder()));
}

TEST(Win32FileSystem, ApplicationDataFolders)
{
    TempFolder temp;
    const int folderType = Path::NATIVE_PATH | Path::FOLDER;
    {
        const ScopedEnvironment data("XDG_DATA_HOME", temp.native("data").c_str());
        // An absolute value is used as it is, and the folder need not exist for its path to be
        // returned.
        EXPECT_EQ(applicationDataFolder(), Path(temp.native("data"), folderType));
    }
    {
        // A relative value is ignored in favour of the home folder.
        const ScopedEnvironment data("XDG_DATA_HOME", "relative/data");
        const ScopedEnvironment home("HOME", temp.native("home").c_str());
        EXPECT_EQ(applicationDataFolder(), Path(temp.native("home/.local/share"), folderType));
    }

    const ScopedEnvironment data("XDG_DATA_HOME", temp.native("fresh/share").c_str());
    // With false nothing is created: a missing folder gives an empty path, and not even the first
    // level appears on disk.
    EXPECT_TRUE(programApplicationDataFolder(false).isEmpty());
    EXPECT_FALSE(fs::exists(temp.native("fresh")));
    const Path created = programApplicationDataFolder(true);
    EXPECT_EQ(created, Path(temp.native("fresh/share/Velmora/Velmora"), folderType));
    EXPECT_TRUE(isDirectory(created));
    // Parent folders made on the way are open to their owner only, mode 0700.
    EXPECT_EQ(fs::status(temp.native("fresh/share")).permissions(), fs::perms::owner_all);
    EXPECT_EQ(programApplicationDataFolder(false), created);
}

} // namespace
