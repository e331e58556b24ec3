/*
 * Registers the program with the desktop as the opener of its two document types by keeping five
 * small files in the user's data folder. Registration builds the wanted content of each file, the
 * desktop entry's from the executable's path, and compares it with what is on disk. A file that
 * differs is replaced through a temporary file renamed over it, so a start with nothing changed
 * writes nothing. The desktop's database tools run last, because they read the files written
 * before. Failures show only in return values, never in a message.
 */
#include "Win32/DocumentFileTypes.h"

#include "Win32/Win32FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The type names here must match the MimeType list in desktopEntry, and each icon name must match
// the file name, without .svg, under which registerDocumentFileTypes stores that icon; a mismatch
// leaves the type without its program or its picture.
const char* const kMimePackage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-velmora-document\">\n"
    "    <comment>Velmora Document</comment>\n"
    "    <icon name=\"application-x-velmora-document\"/>\n"
    "    <glob pattern=\"*.vlh\"/>\n"
    "  </mime-type>\n"
    "  <mime-type type=\"application/x-velmora-document-set\">\n"
    "    <comment>Velmora Document Set</comment>\n"
    "    <icon name=\"application-x-velmora-document-set\"/>\n"
    "    <glob pattern=\"*.vls\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

// The icons: the program's (a patch of three modules on a dark face) and the
// two documents' (a page with a folded corner, one page or a stack of two,
// each with the modules).
const char* const kProgramIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
    "  <rect x=\"4\" y=\"4\" width=\"56\" height=\"56\" rx=\"10\" fill=\"#23262e\"/>\n"
    "  <path d=\"M20 22 L44 32 L20 44\" fill=\"none\" stroke=\"#8fb8e8\" stroke-width=\"3\"/>\n"
    "  <circle cx=\"20\" cy=\"22\" r=\"7\" fill=\"#e8a33d\"/>\n"
    "  <circle cx=\"44\" cy=\"32\" r=\"7\" fill=\"#5fbf7f\"/>\n"
    "  <circle cx=\"20\" cy=\"44\" r=\"7\" fill=\"#d9584c\"/>\n"
    "</svg>\n";

const char* const kDocumentIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
    "  <path d=\"M12 4 H40 L52 16 V60 H12 Z\" fill=\"#f4f4f0\" stroke=\"#5a5e66\" stroke-width=\"2\"/>\n"
    "  <path d=\"M40 4 V16 H52\" fill=\"#d8d8d0\" stroke=\"#5a5e66\" stroke-width=\"2\"/>\n"
    "  <path d=\"M22 28 L40 36 L22 46\" fill=\"none\" stroke=\"#4f7fb8\" stroke-width=\"2.5\"/>\n"
    "  <circle cx=\"22\" cy=\"28\" r=\"5\" fill=\"#e8a33d\"/>\n"
    "  <circle cx=\"40\" cy=\"36\" r=\"5\" fill=\"#5fbf7f\"/>\n"
    "  <circle cx=\"22\" cy=\"46\" r=\"5\" fill=\"#d9584c\"/>\n"
    "</svg>\n";

const char* const kDocumentSetIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
    "  <path d=\"M18 2 H44 L56 14 V54 H18 Z\" fill=\"#e4e4de\" stroke=\"#5a5e66\" stroke-width=\"2\"/>\n"
    "  <path d=\"M8 10 H34 L46 22 V62 H8 Z\" fill=\"#f4f4f0\" stroke=\"#5a5e66\" stroke-width=\"2\"/>\n"
    "  <path d=\"M34 10 V22 H46\" fill=\"#d8d8d0\" stroke=\"#5a5e66\" stroke-width=\"2\"/>\n"
    "  <path d=\"M17 33 L34 41 L17 51\" fill=\"none\" stroke=\"#4f7fb8\" stroke-width=\"2.5\"/>\n"
    "  <circle cx=\"17\" cy=\"33\" r=\"4.5\" fill=\"#e8a33d\"/>\n"
    "  <circle cx=\"34\" cy=\"41\" r=\"4.5\" fill=\"#5fbf7f\"/>\n"
    "  <circle cx=\"17\" cy=\"51\" r=\"4.5\" fill=\"#d9584c\"/>\n"
    "</svg>\n";

// The Exec value must come ready escaped from desktopEntryExecLine, since it is pasted in as it
// stands. Icon=velmora finds the stored velmora.svg by its name in the icon theme.
std::string desktopEntry(const std::string& executable)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velmora\n"
           "Comment=Real-time modular audio environment\n"
           "Exec=" +
           desktopEntryExecLine(executable) +
           "\n"
           "Icon=velmora\n"
           "Terminal=false\n"
           "Categories=AudioVideo;Audio;\n"
           "MimeType=application/x-velmora-document;application/x-velmora-document-set;\n";
}

