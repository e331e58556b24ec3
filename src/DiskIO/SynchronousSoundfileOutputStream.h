#pragma once

#include "DiskIO/Soundfile.h"
#include "DiskIO/SynchronousOutputStream.h"

#include <cstdint>
#include <string>
#include <vector>

class File;
class IoBuffer;
class SmallObjectAllocator;

// The output stream of a sound file: creates or opens the file, has the
// sound file's format write the header, writes buffers at their positions
// through the system cache, and extends the frame count and the header's
// sizes as data is added. The header's sizes are those of the last
// updateFrameCount.
//
// Appending to a file whose sample data is followed by other chunks (cue
// points, LIST, APPL, ANNO, ...) keeps them byte for byte: they are read when
// the file is opened, and before frames are written where they stand they
// are moved: written after the data the write will make, with the new
// frames that do not lie where the chunks stood, and synced; then the
// header's sizes are rewritten in one write to count the new frames and the
// moved chunks, and synced; and only then do the frames go where the chunks
// were. So a write that is interrupted at any point (the program killed, the
// disk full, a file-size limit) leaves a file whose header describes what is
// there: the chunks whole where it says, and no more sound data than the
// file holds. Only the bytes of an interrupted write that lie where the
// chunks stood may read as the chunks' old bytes.
// A tail larger than MAXIMUM_TRAILING_BYTES is refused (FORMAT_NOT_SUPPORTED)
// rather than overwritten, and so is a tail holding a field the header
// update writes (an AIFF COMM chunk after the sound data).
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
    void terminationRequested() override;
    void terminated() override;

    // Requires a write since open. Leaves the file position where it was.
    IoError::ErrorCode updateFrameCount() override;

private:
    IoError::ErrorCode checkUnchanged(const std::string& path) const;
    IoError::ErrorCode readTrailingChunks(const std::string& path);
    // Writes buffer at filePosition, which reaches beyond the declared
    // data, moving the trailing chunks after it first.
    IoError::ErrorCode writeMovingTrailingChunks(const IoBuffer& buffer, uint32_t filePosition);
    // Moves the trailing chunks after frameCount frames and makes the header
    // declare them; with frames (at filePosition), writes those too, and the
    // sound file then counts frameCount frames.
    IoError::ErrorCode moveTrailingChunks(uint32_t frameCount, const IoBuffer* frames, uint32_t filePosition);
    IoError::ErrorCode writeAt(uint64_t position, const char* bytes, uint64_t count);
    // Rewrites the header's sizes for frameCount frames with one write of
    // the bytes that change, then the pad byte after the data.
    IoError::ErrorCode writeSizes(uint32_t frameCount);

    Soundfile soundfile_;
    // Counted among the sound file's closing writers (see terminated).
    bool closing_ = false;
    File* file_;
    int64_t writePosition_ = INVALID_WRITE_POSITION;
    // The chunks that followed the sample data when the file was opened for
    // appending, how many of their bytes the form holds, where they stand
    // now, and where the file ends. I/O thread.
    std::vector<uint8_t> trailing_;
    uint64_t trailingBytesInForm_ = 0;
    uint64_t trailingPosition_ = 0;
    uint64_t fileEnd_ = 0;
    // The file's bytes before the sample data, which hold every size field.
    std::vector<uint8_t> header_;
};
