#include "Win32/Win32PeriodicTimer.h"
#include "Win32/TimerClient.h"

#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::waitUntil;

// Counts ticks and notes when each came and on which thread.
class CountingClient : public TimerClient
{
public:
    void timerTick() override
    {
        const auto now = Clock::now();
        int policy = 0;
        sched_param parameters{};
        pthread_getschedparam(pthread_self(), &policy, &parameters);
        std::lock_guard<std::mutex> lock(mutex_);
        times_.push_back(now);
        policy_ = policy;
        thread_ = std::this_thread::get_id();
        ticks_.fetch_add(1, std::memory_order_release);
    }

    int ticks() const { return ticks_.load(std::memory_order_acquire); }

    std::vector<Clock::time_point> times()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }

    int policy()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return policy_;
    }

    std::thread::id thread()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_;
    }

private:
    std::atomic<int> ticks_{0};
    std::mutex mutex_;
    std::vector<Clock::time_point> times_;
    int policy_ = -1;
    std::thread::id thread_;
};

TEST(Win32PeriodicTimerTest, TicksComeOnATimerThreadFromTheStartAndStopWithStop)
{
    auto timer = Win32PeriodicTimer::create();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(timer->mmcssTask(), -1);

    CountingClient client;
    const auto started = Clock::now();
    timer->start(&client);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(timer->periodMilliseconds(), 1);
    ASSERT_TRUE(waitUntil([&] { return client.ticks() >= 1; }));
    // The first tick does not wait a period; allow for a loaded machine, but
    // not for a timer that only begins after its first full period.
    EXPECT_LT(client.times().front() - started, std::chrono::milliseconds(200));
    EXPECT_NE(client.thread(), std::this_thread::get_id());

    ASSERT_TRUE(waitUntil([&] { return client.ticks() >= 50; }));
    timer->stop();
    EXPECT_FALSE(timer->isRunning());
    const int afterStop = client.ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(client.ticks(), afterStop) << "a tick came after stop returned";

    // About one tick a millisecond: over the run, never more than one tick
    // per period on average (no bursts), and not starved either.
    const std::vector<Clock::time_point> times = client.times();
    const double seconds = std::chrono::duration<double>(times.back() - times.front()).count();
    EXPECT_LE(double(times.size() - 1), seconds * 1000.0 + 2.0);
}

TEST(Win32PeriodicTimerTest, ATimerCanBeStartedAgainAfterStop)
{
    Win32PeriodicTimer timer;
    CountingClient first;
    timer.start(&first);
    ASSERT_TRUE(waitUntil([&] { return first.ticks() >= 5; }));
    timer.stop();

    CountingClient second;
    timer.start(&second);
    ASSERT_TRUE(waitUntil([&] { return second.ticks() >= 5; }));
    timer.stop();
    const int firstTicks = first.ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(first.ticks(), firstTicks);
}

// The thread asks for real-time scheduling; it gets it exactly when this
// process may have it, and ticks either way.
TEST(Win32PeriodicTimerTest, TheThreadRunsRealTimeWhereTheSystemAllowsIt)
{
    bool allowed = false;
    std::thread probe([&] {
        sched_param parameters{};
        parameters.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
    });
    probe.join();

    Win32PeriodicTimer timer;
    CountingClient client;
    timer.start(&client);
    ASSERT_TRUE(waitUntil([&] { return client.ticks() >= 3; }));
    timer.stop();
    EXPECT_EQ(client.policy(), allowed ? SCHED_FIFO : SCHED_OTHER);
}

// A client whose first tick leaves the thread something that takes a while
// to let go of as the thread ends, and notes which thread that is.
class LingeringExitClient : public TimerClient
{
public:
    void timerTick() override
    {
        struct Lingering
        {
            ~Lingering() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }
        };
        thread_local Lingering lingering;
        (void)lingering;
        thread_.store(static_cast<int>(::gettid()));
    }

    std::atomic<int> thread_{0};
};

