#include "DiskIO/Win32UnbufferedFile.h"

#include "DiskIO/Win32IoError.h"
#include "Portable/Foundation/Assert.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

namespace {

bool isAligned(uint64_t value)
{
    return value % Win32UnbufferedFile::ALIGNMENT == 0;
}

// The page cache query of Linux 6.5 on; the C library of the build system
// may not name it yet.
#ifndef SYS_cachestat
#define SYS_cachestat 451
#endif

struct CacheStatRange
{
    uint64_t offset;
    uint64_t length;
};

struct CacheStat
{
    uint64_t cached;
    uint64_t dirty;
    uint64_t writeback;
    uint64_t evicted;
    uint64_t recentlyEvicted;
};

const uint64_t systemPageSize = uint64_t(::sysconf(_SC_PAGESIZE));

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
    if (unbuffered && cacheQueryWorks_) {
        // The same file opened again (not the path, which may name another
        // by now); without it every read simply goes to the device.
        cachedDescriptor_ = ::open(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), flags);
        // Reads of cached pages must not set off read-ahead, which would
        // bring the pages after them into the cache.
        if (cachedDescriptor_ >= 0)
            ::posix_fadvise(cachedDescriptor_, 0, 0, POSIX_FADV_RANDOM);
    }
    return IoError::NO_ERROR;
}

void Win32UnbufferedFile::close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    if (cachedDescriptor_ >= 0)
        ::close(cachedDescriptor_);
    descriptor_ = -1;
    cachedDescriptor_ = -1;
    unbuffered_ = false;
}

bool Win32UnbufferedFile::wholeRangeCached(uint64_t position, uint64_t byteCount)
{
    CacheStatRange range{position, byteCount};
    CacheStat stat{};
    if (::syscall(SYS_cachestat, cachedDescriptor_, &range, &stat, 0) != 0) {
        // ENOSYS on older kernels, EPERM under some sandboxes: not asked again.
        cacheQueryWorks_ = false;
        return false;
    }
    return stat.cached >= (byteCount + systemPageSize - 1) / systemPageSize;
}

std::optional<uint64_t> Win32UnbufferedFile::cachedFileSize() const
{
    struct stat status = {};
    if (::fstat(cachedDescriptor_, &status) != 0 || status.st_size < 0)
        return std::nullopt;
    return uint64_t(status.st_size);
}

int64_t Win32UnbufferedFile::readIfCached(uint64_t position, const iovec* vectors, int vectorCount)
{
    if (!unbuffered_ || cachedDescriptor_ < 0 || !cacheQueryWorks_ || vectorCount <= 0 ||
        position > static_cast<uint64_t>(INT64_MAX))
        return -1;
    uint64_t byteCount = 0;
    for (int i = 0; i < vectorCount; ++i) {
        VL_ASSERT(isAligned(vectors[i].iov_len) && isAligned(reinterpret_cast<uintptr_t>(vectors[i].iov_base)));
        byteCount += vectors[i].iov_len;
    }
    VL_ASSERT(isAligned(position));
    // Pages past the end of the file are never cached: only those before it
    // must be.
    const std::optional<uint64_t> size = cachedFileSize();
    if (byteCount == 0 || !size)
        return -1;
    const uint64_t inFile = *size <= position ? 0 : std::min(*size - position, byteCount);
    if (inFile > 0 && !wholeRangeCached(position, inFile))
        return -1;
    // A page evicted since the query is not read from the device here
    // (RWF_NOWAIT): the read comes up short, and the caller reads it all
    // unbuffered.
    ssize_t count;
    do
        count = ::preadv2(cachedDescriptor_, vectors, vectorCount, static_cast<off_t>(position), RWF_NOWAIT);
    while (count < 0 && errno == EINTR);
    if (count < 0)
        return -1;
    if (static_cast<uint64_t>(count) == byteCount)
        return count;
    // Short: taken only where it is the end of the file as it stands after
    // the read (a file that grew meanwhile is read unbuffered).
    const std::optional<uint64_t> sizeAfter = cachedFileSize();
    if (!sizeAfter || *sizeAfter > position + static_cast<uint64_t>(count))
        return -1;
    return count;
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
