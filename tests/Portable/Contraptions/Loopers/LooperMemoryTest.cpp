#include "DiskIO/ActiveMessageThreadContext.h"
#include "Portable/Contraptions/Loopers/AsyncMemoryAllocator.h"
#include "Portable/Contraptions/Loopers/MemoryAudioTrack.h"

#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

namespace {

// The thread that processes the patch drains the allocator's client context
// at the start of every callback; tests do the same until a condition holds.
template <class Condition>
bool drainUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        AsyncMemoryAllocator::clientContext().executeAll();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<float> ramp(int32_t count, float start)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] = start + float(i);
    return samples;
}

// Takes every block of a source's stock, so that its next request must wait
// for the allocator thread; returns them as a chain.
AsyncMemoryBlock* emptyTheStock(AsyncMemoryBlockSource& source)
{
    AsyncMemoryBlock* chain = nullptr;
    while (source.readyCount() > 0) {
        AsyncMemoryBlock* block = source.takeBlock();
        block->next = chain;
        chain = block;
    }
    return chain;
}

class LooperMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override { AsyncMemoryAllocator::initialise(); }

    void TearDown() override
    {
        if (AsyncMemoryAllocator::isInitialised())
            AsyncMemoryAllocator::terminate();
        EXPECT_EQ(AsyncMemoryAllocator::blocksInUse(), 0) << "blocks leaked";
        EXPECT_EQ(AsyncMemoryAllocator::liveSourceCount(), 0) << "sources leaked";
    }
};

TEST(LooperMemoryConstantsTest, ABlockIs65500BytesWithA64BitHeader)
{
    // The 32-bit layout held 16372 samples behind a 12-byte header; a pointer
    // of 8 bytes makes the header 16 and leaves room for 16371.
    EXPECT_EQ(ASYNC_ALLOCATOR_BLOCK_BYTES, 65500);
    EXPECT_EQ(ASYNC_ALLOCATOR_HEADER_BYTES, int32_t(sizeof(void*) + 2 * sizeof(int32_t)));
    EXPECT_EQ(ASYNC_ALLOCATOR_DATA_COUNT, (65500 - 16) / 4);
    EXPECT_EQ(ASYNC_ALLOCATOR_DATA_COUNT, 16371);
    EXPECT_EQ(sizeof(AsyncMemoryBlock), 65500u);
}

TEST_F(LooperMemoryTest, ANewSourceHasAFullStockAndTakingABlockAsksForAnother)
{
    AsyncMemoryBlockSource* source = AsyncMemoryBlockSource::create();
    EXPECT_EQ(source->readyCount(), AsyncMemoryBlockSource::STOCK_TARGET);
    EXPECT_EQ(source->outstandingCount(), 0);
    EXPECT_EQ(AsyncMemoryAllocator::blocksInUse(), 15);

    AsyncMemoryBlock* block = source->takeBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->next, nullptr);
    EXPECT_EQ(source->readyCount(), 14);
    EXPECT_EQ(source->outstandingCount(), 1) << "ready and requested make 15 again";
    ASSERT_TRUE(drainUntil([&] { return source->outstandingCount() == 0; }));
    EXPECT_EQ(source->readyCount(), 15);
    EXPECT_EQ(AsyncMemoryAllocator::blocksInUse(), 16);

    source->releaseBlocks(block);
    EXPECT_EQ(source->readyCount(), 15);
    ASSERT_TRUE(waitUntil([] { return AsyncMemoryAllocator::blocksInUse() == 15; }))
        << "the surplus block is freed on the allocator thread";
    AsyncMemoryAllocator::releaseBlockSource(source);
}

