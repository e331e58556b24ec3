#include "DiskIO/WriteQueue.h"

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
#include "DiskIO/SynchronousOutputStream.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <deque>
#include <memory>

class WriteMessage;

namespace {

int32_t bytesDelta(uint32_t bytes)
{
    return static_cast<int32_t>(std::min<uint32_t>(bytes, INT32_MAX));
}

} // namespace

// The I/O thread's half of a write queue.
class WriteOperator final : public IoOperator
{
public:
    WriteOperator(IoScheduler& scheduler, IoParameters& parameters, SynchronousOutputStream* stream)
        : IoOperator(scheduler), parameters_(parameters), statistics_(scheduler.statistics()), stream_(stream)
    {
    }

    // Owner's thread, after the termination.
    ~WriteOperator() override
    {
        VL_ASSERT_MSG(pending_.empty(), "pending_.empty()");
        SynchronousOutputStream::destroy(stream_);
    }

    void endExecution() override;
    void execute() override;
    void executionFinished() override;
    bool wantsToContinue() override;
    SchedulingDescriptor schedulingClass() override;

    void addPending(WriteMessage* message)
    {
        pending_.push_back(message);
        makeReady();
    }
    void truncate();
    void terminate(RoundTripActiveMessage* message);
    // Owner's thread; read on the I/O thread before each write.
    void discard() { discarding_.store(true, std::memory_order_release); }

    IoError::ErrorCode failureCode() const { return failureCode_.load(std::memory_order_acquire); }
    SynchronousOutputStream& stream() const { return *stream_; }

private:
    void releaseStorage(IoBufferRequest& request);
    void returnAllUnwritten();
    void fail(IoError::ErrorCode code, bool afterWriting);
    void finishTermination();

    IoParameters& parameters_;
    IoStatistics& statistics_;
    std::deque<WriteMessage*> pending_;
    SynchronousOutputStream* stream_;
    bool truncatePending_ = false;
    RoundTripActiveMessage* terminationMessage_ = nullptr;
    std::atomic<IoError::ErrorCode> failureCode_{IoError::NO_ERROR};
    std::atomic<bool> discarding_{false};
};

class WriteQueue::WriteQueueImpl
{
public:
    WriteQueueImpl(ActiveMessagePort& port, const std::atomic<bool>& waitForDisk,
                   SynchronousOutputStream* stream, IoParameters& parameters, IoScheduler& scheduler,
                   IoQueueTerminationListener* listener)
        : port_(port), context_(port.sender()), waitForDisk_(waitForDisk), parameters_(parameters),
          statistics_(scheduler.statistics()),
          operator_(std::make_unique<WriteOperator>(scheduler, parameters, stream)), listener_(listener)
    {
        statistics_.add(IoStatistics::WriteQueue_InstanceCount, 1);
    }

    ~WriteQueueImpl()
    {
        VL_ASSERT_MSG(allocatedRequest_ == nullptr, "allocatedRequest_ == 0");
        operator_.reset();
        if (listener_ != nullptr)
            listener_->queueTerminated();
        statistics_.add(IoStatistics::WriteQueue_InstanceCount, -1);
    }

    IoBuffer* allocateBuffer(uint32_t filePosition, int frameSize, uint32_t dataRate);
    bool commitBuffer(IoBuffer* buffer);
    void releaseBuffer(IoBuffer* buffer);
    void truncate();
    void terminate();
    void completed(IoBufferRequest* request);

    bool failed() const { return operator_->failureCode() != IoError::NO_ERROR; }

    ActiveMessagePort& port_;
    ActiveMessageThreadContext& context_;
    const std::atomic<bool>& waitForDisk_;
    IoParameters& parameters_;
    IoStatistics& statistics_;
    std::unique_ptr<WriteOperator> operator_;
    IoQueueTerminationListener* listener_;

    // The sequence number of the next committed request whose completion
    // still counts against the budget; those before it were dropped by a
    // truncation.
    uint32_t completionCounter_ = 0;
    uint32_t nextSequenceNumber_ = 0;
    uint32_t countingRequests_ = 0;
    int64_t nextExpectedPosition_ = -1;
    uint32_t bytesInFlight_ = 0;
    uint32_t frameSize_ = 1;
    IoBufferRequest* allocatedRequest_ = nullptr;
};

