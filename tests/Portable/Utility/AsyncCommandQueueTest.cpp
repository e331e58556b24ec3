#include "Portable/Utility/AsyncCommandQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t capacity = AsyncCommandQueue::capacityBytes;
constexpr int32_t header = AsyncCommandQueue::headerBytes;

struct Executed
{
    void* arguments;
    int32_t argumentBytes;
    uint64_t tag;
};

using Log = std::vector<Executed>;

// Records each command with the first 8 argument bytes, its tag.
void record(void* context, void* arguments, int32_t argumentBytes)
{
    uint64_t tag = 0;
    if (argumentBytes >= 8)
        std::memcpy(&tag, arguments, sizeof tag);
    static_cast<Log*>(context)->push_back({arguments, argumentBytes, tag});
}

// Sends one recorded command; returns its argument area, or null when refused.
std::byte* send(AsyncCommandQueue& queue, int32_t argumentBytes, uint64_t tag)
{
    auto* arguments = static_cast<std::byte*>(queue.allocate(argumentBytes));
    if (arguments == nullptr)
        return nullptr;
    std::memset(arguments, 0xAB, static_cast<size_t>(argumentBytes));
    if (argumentBytes >= 8)
        std::memcpy(arguments, &tag, sizeof tag);
    queue.commit(&record);
    return arguments;
}

class AsyncCommandQueueTest : public ::testing::Test
{
protected:
    // The storage's first byte, learnt from the first reservation of a new
    // queue; positions in the ring are checked against it.
    void SetUp() override { base_ = static_cast<std::byte*>(queue_.allocate(0)) - header; }

    // Leaves the ring empty with its indices tailBytes before the storage end
    // and the tail filled with 0xAB.
    void placeIndicesBeforeEnd(int32_t tailBytes)
    {
        Log log;
        ASSERT_NE(send(queue_, capacity - header, 0), nullptr);
        queue_.executeAll(&log);
        ASSERT_NE(send(queue_, capacity - tailBytes - header, 0), nullptr);
        queue_.executeAll(&log);
        ASSERT_EQ(log.size(), 2u);
    }

    AsyncCommandQueue queue_;
    std::byte* base_ = nullptr;
};

TEST_F(AsyncCommandQueueTest, RunsCommandsInOrderWithArgumentsAndContext)
{
    // Sizes that are not multiples of the alignment are padded in the ring but
    // reported to the command as given.
    const int32_t sizes[] = {8, 0, 12, 24, 9};
    std::vector<std::byte*> areas;
    for (uint64_t i = 0; i < std::size(sizes); ++i) {
        areas.push_back(send(queue_, sizes[i], 100 + i));
        ASSERT_NE(areas.back(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(areas.back()) % AsyncCommandQueue::argumentAlignment, 0u);
    }
    EXPECT_EQ(areas[1], areas[0] + 8 + header);
    EXPECT_EQ(areas[3], areas[2] + 16 + header);

    Log log;
    queue_.executeAll(&log);
    ASSERT_EQ(log.size(), std::size(sizes));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].arguments, areas[i]) << i;
        EXPECT_EQ(log[i].argumentBytes, sizes[i]) << i;
        if (sizes[i] >= 8) {
            EXPECT_EQ(log[i].tag, 100 + i) << i;
        }
    }

    log.clear();
    queue_.executeAll(&log);
    EXPECT_TRUE(log.empty());
}

TEST_F(AsyncCommandQueueTest, EmptyQueueRunsNothingAndKeepsItsIndices)
{
    Log log;
    queue_.executeAll(&log);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(queue_.allocate(8), base_ + header);

    ASSERT_NE(send(queue_, 8, 1), nullptr);
    queue_.executeAll(&log);
    queue_.executeAll(&log);
    EXPECT_EQ(log.size(), 1u);
    // The next command follows the one already run; nothing was rewound.
    EXPECT_EQ(queue_.allocate(8), base_ + 2 * header + 8);
}

