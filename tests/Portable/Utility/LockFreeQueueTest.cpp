/*
 * Checks a bounded queue between one writing and one reading thread. The writer either pushes a
 * copy or fills writeSlot() in place and then calls publish(); the reader looks at front() and
 * then calls popFront(). Single-threaded tests fix the capacity, slot order, visibility and
 * aborts, and a stress test runs both sides at once. Entries are computed from a running number,
 * so a reader can tell exactly which entry it should see.
 */
#include "Portable/Utility/LockFreeSingleReaderSingleWriterQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Event
{
    uint32_t timeStamp = 0;
    uint32_t status = 0;
    uint32_t data1 = 0;
    uint32_t data2 = 0;
};
static_assert(sizeof(Event) == 16);

using EventQueue = LockFreeSingleReaderSingleWriterQueue<Event>;

// Each field is a different function of n, so swapped or stale fields show up: n = 1 gives 1,
// 0x91, 3 and 0xFFFFFFFE.
Event eventNumber(uint32_t n)
{
    return Event{n, n ^ 0x90u, n * 3u, ~n};
}

void expectEvent(const Event& event, uint32_t n)
{
    EXPECT_EQ(event.timeStamp, n);
    EXPECT_EQ(event.status, n ^ 0x90u);
    EXPECT_EQ(event.data1, n * 3u);
    EXPECT_EQ(event.data2, ~n);
}

class LockFreeQueueCapacityTest : public ::testing::TestWithParam<int32_t>
{
};

// With capacity 3, entries 0 and 1 fit and the third push is refused. The refused entry 999999
// must not turn up when the queue is drained.
TEST_P(LockFreeQueueCapacityTest, HoldsOneEntryLessThanItsSlots)
{
    const int32_t capacity = GetParam();
    EventQueue queue(capacity);
    EXPECT_FALSE(queue.canRead());
    EXPECT_TRUE(queue.canWrite());

    for (int32_t i = 0; i < capacity - 1; ++i)
        ASSERT_TRUE(queue.pushEvent(eventNumber(static_cast<uint32_t>(i)))) << i;
    EXPECT_FALSE(queue.canWrite());
    EXPECT_FALSE(queue.pushEvent(eventNumber(999999)));

    for (int32_t i = 0; i < capacity - 1; ++i) {
        ASSERT_TRUE(queue.canRead()) << i;
        expectEvent(queue.front(), static_cast<uint32_t>(i));
        queue.popFront();
        // One pop from the full queue is enough to make room again.
        EXPECT_TRUE(queue.canWrite());
    }
    EXPECT_FALSE(queue.canRead());
}

INSTANTIATE_TEST_SUITE_P(Capacities, LockFreeQueueCapacityTest, ::testing::Values(2, 3, 2047, 2048));

TEST(LockFreeQueue, WrapsAroundThroughEverySlotInOrder)
{
    EventQueue queue(3);
    std::vector<const Event*> slotsUsed;
    for (uint32_t i = 0; i < 10; ++i) {
        // The address is taken before the push, because afterwards writeSlot() refers to the
        // following slot. front() must then return the very same slot, not a copy.
        slotsUsed.push_back(&queue.writeSlot());
        ASSERT_TRUE(queue.pushEvent(eventNumber(i)));
        ASSERT_EQ(&queue.front(), slotsUsed.back());
        expectEvent(queue.front(), i);
        queue.popFront();
        EXPECT_FALSE(queue.canRead());
    }
    // Indices cycle 0, 1, 2, 0, ...: three distinct slots, one after another.
    EXPECT_EQ(slotsUsed[1], slotsUsed[0] + 1);
    EXPECT_EQ(slotsUsed[2], slotsUsed[0] + 2);
    for (size_t i = 3; i < slotsUsed.size(); ++i)
        EXPECT_EQ(slotsUsed[i], slotsUsed[i - 3]) << i;
}

TEST(LockFreeQueue, SlotFilledInPlaceIsInvisibleUntilPublished)
{
    EventQueue queue(4);
    Event& slot = queue.writeSlot();
    slot = eventNumber(5);
    EXPECT_FALSE(queue.canRead());
    queue.publish();
    ASSERT_TRUE(queue.canRead());
    expectEvent(queue.front(), 5);

    // An entry pushed while the reader holds the front is read next.
    ASSERT_TRUE(queue.pushEvent(eventNumber(6)));
    // This must remove entry 5, which the reader was looking at, and not the newer entry 6.
    queue.popFront();
    ASSERT_TRUE(queue.canRead());
    expectEvent(queue.front(), 6);
    queue.popFront();
    EXPECT_FALSE(queue.canRead());
}

