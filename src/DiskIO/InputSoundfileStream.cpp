#include "DiskIO/InputSoundfileStream.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/IoBufferRequest.h"
#include "DiskIO/IoParameters.h"
#include "DiskIO/IoScheduler.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/MillisecondClock.h"
#include "DiskIO/PrefetchQueue.h"
#include "DiskIO/SampleCopier.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/Win32PageAlignedSynchronousInputStream.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// The wait flag of streams that always wait for the disk. A queue may outlive
// its stream, so the flag is not the stream's.
const std::atomic<bool> ALWAYS_WAIT{true};

// What the silence operations step over in place of data that did not arrive.
const char SILENT_SOURCE[1] = {0};

// Where the copier writes: per-channel buffers or one interleaved buffer of
// floats or 16-bit integers. Each keeps its own cursors, so the caller's
// pointers are never moved.
class ChannelOutput
{
public:
    ChannelOutput(float* const* channels, int channelCount) : channelCount_(channelCount)
    {
        for (int c = 0; c < channelCount; ++c)
            cursors_[c] = channels[c];
    }
    void copy(SampleCopier& copier, SampleCopier::Result& result, uint32_t maxFrames, const char*& source,
              int sourceChannels, uint32_t available)
    {
        copier.copyToFloatChannels(result, cursors_, channelCount_, maxFrames, source, sourceChannels,
                                   available);
    }
    void silence(SampleCopier& copier, SampleCopier::Result& result, uint32_t maxFrames, const char*& source,
                 int sourceChannels, uint32_t available)
    {
        copier.silenceFloatChannels(result, cursors_, channelCount_, maxFrames, source, sourceChannels,
                                    available);
    }
    void zero(uint32_t frames)
    {
        for (int c = 0; c < channelCount_; ++c) {
            std::fill_n(cursors_[c], frames, 0.0f);
            cursors_[c] += frames;
        }
    }

private:
    float* cursors_[MAXIMUM_CHANNEL_COUNT] = {};
    int channelCount_;
};

class FloatInterleavedOutput
{
public:
    FloatInterleavedOutput(float* interleaved, int channelCount)
        : cursor_(interleaved), channelCount_(channelCount)
    {
    }
    void copy(SampleCopier& copier, SampleCopier::Result& result, uint32_t maxFrames, const char*& source,
              int sourceChannels, uint32_t available)
    {
        copier.copyToFloatInterleaved(result, cursor_, channelCount_, maxFrames, source, sourceChannels,
                                      available);
    }
    void silence(SampleCopier& copier, SampleCopier::Result& result, uint32_t maxFrames, const char*& source,
                 int sourceChannels, uint32_t available)
    {
        copier.silenceFloatInterleaved(result, cursor_, channelCount_, maxFrames, source, sourceChannels,
                                       available);
    }
    void zero(uint32_t frames)
    {
        const std::size_t samples = std::size_t(frames) * std::size_t(channelCount_);
        std::fill_n(cursor_, samples, 0.0f);
        cursor_ += samples;
    }

private:
    float* cursor_;
    int channelCount_;
};

class Int16InterleavedOutput
{
public:
    Int16InterleavedOutput(int16_t* interleaved, int channelCount)
        : cursor_(interleaved), channelCount_(channelCount)
    {
    }
    void copy(SampleCopier& copier, SampleCopier::Result& result, uint32_t maxFrames, const char*& source,
              int sourceChannels, uint32_t available)
    {
        copier.copyToInt16Interleaved(result, cursor_, channelCount_, maxFrames, source, sourceChannels,
                                      available);
    }
    void silence(SampleCopier& copier, SampleCopier::Result& result, uint32_t maxFrames, const char*& source,
                 int sourceChannels, uint32_t available)
    {
        copier.silenceInt16Interleaved(result, cursor_, channelCount_, maxFrames, source, sourceChannels,
                                       available);
    }
    void zero(uint32_t frames)
    {
        const std::size_t samples = std::size_t(frames) * std::size_t(channelCount_);
        std::fill_n(cursor_, samples, int16_t(0));
        cursor_ += samples;
    }

private:
    int16_t* cursor_;
    int channelCount_;
};

} // namespace

