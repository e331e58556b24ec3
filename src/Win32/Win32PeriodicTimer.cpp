#include "Win32/Win32PeriodicTimer.h"

#include "Portable/Foundation/Assert.h"
#include "Win32/TimerClient.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <time.h>

TimerClient::~TimerClient() = default;

struct Win32PeriodicTimer::ThreadState
{
    TimerClient* client = nullptr;
    int64_t periodNanoseconds = 1000000;
    std::atomic<bool> stopRequested{false};

    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
};

namespace {

constexpr int64_t nanosecondsPerSecond = 1000000000;
constexpr auto stopWaitLimit = std::chrono::milliseconds(1000);

int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

void sleepUntil(int64_t deadline)
{
    timespec when{};
    when.tv_sec = static_cast<time_t>(deadline / nanosecondsPerSecond);
    when.tv_nsec = static_cast<long>(deadline % nanosecondsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

// The time-critical priority of the original platform: a request for the
// real-time scheduler, refused without the privilege, and then silently
// given up: normal scheduling still ticks, only less steadily.
void requestRealTimeScheduling()
{
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

} // namespace

// The thread's body holds only the shared state, so that it can run on after
// the timer object is gone.
void Win32PeriodicTimer::threadMain(std::shared_ptr<ThreadState> state)
{
    requestRealTimeScheduling();
    int64_t deadline = monotonicNanoseconds();
    while (!state->stopRequested.load(std::memory_order_acquire)) {
        state->client->timerTick();
        deadline += state->periodNanoseconds;
        const int64_t now = monotonicNanoseconds();
        // Missed expirations are merged, as a waitable timer merges them:
        // the deadlines are taken from now rather than caught up with a
        // burst, and the thread always sleeps between ticks, so that a slow
        // client cannot keep a real-time thread spinning.
        if (deadline <= now)
            deadline = now + state->periodNanoseconds;
        sleepUntil(deadline);
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->finished = true;
    state->finishedChanged.notify_all();
}

std::unique_ptr<Win32PeriodicTimer> Win32PeriodicTimer::create()
{
    return std::unique_ptr<Win32PeriodicTimer>(new (std::nothrow) Win32PeriodicTimer);
}

Win32PeriodicTimer::Win32PeriodicTimer() = default;

Win32PeriodicTimer::~Win32PeriodicTimer()
{
    if (isRunning_)
        stop();
    waitForAbandonedThread();
}

void Win32PeriodicTimer::waitForAbandonedThread()
{
    if (abandoned_ == nullptr)
        return;
    std::unique_lock<std::mutex> lock(abandoned_->mutex);
    abandoned_->finishedChanged.wait(lock, [this] { return abandoned_->finished; });
    lock.unlock();
    abandoned_.reset();
}

void Win32PeriodicTimer::start(TimerClient* client)
{
    VL_ASSERT_MSG(!isRunning_, "!isRunning_");
    VL_ASSERT(client != nullptr);
    waitForAbandonedThread();
    periodMs_ = 1;
    auto state = std::make_shared<ThreadState>();
    state->client = client;
    state->periodNanoseconds = int64_t(periodMs_) * 1000000;
    // stop waits for the thread through the shared state, with a time limit
    // that a join cannot have, and joins it only once it has finished.
    worker_ = std::thread(&Win32PeriodicTimer::threadMain, state);
    thread_ = std::move(state);
    isRunning_ = true;
}

void Win32PeriodicTimer::stop()
{
    VL_ASSERT_MSG(isRunning_, "isRunning_");
    thread_->stopRequested.store(true, std::memory_order_release);
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(thread_->mutex);
        finished =
            thread_->finishedChanged.wait_for(lock, stopWaitLimit, [this] { return thread_->finished; });
    }
    if (finished) {
        worker_.join();
    } else {
        worker_.detach();
        abandoned_ = thread_;
    }
    thread_.reset();
    isRunning_ = false;
}
