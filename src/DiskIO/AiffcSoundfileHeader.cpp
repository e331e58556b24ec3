#include "DiskIO/AiffcSoundfileHeader.h"

#include "DiskIO/ChunkCursor.h"

#include <algorithm>

void AiffcSoundfileHeader::copyInto(SoundfileHeaderStorage& storage) const
{
    storage.emplaceCopy(*this);
}

IoError::ErrorCode AiffcSoundfileHeader::updateSizes(File& file, int frameSize, uint32_t frameCount,
                                                     uint64_t trailingBytes) const
{
    const uint64_t dataBytes = static_cast<uint64_t>(frameSize) * frameCount;
    const uint64_t ssndSize = dataStart_ + dataBytes - ssndSizePos_ - 4;
    // The pad byte follows the SSND chunk, which ends where the data ends.
    const uint64_t ssndEnd = uint64_t{ssndSizePos_} + 4 + ssndSize;
    const uint64_t formSize = ssndEnd + (ssndSize & 1) + trailingBytes - formSizePos_ - 4;
    if (formSize > UINT32_MAX || ssndSize > UINT32_MAX)
        return IoError::WRITE_ERROR;

    ChunkCursor cursor(file);
    cursor.seek(formSizePos_);
    cursor.writeUInt32BE(static_cast<uint32_t>(formSize));
    cursor.seek(frameCountPos_);
    cursor.writeUInt32BE(frameCount);
    cursor.seek(ssndSizePos_);
    cursor.writeUInt32BE(static_cast<uint32_t>(ssndSize));
    if (ssndSize % 2 != 0) {
        const uint8_t pad = 0;
        cursor.skip(static_cast<int64_t>(ssndSize));
        cursor.writeBytes(&pad, 1);
    }
    return cursor.failed() ? IoError::WRITE_ERROR : IoError::NO_ERROR;
}

uint64_t AiffcSoundfileHeader::dataChunkEnd(int frameSize, uint32_t frameCount) const
{
    const uint64_t dataBytes = static_cast<uint64_t>(frameSize) * frameCount;
    const uint64_t ssndSize = dataStart_ + dataBytes - ssndSizePos_ - 4;
    return uint64_t{ssndSizePos_} + 4 + ssndSize + (ssndSize & 1);
}

IoError::ErrorCode AiffcSoundfileHeader::readDeclaredLayout(File& file, int frameSize, uint32_t frameCount,
                                                            uint64_t& trailingStart, uint64_t& formEnd) const
{
    // A COMM chunk after the sound data is among the chunks that move when
    // frames are appended, and its frame count would be written where the
    // chunk no longer is: such a file is not appended to.
    if (frameCountPos_ > dataStart_)
        return IoError::FORMAT_NOT_SUPPORTED;
    ChunkCursor cursor(file);
    cursor.seek(formSizePos_);
    const uint32_t formSize = cursor.readUInt32BE();
    cursor.seek(ssndSizePos_);
    const uint32_t ssndSize = cursor.readUInt32BE();
    if (cursor.failed())
        return IoError::READ_ERROR;
    // numSampleFrames rules the data; the SSND chunk may declare more.
    const uint64_t declaredEnd = uint64_t{ssndSizePos_} + 4 + ssndSize + (ssndSize & 1);
    trailingStart = std::max(declaredEnd, dataChunkEnd(frameSize, frameCount));
    formEnd = uint64_t{formSizePos_} + 4 + formSize;
    return IoError::NO_ERROR;
}
