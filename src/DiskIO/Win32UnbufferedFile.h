#pragma once

#include "DiskIO/IoError.h"

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A file opened for unbuffered reading (O_DIRECT): the transfers bypass the
// system's page cache, so streaming large sound files does not push the rest
// of the system out of memory. Positions, byte counts and buffers must be
// aligned to 4096 bytes. Where the file system refuses unbuffered access, the
// file is read through the cache instead, with the same results.
//
// Data that is in the page cache already (a file just written, or read by
// another program) is cheaper to copy from there than to read again from the
// device: readIfCached takes it from the cache, and only when every page of
// the range is there, so that streaming still brings nothing into the cache.
//
// Readers share the file with other readers; a file held for writing by a
// Win32File of any process of the program cannot be opened. One thread at a
// time (the I/O thread); not for the audio thread.
class Win32UnbufferedFile
{
public:
    static constexpr std::size_t ALIGNMENT = 4096;

    enum Buffering
    {
        UNBUFFERED_WHERE_POSSIBLE,
        ALWAYS_BUFFERED, // reads through the page cache; for comparison in tests
    };

    explicit Win32UnbufferedFile(Buffering buffering = UNBUFFERED_WHERE_POSSIBLE);
    // Closes the file.
    ~Win32UnbufferedFile();

    Win32UnbufferedFile(const Win32UnbufferedFile&) = delete;
    Win32UnbufferedFile& operator=(const Win32UnbufferedFile&) = delete;

    // Opens an existing file for reading; the file must not be open. 0 on
    // success, else the code of the system's error (ioErrorFromSystemError);
    // CANNOT_ACCESS_FILE when a writer holds the file, OTHER_SYSTEM_ERROR at
    // once for anything but a regular file (a FIFO is never waited on).
    IoError::ErrorCode openForReading(const std::string& path);

    void close();
    bool isOpen() const { return descriptor_ >= 0; }

    // Whether reads bypass the page cache.
    bool isUnbuffered() const { return unbuffered_; }

    // The open descriptor (-1 while closed), for transfers that the caller
    // issues itself with the same alignment rules.
    int descriptor() const { return descriptor_; }

    // Reads byteCount bytes from the byte position into destination. All
    // three must be multiples of 4096 (destination as an address). Returns
    // the number of bytes read, fewer only at the end of the file, or -1 when
    // the read fails or the file is not open.
    int64_t readAt(uint64_t position, void* destination, std::size_t byteCount);

    // Reads the bytes of the vectors (in order) from the byte position
    // through the page cache, when the file is read unbuffered and every
    // page of the range is cached: without waiting for the device and
    // without bringing pages into the cache. Answers the number of bytes
    // read, all of them or those up to the end of the file; -1 when nothing
    // could be had that way (a page not cached, a buffered file, a system
    // without the cache query), and the caller reads unbuffered. The same
    // alignment as readAt.
    int64_t readIfCached(uint64_t position, const iovec* vectors, int vectorCount);

private:
    bool fallBackToBuffered();
    bool wholeRangeCached(uint64_t position, uint64_t byteCount);
    std::optional<uint64_t> cachedFileSize() const;

    Buffering buffering_;
    int descriptor_ = -1;
    // A second descriptor through the page cache, beside an unbuffered one:
    // readIfCached's.
    int cachedDescriptor_ = -1;
    bool unbuffered_ = false;
    // The system answers the cache query (cachestat); cleared at its first
    // refusal.
    bool cacheQueryWorks_ = true;
};
