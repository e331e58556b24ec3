#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/InputSoundfileStream.h"
#include "DiskIO/IoScheduler.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/SamplePoolImpl.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

using Loader = SamplePool::SamplePoolImpl::SampleBufferLoader;
using LoadMessage = SamplePool::SamplePoolImpl::LoadSampleBufferMessage;

// Loader -> I/O thread -> loader: comes back once the sound file is identified
// (or was already).
class Loader::SoundfileIdentificationNotificationRequest final
    : public SoundfileFormatIdentifier::IdentificationNotificationRequest
{
public:
    SoundfileIdentificationNotificationRequest(SoundfileFormatIdentifier& identifier,
                                               const Soundfile& soundfile, Loader& loader)
        : IdentificationNotificationRequest(identifier, soundfile), loader_(loader)
    {
    }
    void completed() override { loader_.identificationReturned(this); }

private:
    Loader& loader_;
};

namespace {

// Loader -> I/O thread: gives back an identification request that is still
// kept there.
class SoundfileIdentificationNotificationRequestCanceller final : public OneWayActiveMessage
{
public:
    SoundfileIdentificationNotificationRequestCanceller(
        SoundfileFormatIdentifier& identifier,
        SoundfileFormatIdentifier::IdentificationNotificationRequest* request)
        : identifier_(identifier), request_(request)
    {
    }
    void execute() override { identifier_.cancelNotification(request_); }

private:
    SoundfileFormatIdentifier& identifier_;
    SoundfileFormatIdentifier::IdentificationNotificationRequest* request_;
};

// Loader -> I/O thread -> loader: comes back after every message the loader
// sent before it has been received on the I/O thread, one-way messages
// included. A stopping loader waits for it before it frees its port, so that
// no recycler is freed while the I/O thread may still park a message in it.
//
// The loader's queue is destroyed soon after, while the I/O thread runs on:
// the push that returns the barrier must have left the queue by then (a push
// wakes the receiver after it has let go of the queue's lock). So the I/O
// thread also passes a signal of their own once the push is over, which the
// loader waits for.
class IoThreadBarrier final : public RoundTripActiveMessage
{
public:
    class Signal
    {
    public:
        void pass()
        {
            std::lock_guard<std::mutex> lock(mutex_);
            passed_ = true;
            changed_.notify_all();
        }
        void waitUntilPassed()
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return passed_; });
        }

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        bool passed_ = false;
    };

    IoThreadBarrier(bool& returned, std::shared_ptr<Signal> signal)
        : returned_(returned), signal_(std::move(signal))
    {
    }

    void execute() override
    {
        // The message may be freed as soon as it is back: the signal is
        // kept apart.
        std::shared_ptr<Signal> signal = signal_;
        returnToSender();
        signal->pass();
    }
    void completed() override { returned_ = true; }

private:
    bool& returned_;
    std::shared_ptr<Signal> signal_;
};

} // namespace

Loader::SampleBufferLoader(IoParameters& parameters, IoScheduler& scheduler,
                           SoundfileFormatIdentifier& identifier)
    : terminateMessage_(*this), parameters_(parameters), scheduler_(scheduler),
      statistics_(scheduler.statistics()), context_(ActiveMessageThreadContext::create()),
      port_(std::make_unique<ActiveMessagePort>(*context_, scheduler.queue())), identifier_(identifier)
{
}

Loader::~SampleBufferLoader()
{
    port_.reset();
    ActiveMessageThreadContext::destroy(context_);
}

ActiveMessageQueue& Loader::queue() const
{
    return context_->queue();
}

void Loader::requestStop()
{
    context_->queue().push(&terminateMessage_);
}

void Loader::queueTerminated()
{
    --outstandingStreamDestructions_;
}

void Loader::waitForMessages()
{
    // A send that did not fit its destination waits in the context and goes
    // out with executeAll, so the wait must not be endless then.
    if (context_->hasPendingSends())
        context_->queue().waitForMessage(1);
    else
        context_->queue().waitForMessage();
}

