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
    File::destroy(file_);
}

IoError::ErrorCode SynchronousSoundfileOutputStream::readTrailingChunks(const std::string& path)
{
    trailing_.clear();
    trailingBytesInForm_ = 0;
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
            // appended, say) stay outside it; a form size that does not
            // even reach the data is not trusted, and the form takes all.
            trailingBytesInForm_ = formEnd > start ? std::min(formEnd - start, bytes) : bytes;
        }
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
    const Soundfile::State state = soundfile_.state();
    const std::string path = soundfile_.path().toNativePath();

    if (state == Soundfile::sPendingCreation || (state == Soundfile::sReady && overwrite)) {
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
        IoError::ErrorCode code = readTrailingChunks(path);
        if (code != IoError::NO_ERROR)
            return code;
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
    if (writePosition_ <= int64_t(soundfile_.frameCount()) * frameSize)
        return IoError::NO_ERROR;

    const int64_t position = file_->position();
    const int64_t frameCount = writePosition_ / frameSize;
    // A count the sound file cannot record is as unwritable as a size the
    // header cannot hold.
    if (frameCount > int64_t(UINT32_MAX))
        return IoError::WRITE_ERROR;
    IoError::ErrorCode code = soundfile_.extendFrameCount(*file_, uint32_t(frameCount), trailingBytesInForm_);
    if (code != IoError::NO_ERROR)
        return code;
    if (!trailing_.empty()) {
        // The data has grown over the chunks that followed it: they go after
        // the data again, so that the file is whole after every update.
        const uint64_t end =
            soundfile_.header().dataChunkEnd(soundfile_.frameSize(), soundfile_.frameCount());
        if (end > uint64_t(INT64_MAX) || !file_->seek(int64_t(end)) ||
            file_->write(trailing_.data(), trailing_.size()) != trailing_.size())
            return IoError::WRITE_ERROR;
    }
    if (!file_->seek(position))
        return IoError::SEEK_ERROR;
    return IoError::NO_ERROR;
}
