#include "DiskIO/PrefetchQueue.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoBufferRequest.h"
#include "DiskIO/IoBufferStorageAllocator.h"
#include "DiskIO/IoOperator.h"
#include "DiskIO/IoParameters.h"
#include "DiskIO/IoQueueTerminationListener.h"
#include "DiskIO/IoScheduler.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/OneWayActiveMessage.h"
#include "DiskIO/ReturnableRoundTripActiveMessage.h"
#include "DiskIO/RoundTripActiveMessage.h"
#include "DiskIO/SynchronousInputStream.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <deque>
#include <memory>

class PrefetchMessage;

namespace {

int32_t bytesDelta(uint32_t bytes)
{
    return static_cast<int32_t>(std::min<uint32_t>(bytes, INT32_MAX));
}

} // namespace

// The I/O thread's half of a queue: the messages waiting to be read, the
// stream, the failure code. Only the I/O thread touches it once the queue is
// made, until the termination has come back to the owner.
class PrefetchOperator final : public IoOperator
{
public:
    PrefetchOperator(PrefetchQueue::PrefetchQueueImpl& queue, IoScheduler& scheduler,
                     IoParameters& parameters, SynchronousInputStream* stream);
    // Owner's thread, after the termination: deletes the messages still
    // waiting (their requests when the owner had let go of them) and the
    // stream.
    ~PrefetchOperator() override;

    void endExecution() override;
    void execute() override;
    bool wantsToContinue() override;
    SchedulingDescriptor schedulingClass() override;

    // Owner's thread, after the termination: deletes the messages still
    // waiting (their requests too when the owner had let go of them); they
    // live in the owner's arena.
    void deletePendingMessages();

    // The messages' work, on the I/O thread.
    void addPending(PrefetchMessage* message);
    void flushPending();
    void returnCancelledRequests();
    void terminate(RoundTripActiveMessage* message);

    IoError::ErrorCode failureCode() const { return failureCode_.load(std::memory_order_acquire); }

private:
    void beginReads();
    void finishFrontRead();
    void finishReadsInFlight(bool countAsCancelled);
    void fail(IoError::ErrorCode code);
    void returnAllFailed();
    bool attachStorage(IoBufferRequest& request);
    void releaseStorage(IoBufferRequest& request);
    void finishTermination();
    void popFront();

    PrefetchQueue::PrefetchQueueImpl& queue_;
    IoParameters& parameters_;
    IoStatistics& statistics_;
    std::deque<PrefetchMessage*> pending_;
    // How many messages at the front of pending_ have had their read begun
    // (IO_READING) or been passed over as cancelled (IO_SKIPPED).
    std::size_t begun_ = 0;
    SynchronousInputStream* stream_;
    std::atomic<IoError::ErrorCode> failureCode_{IoError::NO_ERROR};
    RoundTripActiveMessage* terminationMessage_ = nullptr;
};

class PrefetchQueue::PrefetchQueueImpl
{
public:
    PrefetchQueueImpl(ActiveMessagePort& port, const std::atomic<bool>& waitForDisk,
                      SynchronousInputStream* stream, IoParameters& parameters, IoScheduler& scheduler,
                      IoQueueTerminationListener* listener)
        : port_(port), context_(port.sender()), waitForDisk_(waitForDisk), parameters_(parameters),
          statistics_(scheduler.statistics()),
          operator_(std::make_unique<PrefetchOperator>(*this, scheduler, parameters, stream)),
          listener_(listener)
    {
        statistics_.add(IoStatistics::PrefetchQueue_InstanceCount, 1);
    }

    // Once the termination has come back: on the owner's thread, or on the
    // thread of the context given to freeOn after terminated has run.
    ~PrefetchQueueImpl()
    {
        if (disposer_ == nullptr)
            releaseOwnersObjects();
        operator_.reset();
        if (listener_ != nullptr)
            listener_->queueTerminated();
        statistics_.add(IoStatistics::PrefetchQueue_InstanceCount, -1);
    }

