/*
 * Checks Win32Queue, a bounded queue of pointers, first from one thread and then with producers
 * and consumers blocking on each other. Small integers cast to pointers stand in for items, so
 * order, loss and duplication can be read from the numbers that come out. The blocking tests start
 * a thread, give it 30 ms to reach its wait, check that it has not got through, then release it
 * from the main thread.
 */
#include "DiskIO/Win32Queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Tests number their items from 1, since item(0) would be a null pointer and look like the result
// of popping an empty queue.
void* item(uintptr_t n)
{
    return reinterpret_cast<void*>(n);
}

uintptr_t number(void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Polls cond for up to five seconds; a waiting thread that never wakes fails
// the test instead of hanging it.
template <class Cond>
bool eventually(Cond cond)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(Win32QueueTest, ItemsComeOutInOrderAcrossTheWrapAndAnEmptyQueuePopsNull)
{
    Win32Queue queue(3);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.pop(), nullptr);
    // A queue built with 3 is full at two items, so these five rounds move ten items through it.
    // The refused 99 must leave no trace: round n = 3 still pops 3, 4 and then null.
    for (uintptr_t n = 1; n <= 10; n += 2) {
        EXPECT_TRUE(queue.push(item(n)));
        EXPECT_TRUE(queue.tryPush(item(n + 1)));
        EXPECT_TRUE(queue.isFull());
        EXPECT_FALSE(queue.tryPush(item(99)));
        EXPECT_EQ(number(queue.pop()), n);
        EXPECT_EQ(number(queue.pop()), n + 1);
        EXPECT_EQ(queue.pop(), nullptr);
        EXPECT_TRUE(queue.isEmpty());
    }
}

TEST(Win32QueueTest, APushOnAFullQueueBlocksUntilAnItemIsPopped)
{
    Win32Queue queue(3);
    queue.push(item(1));
    queue.push(item(2));

    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        queue.push(item(3));
        pushed.store(true);
    });
    // A producer not yet scheduled after this sleep also leaves pushed false, so a slow machine
    // cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(pushed.load());

    EXPECT_EQ(number(queue.pop()), 1u);
    producer.join();
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(number(queue.pop()), 2u);
    EXPECT_EQ(number(queue.pop()), 3u);
}

// Two producers wait on a full queue; two pops in a row must release both,
// although only the first pop found the queue full.
TEST(Win32QueueTest, EveryPopReleasesOneOfSeveralBlockedProducers)
{
    Win32Queue queue(3);
    queue.push(item(1));
    queue.push(item(2));

    std::atomic<int> pushed{0};
    std::vector<std::thread> producers;
    for (uintptr_t n : {10u, 20u})
        producers.emplace_back([&, n] {
            queue.push(item(n));
            pushed.fetch_add(1);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(pushed.load(), 0);

    queue.pop();
    queue.pop();
    EXPECT_TRUE(eventually([&] { return pushed.load() == 2; }));
    // Runs only if a producer was not released above; the extra pops make room so that the joins
    // can finish after the failure is recorded.
    while (pushed.load() < 2)
        queue.pop();
    for (auto& producer : producers)
        producer.join();
}

TEST(Win32QueueTest, AConsumerSleepsWhileEmptyAndWakesOnThePush)
{
    Win32Queue queue(4);
    EXPECT_FALSE(queue.waitUntilNotEmpty(20));

    queue.push(item(1));
    EXPECT_TRUE(queue.waitUntilNotEmpty(0));
    EXPECT_EQ(number(queue.pop()), 1u);
    // With the last item gone the next wait sleeps again.
    EXPECT_FALSE(queue.waitUntilNotEmpty(20));

    std::atomic<bool> woke{false};
    std::thread consumer([&] {
        queue.waitUntilNotEmpty();
        woke.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(woke.load());
    queue.push(item(2));
    consumer.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(number(queue.pop()), 2u);
}

// Three producers and two consumers through a queue much smaller than the
// traffic: every item arrives exactly once and each producer's items arrive
// in the order they were pushed.
TEST(Win32QueueTest, ManyProducersAndConsumersLoseAndDuplicateNothing)
{
    constexpr uintptr_t producerCount = 3;
    constexpr uintptr_t itemsPerProducer = 10000;
    Win32Queue queue(5);

    std::vector<std::thread> producers;
    for (uintptr_t p = 0; p < producerCount; ++p)
        producers.emplace_back([&, p] {
            for (uintptr_t i = 1; i <= itemsPerProducer; ++i) {
                // Producer 1 sends 10001 to 20000, so the ranges do not overlap and a number alone
                // identifies its producer.
                void* it = item(p * itemsPerProducer + i);
                if (i % 2 == 0)
                    queue.push(it);
                else
                    while (!queue.tryPush(it))
                        std::this_thread::yield();
            }
        });

    std::atomic<uintptr_t> received{0};
    // Sized before the threads start, and each consumer appends only to its own list, so no lock
    // is needed.
    std::vector<std::vector<uintptr_t>> seen(2);
    std::vector<std::thread> consumers;
    for (int c = 0; c < 2; ++c)
        consumers.emplace_back([&, c] {
            while (received.load() < producerCount * itemsPerProducer) {
                // The timeout lets a consumer recheck the total when the other one has taken the
                // last item; an unlimited wait could then sleep forever.
                if (!queue.waitUntilNotEmpty(5))
                    continue;
                // The other consumer may take the item between the wait and this pop, which then
                // gives null.
                if (void* it = queue.pop()) {
                    seen[c].push_back(number(it));
                    received.fetch_add(1);
                }
            }
        });
    for (auto& t : producers)
        t.join();
    for (auto& t : consumers)
        t.join();

    std::vector<int> count(producerCount * itemsPerProducer + 1, 0);
    for (const auto& list : seen) {
        // Order is checked within one consumer's list, because the lists do not record how the two
        // consumers interleaved.
        std::vector<uintptr_t> last(producerCount, 0);
        for (uintptr_t n : list) {
            ++count[n];
            // Subtracting 1 keeps the last item of a range with its producer: 10000 gives 0 and
            // 10001 gives 1.
            uintptr_t p = (n - 1) / itemsPerProducer;
            EXPECT_LT(last[p], n);
            last[p] = n;
        }
    }
    for (uintptr_t n = 1; n < count.size(); ++n)
        ASSERT_EQ(count[n], 1) << n;
    EXPECT_TRUE(queue.isEmpty());
}

} // namespace