class InputSoundfileStream::Impl
{
public:
    Impl(const Soundfile& soundfile, SynchronousInputStream* source, IoParameters& parameters,
         IoScheduler& scheduler, ActiveMessagePort& port, bool interpolate, bool blocking, int priorityMode,
         IoQueueTerminationListener* listener, const MillisecondClock& clock)
        : soundfile_(soundfile), parameters_(parameters), statistics_(scheduler.statistics()), clock_(clock),
          queue_(port, blocking ? ALWAYS_WAIT : *parameters.inputWaitsForDisk(), source, parameters,
                 scheduler, listener),
          priorityMode_(priorityMode), frameSize_(soundfile.frameSize()),
          channelCount_(soundfile.channelCount()), sampleRate_(soundfile.sampleRate()),
          bytesPerSecond_(soundfile.bytesPerSecond()),
          sampleCopier_(SampleCopier::create(soundfile.sampleFormat(), soundfile.byteOrder(), interpolate))
    {
        VL_ASSERT_MSG(sampleCopier_ != nullptr, "sampleCopier_ != 0");
        // File positions of the requests are 32-bit: no region reaches
        // beyond them.
        maximumFrame_ = UINT32_MAX / uint32_t(frameSize_);
        setRegion(0, soundfile.frameCount(), false);
    }

    void updateFailure()
    {
        if (state_ != FAILED && queue_.failureCode() != IoError::NO_ERROR) {
            state_ = FAILED;
            // The file itself could not be read as its sound file says:
            // whoever shows or exports it must learn of it, not only this
            // stream's owner.
            soundfile_.noteUnreadable(queue_.failureCode());
        }
    }

    void fail(IoError::ErrorCode code)
    {
        ownError_ = code;
        state_ = FAILED;
        queue_.flush();
    }

    void setRegion(uint32_t start, uint32_t end, bool looping)
    {
        regionEnd_ = std::min(end, maximumFrame_);
        regionStart_ = std::min(start, regionEnd_);
        looping_ = looping;
        updateFailure();
        if (state_ == CUED || state_ == STREAMING)
            seek(readPosition_);
    }

    // A looping stream never stands at or past its loop end: a position
    // there (a cue or seek beyond it, or a loop shortened under the read
    // position) is taken round the loop as often as it overshoots, as the
    // read itself wraps. Anything else is kept as it is.
    uint32_t wrapped(uint32_t frame) const
    {
        if (!looping_ || regionEnd_ <= regionStart_ || frame < regionEnd_)
            return frame;
        return regionStart_ + (frame - regionEnd_) % (regionEnd_ - regionStart_);
    }

    void position(uint32_t frame)
    {
        readPosition_ = wrapped(frame);
        prefetchPosition_ = uint64_t(readPosition_) * uint64_t(frameSize_);
        queue_.flush();
        loopHeld_ = false;
    }

    void cue(uint32_t frame)
    {
        updateFailure();
        if (state_ == FAILED)
            return;
        state_ = CUED;
        position(frame);
        if (readPosition_ < regionEnd_)
            prefetch(1, 0);
    }

    void jumpTo(uint32_t frame, uint32_t extraDelayMs)
    {
        updateFailure();
        if (state_ == FAILED)
            return;
        state_ = STREAMING;
        position(frame);
        if (readPosition_ < regionEnd_)
            prefetch(0, extraDelayMs);
        sampleCopier_->reset();
    }

    void seek(uint32_t frame)
    {
        if (state_ == FAILED)
            return;
        position(frame);
        if (readPosition_ < regionEnd_)
            prefetch(state_ == CUED ? 1 : state_ == STREAMING ? 0 : 2, 0);
    }

    void beginStreaming()
    {
        updateFailure();
        if (state_ == FAILED || state_ == STREAMING)
            return;
        state_ = STREAMING;
        sampleCopier_->reset();
        // A stream read without a cue has requested nothing yet.
        prefetch(0, 0);
    }

    void prefetch(int schedulingClass, uint32_t extraDelayMs);