    // Owner's thread: what lives in the owner's arena (the requests, the
    // messages still waiting) goes back to it.
    void releaseOwnersObjects()
    {
        operator_->deletePendingMessages();
        while (IoBufferRequest* request = head_) {
            head_ = request->next();
            deleteRequest(request);
        }
    }

    void freeOn(ActiveMessageThreadContext& context);

    // Owner's thread: the termination has come back.
    void terminated();

    uint32_t request(uint32_t filePosition, int frameSize, int schedulingClass, uint32_t deadline,
                     uint32_t dataRate, uint32_t maximumBytes);
    IoBufferRequest* currentBuffer();
    void releaseCurrentBuffer();
    void flush();
    void terminate();

    // A request's message has come back from the I/O thread.
    void completed(IoBufferRequest* request);

    // The owner's thread: gives storage back and frees the request.
    void deleteRequest(IoBufferRequest* request)
    {
        IoBuffer& buffer = request->buffer();
        if (buffer.storage() != nullptr) {
            statistics_.add(IoStatistics::PrefetchQueue_AllocatedBufferBytes, -bytesDelta(buffer.capacity()));
            parameters_.bufferStorageAllocator()->release(buffer);
        }
        statistics_.add(IoStatistics::IOBufferRequest_InstanceCount, -1);
        delete request;
    }

    ActiveMessagePort& port_;
    ActiveMessageThreadContext& context_;
    const std::atomic<bool>& waitForDisk_;
    IoParameters& parameters_;
    IoStatistics& statistics_;
    std::unique_ptr<PrefetchOperator> operator_;
    IoQueueTerminationListener* listener_;
    // With freeOn: the message that frees the terminated queue on the
    // thread of that context, and the context.
    ActiveMessage* disposer_ = nullptr;
    ActiveMessageThreadContext* disposalContext_ = nullptr;

    // requests_: the issued requests not yet released, oldest first, linked
    // through the requests themselves so that the audio thread never
    // allocates for the list.
    IoBufferRequest* head_ = nullptr;
    IoBufferRequest* tail_ = nullptr;
    uint32_t requestCount_ = 0;
    // The sequence number of the next request whose first lifetime event
    // (completion or release) is still to come.
    uint32_t firstEventCounter_ = 0;
    uint32_t nextSequenceNumber_ = 0;
    uint32_t pendingRequestCount_ = 0;
    int64_t nextExpectedPosition_ = -1;
    uint32_t prefetchedBytes_ = 0;

private:
    // An event for the request with the counter's number is its first.
    bool isFirstEvent(const IoBufferRequest& request)
    {
        if (request.sequenceNumber() != firstEventCounter_)
            return false;
        ++firstEventCounter_;
        --pendingRequestCount_;
        return true;
    }

    IoBufferRequest* popOldest();
    void waitForMessages();

    friend class PrefetchOperator;
};

class PrefetchMessage final : public ReturnableRoundTripActiveMessage
{
public:
    PrefetchMessage(PrefetchQueue::PrefetchQueueImpl& queue, IoBufferRequest* request)
        : queue_(queue), request_(request)
    {
    }

    void execute() override { queue_.operator_->addPending(this); }
    void completed() override { queue_.completed(request_); }

    IoBufferRequest* request() const { return request_; }

private:
    PrefetchQueue::PrefetchQueueImpl& queue_;
    IoBufferRequest* request_;
};

namespace {

class FlushMessage final : public OneWayActiveMessage
{
public:
    explicit FlushMessage(PrefetchOperator& op) : operator_(op) {}
    void execute() override { operator_.flushPending(); }

private:
    PrefetchOperator& operator_;
};

class ReturnCancelledRequestsMessage final : public OneWayActiveMessage
{
public:
    explicit ReturnCancelledRequestsMessage(PrefetchOperator& op) : operator_(op) {}
    void execute() override { operator_.returnCancelledRequests(); }

private:
    PrefetchOperator& operator_;
};

class TerminateMessage final : public RoundTripActiveMessage
{
public:
    explicit TerminateMessage(PrefetchQueue::PrefetchQueueImpl* queue) : queue_(queue) {}
    void execute() override { queue_->operator_->terminate(this); }
    void completed() override { queue_->terminated(); }

private:
    PrefetchQueue::PrefetchQueueImpl* queue_;
};

// Frees a terminated queue on the thread that owns the context it was made
// from, and itself into that context's arena.
class QueueDisposer final : public ActiveMessage
{
public:
    explicit QueueDisposer(PrefetchQueue::PrefetchQueueImpl* queue) : queue_(queue) {}
    void receive() override
    {
        delete queue_;
        delete this;
    }

private:
    PrefetchQueue::PrefetchQueueImpl* queue_;
};

} // namespace

