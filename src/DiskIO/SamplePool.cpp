/*
 * Shares loaded samples among users and decides when each may be freed, although handles can be
 * dropped on other threads. A new sample is listed in samples_ and a load message goes to the
 * loader thread; its return marks the load finished. The last release travels through the
 * container's destroy to the GUI thread, where receive either finds the sample taken up again or
 * passes it to sampleReleased. A sample whose load is still outstanding moves to dying_ and is
 * deleted only when that load comes back, because the message still refers to it.
 */
#include "DiskIO/SamplePool.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoParameters.h"
#include "DiskIO/IoScheduler.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/SamplePoolImpl.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>

// The counter takes signed 32-bit steps, so a large size is added in pieces: 5000000000 bytes go
// in as 2147483647, 2147483647 and 705032706. Zero bytes add nothing.
void addBytesToCounter(IoStatistics& statistics, int row, uint64_t bytes)
{
    while (bytes > 0) {
        const uint64_t step = std::min<uint64_t>(bytes, INT32_MAX);
        statistics.add(row, int32_t(step));
        bytes -= step;
    }
}

// Uses the same pieces as addBytesToCounter, negated, so a size added and later subtracted cancels
// out. INT32_MAX can be negated without overflow.
void subtractBytesFromCounter(IoStatistics& statistics, int row, uint64_t bytes)
{
    while (bytes > 0) {
        const uint64_t step = std::min<uint64_t>(bytes, INT32_MAX);
        statistics.add(row, -int32_t(step));
        bytes -= step;
    }
}

// Nothing is deleted here: the container is only queued, and its receive does the work later. The
// audio thread passes its own context along; any other thread, or a pool without an audio context,
// takes the plain form.
void deferToGuiThread(ActiveMessage* container, ActiveMessageThreadContext& guiContext,
                      ActiveMessageThreadContext* audioContext)
{
    if (!guiContext.isOwnedByCurrentThread() && audioContext != nullptr &&
        audioContext->isOwnedByCurrentThread())
        guiContext.deferDestruction(container, *audioContext);
    else
        guiContext.deferDestruction(container);
}

// ---------------------------------------------------------------------------
// Containers

void SamplePool::SamplePoolImpl::MultithreadedSampleContainer::requestBufferNotification(
    const Sample& sample, ActiveMessagePort& port)
{
    VL_ASSERT(pool_ != nullptr);
    statistics_.add(IoStatistics::Sample_BlockedCount, 1);
    // The request is placed in the arena of the port's own sender, unlike the pool's own messages,
    // which come from the GUI context's arena.
    port.sendRoundTrip(new (port.sender().arena())
                           SampleBufferLoadNotificationRequest(pool_->loader(), sample.representation()));
}

void SamplePool::SamplePoolImpl::MultithreadedSampleContainer::destroy(SampleRepresentation* representation)
{
    // A sample taken back by the pool may come here more than once; it is
    // always the same one.
    VL_ASSERT(representation == representation_);
    deferToGuiThread(this, guiContext_, audioContext_);
}

void SamplePool::SamplePoolImpl::MultithreadedSampleContainer::receive()
{
    // Must come before anything is deleted: between the last release and this call, sample() may
    // have found the entry still in samples_ and returned a new handle to it.
    if (!representation_->confirmDestruction())
        return; // the pool handed out a new handle meanwhile
    // Without a pool there is no list to leave and no load to wait for, so the container frees the
    // sample and itself. The instance count is not touched, as the pool's destructor has already
    // lowered it.
    if (pool_ == nullptr) {
        delete representation_;
        delete this;
        return;
    }
    // May delete this container.
    pool_->sampleReleased(this, representation_);
}

void SamplePool::SamplePoolImpl::MultithreadedSampleBufferContainer::destroy(
    SampleBufferRepresentation* representation)
{
    // Remembering the buffer is what tells receive that this container was used; one that never
    // had a buffer deletes only itself.
    representation_ = representation;
    deferToGuiThread(this, guiContext_, audioContext_);
}

