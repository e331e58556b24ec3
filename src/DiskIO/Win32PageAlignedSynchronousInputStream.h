#pragma once

#include "DiskIO/Soundfile.h"
#include "DiskIO/SynchronousInputStream.h"
#include "DiskIO/Win32UnbufferedFile.h"

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The input stream over unbuffered, page-aligned reads: streaming does not
// fill the system's file cache, and a read costs one transfer. The last page
// of each read whose end is not page-aligned is kept, so that the next read,
// which usually begins inside that page, does not read it from disk again.
//
// An unbuffered read waits for the device, and one small read at a time
// leaves it idle between requests. So up to MAXIMUM_READS_IN_FLIGHT reads are
// kept going at once through the kernel's asynchronous I/O, and the consumer
// converts finished buffers while the next ones are read; reads of adjacent
// ranges are joined, up to BUFFERS_PER_TRANSFER at a time, into one transfer
// of consecutive pages. Where the kernel offers no asynchronous I/O, every
// read is done at once in beginRead. The kernel's context for it is had at
// the first read that needs the device, and kept for later streams when the
// stream is destroyed.
//
// A transfer whose pages are all in the page cache already is copied from
// there at once instead (Win32UnbufferedFile::readIfCached).
//
// Buffers come from the engine's page-aligned allocator, whose blocks have
// 8192 bytes of room beyond the largest data size for the unaligned head and
// the rounded-up tail of a transfer.
class Win32PageAlignedSynchronousInputStream : public SynchronousInputStream
{
public:
    static constexpr uint32_t PAGE_SIZE = 4096;
    static constexpr uint32_t MAXIMUM_READS_IN_FLIGHT = 16;
    static constexpr uint32_t BUFFERS_PER_TRANSFER = 8;

    // path: the native path of the sound file; dataStart: the byte offset of
    // its sample data. Reserves the cached page. Not opened until open().
    // buffering: ALWAYS_BUFFERED reads through the page cache (for
    // comparisons). Owner's thread.
    Win32PageAlignedSynchronousInputStream(
        const std::string& path, uint32_t dataStart,
        Win32UnbufferedFile::Buffering buffering = Win32UnbufferedFile::UNBUFFERED_WHERE_POSSIBLE);
    ~Win32PageAlignedSynchronousInputStream() override;

    // The stream reads the file as soundfile's header says it is. Another
    // program may rewrite or replace the file after its identification;
    // its bytes would then be converted with a header that is not theirs.
    // So when soundfile's size and modification time are known (and no
    // output stream of ours writes the file), the file is compared with
    // them at open and after every read; a file that differs is identified
    // again, and one that no longer reads as soundfile says fails the read
    // (CANNOT_ACCESS_FILE). Owner's thread, before the first open.
    void checkAgainst(const Soundfile& soundfile);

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

    // Whether reads overlap (the kernel's asynchronous I/O is in use, which
    // happens from the first read that needs the device). I/O thread.
    bool overlapsReads() const { return context_ != 0; }

    // How many contexts of destroyed streams are kept idle for new streams.
    // Any thread.
    static std::size_t idleContextCount();

    // The bytes that unbuffered reads took from the page cache, where every
    // page of a transfer was cached already. I/O thread.
    uint64_t bytesReadFromCache() const { return bytesReadFromCache_; }

private:
    static constexpr int64_t NO_CACHED_PAGE = -1;

    struct Transfer;

    // One read between beginRead and finishRead.
    struct Read
    {
        IoBuffer* buffer = nullptr;
        uint64_t readPosition = 0; // page-aligned file position
        char* destination = nullptr;
        uint64_t roundedBytes = 0; // whole pages to read; 0 when the cached page held it all
        uint64_t bytesWanted = 0;  // the part of them that holds data
        int64_t result = 0;        // bytes read, or a negative errno value
        bool complete = false;
        // The first page is the previous read's last one, read by that read
        // in the same transfer and copied when the transfer ends.
        bool sharesFirstPage = false;
        Transfer* transfer = nullptr;
    };

    // One request to the kernel: the pages of up to BUFFERS_PER_TRANSFER
    // reads of adjacent ranges, in order.
    struct Transfer
    {
        uint32_t firstRead = 0; // index in reads_
        uint32_t readCount = 0;
        uint64_t end = 0; // file position after the last page
        bool submitted = false;
        iovec vectors[BUFFERS_PER_TRANSFER] = {};
    };

    Read& readAt(uint32_t index) { return reads_[index % MAXIMUM_READS_IN_FLIGHT]; }
    void prepare(Read& read, IoBuffer& buffer, uint32_t filePosition);
    bool joinOpenTransfer(Read& read, uint32_t index);
    void startTransfer(Read& read, uint32_t index);
    void submitOpenTransfer();
    bool hasContext();
    bool submit(Transfer& transfer);
    void completeTransfer(Transfer& transfer, int64_t result);
    void reapCompletions();
    IoError::ErrorCode finish(Read& read);
    IoError::ErrorCode checkFile();

    Win32UnbufferedFile file_;
    std::string path_;
    uint32_t dataStart_;
    char* cachedPage_;
    int64_t cachedPagePosition_ = NO_CACHED_PAGE;

    // The kernel's asynchronous I/O context (0 when not available), the reads
    // in flight, oldest first, in a ring, and the transfer being gathered.
    unsigned long context_ = 0;
    bool contextRefused_ = false;
    bool contextFailed_ = false;
    Read reads_[MAXIMUM_READS_IN_FLIGHT];
    Transfer transfers_[MAXIMUM_READS_IN_FLIGHT];
    uint32_t oldest_ = 0;
    uint32_t count_ = 0;
    Transfer* openTransfer_ = nullptr;
    uint64_t bytesReadFromCache_ = 0;

    // What checkAgainst was given, and the size and modification time the
    // file had when it last read as that sound file says.
    Soundfile expected_;
    uint64_t expectedSize_ = 0;
    int64_t expectedModified_ = 0;
};