void Loader::run()
{
    context_->claim();
    while (!stop_) {
        if (sampleToLoad_.empty()) {
            waitForMessages();
        } else {
            const std::size_t next = chooseNextSampleToLoad(
                sampleToLoad_.size(),
                [&](std::size_t i) { return sampleToLoad_[i].message->sample().bufferReservationCount(); },
                [&](std::size_t i) { return sampleToLoad_[i].message->sample().count(); });
            const Item item = sampleToLoad_[next];
            sampleToLoad_.erase(sampleToLoad_.begin() + std::ptrdiff_t(next));
            load(item);
        }
        context_->executeAll();
    }

    // Stopping: every request goes back cancelled. Identifications still
    // awaited are cancelled on the I/O thread and come back from there.
    for (const auto& pair : waiting_)
        port_->sendOneWay(new (context_->arena())
                              SoundfileIdentificationNotificationRequestCanceller(identifier_, pair.second));
    while (!sampleToLoad_.empty()) {
        const Item item = sampleToLoad_.back();
        sampleToLoad_.pop_back();
        addBytesToCounter(statistics_, IoStatistics::SamplePool_BytesCancelled, item.layout.dataSize);
        returnCancelled(item.message);
    }
    while (!waiting_.empty() || outstandingStreamDestructions_ > 0) {
        waitForMessages();
        context_->executeAll();
    }
    context_->executeAll();
    // No load ends any more: whoever waits for one is told now.
    returnAllNotifications();

    bool barrierReturned = false;
    auto signal = std::make_shared<IoThreadBarrier::Signal>();
    port_->sendRoundTrip(new (context_->arena()) IoThreadBarrier(barrierReturned, signal));
    while (!barrierReturned) {
        waitForMessages();
        context_->executeAll();
    }
    signal->waitUntilPassed();
    port_->flush();
    finished_ = true;
}

void Loader::answerLateMessages()
{
    VL_ASSERT_MSG(finished_, "the sample loader's thread has run and stopped");
    context_->claim();
    context_->executeAll();
    returnAllNotifications();
    VL_ASSERT(!context_->hasPendingSends());
}

// ---------------------------------------------------------------------------
// Requests

void Loader::newRequest(LoadMessage* message)
{
    if (stop_) {
        returnCancelled(message);
        return;
    }
    if (message->sample().soundfile().state() == Soundfile::sReady)
        queueItem(message);
    else
        waitForIdentification(message);
}

void Loader::queueItem(LoadMessage* message)
{
    SampleRepresentation& sample = message->sample();
    VL_ASSERT_MSG(sample.soundfile().state() == Soundfile::sReady,
                  "message->sample().soundfile().state() == sReady");
    const SampleLoadLayout layout = computeSampleLoadLayout(sample.parameters(), sample.soundfile());
    if (!layout.fitsInMemory) {
        // Ends at once, without a buffer and without bytes to load.
        statistics_.add(IoStatistics::SamplePool_SampleBufferLoadsCancelled, 1);
        sample.failLoad(Sample::TOO_LARGE_FOR_MEMORY, layout.dataSize);
        returnNotifications(&sample);
        message->returnToSender();
        return;
    }
    addBytesToCounter(statistics_, IoStatistics::SamplePool_BytesRequested, layout.dataSize);
    sampleToLoad_.push_back(Item{message, layout});
}

void Loader::waitForIdentification(LoadMessage* message)
{
    auto* request = new (context_->arena())
        SoundfileIdentificationNotificationRequest(identifier_, message->sample().soundfile(), *this);
    port_->sendRoundTrip(request);
    waiting_.emplace_back(message, request);
}

void Loader::identificationReturned(SoundfileIdentificationNotificationRequest* request)
{
    auto pair =
        std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& p) { return p.second == request; });
    if (pair == waiting_.end())
        return; // cancelled meanwhile
    LoadMessage* message = pair->first;
    const Soundfile& soundfile = message->sample().soundfile();
    if (stop_) {
        waiting_.erase(pair);
        returnCancelled(message);
    } else if (soundfile.state() == Soundfile::sReady) {
        waiting_.erase(pair);
        queueItem(message);
    } else {
        // The file could not be identified (or is being identified again):
        // the sample waits for the next identification. A thread waiting for
        // its buffer learns of the error now instead of waiting for ever.
        if (soundfile.state() != Soundfile::sLoading)
            returnNotifications(&message->sample());
        auto* again =
            new (context_->arena()) SoundfileIdentificationNotificationRequest(identifier_, soundfile, *this);
        pair->second = again;
        port_->sendRoundTrip(again);
    }
}

void Loader::cancelRequest(SampleRepresentation* sample)
{
    auto pair = std::find_if(waiting_.begin(), waiting_.end(),
                             [&](const auto& p) { return &p.first->sample() == sample; });
    if (pair != waiting_.end()) {
        port_->sendOneWay(new (context_->arena())
                              SoundfileIdentificationNotificationRequestCanceller(identifier_, pair->second));
        LoadMessage* message = pair->first;
        waiting_.erase(pair);
        returnCancelled(message);
        return;
    }
    auto item = std::find_if(sampleToLoad_.begin(), sampleToLoad_.end(),
                             [&](const Item& i) { return &i.message->sample() == sample; });
    if (item != sampleToLoad_.end()) {
        addBytesToCounter(statistics_, IoStatistics::SamplePool_BytesCancelled, item->layout.dataSize);
        LoadMessage* message = item->message;
        sampleToLoad_.erase(item);
        returnCancelled(message);
    }
    // Otherwise it is being loaded now or is done: its message comes back in
    // due course.
}