class WriteMessage final : public ReturnableRoundTripActiveMessage
{
public:
    WriteMessage(WriteQueue::WriteQueueImpl& queue, IoBufferRequest* request)
        : queue_(queue), request_(request)
    {
    }

    void execute() override { queue_.operator_->addPending(this); }
    void completed() override { queue_.completed(request_); }

    IoBufferRequest* request() const { return request_; }

private:
    WriteQueue::WriteQueueImpl& queue_;
    IoBufferRequest* request_;
};

namespace {

class TruncateMessage final : public OneWayActiveMessage
{
public:
    explicit TruncateMessage(WriteOperator& op) : operator_(op) {}
    void execute() override { operator_.truncate(); }

private:
    WriteOperator& operator_;
};

class TerminateMessage final : public ReturnableRoundTripActiveMessage
{
public:
    explicit TerminateMessage(WriteQueue::WriteQueueImpl* queue) : queue_(queue) {}
    void execute() override { queue_->operator_->terminate(this); }
    void completed() override { delete queue_; }

private:
    WriteQueue::WriteQueueImpl* queue_;
};

} // namespace

// ---------------------------------------------------------------------------
// The owner's side

IoBuffer* WriteQueue::WriteQueueImpl::allocateBuffer(uint32_t filePosition, int frameSize, uint32_t dataRate)
{
    VL_ASSERT_MSG(allocatedRequest_ == nullptr, "allocatedRequest_ == 0");
    VL_ASSERT(frameSize > 0);
    if (failed())
        return nullptr;
    frameSize_ = uint32_t(frameSize);
    const uint32_t size = parameters_.writeBufferDataSize(UINT32_MAX, uint32_t(frameSize), dataRate);
    if (size == 0)
        return nullptr;

    // Refused while the data in flight exceeds the write-behind budget; with
    // nothing in flight a buffer is always given, so that a budget below one
    // buffer still lets a writer go on.
    const uint32_t budget = parameters_.writeBehindBytes(dataRate);
    while (bytesInFlight_ > budget) {
        if (!waitForDisk_.load(std::memory_order_acquire))
            return nullptr;
        statistics_.add(IoStatistics::WriteQueue_BlockedCount, 1);
        if (context_.hasPendingSends())
            context_.queue().waitForMessage(1);
        else
            context_.queue().waitForMessage();
        context_.executeAll();
        if (failed())
            return nullptr;
    }

    auto* request = new (context_.arena()) IoBufferRequest(
        size, nextSequenceNumber_, filePosition, int64_t(filePosition) == nextExpectedPosition_,
        SchedulingDescriptor{0, 0, int(std::min<uint32_t>(dataRate, INT32_MAX))});
    if (!parameters_.bufferStorageAllocator()->allocate(request->buffer())) {
        delete request;
        return nullptr;
    }
    statistics_.add(IoStatistics::IOBufferRequest_InstanceCount, 1);
    statistics_.add(IoStatistics::WriteQueue_AllocatedBufferBytes, bytesDelta(request->buffer().capacity()));
    nextExpectedPosition_ = int64_t(filePosition) + size;
    request->buffer().setSize(0);
    allocatedRequest_ = request;
    return &request->buffer();
}

bool WriteQueue::WriteQueueImpl::commitBuffer(IoBuffer* buffer)
{
    VL_ASSERT_MSG(allocatedRequest_ != nullptr, "allocatedRequest_ != 0");
    VL_ASSERT_MSG(buffer == &allocatedRequest_->buffer(), "buffer == allocatedRequest_->buffer()");
    if (failed()) {
        releaseBuffer(buffer);
        return false;
    }
    IoBufferRequest* request = allocatedRequest_;
    const uint32_t size = buffer->size();
    ++nextSequenceNumber_;
    ++countingRequests_;
    bytesInFlight_ += size;
    // The next buffer continues the file only where this one really ended.
    nextExpectedPosition_ = int64_t(request->filePosition()) + size;
    statistics_.add(IoStatistics::WriteQueue_BytesRequested, bytesDelta(size));
    statistics_.add(IoStatistics::WriteQueue_ActiveRequestCount, 1);
    allocatedRequest_ = nullptr;
    port_.postRoundTrip(new (context_.arena()) WriteMessage(*this, request));
    return true;
}

