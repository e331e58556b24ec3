#include "DiskIO/Win32IoError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

IoError::ErrorCode ioErrorFromSystemError(int systemError)
{
    switch (systemError) {
    case ENOENT:
    case ENOTDIR:
        return IoError::FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
        return IoError::CANNOT_ACCESS_FILE;
    case EEXIST:
        return IoError::FILE_ALREADY_EXISTS;
    default:
        return IoError::OTHER_SYSTEM_ERROR;
    }
}

// Sound files are regular files: a folder or a device opens for reading but
// makes no sense to stream from or identify.
int openRegularFile(const std::string& path, int flags, mode_t mode)
{
    int descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, mode);
    if (descriptor < 0) {
        // A FIFO opened for writing without a reader, a socket, a device
        // without its driver: none of them is a regular file.
        if (errno == ENXIO)
            errno = EINVAL;
        return -1;
    }
    struct stat status = {};
    int error = 0;
    if (::fstat(descriptor, &status) != 0)
        error = errno;
    else if (S_ISDIR(status.st_mode))
        error = EISDIR;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    else if ((flags & O_NONBLOCK) == 0) {
        int current = ::fcntl(descriptor, F_GETFL);
        if (current < 0 || ::fcntl(descriptor, F_SETFL, current & ~O_NONBLOCK) != 0)
            error = errno;
    }
    if (error != 0) {
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}
