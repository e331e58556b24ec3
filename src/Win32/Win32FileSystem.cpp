/*
 * Finds the user's and the program's folders, answers questions about files, and creates, copies
 * and replaces them through POSIX calls. Copied content goes into a temporary file that is filled,
 * flushed and then renamed over its destination; replaceFile takes that route only when a plain
 * rename would cross volumes. Since callers read the reason for a failure from errno, the copying
 * and folder-flushing code saves it around its clean-up calls. The state kept between calls is the
 * cached executable path, behind a mutex, and the seed and atomic counter that make temporary
 * names differ.
 */
#include "Win32/Win32FileSystem.h"

#include "Portable/Foundation/Assert.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The path of a file called name inside folder; a folder path that still
// carries a file name (parsed without the folder flag) keeps it as a folder.
PortableFilePath childPath(const PortableFilePath& folder, const std::string& name)
{
    PortableFilePath result(folder);
    const std::string lastName = result.fileName();
    // With /a/b parsed so that b is the file name, setting name directly would replace b and give
    // /a/name; moving b into the folder part first gives /a/b/name.
    if (!lastName.empty()) {
        result.setFileName(std::string());
        result.appendFolder(lastName);
    }
    result.setFileName(name);
    return result;
}

PortableFilePath systemTemporaryFolder()
{
    const char* tmpdir = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over like an unset one, because its meaning would change with
    // the current folder.
    if (tmpdir != nullptr && tmpdir[0] == '/')
        return PortableFilePath(tmpdir, PortableFilePath::NATIVE_PATH | PortableFilePath::FOLDER);
    return PortableFilePath("/tmp", PortableFilePath::NATIVE_PATH | PortableFilePath::FOLDER);
}

// Six characters that differ between calls and between processes; the
// exclusive creation below settles any collision.
std::string uniqueSuffix()
{
    // Computed once, by the first call; the language makes this initialisation safe when several
    // threads arrive together.
    static const uint64_t seed = [] {
        uint64_t value = static_cast<uint64_t>(getpid()) << 32;
        value ^= static_cast<uint64_t>(std::time(nullptr));
        try {
            std::random_device device;
            value ^= (static_cast<uint64_t>(device()) << 32) ^ device();
        } catch (...) {
            // The pid and the time stay as the seed.
        }
        return value;
    }();
    static std::atomic<uint64_t> counter{0};
    // The three multipliers are odd and the shifts reversible, so different counter values give
    // different 64-bit results. Only six base-36 digits of them are kept (about 2.2 billion
    // names), so two names can still be equal.
    uint64_t x = seed + counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string result;
    // The lowest digit comes first: x = 37 gives 1, then 1, then four zeros, "110000".
    for (int i = 0; i < 6; ++i) {
        result += alphabet[x % 36];
        x /= 36;
    }
    return result;
}