void WriteQueue::WriteQueueImpl::releaseBuffer(IoBuffer* buffer)
{
    VL_ASSERT_MSG(allocatedRequest_ != nullptr, "allocatedRequest_ != 0");
    VL_ASSERT_MSG(buffer == &allocatedRequest_->buffer(), "buffer == allocatedRequest_->buffer()");
    statistics_.add(IoStatistics::WriteQueue_AllocatedBufferBytes, -bytesDelta(buffer->capacity()));
    parameters_.bufferStorageAllocator()->release(*buffer);
    statistics_.add(IoStatistics::IOBufferRequest_InstanceCount, -1);
    delete allocatedRequest_;
    allocatedRequest_ = nullptr;
    nextExpectedPosition_ = -1;
}

void WriteQueue::WriteQueueImpl::truncate()
{
    completionCounter_ += countingRequests_;
    countingRequests_ = 0;
    bytesInFlight_ = 0;
    port_.postOneWay(new (context_.arena()) TruncateMessage(*operator_));
    nextExpectedPosition_ = -1;
}

void WriteQueue::WriteQueueImpl::terminate()
{
    operator_->stream().terminationRequested();
    port_.postRoundTrip(new (context_.arena()) TerminateMessage(this));
}

void WriteQueue::WriteQueueImpl::completed(IoBufferRequest* request)
{
    const uint32_t size = request->buffer().size();
    statistics_.add(IoStatistics::WriteQueue_ActiveRequestCount, -1);
    statistics_.add(IoStatistics::WriteQueue_BytesCompleted, bytesDelta(size));
    if (request->sequenceNumber() == completionCounter_) {
        bytesInFlight_ -= size;
        --countingRequests_;
        ++completionCounter_;
        // Recorded frames that never reached the file (the write failed, or
        // the queue had failed before it) are dropped frames.
        if (!request->isDataValid())
            statistics_.add(IoStatistics::OutputSoundfileStream_FramesDropped, int32_t(size / frameSize_));
    }
    statistics_.add(IoStatistics::IOBufferRequest_InstanceCount, -1);
    delete request;
}

// ---------------------------------------------------------------------------
// The I/O thread's side

bool WriteOperator::wantsToContinue()
{
    VL_ASSERT(!pending_.empty());
    return pending_.front()->request()->isContiguous();
}

SchedulingDescriptor WriteOperator::schedulingClass()
{
    VL_ASSERT(!pending_.empty());
    return pending_.front()->request()->schedulingDescriptor();
}

void WriteOperator::releaseStorage(IoBufferRequest& request)
{
    if (request.buffer().storage() == nullptr)
        return;
    statistics_.add(IoStatistics::WriteQueue_AllocatedBufferBytes, -bytesDelta(request.buffer().capacity()));
    parameters_.bufferStorageAllocator()->release(request.buffer());
}

void WriteOperator::returnAllUnwritten()
{
    while (!pending_.empty()) {
        WriteMessage* message = pending_.front();
        pending_.pop_front();
        releaseStorage(*message->request());
        message->returnToSender();
    }
    makeNotReady();
}

void WriteOperator::fail(IoError::ErrorCode code, bool afterWriting)
{
    failureCode_.store(code, std::memory_order_release);
    if (stream_->isOpen()) {
        // The buffers written before the failure are in the file; its header
        // is brought up to them, so that they are not lost with the rest.
        if (afterWriting)
            stream_->updateFrameCount();
        stream_->close();
    }
    returnAllUnwritten();
}