struct WrapCase
{
    int32_t tailBytes;           // free bytes before the storage end
    int32_t argumentBytes;       // of the command sent there
    bool placedInTail;           // whether it fits before the end
    int32_t fillerArgumentBytes; // of the filler covering the tail, or -1 for none
};

void PrintTo(const WrapCase& c, std::ostream* out)
{
    *out << "tail " << c.tailBytes << ", arguments " << c.argumentBytes;
}

class AsyncCommandQueueWrapTest : public AsyncCommandQueueTest, public ::testing::WithParamInterface<WrapCase>
{
};

TEST_P(AsyncCommandQueueWrapTest, CommandNeverSplitsAtTheEnd)
{
    const WrapCase c = GetParam();
    placeIndicesBeforeEnd(c.tailBytes);
    std::byte* const tail = base_ + capacity - c.tailBytes;
    // The previous command's arguments (0xAB) still lie in the tail.
    ASSERT_EQ(tail[0], std::byte{0xAB});

    std::byte* const placed = send(queue_, c.argumentBytes, 7);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed, c.placedInTail ? tail + header : base_ + header);

    if (c.fillerArgumentBytes >= 0) {
        int32_t fillerCount = -1;
        std::memcpy(&fillerCount, tail, sizeof fillerCount);
        EXPECT_EQ(fillerCount, c.fillerArgumentBytes);
    } else if (!c.placedInTail) {
        for (int32_t i = 0; i < c.tailBytes; ++i)
            EXPECT_EQ(tail[i], std::byte{0xAB}) << i;
    }

    // The command's span (skipped tail included) leaves the write index right
    // after it, and the reader finds exactly the two commands.
    std::byte* const following = send(queue_, 8, 8);
    const int32_t padded = (c.argumentBytes + 7) / 8 * 8;
    EXPECT_EQ(following,
              c.placedInTail && c.tailBytes == header + padded ? base_ + header : placed + padded + header);

    Log log;
    queue_.executeAll(&log);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].arguments, placed);
    EXPECT_EQ(log[0].argumentBytes, c.argumentBytes);
    EXPECT_EQ(log[1].tag, 8u);
}

// Exact fit, padded exact fit, room to spare, a tail shorter than a header
// (left unwritten), a tail covered by a filler, a tail of just a header (a
// filler without arguments).
INSTANTIATE_TEST_SUITE_P(Layouts, AsyncCommandQueueWrapTest,
                         ::testing::Values(WrapCase{48, 32, true, -1}, WrapCase{32, 12, true, -1},
                                           WrapCase{64, 16, true, -1}, WrapCase{8, 16, false, -1},
                                           WrapCase{40, 32, false, 24}, WrapCase{16, 8, false, 0}),
                         [](const ::testing::TestParamInfo<WrapCase>& info) {
                             return "Tail" + std::to_string(info.param.tailBytes) + "Arguments" +
                                    std::to_string(info.param.argumentBytes);
                         });

TEST_F(AsyncCommandQueueTest, RefusedCommandChangesNothingAndCanBeRetried)
{
    ASSERT_NE(send(queue_, 20000, 1), nullptr);
    EXPECT_EQ(queue_.allocate(20000), nullptr);
    EXPECT_EQ(queue_.allocate(capacity), nullptr);
    ASSERT_NE(send(queue_, 100, 2), nullptr);

    Log log;
    queue_.executeAll(&log);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].tag, 1u);
    EXPECT_EQ(log[1].tag, 2u);

    // Once the reader has freed the room, the same command goes through.
    ASSERT_NE(send(queue_, 20000, 3), nullptr);
    log.clear();
    queue_.executeAll(&log);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].tag, 3u);
}

TEST_F(AsyncCommandQueueTest, CommandFillingTheWholeRingIsAcceptedAndLeavesItFull)
{
    ASSERT_NE(send(queue_, capacity - header, 1), nullptr);
    EXPECT_EQ(queue_.allocate(0), nullptr);

    Log log;
    queue_.executeAll(&log);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].argumentBytes, capacity - header);
    EXPECT_EQ(queue_.allocate(0), base_ + header);
}