// Creates every missing level of a native folder path.
bool createFolders(const std::string& folder, mode_t mode)
{
    // Starts at 1 so that a leading '/' is not taken for an empty level. For "/a/b" the levels
    // made are "/a" (end 2) and "/a/b" (end 4).
    for (std::size_t end = 1; end <= folder.size(); ++end) {
        if (end != folder.size() && folder[end] != '/')
            continue;
        const std::string level = folder.substr(0, end);
        if (::mkdir(level.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat status
    {
    };
    // EEXIST above may also come from a plain file of that name, so the finished path is checked
    // to be a folder. An empty path skips the loop and fails here.
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// write may take fewer bytes than asked, so the loop moves on by what was taken; a call
// interrupted by a signal before writing anything is repeated.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Makes a finished rename durable. A folder that cannot be opened or a file
// system that cannot flush folders leaves nothing to do; a failing device
// is a failure.
bool syncFolderOf(const PortableFilePath& path)
{
    const std::string folder = path.parent().toNativePath();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    // An error such as EINVAL, given where flushing is not supported, counts as success; an I/O
    // error, a full disk or an exceeded quota does not.
    const bool synced = ::fsync(fd) == 0 || (errno != EIO && errno != ENOSPC && errno != EDQUOT);
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

// Copies the file's bytes and permission bits to a temporary file beside the
// destination, flushes it and renames it over the destination.
bool copyThroughTemporaryFile(const std::string& source, const PortableFilePath& destination)
{
    // Opened without waiting: a FIFO named as a source would otherwise block
    // until something writes to it. Only a regular file is copied.
    const int input = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (input < 0)
        return false;
    struct stat status
    {
    };
    // Holds the first reason to refuse the source, so that one exit can close the input and put
    // errno back after close. O_NONBLOCK served the open alone and is cleared before reading.
    int openError = 0;
    if (::fstat(input, &status) != 0)
        openError = errno;
    else if (!S_ISREG(status.st_mode))
        openError = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    else if (::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) & ~O_NONBLOCK) != 0)
        openError = errno;
    if (openError != 0) {
        ::close(input);
        errno = openError;
        return false;
    }
    const PortableFilePath temporary = createTemporaryFileIn(destination.parent(), "vlc");
    if (temporary.isEmpty()) {
        const int error = errno;
        ::close(input);
        errno = error;
        return false;
    }
    const std::string temporaryText = temporary.toNativePath();
    const int output = ::open(temporaryText.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = output >= 0;
    std::vector<char> buffer(1 << 20);
    while (ok) {
        const ssize_t count = ::read(input, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A count of 0 is the end of the file; a negative one, with EINTR already handled, is
            // a read error.
            ok = count == 0;
            break;
        }
        ok = writeAll(output, buffer.data(), static_cast<std::size_t>(count));
    }
    // The order matters: permissions are set after the last write, since writing can clear the
    // set-user-ID bits, and before fsync, so that they are flushed with the data. Flushing before
    // the rename keeps a crash from leaving the destination's name on unwritten content. The mask
    // drops the file-type bits: 0100644 becomes 0644.
    ok = ok && ::fchmod(output, status.st_mode & 07777) == 0 && ::fsync(output) == 0;
    int error = errno;
    // close can report a write error that was held back. It counts as the reason only when nothing
    // failed earlier, so the first error is the one returned.
    if (output >= 0 && ::close(output) != 0 && ok) {
        ok = false;
        error = errno;
    }
    ::close(input);
    if (ok && ::rename(temporaryText.c_str(), destination.toNativePath().c_str()) != 0) {
        ok = false;
        error = errno;
    }
    // The temporary file exists from createTemporaryFileIn on, so every later failure has to
    // remove it, including a failed open of the output.
    if (!ok) {
        ::unlink(temporaryText.c_str());
        errno = error;
    }
    return ok;
}

} // namespace

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found null when the user has no entry, hence both tests. pw_dir
    // points into buffer, and the returned string copies it before the buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

std::string systemErrorText(int error)
{
    // The generic category is strerror_r underneath, safe on any thread.
    return error != 0 ? std::generic_category().message(error) : std::string();
}

PortableFilePath executablePath()
{
    static std::mutex mutex;
    static PortableFilePath cached;
    // Guards both the filling of the cache and the copy returned from it.
    const std::lock_guard<std::mutex> lock(mutex);
    if (cached.isEmpty()) {
        std::vector<char> buffer(1024);
        for (;;) {
            const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (length < 0)
                break;
            // readlink cuts a long path without an error and adds no NUL, so a result that fills
            // the buffer may be incomplete: 1024 bytes in a buffer of 1024 leads to another try
            // with 2048.
            if (static_cast<std::size_t>(length) < buffer.size()) {
                cached = PortableFilePath(std::string(buffer.data(), static_cast<std::size_t>(length)),
                                          PortableFilePath::NATIVE_PATH);
                break;
            }
            buffer.resize(buffer.size() * 2);
        }
    }
    return cached;
}

PortableFilePath executableFolder()
{
    return executablePath().parent();
}

PortableFilePath applicationDataFolder()
{
    const int folderType = PortableFilePath::NATIVE_PATH | PortableFilePath::FOLDER;
    // A relative value is not valid for the variable and is ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        return PortableFilePath(dataHome, folderType);
    const std::string home = homeFolder();
    if (home.empty())
        return PortableFilePath();
    return PortableFilePath(home + "/.local/share", folderType);
}

PortableFilePath programApplicationDataFolder(bool create)
{
    const PortableFilePath dataFolder = applicationDataFolder();
    if (dataFolder.isEmpty())
        return PortableFilePath();
    // A fresh account may not have the data folder yet; it is private to
    // the user.
    if (create)
        createFolders(dataFolder.toNativePath(), 0700);
    if (!isDirectory(dataFolder))
        return PortableFilePath();
    // createDirectory makes one level at a time, so the outer folder comes before the inner. It
    // also returns false for a folder that already exists, so its results are ignored and the last
    // isDirectory test decides.
    PortableFilePath programFolder = dataFolder;
    programFolder.appendFolder("Velmora");
    if (create)
        createDirectory(programFolder);
    programFolder.appendFolder("Velmora");
    if (create)
        createDirectory(programFolder);
    return isDirectory(programFolder) ? programFolder : PortableFilePath();
}

int32_t fileLastWriteDosDateTime(const PortableFilePath& path)
{
    struct stat status
    {
    };
    if (::stat(path.toNativePath().c_str(), &status) != 0 || S_ISDIR(status.st_mode))
        return -1;
    std::tm local{};
    const std::time_t time = status.st_mtime;
    if (::localtime_r(&time, &local) == nullptr)
        return -1;
    const int year = local.tm_year + 1900;
    // The year has seven bits, 1980 + 127 = 2107 being the last that fits.
    if (year < 1980 || year > 2107)
        return -1;
    // 15 March 2024 at 13:45:30 packs to 0x586F (44, 3, 15) and 0x6DAF (13, 45, 15), together
    // 0x586F6DAF. From 2044 on the top bit is set and the result is negative, so failure has to be
    // tested as exactly -1, a value no real date gives because it would need month 15.
    const auto dosDate =
        static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    const auto dosTime =
        static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return static_cast<int32_t>((dosDate << 16) | dosTime);
}

bool fileExists(const PortableFilePath& path)
{
    // Tested directly rather than through the DOS time, which cannot express
    // times before 1980 and would hide files that carry them.
    if (path.isEmpty())
        return false;
    struct stat status
    {
    };
    return ::stat(path.toNativePath().c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool isFileReadOnly(const PortableFilePath& path)
{
    if (path.isEmpty())
        return false;
    const std::string text = path.toNativePath();
    // Non-blocking, so that a FIFO does not wait for a writer.
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Opening for reading first tells a file that cannot be read (false) from one that can be read
    // but not written (true).
    int fd = ::open(text.c_str(), O_RDONLY | flags);
    if (fd < 0)
        return false;
    struct stat status
    {
    };
    const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    ::close(fd);
    // A folder cannot be opened for writing, so without this exit it would be reported as
    // read-only.
    if (folder)
        return false;
    // Neither creates nor truncates, so the probe leaves the content alone. O_APPEND lets a file
    // marked append-only pass as writable; any failure here, from permissions or a read-only
    // volume alike, gives true.
    fd = ::open(text.c_str(), O_RDWR | O_APPEND | flags);
    if (fd < 0)
        return true;
    ::close(fd);
    return false;
}

PortableFilePath followSymbolicLink(const PortableFilePath& path)
{
    const std::string text = path.toNativePath();
    struct stat status
    {
    };
    // lstat describes the link itself; stat would follow it and never report one.
    if (::lstat(text.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    // With a null second argument realpath allocates the text, which is freed below once result
    // has been built from it. Links in the folder part of the path are resolved as well.
    char* resolved = ::realpath(text.c_str(), nullptr);
    if (resolved == nullptr)
        return path;
    PortableFilePath result(resolved, PortableFilePath::NATIVE_PATH);
    std::free(resolved);
    return result;
}

bool isDirectory(const PortableFilePath& path)
{
    struct stat status
    {
    };
    return !path.isEmpty() && ::stat(path.toNativePath().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

double compressedFileSize(const PortableFilePath& path)
{
    struct stat status
    {
    };
    if (path.isEmpty() || ::stat(path.toNativePath().c_str(), &status) != 0)
        return -1.0;
    // st_blocks counts units of 512 bytes whatever the volume's block size: 8 blocks give 4096. A
    // sparse file can therefore give less than its length.
    return static_cast<double>(status.st_blocks) * 512.0;
}

double diskFreeSpace(const PortableFilePath& path)
{
    // A relative path names no volume of its own: the process's current
    // folder is not where the program's files are.
    if (path.isRelative())
        return -1.0;
    std::string folder = path.toNativePath();
    const std::size_t lastSeparator = folder.rfind('/');
    if (lastSeparator == std::string::npos)
        return -1.0;
    // "/data/a/take.wav" becomes "/data/a/", so the file itself need not exist, but its folder
    // must.
    folder.resize(lastSeparator + 1);
    struct statvfs volume
    {
    };
    if (::statvfs(folder.c_str(), &volume) != 0)
        return -1.0;
    // f_bavail leaves out the blocks reserved for the superuser and counts in units of f_frsize.
    // Both are converted before multiplying, so a large volume cannot overflow an integer.
    return static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize);
}

bool replaceFile(const PortableFilePath& destination, const PortableFilePath& source)
{
    if (destination.isEmpty() || source.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    const std::string sourceText = source.toNativePath();
    if (::rename(sourceText.c_str(), destination.toNativePath().c_str()) != 0) {
        // Only a rename across volumes falls back to copying; any other error returns with
        // rename's errno. The source is deleted after the copy is in place, and a failure to
        // delete it is ignored, so the source may remain although the replacement succeeded.
        if (errno != EXDEV || !copyThroughTemporaryFile(sourceText, destination))
            return false;
        ::unlink(sourceText.c_str());
    }
    // A false from here comes after the rename: the destination already holds the new content and
    // only the flush of its folder failed.
    return syncFolderOf(destination);
}

bool copyFiles(std::span<const PortableFilePath> sources, std::span<const PortableFilePath> destinations)
{
    VL_ASSERT(sources.size() == destinations.size());
    // Copies made before a failure stay in place: when the third pair fails, the first two
    // destinations have already been replaced.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].isEmpty() || destinations[i].isEmpty()) {
            errno = ENOENT;
            return false;
        }
        const PortableFilePath folder = destinations[i].parent();
        // An empty parent is a bare file name, which has no folder to create.
        if (!folder.isEmpty() && !createFolders(folder.toNativePath(), 0777))
            return false;
        if (!copyThroughTemporaryFile(sources[i].toNativePath(), destinations[i]))
            return false;
    }
    return true;
}

PortableFilePath createTemporaryFileIn(const PortableFilePath& folder, const std::string& prefix)
{
    const PortableFilePath directory = folder.isEmpty() ? systemTemporaryFolder() : folder;
    // Counted in bytes: "abcd" gives "abc", and a shorter prefix is used whole.
    const std::string namePrefix = prefix.substr(0, 3);
    // O_EXCL makes the test for the name and its creation one step, so two threads or processes
    // cannot both get the same file. A taken name leads to a new suffix, up to 100 times; any
    // other error ends the search, as another name would not cure it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        PortableFilePath candidate = childPath(directory, namePrefix + uniqueSuffix() + ".tmp");
        // 0666 lets the umask decide, as for any new file of the user's.
        const int fd =
            ::open(candidate.toNativePath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            // The file is left closed and empty. The caller reopens it by path and has to rename
            // or delete it.
            return candidate;
        }
        if (errno != EEXIST)
            return PortableFilePath();
    }
    return PortableFilePath();
}

PortableFilePath createTemporaryFile()
{
    return createTemporaryFileIn(PortableFilePath(), "vlc");
}

bool deleteFile(const PortableFilePath& path)
{
    return !path.isEmpty() && ::unlink(path.toNativePath().c_str()) == 0;
}

bool createDirectory(const PortableFilePath& path)
{
    if (path.isEmpty())
        return false;
    // Reports an existing folder as EEXIST, which lets a caller tell it from a real failure.
    if (isDirectory(path)) {
        errno = EEXIST;
        return false;
    }
    // A missing parent makes this fail, since mkdir adds a single level; createFolders is the one
    // that builds a whole path. The umask reduces the 0777.
    return ::mkdir(path.toNativePath().c_str(), 0777) == 0;
}
