/*
 * Implements the counted handle and the reads and writes of the record behind it. A record starts
 * in sLoading or sPendingCreation, has its fields filled in, and is then published by setReady or
 * setError, whose release store pairs with the acquire load in state(). The format fields are
 * plain members, so a reader on another thread must call state() first and read them only after
 * seeing the published value. The closing-writer count, the written-here flag and the unreadable
 * mark are separate atomics, which lets const handles on other threads change them without
 * touching the state.
 */
#include "DiskIO/Soundfile.h"

#include "DiskIO/NullSoundfileHeader.h"
#include "DiskIO/SharedRepresentationCount.h"
#include "DiskIO/SoundfileContainer.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/SoundfileRepresentation.h"
#include "DiskIO/UnknownSoundfileFormat.h"
#include "Portable/Foundation/Assert.h"

#include <chrono>
#include <cmath>
#include <thread>

SoundfileContainer::~SoundfileContainer() = default;

// format_ starts at the shared unknown format rather than null, so format() can dereference it
// before any identification has run.
SoundfileRepresentation::SoundfileRepresentation(const PortableFilePath& path, SoundfileContainer* container,
                                                 int state)
    : container_(container), state_(state), path_(path), format_(&UnknownSoundfileFormat::instance())
{
}

SoundfileRepresentation::~SoundfileRepresentation() = default;

// The add is unconditional, so the caller must know that the record is alive; one that cannot know
// uses acquireIfAlive.
Soundfile::Soundfile(SoundfileRepresentation* representation) : representation_(representation)
{
    if (representation_ != nullptr) {
        // A record whose count has reached 0 already belongs to its container.
        int previous = representation_->count_.fetch_add(1, std::memory_order_relaxed);
        // fetch_add returns the count before the addition: with two handles in existence previous
        // is 2 and the count becomes 3.
        VL_ASSERT(previous > 0);
    }
}

// Counts up only from a non-zero value. A plain fetch_add would turn 0 into 1 and hand out a
// record that is about to be deleted. The count lies inside the record, so the caller must ensure
// that its memory still exists during the call.
Soundfile Soundfile::acquireIfAlive(SoundfileRepresentation* representation)
{
    Soundfile soundfile;
    if (representation == nullptr)
        return soundfile;
    int count = representation->count_.load(std::memory_order_relaxed);
    while (count > 0) {
        // A failed exchange reloads count, which the loop then tests again. If count was read as 1
        // and the last handle goes meanwhile, the exchange fails, count becomes 0 and the null
        // handle is returned.
        if (representation->count_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
            // Assigned directly, because the exchange has already counted this handle; the
            // counting constructor would count it twice.
            soundfile.representation_ = representation;
            break;
        }
    }
    return soundfile;
}

Soundfile::Soundfile(const Soundfile& other)
    : representation_(SharedRepresentationCount::retain(other.representation_))
{
}

Soundfile& Soundfile::operator=(const Soundfile& other)
{
    SharedRepresentationCount::assign(representation_, other.representation_);
    return *this;
}

Soundfile::~Soundfile()
{
    release();
}

void Soundfile::release()
{
    SharedRepresentationCount::release(representation_);
}

Soundfile Soundfile::createForReading(const PortableFilePath& path, SoundfileContainer* container)
{
    Soundfile soundfile;
    // No counting up here: the new record's initial count already stands for this handle, and one
    // more would keep the record from ever being released.
    soundfile.representation_ = new SoundfileRepresentation(path, container, sLoading);
    return soundfile;
}

Soundfile Soundfile::createForCreation(const PortableFilePath& path, SoundfileContainer* container,
                                       const SoundfileFormat& format, double sampleRate, int channelCount,
                                       int sampleFormat)
{
    Soundfile soundfile;
    soundfile.representation_ = new SoundfileRepresentation(path, container, sPendingCreation);
    // The record has to be attached by now, because makeHeader fills it in through the handle.
    format.makeHeader(soundfile, sampleRate, channelCount, sampleFormat);
    return soundfile;
}

// A 24-bit sample counts as packed, without a padding byte, so a stereo frame of them takes 3 * 2
// = 6 bytes in setFormatInfo.
int Soundfile::bytesPerSample(int sampleFormat)
{
    switch (sampleFormat) {
    case sfUInt8:
    case sfInt8:
        return 1;
    case sfInt16:
        return 2;
    case sfInt24:
        return 3;
    case sfInt32:
    case sfFloat32:
        return 4;
    default:
        VL_ASSERT_MSG(false, "false");
        return 0;
    }
}

