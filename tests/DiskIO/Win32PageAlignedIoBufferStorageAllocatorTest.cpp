#include "DiskIO/Win32PageAlignedIoBufferStorageAllocator.h"
#include "DiskIO/IoBuffer.h"
#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool isPageAligned(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) % 4096 == 0;
}

TEST(Win32PageAlignedIoBufferStorageAllocatorTest, BlocksArePagesWithRoomForAnUnalignedTransfer)
{
    const struct
    {
        uint32_t requested;
        uint32_t blockSize;
        uint32_t maxDataSize;
    } cases[] = {
        {65536, 65536, 57344},
        {40000, 40960, 32768},
        {8193, 12288, 4096},
        {262144, 262144, 253952},
    };
    for (const auto& c : cases) {
        Win32PageAlignedIoBufferStorageAllocator allocator(c.requested);
        EXPECT_EQ(allocator.blockSize(), c.blockSize) << c.requested;
        EXPECT_EQ(allocator.maxDataSize(), c.maxDataSize) << c.requested;

        IoBuffer buffer;
        buffer.setSize(allocator.maxDataSize());
        ASSERT_TRUE(allocator.allocate(buffer));
        EXPECT_TRUE(isPageAligned(buffer.storage()));
        EXPECT_EQ(buffer.capacity(), c.blockSize);
        EXPECT_EQ(buffer.dataPtr(), buffer.storage());
        EXPECT_EQ(buffer.size(), c.maxDataSize);
        std::memset(buffer.storage(), 0x5A, buffer.capacity());

        allocator.release(buffer);
        EXPECT_EQ(buffer.storage(), nullptr);
        EXPECT_EQ(buffer.capacity(), 0u);
    }
}

TEST(Win32PageAlignedIoBufferStorageAllocatorTest, ReleasedBlocksAreReusedLastFirst)
{
    Win32PageAlignedIoBufferStorageAllocator allocator(65536);
    IoBuffer a;
    IoBuffer b;
    ASSERT_TRUE(allocator.allocate(a));
    ASSERT_TRUE(allocator.allocate(b));
    char* blockA = a.storage();
    char* blockB = b.storage();
    EXPECT_NE(blockA, blockB);

    allocator.release(a);
    allocator.release(b);
    IoBuffer c;
    IoBuffer d;
    IoBuffer e;
    ASSERT_TRUE(allocator.allocate(c));
    ASSERT_TRUE(allocator.allocate(d));
    ASSERT_TRUE(allocator.allocate(e));
    EXPECT_EQ(c.storage(), blockB);
    EXPECT_EQ(d.storage(), blockA);
    EXPECT_NE(e.storage(), blockA);
    EXPECT_NE(e.storage(), blockB);
    allocator.release(c);
    allocator.release(d);
    allocator.release(e);
}

// Threads take and give back blocks at once; a block handed to two holders
// would show as a pattern overwritten by the other thread.
TEST(Win32PageAlignedIoBufferStorageAllocatorTest, ConcurrentHoldersNeverShareABlock)
{
    Win32PageAlignedIoBufferStorageAllocator allocator(32768);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 300; ++round) {
                IoBuffer held[3];
                for (IoBuffer& buffer : held) {
                    if (!allocator.allocate(buffer)) {
                        ++failures[t];
                        return;
                    }
                    std::memset(buffer.storage(), t + 1, buffer.capacity());
                }
                std::this_thread::yield();
                for (IoBuffer& buffer : held) {
                    for (uint32_t i = 0; i < buffer.capacity(); i += 512)
                        if (buffer.storage()[i] != t + 1)
                            ++failures[t];
                    allocator.release(buffer);
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Every new block needs room on the free list, so that release never
// allocates. That room grows in doubling steps, and each step's memory is
// made outside the mutex that release (on the audio thread) takes: while it
// is made, another thread's release goes through.
TEST(Win32PageAlignedIoBufferStorageAllocatorTest, TheFreeListGrowsInStepsMadeOutsideTheLock)
{
    Win32PageAlignedIoBufferStorageAllocator allocator(16384);
    std::vector<IoBuffer> held(512);
    IoBuffer spare;
    ASSERT_TRUE(allocator.allocate(spare));

    int probes = 0;
    int blocked = 0;
    int64_t allocations = 0;
    std::atomic<bool> released{false};
    std::thread audio;
    {
        // Free lists of 128 blocks and more: a release on another thread
        // must finish while the memory for the list is made. (One that
        // waits finishes once the lock is free, and is joined then.)
        LargeAllocationHook hook(128 * sizeof(char*), [&] {
            if (audio.joinable())
                return;
            ++probes;
            audio = std::thread([&] {
                allocator.release(spare);
                released = true;
            });
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!released && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!released)
                ++blocked;
        });
        AllocationCountingScope counting;
        for (IoBuffer& buffer : held)
            EXPECT_TRUE(allocator.allocate(buffer));
        allocations = counting.allocations();
    }
    if (audio.joinable())
        audio.join();
    EXPECT_GT(probes, 0);
    EXPECT_EQ(blocked, 0) << "a release waited while the free list grew";
    // 513 blocks: some ten doubling steps, not one reallocation per block.
    EXPECT_LE(allocations, 12);

    AllocationCountingScope counting;
    for (IoBuffer& buffer : held)
        if (buffer.storage() != nullptr)
            allocator.release(buffer);
    EXPECT_EQ(counting.allocations(), 0);
}

TEST(Win32PageAlignedIoBufferStorageAllocatorDeathTest, MoreDataThanABlockHoldsIsAProgrammingError)
{
    Win32PageAlignedIoBufferStorageAllocator allocator(65536);
    IoBuffer buffer;
    buffer.setSize(allocator.maxDataSize() + 1);
    EXPECT_DEATH(allocator.allocate(buffer), "Assertion failed: buffer->size\\(\\) <= maxDataSize\\(\\)");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_UNDER_SANITIZER 1
#endif

// In a child whose address space is capped, blocks are taken until the
// system has no more: the allocator must then say so and leave the buffer
// without storage, not crash.
TEST(Win32PageAlignedIoBufferStorageAllocatorTest, ExhaustedMemoryFailsTheRequestCleanly)
{
#ifdef VELMORA_UNDER_SANITIZER
    GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#else
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Win32PageAlignedIoBufferStorageAllocator allocator(262144);
        std::vector<IoBuffer> held(4000);
        // 128 MiB more than the process maps now: room for some blocks, far
        // from the 1000 MiB that 4000 of them need.
        unsigned long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1)
            _exit(2);
        std::fclose(statm);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + 128ul * 1024 * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        std::size_t granted = 0;
        for (IoBuffer& buffer : held) {
            if (!allocator.allocate(buffer)) {
                bool untouched = buffer.storage() == nullptr && buffer.capacity() == 0;
                if (granted == 0)
                    _exit(5);
                for (IoBuffer& other : held)
                    if (other.storage() != nullptr)
                        allocator.release(other);
                _exit(untouched ? 0 : 3);
            }
            ++granted;
        }
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

} // namespace
