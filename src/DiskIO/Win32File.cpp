/*
 * Implements file access on POSIX descriptors with the position kept in the object. seek and skip
 * only change that number, and read and write pass it to pread and pwrite, then advance it by the
 * bytes done. open takes an advisory lock that lasts until the descriptor is closed. An open file
 * must be closed explicitly before the object is destroyed.
 */
#include "DiskIO/Win32File.h"

#include "DiskIO/Win32IoError.h"
#include "Portable/Foundation/Assert.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// Reads or writes (transfer is pread or pwrite) until all byteCount bytes are
// done, the end of the file is reached or an error other than an interruption
// stops it; the number of bytes done.
template <typename Transfer, typename Byte>
std::size_t transferAll(Transfer transfer, int descriptor, Byte* bytes, std::size_t byteCount,
                        int64_t position)
{
    std::size_t done = 0;
    while (done < byteCount) {
        ssize_t count =
            transfer(descriptor, bytes + done, byteCount - done, position + static_cast<int64_t>(done));
        // errno is looked at only after a negative count, since it is meaningless otherwise. Bytes
        // from earlier rounds still count when a later one fails.
        if (count > 0)
            done += static_cast<std::size_t>(count);
        else if (count == 0 || errno != EINTR)
            break;
    }
    return done;
}

} // namespace

Win32File* Win32File::create(SmallObjectAllocator& arena)
{
    return new (arena) Win32File();
}

Win32File::~Win32File()
{
    VL_ASSERT_MSG(descriptor_ < 0, "hFile_ == INVALID_HANDLE_VALUE");
}

IoError::ErrorCode Win32File::open(const std::string& path, bool forReading, bool create)
{
    VL_ASSERT(!isOpen());
    position_ = 0;

    // A created file is truncated only once the lock is held, so that a file
    // another opener holds is never emptied under it.
    int flags = O_CLOEXEC;
    // Creating needs write access even for a reader, because ftruncate below refuses a read-only
    // descriptor.
    if (forReading)
        flags |= create ? O_RDWR : O_RDONLY;
    else
        flags |= O_WRONLY;
    if (create)
        flags |= O_CREAT;

    int descriptor = openRegularFile(path, flags, 0666);
    if (descriptor < 0)
        return ioErrorFromSystemError(errno);

    int error = 0;
    // Readers share the lock and writers hold it alone. LOCK_NB makes a conflict fail at once
    // instead of waiting, and that conflict is reported as EBUSY.
    if (::flock(descriptor, (forReading ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    if (error == 0 && create && ::ftruncate(descriptor, 0) != 0)
        error = errno;
    if (error != 0) {
        ::close(descriptor);
        // Uses the saved code, because close may have overwritten errno.
        return ioErrorFromSystemError(error);
    }
    descriptor_ = descriptor;
    return IoError::NO_ERROR;
}

bool Win32File::close()
{
    if (descriptor_ < 0)
        return false;
    int result = ::close(descriptor_);
    // Cleared even when close fails, so a second call returns false and cannot close a descriptor
    // number that has since been reused.
    descriptor_ = -1;
    return result == 0;
}

bool Win32File::seek(int64_t position)
{
    if (!isOpen() || position < 0)
        return false;
    position_ = position;
    return true;
}

bool Win32File::skip(int64_t distance)
{
    if (!isOpen())
        return false;
    // Rearranged so that the check itself cannot overflow. position_ is never negative, so adding
    // a negative distance cannot underflow.
    if (distance > 0 ? position_ > INT64_MAX - distance : position_ + distance < 0)
        return false;
    position_ += distance;
    return true;
}

std::size_t Win32File::read(void* buffer, std::size_t byteCount)
{
    // A request whose end would pass INT64_MAX is refused whole, not shortened. A result of 0 can
    // therefore also mean a closed file, the end of the file or an error.
    if (!isOpen() || byteCount > static_cast<uint64_t>(INT64_MAX - position_))
        return 0;
    std::size_t done = transferAll(::pread, descriptor_, static_cast<char*>(buffer), byteCount, position_);
    position_ += static_cast<int64_t>(done);
    return done;
}

std::size_t Win32File::write(const void* buffer, std::size_t byteCount)
{
    if (!isOpen() || byteCount > static_cast<uint64_t>(INT64_MAX - position_))
        return 0;
    std::size_t done =
        transferAll(::pwrite, descriptor_, static_cast<const char*>(buffer), byteCount, position_);
    // After a short write the position stands just behind the bytes that were written.
    position_ += static_cast<int64_t>(done);
    return done;
}

bool Win32File::sync()
{
    if (!isOpen())
        return false;
    int result = 0;
    // A signal may interrupt the call before it finishes, so it is repeated; other errors end the
    // loop.
    do {
        result = ::fdatasync(descriptor_);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Leaves position_ alone: after shortening, it may lie beyond the new end until the caller seeks.
bool Win32File::truncate(int64_t byteCount)
{
    if (!isOpen() || byteCount < 0)
        return false;
    int result = 0;
    do {
        result = ::ftruncate(descriptor_, byteCount);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}
