#pragma once

#include "Portable/Foundation/Assert.h"

#include <atomic>
#include <cstdint>
#include <memory>

// A fixed-size ring through which exactly one producing thread hands entries
// of type T to exactly one consuming thread, without locks, waits or
// allocation after construction; both sides are safe on the audio thread and
// in driver callbacks. One slot always stays empty to tell a full ring from an
// empty one, so at most capacity - 1 entries are queued. Any capacity of 2 or
// more is valid.
//
// Writer: either pushEvent, or test canWrite, fill writeSlot in place and
// publish. Reader: while canRead, look at front, copy out what it needs, then
// popFront. A role may move to another thread as long as two threads never act
// in the same role at once.
template <typename T>
class LockFreeSingleReaderSingleWriterQueue
{
public:
    // capacity: slots, 2 or more. Allocates the slots default-constructed.
    explicit LockFreeSingleReaderSingleWriterQueue(int32_t capacity)
        : capacity_(capacity), slots_(std::make_unique<T[]>(checkedCapacity(capacity)))
    {
    }

    LockFreeSingleReaderSingleWriterQueue(const LockFreeSingleReaderSingleWriterQueue&) = delete;
    LockFreeSingleReaderSingleWriterQueue& operator=(const LockFreeSingleReaderSingleWriterQueue&) = delete;

    // Writer: whether a slot is free. A stale read index only makes the queue
    // look fuller than it is.
    bool canWrite() const
    {
        return next(writeIndex_.load(std::memory_order_relaxed)) !=
               readIndex_.load(std::memory_order_acquire);
    }

    // Reader: whether an entry is queued. A stale write index only makes the
    // queue look emptier than it is.
    bool canRead() const
    {
        return readIndex_.load(std::memory_order_relaxed) != writeIndex_.load(std::memory_order_acquire);
    }

    // Writer: the slot to fill next; invisible to the reader until publish.
    T& writeSlot()
    {
        VL_ASSERT_MSG(canWrite(), "canWrite()");
        return slots_[writeIndex_.load(std::memory_order_relaxed)];
    }

    // Writer: makes the filled slot visible. The release store orders the
    // slot's contents before the index that announces them.
    void publish()
    {
        VL_ASSERT_MSG(canWrite(), "canWrite()");
        writeIndex_.store(next(writeIndex_.load(std::memory_order_relaxed)), std::memory_order_release);
    }

    // Writer: copies the entry in and publishes it; false, with the entry not
    // queued, when the queue is full.
    bool pushEvent(const T& entry)
    {
        if (!canWrite())
            return false;
        slots_[writeIndex_.load(std::memory_order_relaxed)] = entry;
        publish();
        return true;
    }

    // Reader: the oldest queued entry, valid until popFront.
    T& front()
    {
        VL_ASSERT_MSG(canRead(), "canRead()");
        return slots_[readIndex_.load(std::memory_order_relaxed)];
    }

    // Reader: releases the front slot. The release store keeps the reader's
    // copy-out before the writer's reuse of the slot.
    void popFront()
    {
        VL_ASSERT_MSG(canRead(), "canRead()");
        readIndex_.store(next(readIndex_.load(std::memory_order_relaxed)), std::memory_order_release);
    }

    // Reader: drops everything queued so far.
    void discardAll()
    {
        readIndex_.store(writeIndex_.load(std::memory_order_acquire), std::memory_order_release);
    }

private:
    static int32_t checkedCapacity(int32_t capacity)
    {
        VL_ASSERT(capacity >= 2);
        return capacity;
    }

    int32_t next(int32_t index) const { return index + 1 == capacity_ ? 0 : index + 1; }

    const int32_t capacity_;
    std::unique_ptr<T[]> slots_;
    // Apart so that the two sides do not keep stealing one cache line.
    alignas(64) std::atomic<int32_t> writeIndex_{0};
    alignas(64) std::atomic<int32_t> readIndex_{0};
};
