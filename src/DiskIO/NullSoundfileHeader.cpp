/*
 * Answers for a sound file without a header, using constants only and touching no file.
 */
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

IoError::ErrorCode NullSoundfileHeader::updateSizes(File&, int, uint32_t, uint64_t) const
{
    return IoError::NO_ERROR;
}

uint64_t NullSoundfileHeader::dataChunkEnd(int, uint32_t) const
{
    // The largest value stands for "no end", as no position can exceed it.
    return UINT64_MAX;
}

IoError::ErrorCode NullSoundfileHeader::readDeclaredLayout(File&, int, uint32_t, uint64_t& trailingStart,
                                                           uint64_t& formEnd) const
{
    // Both outputs are set although nothing is read, so NO_ERROR never leaves them uninitialised.
    trailingStart = UINT64_MAX;
    formEnd = UINT64_MAX;
    return IoError::NO_ERROR;
}
