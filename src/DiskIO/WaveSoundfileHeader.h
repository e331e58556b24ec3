#pragma once

#include "DiskIO/SoundfileHeader.h"

#include <cstdint>

// Where the two size fields of one WAVE file lie, as byte offsets from the
// start of the file; the sample data begins 4 bytes after the data size.
class WaveSoundfileHeader : public SoundfileHeader
{
public:
    WaveSoundfileHeader(uint32_t riffSizePos, uint32_t dataSizePos)
        : riffSizePos_(riffSizePos), dataSizePos_(dataSizePos)
    {
    }

    void copyInto(SoundfileHeaderStorage& storage) const override;

    // Writes the RIFF size (counting a pad byte after odd data) and the data
    // size, and a 0 pad byte after odd data. I/O thread.
    IoError::ErrorCode updateSizes(File& file, int frameSize, uint32_t frameCount,
                                   uint64_t trailingBytes = 0) const override;
    uint64_t dataChunkEnd(int frameSize, uint32_t frameCount) const override;
    IoError::ErrorCode readDeclaredLayout(File& file, int frameSize, uint32_t frameCount,
                                          uint64_t& trailingStart, uint64_t& formEnd) const override;

    uint32_t riffSizePos() const { return riffSizePos_; }
    uint32_t dataSizePos() const { return dataSizePos_; }

private:
    uint32_t riffSizePos_;
    uint32_t dataSizePos_;
};