// ---------------------------------------------------------------------------
// The owner's side

uint32_t PrefetchQueue::PrefetchQueueImpl::request(uint32_t filePosition, int frameSize, int schedulingClass,
                                                   uint32_t deadline, uint32_t dataRate,
                                                   uint32_t maximumBytes)
{
    VL_ASSERT(frameSize > 0);
    const uint32_t size =
        std::min(maximumBytes, parameters_.readBufferDataSize(maximumBytes, uint32_t(frameSize), dataRate));
    if (size == 0)
        return 0;

    auto* request = new (context_.arena()) IoBufferRequest(
        size, nextSequenceNumber_, filePosition, int64_t(filePosition) == nextExpectedPosition_,
        SchedulingDescriptor{schedulingClass, deadline, int(std::min<uint32_t>(dataRate, INT32_MAX))});
    statistics_.add(IoStatistics::IOBufferRequest_InstanceCount, 1);
    ++nextSequenceNumber_;
    nextExpectedPosition_ = int64_t(filePosition) + size;
    prefetchedBytes_ += size;
    statistics_.add(IoStatistics::PrefetchQueue_BytesRequested, bytesDelta(size));
    statistics_.add(IoStatistics::PrefetchQueue_ActiveRequestCount, 1);

    port_.postRoundTrip(new (context_.arena()) PrefetchMessage(*this, request));
    if (tail_ == nullptr)
        head_ = request;
    else
        tail_->setNext(request);
    tail_ = request;
    ++requestCount_;
    ++pendingRequestCount_;
    VL_ASSERT_MSG(size % uint32_t(frameSize) == 0, "request->buffer()->size() % frameSize == 0");
    return size;
}

IoBufferRequest* PrefetchQueue::PrefetchQueueImpl::popOldest()
{
    IoBufferRequest* request = head_;
    head_ = request->next();
    if (head_ == nullptr)
        tail_ = nullptr;
    request->setNext(nullptr);
    --requestCount_;
    prefetchedBytes_ -= request->buffer().size();
    request->setReleased();
    return request;
}

void PrefetchQueue::PrefetchQueueImpl::waitForMessages()
{
    statistics_.add(IoStatistics::PrefetchQueue_BlockedCount, 1);
    // A message that did not fit the I/O thread's queue is still waiting in
    // the owner's context; it is sent by executeAll, so the wait must not be
    // endless then.
    if (context_.hasPendingSends())
        context_.queue().waitForMessage(1);
    else
        context_.queue().waitForMessage();
    context_.executeAll();
}

IoBufferRequest* PrefetchQueue::PrefetchQueueImpl::currentBuffer()
{
    IoBufferRequest* request = head_;
    if (request == nullptr || request->hasFailed())
        return nullptr;
    while (!request->isDataValid() && waitForDisk_.load(std::memory_order_acquire)) {
        waitForMessages();
        if (request->hasFailed())
            return nullptr;
    }
    return request;
}

void PrefetchQueue::PrefetchQueueImpl::releaseCurrentBuffer()
{
    VL_ASSERT_MSG(head_ != nullptr, "!requests_.empty()");
    IoBufferRequest* request = popOldest();
    if (!isFirstEvent(*request)) {
        deleteRequest(request);
        return;
    }
    // Its read is still to come or under way: the I/O thread sends it back
    // without reading it, if it can, and it is deleted on its return.
    request->setCancelled();
    port_.postOneWay(new (context_.arena()) ReturnCancelledRequestsMessage(*operator_));
}

