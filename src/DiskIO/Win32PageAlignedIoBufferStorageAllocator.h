#pragma once

#include "DiskIO/IoBufferStorageAllocator.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// The engine's buffer storage: blocks of one size, page-aligned and locked
// where the system allows (see PageAlignedMemory.h), recycled through a free
// list and never given back to the system while the allocator lives.
//
// The useful part of a block is 8192 bytes smaller than the block, leaving
// room for the unaligned head and the rounded-up tail of an unbuffered
// transfer. Any thread; the free list is under a mutex of its own, and new
// blocks, and the larger free lists they need, are made outside it. release
// never allocates, so it is safe on the audio thread; allocate is not when
// the free list is empty.
class Win32PageAlignedIoBufferStorageAllocator : public IoBufferStorageAllocator
{
public:
    // bufferCapacity: the requested block size in bytes, rounded up to a
    // multiple of 4096; it must leave a useful part (more than 8192 bytes).
    explicit Win32PageAlignedIoBufferStorageAllocator(uint32_t bufferCapacity);

    // Frees every block on the free list. Blocks still attached to buffers
    // are not touched (their owners must have released them first).
    ~Win32PageAlignedIoBufferStorageAllocator() override;

    Win32PageAlignedIoBufferStorageAllocator(const Win32PageAlignedIoBufferStorageAllocator&) = delete;
    Win32PageAlignedIoBufferStorageAllocator&
    operator=(const Win32PageAlignedIoBufferStorageAllocator&) = delete;

    // Requires buffer.size() <= maxDataSize() (assertion "buffer->size() <=
    // maxDataSize()"). Reuses the most recently released block, else makes a
    // new one; false when the system has no memory for it.
    bool allocate(IoBuffer& buffer) override;
    void release(IoBuffer& buffer) override;

    uint32_t blockSize() const { return blockSize_; }
    // The most useful bytes a buffer may hold: the block size less 8192.
    uint32_t maxDataSize() const { return blockSize_ - UNALIGNED_TRANSFER_ROOM; }

    static constexpr uint32_t UNALIGNED_TRANSFER_ROOM = 8192;

private:
    // Counts one more block, first making the free list long enough to hold
    // them all; false when there is no memory for it.
    bool makeRoomForOneMoreBlock();

    uint32_t blockSize_;
    mutable std::mutex mutex_;
    std::vector<char*> freeBlocks_; // capacity kept at blockCount_ or more
    std::size_t blockCount_ = 0;
};
