#include "Portable/Foundation/SafeSave.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Win32/Win32FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kTemporaryPrefix[] = "vls";

// Saving through a symbolic link replaces the file it points to and keeps
// the link.
PortableFilePath followLink(const PortableFilePath& target)
{
    const std::string text = target.toNativePath();
    struct stat status
    {
    };
    if (::lstat(text.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return target;
    char* resolved = ::realpath(text.c_str(), nullptr);
    if (resolved == nullptr)
        return target; // a dangling link is replaced like a missing file
    PortableFilePath result(resolved, PortableFilePath::NATIVE_PATH);
    std::free(resolved);
    return result;
}

} // namespace

struct SafeSave::Implementation
{
    PortableFilePath fileName_;      // the target; empty when no save is in progress
    PortableFilePath destination_;   // the file that is replaced (the target, or what it links to)
    PortableFilePath temporaryPath_; // empty when creating it failed
    std::string errorText_;

    void fail(int error) { errorText_ = std::strerror(error); }

    void removeTemporaryFile()
    {
        if (!temporaryPath_.isEmpty())
            ::unlink(temporaryPath_.toNativePath().c_str());
        temporaryPath_ = PortableFilePath();
    }

    // Flush and permission bits, before the rename makes the file visible.
    bool prepareTemporaryFile()
    {
        const int fd = ::open(temporaryPath_.toNativePath().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fail(errno);
            return false;
        }
        struct stat old
        {
        };
        const bool hadOldFile = ::stat(destination_.toNativePath().c_str(), &old) == 0;
        bool ok = (!hadOldFile || ::fchmod(fd, old.st_mode & 07777) == 0) && ::fsync(fd) == 0;
        int error = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (!ok)
            fail(error);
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
    impl_->destination_ = followLink(target);
    impl_->temporaryPath_ = createTemporaryFileIn(impl_->destination_.parent(), kTemporaryPrefix);
    if (impl_->temporaryPath_.isEmpty())
        impl_->fail(errno);
    return impl_->temporaryPath_;
}

bool SafeSave::commit()
{
    VL_ASSERT_MSG(!impl_->fileName_.isEmpty(), "!fileName_.isEmpty()");
    bool committed = !impl_->temporaryPath_.isEmpty() && impl_->prepareTemporaryFile();
    if (committed) {
        committed = replaceFile(impl_->destination_, impl_->temporaryPath_);
        if (!committed)
            impl_->fail(errno);
    }
    if (committed)
        impl_->temporaryPath_ = PortableFilePath(); // it is the target now
    impl_->removeTemporaryFile();
    impl_->fileName_ = PortableFilePath();
    impl_->destination_ = PortableFilePath();
    return committed;
}

const std::string& SafeSave::errorText() const
{
    return impl_->errorText_;
}
