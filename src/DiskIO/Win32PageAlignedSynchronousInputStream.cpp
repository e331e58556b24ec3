#include "DiskIO/Win32PageAlignedSynchronousInputStream.h"

#include "DiskIO/IoBuffer.h"
#include "DiskIO/PageAlignedMemory.h"
#include "DiskIO/SoundfileFormat.h"
#include "Portable/Foundation/Assert.h"

#include <linux/aio_abi.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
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

// The contexts of destroyed streams, idle, for the streams made after them:
// destroying a context waits for the system (tens of milliseconds, on the
// thread that destroys the stream), which a sample loader reading file after
// file, or a player closing its streams, would pay for every file. Those
// beyond the pool's room are destroyed.
class IdleContexts
{
public:
    aio_context_t take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_ == 0 ? 0 : contexts_[--count_];
    }

    bool keep(aio_context_t context)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == CAPACITY)
            return false;
        contexts_[count_++] = context;
        return true;
    }

    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    static constexpr std::size_t CAPACITY = 64;
    std::mutex mutex_;
    aio_context_t contexts_[CAPACITY] = {};
    std::size_t count_ = 0;
};

IdleContexts& idleContexts()
{
    static IdleContexts contexts;
    return contexts;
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
    // Every read has ended (close waits for them) and its event has been
    // taken: the context is as good as new, unless the kernel failed it.
    if (context_ != 0 && (contextFailed_ || !idleContexts().keep(context_)))
        ioDestroy(context_);
    freePageAlignedMemory(cachedPage_, PAGE_SIZE);
}

void Win32PageAlignedSynchronousInputStream::checkAgainst(const Soundfile& soundfile)
{
    expected_ = soundfile;
    if (!expected_.isNull() && expected_.fileStampKnown()) {
        expectedSize_ = expected_.fileStampSize();
        expectedModified_ = expected_.fileStampModified();
    }
}

IoError::ErrorCode Win32PageAlignedSynchronousInputStream::open()
{
    // The file may have changed while the stream was closed.
    cachedPagePosition_ = NO_CACHED_PAGE;
    IoError::ErrorCode code = file_.openForReading(path_);
    if (code == IoError::NO_ERROR) {
        code = checkFile();
        if (code != IoError::NO_ERROR)
            file_.close();
    }
    return code;
}

// The open file itself is looked at, not the path: a file replaced under
// its name (a new one moved there) leaves the open one as it was, still
// what the header describes; one rewritten in place changes under it.
IoError::ErrorCode Win32PageAlignedSynchronousInputStream::checkFile()
{
    if (expected_.isNull() || !expected_.fileStampKnown() || expected_.writtenHere())
        return IoError::NO_ERROR;
    struct stat status
    {
    };
    if (::fstat(file_.descriptor(), &status) != 0)
        return IoError::READ_ERROR;
    const auto size = static_cast<uint64_t>(status.st_size);
    const int64_t modified =
        static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    if (size == expectedSize_ && modified == expectedModified_)
        return IoError::NO_ERROR;
    // Touched, or rewritten as it was (another program saving the same
    // layout): the bytes still read as the header says.
    const IoError::ErrorCode code = SoundfileFormat::checkReadsAs(path_, expected_);
    if (code != IoError::NO_ERROR)
        return code;
    expectedSize_ = size;
    expectedModified_ = modified;
    return IoError::NO_ERROR;
}