    template <class Output>
    bool read(Output output, int outputChannelCount, uint32_t frameCount, uint32_t& inputFramesConsumed);

    Soundfile soundfile_;
    IoParameters& parameters_;
    IoStatistics& statistics_;
    const MillisecondClock& clock_;
    PrefetchQueue queue_;
    State state_ = IDLE;
    bool looping_ = false;
    uint32_t regionStart_ = 0;
    uint32_t regionEnd_ = 0;
    uint32_t maximumFrame_ = 0;
    uint64_t prefetchPosition_ = 0; // bytes from the data start
    uint32_t readPosition_ = 0;     // frames
    double sampleRateConversionFactor_ = 1.0;
    int priorityMode_;
    int frameSize_;
    int channelCount_;
    double sampleRate_;
    int32_t bytesPerSecond_;
    IoError::ErrorCode ownError_ = IoError::NO_ERROR;
    // The last request holds the whole loop, which is read once and played
    // from that buffer over and over; nothing is requested after it.
    bool loopHeld_ = false;
    std::unique_ptr<SampleCopier> sampleCopier_;
};

void InputSoundfileStream::Impl::prefetch(int schedulingClass, uint32_t extraDelayMs)
{
    if (state_ == FAILED || loopHeld_)
        return;
    if (priorityMode_ == PRIORITY_RESERVED_SAMPLE)
        schedulingClass = 4;
    else if (priorityMode_ == PRIORITY_SAMPLE)
        schedulingClass = 5;

    const double rate = std::trunc(sampleRateConversionFactor_ * double(bytesPerSecond_));
    const uint32_t dataRate = rate >= double(UINT32_MAX) ? UINT32_MAX : rate > 0.0 ? uint32_t(rate) : 0;
    const uint32_t bufferBytes = parameters_.readBufferDataSize(UINT32_MAX, uint32_t(frameSize_), dataRate);
    if (bufferBytes == 0) {
        // A frame that no buffer can hold would be requested as nothing, over
        // and over.
        fail(IoError::FORMAT_NOT_SUPPORTED);
        return;
    }
    // At least one request ahead, whatever the read-ahead time.
    const uint32_t target = std::max<uint32_t>(parameters_.readAheadBytes(dataRate), 1);
    // A short looping region is requested one pass per request; the count of
    // requests is bounded by the buffers the read-ahead would hold, so that a
    // tiny loop cannot flood the I/O thread and the buffer pool.
    const uint32_t maximumRequests = target / bufferBytes + 2;

    const uint64_t regionStartByte = uint64_t(regionStart_) * uint64_t(frameSize_);
    const uint64_t regionEndByte = uint64_t(regionEnd_) * uint64_t(frameSize_);
    if (looping_ && regionEndByte <= regionStartByte)
        return; // an empty looping region has nothing to play
    // A loop that fits one buffer is read once and replayed from it: one
    // pass per request would need the disk to answer within a few frames.
    const bool holdLoop = looping_ && regionEndByte - regionStartByte <= bufferBytes;
    const double framesPerMillisecond = sampleRate_ * sampleRateConversionFactor_ / 1000.0;

    while (queue_.prefetchedBytes() < target && queue_.requestCount() < maximumRequests) {
        if (prefetchPosition_ >= regionEndByte) {
            if (!looping_)
                return;
            prefetchPosition_ = regionStartByte;
        }
        const uint64_t bytesToRegionEnd = regionEndByte - prefetchPosition_;
        const double prefetchedFrames = double(queue_.prefetchedBytes() / uint32_t(frameSize_));
        const double dueIn = std::min(prefetchedFrames / framesPerMillisecond, 86400000.0);
        const uint32_t deadline = clock_.now() + extraDelayMs + uint32_t(dueIn);
        const bool wholeLoop = holdLoop && prefetchPosition_ == regionStartByte;
        const uint32_t granted =
            queue_.request(uint32_t(prefetchPosition_), frameSize_, schedulingClass, deadline, dataRate,
                           uint32_t(std::min<uint64_t>(bytesToRegionEnd, UINT32_MAX)));
        if (granted == 0) {
            fail(IoError::FORMAT_NOT_SUPPORTED);
            return;
        }
        prefetchPosition_ += granted;
        if (wholeLoop && prefetchPosition_ == regionEndByte) {
            loopHeld_ = true;
            return;
        }
    }
}