void PrefetchQueue::PrefetchQueueImpl::flush()
{
    const bool anyPending = pendingRequestCount_ != 0;
    while (head_ != nullptr) {
        IoBufferRequest* request = popOldest();
        if (isFirstEvent(*request))
            request->setCancelled();
        else
            deleteRequest(request);
    }
    VL_ASSERT_MSG(pendingRequestCount_ == 0, "pendingRequestCount_ == 0");
    VL_ASSERT_MSG(prefetchedBytes_ == 0, "prefetchedBytes_ == 0");
    nextExpectedPosition_ = -1;
    if (anyPending)
        port_.postOneWay(new (context_.arena()) FlushMessage(*operator_));
}

void PrefetchQueue::PrefetchQueueImpl::completed(IoBufferRequest* request)
{
    statistics_.add(IoStatistics::PrefetchQueue_ActiveRequestCount, -1);
    statistics_.add(request->isCancelled() ? IoStatistics::PrefetchQueue_BytesCancelled
                                           : IoStatistics::PrefetchQueue_BytesCompleted,
                    bytesDelta(request->buffer().size()));
    if (isFirstEvent(*request)) {
        VL_ASSERT_MSG(!request->isCancelled(), "!request->cancelled()");
        return;
    }
    deleteRequest(request);
}

void PrefetchQueue::PrefetchQueueImpl::terminate()
{
    port_.postRoundTrip(new (context_.arena()) TerminateMessage(this));
}

void PrefetchQueue::PrefetchQueueImpl::freeOn(ActiveMessageThreadContext& context)
{
    VL_ASSERT(context.isOwnedByCurrentThread());
    VL_ASSERT_MSG(disposer_ == nullptr, "disposer_ == 0");
    disposer_ = new (context.arena()) QueueDisposer(this);
    disposalContext_ = &context;
}

void PrefetchQueue::PrefetchQueueImpl::terminated()
{
    if (disposer_ == nullptr) {
        delete this;
        return;
    }
    // The owner keeps only what is its own to free; the rest goes to the
    // other context, without waiting and without touching the heap here.
    releaseOwnersObjects();
    disposalContext_->deferDestruction(disposer_, context_);
}

// ---------------------------------------------------------------------------
// The I/O thread's side

PrefetchOperator::PrefetchOperator(PrefetchQueue::PrefetchQueueImpl& queue, IoScheduler& scheduler,
                                   IoParameters& parameters, SynchronousInputStream* stream)
    : IoOperator(scheduler), queue_(queue), parameters_(parameters), statistics_(scheduler.statistics()),
      stream_(stream)
{
}

PrefetchOperator::~PrefetchOperator()
{
    VL_ASSERT_MSG(pending_.empty(), "pending_.empty()");
    SynchronousInputStream::destroy(stream_);
}

void PrefetchOperator::deletePendingMessages()
{
    for (PrefetchMessage* message : pending_) {
        IoBufferRequest* request = message->request();
        if (request->isReleased())
            queue_.deleteRequest(request);
        delete message;
    }
    pending_.clear();
}

void PrefetchOperator::addPending(PrefetchMessage* message)
{
    pending_.push_back(message);
    makeReady();
}

bool PrefetchOperator::wantsToContinue()
{
    VL_ASSERT(!pending_.empty());
    return pending_.front()->request()->isContiguous();
}

SchedulingDescriptor PrefetchOperator::schedulingClass()
{
    VL_ASSERT(!pending_.empty());
    return pending_.front()->request()->schedulingDescriptor();
}

bool PrefetchOperator::attachStorage(IoBufferRequest& request)
{
    if (!parameters_.bufferStorageAllocator()->allocate(request.buffer()))
        return false;
    statistics_.add(IoStatistics::PrefetchQueue_AllocatedBufferBytes,
                    bytesDelta(request.buffer().capacity()));
    return true;
}

void PrefetchOperator::releaseStorage(IoBufferRequest& request)
{
    statistics_.add(IoStatistics::PrefetchQueue_AllocatedBufferBytes,
                    -bytesDelta(request.buffer().capacity()));
    parameters_.bufferStorageAllocator()->release(request.buffer());
}