// The context is had when the device is first asked for data, not at open: a
// new one costs its destruction at last (waiting for the system at the exit
// of the process, if not before), which a stream that finds all its data
// cached never needs to pay.
bool Win32PageAlignedSynchronousInputStream::hasContext()
{
    if (context_ != 0)
        return true;
    if (contextRefused_)
        return false;
    context_ = idleContexts().take();
    if (context_ != 0)
        return true;
    aio_context_t context = 0;
    // Refused (no kernel support, or the system's limit of contexts is
    // reached): every read is then done at once.
    if (ioSetup(MAXIMUM_READS_IN_FLIGHT, &context) != 0) {
        contextRefused_ = true;
        return false;
    }
    context_ = context;
    return true;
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

std::size_t Win32PageAlignedSynchronousInputStream::idleContextCount()
{
    return idleContexts().count();
}

uint32_t Win32PageAlignedSynchronousInputStream::maximumReadsInFlight() const
{
    return contextRefused_ ? 1 : MAXIMUM_READS_IN_FLIGHT;
}

IoError::ErrorCode Win32PageAlignedSynchronousInputStream::read(IoBuffer& buffer, uint32_t filePosition)
{
    VL_ASSERT(count_ == 0);
    beginRead(buffer, filePosition);
    return finishRead();
}

void Win32PageAlignedSynchronousInputStream::prepare(Read& read, IoBuffer& buffer, uint32_t filePosition)
{
    read = Read{};
    read.buffer = &buffer;
    char* const storage = buffer.storage();
    const uint64_t position = uint64_t(filePosition) + dataStart_;
    const uint32_t head = uint32_t(position % PAGE_SIZE);
    uint64_t readPosition = position - head;
    char* dest = storage;
    uint64_t bytesToRead = uint64_t(buffer.size()) + head;
    buffer.setDataPtr(storage + head);

    // The cached page is that of the last read finished; a read begun while
    // others are still going cannot rely on it.
    if (head != 0 && count_ == 0 && int64_t(readPosition) == cachedPagePosition_) {
        std::memcpy(storage, cachedPage_, PAGE_SIZE);
        if (bytesToRead <= PAGE_SIZE) {
            read.complete = true; // all of it was in the cached page
            return;
        }
        readPosition += PAGE_SIZE;
        dest += PAGE_SIZE;
        bytesToRead -= PAGE_SIZE;
    }

    const uint64_t roundedBytes = (bytesToRead + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
    VL_ASSERT_MSG(dest + roundedBytes <= storage + buffer.capacity(),
                  "dest + bytesToRead <= buffer->storage() + buffer->capacity()");
    read.readPosition = readPosition;
    read.destination = dest;
    read.roundedBytes = roundedBytes;
    read.bytesWanted = bytesToRead;
}

// A read whose pages follow those of the transfer being gathered joins it;
// when its first page is the transfer's last (an unaligned boundary between
// two buffers), that page is read once, into the earlier buffer.
bool Win32PageAlignedSynchronousInputStream::joinOpenTransfer(Read& read, uint32_t index)
{
    Transfer* transfer = openTransfer_;
    if (transfer == nullptr || transfer->firstRead + transfer->readCount != index)
        return false;
    iovec& vector = transfer->vectors[transfer->readCount];
    if (read.readPosition == transfer->end) {
        vector.iov_base = read.destination;
        vector.iov_len = read.roundedBytes;
    } else if (read.readPosition + PAGE_SIZE == transfer->end && read.roundedBytes > PAGE_SIZE) {
        read.sharesFirstPage = true;
        vector.iov_base = read.destination + PAGE_SIZE;
        vector.iov_len = read.roundedBytes - PAGE_SIZE;
    } else {
        return false;
    }
    transfer->end = read.readPosition + read.roundedBytes;
    ++transfer->readCount;
    read.transfer = transfer;
    return true;
}

void Win32PageAlignedSynchronousInputStream::startTransfer(Read& read, uint32_t index)
{
    // A transfer starts at a read of its own, so the ring of reads has room
    // for every transfer in flight.
    Transfer& transfer = transfers_[index % MAXIMUM_READS_IN_FLIGHT];
    transfer.firstRead = index;
    transfer.readCount = 1;
    transfer.submitted = false;
    transfer.vectors[0].iov_base = read.destination;
    transfer.vectors[0].iov_len = read.roundedBytes;
    transfer.end = read.readPosition + read.roundedBytes;
    read.transfer = &transfer;
    openTransfer_ = &transfer;
}

void Win32PageAlignedSynchronousInputStream::submitOpenTransfer()
{
    Transfer* transfer = openTransfer_;
    if (transfer == nullptr)
        return;
    openTransfer_ = nullptr;
    transfer->submitted = true;
    const Read& first = readAt(transfer->firstRead);
    // Pages the system holds already are copied at once; the device is not
    // asked to read them again.
    const int64_t cached =
        file_.readIfCached(first.readPosition, transfer->vectors, static_cast<int>(transfer->readCount));
    if (cached >= 0) {
        bytesReadFromCache_ += uint64_t(cached);
        completeTransfer(*transfer, cached);
        return;
    }
    if (hasContext() && submit(*transfer))
        return;
    // Not taken by the kernel: each read is done now, whole.
    for (uint32_t i = 0; i < transfer->readCount; ++i) {
        Read& read = readAt(transfer->firstRead + i);
        read.result = file_.readAt(read.readPosition, read.destination, read.roundedBytes);
        read.complete = true;
    }
}

bool Win32PageAlignedSynchronousInputStream::submit(Transfer& transfer)
{
    const Read& first = readAt(transfer.firstRead);
    iocb request{};
    request.aio_data = reinterpret_cast<uint64_t>(&transfer);
    request.aio_fildes = static_cast<uint32_t>(file_.descriptor());
    request.aio_offset = static_cast<int64_t>(first.readPosition);
    if (transfer.readCount == 1) {
        request.aio_lio_opcode = IOCB_CMD_PREAD;
        request.aio_buf = reinterpret_cast<uint64_t>(first.destination);
        request.aio_nbytes = first.roundedBytes;
    } else {
        request.aio_lio_opcode = IOCB_CMD_PREADV;
        request.aio_buf = reinterpret_cast<uint64_t>(transfer.vectors);
        request.aio_nbytes = transfer.readCount;
    }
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
    const uint32_t index = oldest_ + count_;
    Read& read = readAt(index);
    prepare(read, buffer, filePosition);
    ++count_;
    if (read.complete) {
        // The reads of a transfer follow each other in the ring.
        submitOpenTransfer();
        return;
    }
    if (contextRefused_) {
        const iovec vector{read.destination, read.roundedBytes};
        read.result = file_.readIfCached(read.readPosition, &vector, 1);
        if (read.result >= 0)
            bytesReadFromCache_ += uint64_t(read.result);
        else
            read.result = file_.readAt(read.readPosition, read.destination, read.roundedBytes);
        read.complete = true;
        return;
    }
    if (!joinOpenTransfer(read, index)) {
        submitOpenTransfer();
        startTransfer(read, index);
    }
    if (openTransfer_->readCount == BUFFERS_PER_TRANSFER)
        submitOpenTransfer();
}

// Shares the bytes the kernel read among the transfer's reads, in order.
void Win32PageAlignedSynchronousInputStream::completeTransfer(Transfer& transfer, int64_t result)
{
    uint64_t offset = 0;
    for (uint32_t i = 0; i < transfer.readCount; ++i) {
        Read& read = readAt(transfer.firstRead + i);
        read.complete = true;
        if (result < 0) {
            read.result = result;
            continue;
        }
        const uint64_t length = read.sharesFirstPage ? read.roundedBytes - PAGE_SIZE : read.roundedBytes;
        const uint64_t got = uint64_t(result) > offset ? std::min(uint64_t(result) - offset, length) : 0;
        offset += length;
        if (!read.sharesFirstPage) {
            read.result = int64_t(got);
            continue;
        }
        // The first page arrived as the previous read's last; copied now,
        // while both buffers are still the I/O thread's.
        const Read& previous = readAt(transfer.firstRead + i - 1);
        const char* page = previous.destination + previous.roundedBytes - PAGE_SIZE;
        const int64_t pageBytes =
            std::clamp<int64_t>(previous.result - int64_t(previous.roundedBytes - PAGE_SIZE), 0, PAGE_SIZE);
        std::memcpy(read.destination, page, std::size_t(pageBytes));
        read.result = pageBytes == int64_t(PAGE_SIZE) ? int64_t(PAGE_SIZE + got) : pageBytes;
    }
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
        contextFailed_ = true;
        for (uint32_t i = 0; i < count_; ++i) {
            Read& read = readAt(oldest_ + i);
            if (!read.complete) {
                read.result = -EIO;
                read.complete = true;
            }
        }
        return;
    }
    for (int i = 0; i < count; ++i)
        completeTransfer(*reinterpret_cast<Transfer*>(events[i].data), events[i].res);
}

IoError::ErrorCode Win32PageAlignedSynchronousInputStream::finishRead()
{
    VL_ASSERT(count_ > 0);
    Read& read = readAt(oldest_);
    // Before waiting, whatever has been gathered goes to the device too, so
    // that it is never left idle while the thread waits.
    if (!read.complete)
        submitOpenTransfer();
    while (!read.complete)
        reapCompletions();
    ++oldest_;
    --count_;
    return finish(read);
}

IoError::ErrorCode Win32PageAlignedSynchronousInputStream::finish(Read& read)
{
    if (read.roundedBytes == 0)
        return IoError::NO_ERROR;

    int64_t bytesRead = read.result;
    if (bytesRead < 0) {
        // Some file systems take unbuffered access at open and refuse it at
        // the first transfer; the synchronous read falls back to the page
        // cache, and answers for real failures.
        bytesRead = file_.readAt(read.readPosition, read.destination, read.roundedBytes);
    } else if (uint64_t(bytesRead) < read.roundedBytes && bytesRead % PAGE_SIZE == 0) {
        // A transfer cut at a page boundary is not necessarily the end of the
        // file: the rest is read synchronously, which finds out.
        int64_t more = file_.readAt(read.readPosition + uint64_t(bytesRead), read.destination + bytesRead,
                                    read.roundedBytes - uint64_t(bytesRead));
        bytesRead = more < 0 ? more : bytesRead + more;
    }
    if (bytesRead < 0) {
        cachedPagePosition_ = NO_CACHED_PAGE;
        return IoError::READ_ERROR;
    }
    if (uint64_t(bytesRead) < read.roundedBytes) {
        // The end of the file: the rest reads as silence, and the partial
        // last page is not kept, since the file may still grow.
        std::memset(read.destination + bytesRead, 0, read.roundedBytes - uint64_t(bytesRead));
        cachedPagePosition_ = NO_CACHED_PAGE;
    } else if (read.roundedBytes != read.bytesWanted) {
        std::memcpy(cachedPage_, read.destination + read.roundedBytes - PAGE_SIZE, PAGE_SIZE);
        cachedPagePosition_ = int64_t(read.readPosition + read.roundedBytes - PAGE_SIZE);
    }
    // After the data has arrived: a rewrite that began before or during the
    // read shows by now.
    const IoError::ErrorCode code = checkFile();
    if (code != IoError::NO_ERROR)
        cachedPagePosition_ = NO_CACHED_PAGE;
    return code;
}
