#include "DiskIO/Win32IoError.h"

#include <sys/stat.h>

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
int regularFileError(int descriptor)
{
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    return S_ISREG(status.st_mode) ? 0 : EINVAL;
}
