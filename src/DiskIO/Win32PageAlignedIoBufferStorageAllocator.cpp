#include "DiskIO/Win32PageAlignedIoBufferStorageAllocator.h"

#include "DiskIO/IoBuffer.h"
#include "DiskIO/PageAlignedMemory.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <new>

namespace {

uint32_t roundUpToPages(uint32_t bytes)
{
    uint64_t rounded = (static_cast<uint64_t>(bytes) + PAGE_ALIGNED_MEMORY_PAGE_SIZE - 1) &
                       ~static_cast<uint64_t>(PAGE_ALIGNED_MEMORY_PAGE_SIZE - 1);
    VL_ASSERT(rounded <= UINT32_MAX);
    return static_cast<uint32_t>(rounded);
}

} // namespace

Win32PageAlignedIoBufferStorageAllocator::Win32PageAlignedIoBufferStorageAllocator(uint32_t bufferCapacity)
    : blockSize_(roundUpToPages(bufferCapacity))
{
    VL_ASSERT(blockSize_ > UNALIGNED_TRANSFER_ROOM);
}

Win32PageAlignedIoBufferStorageAllocator::~Win32PageAlignedIoBufferStorageAllocator()
{
    for (char* block : freeBlocks_)
        freePageAlignedMemory(block, blockSize_);
}

bool Win32PageAlignedIoBufferStorageAllocator::allocate(IoBuffer& buffer)
{
    VL_ASSERT_MSG(buffer.size() <= maxDataSize(), "buffer->size() <= maxDataSize()");
    char* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!freeBlocks_.empty()) {
            block = freeBlocks_.back();
            freeBlocks_.pop_back();
        }
    }
    if (block == nullptr) {
        block = static_cast<char*>(allocatePageAlignedMemory(blockSize_));
        if (block == nullptr)
            return false;
        if (!makeRoomForOneMoreBlock()) {
            freePageAlignedMemory(block, blockSize_);
            return false;
        }
    }
    buffer.setStorage(block, blockSize_);
    buffer.setDataPtr(block);
    return true;
}

bool Win32PageAlignedIoBufferStorageAllocator::makeRoomForOneMoreBlock()
{
    // Room on the free list for every block, so that release never
    // allocates: buffers may be released on the audio thread, which must not
    // wait while memory is sought either. A larger list is made outside the
    // lock, twice as long each time, and only the pointers move under it.
    std::vector<char*> larger;
    for (;;) {
        std::size_t wanted = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (freeBlocks_.capacity() > blockCount_) {
                ++blockCount_;
                return true;
            }
            if (larger.capacity() > blockCount_) {
                larger.assign(freeBlocks_.begin(), freeBlocks_.end());
                freeBlocks_.swap(larger);
                ++blockCount_;
                break;
            }
            // Short of room; another thread may also have added blocks since
            // larger was made.
            wanted = std::max<std::size_t>(2 * freeBlocks_.capacity(), blockCount_ + 1);
        }
        try {
            larger.reserve(wanted);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true; // the old list is freed here, outside the lock
}

void Win32PageAlignedIoBufferStorageAllocator::release(IoBuffer& buffer)
{
    char* block = buffer.storage();
    VL_ASSERT(block != nullptr && buffer.capacity() == blockSize_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        freeBlocks_.push_back(block);
    }
    buffer.setStorage(nullptr, 0);
}
