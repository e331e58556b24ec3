/*
 * Runs a queue-serving task on a Win32Thread and checks its start, its stop and the rule that a
 * thread must have terminated before it is deleted. A request travels through the task's own queue
 * and comes back on the test's reply queue, which proves that run() is executing.
 */
#include "DiskIO/Win32Thread.h"
#include "DiskIO/ThreadTask.h"
#include "DiskIO/Win32Queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

// A task in the engine's shape: it serves its queue until asked to stop,
// and requestStop wakes it through the same queue.
class EchoTask : public ThreadTask
{
public:
    explicit EchoTask(Win32Queue& replies) : replies_(replies) {}

    void run() override
    {
        runThread_ = std::this_thread::get_id();
        while (!stop_.load()) {
            requests_.waitUntilNotEmpty();
            while (void* item = requests_.pop())
                if (item != &stopMarker_)
                    replies_.push(item);
        }
    }

    void requestStop() override
    {
        // The flag must be set before the marker is pushed: a task woken by the marker while the
        // flag was still false would go back to waiting with nothing left to wake it.
        stop_.store(true);
        requests_.push(&stopMarker_);
    }

    Win32Queue requests_{8};
    std::thread::id runThread_;

private:
    Win32Queue& replies_;
    std::atomic<bool> stop_{false};
    // Only its address matters, as an item no request can equal.
    int stopMarker_ = 0;
};

TEST(Win32ThreadTest, RunsTheTaskOnANewThreadUntilAskedToStop)
{
    for (int32_t priority : {Win32Thread::PRIORITY_NORMAL, Win32Thread::PRIORITY_TIME_CRITICAL}) {
        Win32Queue replies(8);
        EchoTask task(replies);
        std::unique_ptr<Win32Thread> thread = Win32Thread::startWithPriority(&task, priority);

        int request = 0;
        task.requests_.push(&request);
        replies.waitUntilNotEmpty();
        EXPECT_EQ(replies.pop(), &request);
        EXPECT_FALSE(thread->hasTerminated());

        task.requestStop();
        thread->wait();
        EXPECT_TRUE(thread->hasTerminated());
        // runThread_ is a plain field written by the task's thread, so it is read only after
        // wait() has returned.
        EXPECT_EQ(task.runThread_, thread->threadId());
        EXPECT_NE(task.runThread_, std::this_thread::get_id());
    }
}

TEST(Win32ThreadDeathTest, DeletingARunningThreadIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Win32Queue replies(8);
            EchoTask task(replies);
            std::unique_ptr<Win32Thread> thread = Win32Thread::start(&task);
            thread.reset();
        },
        "Assertion failed: hasTerminated");
}

} // namespace
