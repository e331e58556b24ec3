#pragma once

#include "DiskIO/SoundfileHeader.h"

#include <cstdint>

// Where the variable fields of one AIFF or AIFF-C file lie, as byte offsets
// from the start of the file.
class AiffcSoundfileHeader : public SoundfileHeader
{
public:
    AiffcSoundfileHeader(uint32_t formSizePos, uint32_t frameCountPos, uint32_t ssndSizePos,
                         uint32_t dataStart)
        : formSizePos_(formSizePos), frameCountPos_(frameCountPos), ssndSizePos_(ssndSizePos),
          dataStart_(dataStart)
    {
    }

    void copyInto(SoundfileHeaderStorage& storage) const override;

    // Writes the FORM size (counting a pad byte after odd data), the frame
    // count and the SSND size, and a 0 pad byte after odd data. I/O thread.
    IoError::ErrorCode updateSizes(File& file, int frameSize, uint32_t frameCount,
                                   uint64_t trailingBytes = 0) const override;
    uint64_t dataChunkEnd(int frameSize, uint32_t frameCount) const override;
    IoError::ErrorCode readDeclaredLayout(File& file, int frameSize, uint32_t frameCount,
                                          uint64_t& trailingStart, uint64_t& formEnd) const override;

    uint32_t formSizePos() const { return formSizePos_; }
    uint32_t frameCountPos() const { return frameCountPos_; }
    uint32_t ssndSizePos() const { return ssndSizePos_; }
    uint32_t dataStart() const { return dataStart_; }

private:
    uint32_t formSizePos_;
    uint32_t frameCountPos_;
    uint32_t ssndSizePos_;
    uint32_t dataStart_;
};
