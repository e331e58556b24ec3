#pragma once

#include <cstdint>

// The disk I/O engine's error codes: what opening, reading and writing sound
// files report. 0 means no error.
struct IoError
{
    enum ErrorCode : int32_t
    {
        NO_ERROR = 0,
        FILE_NOT_FOUND = 1,
        CANNOT_ACCESS_FILE = 2, // in use, protected or locked
        FILE_ALREADY_EXISTS = 3,
        FORMAT_NOT_RECOGNISED = 4,
        MALFORMED_FORMAT = 5,
        FORMAT_NOT_SUPPORTED = 6,
        SEEK_ERROR = 8,
        READ_ERROR = 9,
        WRITE_ERROR = 10,
        OPERATION_TIMED_OUT = 11,
        OTHER_SYSTEM_ERROR = 12,
    };
};
