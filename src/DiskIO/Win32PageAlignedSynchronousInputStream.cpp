#include "DiskIO/Win32PageAlignedSynchronousInputStream.h"

#include "DiskIO/IoBuffer.h"
#include "DiskIO/PageAlignedMemory.h"
#include "Portable/Foundation/Assert.h"

#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// The kernel's asynchronous I/O through its system calls; glibc has no
// wrappers for them.
int ioSetup(unsigned events, aio_context_t* context)
{
    return static_cast<int>(::syscall(SYS_io_setup, events, context));
}

int ioDestroy(aio_context_t context)
{
    return static_cast<int>(::syscall(SYS_io_destroy, context));
}

int ioSubmit(aio_context_t context, long count, iocb** requests)
{
    return static_cast<int>(::syscall(SYS_io_submit, context, count, requests));
}

int ioGetEvents(aio_context_t context, long minimum, long maximum, io_event* events)
{
    return static_cast<int>(::syscall(SYS_io_getevents, context, minimum, maximum, events, nullptr));
}

} // namespace

Win32PageAlignedSynchronousInputStream::Win32PageAlignedSynchronousInputStream(
    const std::string& path, uint32_t dataStart, Win32UnbufferedFile::Buffering buffering)
    : file_(buffering), path_(path), dataStart_(dataStart),
      cachedPage_(static_cast<char*>(allocatePageAlignedMemory(PAGE_SIZE)))
{
    if (cachedPage_ == nullptr)
        throw std::bad_alloc();
}

Win32PageAlignedSynchronousInputStream::~Win32PageAlignedSynchronousInputStream()
{
    close();
    if (context_ != 0)
        ioDestroy(context_);
    freePageAlignedMemory(cachedPage_, PAGE_SIZE);
}

IoError::ErrorCode Win32PageAlignedSynchronousInputStream::open()
{
    // The file may have changed while the stream was closed.
    cachedPagePosition_ = NO_CACHED_PAGE;
    IoError::ErrorCode code = file_.openForReading(path_);
    if (code == IoError::NO_ERROR && !contextTried_) {
        contextTried_ = true;
        aio_context_t context = 0;
        // Refused (no kernel support, or the system's limit of contexts is
        // reached): every read is then done at once.
        if (ioSetup(MAXIMUM_READS_IN_FLIGHT, &context) == 0)
            context_ = context;
    }
    return code;
}

void Win32PageAlignedSynchronousInputStream::close()
{
    // The buffers of reads still going belong to the kernel until they end.
    while (count_ > 0)
        finishRead();
    file_.close();
}

bool Win32PageAlignedSynchronousInputStream::isOpen() const
{
    return file_.isOpen();
}

uint32_t Win32PageAlignedSynchronousInputStream::maximumReadsInFlight() const
{
    return context_ != 0 ? MAXIMUM_READS_IN_FLIGHT : 1;
}

IoError::ErrorCode Win32PageAlignedSynchronousInputStream::read(IoBuffer& buffer, uint32_t filePosition)
{
    VL_ASSERT(count_ == 0);
    beginRead(buffer, filePosition);
    return finishRead();
}

