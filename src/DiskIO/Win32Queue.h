#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A bounded queue of pointers shared by any number of producer and consumer
// threads: the queue that carries active messages between threads. A queue of
// capacity N holds at most N - 1 items.
//
// Every access to the ring is under one mutex, held only for the index update;
// waiting happens on two condition variables (not empty, not full) outside it,
// and waiters are woken only after the mutex has been released. Items are
// never null: null is pop's answer for an empty queue.
//
// push and the waits block, so they are not for the audio thread; it uses
// tryPush and pop, which take the mutex only for the index update.
class Win32Queue
{
public:
    // capacity is at least 2 (a ring of N slots holds N - 1 items).
    explicit Win32Queue(uint32_t capacity);
    ~Win32Queue();

    Win32Queue(const Win32Queue&) = delete;
    Win32Queue& operator=(const Win32Queue&) = delete;

    static std::unique_ptr<Win32Queue> create(uint32_t capacity);

    // Appends item (not null), blocking while the queue is full. Always true.
    bool push(void* item);

    // Appends item (not null) when there is room; false, without blocking,
    // when the queue is full.
    bool tryPush(void* item);

    // The oldest item, or null at once when the queue is empty.
    void* pop();

    bool isEmpty() const;
    bool isFull() const;
    uint32_t capacity() const { return capacity_; }

    // Sleeps until the queue holds an item. Returns at once when it already
    // does. Does not take the item: the caller pops it.
    void waitUntilNotEmpty();

    // As above, but gives up after timeoutMilliseconds; true when the queue
    // holds an item on return.
    bool waitUntilNotEmpty(uint32_t timeoutMilliseconds);

private:
    bool isEmptyLocked() const { return readIndex_ == writeIndex_; }
    bool isFullLocked() const { return advance(writeIndex_) == readIndex_; }
    uint32_t advance(uint32_t index) const { return index + 1 == capacity_ ? 0 : index + 1; }
    void storeLocked(void* item);

    std::vector<void*> items_;
    uint32_t capacity_;
    uint32_t readIndex_ = 0;
    uint32_t writeIndex_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
};
