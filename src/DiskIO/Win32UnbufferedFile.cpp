#include "DiskIO/Win32UnbufferedFile.h"

#include "DiskIO/Win32IoError.h"
#include "Portable/Foundation/Assert.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

bool isAligned(uint64_t value)
{
    return value % Win32UnbufferedFile::ALIGNMENT == 0;
}

} // namespace

Win32UnbufferedFile::Win32UnbufferedFile(Buffering buffering) : buffering_(buffering) {}

Win32UnbufferedFile::~Win32UnbufferedFile()
{
    close();
}

IoError::ErrorCode Win32UnbufferedFile::openForReading(const std::string& path)
{
    VL_ASSERT(!isOpen());
    const int flags = O_RDONLY | O_CLOEXEC;
    int descriptor = -1;
    bool unbuffered = false;
    if (buffering_ == UNBUFFERED_WHERE_POSSIBLE) {
        descriptor = openRegularFile(path, flags | O_DIRECT);
        unbuffered = descriptor >= 0;
        // EINVAL: the file system does not offer unbuffered access (or the
        // file is no regular file, which the buffered open tells again).
        if (descriptor < 0 && errno != EINVAL)
            return ioErrorFromSystemError(errno);
    }
    if (descriptor < 0) {
        descriptor = openRegularFile(path, flags);
        if (descriptor < 0)
            return ioErrorFromSystemError(errno);
    }

    if (::flock(descriptor, LOCK_SH | LOCK_NB) != 0) {
        int error = errno;
        ::close(descriptor);
        return ioErrorFromSystemError(error == EWOULDBLOCK ? EBUSY : error);
    }
    descriptor_ = descriptor;
    unbuffered_ = unbuffered;
    return IoError::NO_ERROR;
}

void Win32UnbufferedFile::close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    unbuffered_ = false;
}

// Some file systems accept O_DIRECT at open and refuse it at the first
// transfer; the descriptor then carries on through the page cache.
bool Win32UnbufferedFile::fallBackToBuffered()
{
    int flags = ::fcntl(descriptor_, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor_, F_SETFL, flags & ~O_DIRECT) != 0)
        return false;
    unbuffered_ = false;
    return true;
}

int64_t Win32UnbufferedFile::readAt(uint64_t position, void* destination, std::size_t byteCount)
{
    VL_ASSERT(isAligned(position) && isAligned(byteCount) &&
              isAligned(reinterpret_cast<uintptr_t>(destination)));
    if (!isOpen() || position > static_cast<uint64_t>(INT64_MAX) - byteCount)
        return -1;
    char* bytes = static_cast<char*>(destination);
    std::size_t done = 0;
    while (done < byteCount) {
        ssize_t count =
            ::pread(descriptor_, bytes + done, byteCount - done, static_cast<off_t>(position + done));
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count == 0)
            break; // end of file
        if (errno == EINTR)
            continue;
        if (errno == EINVAL && unbuffered_ && fallBackToBuffered())
            continue;
        return -1;
    }
    return static_cast<int64_t>(done);
}
