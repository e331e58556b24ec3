#pragma once

#include "Portable/Foundation/PortableFilePath.h"

#include <cstdint>
#include <span>
#include <string>

// File-system helpers of the platform layer, over POSIX. Paths come and go as
// PortableFilePath values and reach the system as their native text; a path
// on a network host has none and is not found.
//
// Every function may be called from any thread except the audio thread (they
// do file I/O). None throws or shows a message: failures come back through
// the result (false, -1 or an empty path), with errno left as the failing
// system call set it.

// The system's text for an errno value; empty for 0, which several callers
// keep when no call recorded a reason.
std::string systemErrorText(int error);

// The running executable (from /proc/self/exe), computed once and cached;
// empty when it cannot be read (the next call tries again).
PortableFilePath executablePath();
PortableFilePath executableFolder();

// The user's home folder: $HOME when it is absolute, else the one the
// password database gives; empty when neither is known.
std::string homeFolder();

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share; empty when
// neither is known. It need not exist.
PortableFilePath applicationDataFolder();
// The program's folder in it, "Velmora/Velmora". With create, the data folder
// and both levels are created as needed. Empty unless the result names an
// existing folder.
PortableFilePath programApplicationDataFolder(bool create);

// The last-write time as a local DOS date (high 16 bits) and time (low 16
// bits, seconds halved); -1 when the path names no file (missing, or a
// folder) or the time lies outside the DOS range (1980 to 2107).
int32_t fileLastWriteDosDateTime(const PortableFilePath& path);
// True when the path is not empty and names something that is not a folder.
bool fileExists(const PortableFilePath& path);
// True when the file can be opened for reading but not for reading and
// appending; false when it cannot be read at all, or is a folder.
bool isFileReadOnly(const PortableFilePath& path);
bool isDirectory(const PortableFilePath& path);
// The file a symbolic link names (followed to the end of a chain), so that
// what replaces it keeps the link; any other path as it is, a dangling
// link included (replaced like a missing file).
PortableFilePath followSymbolicLink(const PortableFilePath& path);
// Bytes the file occupies on disk; -1 on failure.
double compressedFileSize(const PortableFilePath& path);
// Bytes available to this user on the volume holding the folder of the path
// (the text up to its last '/'); -1 when unknown, and for a relative path.
double diskFreeSpace(const PortableFilePath& path);

// Moves source over destination in one rename, replacing it, and flushes the
// destination folder. Across volumes the source is copied to a temporary file
// beside the destination, flushed, renamed over it and then deleted, so the
// destination never holds a partial copy.
bool replaceFile(const PortableFilePath& destination, const PortableFilePath& source);
// Copies sources[i] to destinations[i] (the spans must be of equal length),
// creating missing destination folders and replacing existing files. Each
// copy is written beside its destination and renamed over it. Stops at the
// first failure and returns false.
bool copyFiles(std::span<const PortableFilePath> sources, std::span<const PortableFilePath> destinations);
// Creates a new empty file with a unique name (the first three bytes of the
// prefix, six random characters, ".tmp") in the folder, or in $TMPDIR (else
// /tmp) when the folder is empty. Returns its path; empty on failure.
PortableFilePath createTemporaryFileIn(const PortableFilePath& folder, const std::string& prefix);
// createTemporaryFileIn with the system's temporary folder and the prefix "vlc".
PortableFilePath createTemporaryFile();
bool deleteFile(const PortableFilePath& path);
// Creates the last level of the path; false when it already is a folder or
// the creation failed.
bool createDirectory(const PortableFilePath& path);
