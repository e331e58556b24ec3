#include "DiskIO/SoundfileHeaderChecks.h"

#include "DiskIO/ChunkCursor.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/Soundfile.h"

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
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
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