// When stop returns after the thread has finished, the thread is gone, not
// still ending: the program's services count their threads when they stop.
TEST(Win32PeriodicTimerTest, AStoppedTimersThreadIsGoneWhenStopReturns)
{
    Win32PeriodicTimer timer;
    LingeringExitClient client;
    timer.start(&client);
    ASSERT_TRUE(waitUntil([&] { return client.thread_.load() != 0; }));
    const std::string task = "/proc/self/task/" + std::to_string(client.thread_.load());
    ASSERT_EQ(::access(task.c_str(), F_OK), 0);
    timer.stop();
    EXPECT_NE(::access(task.c_str(), F_OK), 0) << "the timer's thread still runs after stop";
}

// A tick in progress finishes before stop returns.
class SlowClient : public TimerClient
{
public:
    explicit SlowClient(std::chrono::milliseconds duration) : duration_(duration) {}

    void timerTick() override
    {
        const int concurrent = running_.fetch_add(1) + 1;
        int seen = mostConcurrent_.load();
        while (concurrent > seen && !mostConcurrent_.compare_exchange_weak(seen, concurrent)) {
        }
        inTick_.store(true);
        entered_.fetch_add(1);
        std::this_thread::sleep_for(duration_.load());
        finished_.fetch_add(1);
        inTick_.store(false);
        running_.fetch_sub(1);
    }

    std::atomic<int> running_{0};
    std::atomic<int> mostConcurrent_{0};

    std::atomic<std::chrono::milliseconds> duration_;
    std::atomic<bool> inTick_{false};
    std::atomic<int> entered_{0};
    std::atomic<int> finished_{0};
};

TEST(Win32PeriodicTimerTest, StopWaitsForARunningTick)
{
    Win32PeriodicTimer timer;
    SlowClient client(std::chrono::milliseconds(80));
    timer.start(&client);
    ASSERT_TRUE(waitUntil([&] { return client.inTick_.load(); }));
    timer.stop();
    EXPECT_FALSE(client.inTick_.load());
    EXPECT_EQ(client.entered_.load(), client.finished_.load());
}

// A tick that hangs longer than the stop's limit: stop returns all the same
// and the timer counts as stopped. Destroying the timer then waits for the
// tick, since the client usually dies with its timer.
TEST(Win32PeriodicTimerTest, StopGivesUpOnAHangingTickButDestructionWaitsForIt)
{
    auto client = std::make_unique<SlowClient>(std::chrono::milliseconds(1600));
    {
        Win32PeriodicTimer timer;
        timer.start(client.get());
        ASSERT_TRUE(waitUntil([&] { return client->inTick_.load(); }));
        const auto before = Clock::now();
        timer.stop();
        const auto waited = Clock::now() - before;
        EXPECT_FALSE(timer.isRunning());
        EXPECT_GE(waited, std::chrono::milliseconds(900));
        EXPECT_TRUE(client->inTick_.load()) << "stop should not have waited for the whole tick";
    }
    EXPECT_FALSE(client->inTick_.load()) << "the timer went while its tick still ran";
    EXPECT_EQ(client->entered_.load(), 1);
}

// Starting again after such a stop waits for the old thread: two threads
// never tick one client at once.
TEST(Win32PeriodicTimerTest, RestartingAfterAGiveUpWaitsForTheOldThread)
{
    SlowClient client(std::chrono::milliseconds(1400));
    Win32PeriodicTimer timer;
    timer.start(&client);
    ASSERT_TRUE(waitUntil([&] { return client.inTick_.load(); }));
    timer.stop();
    ASSERT_TRUE(client.inTick_.load());
    client.duration_ = std::chrono::milliseconds(0);
    timer.start(&client);
    ASSERT_TRUE(waitUntil([&] { return client.entered_.load() >= 3; }));
    timer.stop();
    EXPECT_EQ(client.entered_.load(), client.finished_.load());
    EXPECT_EQ(client.mostConcurrent_.load(), 1);
}

} // namespace
