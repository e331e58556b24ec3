#pragma once

#include <cstdint>

// One I/O buffer as the prefetch and write queues carry it: a page-aligned
// block of storage from an IoBufferStorageAllocator, and the useful bytes in
// it, which may begin after an unaligned head. Storage and capacity are null
// and 0 while no block is attached. Used by one thread at a time.
class IoBuffer
{
public:
    // Start of the page-aligned block, or null.
    char* storage() const { return storage_; }
    // The block size in bytes.
    uint32_t capacity() const { return capacity_; }
    // Where the useful bytes begin inside the block.
    char* dataPtr() const { return dataPtr_; }
    // The number of useful bytes.
    uint32_t size() const { return size_; }

    void setStorage(char* storage, uint32_t capacity)
    {
        storage_ = storage;
        capacity_ = capacity;
    }
    void setDataPtr(char* dataPtr) { dataPtr_ = dataPtr; }
    void setSize(uint32_t size) { size_ = size; }

private:
    char* storage_ = nullptr;
    uint32_t capacity_ = 0;
    char* dataPtr_ = nullptr;
    uint32_t size_ = 0;
};
