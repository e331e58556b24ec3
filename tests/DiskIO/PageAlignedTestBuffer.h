#pragma once

#include "DiskIO/IoBuffer.h"
#include "DiskIO/PageAlignedMemory.h"

#include <cstdint>
#include <cstring>
#include <vector>

// An I/O buffer as the engine's allocator makes it: page-aligned storage with
// 8192 bytes beyond the largest data size. Filled with a marker so that tests
// see which bytes a transfer touched.
class PageAlignedTestBuffer
{
public:
    static constexpr uint32_t CAPACITY = 65536;
    static constexpr uint32_t MAX_DATA_SIZE = CAPACITY - 8192;

    PageAlignedTestBuffer() : storage_(static_cast<char*>(allocatePageAlignedMemory(CAPACITY)))
    {
        buffer_.setStorage(storage_, CAPACITY);
        buffer_.setDataPtr(storage_);
        mark();
    }
    ~PageAlignedTestBuffer() { freePageAlignedMemory(storage_, CAPACITY); }

    PageAlignedTestBuffer(const PageAlignedTestBuffer&) = delete;
    PageAlignedTestBuffer& operator=(const PageAlignedTestBuffer&) = delete;

    void mark() { std::memset(storage_, 0x5A, CAPACITY); }
    IoBuffer& operator*() { return buffer_; }
    IoBuffer* operator->() { return &buffer_; }

    // The useful bytes.
    std::vector<uint8_t> data() const
    {
        auto* p = reinterpret_cast<const uint8_t*>(buffer_.dataPtr());
        return std::vector<uint8_t>(p, p + buffer_.size());
    }
    std::vector<uint8_t> storageBytes(std::size_t from, std::size_t to) const
    {
        return std::vector<uint8_t>(storage_ + from, storage_ + to);
    }

private:
    char* storage_;
    IoBuffer buffer_;
};
