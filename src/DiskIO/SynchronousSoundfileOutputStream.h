#pragma once

#include "DiskIO/Soundfile.h"
#include "DiskIO/SynchronousOutputStream.h"

#include <cstdint>
#include <string>
#include <vector>

class File;
class SmallObjectAllocator;

// The output stream of a sound file: creates or opens the file, has the
// sound file's format write the header, writes buffers at their positions
// through the system cache, and extends the frame count and the header's
// sizes as data is added. The header's sizes are those of the last
// updateFrameCount.
//
// Appending to a file whose sample data is followed by other chunks (cue
// points, LIST, APPL, ANNO, ...) keeps them byte for byte: they are read when
// the file is opened and written again after the data at every
// updateFrameCount, with the form's size counting them. A tail larger than
// MAXIMUM_TRAILING_BYTES is refused (FORMAT_NOT_SUPPORTED) rather than
// overwritten.
class SynchronousSoundfileOutputStream : public SynchronousOutputStream
{
public:
    static constexpr int64_t INVALID_WRITE_POSITION = -1;
    static constexpr uint64_t MAXIMUM_TRAILING_BYTES = 16 * 1024 * 1024;

    // soundfile: the sound file to write (held counted). arena: the calling
    // thread's arena, from which the file object is made; the stream must be
    // destroyed on that thread. The file is not opened until open().
    SynchronousSoundfileOutputStream(const Soundfile& soundfile, SmallObjectAllocator& arena);
    // The same over a closed file object made beforehand in the arena of
    // the thread that will destroy the stream; for a stream built on
    // another thread, which must not touch that arena.
    SynchronousSoundfileOutputStream(const Soundfile& soundfile, File* file);
    // Requires the file to be closed; releases the sound file.
    ~SynchronousSoundfileOutputStream() override;

    // A sound file still to be created, or a ready one with overwrite: the
    // file is created anew (replacing an existing one), its header written,
    // and the sound file becomes ready with 0 frames. A ready one without
    // overwrite: the existing file is opened for appending, and the chunks
    // after its sample data are kept. OTHER_SYSTEM_ERROR for a sound file in
    // any other state.
    IoError::ErrorCode open(bool overwrite) override;
    void close() override;
    bool isOpen() const override;

    // filePosition and the buffer's size are whole frames, and the position
    // lies no further than the end of the data already in the file. The
    // first write after open seeks, whatever contiguous says.
    IoError::ErrorCode write(const IoBuffer& buffer, uint32_t filePosition, bool contiguous) override;

    // Requires a write since open. Leaves the file position where it was.
    IoError::ErrorCode updateFrameCount() override;

private:
    IoError::ErrorCode readTrailingChunks(const std::string& path);

    Soundfile soundfile_;
    File* file_;
    int64_t writePosition_ = INVALID_WRITE_POSITION;
    // The chunks that followed the sample data when the file was opened for
    // appending, and how many of their bytes the form held. I/O thread.
    std::vector<uint8_t> trailing_;
    uint64_t trailingBytesInForm_ = 0;
};