TEST_F(AsyncCommandQueueTest, NestedBatchesPublishOnlyWhenTheOuterOneEnds)
{
    Log log;
    queue_.beginBatch();
    std::byte* const a = send(queue_, 12, 1);
    queue_.beginBatch();
    std::byte* const b = send(queue_, 8, 2);
    queue_.endBatch();
    queue_.executeAll(&log);
    EXPECT_TRUE(log.empty());

    std::byte* const c = send(queue_, 0, 3);
    queue_.executeAll(&log);
    EXPECT_TRUE(log.empty());
    queue_.endBatch();

    // Laid out one after another as if each had been published.
    EXPECT_EQ(b, a + 16 + header);
    EXPECT_EQ(c, b + 8 + header);

    queue_.executeAll(&log);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].arguments, a);
    EXPECT_EQ(log[1].arguments, b);
    EXPECT_EQ(log[2].arguments, c);

    // A batch with nothing in it publishes nothing and moves nothing.
    queue_.beginBatch();
    queue_.endBatch();
    log.clear();
    queue_.executeAll(&log);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(queue_.allocate(0), c + header);
}

TEST_F(AsyncCommandQueueTest, BatchWrappingTheEndNeverReusesItsOwnBytes)
{
    placeIndicesBeforeEnd(40);
    std::byte* const tail = base_ + capacity - 40;

    queue_.beginBatch();
    std::byte* const first = send(queue_, 16, 1);  // fits, leaving 8 bytes
    std::byte* const second = send(queue_, 16, 2); // skips those 8, wraps
    std::byte* const third = send(queue_, 16, 3);  // follows the second
    EXPECT_EQ(first, tail + header);
    EXPECT_EQ(second, base_ + header);
    EXPECT_EQ(third, second + 16 + header);

    // Everything unpublished still counts as taken: the rest of the ring is
    // free, and not a byte more.
    const int32_t rest = capacity - 40 - 2 * (16 + header) - header;
    EXPECT_EQ(queue_.allocate(rest + 8), nullptr);
    std::byte* const last = send(queue_, rest, 4);
    EXPECT_EQ(last, third + 16 + header);
    queue_.endBatch();

    Log log;
    queue_.executeAll(&log);
    ASSERT_EQ(log.size(), 4u);
    for (uint64_t i = 0; i < 4; ++i)
        EXPECT_EQ(log[i].tag, i + 1);
}

TEST_F(AsyncCommandQueueTest, BytesOfRunningCommandsStayReservedUntilTheyFinish)
{
    // A command that, while it runs, asks for the whole ring: its own bytes
    // must not be free yet, or a writer could overwrite arguments still in use.
    struct Context
    {
        AsyncCommandQueue* queue;
        bool wholeRingOffered = false;
    };
    auto command = [](void* rawContext, void*, int32_t) {
        auto* context = static_cast<Context*>(rawContext);
        context->wholeRingOffered = context->queue->allocate(capacity - header) != nullptr;
    };
    placeIndicesBeforeEnd(capacity / 2);
    ASSERT_NE(queue_.allocate(capacity / 2 - header), nullptr);
    queue_.commit(command);

    Context context{&queue_};
    queue_.executeAll(&context);
    EXPECT_FALSE(context.wholeRingOffered);
    EXPECT_EQ(queue_.allocate(capacity - header), base_ + header);
}

TEST(AsyncCommandQueueDeathTest, CommitWithoutReservationIsAProgrammingError)
{
    AsyncCommandQueue queue;
    EXPECT_DEATH(queue.commit(&record), "Assertion failed: nextCommandBasePtr_ != 0");

    ASSERT_NE(queue.allocate(8), nullptr);
    queue.commit(&record);
    EXPECT_DEATH(queue.commit(&record), "Assertion failed: nextCommandBasePtr_ != 0");

    EXPECT_EQ(queue.allocate(capacity), nullptr);
    EXPECT_DEATH(queue.commit(&record), "Assertion failed: nextCommandBasePtr_ != 0");
}