void PrefetchOperator::popFront()
{
    pending_.pop_front();
    if (begun_ > 0)
        --begun_;
}

// Keeps up to the stream's limit of reads going, in the order of pending_,
// so that the device always has the next transfers queued while the owner
// converts the data that has arrived.
void PrefetchOperator::beginReads()
{
    while (begun_ < pending_.size() && stream_->readsInFlight() < stream_->maximumReadsInFlight()) {
        IoBufferRequest& request = *pending_[begun_]->request();
        if (request.isCancelled()) {
            request.setIoState(IoBufferRequest::IO_SKIPPED);
            ++begun_;
            continue;
        }
        if (!attachStorage(request))
            return; // no memory now; the front fails below if it has none
        statistics_.add(IoStatistics::PrefetchQueue_ReadCount, 1);
        request.setIoState(IoBufferRequest::IO_READING);
        stream_->beginRead(request.buffer(), request.filePosition());
        ++begun_;
    }
}

void PrefetchOperator::finishFrontRead()
{
    PrefetchMessage* message = pending_.front();
    IoBufferRequest& request = *message->request();
    const uint32_t size = request.buffer().size();
    switch (request.ioState()) {
    case IoBufferRequest::IO_SKIPPED:
        popFront();
        message->returnToSender();
        return;
    case IoBufferRequest::IO_NOT_STARTED:
        // No storage could be had for the oldest request.
        fail(IoError::OTHER_SYSTEM_ERROR);
        return;
    case IoBufferRequest::IO_READING:
        break;
    }

    // The oldest read in flight is the front's: reads begin in the order of
    // pending_, and only the front is ever finished.
    const IoError::ErrorCode code = stream_->finishRead();
    request.setIoState(IoBufferRequest::IO_NOT_STARTED);
    popFront();
    if (code != IoError::NO_ERROR) {
        // The code is known before any request is seen failed, so that an
        // owner that finds a failed request finds the queue failed too.
        failureCode_.store(code, std::memory_order_release);
        releaseStorage(request);
        request.setFailed();
        statistics_.add(IoStatistics::PrefetchQueue_BytesReadFailed, bytesDelta(size));
        message->returnToSender();
        fail(code);
        return;
    }
    statistics_.add(IoStatistics::PrefetchQueue_BytesRead, bytesDelta(size));
    if (request.isCancelled()) {
        releaseStorage(request);
        statistics_.add(IoStatistics::PrefetchQueue_BytesReadThenCancelled, bytesDelta(size));
    } else {
        request.setDataValid();
    }
    message->returnToSender();
}

void PrefetchOperator::execute()
{
    VL_ASSERT_MSG(!pending_.empty(), "!pending_.empty()");
    if (failureCode() != IoError::NO_ERROR) {
        returnAllFailed();
        return;
    }
    returnCancelledRequests();
    if (pending_.empty())
        return;

    if (!stream_->isOpen()) {
        const IoError::ErrorCode code = stream_->open();
        if (code != IoError::NO_ERROR) {
            fail(code);
            return;
        }
    }
    beginReads();
    finishFrontRead();
    if (pending_.empty())
        makeNotReady();
}

// Waits for every read in flight: their buffers belong to the kernel until
// then. The requests lose their storage and go back to not started; a
// failure of an unwanted read only closes the stream, so that the next read
// opens it again.
void PrefetchOperator::finishReadsInFlight(bool countAsCancelled)
{
    bool failed = false;
    for (std::size_t i = 0; i < begun_; ++i) {
        IoBufferRequest& request = *pending_[i]->request();
        if (request.ioState() == IoBufferRequest::IO_READING) {
            if (stream_->finishRead() != IoError::NO_ERROR) {
                failed = true;
            } else if (countAsCancelled) {
                statistics_.add(IoStatistics::PrefetchQueue_BytesRead, bytesDelta(request.buffer().size()));
                statistics_.add(IoStatistics::PrefetchQueue_BytesReadThenCancelled,
                                bytesDelta(request.buffer().size()));
            }
            releaseStorage(request);
        }
        request.setIoState(IoBufferRequest::IO_NOT_STARTED);
    }
    begun_ = 0;
    if (failed)
        stream_->close();
}

