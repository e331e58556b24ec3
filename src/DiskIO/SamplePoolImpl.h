#pragma once

// The sample pool's parts, shared by its GUI side (SamplePool.cpp) and its
// loader thread (SampleBufferLoader.cpp). Not for other code.

#include "DiskIO/ActiveMessage.h"
#include "DiskIO/IoQueueTerminationListener.h"
#include "DiskIO/OneWayActiveMessage.h"
#include "DiskIO/ReturnableRoundTripActiveMessage.h"
#include "DiskIO/SampleLoadLayout.h"
#include "DiskIO/SamplePool.h"
#include "DiskIO/SoundfileFormatIdentifier.h"
#include "DiskIO/ThreadTask.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ActiveMessagePort;
class InputSoundfileStream;
class IoStatistics;

// Adds a byte count of any size to a counter row: the rows are 32-bit and
// take 32-bit deltas, so a count beyond them goes in steps (the row wraps as
// the counters do).
void addBytesToCounter(IoStatistics& statistics, int row, uint64_t bytes);
void subtractBytesFromCounter(IoStatistics& statistics, int row, uint64_t bytes);

class SamplePool::SamplePoolImpl
{
public:
    class MultithreadedSampleContainer;
    class MultithreadedSampleBufferContainer;
    class LoadSampleBufferMessage;
    class CancelLoadSampleBufferMessage;
    class SampleBufferLoadNotificationRequest;
    class SampleBufferLoader;

    SamplePoolImpl(ActiveMessageThreadContext& guiContext, IoParameters& parameters, IoScheduler& scheduler,
                   SoundfileFormatIdentifier& identifier, ActiveMessageThreadContext* audioContext);
    ~SamplePoolImpl();

    // GUI thread.
    Sample sample(const SampleLoadParameters& parameters, const Soundfile& soundfile);
    // A sample's container found its count at 0: destroy it, or cancel its
    // load and keep it dying until the load comes back.
    void sampleReleased(MultithreadedSampleContainer* container, SampleRepresentation* representation);
    // A load message came back from the loader.
    void loadCompleted(LoadSampleBufferMessage* message);

    SampleBufferLoader& loader() { return *loader_; }
    IoStatistics& statistics() { return statistics_; }

private:
    struct Entry
    {
        SampleRepresentation* sample;
        // The load message has come back (loaded, failed or cancelled).
        bool loadFinished;
    };

    void finishDying(SampleRepresentation* representation);

    ActiveMessageThreadContext& guiContext_;
    ActiveMessageThreadContext* audioContext_;
    IoStatistics& statistics_;
    const std::atomic<bool>* waitFlag_;
    std::unique_ptr<SampleBufferLoader> loader_;
    // GUI context -> the loader's queue.
    std::unique_ptr<ActiveMessagePort> port_;
    std::vector<Entry> samples_;
    // Released while their load was still running: they live until the load
    // message comes back.
    std::vector<SampleRepresentation*> dying_;
};

// Hands a released object to the GUI thread: at once when the releasing
// thread owns the GUI context; without blocking from the thread that owns
// the audio context; else through the GUI context's queue.
void deferToGuiThread(ActiveMessage* container, ActiveMessageThreadContext& guiContext,
                      ActiveMessageThreadContext* audioContext);

// The container of one sample, from the GUI context's arena.
class SamplePool::SamplePoolImpl::MultithreadedSampleContainer final : public ActiveMessage,
                                                                       public Sample::Container
{
public:
    MultithreadedSampleContainer(SamplePoolImpl* pool, ActiveMessageThreadContext& guiContext,
                                 ActiveMessageThreadContext* audioContext, IoStatistics& statistics)
        : pool_(pool), guiContext_(guiContext), audioContext_(audioContext), statistics_(statistics)
    {
    }

    void requestBufferNotification(const Sample& sample, ActiveMessagePort& port) override;
    void destroy(SampleRepresentation* representation) override;
    // GUI thread.
    void receive() override;

    // GUI thread, before the sample is handed out: the one sample this
    // container receives.
    void setRepresentation(SampleRepresentation* representation) { representation_ = representation; }

    // The pool is gone; a sample still held is destroyed without it.
    void detach() { pool_ = nullptr; }

private:
    SamplePoolImpl* pool_;
    ActiveMessageThreadContext& guiContext_;
    ActiveMessageThreadContext* audioContext_;
    IoStatistics& statistics_;
    SampleRepresentation* representation_ = nullptr;
};

// The container of one sample's buffer, made with the load request from the
// GUI context's arena. It needs no pool: buffers may outlive it while their
// sample is held.
class SamplePool::SamplePoolImpl::MultithreadedSampleBufferContainer final : public ActiveMessage,
                                                                             public SampleBuffer::Container
{
public:
    MultithreadedSampleBufferContainer(ActiveMessageThreadContext& guiContext,
                                       ActiveMessageThreadContext* audioContext, IoStatistics& statistics)
        : guiContext_(guiContext), audioContext_(audioContext), statistics_(statistics)
    {
    }

    void destroy(SampleBufferRepresentation* representation) override;
    // GUI thread: frees the buffer and the container; a container that never
    // got a buffer only deletes itself.
    void receive() override;

private:
    ActiveMessageThreadContext& guiContext_;
    ActiveMessageThreadContext* audioContext_;
    IoStatistics& statistics_;
    SampleBufferRepresentation* representation_ = nullptr;
};

