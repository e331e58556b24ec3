#pragma once

#include <cstddef>
#include <memory>
#include <string>

class PortableFilePathImpl;

// A file or folder name held as parsed components (drive, host, folders,
// base name, extension) rather than as text, so that the same value can be
// read from the Windows paths and file URIs found in older documents, written
// as a native POSIX path or a file URI, compared, and re-based between
// folders. Texts are byte strings; comparisons are byte-wise and
// case-sensitive.
//
// A plain value: not shared between threads, copy it instead.
class PortableFilePath
{
public:
    // Kinds of text the constructors read. One basic type, optionally with
    // FOLDER added.
    enum PathType
    {
        // "file://..." is a URI; a text starting with '/' is a native path;
        // a text holding a backslash, a drive alone ("X:") or a text without
        // '/' is a Windows path; anything else a '/'-separated path.
        DETECT_PATH = 1,
        WINDOWS_PATH = 2,
        // A '/'-separated POSIX path; names may hold any byte but NUL and '/'.
        NATIVE_PATH = 3,
        FILE_URI = 4,
        // The text names a folder: a trailing file name becomes the last folder.
        FOLDER = 0x80
    };

    // An empty path (absolute, no components).
    PortableFilePath();
    // Parses the text as pathType says. A null text gives an empty path.
    PortableFilePath(const char* text, int pathType);
    PortableFilePath(const std::string& text, int pathType);
    PortableFilePath(const PortableFilePath& other);
    PortableFilePath& operator=(const PortableFilePath& other);
    ~PortableFilePath();

    bool isAbsolute() const;
    bool isRelative() const;
    // No drive, host, folders, base name or extension.
    bool isEmpty() const;

    // Same kind, host, drive, folders, base name and extension.
    bool operator==(const PortableFilePath& other) const;
    // Absolute before relative, then host, drive, folders, base name and
    // extension, each in byte order.
    bool operator<(const PortableFilePath& other) const;

    // The POSIX text used for every system call: nativeRootPrefix, then the
    // components joined by '/', with NUL and '/' inside a name made '_'.
    // A path on a network host (a UNC text "\\host\share\x", a URI
    // "file://host/share/x") has no native text: the empty text, which every
    // system call answers as not found (ENOENT), so that it never reaches the
    // local file "/host/share/x". Test isEmpty(), not this text, for an
    // empty path.
    std::string toNativePath() const;
    // "file://" form, every component percent-encoded; empty for an empty path.
    std::string toFileUri() const;

    // The containing folder; empty when nothing is left.
    PortableFilePath parent() const;
    // This absolute path relative to an absolute folder; empty when either is
    // empty or host or drive differ.
    PortableFilePath relativeTo(const PortableFilePath& absolutePath) const;
    // This relative path resolved against an absolute folder: ".." climbs a
    // level, "." and empty names are skipped, other names are appended.
    // Empty when either is empty or ".." climbs above the folder's root.
    PortableFilePath resolvedAgainst(const PortableFilePath& directory) const;

    // "" for an empty path, "./" for a relative one, "/X:/" with a drive,
    // "//host/" for a network host (a text to show; toNativePath does not use
    // it), "/" otherwise.
    std::string nativeRootPrefix() const;
    static std::string nativeSeparator();

    std::string fileName() const;
    // Replaces base name and extension, split at the last '.'.
    void setFileName(const std::string& fileName);
    std::string baseName() const;
    std::string nativeFileName() const;
    std::string nativeBaseName() const;
    std::string nativeExtension() const;

    std::size_t folderCount() const;
    // index 0 is the innermost folder; index must be below folderCount().
    std::string nativeFolderNameFromEnd(std::size_t index) const;
    // Appends a folder name after the existing folders (base name and
    // extension are kept).
    void appendFolder(const std::string& name);

private:
    std::unique_ptr<PortableFilePathImpl> impl_;
};
