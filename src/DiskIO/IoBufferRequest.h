#pragma once

#include "DiskIO/ArenaAllocatedSmallObject.h"
#include "DiskIO/IoBuffer.h"
#include "DiskIO/SchedulingDescriptor.h"

#include <atomic>
#include <cstdint>

// One byte range of a sound file's sample data on its way between a stream's
// thread and the I/O thread: the buffer the data is read into or written
// from, where the range lies, and how urgent it is. Made in the requesting
// thread's arena by a prefetch or write queue, and deleted there.
//
// The owner's thread and the I/O thread share three flags without a lock:
// valid and failed are written once by the I/O thread, cancelled once by the
// owner. The buffer's storage belongs to the I/O thread until it has set the
// valid flag (a release store); the owner reads the data only after seeing
// it (an acquire load).
class IoBufferRequest final : public ArenaAllocatedSmallObject
{
public:
    IoBufferRequest(uint32_t size, uint32_t sequenceNumber, uint32_t filePosition, bool contiguous,
                    SchedulingDescriptor descriptor)
        : sequenceNumber_(sequenceNumber), filePosition_(filePosition), contiguous_(contiguous),
          descriptor_(descriptor)
    {
        buffer_.setSize(size);
    }

    IoBuffer& buffer() { return buffer_; }
    const IoBuffer& buffer() const { return buffer_; }

    // Per queue, from 0, in the order the requests were issued.
    uint32_t sequenceNumber() const { return sequenceNumber_; }
    // Bytes from the sound file's data start.
    uint32_t filePosition() const { return filePosition_; }
    // The range begins where the queue's previous request ended.
    bool isContiguous() const { return contiguous_; }
    const SchedulingDescriptor& schedulingDescriptor() const { return descriptor_; }

    bool isDataValid() const { return dataValid_.load(std::memory_order_acquire); }
    void setDataValid() { dataValid_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    void setCancelled() { cancelled_.store(true, std::memory_order_release); }
    bool hasFailed() const { return failed_.load(std::memory_order_acquire); }
    void setFailed() { failed_.store(true, std::memory_order_release); }

    // The owner's list of its requests, oldest first, and whether the owner
    // has let go of this one. Owner's thread only.
    IoBufferRequest* next() const { return next_; }
    void setNext(IoBufferRequest* next) { next_ = next; }
    bool isReleased() const { return released_; }
    void setReleased() { released_ = true; }

    // What the I/O thread has done with the range so far. I/O thread only.
    enum IoState : uint8_t
    {
        IO_NOT_STARTED,
        IO_READING, // a read is in flight into the buffer
        IO_SKIPPED, // cancelled before any transfer began
    };
    IoState ioState() const { return ioState_; }
    void setIoState(IoState state) { ioState_ = state; }

private:
    IoBuffer buffer_;
    uint32_t sequenceNumber_;
    uint32_t filePosition_;
    bool contiguous_;
    bool released_ = false;
    IoState ioState_ = IO_NOT_STARTED;
    std::atomic<bool> dataValid_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> failed_{false};
    SchedulingDescriptor descriptor_;
    IoBufferRequest* next_ = nullptr;
};