// Two threads, random command sizes and batches (nested now and then). The
// reader checks that commands arrive complete, in order and with their
// arguments intact, and that each executeAll sees whole batches only.
TEST(AsyncCommandQueueStressTest, TwoThreadsKeepOrderContentsAndBatches)
{
    struct Stamp
    {
        uint64_t sequence;
        uint32_t batchSize;
        uint32_t indexInBatch;
    };
    struct Checker
    {
        uint64_t nextSequence = 0;
        uint32_t batchSize = 1;
        uint32_t indexInBatch = 0;
        uint64_t partialBatchesSeen = 0;
        std::string firstError;

        void fail(const std::string& text)
        {
            if (firstError.empty())
                firstError = text;
        }
        bool batchComplete() const { return indexInBatch + 1 == batchSize; }
    };
    auto check = [](void* context, void* arguments, int32_t argumentBytes) {
        auto* checker = static_cast<Checker*>(context);
        if (argumentBytes < static_cast<int32_t>(sizeof(Stamp))) {
            checker->fail("short command");
            return;
        }
        Stamp stamp;
        std::memcpy(&stamp, arguments, sizeof stamp);
        if (stamp.sequence != checker->nextSequence)
            checker->fail("out of order at " + std::to_string(checker->nextSequence));
        if (stamp.indexInBatch == 0 ? !checker->batchComplete()
                                    : stamp.indexInBatch != checker->indexInBatch + 1)
            checker->fail("batch broken at " + std::to_string(stamp.sequence));
        const auto* payload = static_cast<const unsigned char*>(arguments) + sizeof stamp;
        for (int32_t i = 0; i < argumentBytes - static_cast<int32_t>(sizeof stamp); ++i)
            if (payload[i] != static_cast<unsigned char>(stamp.sequence * 31 + i))
                checker->fail("payload corrupt at " + std::to_string(stamp.sequence));
        checker->nextSequence = stamp.sequence + 1;
        checker->batchSize = stamp.batchSize;
        checker->indexInBatch = stamp.indexInBatch;
    };

    constexpr uint64_t commandCount = 250000;
    AsyncCommandQueue queue;
    std::atomic<bool> writerDone{false};
    Checker checker;

    std::thread reader([&] {
        for (;;) {
            const bool done = writerDone.load(std::memory_order_acquire);
            const uint64_t before = checker.nextSequence;
            queue.executeAll(&checker);
            if (!checker.batchComplete())
                ++checker.partialBatchesSeen;
            if (checker.nextSequence == before) {
                if (done)
                    break;
                std::this_thread::yield();
            }
        }
    });

    std::mt19937 random(12345);
    uint64_t sequence = 0;
    while (sequence < commandCount) {
        const uint32_t batchSize = std::uniform_int_distribution<uint32_t>(1, 6)(random);
        const bool nested = batchSize > 2 && random() % 2 == 0;
        queue.beginBatch();
        for (uint32_t index = 0; index < batchSize; ++index, ++sequence) {
            if (nested && index == 1)
                queue.beginBatch();
            const int32_t payloadBytes = std::uniform_int_distribution<int32_t>(0, 300)(random);
            const int32_t argumentBytes = static_cast<int32_t>(sizeof(Stamp)) + payloadBytes;
            void* arguments;
            while ((arguments = queue.allocate(argumentBytes)) == nullptr)
                std::this_thread::yield();
            const Stamp stamp{sequence, batchSize, index};
            std::memcpy(arguments, &stamp, sizeof stamp);
            auto* payload = static_cast<unsigned char*>(arguments) + sizeof stamp;
            for (int32_t i = 0; i < payloadBytes; ++i)
                payload[i] = static_cast<unsigned char>(sequence * 31 + i);
            queue.commit(check);
            if (nested && index == 1)
                queue.endBatch();
        }
        queue.endBatch();
    }
    writerDone.store(true, std::memory_order_release);
    reader.join();

    EXPECT_EQ(checker.firstError, "");
    EXPECT_EQ(checker.nextSequence, commandCount);
    EXPECT_EQ(checker.partialBatchesSeen, 0u);
}

} // namespace