template <class Output>
bool InputSoundfileStream::Impl::read(Output output, int outputChannelCount, uint32_t frameCount,
                                      uint32_t& inputFramesConsumed)
{
    VL_ASSERT(outputChannelCount >= 0 && outputChannelCount <= MAXIMUM_CHANNEL_COUNT);
    inputFramesConsumed = 0;
    updateFailure();
    if (state_ == FAILED) {
        output.zero(frameCount);
        return false;
    }
    if (state_ != STREAMING)
        beginStreaming();

    bool result = true;
    uint32_t produced = 0;
    const uint32_t frameSize = uint32_t(frameSize_);
    while (produced < frameCount) {
        IoBufferRequest* current = queue_.currentBuffer();
        if (current == nullptr) {
            output.zero(frameCount - produced);
            break;
        }
        const IoBuffer& buffer = current->buffer();
        const uint64_t readPositionByte = uint64_t(readPosition_) * frameSize;
        const uint64_t bufferStart = current->filePosition();
        if (readPositionByte < bufferStart || readPositionByte - bufferStart >= buffer.size() ||
            (buffer.size() - (readPositionByte - bufferStart)) % frameSize != 0) {
            // The data in hand is not where the stream stands: the rest of
            // the block is silence, and the data is asked for again from the
            // read position.
            output.zero(frameCount - produced);
            statistics_.add(IoStatistics::InputSoundfileStream_FramesMissed,
                            int32_t(std::min<uint32_t>(frameCount - produced, INT32_MAX)));
            position(readPosition_);
            if (readPosition_ < regionEnd_)
                prefetch(0, 0);
            result = false;
            break;
        }
        const uint64_t offset = readPositionByte - bufferStart;
        const uint32_t bytesAvailable = buffer.size() - uint32_t(offset);
        const uint32_t framesAvailable = bytesAvailable / frameSize;

        SampleCopier::Result copied;
        const uint32_t room = frameCount - produced;
        if (current->isDataValid()) {
            const char* source = buffer.dataPtr() + offset;
            output.copy(*sampleCopier_, copied, room, source, channelCount_, framesAvailable);
        } else {
            // The disk was late: silence in place of the data, and the read
            // position moves on as if it had been played.
            // The buffer belongs to the I/O thread until its data is valid:
            // the copier only steps over the frames, it reads nothing.
            const char* source = SILENT_SOURCE;
            output.silence(*sampleCopier_, copied, room, source, channelCount_, framesAvailable);
            statistics_.add(IoStatistics::InputSoundfileStream_FramesMissed,
                            int32_t(std::min<uint32_t>(copied.outputFrames, INT32_MAX)));
            result = false;
        }
        produced += copied.outputFrames;
        inputFramesConsumed += copied.inputFrames;
        readPosition_ += copied.inputFrames;

        if (copied.inputFrames == framesAvailable) {
            if (loopHeld_ && queue_.requestCount() == 1) {
                // The held loop is played again from its start and kept.
                readPosition_ = regionStart_ + (readPosition_ - regionEnd_);
                continue;
            }
            queue_.releaseCurrentBuffer();
            prefetch(0, 0);
            if (looping_ && readPosition_ >= regionEnd_)
                readPosition_ = regionStart_ + (readPosition_ - regionEnd_);
        }
    }
    updateFailure();
    return result && state_ != FAILED;
}

// ---------------------------------------------------------------------------

std::unique_ptr<InputSoundfileStream>
InputSoundfileStream::create(const Soundfile& soundfile, IoParameters& parameters, IoScheduler& scheduler,
                             ActiveMessagePort& port, bool interpolate, bool blocking, int priorityMode,
                             IoQueueTerminationListener* listener)
{
    VL_ASSERT_MSG(soundfile.state() == Soundfile::sReady, "soundfile.state() == sReady");
    auto* source =
        new Win32PageAlignedSynchronousInputStream(soundfile.path().toNativePath(), soundfile.dataStart());
    source->checkAgainst(soundfile);
    return create(soundfile, source, parameters, scheduler, port, interpolate, blocking, priorityMode,
                  listener);
}

