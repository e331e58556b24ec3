#pragma once

#include "DiskIO/SynchronousInputStream.h"
#include "DiskIO/Win32UnbufferedFile.h"

#include <cstdint>
#include <string>

// The input stream over unbuffered, page-aligned reads: streaming does not
// fill the system's file cache, and a read costs one transfer. The last page
// of each read whose end is not page-aligned is kept, so that the next read,
// which usually begins inside that page, does not read it from disk again.
//
// Buffers come from the engine's page-aligned allocator, whose blocks have
// 8192 bytes of room beyond the largest data size for the unaligned head and
// the rounded-up tail of a transfer.
class Win32PageAlignedSynchronousInputStream : public SynchronousInputStream
{
public:
    static constexpr uint32_t PAGE_SIZE = 4096;

    // path: the native path of the sound file; dataStart: the byte offset of
    // its sample data. Reserves the cached page. Not opened until open().
    // Owner's thread.
    Win32PageAlignedSynchronousInputStream(const std::string& path, uint32_t dataStart);
    ~Win32PageAlignedSynchronousInputStream() override;

    IoError::ErrorCode open() override;
    void close() override;
    bool isOpen() const override;

    // A short read at the end of the file is not an error: the bytes beyond
    // the end read as zeros, so that stale data from a recycled buffer never
    // plays.
    IoError::ErrorCode read(IoBuffer& buffer, uint32_t filePosition) override;

private:
    static constexpr int64_t NO_CACHED_PAGE = -1;

    Win32UnbufferedFile file_;
    std::string path_;
    uint32_t dataStart_;
    char* cachedPage_;
    int64_t cachedPagePosition_ = NO_CACHED_PAGE;
};
