/*
 * Keeps the two size fields of a WAVE file in step with its sample data, and works out where that
 * data ends. The stored offsets come from the format class when a header is read or written. Sizes
 * are computed in 64 bits and then checked against the 32-bit fields.
 */
#include "DiskIO/WaveSoundfileHeader.h"

#include "DiskIO/ChunkCursor.h"

#include <algorithm>

void WaveSoundfileHeader::copyInto(SoundfileHeaderStorage& storage) const
{
    storage.emplaceCopy(*this);
}

IoError::ErrorCode WaveSoundfileHeader::updateSizes(File& file, int frameSize, uint32_t frameCount,
                                                    uint64_t trailingBytes) const
{
    const uint64_t dataBytes = static_cast<uint64_t>(frameSize) * frameCount;
    // The samples start 4 bytes after dataSizePos_, and the RIFF size leaves out the first 8 bytes
    // of the file, hence the -4. With the field at 40 and 1001 data bytes it is 40 + 1001 + 1 - 4
    // = 1038.
    const uint64_t riffSize = dataSizePos_ + dataBytes + (dataBytes & 1) - 4 + trailingBytes;
    // Tested before the first write, so sizes that do not fit leave the file unchanged.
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
        // Writing the data size left the cursor at the first sample, so this skip lands just
        // behind the last one.
        cursor.skip(static_cast<int64_t>(dataBytes));
        cursor.writeBytes(&pad, 1);
    }
    return cursor.failed() ? IoError::WRITE_ERROR : IoError::NO_ERROR;
}

// The offset just past the samples and their pad byte, where a following chunk would start.
uint64_t WaveSoundfileHeader::dataChunkEnd(int frameSize, uint32_t frameCount) const
{
    const uint64_t dataBytes = static_cast<uint64_t>(frameSize) * frameCount;
    return uint64_t{dataSizePos_} + 4 + dataBytes + (dataBytes & 1);
}

IoError::ErrorCode WaveSoundfileHeader::readDeclaredLayout(File& file, int frameSize, uint32_t frameCount,
                                                           uint64_t& trailingStart, uint64_t& formEnd) const
{
    ChunkCursor cursor(file);
    cursor.seek(riffSizePos_);
    const uint32_t riffSize = cursor.readUInt32LE();
    cursor.seek(dataSizePos_);
    const uint32_t dataSize = cursor.readUInt32LE();
    if (cursor.failed())
        return IoError::READ_ERROR;
    // The data chunk may declare a partial frame more than the frames read.
    const uint64_t declaredEnd = uint64_t{dataSizePos_} + 4 + dataSize + (dataSize & 1);
    // The later end wins, so leftover bytes of a partial frame are not taken for trailing chunks.
    // With samples at 44, 1002 declared bytes and 250 frames of 4 bytes, the ends are 1046 and
    // 1044, and 1046 is used.
    trailingStart = std::max(declaredEnd, dataChunkEnd(frameSize, frameCount));
    formEnd = uint64_t{riffSizePos_} + 4 + riffSize;
    return IoError::NO_ERROR;
}
