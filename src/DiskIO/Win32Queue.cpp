#include "DiskIO/Win32Queue.h"

#include "Portable/Foundation/Assert.h"

#include <chrono>

Win32Queue::Win32Queue(uint32_t capacity) : capacity_(capacity)
{
    VL_ASSERT(capacity >= 2);
    items_.assign(capacity, nullptr);
}

Win32Queue::~Win32Queue() = default;

std::unique_ptr<Win32Queue> Win32Queue::create(uint32_t capacity)
{
    return std::make_unique<Win32Queue>(capacity);
}

void Win32Queue::storeLocked(void* item)
{
    items_[writeIndex_] = item;
    writeIndex_ = advance(writeIndex_);
}

// Every push wakes one waiting consumer and every pop one waiting producer,
// not only the transitions from empty and from full: with several threads
// blocked on a full queue, waking one on the full-to-not-full transition alone
// would leave the others asleep while later pops make room.
bool Win32Queue::push(void* item)
{
    VL_ASSERT(item != nullptr);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait(lock, [this] { return !isFullLocked(); });
        VL_ASSERT_MSG(!isFullLocked(), "!queue_.isFull()");
        storeLocked(item);
    }
    notEmpty_.notify_one();
    return true;
}

bool Win32Queue::tryPush(void* item)
{
    VL_ASSERT(item != nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isFullLocked())
            return false;
        storeLocked(item);
    }
    notEmpty_.notify_one();
    return true;
}

void* Win32Queue::pop()
{
    void* item = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isEmptyLocked())
            return nullptr;
        item = items_[readIndex_];
        items_[readIndex_] = nullptr;
        readIndex_ = advance(readIndex_);
    }
    notFull_.notify_one();
    return item;
}

bool Win32Queue::isEmpty() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return isEmptyLocked();
}

bool Win32Queue::isFull() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return isFullLocked();
}

void Win32Queue::waitUntilNotEmpty()
{
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [this] { return !isEmptyLocked(); });
}

bool Win32Queue::waitUntilNotEmpty(uint32_t timeoutMilliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return notEmpty_.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                              [this] { return !isEmptyLocked(); });
}
