#include "DiskIO/Win32PageAlignedSynchronousInputStream.h"

#include "DiskIO/IoBuffer.h"
#include "DiskIO/PageAlignedMemory.h"
#include "Portable/Foundation/Assert.h"

#include <cstring>
#include <new>

Win32PageAlignedSynchronousInputStream::Win32PageAlignedSynchronousInputStream(const std::string& path,
                                                                               uint32_t dataStart)
    : path_(path), dataStart_(dataStart),
      cachedPage_(static_cast<char*>(allocatePageAlignedMemory(PAGE_SIZE)))
{
    if (cachedPage_ == nullptr)
        throw std::bad_alloc();
}

Win32PageAlignedSynchronousInputStream::~Win32PageAlignedSynchronousInputStream()
{
    freePageAlignedMemory(cachedPage_, PAGE_SIZE);
}

IoError::ErrorCode Win32PageAlignedSynchronousInputStream::open()
{
    // The file may have changed while the stream was closed.
    cachedPagePosition_ = NO_CACHED_PAGE;
    return file_.openForReading(path_);
}

void Win32PageAlignedSynchronousInputStream::close()
{
    file_.close();
}

bool Win32PageAlignedSynchronousInputStream::isOpen() const
{
    return file_.isOpen();
}

IoError::ErrorCode Win32PageAlignedSynchronousInputStream::read(IoBuffer& buffer, uint32_t filePosition)
{
    VL_ASSERT(isOpen());
    char* const storage = buffer.storage();
    const uint64_t position = uint64_t(filePosition) + dataStart_;
    const uint32_t head = uint32_t(position % PAGE_SIZE);
    uint64_t readPosition = position - head;
    char* dest = storage;
    uint64_t bytesToRead = uint64_t(buffer.size()) + head;
    buffer.setDataPtr(storage + head);

    if (head != 0 && int64_t(readPosition) == cachedPagePosition_) {
        std::memcpy(storage, cachedPage_, PAGE_SIZE);
        if (bytesToRead <= PAGE_SIZE)
            return IoError::NO_ERROR; // all of it was in the cached page
        readPosition += PAGE_SIZE;
        dest += PAGE_SIZE;
        bytesToRead -= PAGE_SIZE;
    }

    const uint64_t roundedBytes = (bytesToRead + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
    VL_ASSERT_MSG(dest + roundedBytes <= storage + buffer.capacity(),
                  "dest + bytesToRead <= buffer->storage() + buffer->capacity()");
    const int64_t bytesRead = file_.readAt(readPosition, dest, roundedBytes);
    if (bytesRead < 0) {
        cachedPagePosition_ = NO_CACHED_PAGE;
        return IoError::READ_ERROR;
    }
    if (uint64_t(bytesRead) < roundedBytes) {
        // The end of the file: the rest reads as silence, and the partial
        // last page is not kept, since the file may still grow.
        std::memset(dest + bytesRead, 0, roundedBytes - uint64_t(bytesRead));
        cachedPagePosition_ = NO_CACHED_PAGE;
    } else if (roundedBytes != bytesToRead) {
        std::memcpy(cachedPage_, dest + roundedBytes - PAGE_SIZE, PAGE_SIZE);
        cachedPagePosition_ = int64_t(readPosition + roundedBytes - PAGE_SIZE);
    }
    return IoError::NO_ERROR;
}