void Loader::requestNotification(SampleBufferLoadNotificationRequest* request)
{
    const SampleRepresentation& sample = *request->sample();
    const Soundfile::State state = sample.soundfile().state();
    if (stop_ || sample.isLoadFinished() || (state != Soundfile::sReady && state != Soundfile::sLoading))
        request->returnToSender();
    else
        notifications_.push_back(request);
}

void Loader::returnCancelled(LoadMessage* message)
{
    statistics_.add(IoStatistics::SamplePool_SampleBufferLoadsCancelled, 1);
    message->sample().cancelLoad();
    returnNotifications(&message->sample());
    message->markCancelled();
    message->returnToSender();
}

void Loader::returnNotifications(SampleRepresentation* sample)
{
    for (auto i = notifications_.begin(); i != notifications_.end();) {
        if ((*i)->sample() == sample) {
            SampleBufferLoadNotificationRequest* request = *i;
            i = notifications_.erase(i);
            request->returnToSender();
        } else {
            ++i;
        }
    }
}

void Loader::returnAllNotifications()
{
    while (!notifications_.empty()) {
        SampleBufferLoadNotificationRequest* request = notifications_.back();
        notifications_.pop_back();
        request->returnToSender();
    }
}

// ---------------------------------------------------------------------------
// Loading

void Loader::load(const Item& item)
{
    LoadMessage* message = item.message;
    SampleRepresentation& sample = message->sample();
    const SampleLoadLayout& layout = item.layout;
    if (sample.soundfile().state() != Soundfile::sReady) {
        // Relocated since it was queued: it waits for the new file.
        addBytesToCounter(statistics_, IoStatistics::SamplePool_BytesCancelled, layout.dataSize);
        waitForIdentification(message);
        return;
    }

    const Soundfile soundfile = sample.soundfile();
    const double ratio = soundfile.sampleRate() / layout.sampleRate;
    const bool interpolate = ratio != 1.0;
    const int priority = sample.bufferReservationCount() > 0 ? InputSoundfileStream::PRIORITY_RESERVED_SAMPLE
                                                             : InputSoundfileStream::PRIORITY_SAMPLE;
    std::unique_ptr<InputSoundfileStream> stream = InputSoundfileStream::create(
        soundfile, parameters_, scheduler_, *port_, interpolate, true, priority, this);
    ++outstandingStreamDestructions_;
    if (interpolate)
        stream->setSampleRateConversionFactor(ratio);
    const double regionEnd =
        std::trunc(std::min(double(layout.frameCount) * ratio, double(soundfile.frameCount())));
    stream->setRegion(0, uint32_t(regionEnd), false);
    stream->cue(0);

    auto* data = static_cast<unsigned char*>(std::malloc(std::size_t(layout.dataSize)));
    if (data == nullptr) {
        // The size fitted the computer's memory, but the memory is not there
        // now: the load fails as one that never fitted.
        stream.reset();
        addBytesToCounter(statistics_, IoStatistics::SamplePool_BytesCancelled, layout.dataSize);
        statistics_.add(IoStatistics::SamplePool_SampleBufferLoadsCancelled, 1);
        sample.failLoad(Sample::TOO_LARGE_FOR_MEMORY, layout.dataSize);
        returnNotifications(&sample);
        message->returnToSender();
        return;
    }
    addBytesToCounter(statistics_, IoStatistics::SampleBuffer_AllocatedDataBytes, layout.dataSize);

    uint64_t completedBytes = 0;
    IoError::ErrorCode readError = IoError::NO_ERROR;
    const bool loaded =
        readFrames(*stream, layout, soundfile.channelCount(), data, completedBytes, readError);
    if (!loaded) {
        std::free(data);
        subtractBytesFromCounter(statistics_, IoStatistics::SampleBuffer_AllocatedDataBytes, layout.dataSize);
        // The bytes already read were counted as completed: only the rest is
        // cancelled, so that completed and cancelled add up to requested.
        addBytesToCounter(statistics_, IoStatistics::SamplePool_BytesCancelled,
                          layout.dataSize - completedBytes);
        stream.reset();
        if (readError == IoError::NO_ERROR) {
            returnCancelled(message);
            return;
        }
        // The file went away or broke after it was identified: the load
        // ends without a buffer and says why, rather than giving silence.
        statistics_.add(IoStatistics::SamplePool_SampleBufferLoadsCancelled, 1);
        sample.failLoad(Sample::CANNOT_READ_FILE, layout.dataSize, readError);
        returnNotifications(&sample);
        message->returnToSender();
        return;
    }
    const uint64_t frameBytes = uint64_t(layout.channelCount) * uint64_t(layout.bytesPerSample());
    addBytesToCounter(statistics_, IoStatistics::SamplePool_BytesCompleted, 2 * frameBytes);
    stream.reset();

    statistics_.add(IoStatistics::SamplePool_SampleBufferLoadsCompleted, 1);
    SampleBuffer buffer =
        SampleBuffer::create(message->bufferContainer(), layout.channelCount, layout.frameCount,
                             layout.bufferType, layout.dataSize, data, layout.sampleRate, layout.guardMode);
    message->markBufferContainerUsed();
    statistics_.add(IoStatistics::SampleBuffer_InstanceCount, 1);
    sample.finishLoad(std::move(buffer));
    returnNotifications(&sample);
    message->returnToSender();
}

