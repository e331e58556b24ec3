#pragma once

#include "DiskIO/IoError.h"

#include <string>

#include <sys/types.h>

// The engine's code for a failed system call, from its errno value: a missing
// file or folder is FILE_NOT_FOUND; refused permission, a read-only file
// system, a busy file and a file locked by another opener are
// CANNOT_ACCESS_FILE; an existing file where a new one was required is
// FILE_ALREADY_EXISTS; anything else is OTHER_SYSTEM_ERROR. Any thread.
IoError::ErrorCode ioErrorFromSystemError(int systemError);

// Opens path as open(2) does with flags (and mode, for O_CREAT), keeping only
// a regular file, and never waits: the open itself is non-blocking, since a
// FIFO named where a file was expected would wait for ever for a peer, and the
// descriptor is made blocking again once it is known to be a regular file.
// Returns the descriptor, or -1 with errno set: EISDIR for a folder, EINVAL
// for a FIFO, device or socket. Any thread but the audio thread.
int openRegularFile(const std::string& path, int flags, mode_t mode = 0);