TEST_F(LooperMemoryTest, OneFrameMoreThanABlockHoldsUsesTwoBlocks)
{
    AsyncMemoryBlockSource* source = AsyncMemoryBlockSource::create();
    {
        MemoryAudioTrack track(source);
        const std::vector<float> samples = ramp(ASYNC_ALLOCATOR_DATA_COUNT + 1, 1.0f);
        track.append(samples.data(), int32_t(samples.size()));
        EXPECT_EQ(track.length(), ASYNC_ALLOCATOR_DATA_COUNT + 1);
        ASSERT_EQ(track.blockCount(), 2);
        EXPECT_EQ(track.firstBlock()->usedSamplesCount, ASYNC_ALLOCATOR_DATA_COUNT);
        EXPECT_EQ(track.firstBlock()->next->usedSamplesCount, 1);
        EXPECT_EQ(track.leadingGap(), 0);

        // Read back in uneven pieces, then past the end: silence.
        MemoryAudioTrackReader reader;
        reader.start(track, 0);
        std::vector<float> back(samples.size() + 10, -1.0f);
        reader.read(back.data(), 1000);
        reader.read(back.data() + 1000, int32_t(back.size()) - 1000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(back[i], samples[i]) << i;
        for (std::size_t i = samples.size(); i < back.size(); ++i)
            EXPECT_EQ(back[i], 0.0f);

        // Starting a reader at a frame skips there.
        reader.start(track, ASYNC_ALLOCATOR_DATA_COUNT - 1);
        float two[2] = {};
        reader.read(two, 2);
        EXPECT_EQ(two[0], samples[samples.size() - 2]);
        EXPECT_EQ(two[1], samples[samples.size() - 1]);
        drainUntil([&] { return source->outstandingCount() == 0; });
    }
    AsyncMemoryAllocator::releaseBlockSource(source);
}

// With the stock empty and the requests still out, recording goes on as
// counted silence exactly where the frames fell; a reader gives zeros for
// exactly that many frames, then what was recorded once memory came.
TEST_F(LooperMemoryTest, FramesWithoutMemoryBecomeSilenceInTheirPlace)
{
    AsyncMemoryBlockSource* source = AsyncMemoryBlockSource::create();
    AsyncMemoryBlock* held = emptyTheStock(*source);
    EXPECT_EQ(source->outstandingCount(), 15);
    {
        MemoryAudioTrack track(source);
        const std::vector<float> early = ramp(700, 1.0f);
        track.append(early.data(), 700);
        EXPECT_EQ(track.leadingGap(), 700);
        EXPECT_EQ(track.blockCount(), 0);

        ASSERT_TRUE(drainUntil([&] { return source->readyCount() > 0; }));
        const std::vector<float> filled = ramp(ASYNC_ALLOCATOR_DATA_COUNT, 1000.0f);
        track.append(filled.data(), int32_t(filled.size()));
        // The block is full; take the stock away again, and the next frames
        // become the block's gap.
        AsyncMemoryBlock* heldAgain = emptyTheStock(*source);
        const std::vector<float> gap = ramp(300, 50000.0f);
        track.append(gap.data(), 300);
        EXPECT_EQ(track.firstBlock()->gapCount, 300);
        ASSERT_TRUE(drainUntil([&] { return source->readyCount() > 0; }));
        const std::vector<float> late = ramp(5, 90000.0f);
        track.append(late.data(), 5);
        EXPECT_EQ(track.length(), 700 + ASYNC_ALLOCATOR_DATA_COUNT + 300 + 5);

        MemoryAudioTrackReader reader;
        reader.start(track, 0);
        std::vector<float> back(static_cast<std::size_t>(track.length()), -1.0f);
        reader.read(back.data(), track.length());
        std::size_t at = 0;
        for (int i = 0; i < 700; ++i, ++at)
            ASSERT_EQ(back[at], 0.0f) << at;
        for (float sample : filled)
            ASSERT_EQ(back[at++], sample);
        for (int i = 0; i < 300; ++i, ++at)
            ASSERT_EQ(back[at], 0.0f) << at;
        for (float sample : late)
            ASSERT_EQ(back[at++], sample);

        // Skipping moves the same way as reading.
        reader.start(track, 700 + ASYNC_ALLOCATOR_DATA_COUNT + 299);
        float two[2] = {-1.0f, -1.0f};
        reader.read(two, 2);
        EXPECT_EQ(two[0], 0.0f);
        EXPECT_EQ(two[1], late[0]);

        AsyncMemoryAllocator::freeBlockChain(heldAgain);
        track.clear();
        EXPECT_EQ(track.length(), 0);
        EXPECT_EQ(track.blockCount(), 0);
    }
    AsyncMemoryAllocator::freeBlockChain(held);
    drainUntil([&] { return source->outstandingCount() == 0; });
    AsyncMemoryAllocator::releaseBlockSource(source);
}

TEST_F(LooperMemoryTest, ReleasedBlocksFillTheStockAndTheSurplusGoesBackInOneMessage)
{
    AsyncMemoryBlockSource* source = AsyncMemoryBlockSource::create();
    AsyncMemoryBlockSource* donor = AsyncMemoryBlockSource::create();
    // Twenty blocks from the donor, chained; its requests all answered.
    AsyncMemoryBlock* twenty = emptyTheStock(*donor);
    ASSERT_TRUE(drainUntil([&] { return donor->readyCount() >= 5; }));
    AsyncMemoryBlock* tail = twenty;
    while (tail->next != nullptr)
        tail = tail->next;
    for (int i = 0; i < 5; ++i) {
        tail->next = donor->takeBlock();
        tail = tail->next;
    }
    ASSERT_TRUE(drainUntil([&] { return donor->outstandingCount() == 0; }));
    ASSERT_EQ(donor->readyCount(), 15);

    // The source holds 10, with 5 requests out (the invariant keeps ready
    // and requested at 15); the allocator thread has served them, but their
    // answers have not been booked here yet.
    AsyncMemoryBlock* five = nullptr;
    for (int i = 0; i < 5; ++i) {
        AsyncMemoryBlock* block = source->takeBlock();
        block->next = five;
        five = block;
    }
    ASSERT_EQ(source->readyCount(), 10);
    ASSERT_EQ(source->outstandingCount(), 5);
    ASSERT_TRUE(waitUntil([] { return AsyncMemoryAllocator::blocksInUse() == 15 + 15 + 20 + 5; }));

    source->releaseBlocks(twenty);
    EXPECT_EQ(source->readyCount(), 15) << "five join the stock";
    EXPECT_EQ(source->outstandingCount(), 5);
    ASSERT_TRUE(waitUntil([] { return AsyncMemoryAllocator::blocksInUse() == 55 - 15; }))
        << "the other fifteen are freed by the allocator thread";

    AsyncMemoryAllocator::freeBlockChain(five);
    ASSERT_TRUE(drainUntil([&] { return source->outstandingCount() == 0; }));
    EXPECT_EQ(source->readyCount(), 20) << "answers to earlier requests are still booked";
    AsyncMemoryAllocator::releaseBlockSource(donor);
    AsyncMemoryAllocator::releaseBlockSource(source);
}

// A looper destroyed while its requests are out: the source lives on until
// its answers are back, then goes with its stock.
TEST_F(LooperMemoryTest, ASourceReleasedWithRequestsOutIsFreedWhenTheyAreAnswered)
{
    AsyncMemoryBlockSource* source = AsyncMemoryBlockSource::create();
    AsyncMemoryBlock* held = emptyTheStock(*source);
    AsyncMemoryAllocator::freeBlockChain(held);
    ASSERT_EQ(source->outstandingCount(), 15);
    ASSERT_EQ(AsyncMemoryAllocator::liveSourceCount(), 1);

    // This thread owns the client context (audio is off), so the release is
    // taken at once: the source is marked and waits.
    AsyncMemoryAllocator::releaseBlockSource(source);
    EXPECT_EQ(AsyncMemoryAllocator::liveSourceCount(), 1);
    ASSERT_TRUE(drainUntil([] { return AsyncMemoryAllocator::liveSourceCount() == 0; }));
    ASSERT_TRUE(waitUntil([] { return AsyncMemoryAllocator::blocksInUse() == 0; }));
}

// Shut-down with requests out: the answers are booked before the sources
// are swept, so nothing is left behind (TearDown checks).
TEST_F(LooperMemoryTest, TerminatingWithRequestsOutBooksTheAnswersFirst)
{
    AsyncMemoryBlockSource* waiting = AsyncMemoryBlockSource::create();
    AsyncMemoryAllocator::freeBlockChain(emptyTheStock(*waiting));
    AsyncMemoryAllocator::releaseBlockSource(waiting);
    AsyncMemoryBlockSource* busy = AsyncMemoryBlockSource::create();
    AsyncMemoryAllocator::freeBlockChain(emptyTheStock(*busy));
    EXPECT_EQ(AsyncMemoryAllocator::liveSourceCount(), 2);
    AsyncMemoryAllocator::releaseBlockSource(busy);
    AsyncMemoryAllocator::terminate();
    EXPECT_FALSE(AsyncMemoryAllocator::isInitialised());
}

// An allocation the system refuses comes back empty; the allocator thread
// carries on, recording degrades into counted silence, and memory arrives
// again once the system has some.
std::atomic<bool> refuseBlocks{false};

void* sometimesRefusingAllocation(std::size_t bytes)
{
    if (refuseBlocks.load())
        return nullptr;
    return ::operator new(bytes, std::nothrow);
}

TEST(LooperMemoryFailureTest, RefusedAllocationsAreAnsweredEmptyAndRecordingGoesOn)
{
    AsyncMemoryAllocator::initialise(&sometimesRefusingAllocation);
    AsyncMemoryBlockSource* source = AsyncMemoryBlockSource::create();
    refuseBlocks = true;
    AsyncMemoryBlock* held = emptyTheStock(*source);
    {
        MemoryAudioTrack track(source);
        const std::vector<float> samples = ramp(4000, 1.0f);
        for (int i = 0; i < 20; ++i) {
            AsyncMemoryAllocator::clientContext().executeAll();
            track.append(samples.data(), 200);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(track.leadingGap(), 4000);
        EXPECT_EQ(source->readyCount(), 0);

        refuseBlocks = false;
        ASSERT_TRUE(drainUntil([&] { return source->readyCount() == 15; }));
        track.append(samples.data(), 10);
        EXPECT_EQ(track.blockCount(), 1);
        EXPECT_EQ(track.length(), 4010);
    }
    AsyncMemoryAllocator::freeBlockChain(held);
    drainUntil([&] { return source->outstandingCount() == 0; });
    AsyncMemoryAllocator::releaseBlockSource(source);
    AsyncMemoryAllocator::terminate();
    EXPECT_EQ(AsyncMemoryAllocator::blocksInUse(), 0);
}

// The audio thread records, clears and drains for a while; every block it
// needs comes from the stock and every answer lands in its context, and it
// never calls the memory allocator itself.
TEST_F(LooperMemoryTest, TheAudioThreadNeverAllocatesWhileRecording)
{
    AsyncMemoryBlockSource* source = AsyncMemoryBlockSource::create();
    std::atomic<int64_t> allocations{-1};
    std::atomic<int64_t> frees{-1};
    std::atomic<int> blocksTaken{0};
    std::thread audio([&] {
        AsyncMemoryAllocator::clientContext().claim();
        MemoryAudioTrack track(source);
        std::vector<float> samples(64, 0.5f);
        // A first recording and clear warms up what the thread keeps.
        auto record = [&](int callbacks) {
            for (int i = 0; i < callbacks; ++i) {
                AsyncMemoryAllocator::clientContext().executeAll();
                const int before = track.blockCount();
                track.append(samples.data(), 64);
                blocksTaken += track.blockCount() - before;
                if (i % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            track.clear();
        };
        record(3000);
        {
            AllocationCountingScope scope;
            for (int pass = 0; pass < 4; ++pass)
                record(3000);
            allocations = scope.allocations();
            frees = scope.frees();
        }
        // Hand the context back and let the remaining answers settle here.
        while (source->outstandingCount() > 0) {
            AsyncMemoryAllocator::clientContext().executeAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        track.freeBlocks();
    });
    audio.join();
    AsyncMemoryAllocator::clientContext().claim();
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    // 5 x 3000 x 64 frames: about 59 blocks, far more than one stock.
    EXPECT_GT(blocksTaken.load(), 50);
    AsyncMemoryAllocator::releaseBlockSource(source);
}

// The GUI thread builds and releases sources (loopers coming and going)
// while the audio thread records with them and drains the answers: a
// release never races with an answer for the same source. Run under TSan.
TEST_F(LooperMemoryTest, SourcesComeAndGoWhileTheAudioThreadRecords)
{
    constexpr int loopers = 60;
    std::atomic<AsyncMemoryBlockSource*> joining{nullptr};
    std::atomic<AsyncMemoryBlockSource*> leaving{nullptr};
    std::atomic<bool> done{false};

    std::thread audio([&] {
        AsyncMemoryAllocator::clientContext().claim();
        std::vector<float> samples(64, 0.25f);
        AsyncMemoryBlockSource* current = nullptr;
        std::unique_ptr<MemoryAudioTrack> track;
        while (!done.load(std::memory_order_acquire) || current != nullptr) {
            AsyncMemoryAllocator::clientContext().executeAll();
            if (current == nullptr) {
                current = joining.exchange(nullptr, std::memory_order_acq_rel);
                if (current != nullptr)
                    track = std::make_unique<MemoryAudioTrack>(current);
            }
            if (current != nullptr) {
                for (int i = 0; i < 400; ++i)
                    track->append(samples.data(), 64);
                // Leaving the patch: the track gives its blocks back here,
                // the source goes to the GUI thread with requests still out.
                track->clear();
                track.reset();
                if (leaving.load(std::memory_order_acquire) == nullptr) {
                    leaving.store(current, std::memory_order_release);
                    current = nullptr;
                }
            }
            std::this_thread::yield();
        }
        AsyncMemoryAllocator::clientContext().executeAll();
    });

    for (int i = 0; i < loopers; ++i) {
        AsyncMemoryBlockSource* source = AsyncMemoryBlockSource::create();
        while (joining.load(std::memory_order_acquire) != nullptr)
            std::this_thread::yield();
        joining.store(source, std::memory_order_release);
        AsyncMemoryBlockSource* gone = nullptr;
        while ((gone = leaving.exchange(nullptr, std::memory_order_acq_rel)) == nullptr)
            std::this_thread::yield();
        AsyncMemoryAllocator::releaseBlockSource(gone);
    }
    done.store(true, std::memory_order_release);
    audio.join();
    AsyncMemoryAllocator::clientContext().claim();
    ASSERT_TRUE(drainUntil([] { return AsyncMemoryAllocator::liveSourceCount() == 0; }));
}

} // namespace
