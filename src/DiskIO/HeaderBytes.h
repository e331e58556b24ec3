/*
 * Appends header fields one after another to a fixed array. The typed puts split a value into
 * bytes by shifting, so the layout does not depend on the machine's byte order, and pass them to
 * putRaw, which alone advances the fill count. No alignment or padding is added, so calls must
 * follow the field order of the file.
 */
#pragma once

#include "Portable/Foundation/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Assembles a new file's header in memory, so that it reaches the file in one
// write. Capacity is fixed; overrunning it is a programming error.
template <std::size_t Capacity>
class HeaderBytes
{
public:
    // Takes exactly 4 characters; a terminating NUL is neither needed nor stored.
    void putId(const char* code) { putRaw(code, 4); }
    void putByte(uint8_t value) { putRaw(&value, 1); }
    void putUInt16BE(uint16_t value)
    {
        uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        putRaw(b, 2);
    }
    void putUInt32BE(uint32_t value)
    {
        uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        putRaw(b, 4);
    }
    void putUInt16LE(uint16_t value)
    {
        uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        putRaw(b, 2);
    }
    void putUInt32LE(uint32_t value)
    {
        uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        putRaw(b, 4);
    }
    void putRaw(const void* bytes, std::size_t count)
    {
        VL_ASSERT(size_ + count <= Capacity);
        std::memcpy(bytes_ + size_, bytes, count);
        // The count is also the offset of the next field within the header.
        size_ += count;
    }

    const uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    uint8_t bytes_[Capacity] = {};
    std::size_t size_ = 0;
};