void PrefetchOperator::returnAllFailed()
{
    while (!pending_.empty()) {
        PrefetchMessage* message = pending_.front();
        popFront();
        message->request()->setFailed();
        statistics_.add(IoStatistics::PrefetchQueue_BytesReadFailed,
                        bytesDelta(message->request()->buffer().size()));
        message->returnToSender();
    }
    makeNotReady();
}

void PrefetchOperator::fail(IoError::ErrorCode code)
{
    failureCode_.store(code, std::memory_order_release);
    finishReadsInFlight(false);
    if (stream_->isOpen())
        stream_->close();
    returnAllFailed();
}

void PrefetchOperator::flushPending()
{
    makeNotReady();
    finishReadsInFlight(true);
    while (!pending_.empty()) {
        PrefetchMessage* message = pending_.front();
        popFront();
        message->returnToSender();
    }
}

void PrefetchOperator::returnCancelledRequests()
{
    while (!pending_.empty()) {
        PrefetchMessage* message = pending_.front();
        const IoBufferRequest& request = *message->request();
        // A read under way is finished by execute, which then returns it.
        if (!request.isCancelled() || request.ioState() == IoBufferRequest::IO_READING)
            break;
        popFront();
        message->returnToSender();
    }
    if (pending_.empty())
        makeNotReady();
}

void PrefetchOperator::terminate(RoundTripActiveMessage* message)
{
    terminationMessage_ = message;
    makeNotReady();
    if (!isRunning())
        finishTermination();
}

void PrefetchOperator::endExecution()
{
    IoOperator::endExecution();
    if (terminationMessage_ != nullptr)
        finishTermination();
}

void PrefetchOperator::finishTermination()
{
    VL_ASSERT_MSG(!isRunning(), "!running()");
    VL_ASSERT_MSG(terminationMessage_ != nullptr, "terminationMessage_ != 0");
    makeNotReady();
    finishReadsInFlight(true);
    if (stream_->isOpen())
        stream_->close();
    RoundTripActiveMessage* message = terminationMessage_;
    terminationMessage_ = nullptr;
    // The owner may destroy the queue as soon as the message is back.
    message->returnToSender();
}

// ---------------------------------------------------------------------------
// The handle

PrefetchQueue::PrefetchQueue(ActiveMessagePort& port, const std::atomic<bool>& waitForDisk,
                             SynchronousInputStream* stream, IoParameters& parameters, IoScheduler& scheduler,
                             IoQueueTerminationListener* listener)
    : impl_(new PrefetchQueueImpl(port, waitForDisk, stream, parameters, scheduler, listener))
{
}

PrefetchQueue::~PrefetchQueue()
{
    terminate();
}

uint32_t PrefetchQueue::request(uint32_t filePosition, int frameSize, int schedulingClass, uint32_t deadline,
                                uint32_t dataRate, uint32_t maximumBytes)
{
    return impl_->request(filePosition, frameSize, schedulingClass, deadline, dataRate, maximumBytes);
}

IoBufferRequest* PrefetchQueue::currentBuffer()
{
    return impl_->currentBuffer();
}

void PrefetchQueue::releaseCurrentBuffer()
{
    impl_->releaseCurrentBuffer();
}

void PrefetchQueue::flush()
{
    impl_->flush();
}

bool PrefetchQueue::hasNoPendingReads() const
{
    return impl_->pendingRequestCount_ == 0;
}

uint32_t PrefetchQueue::prefetchedBytes() const
{
    return impl_->prefetchedBytes_;
}

uint32_t PrefetchQueue::requestCount() const
{
    return impl_->requestCount_;
}

IoError::ErrorCode PrefetchQueue::failureCode() const
{
    return impl_->operator_->failureCode();
}

void PrefetchQueue::freeOn(ActiveMessageThreadContext& context)
{
    VL_ASSERT(impl_ != nullptr);
    impl_->freeOn(context);
}

void PrefetchQueue::terminate()
{
    if (impl_ == nullptr)
        return;
    impl_->terminate();
    impl_ = nullptr;
}
