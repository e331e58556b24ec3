#include "DiskIO/SynchronousSoundfileOutputStream.h"

#include "DiskIO/IoBuffer.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/SoundfileHeader.h"
#include "DiskIO/Win32File.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

SynchronousSoundfileOutputStream::SynchronousSoundfileOutputStream(const Soundfile& soundfile,
                                                                   SmallObjectAllocator& arena)
    : soundfile_(soundfile), file_(Win32File::create(arena))
{
}

SynchronousSoundfileOutputStream::SynchronousSoundfileOutputStream(const Soundfile& soundfile, File* file)
    : soundfile_(soundfile), file_(file)
{
    VL_ASSERT(file_ != nullptr && !file_->isOpen());
}

SynchronousSoundfileOutputStream::~SynchronousSoundfileOutputStream()
{
    VL_ASSERT_MSG(!file_->isOpen(), "!file_->isOpen()");
    terminated();
    File::destroy(file_);
}

namespace {

// Where the header's size fields are rewritten first: the file's bytes
// before the sample data, held in memory. What the format writes there
// changes the copy and widens the changed range; anything it writes beyond
// (the pad byte after the data) is kept to be written after.
class HeaderImage final : public File
{
public:
    explicit HeaderImage(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    ~HeaderImage() override = default;

    IoError::ErrorCode open(const std::string&, bool, bool) override { return IoError::OTHER_SYSTEM_ERROR; }
    bool close() override { return true; }
    bool isOpen() const override { return true; }
    int64_t position() const override { return position_; }
    bool seek(int64_t position) override
    {
        if (position < 0)
            return false;
        position_ = position;
        return true;
    }
    bool skip(int64_t distance) override { return seek(position_ + distance); }
    std::size_t read(void*, std::size_t) override { return 0; }
    std::size_t write(const void* buffer, std::size_t byteCount) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        const uint64_t start = uint64_t(position_);
        if (start + byteCount <= bytes_.size()) {
            std::copy(bytes, bytes + byteCount, bytes_.begin() + std::ptrdiff_t(start));
            changedStart_ = std::min(changedStart_, start);
            changedEnd_ = std::max(changedEnd_, start + byteCount);
        } else if (byteCount == 1 && !hasPad_) {
            hasPad_ = true;
            padPosition_ = start;
        } else {
            return 0;
        }
        position_ += int64_t(byteCount);
        return byteCount;
    }
    bool sync() override { return true; }
    bool truncate(int64_t) override { return false; }