// False when the file cannot be opened or a read fails, which updateFile takes as not current; an
// empty file gives true and an empty text.
bool readWholeFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Each missing level of folder below base, which must exist.
bool makeFolders(const std::string& base, const std::string& below)
{
    std::string path = base;
    std::size_t start = 0;
    while (start < below.size()) {
        std::size_t end = below.find('/', start);
        if (end == std::string::npos)
            end = below.size();
        // For below = "mime/packages" this makes base/mime first, then base/mime/packages, as
        // mkdir makes one level at a time.
        path += "/" + below.substr(start, end - start);
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        start = end + 1;
    }
    struct stat info
    {
    };
    // EEXIST is also what mkdir reports when a plain file has the name, so the last level is
    // checked to be a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// write may take only part of the text or be interrupted by a signal, so it is repeated from the
// first byte not yet taken.
bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// 1 when written, 0 when current, -1 on failure.
int updateFile(const std::string& base, const std::string& folder, const std::string& name,
               const std::string& content)
{
    const std::string target = base + "/" + folder + "/" + name;
    std::string present;
    if (readWholeFile(target, present) && present == content)
        return 0;
    if (!makeFolders(base, folder))
        return -1;
    // The temporary file lies in the target's own folder because rename works only within one file
    // system. mkstemp overwrites the six X in place with a unique ending, so two programs starting
    // together do not share a file.
    std::string temporary = base + "/" + folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return -1;
    ::fchmod(fd, 0644);
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file. The mode is widened just before, since mkstemp makes files that only
    // their owner can read.
    const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return -1;
    }
    return 1;
}

// Runs a tool of the desktop when it is installed; its output is dropped.
void runIfPresent(const char* tool, const std::string& argument)
{
    std::string found;
    const char* pathVariable = std::getenv("PATH");
    std::string searchPath = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        const std::string candidate = searchPath.substr(start, end - start) + "/" + tool;
        // An empty entry in PATH is passed over; it would otherwise turn into a candidate directly
        // under the root folder.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            found = candidate;
            break;
        }
        start = end + 1;
    }
    if (found.empty())
        return;
    const pid_t child = ::fork();
    // The child leaves through _exit when the tool cannot be started, so that the parent's exit
    // handlers and buffered output are not run a second time in the copy.
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execl(found.c_str(), tool, argument.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child < 0)
        return;
    int status = 0;
    // Waiting collects the child, so no zombie process stays behind, and holds the caller until
    // the tool is done. A signal only restarts the wait; the exit status is not looked at.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::string desktopEntryExecLine(const std::string& executablePath)
{
    // A path with none of the desktop-entry rules' reserved characters goes
    // unquoted: xdg-open, outside a desktop it knows, takes the Exec line's
    // first word as the program as it stands, quotes and all. Inside double
    // quotes the rules reserve '"', '`', '$' and '\\', each written after a
    // backslash; '%' starts a field code anywhere and is doubled. Then the
    // whole value gets the string escapes, in which a backslash is doubled
    // again and control characters are escaped.
    const bool needsQuotes = executablePath.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos ||
                             std::any_of(executablePath.begin(), executablePath.end(), [](char c) {
                                 // char may be signed, and without the cast the bytes of UTF-8
                                 // letters would then count as below 0x20.
                                 return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                             });
    std::string quoted = needsQuotes ? "\"" : "";
    // For /opt/my app/50% this gives "/opt/my app/50%%" %f. The %f stands outside the quotes as a
    // word of its own.
    for (char c : executablePath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += needsQuotes ? "\" %f" : " %f";
    std::string value;
    // Second pass, over the finished command: the path /a$b arrives here as "/a\$b" %f and leaves
    // as "/a\\$b" %f.
    for (char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

int registerDocumentFileTypes(const PortableFilePath& dataFolder, const PortableFilePath& executable)
{
    if (dataFolder.isEmpty() || executable.isEmpty())
        return 0;
    const std::string base = dataFolder.toNativePath();
    // A fresh account may have neither the data folder nor its parent
    // (~/.local) yet; like the parents the desktop makes, they are private.
    for (std::size_t end = 1; end <= base.size(); ++end) {
        // Each prefix that ends before a slash or at the end is made in turn: for
        // /home/u/.local/share that is /home, /home/u, /home/u/.local and the whole. Starting at 1
        // keeps the leading slash from giving an empty prefix.
        if (end != base.size() && base[end] != '/')
            continue;
        if (::mkdir(base.substr(0, end).c_str(), 0700) != 0 && errno != EEXIST)
            return 0;
    }
    struct Item
    {
        const char* folder;
        const char* name;
        std::string content;
        bool mime;
    };
    const std::vector<Item> items = {
        {"mime/packages", "velmora.xml", kMimePackage, true},
        {"icons/hicolor/scalable/apps", "velmora.svg", kProgramIcon, false},
        {"icons/hicolor/scalable/mimetypes", "application-x-velmora-document.svg", kDocumentIcon, false},
        {"icons/hicolor/scalable/mimetypes", "application-x-velmora-document-set.svg", kDocumentSetIcon,
         false},
        {"applications", "velmora.desktop", desktopEntry(executable.toNativePath()), false},
    };
    int written = 0;
    bool mimeChanged = false;
    bool entryChanged = false;
    for (const Item& item : items) {
        // A file that cannot be written (its folder blocked by a file or
        // owned by another user) costs that file alone.
        const int result = updateFile(base, item.folder, item.name, item.content);
        if (result > 0) {
            ++written;
            if (item.mime)
                mimeChanged = true;
            else if (std::string(item.folder) == "applications")
                entryChanged = true;
        }
    }
    // Each tool runs only when the file it reads was rewritten; a changed icon alone starts
    // neither.
    if (mimeChanged)
        runIfPresent("update-mime-database", base + "/mime");
    if (entryChanged)
        runIfPresent("update-desktop-database", base + "/applications");
    return written;
}

void registerDocumentFileTypes()
{
    registerDocumentFileTypes(applicationDataFolder(), executablePath());
}
