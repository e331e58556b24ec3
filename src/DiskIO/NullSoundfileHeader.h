#pragma once

#include "DiskIO/SoundfileHeader.h"

// The header of a sound file that has none yet (not identified, in error, or
// about to be created): it has no size fields to update.
class NullSoundfileHeader : public SoundfileHeader
{
public:
    // The one shared instance, made on first use. Any thread.
    static const NullSoundfileHeader& instance();

    void copyInto(SoundfileHeaderStorage& storage) const override;
    // Write and read nothing and answer 0; no chunks follow its data.
    IoError::ErrorCode updateSizes(File& file, int frameSize, uint32_t frameCount,
                                   uint64_t trailingBytes = 0) const override;
    uint64_t dataChunkEnd(int frameSize, uint32_t frameCount) const override;
    IoError::ErrorCode readDeclaredLayout(File& file, int frameSize, uint32_t frameCount,
                                          uint64_t& trailingStart, uint64_t& formEnd) const override;
};
