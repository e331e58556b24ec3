#include "Portable/Foundation/SafeSave.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Win32/Win32FileSystem.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kTemporaryPrefix[] = "vls";

// How often a save tries to put its file under the temporary name while other
// saves of the same target come and go.
constexpr int kNameAttempts = 100;

// The one temporary name of a target: "vls", a 64-bit FNV-1a hash of the
// target's file name in hexadecimal, ".tmp", beside the target. Whatever a
// save killed part-way left there is found again by the next save of the same
// target.
PortableFilePath temporaryPathFor(const PortableFilePath& destination)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : destination.fileName()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%s%016llx.tmp", kTemporaryPrefix,
                  static_cast<unsigned long long>(hash));
    PortableFilePath result = destination.parent();
    result.setFileName(name);
    return result;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes what lies under the temporary name when no save holds it. Every save
// holds an exclusive lock on its file for as long as the file carries the
// name, and only the holder removes or renames it; so an entry that can be
// locked, and still is the one at the name once locked, belongs to a save that
// is over. Returns 0 when the name may be tried again, else the error that
// ends this save: EBUSY while another save of the target is under way, EEXIST
// for something that no save made (a folder, a link).
int removeStaleTemporary(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : EEXIST;
    int error = 0;
    struct stat held
    {
    };
    struct stat named
    {
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (::fstat(fd, &held) != 0)
        error = errno;
    else if (S_ISDIR(held.st_mode))
        error = EEXIST;
    else if (::lstat(name.c_str(), &named) == 0 && sameFile(held, named) && ::unlink(name.c_str()) != 0 &&
             errno != ENOENT)
        error = errno;
    ::close(fd);
    return error;
}

} // namespace

struct SafeSave::Implementation
{
    PortableFilePath fileName_;      // the target; empty when no save is in progress
    PortableFilePath destination_;   // the file that is replaced (the target, or what it links to)
    PortableFilePath temporaryPath_; // empty when creating it failed
    int lock_ = -1;                  // the temporary file, locked while it carries its name
    std::string errorText_;

    void fail(int error) { errorText_ = systemErrorText(error); }

    void releaseTemporaryFile()
    {
        if (lock_ >= 0)
            ::close(lock_);
        lock_ = -1;
        temporaryPath_ = PortableFilePath();
    }

    // Only while the name is still this save's file: once a rename has moved
    // it, the name may already be another save's.
    void removeTemporaryFile()
    {
        if (!temporaryPath_.isEmpty() && lock_ >= 0) {
            const std::string name = temporaryPath_.toNativePath();
            struct stat held
            {
            };
            struct stat named
            {
            };
            if (::fstat(lock_, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && sameFile(held, named))
                ::unlink(name.c_str());
        }
        releaseTemporaryFile();
    }

    // Puts a new, locked, empty file under the target's temporary name. The
    // file is made without a name (O_TMPFILE) and linked in place only once
    // it is locked, so that a save killed at any moment leaves at most that
    // one name behind. Where the file system cannot make unnamed files (or
    // /proc is missing), a uniquely named one is made, locked and linked
    // instead. Sets errno on failure.
    bool createTemporaryFile()
    {
        const PortableFilePath folder = destination_.parent();
        const PortableFilePath temporary = temporaryPathFor(destination_);
        const std::string name = temporary.toNativePath();
        if (name.empty()) {
            errno = ENOENT;
            return false;
        }
        int fd = ::open(folder.toNativePath().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            const int error =
                placeUnderName(fd, "/proc/self/fd/" + std::to_string(fd), name, AT_SYMLINK_FOLLOW);
            if (error == 0)
                return adopt(fd, temporary);
            ::close(fd);
            if (error == EBUSY || error == EEXIST) {
                errno = error;
                return false;
            }
        }
        const PortableFilePath named = createTemporaryFileIn(folder, kTemporaryPrefix);
        if (named.isEmpty())
            return false;
        const std::string source = named.toNativePath();
        fd = ::open(source.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        const int error = fd < 0 ? errno : placeUnderName(fd, source, name, 0);
        ::unlink(source.c_str());
        if (error == 0)
            return adopt(fd, temporary);
        if (fd >= 0)
            ::close(fd);
        errno = error;
        return false;
    }

    // Locks the file open at fd and links it (source names it) under name,
    // removing what an earlier save of the target left there. 0 or the error.
    static int placeUnderName(int fd, const std::string& source, const std::string& name, int linkFlags)
    {
        if (::flock(fd, LOCK_EX) != 0)
            return errno;
        for (int attempt = 0;; ++attempt) {
            if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), linkFlags) == 0)
                return 0;
            if (errno != EEXIST || attempt == kNameAttempts)
                return errno;
            if (const int error = removeStaleTemporary(name); error != 0)
                return error;
        }
    }

    bool adopt(int fd, const PortableFilePath& temporary)
    {
        lock_ = fd;
        temporaryPath_ = temporary;
        return true;
    }

    // Flush, owner and permission bits, before the rename makes the file
    // visible. The owner is kept where the system allows it: a file that
    // another user (or root, for a program started with sudo) saved would
    // otherwise change hands and turn read-only for its owner. The group
    // alone may be all that can be kept; neither is a reason to fail. The
    // owner comes first, since changing it clears the set-ID bits.
    bool prepareTemporaryFile()
    {
        struct stat old
        {
        };
        const bool hadOldFile = ::stat(destination_.toNativePath().c_str(), &old) == 0;
        if (hadOldFile && ::fchown(lock_, old.st_uid, old.st_gid) != 0)
            static_cast<void>(::fchown(lock_, static_cast<uid_t>(-1), old.st_gid));
        const bool ok = (!hadOldFile || ::fchmod(lock_, old.st_mode & 07777) == 0) && ::fsync(lock_) == 0;
        if (!ok)
            fail(errno);
        return ok;
    }
};

SafeSave::SafeSave() : impl_(std::make_unique<Implementation>()) {}

SafeSave::~SafeSave()
{
    impl_->removeTemporaryFile();
}

PortableFilePath SafeSave::begin(const PortableFilePath& target)
{
    VL_ASSERT_MSG(impl_->fileName_.isEmpty(), "fileName_.isEmpty()");
    impl_->errorText_.clear();
    if (target.isEmpty())
        return PortableFilePath();
    impl_->fileName_ = target;
    // Saving through a symbolic link replaces the file it points to and keeps
    // the link.
    impl_->destination_ = followSymbolicLink(target);
    // A rename needs no write permission on the file it replaces: without
    // this, a file its owner made read-only would be replaced all the same.
    errno = 0;
    if (isFileReadOnly(impl_->destination_))
        impl_->fail(errno != 0 ? errno : EACCES); // as opening it for writing failed
    else if (!impl_->createTemporaryFile())
        impl_->fail(errno);
    return impl_->temporaryPath_;
}

bool SafeSave::commit()
{
    VL_ASSERT_MSG(!impl_->fileName_.isEmpty(), "!fileName_.isEmpty()");
    bool committed = !impl_->temporaryPath_.isEmpty() && impl_->prepareTemporaryFile();
    if (committed) {
        // Renamed while still locked: the name passes from the temporary file
        // to the target before another save may take it.
        committed = replaceFile(impl_->destination_, impl_->temporaryPath_);
        if (!committed)
            impl_->fail(errno);
    }
    impl_->removeTemporaryFile(); // nothing to remove once it is the target
    impl_->fileName_ = PortableFilePath();
    impl_->destination_ = PortableFilePath();
    return committed;
}

const std::string& SafeSave::errorText() const
{
    return impl_->errorText_;
}