std::unique_ptr<InputSoundfileStream>
InputSoundfileStream::create(const Soundfile& soundfile, SynchronousInputStream* source,
                             IoParameters& parameters, IoScheduler& scheduler, ActiveMessagePort& port,
                             bool interpolate, bool blocking, int priorityMode,
                             IoQueueTerminationListener* listener, const MillisecondClock* clock)
{
    VL_ASSERT_MSG(soundfile.state() == Soundfile::sReady, "soundfile.state() == sReady");
    return std::unique_ptr<InputSoundfileStream>(new InputSoundfileStream(std::make_unique<Impl>(
        soundfile, source, parameters, scheduler, port, interpolate, blocking, priorityMode, listener,
        clock != nullptr ? *clock : MillisecondClock::system())));
}

InputSoundfileStream::InputSoundfileStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InputSoundfileStream::~InputSoundfileStream() = default;

void InputSoundfileStream::terminate()
{
    impl_->queue_.terminate();
}

void InputSoundfileStream::freeQueueOn(ActiveMessageThreadContext& context)
{
    impl_->queue_.freeOn(context);
}

void InputSoundfileStream::setSampleRateConversionFactor(double factor)
{
    VL_ASSERT(std::isfinite(factor) && factor > 0.0);
    impl_->sampleCopier_->setSampleRateConversionFactor(factor);
    impl_->sampleRateConversionFactor_ = factor;
}

double InputSoundfileStream::sampleRateConversionFactor() const
{
    return impl_->sampleRateConversionFactor_;
}

void InputSoundfileStream::setRegion(uint32_t start, uint32_t end, bool looping)
{
    impl_->setRegion(start, end, looping);
}

void InputSoundfileStream::setWholeFileRegion()
{
    impl_->setRegion(0, impl_->soundfile_.frameCount(), false);
}

void InputSoundfileStream::cue(uint32_t frame)
{
    impl_->cue(frame);
}

void InputSoundfileStream::jumpTo(uint32_t frame, uint32_t extraDelayMs)
{
    impl_->jumpTo(frame, extraDelayMs);
}

void InputSoundfileStream::seek(uint32_t frame)
{
    impl_->seek(frame);
}

void InputSoundfileStream::beginStreaming()
{
    impl_->beginStreaming();
}

bool InputSoundfileStream::readFloat(float* const* channels, int outputChannelCount, uint32_t frameCount,
                                     uint32_t& inputFramesConsumed)
{
    return impl_->read(ChannelOutput(channels, outputChannelCount), outputChannelCount, frameCount,
                       inputFramesConsumed);
}

bool InputSoundfileStream::readChannels(float* interleaved, int outputChannelCount, uint32_t frameCount,
                                        uint32_t& inputFramesConsumed)
{
    return impl_->read(FloatInterleavedOutput(interleaved, outputChannelCount), outputChannelCount,
                       frameCount, inputFramesConsumed);
}

bool InputSoundfileStream::readInt16(int16_t* interleaved, int outputChannelCount, uint32_t frameCount,
                                     uint32_t& inputFramesConsumed)
{
    return impl_->read(Int16InterleavedOutput(interleaved, outputChannelCount), outputChannelCount,
                       frameCount, inputFramesConsumed);
}

uint32_t InputSoundfileStream::position() const
{
    return impl_->readPosition_;
}

InputSoundfileStream::State InputSoundfileStream::state() const
{
    return impl_->state_;
}

bool InputSoundfileStream::hasNoPendingReads() const
{
    return impl_->queue_.hasNoPendingReads();
}

IoError::ErrorCode InputSoundfileStream::errorCode() const
{
    if (impl_->ownError_ != IoError::NO_ERROR)
        return impl_->ownError_;
    return impl_->queue_.failureCode();
}

const Soundfile& InputSoundfileStream::soundfile() const
{
    return impl_->soundfile_;
}
