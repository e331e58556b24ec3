#pragma once

#include <cstdint>

class File;

// Reads and writes the numbers and chunk codes of the AIFF and WAVE headers
// on an open file, with a sticky failure flag: once an operation has failed,
// the flag stays set, and each operation answers whether the flag is still
// clear. Chunk searches give up after MAXIMUM_CHUNKS_SEARCHED chunks, so a
// file made of many tiny chunks cannot hold up the I/O thread.
class ChunkCursor
{
public:
    static constexpr int MAXIMUM_CHUNKS_SEARCHED = 4096;

    explicit ChunkCursor(File& file) : file_(file) {}

    File& file() const { return file_; }
    bool failed() const { return failed_; }
    // Clears the flag, for a search that starts over.
    void clearFailure() { failed_ = false; }
    // The file position.
    int64_t position() const;

    bool seek(int64_t position);
    bool skip(int64_t distance);

    // A short read sets the flag and gives 0.
    uint32_t readUInt32BE();
    uint16_t readUInt16BE();
    uint32_t readUInt32LE();
    uint16_t readUInt16LE();
    // Reads 4 bytes into code; a short read sets the flag.
    bool readId(char code[4]);
    // Reads byteCount bytes; a short read sets the flag.
    bool readBytes(void* bytes, uint32_t byteCount);

    // A short write sets the flag.
    bool writeUInt32BE(uint32_t value);
    bool writeUInt32LE(uint32_t value);
    bool writeBytes(const void* bytes, uint32_t byteCount);

    // Reads a big-endian chunk size and skips the body with its pad byte.
    bool skipChunk();
    // Reads chunk codes from the position, skipping other chunks, until one
    // equals code: true, positioned on that chunk's size field. False when the
    // flag is set (end of file) or too many chunks were passed.
    bool findChunk(const char code[4]);
    // As findChunk for RIFF files: little-endian sizes.
    bool findRiffChunk(const char code[4]);

    // How many of the byteCount bytes from start are in the file: byteCount
    // when its last byte is there, else the length up to the end of the file,
    // found by a binary search of one-byte reads. Leaves the position
    // unspecified and the flag as it was.
    uint64_t countBytesPresent(int64_t start, uint64_t byteCount);

private:
    bool findChunk(const char code[4], bool littleEndian);

    File& file_;
    bool failed_ = false;
};

// Whether two 4-byte codes are equal, byte by byte.
bool fourCCEquals(const char* a, const char* b);
