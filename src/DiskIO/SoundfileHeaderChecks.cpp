#include "DiskIO/SoundfileHeaderChecks.h"

#include "DiskIO/ChunkCursor.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/Soundfile.h"
#include "Portable/Foundation/Assert.h"

#include <cmath>

namespace {

// The smallest streaming buffer the settings allow: a frame must fit in one
// buffer. With at most MAXIMUM_CHANNEL_COUNT channels of at most 4 bytes
// every accepted frame does, so the limit needs no check at run time.
constexpr int SMALLEST_IO_BUFFER_CAPACITY = 32 * 1024;
static_assert(MAXIMUM_CHANNEL_COUNT * 4 <= SMALLEST_IO_BUFFER_CAPACITY);

} // namespace

IoError::ErrorCode checkHeaderNumbers(int channelCount, double sampleRate, int sampleFormat)
{
    if (channelCount <= 0)
        return IoError::MALFORMED_FORMAT;
    if (channelCount > MAXIMUM_CHANNEL_COUNT)
        return IoError::FORMAT_NOT_SUPPORTED;
    // Below one frame a second no file is sound, and durations and frame
    // counts derived from the rate would overflow.
    if (!std::isfinite(sampleRate) || sampleRate < 1.0)
        return IoError::MALFORMED_FORMAT;
    double bytesPerSecond = sampleRate * Soundfile::bytesPerSample(sampleFormat) * channelCount;
    if (bytesPerSecond > 2147483647.0)
        return IoError::FORMAT_NOT_SUPPORTED;
    return IoError::NO_ERROR;
}

uint32_t clampFrameCountToFile(ChunkCursor& cursor, uint32_t dataStart, uint32_t declaredFrames,
                               int frameSize)
{
    uint64_t frameBytes = static_cast<uint64_t>(frameSize);
    uint64_t present = cursor.countBytesPresent(dataStart, declaredFrames * frameBytes);
    return static_cast<uint32_t>(present / frameBytes);
}

int significantBitsForFormat(int sampleFormat)
{
    static const int bits[] = {8, 8, 16, 24, 32, 32};
    int significantBits = sampleFormat >= 0 && sampleFormat <= sfFloat32 ? bits[sampleFormat] : 0;
    VL_ASSERT_MSG(significantBits != 0, "significantBits != 0");
    return significantBits;
}

bool findChunkInAnyOrder(ChunkCursor& cursor, const char code[4], int64_t firstChunk, int byteOrder)
{
    auto find = [&] {
        return byteOrder == sfLittleEndian ? cursor.findRiffChunk(code) : cursor.findChunk(code);
    };
    if (find())
        return true;
    cursor.clearFailure();
    return cursor.seek(firstChunk) && find();
}

bool finishReadingHeader(Soundfile& soundfile, IoError::ErrorCode code)
{
    if (code != IoError::NO_ERROR)
        soundfile.setError(code);
    return true;
}

bool writeNewHeader(File& file, Soundfile& soundfile, const uint8_t* bytes, std::size_t byteCount,
                    int byteOrder)
{
    ChunkCursor cursor(file);
    const uint32_t size = static_cast<uint32_t>(byteCount);
    cursor.writeBytes(bytes, size);
    cursor.seek(4);
    if (byteOrder == sfLittleEndian)
        cursor.writeUInt32LE(size - 8);
    else
        cursor.writeUInt32BE(size - 8);
    if (cursor.failed()) {
        soundfile.setError(IoError::WRITE_ERROR);
        return false;
    }
    return true;
}