void Win32PageAlignedSynchronousInputStream::prepare(Transfer& transfer, IoBuffer& buffer,
                                                     uint32_t filePosition)
{
    char* const storage = buffer.storage();
    const uint64_t position = uint64_t(filePosition) + dataStart_;
    const uint32_t head = uint32_t(position % PAGE_SIZE);
    uint64_t readPosition = position - head;
    char* dest = storage;
    uint64_t bytesToRead = uint64_t(buffer.size()) + head;
    buffer.setDataPtr(storage + head);

    // The cached page is that of the last read finished; a read begun while
    // others are still going cannot rely on it and reads the page again.
    if (head != 0 && count_ == 0 && int64_t(readPosition) == cachedPagePosition_) {
        std::memcpy(storage, cachedPage_, PAGE_SIZE);
        if (bytesToRead <= PAGE_SIZE) {
            transfer = Transfer{};
            transfer.complete = true; // all of it was in the cached page
            return;
        }
        readPosition += PAGE_SIZE;
        dest += PAGE_SIZE;
        bytesToRead -= PAGE_SIZE;
    }

    const uint64_t roundedBytes = (bytesToRead + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
    VL_ASSERT_MSG(dest + roundedBytes <= storage + buffer.capacity(),
                  "dest + bytesToRead <= buffer->storage() + buffer->capacity()");
    transfer.readPosition = readPosition;
    transfer.destination = dest;
    transfer.roundedBytes = roundedBytes;
    transfer.bytesWanted = bytesToRead;
    transfer.result = 0;
    transfer.complete = false;
}

bool Win32PageAlignedSynchronousInputStream::submit(Transfer& transfer)
{
    if (context_ == 0)
        return false;
    iocb request{};
    request.aio_data = reinterpret_cast<uint64_t>(&transfer);
    request.aio_lio_opcode = IOCB_CMD_PREAD;
    request.aio_fildes = static_cast<uint32_t>(file_.descriptor());
    request.aio_buf = reinterpret_cast<uint64_t>(transfer.destination);
    request.aio_nbytes = transfer.roundedBytes;
    request.aio_offset = static_cast<int64_t>(transfer.readPosition);
    iocb* requests[1] = {&request};
    int submitted;
    do
        submitted = ioSubmit(context_, 1, requests);
    while (submitted < 0 && errno == EINTR);
    return submitted == 1;
}

void Win32PageAlignedSynchronousInputStream::beginRead(IoBuffer& buffer, uint32_t filePosition)
{
    VL_ASSERT(isOpen() && count_ < maximumReadsInFlight());
    Transfer& transfer = transfers_[(oldest_ + count_) % MAXIMUM_READS_IN_FLIGHT];
    prepare(transfer, buffer, filePosition);
    ++count_;
    if (transfer.complete || submit(transfer))
        return;
    // Not taken by the kernel (no context, or it refused the request): read
    // now.
    transfer.result = file_.readAt(transfer.readPosition, transfer.destination, transfer.roundedBytes);
    transfer.complete = true;
}

void Win32PageAlignedSynchronousInputStream::reapCompletions()
{
    io_event events[MAXIMUM_READS_IN_FLIGHT];
    int count = ioGetEvents(context_, 1, MAXIMUM_READS_IN_FLIGHT, events);
    if (count < 0) {
        if (errno == EINTR)
            return;
        // The context is unusable: what is still going cannot be waited for
        // any more. Every read in flight is marked as failed, so that finish
        // reads it again synchronously.
        for (uint32_t i = 0; i < count_; ++i) {
            Transfer& transfer = transfers_[(oldest_ + i) % MAXIMUM_READS_IN_FLIGHT];
            if (!transfer.complete) {
                transfer.result = -EIO;
                transfer.complete = true;
            }
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        auto* transfer = reinterpret_cast<Transfer*>(events[i].data);
        transfer->result = events[i].res;
        transfer->complete = true;
    }
}

IoError::ErrorCode Win32PageAlignedSynchronousInputStream::finishRead()
{
    VL_ASSERT(count_ > 0);
    Transfer& transfer = transfers_[oldest_];
    while (!transfer.complete)
        reapCompletions();
    oldest_ = (oldest_ + 1) % MAXIMUM_READS_IN_FLIGHT;
    --count_;
    return finish(transfer);
}

IoError::ErrorCode Win32PageAlignedSynchronousInputStream::finish(Transfer& transfer)
{
    if (transfer.roundedBytes == 0)
        return IoError::NO_ERROR;

    int64_t bytesRead = transfer.result;
    if (bytesRead < 0) {
        // Some file systems take unbuffered access at open and refuse it at
        // the first transfer; the synchronous read falls back to the page
        // cache, and answers for real failures.
        bytesRead = file_.readAt(transfer.readPosition, transfer.destination, transfer.roundedBytes);
    } else if (uint64_t(bytesRead) < transfer.roundedBytes && bytesRead % PAGE_SIZE == 0) {
        // A transfer cut at a page boundary is not necessarily the end of the
        // file: the rest is read synchronously, which finds out.
        int64_t more = file_.readAt(transfer.readPosition + uint64_t(bytesRead),
                                    transfer.destination + bytesRead, transfer.roundedBytes - uint64_t(bytesRead));
        bytesRead = more < 0 ? more : bytesRead + more;
    }
    if (bytesRead < 0) {
        cachedPagePosition_ = NO_CACHED_PAGE;
        return IoError::READ_ERROR;
    }
    if (uint64_t(bytesRead) < transfer.roundedBytes) {
        // The end of the file: the rest reads as silence, and the partial
        // last page is not kept, since the file may still grow.
        std::memset(transfer.destination + bytesRead, 0, transfer.roundedBytes - uint64_t(bytesRead));
        cachedPagePosition_ = NO_CACHED_PAGE;
    } else if (transfer.roundedBytes != transfer.bytesWanted) {
        std::memcpy(cachedPage_, transfer.destination + transfer.roundedBytes - PAGE_SIZE, PAGE_SIZE);
        cachedPagePosition_ = int64_t(transfer.readPosition + transfer.roundedBytes - PAGE_SIZE);
    }
    return IoError::NO_ERROR;
}
