// Throughput of the two lock-free queues between two threads, beside a
// mutex-guarded std::deque doing the same work in the same run. Each iteration
// sends a block of items from the benchmark thread and waits until a consumer
// thread has handled all of them; the summary at the end gives the ratios.

#include "Portable/Utility/AsyncCommandQueue.h"
#include "Portable/Utility/LockFreeSingleReaderSingleWriterQueue.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// 1 << 14 is 16384 items, eight times the 2048 given to the event queue below, so a block need not
// fit in that queue at once and the sender has to cope with a refused push.
constexpr int64_t itemsPerIteration = 1 << 14;

// Items per second of the last completed run of each benchmark, by a short name.
std::map<std::string, double>& measuredRates()
{
    // Google Benchmark may call a benchmark function several times while it settles on an
    // iteration count; each call overwrites its entry, so the last one stands.
    static std::map<std::string, double> rates;
    return rates;
}

// Runs drainOnce on its own thread until stopped; drainOnce returns how many
// items it handled, and the running total is published for the producer.
template <typename Drain>
class Consumer
{
public:
    // The thread starts inside this constructor, so whatever drainOnce captures by reference must
    // already exist and must outlive this object. The benchmarks declare the queue and the sink or
    // sum before the consumer, which is therefore destroyed first.
    explicit Consumer(Drain drainOnce)
        : thread_([this, drainOnce]() mutable {
              int64_t handled = 0;
              // The flag is tested between drains, so items still queued at the stop may stay
              // unhandled. The benchmarks avoid that by waiting for their full total before the
              // consumer is destroyed.
              while (!stop_.load(std::memory_order_acquire)) {
                  const int64_t now = drainOnce();
                  if (now == 0) {
                      std::this_thread::yield();
                      continue;
                  }
                  handled += now;
                  // The release store pairs with the acquire load in waitFor: a producer that sees
                  // this total also sees the plain, non-atomic sums written while handling those
                  // items.
                  handled_.store(handled, std::memory_order_release);
              }
          })
    {
    }

    ~Consumer()
    {
        // The stop must come before the join, or the loop would never end and the join would block
        // for good.
        stop_.store(true, std::memory_order_release);
        thread_.join();
    }

