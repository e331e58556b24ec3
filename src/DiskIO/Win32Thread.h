#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class ThreadTask;

// A thread that runs one ThreadTask. The owner stops it by calling the task's
// requestStop, then wait, then deletes the Win32Thread; deleting a thread that
// is still running is a programming error.
class Win32Thread
{
public:
    // The Windows thread priority values that callers pass on.
    enum Priority : int32_t
    {
        PRIORITY_NORMAL = 0,
        PRIORITY_TIME_CRITICAL = 15,
    };

    // Starts a new thread at normal priority running task->run(). The task is
    // not owned and must outlive the thread.
    static std::unique_ptr<Win32Thread> start(ThreadTask* task);

    // The same, then asks for the priority. Time-critical asks for real-time
    // (SCHED_FIFO) scheduling and silently keeps normal scheduling when the
    // system refuses; any other value keeps normal scheduling.
    static std::unique_ptr<Win32Thread> startWithPriority(ThreadTask* task, int32_t priority);

    // Requires that the thread has returned from run (assertion "hasTerminated").
    ~Win32Thread();

    Win32Thread(const Win32Thread&) = delete;
    Win32Thread& operator=(const Win32Thread&) = delete;

    // Blocks until run has returned. Not from the thread itself.
    void wait();

    // True once run has returned. Any thread.
    bool hasTerminated() const { return terminated_.load(std::memory_order_acquire); }

    std::thread::id threadId() const { return threadId_; }

private:
    explicit Win32Thread(ThreadTask* task);
    void begin(int32_t priority);
    static void threadEntry(Win32Thread* thread);

    ThreadTask* task_;
    std::thread thread_;
    std::thread::id threadId_;
    std::atomic<bool> terminated_{false};
};
