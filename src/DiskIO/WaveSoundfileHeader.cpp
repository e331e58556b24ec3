#include "DiskIO/WaveSoundfileHeader.h"

#include "DiskIO/ChunkCursor.h"

void WaveSoundfileHeader::copyInto(SoundfileHeaderStorage& storage) const
{
    storage.emplaceCopy(*this);
}

IoError::ErrorCode WaveSoundfileHeader::updateSizes(File& file, int frameSize, uint32_t frameCount) const
{
    const uint64_t dataBytes = static_cast<uint64_t>(frameSize) * frameCount;
    const uint64_t riffSize = dataSizePos_ + dataBytes + (dataBytes & 1) - 4;
    if (dataBytes > UINT32_MAX || riffSize > UINT32_MAX)
        return IoError::WRITE_ERROR;

    ChunkCursor cursor(file);
    cursor.seek(riffSizePos_);
    cursor.writeUInt32LE(static_cast<uint32_t>(riffSize));
    cursor.seek(dataSizePos_);
    cursor.writeUInt32LE(static_cast<uint32_t>(dataBytes));
    if (dataBytes % 2 != 0) {
        // The pad byte belongs to no chunk; it keeps whatever follows aligned.
        const uint8_t pad = 0;
        cursor.skip(static_cast<int64_t>(dataBytes));
        cursor.writeBytes(&pad, 1);
    }
    return cursor.failed() ? IoError::WRITE_ERROR : IoError::NO_ERROR;
}
