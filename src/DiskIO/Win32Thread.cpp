#include "DiskIO/Win32Thread.h"

#include "DiskIO/ThreadTask.h"
#include "Portable/Foundation/Assert.h"

#include <pthread.h>
#include <sched.h>

#include <system_error>

Win32Thread::Win32Thread(ThreadTask* task) : task_(task)
{
    VL_ASSERT(task != nullptr);
}

std::unique_ptr<Win32Thread> Win32Thread::start(ThreadTask* task)
{
    return startWithPriority(task, PRIORITY_NORMAL);
}

std::unique_ptr<Win32Thread> Win32Thread::startWithPriority(ThreadTask* task, int32_t priority)
{
    std::unique_ptr<Win32Thread> thread(new Win32Thread(task));
    thread->begin(priority);
    return thread;
}

void Win32Thread::begin(int32_t priority)
{
    try {
        thread_ = std::thread(&Win32Thread::threadEntry, this);
    } catch (const std::system_error&) {
        VL_ASSERT_MSG(false, "threadHandle_ != NULL");
    }
    threadId_ = thread_.get_id();

    if (priority == PRIORITY_TIME_CRITICAL) {
        // Refused without the right privileges; the thread then keeps
        // normal scheduling, which is all a desktop without them can offer.
        sched_param parameters{};
        parameters.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
        pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &parameters);
    }
}

void Win32Thread::threadEntry(Win32Thread* thread)
{
    thread->task_->run();
    thread->terminated_.store(true, std::memory_order_release);
}

Win32Thread::~Win32Thread()
{
    VL_ASSERT_MSG(hasTerminated(), "hasTerminated");
    if (thread_.joinable())
        thread_.join();
}

void Win32Thread::wait()
{
    VL_ASSERT(std::this_thread::get_id() != threadId_);
    if (thread_.joinable())
        thread_.join();
}