TEST(LockFreeQueue, DiscardAllDropsEverythingQueued)
{
    // Five slots hold four entries, so the queue is full when it is discarded.
    EventQueue queue(5);
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(queue.pushEvent(eventNumber(i)));
    queue.discardAll();
    EXPECT_FALSE(queue.canRead());
    EXPECT_TRUE(queue.canWrite());

    ASSERT_TRUE(queue.pushEvent(eventNumber(42)));
    ASSERT_TRUE(queue.canRead());
    expectEvent(queue.front(), 42);
}

TEST(LockFreeQueueDeathTest, SlotAccessWithoutRoomOrEntryIsAProgrammingError)
{
    // Two slots hold a single entry, so one push is enough to reach the full state. The death
    // checks run in a child process and leave this queue unchanged.
    EventQueue queue(2);
    EXPECT_DEATH(queue.front(), "Assertion failed: canRead\\(\\)");
    EXPECT_DEATH(queue.popFront(), "Assertion failed: canRead\\(\\)");
    ASSERT_TRUE(queue.pushEvent(eventNumber(1)));
    EXPECT_DEATH(queue.writeSlot(), "Assertion failed: canWrite\\(\\)");
    EXPECT_DEATH(queue.publish(), "Assertion failed: canWrite\\(\\)");
}

// Two threads, entries of 80 bytes so that a torn copy would show, a capacity
// that is not a power of two, both writer forms, and random reader pacing. The
// reader checks every entry is whole and in order, and none is lost.
TEST(LockFreeQueueStressTest, TwoThreadsKeepOrderAndWholeEntries)
{
    struct Snapshot
    {
        uint32_t sequence = 0;
        uint32_t words[19] = {};
    };
    static_assert(sizeof(Snapshot) == 80);
    // Words of consecutive entries differ in every position, so a mix of two entries cannot pass.
    // The product wraps modulo 2^32, and the reader computes it the same way.
    auto fill = [](Snapshot& snapshot, uint32_t sequence) {
        snapshot.sequence = sequence;
        for (uint32_t i = 0; i < 19; ++i)
            snapshot.words[i] = sequence * 2654435761u + i;
    };

    constexpr uint32_t entryCount = 400000;
    // At most 60 entries fit, fewer than the longest burst (100) and the largest drain bound (80),
    // so both sides can run into the full and the empty queue.
    LockFreeSingleReaderSingleWriterQueue<Snapshot> queue(61);

    // received and firstError need no atomics: only the reader touches them while it runs, and the
    // main thread reads them after join().
    uint32_t received = 0;
    std::string firstError;
    std::atomic<bool> writerDone{false};
    std::thread reader([&] {
        std::mt19937 random(7);
        for (;;) {
            // Drain up to a random bound, leaving the rest queued, as the
            // readers that stop at a time stamp do.
            uint32_t bound = std::uniform_int_distribution<uint32_t>(1, 80)(random);
            // The flag must be read before canRead(). In the opposite order the writer could push
            // its last entry and set the flag between the two reads, and the reader would leave
            // with that entry still queued.
            const bool done = writerDone.load(std::memory_order_acquire);
            if (!queue.canRead()) {
                if (done)
                    break;
                std::this_thread::yield();
                continue;
            }
            while (bound-- > 0 && queue.canRead()) {
                // The entry is copied before popFront(), since the writer may reuse the slot as
                // soon as it is released.
                const Snapshot snapshot = queue.front();
                queue.popFront();
                bool whole = snapshot.sequence == received;
                for (uint32_t i = 0; i < 19; ++i)
                    whole = whole && snapshot.words[i] == received * 2654435761u + i;
                if (!whole && firstError.empty())
                    firstError = "entry " + std::to_string(received) + " wrong";
                ++received;
            }
        }
    });

    std::mt19937 random(11);
    for (uint32_t sequence = 0; sequence < entryCount;) {
        const uint32_t burst = std::uniform_int_distribution<uint32_t>(1, 100)(random);
        for (uint32_t i = 0; i < burst && sequence < entryCount; ++i) {
            bool sent;
            if (random() % 2 == 0) {
                Snapshot snapshot;
                fill(snapshot, sequence);
                sent = queue.pushEvent(snapshot);
            } else {
                // writeSlot() asserts that there is room, so this form has to ask first, while
                // pushEvent() reports a full queue itself.
                sent = queue.canWrite();
                if (sent) {
                    fill(queue.writeSlot(), sequence);
                    queue.publish();
                }
            }
            // The number advances only after a successful send, so a full queue means the same
            // entry is tried again and none is skipped.
            if (sent)
                ++sequence;
            else
                std::this_thread::yield();
        }
    }
    // The release store pairs with the reader's acquire load: a reader that sees true also sees
    // every entry published before it.
    writerDone.store(true, std::memory_order_release);
    reader.join();

    EXPECT_EQ(firstError, "");
    EXPECT_EQ(received, entryCount);
}

} // namespace