// GUI -> loader -> GUI: load one sample.
class SamplePool::SamplePoolImpl::LoadSampleBufferMessage final : public RoundTripActiveMessage
{
public:
    LoadSampleBufferMessage(SamplePoolImpl& pool, SampleRepresentation* sample,
                            MultithreadedSampleBufferContainer* bufferContainer)
        : pool_(pool), sample_(sample), bufferContainer_(bufferContainer)
    {
    }

    void execute() override;
    void completed() override { pool_.loadCompleted(this); }

    // Not counted: the pool keeps the sample (in its list or dying) until
    // this message is back.
    SampleRepresentation& sample() const { return *sample_; }
    MultithreadedSampleBufferContainer* bufferContainer() const { return bufferContainer_; }

    // Loader thread.
    void markCancelled() { cancelled_ = true; }
    void markBufferContainerUsed() { bufferContainerUsed_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isBufferContainerUsed() const { return bufferContainerUsed_; }

private:
    SamplePoolImpl& pool_;
    SampleRepresentation* sample_;
    MultithreadedSampleBufferContainer* bufferContainer_;
    bool cancelled_ = false;
    bool bufferContainerUsed_ = false;
};

// GUI -> loader: give up a sample's load.
class SamplePool::SamplePoolImpl::CancelLoadSampleBufferMessage final : public OneWayActiveMessage
{
public:
    CancelLoadSampleBufferMessage(SampleBufferLoader& loader, SampleRepresentation* sample)
        : loader_(loader), sample_(sample)
    {
    }
    void execute() override;

private:
    SampleBufferLoader& loader_;
    SampleRepresentation* sample_;
};

// A waiting thread -> loader -> back when the sample's load has ended.
class SamplePool::SamplePoolImpl::SampleBufferLoadNotificationRequest final
    : public ReturnableRoundTripActiveMessage
{
public:
    SampleBufferLoadNotificationRequest(SampleBufferLoader& loader, SampleRepresentation* sample)
        : loader_(loader), sample_(sample)
    {
    }
    void execute() override;
    void completed() override {}

    SampleRepresentation* sample() const { return sample_; }

private:
    SampleBufferLoader& loader_;
    // The waiting thread holds a handle until this comes back.
    SampleRepresentation* sample_;
};

// The sample loader: the body of its thread, with its own messaging context
// and port to the I/O thread. Everything but construction, destruction and
// requestStop runs on the loader thread.
class SamplePool::SamplePoolImpl::SampleBufferLoader final : public ThreadTask,
                                                             public IoQueueTerminationListener
{
public:
    static constexpr uint32_t queueCapacity = 1000;

    // Frames read at a time: a mono file widened to two channels, a stereo
    // file mixed to one; anything else is read in chunks of at most
    // directChunkBytes.
    static constexpr uint32_t widenedChunkFramesInt16 = 65536;
    static constexpr uint32_t widenedChunkFramesFloat32 = 32768;
    static constexpr uint32_t directChunkBytes = 131072;

    // GUI thread: makes the loader's context and its port to the I/O thread.
    SampleBufferLoader(IoParameters& parameters, IoScheduler& scheduler,
                       SoundfileFormatIdentifier& identifier);
    // GUI thread, after the loader's thread has returned: frees the port and
    // the context, whose queue is empty by then.
    ~SampleBufferLoader() override;

    void run() override;
    // Any thread: pushes the terminate message onto the loader's queue.
    void requestStop() override;
    // A stream the loader opened is gone.
    void queueTerminated() override;

    ActiveMessageQueue& queue() const;

    // GUI thread, after the thread has returned: takes the context and
    // answers whatever reached the queue after the thread's last look, as a
    // stopped loader does.
    void answerLateMessages();

    // The loader's messages.
    void newRequest(LoadSampleBufferMessage* message);
    void cancelRequest(SampleRepresentation* sample);
    void requestNotification(SampleBufferLoadNotificationRequest* request);
    class SoundfileIdentificationNotificationRequest;
    void identificationReturned(SoundfileIdentificationNotificationRequest* request);
    void stop() { stop_ = true; }

private:
    class TerminateMessage final : public ActiveMessage
    {
    public:
        explicit TerminateMessage(SampleBufferLoader& loader) : loader_(loader) {}
        void receive() override { loader_.stop(); }

    private:
        SampleBufferLoader& loader_;
    };

    struct Item
    {
        LoadSampleBufferMessage* message;
        SampleLoadLayout layout;
    };

    void waitForMessages();
    void queueItem(LoadSampleBufferMessage* message);
    void waitForIdentification(LoadSampleBufferMessage* message);
    void load(const Item& item);
    // Reads the frames of the item; false when the loader was asked to stop
    // first, or when the file could not be read (readError says why).
    // completedBytes: the bytes put into data so far.
    bool readFrames(InputSoundfileStream& stream, const SampleLoadLayout& layout, int fileChannelCount,
                    unsigned char* data, uint64_t& completedBytes, IoError::ErrorCode& readError);
    void returnCancelled(LoadSampleBufferMessage* message);
    void returnNotifications(SampleRepresentation* sample);
    void returnAllNotifications();

    TerminateMessage terminateMessage_;
    bool stop_ = false;
    int outstandingStreamDestructions_ = 0;
    IoParameters& parameters_;
    IoScheduler& scheduler_;
    IoStatistics& statistics_;
    ActiveMessageThreadContext* context_;
    std::unique_ptr<ActiveMessagePort> port_;
    SoundfileFormatIdentifier& identifier_;
    std::vector<std::pair<LoadSampleBufferMessage*, SoundfileIdentificationNotificationRequest*>> waiting_;
    std::vector<Item> sampleToLoad_;
    std::vector<SampleBufferLoadNotificationRequest*> notifications_;
    bool finished_ = false;
};