void WriteOperator::execute()
{
    VL_ASSERT_MSG(!pending_.empty(), "!pending_.empty()");
    if (failureCode() != IoError::NO_ERROR || discarding_.load(std::memory_order_acquire)) {
        returnAllUnwritten();
        return;
    }
    WriteMessage* message = pending_.front();
    pending_.pop_front();
    IoBufferRequest& request = *message->request();

    IoError::ErrorCode code = IoError::NO_ERROR;
    if (truncatePending_) {
        if (stream_->isOpen())
            stream_->close();
        code = stream_->open(true);
        truncatePending_ = false;
    } else if (!stream_->isOpen()) {
        code = stream_->open(false);
    }
    bool wrote = false;
    if (code == IoError::NO_ERROR && stream_->isOpen()) {
        wrote = true;
        VL_ASSERT_MSG(request.buffer().dataPtr() >= request.buffer().storage() &&
                          request.buffer().dataPtr() + request.buffer().size() <=
                              request.buffer().storage() + request.buffer().capacity(),
                      "buffer->dataPtrIsValid()");
        statistics_.add(IoStatistics::WriteQueue_WriteCount, 1);
        statistics_.add(IoStatistics::WriteQueue_BytesWritten, bytesDelta(request.buffer().size()));
        code = stream_->write(request.buffer(), request.filePosition(), request.isContiguous());
        if (code == IoError::NO_ERROR)
            request.setDataValid();
    }
    releaseStorage(request);
    if (code != IoError::NO_ERROR) {
        // The failure is known before the message is back, so that its
        // completion already finds the queue failed.
        failureCode_.store(code, std::memory_order_release);
        message->returnToSender();
        fail(code, wrote);
        return;
    }
    message->returnToSender();
    if (pending_.empty())
        makeNotReady();
}

void WriteOperator::executionFinished()
{
    // A discarded file is left as it stands.
    if (!stream_->isOpen() || discarding_.load(std::memory_order_acquire))
        return;
    const IoError::ErrorCode code = stream_->updateFrameCount();
    if (code != IoError::NO_ERROR)
        fail(code, false);
}

void WriteOperator::truncate()
{
    returnAllUnwritten();
    truncatePending_ = true;
}

void WriteOperator::terminate(RoundTripActiveMessage* message)
{
    terminationMessage_ = message;
    if (!isReadyToRun() && !isRunning())
        finishTermination();
}

void WriteOperator::endExecution()
{
    IoOperator::endExecution();
    if (terminationMessage_ != nullptr && !isReadyToRun())
        finishTermination();
}

void WriteOperator::finishTermination()
{
    VL_ASSERT_MSG(pending_.empty(), "pending_.empty()");
    if (stream_->isOpen())
        stream_->close();
    stream_->terminated();
    RoundTripActiveMessage* message = terminationMessage_;
    terminationMessage_ = nullptr;
    // The owner may destroy the queue as soon as the message is back.
    message->returnToSender();
}

// ---------------------------------------------------------------------------
// The handle

WriteQueue::WriteQueue(ActiveMessagePort& port, const std::atomic<bool>& waitForDisk,
                       SynchronousOutputStream* stream, IoParameters& parameters, IoScheduler& scheduler,
                       IoQueueTerminationListener* listener)
    : impl_(new WriteQueueImpl(port, waitForDisk, stream, parameters, scheduler, listener))
{
}

WriteQueue::~WriteQueue()
{
    terminate();
}

IoBuffer* WriteQueue::allocateBuffer(uint32_t filePosition, int frameSize, uint32_t dataRate)
{
    return impl_->allocateBuffer(filePosition, frameSize, dataRate);
}

bool WriteQueue::commitBuffer(IoBuffer* buffer)
{
    return impl_->commitBuffer(buffer);
}

void WriteQueue::releaseBuffer(IoBuffer* buffer)
{
    impl_->releaseBuffer(buffer);
}

void WriteQueue::truncate()
{
    impl_->truncate();
}

void WriteQueue::discard()
{
    impl_->operator_->discard();
}

uint32_t WriteQueue::bytesInFlight() const
{
    return impl_->bytesInFlight_;
}

bool WriteQueue::hasRoomForBuffer(uint32_t extraBytes, uint32_t dataRate) const
{
    // allocateBuffer's own test, after extraBytes more are in flight.
    return impl_->bytesInFlight_ == 0 ||
           uint64_t(impl_->bytesInFlight_) + extraBytes <= impl_->parameters_.writeBehindBytes(dataRate);
}

IoError::ErrorCode WriteQueue::failureCode() const
{
    return impl_->operator_->failureCode();
}

void WriteQueue::terminate()
{
    if (impl_ == nullptr)
        return;
    impl_->terminate();
    impl_ = nullptr;
}
