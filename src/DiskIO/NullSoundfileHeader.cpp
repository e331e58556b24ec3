#include "DiskIO/NullSoundfileHeader.h"

SoundfileHeader::~SoundfileHeader() = default;

const NullSoundfileHeader& NullSoundfileHeader::instance()
{
    static const NullSoundfileHeader header;
    return header;
}

void NullSoundfileHeader::copyInto(SoundfileHeaderStorage& storage) const
{
    storage.emplaceCopy(*this);
}

IoError::ErrorCode NullSoundfileHeader::updateSizes(File&, int, uint32_t) const
{
    return IoError::NO_ERROR;
}
