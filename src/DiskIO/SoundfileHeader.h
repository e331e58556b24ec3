#pragma once

#include "DiskIO/IoError.h"
#include "DiskIO/PolymorphicInPlaceContainer.h"

#include <cstdint>

class File;
class SoundfileHeader;

// Where a sound file keeps its format's header object: in place, so that
// filling in a sound file on the I/O thread never allocates. 24 bytes hold
// the largest header (a vtable pointer and four 32-bit offsets).
using SoundfileHeaderStorage = PolymorphicInPlaceContainer<SoundfileHeader, 24>;

// The per-file state a format keeps in a sound file: where the size fields of
// that file lie, so that they can be brought up to date as data is written.
// Used on one thread at a time (the I/O thread once the file is in use).
class SoundfileHeader
{
public:
    virtual ~SoundfileHeader();

    // Copy-constructs this header into storage, destroying what it held.
    virtual void copyInto(SoundfileHeaderStorage& storage) const = 0;

    // Rewrites the size fields of a written file for frameCount frames of
    // frameSize bytes, moving the file position. trailingBytes: the bytes of
    // other chunks that the form holds after the sample data (and its pad
    // byte). Returns 0, or WRITE_ERROR when a seek or write fails or a size
    // would not fit its field (nothing is written then). I/O thread.
    virtual IoError::ErrorCode updateSizes(File& file, int frameSize, uint32_t frameCount,
                                           uint64_t trailingBytes = 0) const = 0;

    // The byte offset just after the sample data of frameCount frames and
    // its pad byte: where the chunks that follow the data begin. Any thread.
    virtual uint64_t dataChunkEnd(int frameSize, uint32_t frameCount) const = 0;

    // What an existing file declares beyond its frames: trailingStart, where
    // the chunks after the sample data chunk begin (never before
    // dataChunkEnd of frameCount frames), and formEnd, where the enclosing
    // form ends by its size field (byte offsets from the file start). 0,
    // READ_ERROR, or FORMAT_NOT_SUPPORTED when a field that updateSizes
    // writes lies after the data, among the chunks that an append moves.
    // I/O thread.
    virtual IoError::ErrorCode readDeclaredLayout(File& file, int frameSize, uint32_t frameCount,
                                                  uint64_t& trailingStart, uint64_t& formEnd) const = 0;
};