    void waitFor(int64_t total) const
    {
        // The total is cumulative over the consumer's life, not per block: the second iteration
        // waits for 32768, not 16384.
        while (handled_.load(std::memory_order_acquire) < total)
            std::this_thread::yield();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> handled_{0};
    // Declared last because members are initialised in declaration order: the new thread reads
    // stop_ and writes handled_ at once, so both must be constructed before it.
    std::thread thread_;
};

// Times the loop itself, so that the summary can compare runs by name.
template <typename SendOne, typename Wait>
void runTimed(benchmark::State& state, const std::string& name, SendOne sendOne, Wait waitFor)
{
    int64_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Items are numbered on across iterations: the first sends 0 to 16383, the second starts
        // at 16384.
        for (int64_t i = 0; i < itemsPerIteration; ++i)
            sendOne(sent + i);
        sent += itemsPerIteration;
        // Waiting inside the timed loop makes the figure cover handling as well as sending, and
        // leaves no backlog for the next iteration.
        waitFor(sent);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(sent);
    // Guards the division when the clock shows no elapsed time; the name then keeps its earlier
    // entry, if any.
    if (elapsed.count() > 0)
        measuredRates()[name] = static_cast<double>(sent) / elapsed.count();
}

// Commands: 16 bytes of arguments, run on the consumer with a context.

struct CommandArguments
{
    uint64_t value;
    uint64_t spare;
};

struct CommandSink
{
    uint64_t sum = 0;
    int64_t count = 0;
};

void addCommand(void* context, void* arguments, int32_t)
{
    auto* sink = static_cast<CommandSink*>(context);
    CommandArguments copy;
    // Copying the bytes out avoids assuming that the argument storage is aligned for
    // CommandArguments.
    std::memcpy(&copy, arguments, sizeof copy);
    sink->sum += copy.value;
    ++sink->count;
}

void BM_Commands_AsyncCommandQueue(benchmark::State& state)
{
    AsyncCommandQueue queue;
    CommandSink sink;
    Consumer consumer([&] {
        // The number handled is taken from the sink's own count before and after, since one
        // executeAll may run several commands.
        const int64_t before = sink.count;
        queue.executeAll(&sink);
        return sink.count - before;
    });
    runTimed(
        state, "commands queue",
        [&](int64_t i) {
            void* arguments;
            // A null result means no room for now; the producer yields and retries, so no command
            // is dropped.
            while ((arguments = queue.allocate(sizeof(CommandArguments))) == nullptr)
                std::this_thread::yield();
            const CommandArguments values{static_cast<uint64_t>(i), 0};
            std::memcpy(arguments, &values, sizeof values);
            // Committed after the arguments are written, so the consumer cannot run a half-filled
            // command.
            queue.commit(&addCommand);
        },
        [&](int64_t total) { consumer.waitFor(total); });
}

struct QueuedCommand
{
    AsyncCommandQueue::ExecuteFunction execute;
    std::array<std::byte, sizeof(CommandArguments)> arguments;
};

void BM_Commands_MutexDeque(benchmark::State& state)
{
    std::mutex mutex;
    std::deque<QueuedCommand> queue;
    CommandSink sink;
    Consumer consumer([&] {
        QueuedCommand command;
        {
            // The lock covers just the copy and the pop; the command runs after it is released, so
            // the producer is not held up meanwhile.
            std::lock_guard lock(mutex);
            if (queue.empty())
                return int64_t{0};
            command = queue.front();
            queue.pop_front();
        }
        command.execute(&sink, command.arguments.data(), sizeof(CommandArguments));
        return int64_t{1};
    });
    runTimed(
        state, "commands deque",
        [&](int64_t i) {
            QueuedCommand command{&addCommand, {}};
            const CommandArguments values{static_cast<uint64_t>(i), 0};
            std::memcpy(command.arguments.data(), &values, sizeof values);
            // The command is filled before the lock is taken, which keeps the locked stretch to
            // the push. The deque grows as needed, so there is no full case to retry.
            std::lock_guard lock(mutex);
            queue.push_back(command);
        },
        [&](int64_t total) { consumer.waitFor(total); });
}

// Events: 16-byte entries, as the MIDI and synchronisation queues carry.

struct Event
{
    uint32_t timeStamp;
    uint32_t status;
    uint32_t data1;
    uint32_t data2;
};

void BM_Events_LockFreeQueue(benchmark::State& state)
{
    LockFreeSingleReaderSingleWriterQueue<Event> queue(2048);
    uint64_t sum = 0;
    Consumer consumer([&] {
        int64_t taken = 0;
        // Drains until the queue looks empty and reports the batch as one number, so the published
        // total can lag while items keep arriving; it catches up once the producer stops to wait.
        while (queue.canRead()) {
            sum += queue.front().timeStamp;
            queue.popFront();
            ++taken;
        }
        return taken;
    });
    runTimed(
        state, "events queue",
        [&](int64_t i) {
            const Event event{static_cast<uint32_t>(i), 0x90, 60, 100};
            while (!queue.pushEvent(event))
                std::this_thread::yield();
        },
        [&](int64_t total) { consumer.waitFor(total); });
    // Using the sum keeps the compiler from discarding the consumer's reads. The last waitFor has
    // returned by now, so the consumer has nothing left to add.
    benchmark::DoNotOptimize(sum);
}

void BM_Events_MutexDeque(benchmark::State& state)
{
    std::mutex mutex;
    std::deque<Event> queue;
    uint64_t sum = 0;
    Consumer consumer([&] {
        Event event;
        {
            std::lock_guard lock(mutex);
            if (queue.empty())
                return int64_t{0};
            event = queue.front();
            queue.pop_front();
        }
        sum += event.timeStamp;
        return int64_t{1};
    });
    runTimed(
        state, "events deque",
        [&](int64_t i) {
            const Event event{static_cast<uint32_t>(i), 0x90, 60, 100};
            std::lock_guard lock(mutex);
            queue.push_back(event);
        },
        [&](int64_t total) { consumer.waitFor(total); });
    benchmark::DoNotOptimize(sum);
}

// Real time is the basis because the work is split over two threads; the benchmark thread's CPU
// time alone would leave out the consumer's share.
BENCHMARK(BM_Commands_AsyncCommandQueue)->UseRealTime();
BENCHMARK(BM_Commands_MutexDeque)->UseRealTime();
BENCHMARK(BM_Events_LockFreeQueue)->UseRealTime();
BENCHMARK(BM_Events_MutexDeque)->UseRealTime();

void printRatio(const char* what, const std::string& lockFree, const std::string& locked)
{
    const auto& rates = measuredRates();
    const auto fast = rates.find(lockFree);
    const auto slow = rates.find(locked);
    // A benchmark left out by a command-line filter has no entry, so its pair is skipped without a
    // line.
    if (fast == rates.end() || slow == rates.end())
        return;
    std::printf("%s: %.3g/s lock-free, %.3g/s mutex deque, ratio %.2f\n", what, fast->second, slow->second,
                fast->second / slow->second);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The names must match the strings given to runTimed exactly, or the lookup fails and no ratio
    // is printed.
    printRatio("commands", "commands queue", "commands deque");
    printRatio("events", "events queue", "events deque");
    return 0;
}