void SamplePool::SamplePoolImpl::MultithreadedSampleBufferContainer::receive()
{
    if (representation_ != nullptr) {
        // Nothing hands out new handles to a buffer whose count has reached
        // 0: it is freed now.
        VL_ASSERT_MSG(representation_->count() == 0, "count_ == 0");
        // The size is read from the buffer, so the counter is corrected before the buffer is
        // deleted.
        subtractBytesFromCounter(statistics_, IoStatistics::SampleBuffer_AllocatedDataBytes,
                                 representation_->dataSize());
        statistics_.add(IoStatistics::SampleBuffer_InstanceCount, -1);
        delete representation_;
    }
    delete this;
}

// ---------------------------------------------------------------------------
// Messages executed on the loader thread

void SamplePool::SamplePoolImpl::LoadSampleBufferMessage::execute()
{
    pool_.loader().newRequest(this);
}

void SamplePool::SamplePoolImpl::CancelLoadSampleBufferMessage::execute()
{
    loader_.cancelRequest(sample_);
}

void SamplePool::SamplePoolImpl::SampleBufferLoadNotificationRequest::execute()
{
    loader_.requestNotification(this);
}

// ---------------------------------------------------------------------------
// The pool, on the GUI thread

SamplePool::SamplePoolImpl::SamplePoolImpl(ActiveMessageThreadContext& guiContext, IoParameters& parameters,
                                           IoScheduler& scheduler, SoundfileFormatIdentifier& identifier,
                                           ActiveMessageThreadContext* audioContext)
    : guiContext_(guiContext), audioContext_(audioContext), statistics_(scheduler.statistics()),
      waitFlag_(parameters.samplesWaitForDisk()),
      loader_(std::make_unique<SampleBufferLoader>(parameters, scheduler, identifier)),
      port_(std::make_unique<ActiveMessagePort>(guiContext, loader_->queue()))
{
}

SamplePool::SamplePoolImpl::~SamplePoolImpl()
{
    // The loader answers what is still waiting before the port collects the returns. Only
    // loadCompleted, through finishDying, empties dying_, so the assertion below holds only once
    // every cancelled load has come back.
    loader_->answerLateMessages();
    port_->receiveReturned();
    port_->flush();
    // Every load has come back, so no sample is dying any more.
    VL_ASSERT_MSG(dying_.empty(), "dying_.empty()");
    // Samples still listed may have users who outlive the pool. They are detached rather than
    // deleted, and their last release then frees them without the pool.
    for (const Entry& entry : samples_) {
        static_cast<MultithreadedSampleContainer*>(entry.sample->container())->detach();
        statistics_.add(IoStatistics::Sample_InstanceCount, -1);
    }
    samples_.clear();
    // The port was built on the loader's queue, so it goes first.
    port_.reset();
    loader_.reset();
}

// Two requests share a sample only when they name the same sound file record and equal parameters.
// A null sound file gives a null sample and starts no load.
Sample SamplePool::SamplePoolImpl::sample(const SampleLoadParameters& parameters, const Soundfile& soundfile)
{
    if (soundfile.isNull())
        return Sample();
    for (const Entry& entry : samples_) {
        // A sample released on another thread a moment ago, whose
        // destruction has not reached this thread yet, is taken back.
        if (entry.sample->soundfile().representation() == soundfile.representation() &&
            entry.sample->parameters() == parameters)
            return Sample(entry.sample);
    }

    auto* container =
        new (guiContext_.arena()) MultithreadedSampleContainer(this, guiContext_, audioContext_, statistics_);
    Sample sample = Sample::create(container, waitFlag_, soundfile, parameters);
    container->setRepresentation(sample.representation());
    statistics_.add(IoStatistics::Sample_InstanceCount, 1);
    // The list holds a bare pointer, not a handle, so being listed does not keep a sample alive.
    // The local handle does so until the caller has its own.
    samples_.push_back(Entry{sample.representation(), false});
    statistics_.add(IoStatistics::SamplePool_SampleBufferLoadsRequested, 1);
    port_->receiveReturned();
    // The buffer's container is made now, on the GUI thread, from the GUI context's arena, and
    // travels with the load. If the load ends without a buffer, loadCompleted disposes of it.
    auto* bufferContainer =
        new (guiContext_.arena()) MultithreadedSampleBufferContainer(guiContext_, audioContext_, statistics_);
    port_->sendRoundTrip(new (guiContext_.arena())
                             LoadSampleBufferMessage(*this, sample.representation(), bufferContainer));
    return sample;
}

