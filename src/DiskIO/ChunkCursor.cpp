/*
 * Turns bytes of an open file into header numbers and back, and walks lists of chunks. Seeks,
 * skips, reads and writes go through primitives that test the failure flag before touching the
 * file, so a caller can make a run of calls and check failed() once at the end. Numbers are built
 * from single bytes by shifts, which keeps them independent of the machine's byte order.
 */
#include "DiskIO/ChunkCursor.h"

#include "DiskIO/File.h"

#include <cstring>

bool fourCCEquals(const char* a, const char* b)
{
    return std::memcmp(a, b, 4) == 0;
}

int64_t ChunkCursor::position() const
{
    return file_.position();
}

bool ChunkCursor::seek(int64_t position)
{
    if (!failed_ && !file_.seek(position))
        failed_ = true;
    return !failed_;
}

bool ChunkCursor::skip(int64_t distance)
{
    if (!failed_ && !file_.skip(distance))
        failed_ = true;
    return !failed_;
}

bool ChunkCursor::readBytes(void* bytes, uint32_t byteCount)
{
    if (failed_ || file_.read(bytes, byteCount) != byteCount)
        failed_ = true;
    return !failed_;
}

uint32_t ChunkCursor::readUInt32BE()
{
    unsigned char b[4];
    // A 0 can also be a genuine value in the file; only failed() tells the two apart.
    if (!readBytes(b, 4))
        return 0;
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

uint16_t ChunkCursor::readUInt16BE()
{
    unsigned char b[2];
    if (!readBytes(b, 2))
        return 0;
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t ChunkCursor::readUInt32LE()
{
    unsigned char b[4];
    if (!readBytes(b, 4))
        return 0;
    return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0];
}

uint16_t ChunkCursor::readUInt16LE()
{
    unsigned char b[2];
    if (!readBytes(b, 2))
        return 0;
    return static_cast<uint16_t>((b[1] << 8) | b[0]);
}

bool ChunkCursor::readId(char code[4])
{
    return readBytes(code, 4);
}

bool ChunkCursor::writeBytes(const void* bytes, uint32_t byteCount)
{
    if (failed_ || file_.write(bytes, byteCount) != byteCount)
        failed_ = true;
    return !failed_;
}

bool ChunkCursor::writeUInt32BE(uint32_t value)
{
    unsigned char b[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                          static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return writeBytes(b, 4);
}

bool ChunkCursor::writeUInt32LE(uint32_t value)
{
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return writeBytes(b, 4);
}

bool ChunkCursor::skipChunk()
{
    uint32_t size = readUInt32BE();
    if (failed_)
        return false;
    // Bodies are padded to even length: size 5 skips 6 bytes. The sum is 64-bit because size
    // 0xFFFFFFFF plus its pad byte would wrap to 0 in 32 bits.
    return skip(int64_t{size} + (size & 1));
}

bool ChunkCursor::findChunk(const char code[4])
{
    return findChunk(code, false);
}

bool ChunkCursor::findRiffChunk(const char code[4])
{
    return findChunk(code, true);
}

bool ChunkCursor::findChunk(const char code[4], bool littleEndian)
{
    for (int searched = 0; searched < MAXIMUM_CHUNKS_SEARCHED; ++searched) {
        char id[4];
        if (!readId(id))
            return false;
        if (fourCCEquals(id, code))
            return true;
        uint32_t size = littleEndian ? readUInt32LE() : readUInt32BE();
        // A size reaching past the end of the file need not fail here; the next readId then comes
        // up short and ends the search.
        if (failed_ || !skip(int64_t{size} + (size & 1)))
            return false;
    }
    return false;
}

uint64_t ChunkCursor::countBytesPresent(int64_t start, uint64_t byteCount)
{
    // Works on file_ directly, since a probe past the end is an expected answer and must not set
    // the failure flag.
    auto present = [this, start](uint64_t offset) {
        char byte;
        return file_.seek(start + static_cast<int64_t>(offset)) && file_.read(&byte, 1) == 1;
    };
    if (byteCount == 0 || present(byteCount - 1))
        return byteCount;
    // The byte at low - 1 is present (or low is 0); the byte at high is not.
    uint64_t low = 0;
    uint64_t high = byteCount - 1;
    // With 8 bytes asked for and 5 there, low and high go from 0,7 to 4,7, then 4,5, then 5,5, and
    // the result is 5.
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        if (present(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}
