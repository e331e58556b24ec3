/*
 * Converts blocks of float channels into a file's sample format and passes them to a write queue
 * buffer by buffer. A stream goes from idle to writing through one of the begin methods, and to
 * failed once the queue reports an error, a state nothing here leaves. write keeps a partly filled
 * buffer for the next call, so the last frames reach the queue only through flush. The frame
 * position runs ahead of the commits and is set back when a buffer is dropped or refused.
 */
#include "DiskIO/OutputSoundfileStream.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoBuffer.h"
#include "DiskIO/IoParameters.h"
#include "DiskIO/IoScheduler.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/OutputSampleCopier.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/SynchronousSoundfileOutputStream.h"
#include "DiskIO/WriteQueue.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>

class OutputSoundfileStream::Impl
{
public:
    // A negative byte rate is taken as 0, since the cast would turn -1 into 4294967295.
    Impl(IoParameters& parameters, IoScheduler& scheduler, ActiveMessagePort& port,
         const Soundfile& soundfile, SynchronousOutputStream* sink, IoQueueTerminationListener* listener)
        : soundfile_(soundfile), statistics_(scheduler.statistics()),
          queue_(port, *parameters.outputWaitsForDisk(), sink, parameters, scheduler, listener),
          frameSize_(soundfile.frameSize()), fileChannels_(soundfile.channelCount()),
          dataRate_(uint32_t(std::max<int32_t>(soundfile.bytesPerSecond(), 0))),
          sampleCopier_(OutputSampleCopier::create(soundfile.sampleFormat(), soundfile.byteOrder()))
    {
        VL_ASSERT_MSG(sampleCopier_ != nullptr, "sampleCopier_ != 0");
    }

    ~Impl()
    {
        // The buffer must go back while queue_ still exists; members are destroyed after this
        // body. After terminate there is none left.
        if (buffer_ != nullptr)
            dropBuffer();
    }

    void updateFailure()
    {
        // An idle stream stays idle even if the queue has failed, so the begin methods' assertion
        // still holds; they call this once they have set sWriting.
        if (state_ == sWriting && queue_.failureCode() != IoError::NO_ERROR)
            state_ = sFailed;
    }

    void countDropped(uint32_t frames)
    {
        // The counter takes a signed amount, so 3000000000 frames are counted as 2147483647 rather
        // than as a negative number.
        if (frames != 0)
            statistics_.add(IoStatistics::OutputSoundfileStream_FramesDropped,
                            int32_t(std::min<uint32_t>(frames, INT32_MAX)));
    }

    // The frames of the buffer being filled will not reach the file: they
    // are dropped, and the position goes back to where they began.
    void dropBuffer()
    {
        const uint32_t frames = buffer_->size() / uint32_t(frameSize_);
        framesWritten_ -= frames;
        countDropped(frames);
        queue_.releaseBuffer(buffer_);
        buffer_ = nullptr;
    }

    void commit()
    {
        // Counted first, because the buffer is the queue's after the call, even when the commit is
        // refused.
        const uint32_t frames = buffer_->size() / uint32_t(frameSize_);
        IoBuffer* buffer = buffer_;
        buffer_ = nullptr;
        if (!queue_.commitBuffer(buffer)) {
            // The next buffer then starts at the refused one's position, leaving no gap in the
            // file.
            framesWritten_ -= frames;
            countDropped(frames);
        }
    }

    bool write(const float* const* channels, int channelCount, uint32_t frameCount);
    void flush();

    bool writeWouldWait(uint32_t frameCount) const
    {
        if (state_ != sWriting || frameCount == 0)
            return false;
        // A write commits the buffer it fills and asks for a new one only if
        // frames are left over.
        uint32_t committed = 0;
        if (buffer_ != nullptr) {
            // With 4096 bytes of capacity, 4000 used and 8-byte frames, room is 12: a 12-frame
            // write just fills the buffer, a 13-frame write needs another.
            const uint32_t room = (buffer_->capacity() - buffer_->size()) / uint32_t(frameSize_);
            if (frameCount <= room)
                return false;
            // This buffer will be committed before a new one is requested, so its full load is
            // reported to the queue: 4000 + 12 * 8 = 4096 bytes.
            committed = buffer_->size() + room * uint32_t(frameSize_);
        }
        return !queue_.hasRoomForBuffer(committed, dataRate_);
    }

    Soundfile soundfile_;
    IoStatistics& statistics_;
    WriteQueue queue_;
    State state_ = sIdle;
    // The buffer being filled, held from allocateBuffer until it is committed or released; null in
    // between.
    IoBuffer* buffer_ = nullptr;
    // Includes the frames in buffer_ that are not yet committed.
    uint32_t framesWritten_ = 0;
    int frameSize_;
    int fileChannels_;
    uint32_t dataRate_;
    std::unique_ptr<OutputSampleCopier> sampleCopier_;
};