Soundfile::State Soundfile::state() const
{
    VL_ASSERT(representation_ != nullptr);
    return static_cast<State>(representation_->state_.load(std::memory_order_acquire));
}

// Meaningful once state() has returned sError, since setError writes the code before it publishes
// that state.
IoError::ErrorCode Soundfile::errorCode() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->errorCode_;
}

// The reference points into the record: it is good only while a handle holds the record, and
// resetForPath changes the path behind it.
const PortableFilePath& Soundfile::path() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->path_;
}

const SoundfileFormat& Soundfile::format() const
{
    VL_ASSERT(representation_ != nullptr);
    return *representation_->format_;
}

const SoundfileHeader& Soundfile::header() const
{
    VL_ASSERT(representation_ != nullptr);
    // Until a header has been copied into the record, the shared null header stands in, so callers
    // get a valid reference in every state.
    if (!representation_->header_.allocated())
        return NullSoundfileHeader::instance();
    return representation_->header_.get();
}

double Soundfile::sampleRate() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->sampleRate_;
}

int Soundfile::channelCount() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->channelCount_;
}

int Soundfile::sampleFormat() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->sampleFormat_;
}

int Soundfile::significantBits() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->significantBits_;
}

int Soundfile::byteOrder() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->byteOrder_;
}

int Soundfile::frameSize() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->frameSize_;
}

uint32_t Soundfile::frameCount() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->frameCount_;
}

int32_t Soundfile::bytesPerSecond() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->bytesPerSecond_;
}

uint32_t Soundfile::dataStart() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->dataStart_;
}

// Leaves the state alone: the caller publishes the values afterwards with setReady. The fields are
// not atomic, so calling this while other threads already read a ready sound file would be a data
// race.
void Soundfile::setFormatInfo(const SoundfileFormat& format, const SoundfileHeader& header, double sampleRate,
                              int significantBits, int byteOrder, uint32_t frameCount, uint32_t dataStart,
                              int channelCount, int sampleFormat)
{
    VL_ASSERT(representation_ != nullptr);
    SoundfileRepresentation& r = *representation_;
    r.format_ = &format;
    header.copyInto(r.header_);
    r.sampleRate_ = sampleRate;
    r.significantBits_ = significantBits;
    r.byteOrder_ = byteOrder;
    r.frameCount_ = frameCount;
    r.dataStart_ = dataStart;
    r.channelCount_ = channelCount;
    r.sampleFormat_ = sampleFormat;
    // For 16-bit stereo this is 2 * 2 = 4 bytes per frame, and at 44100 frames per second the byte
    // rate below becomes 176400.
    r.frameSize_ = bytesPerSample(sampleFormat) * channelCount;

    // Truncated toward zero; converting a double outside int32's range is
    // undefined, so such rates saturate.
    double bytesPerSecond = sampleRate * r.frameSize_;
    // NaN needs its own test, because it fails both comparisons and would otherwise reach the
    // cast. At the other end, a rate of 1e9 with 4-byte frames gives 4e9 and is stored as
    // 2147483647.
    if (std::isnan(bytesPerSecond) || bytesPerSecond <= 0.0)
        r.bytesPerSecond_ = 0;
    else if (bytesPerSecond >= 2147483647.0)
        r.bytesPerSecond_ = INT32_MAX;
    else
        r.bytesPerSecond_ = static_cast<int32_t>(bytesPerSecond);
}

void Soundfile::setReady()
{
    VL_ASSERT(representation_ != nullptr);
    // Relaxed is enough, as the value serves only the assertion and no other field is read on the
    // strength of it.
    int state = representation_->state_.load(std::memory_order_relaxed);
    VL_ASSERT_MSG(state == sLoading || state == sPendingCreation,
                  "state_ == sLoading || state_ == sPendingCreation");
    // Has to stay behind all writes of the format fields; a field written after it could be missed
    // by a thread that already sees sReady.
    representation_->state_.store(sReady, std::memory_order_release);
}

// Works from any state, unlike setReady. Format and header go back to the neutral ones, so a
// reader never meets those of a half-finished identification; numbers such as the sample rate keep
// what was last stored and mean nothing in sError.
void Soundfile::setError(IoError::ErrorCode code)
{
    VL_ASSERT(representation_ != nullptr);
    SoundfileRepresentation& r = *representation_;
    r.format_ = &UnknownSoundfileFormat::instance();
    NullSoundfileHeader::instance().copyInto(r.header_);
    r.errorCode_ = code;
    r.state_.store(sError, std::memory_order_release);
}

