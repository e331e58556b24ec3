/*
 * Hands bytes from one thread to another through two atomic indexes, each stored by one side only.
 * A side asks for its regions, uses them, then advances its own index, which shows the bytes or
 * the freed room to the other side. An available count may be out of date, but only too low, as
 * the other thread can only raise it.
 */
#include "Portable/Utility/LockFreeByteRing.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>

// The masks need a power of two: size 8 gives bigMask_ 15 and smallMask_ 7. The limit of 2^30
// keeps twice the size within uint32_t.
LockFreeByteRing::LockFreeByteRing(std::byte* storage, int32_t byteCount)
    : data_(storage), size_(byteCount), bigMask_(static_cast<uint32_t>(byteCount) * 2u - 1u),
      smallMask_(static_cast<uint32_t>(byteCount) - 1u)
{
    VL_ASSERT(storage != nullptr);
    VL_ASSERT(byteCount > 0 && byteCount <= (int32_t{1} << 30));
    VL_ASSERT((byteCount & (byteCount - 1)) == 0);
}

// The acquire load of the other side's index pairs with that side's release
// store: the writer then sees the reader done with freed bytes, and the reader
// sees the bytes the writer stored before publishing them.

int32_t LockFreeByteRing::readAvailable() const
{
    const uint32_t write = writeIndex_.load(std::memory_order_acquire);
    const uint32_t read = readIndex_.load(std::memory_order_relaxed);
    // With size 8, write 1 and read 12 give (1 - 12) & 15 = 5, since unsigned subtraction wraps.
    // Equal indexes mean empty, a distance of 8 means full.
    return static_cast<int32_t>((write - read) & bigMask_);
}

int32_t LockFreeByteRing::writeAvailable() const
{
    const uint32_t read = readIndex_.load(std::memory_order_acquire);
    const uint32_t write = writeIndex_.load(std::memory_order_relaxed);
    return size_ - static_cast<int32_t>((write - read) & bigMask_);
}

LockFreeByteRing::Regions LockFreeByteRing::regionsAt(uint32_t index, int32_t available,
                                                      int32_t maxBytes) const
{
    VL_ASSERT(maxBytes >= 0);
    const int32_t count = std::min(available, maxBytes);
    const int32_t position = static_cast<int32_t>(index & smallMask_);
    Regions regions;
    regions.data1 = data_ + position;
    // With size 8, index 14 and 5 bytes, position is 6: 2 bytes at the end, then 3 from the start.
    if (count > size_ - position) {
        regions.size1 = size_ - position;
        regions.data2 = data_;
        regions.size2 = count - regions.size1;
    } else {
        regions.size1 = count;
    }
    return regions;
}

LockFreeByteRing::Regions LockFreeByteRing::writeRegions(int32_t maxBytes) const
{
    return regionsAt(writeIndex_.load(std::memory_order_relaxed), writeAvailable(), maxBytes);
}

LockFreeByteRing::Regions LockFreeByteRing::readRegions(int32_t maxBytes) const
{
    return regionsAt(readIndex_.load(std::memory_order_relaxed), readAvailable(), maxBytes);
}

void LockFreeByteRing::advanceWriteIndex(int32_t bytes)
{
    // bytes may be less than the regions offered; the rest is offered again next time.
    VL_ASSERT(bytes >= 0 && bytes <= writeAvailable());
    const uint32_t write = writeIndex_.load(std::memory_order_relaxed);
    writeIndex_.store((write + static_cast<uint32_t>(bytes)) & bigMask_, std::memory_order_release);
}

void LockFreeByteRing::advanceReadIndex(int32_t bytes)
{
    VL_ASSERT(bytes >= 0 && bytes <= readAvailable());
    const uint32_t read = readIndex_.load(std::memory_order_relaxed);
    readIndex_.store((read + static_cast<uint32_t>(bytes)) & bigMask_, std::memory_order_release);
}
