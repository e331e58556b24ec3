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
    // Writes nothing; returns 0.
    IoError::ErrorCode updateSizes(File& file, int frameSize, uint32_t frameCount) const override;
};