    bool changed() const { return changedEnd_ > changedStart_; }
    uint64_t changedStart() const { return changedStart_; }
    uint64_t changedEnd() const { return changedEnd_; }
    bool hasPad() const { return hasPad_; }
    uint64_t padPosition() const { return padPosition_; }

private:
    std::vector<uint8_t>& bytes_;
    int64_t position_ = 0;
    uint64_t changedStart_ = UINT64_MAX;
    uint64_t changedEnd_ = 0;
    bool hasPad_ = false;
    uint64_t padPosition_ = 0;
};

// The header before the sample data is read whole only up to this size;
// beyond it the fields are written one by one.
constexpr uint64_t MAXIMUM_HEADER_IMAGE_BYTES = 1024 * 1024;

// The most frames whose data, with trailingBytes of chunks after it, the
// form's 32-bit size can count. Both formats begin with an 8-byte form
// header whose size counts everything after it.
uint32_t largestCountableFrameCount(const SoundfileHeader& header, int frameSize, uint64_t trailingBytes)
{
    const auto fits = [&](uint32_t frames) {
        return header.dataChunkEnd(frameSize, frames) + trailingBytes <= uint64_t{UINT32_MAX} + 8;
    };
    uint32_t low = 0;
    uint32_t high = UINT32_MAX;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2 + 1;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

} // namespace

// The owner's thread, before the termination is posted to the I/O thread,
// which calls terminated once all is written.
void SynchronousSoundfileOutputStream::terminationRequested()
{
    if (closing_)
        return;
    closing_ = true;
    soundfile_.addClosingWriter();
}

void SynchronousSoundfileOutputStream::terminated()
{
    if (!closing_)
        return;
    closing_ = false;
    soundfile_.removeClosingWriter();
}

// Frames are appended where the header the file had when it was read says
// its data ends. A file that another program has rewritten since (another
// length, width or layout) would have its own data written over and its
// header left wrong: it is identified again, and refused unless it reads
// as it did.
IoError::ErrorCode SynchronousSoundfileOutputStream::checkUnchanged(const std::string& path) const
{
    return SoundfileFormat::checkReadsAs(path, soundfile_);
}

IoError::ErrorCode SynchronousSoundfileOutputStream::readTrailingChunks(const std::string& path)
{
    trailing_.clear();
    trailingBytesInForm_ = 0;
    trailingPosition_ = 0;
    fileEnd_ = 0;
    header_.clear();
    std::error_code error;
    const uint64_t fileSize = std::filesystem::file_size(path, error);
    if (error)
        return IoError::NO_ERROR; // opening the file reports what is wrong

    // The file object of the I/O thread's own, for this one read: the
    // stream's file comes from the owner's arena.
    SmallObjectAllocator arena;
    File* reader = Win32File::create(arena);
    IoError::ErrorCode code = reader->open(path, true, false);
    uint64_t start = 0;
    uint64_t formEnd = 0;
    if (code == IoError::NO_ERROR)
        code = soundfile_.header().readDeclaredLayout(*reader, soundfile_.frameSize(),
                                                      soundfile_.frameCount(), start, formEnd);
    if (code == IoError::NO_ERROR && start < fileSize) {
        const uint64_t bytes = fileSize - start;
        if (bytes > MAXIMUM_TRAILING_BYTES) {
            code = IoError::FORMAT_NOT_SUPPORTED;
        } else {
            trailing_.resize(std::size_t(bytes));
            if (!reader->seek(int64_t(start)) ||
                reader->read(trailing_.data(), trailing_.size()) != trailing_.size()) {
                trailing_.clear();
                code = IoError::READ_ERROR;
            }
            // Bytes beyond the form's declared end (a tag another program
            // appended, say) stay outside it, also when the data is the
            // form's last chunk; a form size that does not even reach the
            // data's end is not trusted, and the form takes all.
            trailingBytesInForm_ = formEnd >= start ? std::min(formEnd - start, bytes) : bytes;
            trailingPosition_ = start;
            fileEnd_ = fileSize;
        }
    }
    const uint64_t headerBytes = soundfile_.dataStart();
    if (code == IoError::NO_ERROR && !trailing_.empty() && headerBytes <= MAXIMUM_HEADER_IMAGE_BYTES) {
        header_.resize(std::size_t(headerBytes));
        if (!reader->seek(0) || reader->read(header_.data(), header_.size()) != header_.size())
            code = IoError::READ_ERROR;
    }
    if (reader->isOpen())
        reader->close();
    File::destroy(reader);
    return code;
}

IoError::ErrorCode SynchronousSoundfileOutputStream::open(bool overwrite)
{
    VL_ASSERT_MSG(!file_->isOpen(), "!file_->isOpen()");
    writePosition_ = INVALID_WRITE_POSITION;
    trailing_.clear();
    trailingBytesInForm_ = 0;
    header_.clear();
    const Soundfile::State state = soundfile_.state();
    const std::string path = soundfile_.path().toNativePath();

    if (state == Soundfile::sPendingCreation || (state == Soundfile::sReady && overwrite)) {
        // Before the first byte: the file on disk changes by our hand from
        // here on, and this sound file's header follows it.
        soundfile_.noteWrittenHere();
        IoError::ErrorCode code = file_->open(path, false, true);
        if (code != IoError::NO_ERROR)
            return code;
        // The header is written anew, so the sound file starts over as one
        // not yet written. Soundfile offers no way back to sPendingCreation;
        // starting over at its own path (sLoading, the unknown format) is
        // the other state from which writing the header makes it ready.
        const SoundfileFormat& format = soundfile_.format();
        if (state == Soundfile::sReady)
            soundfile_.resetForPath(soundfile_.path());
        format.writeHeader(*file_, soundfile_);
        if (soundfile_.state() == Soundfile::sReady)
            return IoError::NO_ERROR;
        file_->close();
        return soundfile_.errorCode();
    }
    if (state == Soundfile::sReady) {
        IoError::ErrorCode code = checkUnchanged(path);
        if (code == IoError::NO_ERROR)
            code = readTrailingChunks(path);
        if (code != IoError::NO_ERROR)
            return code;
        soundfile_.noteWrittenHere();
        return file_->open(path, false, false);
    }
    return IoError::OTHER_SYSTEM_ERROR;
}

void SynchronousSoundfileOutputStream::close()
{
    file_->close();
}

bool SynchronousSoundfileOutputStream::isOpen() const
{
    return file_->isOpen();
}

IoError::ErrorCode SynchronousSoundfileOutputStream::write(const IoBuffer& buffer, uint32_t filePosition,
                                                           bool contiguous)
{
    VL_ASSERT(file_->isOpen());
    VL_ASSERT_MSG(buffer.dataPtr() >= buffer.storage() &&
                      buffer.dataPtr() + buffer.size() <= buffer.storage() + buffer.capacity(),
                  "buffer->dataPtrIsValid()");
    const int64_t frameSize = soundfile_.frameSize();
    VL_ASSERT_MSG(filePosition % frameSize == 0, "buffer->filePosition() % soundfile_.frameSize() == 0");
    VL_ASSERT_MSG(buffer.size() % frameSize == 0, "buffer->size() % soundfile_.frameSize() == 0");
    // Writing past the end would leave a gap of undefined bytes in the data.
    VL_ASSERT(int64_t(filePosition) <=
              std::max(int64_t(soundfile_.frameCount()) * frameSize, writePosition_));

    if (!trailing_.empty()) {
        // Frames beyond the declared data would land on the chunks that
        // follow it: those move first.
        const uint64_t end = uint64_t(filePosition) + buffer.size();
        const uint64_t declared = uint64_t(soundfile_.frameCount()) * uint64_t(frameSize);
        if (end > declared) {
            const IoError::ErrorCode code = end / uint64_t(frameSize) > UINT32_MAX
                                                ? IoError::WRITE_ERROR
                                                : writeMovingTrailingChunks(buffer, filePosition);
            if (code != IoError::NO_ERROR) {
                // After a failure the queue brings the header up to the
                // write position; a first write that failed moving the
                // chunks wrote no frames, so the position stays where the
                // counted frames end and the header as the move left it.
                if (writePosition_ == INVALID_WRITE_POSITION)
                    writePosition_ = int64_t(declared);
                return code;
            }
            writePosition_ = int64_t(end);
            return file_->seek(writePosition_ + int64_t(soundfile_.dataStart())) ? IoError::NO_ERROR
                                                                                 : IoError::SEEK_ERROR;
        }
    }
    if (!contiguous || writePosition_ == INVALID_WRITE_POSITION) {
        writePosition_ = filePosition;
        if (!file_->seek(writePosition_ + int64_t(soundfile_.dataStart())))
            return IoError::SEEK_ERROR;
    } else {
        VL_ASSERT_MSG(int64_t(filePosition) == writePosition_, "buffer->filePosition() == writePosition_");
    }
    if (file_->write(buffer.dataPtr(), buffer.size()) != buffer.size())
        return IoError::WRITE_ERROR;
    writePosition_ += buffer.size();
    return IoError::NO_ERROR;
}

IoError::ErrorCode SynchronousSoundfileOutputStream::updateFrameCount()
{
    VL_ASSERT_MSG(writePosition_ != INVALID_WRITE_POSITION, "writePosition_ != INVALID_WRITE_POSITION");
    const int64_t frameSize = soundfile_.frameSize();
    // With chunks after the data, every write has declared its frames
    // before it wrote them.
    if (writePosition_ <= int64_t(soundfile_.frameCount()) * frameSize)
        return IoError::NO_ERROR;

    const int64_t position = file_->position();
    const int64_t frameCount = writePosition_ / frameSize;
    // Frames beyond what the header can count are as unwritable as a
    // failed write; those before them were written all the same, and are
    // counted, so that a take running into the format's 4 GB keeps them.
    const uint32_t countable =
        largestCountableFrameCount(soundfile_.header(), int(frameSize), trailingBytesInForm_);
    const uint32_t counted = uint32_t(std::min(frameCount, int64_t{countable}));
    if (counted > soundfile_.frameCount()) {
        const IoError::ErrorCode code = soundfile_.extendFrameCount(*file_, counted, trailingBytesInForm_);
        if (code != IoError::NO_ERROR)
            return code;
        if (!file_->seek(position))
            return IoError::SEEK_ERROR;
    }
    return counted < frameCount ? IoError::WRITE_ERROR : IoError::NO_ERROR;
}

IoError::ErrorCode SynchronousSoundfileOutputStream::writeMovingTrailingChunks(const IoBuffer& buffer,
                                                                               uint32_t filePosition)
{
    const SoundfileHeader& header = soundfile_.header();
    const int frameSize = soundfile_.frameSize();
    const uint32_t frameCount = uint32_t((uint64_t(filePosition) + buffer.size()) / uint64_t(frameSize));
    const uint64_t size = trailing_.size();
    const uint64_t from = trailingPosition_;
    const uint64_t to = header.dataChunkEnd(frameSize, frameCount);
    if (to != from && to < from + size && from < to + size) {
        // The new place overlaps the old one: a copy written there would
        // spoil the chunks the header still points at. They go beyond both
        // first, with the header declaring frames up to there for a moment.
        const uint64_t beyond = std::max(from, to) + size;
        const uint64_t dataStart = soundfile_.dataStart();
        const uint64_t further =
            (beyond - std::min(beyond, dataStart) + uint64_t(frameSize) - 1) / uint64_t(frameSize) + 1;
        if (further > UINT32_MAX)
            return IoError::WRITE_ERROR;
        const IoError::ErrorCode code = moveTrailingChunks(uint32_t(further), nullptr, 0);
        if (code != IoError::NO_ERROR)
            return code;
    }
    return moveTrailingChunks(frameCount, &buffer, filePosition);
}

IoError::ErrorCode SynchronousSoundfileOutputStream::writeAt(uint64_t position, const char* bytes,
                                                             uint64_t count)
{
    if (count == 0)
        return IoError::NO_ERROR;
    if (position > uint64_t(INT64_MAX) || !file_->seek(int64_t(position)))
        return IoError::SEEK_ERROR;
    return file_->write(bytes, std::size_t(count)) == count ? IoError::NO_ERROR : IoError::WRITE_ERROR;
}

IoError::ErrorCode SynchronousSoundfileOutputStream::moveTrailingChunks(uint32_t frameCount,
                                                                        const IoBuffer* frames,
                                                                        uint32_t filePosition)
{
    const uint64_t to = soundfile_.header().dataChunkEnd(soundfile_.frameSize(), frameCount);
    const uint64_t end = to + trailing_.size();
    if (end > uint64_t(INT64_MAX))
        return IoError::WRITE_ERROR;
    // The chunks the header points at until it is rewritten, and the bytes
    // of the frames: those outside the chunks go in with the copy, before
    // the header declares them, the others only after.
    const uint64_t heldStart = trailingPosition_;
    const uint64_t heldEnd = trailingPosition_ + trailing_.size();
    const uint64_t framesStart = soundfile_.dataStart() + uint64_t(filePosition);
    const uint64_t framesEnd = frames != nullptr ? framesStart + frames->size() : framesStart;
    const char* data = frames != nullptr ? frames->dataPtr() : nullptr;
    auto framesBetween = [&](uint64_t start, uint64_t stop) {
        start = std::max(start, framesStart);
        stop = std::min(stop, framesEnd);
        return stop > start ? writeAt(start, data + (start - framesStart), stop - start) : IoError::NO_ERROR;
    };

    IoError::ErrorCode code = IoError::NO_ERROR;
    if (to != trailingPosition_)
        code = writeAt(to, reinterpret_cast<const char*>(trailing_.data()), trailing_.size());
    if (code == IoError::NO_ERROR)
        code = framesBetween(0, heldStart);
    if (code == IoError::NO_ERROR)
        code = framesBetween(heldEnd, UINT64_MAX);
    if (code == IoError::NO_ERROR && !file_->sync())
        code = IoError::WRITE_ERROR;
    if (code == IoError::NO_ERROR)
        code = writeSizes(frameCount);
    if (code == IoError::NO_ERROR && !file_->sync())
        code = IoError::WRITE_ERROR;
    if (code != IoError::NO_ERROR) {
        // Whatever reached the file beyond its old end lies outside what the
        // header describes; the file is cut back to where it ended.
        if (end > fileEnd_)
            file_->truncate(int64_t(fileEnd_));
        return code;
    }
    trailingPosition_ = to;
    if (frames == nullptr) {
        fileEnd_ = std::max(fileEnd_, end);
        return IoError::NO_ERROR;
    }
    code = framesBetween(heldStart, heldEnd);
    if (code != IoError::NO_ERROR)
        return code;
    // Nothing after the chunks belongs to the file any more (a copy left
    // further on by an overlapping move).
    if (fileEnd_ > end && !file_->truncate(int64_t(end)))
        return IoError::WRITE_ERROR;
    fileEnd_ = end;
    // The sound file counts what the header now declares; its fields are
    // written again only into the image of the header, or, without one,
    // with the values they already hold.
    if (header_.empty())
        return soundfile_.extendFrameCount(*file_, frameCount, trailingBytesInForm_);
    HeaderImage image(header_);
    return soundfile_.extendFrameCount(image, frameCount, trailingBytesInForm_);
}

IoError::ErrorCode SynchronousSoundfileOutputStream::writeSizes(uint32_t frameCount)
{
    const SoundfileHeader& header = soundfile_.header();
    const int frameSize = soundfile_.frameSize();
    if (header_.empty()) {
        // A header too large to hold: its fields are written one by one.
        return header.updateSizes(*file_, frameSize, frameCount, trailingBytesInForm_);
    }
    HeaderImage image(header_);
    const IoError::ErrorCode code = header.updateSizes(image, frameSize, frameCount, trailingBytesInForm_);
    if (code != IoError::NO_ERROR)
        return code;
    if (image.changed()) {
        const std::size_t count = std::size_t(image.changedEnd() - image.changedStart());
        if (!file_->seek(int64_t(image.changedStart())) ||
            file_->write(header_.data() + image.changedStart(), count) != count)
            return IoError::WRITE_ERROR;
    }
    if (image.hasPad()) {
        const uint8_t pad = 0;
        if (!file_->seek(int64_t(image.padPosition())) || file_->write(&pad, 1) != 1)
            return IoError::WRITE_ERROR;
    }
    return IoError::NO_ERROR;
}