bool OutputSoundfileStream::Impl::write(const float* const* channels, int channelCount, uint32_t frameCount)
{
    VL_ASSERT(channelCount >= 0 && channelCount <= MAXIMUM_CHANNEL_COUNT);
    VL_ASSERT(state_ != sIdle);
    updateFailure();
    if (state_ == sFailed) {
        countDropped(frameCount);
        return false;
    }

    // The copier advances these pointers, so each pass goes on where the last one stopped and the
    // caller's array stays unchanged.
    const float* sources[MAXIMUM_CHANNEL_COUNT] = {};
    for (int c = 0; c < channelCount; ++c)
        sources[c] = channels[c];

    bool result = true;
    uint32_t left = frameCount;
    const uint32_t frameSize = uint32_t(frameSize_);
    while (left > 0) {
        if (buffer_ == nullptr) {
            // File positions are 32-bit: a recording that reaches their end
            // drops what follows.
            const uint64_t position = uint64_t(framesWritten_) * frameSize;
            // Beyond the range buffer_ stays null and takes the same path as a refused buffer.
            // With 4-byte frames the last accepted position is 4294967288.
            if (position + frameSize <= UINT32_MAX)
                buffer_ = queue_.allocateBuffer(uint32_t(position), frameSize_, dataRate_);
            if (buffer_ == nullptr) {
                // Only the remainder is lost; frames already copied by this call stay queued.
                countDropped(left);
                result = false;
                break;
            }
        }
        const uint32_t room = (buffer_->capacity() - buffer_->size()) / frameSize;
        char* destination = buffer_->storage() + buffer_->size();
        OutputSampleCopier::Result copied;
        sampleCopier_->copyFromFloatChannels(copied, destination, fileChannels_, room, sources, channelCount,
                                             left);
        buffer_->setSize(buffer_->size() + copied.outputFrames * frameSize);
        framesWritten_ += copied.outputFrames;
        left -= copied.inputFrames;
        // Committing once no whole frame fits means a kept buffer has room for at least one, as
        // the copier requires. With 6-byte frames a 4096-byte buffer goes out at 4092.
        if (buffer_->capacity() - buffer_->size() < frameSize)
            commit();
    }

    // Catches a failure that arose during the loop.
    updateFailure();
    if (state_ == sFailed) {
        if (buffer_ != nullptr)
            dropBuffer();
        result = false;
    }
    return result;
}

void OutputSoundfileStream::Impl::flush()
{
    if (buffer_ != nullptr) {
        if (buffer_->size() > 0)
            commit();
        else
            dropBuffer();
    }
    updateFailure();
}

// ---------------------------------------------------------------------------

std::unique_ptr<OutputSoundfileStream>
OutputSoundfileStream::create(IoParameters& parameters, IoScheduler& scheduler, ActiveMessagePort& port,
                              const Soundfile& soundfile, IoQueueTerminationListener* listener)
{
    // A raw pointer, because the overload below takes ownership of the sink.
    auto* sink = new SynchronousSoundfileOutputStream(soundfile, port.sender().arena());
    return create(parameters, scheduler, port, soundfile, sink, listener);
}

std::unique_ptr<OutputSoundfileStream>
OutputSoundfileStream::create(IoParameters& parameters, IoScheduler& scheduler, ActiveMessagePort& port,
                              const Soundfile& soundfile, SynchronousOutputStream* sink,
                              IoQueueTerminationListener* listener)
{
    VL_ASSERT(soundfile.state() == Soundfile::sPendingCreation || soundfile.state() == Soundfile::sReady);
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<OutputSoundfileStream>(new OutputSoundfileStream(
        std::make_unique<Impl>(parameters, scheduler, port, soundfile, sink, listener)));
}

OutputSoundfileStream::OutputSoundfileStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because deleting Impl needs its complete type.
OutputSoundfileStream::~OutputSoundfileStream() = default;

void OutputSoundfileStream::terminate()
{
    // dropBuffer clears buffer_, so the destructor will not release it a second time.
    if (impl_->buffer_ != nullptr)
        impl_->dropBuffer();
    impl_->queue_.terminate();
}

void OutputSoundfileStream::beginOverwrite()
{
    VL_ASSERT_MSG(impl_->state_ == sIdle, "state_ == OutputSoundfileStream::sIdle");
    impl_->queue_.truncate();
    impl_->framesWritten_ = 0;
    impl_->state_ = sWriting;
    // Must follow the change to sWriting, the only state in which it acts.
    impl_->updateFailure();
}

void OutputSoundfileStream::beginAppend()
{
    VL_ASSERT_MSG(impl_->state_ == sIdle, "state_ == OutputSoundfileStream::sIdle");
    // After 44100 existing frames of 4 bytes, the first buffer is requested at position 176400.
    impl_->framesWritten_ = impl_->soundfile_.frameCount();
    impl_->state_ = sWriting;
    impl_->updateFailure();
}

bool OutputSoundfileStream::write(const float* const* channels, int channelCount, uint32_t frameCount)
{
    return impl_->write(channels, channelCount, frameCount);
}

void OutputSoundfileStream::flush()
{
    impl_->flush();
}

OutputSoundfileStream::State OutputSoundfileStream::state() const
{
    return impl_->state_;
}

bool OutputSoundfileStream::writeWouldWait(uint32_t frameCount) const
{
    return impl_->writeWouldWait(frameCount);
}

void OutputSoundfileStream::discard()
{
    // Leaves buffer_ and state_ alone; a partly filled buffer waits for a later commit or drop.
    impl_->queue_.discard();
}

uint32_t OutputSoundfileStream::framesWritten() const
{
    return impl_->framesWritten_;
}

uint32_t OutputSoundfileStream::bytesInFlight() const
{
    return impl_->queue_.bytesInFlight();
}

IoError::ErrorCode OutputSoundfileStream::errorCode() const
{
    // Asks the queue directly, so it can report an error before state_ has turned to sFailed.
    return impl_->queue_.failureCode();
}

const Soundfile& OutputSoundfileStream::soundfile() const
{
    return impl_->soundfile_;
}