void SamplePool::SamplePoolImpl::sampleReleased(MultithreadedSampleContainer* container,
                                                SampleRepresentation* representation)
{
    auto found = std::find_if(samples_.begin(), samples_.end(),
                              [&](const Entry& entry) { return entry.sample == representation; });
    VL_ASSERT_MSG(found != samples_.end(), "found != samples_.end()");
    // Copied out because erasing the entry invalidates the iterator.
    const bool loadFinished = found->loadFinished;
    samples_.erase(found);
    if (loadFinished) {
        statistics_.add(IoStatistics::Sample_InstanceCount, -1);
        delete representation;
        delete container;
        return;
    }
    // No longer in samples_, the sample cannot be handed out again; a new request for the same
    // file and parameters starts a fresh load. The cancel message does not free anything by
    // itself: deletion waits for loadCompleted.
    dying_.push_back(representation);
    port_->sendOneWay(new (guiContext_.arena()) CancelLoadSampleBufferMessage(*loader_, representation));
}

// Runs on return of a load, whether it succeeded, failed or was cancelled. For a dying sample,
// finishDying deletes the representation, so afterwards the message is asked only about its buffer
// container. An unused container has no buffer, and calling its receive directly just deletes it.
void SamplePool::SamplePoolImpl::loadCompleted(LoadSampleBufferMessage* message)
{
    SampleRepresentation* representation = &message->sample();
    const bool dying = std::find(dying_.begin(), dying_.end(), representation) != dying_.end();
    if (dying) {
        finishDying(representation);
    } else {
        // Cancelled too (the loader stopped): nothing of the load is left
        // outstanding, so the sample's last release destroys it at once
        // rather than waiting for a message that will not come again.
        auto found = std::find_if(samples_.begin(), samples_.end(),
                                  [&](const Entry& entry) { return entry.sample == representation; });
        VL_ASSERT(found != samples_.end());
        found->loadFinished = true;
    }
    // A cancelled load, or one that failed, never gave its buffer container
    // a buffer.
    if (!message->isBufferContainerUsed())
        message->bufferContainer()->receive();
}

// The instance count falls only here for a cancelled sample, so dying samples are still counted.
// The container is fetched through the representation and must be read before that is deleted.
void SamplePool::SamplePoolImpl::finishDying(SampleRepresentation* representation)
{
    dying_.erase(std::find(dying_.begin(), dying_.end(), representation));
    statistics_.add(IoStatistics::Sample_InstanceCount, -1);
    auto* container = static_cast<MultithreadedSampleContainer*>(representation->container());
    delete representation;
    delete container;
}

// ---------------------------------------------------------------------------
// The handle

SamplePool::SamplePool(ActiveMessageThreadContext& guiContext, IoParameters& parameters,
                       IoScheduler& scheduler, SoundfileFormatIdentifier& identifier,
                       ActiveMessageThreadContext* audioContext)
    : impl_(new SamplePoolImpl(guiContext, parameters, scheduler, identifier, audioContext))
{
}

SamplePool::~SamplePool()
{
    delete impl_;
}

Sample SamplePool::sample(const SampleLoadParameters& parameters, const Soundfile& soundfile)
{
    return impl_->sample(parameters, soundfile);
}

// The loader is itself the task, and the pool owns it: the reference, like that of loaderQueue, is
// dead once the pool is destroyed.
ThreadTask& SamplePool::loaderTask()
{
    return impl_->loader();
}

ActiveMessageQueue& SamplePool::loaderQueue()
{
    return impl_->loader().queue();
}