// The numeric fields keep the previous file's values until the next setFormatInfo, so they must
// not be used while the state is sLoading.
void Soundfile::resetForPath(const PortableFilePath& path)
{
    VL_ASSERT(representation_ != nullptr);
    SoundfileRepresentation& r = *representation_;
    r.path_ = path;
    r.format_ = &UnknownSoundfileFormat::instance();
    NullSoundfileHeader::instance().copyInto(r.header_);
    r.errorCode_ = IoError::NO_ERROR;
    // Clearing the flag is enough to void the stamp, because the stored size and time count only
    // while it is set.
    r.stampKnown_ = false;
    // noteUnreadable replaces nothing but NO_ERROR, so without this the old file's code would
    // block the new file's first failure.
    r.unreadable_.store(IoError::NO_ERROR, std::memory_order_relaxed);
    r.state_.store(sLoading, std::memory_order_release);
}

// The count belongs to the record and is shared by its handles. Each call needs one matching
// removeClosingWriter, or closingWriterCount never gets back to 0.
void Soundfile::addClosingWriter() const
{
    if (representation_ != nullptr)
        representation_->closingWriters_.fetch_add(1, std::memory_order_relaxed);
}

// Released, so that whoever sees the count fall also sees the header the
// last writes left.
void Soundfile::removeClosingWriter() const
{
    if (representation_ != nullptr)
        representation_->closingWriters_.fetch_sub(1, std::memory_order_release);
}

int Soundfile::closingWriterCount() const
{
    return representation_ != nullptr ? representation_->closingWriters_.load(std::memory_order_acquire) : 0;
}

void Soundfile::setFileStamp(uint64_t size, int64_t modifiedNanoseconds)
{
    VL_ASSERT(representation_ != nullptr);
    representation_->stampSize_ = size;
    representation_->stampModified_ = modifiedNanoseconds;
    representation_->stampKnown_ = true;
}

// Answers false for the null handle, whereas the two value accessors assert, so testing this first
// covers both cases.
bool Soundfile::fileStampKnown() const
{
    return representation_ != nullptr && representation_->stampKnown_;
}

uint64_t Soundfile::fileStampSize() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->stampSize_;
}

int64_t Soundfile::fileStampModified() const
{
    VL_ASSERT(representation_ != nullptr);
    return representation_->stampModified_;
}

void Soundfile::noteWrittenHere() const
{
    if (representation_ != nullptr)
        representation_->writtenHere_.store(true, std::memory_order_release);
}

bool Soundfile::writtenHere() const
{
    return representation_ != nullptr && representation_->writtenHere_.load(std::memory_order_acquire);
}

void Soundfile::noteUnreadable(IoError::ErrorCode code) const
{
    if (representation_ == nullptr || code == IoError::NO_ERROR)
        return;
    int none = IoError::NO_ERROR;
    // The exchange succeeds only while the mark is still NO_ERROR. When two streams fail at once,
    // one stores its code and the other's exchange fails and is ignored.
    representation_->unreadable_.compare_exchange_strong(none, int(code), std::memory_order_acq_rel);
}

IoError::ErrorCode Soundfile::unreadableCode() const
{
    if (representation_ == nullptr)
        return IoError::NO_ERROR;
    return static_cast<IoError::ErrorCode>(representation_->unreadable_.load(std::memory_order_acquire));
}

IoError::ErrorCode Soundfile::extendFrameCount(File& file, uint32_t frameCount, uint64_t trailingBytes)
{
    VL_ASSERT(representation_ != nullptr);
    SoundfileRepresentation& r = *representation_;
    VL_ASSERT_MSG(frameCount > r.frameCount_, "frameCount > frameCount_");
    // The header is used directly below, without the fallback to the null header that header()
    // has, so the record must hold one.
    VL_ASSERT_MSG(r.header_.allocated(), "allocated_");
    IoError::ErrorCode code = r.header_.get().updateSizes(file, r.frameSize_, frameCount, trailingBytes);
    if (code == IoError::NO_ERROR)
        r.frameCount_ = frameCount;
    return code;
}

bool Soundfile::waitWhileLoading(const Soundfile& soundfile, int32_t timeoutMs)
{
    // The division rounds down and one step is added: 25 ms gives 3 steps, about 30 ms of sleep,
    // while 0 or a negative timeout still gives one step.
    int32_t steps = (timeoutMs > 0 ? timeoutMs / 10 : 0) + 1;
    for (int32_t i = 0; i < steps && soundfile.state() == sLoading; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The state is read afresh, so loading that ended during the last sleep counts as finished.
    return soundfile.state() == sLoading;
}
