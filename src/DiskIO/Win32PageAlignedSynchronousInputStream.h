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
// An unbuffered read waits for the device, and one small read at a time
// leaves it idle between requests; so up to MAXIMUM_READS_IN_FLIGHT reads
// are kept going at once through the kernel's asynchronous I/O, and the
// consumer converts finished buffers while the next ones are read. Where the
// kernel offers no asynchronous I/O, every read is done at once in beginRead.
//
// Buffers come from the engine's page-aligned allocator, whose blocks have
// 8192 bytes of room beyond the largest data size for the unaligned head and
// the rounded-up tail of a transfer.
class Win32PageAlignedSynchronousInputStream : public SynchronousInputStream
{
public:
    static constexpr uint32_t PAGE_SIZE = 4096;
    static constexpr uint32_t MAXIMUM_READS_IN_FLIGHT = 8;

    // path: the native path of the sound file; dataStart: the byte offset of
    // its sample data. Reserves the cached page. Not opened until open().
    // buffering: ALWAYS_BUFFERED reads through the page cache (for
    // comparisons). Owner's thread.
    Win32PageAlignedSynchronousInputStream(
        const std::string& path, uint32_t dataStart,
        Win32UnbufferedFile::Buffering buffering = Win32UnbufferedFile::UNBUFFERED_WHERE_POSSIBLE);
    ~Win32PageAlignedSynchronousInputStream() override;

    IoError::ErrorCode open() override;
    void close() override;
    bool isOpen() const override;

    // A short read at the end of the file is not an error: the bytes beyond
    // the end read as zeros, so that stale data from a recycled buffer never
    // plays.
    IoError::ErrorCode read(IoBuffer& buffer, uint32_t filePosition) override;

    uint32_t maximumReadsInFlight() const override;
    uint32_t readsInFlight() const override { return count_; }
    void beginRead(IoBuffer& buffer, uint32_t filePosition) override;
    IoError::ErrorCode finishRead() override;

    // Whether reads overlap (the kernel's asynchronous I/O is in use). I/O
    // thread, once open.
    bool overlapsReads() const { return context_ != 0; }

private:
    static constexpr int64_t NO_CACHED_PAGE = -1;

    // One read between beginRead and finishRead.
    struct Transfer
    {
        uint64_t readPosition = 0; // page-aligned file position
        char* destination = nullptr;
        uint64_t roundedBytes = 0; // whole pages to read; 0 when the cached page held it all
        uint64_t bytesWanted = 0;  // the part of them that holds data
        int64_t result = 0;        // bytes read, or a negative errno value
        bool complete = false;
    };

    void prepare(Transfer& transfer, IoBuffer& buffer, uint32_t filePosition);
    bool submit(Transfer& transfer);
    void reapCompletions();
    IoError::ErrorCode finish(Transfer& transfer);

    Win32UnbufferedFile file_;
    std::string path_;
    uint32_t dataStart_;
    char* cachedPage_;
    int64_t cachedPagePosition_ = NO_CACHED_PAGE;

    // The kernel's asynchronous I/O context (0 when not available), and the
    // reads in flight, oldest first, in a ring.
    unsigned long context_ = 0;
    bool contextTried_ = false;
    Transfer transfers_[MAXIMUM_READS_IN_FLIGHT];
    uint32_t oldest_ = 0;
    uint32_t count_ = 0;
};