bool Loader::readFrames(InputSoundfileStream& stream, const SampleLoadLayout& layout, int fileChannelCount,
                        unsigned char* data, uint64_t& completedBytes, IoError::ErrorCode& readError)
{
    const bool int16 = layout.bufferType == sbtInt16;
    const std::size_t sampleBytes = std::size_t(layout.bytesPerSample());
    const int channels = layout.channelCount;
    const std::size_t frameBytes = std::size_t(channels) * sampleBytes;
    const uint64_t frames = layout.frameCount;

    // Reads frameCount frames of outputChannels interleaved at destination.
    auto read = [&](unsigned char* destination, int outputChannels, uint32_t frameCount) {
        uint32_t consumed = 0;
        if (int16)
            stream.readInt16(reinterpret_cast<int16_t*>(destination), outputChannels, frameCount, consumed);
        else
            stream.readChannels(reinterpret_cast<float*>(destination), outputChannels, frameCount, consumed);
    };

    enum class Shape
    {
        WIDEN_MONO,
        MIX_STEREO,
        DIRECT
    } shape = Shape::DIRECT;
    if (fileChannelCount == 1 && channels == 2)
        shape = Shape::WIDEN_MONO;
    else if (fileChannelCount == 2 && channels == 1)
        shape = Shape::MIX_STEREO;

    uint64_t chunkFrames = directChunkBytes / frameBytes;
    std::vector<unsigned char> stereo;
    if (shape != Shape::DIRECT) {
        chunkFrames = int16 ? widenedChunkFramesInt16 : widenedChunkFramesFloat32;
        if (shape == Shape::MIX_STEREO)
            stereo.resize(std::size_t(chunkFrames) * 2 * sampleBytes);
    }

    for (uint64_t position = 0; position < frames;) {
        const uint32_t count = uint32_t(std::min(chunkFrames, frames - position));
        unsigned char* destination = data + position * frameBytes;
        switch (shape) {
        case Shape::WIDEN_MONO:
            // Read as mono into the front of the chunk's place, then widened
            // from the last frame to the first, so no sample is overwritten
            // before it has been copied.
            read(destination, 1, count);
            if (int16) {
                auto* s = reinterpret_cast<int16_t*>(destination);
                for (uint32_t i = count; i-- > 0;)
                    s[2 * i] = s[2 * i + 1] = s[i];
            } else {
                auto* s = reinterpret_cast<float*>(destination);
                for (uint32_t i = count; i-- > 0;)
                    s[2 * i] = s[2 * i + 1] = s[i];
            }
            break;
        case Shape::MIX_STEREO:
            read(stereo.data(), 2, count);
            if (int16) {
                const auto* in = reinterpret_cast<const int16_t*>(stereo.data());
                auto* out = reinterpret_cast<int16_t*>(destination);
                for (uint32_t i = 0; i < count; ++i)
                    out[i] = int16_t((int32_t(in[2 * i]) + int32_t(in[2 * i + 1])) >> 1);
            } else {
                const auto* in = reinterpret_cast<const float*>(stereo.data());
                auto* out = reinterpret_cast<float*>(destination);
                for (uint32_t i = 0; i < count; ++i)
                    out[i] = (in[2 * i] + in[2 * i + 1]) * 0.5f;
            }
            break;
        case Shape::DIRECT:
            read(destination, channels, count);
            break;
        }
        // The stream waits for the disk, so a read comes back short only
        // when the file could not be opened or read.
        if (stream.state() == InputSoundfileStream::FAILED) {
            readError = stream.errorCode() != IoError::NO_ERROR ? stream.errorCode() : IoError::READ_ERROR;
            return false;
        }
        position += count;
        const uint64_t bytes = uint64_t(count) * frameBytes;
        completedBytes += bytes;
        addBytesToCounter(statistics_, IoStatistics::SamplePool_BytesCompleted, bytes);
        if (stop_)
            return false;
    }
    return true;
}
