#pragma once

#include "DiskIO/IoError.h"

// The engine's code for a failed system call, from its errno value: a missing
// file or folder is FILE_NOT_FOUND; refused permission, a read-only file
// system, a busy file and a file locked by another opener are
// CANNOT_ACCESS_FILE; an existing file where a new one was required is
// FILE_ALREADY_EXISTS; anything else is OTHER_SYSTEM_ERROR. Any thread.
IoError::ErrorCode ioErrorFromSystemError(int systemError);

// 0 when the open descriptor names a regular file; else the errno value that
// describes why it cannot be used as one (EISDIR for a folder).
int regularFileError(int descriptor);
