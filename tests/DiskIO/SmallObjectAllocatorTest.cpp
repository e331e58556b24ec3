/*
 * These tests drive SmallObjectAllocator through its public calls and judge it by the addresses it
 * hands out, the chunks it reports per block size and the list of block sizes in use. Each test
 * makes its own arena and gives back every block, passing the size it asked for, because that size
 * is what picks the pool on release. Fixed scenarios pin chunk filling, reuse, chunk order and the
 * size limits. A long random run then compares the arena with a list of what should be live, and
 * death tests provoke the assertions for wrong releases.
 */
#include "DiskIO/SmallObjectAllocator.h"

#include "DiskIO/OneWayActiveMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using Bytes = unsigned char;

// Ordering pointers from different chunks with < is not defined by the language, and % needs an
// integer, so the tests compare addresses in this form.
std::uintptr_t address(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

// The limits are constants; these hold when the program builds.
// The block count of a chunk must fit one byte, and one size below the
// smallest block would not.
static_assert(SmallObjectAllocator::chunkSize / SmallObjectAllocator::minBlockSize <= 255u);
static_assert(SmallObjectAllocator::chunkSize / (SmallObjectAllocator::minBlockSize - 1) > 255u);
// Tiny requests are raised to this size, so their chunks also stay within the one-byte block
// count.
static_assert(SmallObjectAllocator::tinyBlockSize >= SmallObjectAllocator::minBlockSize);
// An arena object carries one pointer in front of it; a recycler and its
// parked array are the largest blocks a port allocates.
static_assert(sizeof(OneWayActiveMessage::Recycler) + sizeof(void*) <= SmallObjectAllocator::maxObjectSize);
static_assert(OneWayActiveMessage::Recycler::capacity * sizeof(void*) <= SmallObjectAllocator::maxObjectSize);

TEST(SmallObjectAllocatorTest, TwentyByteBlocksFillAChunkOf102AndThe103rdStartsAnother)
{
    SmallObjectAllocator arena;
    std::vector<void*> blocks;
    std::set<std::uintptr_t> distinct;
    for (int i = 0; i < 102; ++i) {
        blocks.push_back(arena.allocate(20));
        distinct.insert(address(blocks.back()));
    }
    EXPECT_EQ(arena.chunkCount(20), 1u);
    EXPECT_EQ(distinct.size(), 102u);
    const std::uintptr_t lowest = *distinct.begin();
    // The starts of the first and the last of 102 blocks lie 101 * 20 = 2020 bytes apart. Together
    // with 102 distinct addresses, all at multiples of 20, this proves that the blocks fill the
    // chunk without gaps or overlap.
    EXPECT_EQ(*distinct.rbegin() - lowest, 101u * 20u);
    for (std::uintptr_t a : distinct)
        EXPECT_EQ((a - lowest) % 20, 0u);

    void* extra = arena.allocate(20);
    EXPECT_EQ(arena.chunkCount(20), 2u);
    // The first chunk's blocks cover 102 * 20 = 2040 bytes from lowest, and the new block must
    // start outside that range on either side, as the second chunk may lie below the first in
    // memory.
    EXPECT_TRUE(address(extra) < lowest || address(extra) >= lowest + 102u * 20u);

    for (void* p : blocks)
        arena.deallocate(p, 20);
    // This release empties the second chunk while the first is already empty. Only one empty chunk
    // is kept per size, so the count falls to 1 and not to 0.
    arena.deallocate(extra, 20);
    EXPECT_EQ(arena.chunkCount(20), 1u);
}

TEST(SmallObjectAllocatorTest, RepeatedAllocateAndReleaseOfOneBlockReusesIt)
{
    SmallObjectAllocator arena;
    void* first = arena.allocate(40);
    arena.deallocate(first, 40);
    // Every round empties the chunk and fills it again. Getting the same address back shows that
    // the empty chunk is kept and that the block released last is handed out first.
    for (int i = 0; i < 1000; ++i) {
        void* p = arena.allocate(40);
        EXPECT_EQ(p, first);
        arena.deallocate(p, 40);
    }
    EXPECT_EQ(arena.chunkCount(40), 1u);
}

TEST(SmallObjectAllocatorTest, AnEmptiedFirstChunkMovesBehindAPartlyUsedOne)
{
    SmallObjectAllocator arena;
    std::vector<void*> first;
    for (int i = 0; i < 102; ++i)
        first.push_back(arena.allocate(20));
    void* secondA = arena.allocate(20);
    void* secondB = arena.allocate(20);
    // Taking the lower address makes the range check below independent of the order in which a
    // fresh chunk hands out its blocks.
    const std::uintptr_t secondStart = std::min(address(secondA), address(secondB));

    for (void* p : first)
        arena.deallocate(p, 20);
    EXPECT_EQ(arena.chunkCount(20), 2u);

    // The next allocation searches from the front, where the partly used
    // chunk now is.
    void* next = arena.allocate(20);
    // A chunk's 102 blocks span 2040 bytes, so a block of the second chunk at or above secondStart
    // begins less than 2048 bytes after it.
    EXPECT_GE(address(next), secondStart);
    EXPECT_LT(address(next), secondStart + 2048);

    arena.deallocate(next, 20);
    arena.deallocate(secondA, 20);
    arena.deallocate(secondB, 20);
    EXPECT_EQ(arena.chunkCount(20), 1u);
}

TEST(SmallObjectAllocatorTest, SizesAboveTheLimitUseTheHeapAndSmallSizesKeepTheirOrder)
{
    SmallObjectAllocator arena;
    // One byte over the limit is the smallest request that bypasses the pools, so no block size
    // may be listed afterwards.
    void* big = arena.allocate(SmallObjectAllocator::maxObjectSize + 1);
    std::memset(big, 0xAB, SmallObjectAllocator::maxObjectSize + 1);
    EXPECT_TRUE(arena.blockSizes().empty());
    arena.deallocate(big, SmallObjectAllocator::maxObjectSize + 1);

    std::vector<std::pair<void*, std::size_t>> live;
    // Size 28 is asked for before 12, so the ascending list below cannot come from the order of
    // arrival. Repeated requests must not add a second entry for a size.
    for (int i = 0; i < 5; ++i) {
        live.emplace_back(arena.allocate(28), 28);
        live.emplace_back(arena.allocate(12), 12);
    }
    live.emplace_back(arena.allocate(SmallObjectAllocator::maxObjectSize),
                      SmallObjectAllocator::maxObjectSize);
    EXPECT_EQ(arena.blockSizes(), (std::vector<unsigned>{12, 28, SmallObjectAllocator::maxObjectSize}));
    for (auto [p, size] : live)
        arena.deallocate(p, size);
}

TEST(SmallObjectAllocatorTest, TinyRequestsShareNaturallyAlignedBlocks)
{
    SmallObjectAllocator arena;
    void* one = arena.allocate(1);
    void* eight = arena.allocate(8);
    // A request for zero bytes still gets a block, which has to be released with size 0 like any
    // other.
    void* none = arena.allocate(0);
    EXPECT_EQ(arena.blockSizes(), std::vector<unsigned>{SmallObjectAllocator::tinyBlockSize});
    for (void* p : {one, eight, none})
        EXPECT_EQ(address(p) % 8, 0u);
    arena.deallocate(one, 1);
    arena.deallocate(eight, 8);
    arena.deallocate(none, 0);
}

// Random allocations and releases of many sizes against a model of what is
// live: every live block keeps the bytes written into it (no two blocks
// overlap), and once everything is released each size keeps exactly one
// free chunk.
TEST(SmallObjectAllocatorTest, RandomOperationsAgreeWithAShadowModel)
{
    SmallObjectAllocator arena;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> sizeOf(0, 160);
    // The model's record of a live block: size is needed again for the release, and fill is the
    // value every byte must still hold by then.
    struct Block
    {
        Bytes* p;
        std::size_t size;
        Bytes fill;
    };
    std::vector<Block> live;
    std::set<unsigned> sizesUsed;

    auto check = [](const Block& b) {
        for (std::size_t i = 0; i < b.size; ++i)
            if (b.p[i] != b.fill)
                return false;
        return true;
    };

    for (int step = 0; step < 60000; ++step) {
        // Below 50 live blocks the step always allocates, which also keeps the modulo below from
        // dividing by zero. Up to 3000 it allocates 55 times in 100 and from there on 45 times, so
        // the count climbs by about one block in ten steps and then hovers around 3000.
        const bool grow = live.size() < 50 || (random() % 100) < (live.size() < 3000 ? 55u : 45u);
        if (grow) {
            const auto size = static_cast<std::size_t>(sizeOf(random));
            auto* p = static_cast<Bytes*>(arena.allocate(size));
            if (size % 8 == 0 && size >= 8) {
                ASSERT_EQ(address(p) % 8, 0u) << size;
            }
            const auto fill = static_cast<Bytes>(random());
            std::memset(p, fill, size);
            live.push_back({p, size, fill});
            // Mirrors the allocator's own rule: sizes below the smallest block count as the tiny
            // size, others stand for themselves, and those above the limit go to the heap and
            // leave no entry.
            if (size <= SmallObjectAllocator::maxObjectSize)
                sizesUsed.insert(size < SmallObjectAllocator::minBlockSize
                                     ? SmallObjectAllocator::tinyBlockSize
                                     : unsigned(size));
        } else {
            const std::size_t i = random() % live.size();
            // The bytes are checked before the release, since afterwards the allocator may use the
            // block for itself.
            ASSERT_TRUE(check(live[i])) << "block of " << live[i].size << " bytes was overwritten";
            arena.deallocate(live[i].p, live[i].size);
            // The last entry fills the gap, so removal takes constant time. The order of the list
            // does not matter, as victims are picked at random.
            live[i] = live.back();
            live.pop_back();
        }
    }

    for (const Block& b : live) {
        ASSERT_TRUE(check(b));
        arena.deallocate(b.p, b.size);
    }
    // The set iterates in ascending order, the order blockSizes reports, and a size stays listed
    // after its last block is gone.
    EXPECT_EQ(arena.blockSizes(), std::vector<unsigned>(sizesUsed.begin(), sizesUsed.end()));
    for (unsigned size : sizesUsed)
        EXPECT_EQ(arena.chunkCount(size), 1u) << size;
}

// In the first case only a pool for 20 exists, so the lookup for 24 fails. In the second a block
// of 20 is allocated first, so the lookup succeeds and the check of the pointer against the chunks
// is what stops the program. The expected texts are regular expressions, hence the escaped
// brackets.
TEST(SmallObjectAllocatorDeathTest, ReleasingWithAnotherSizeOrAForeignPointerIsCaught)
{
    EXPECT_DEATH(
        {
            SmallObjectAllocator arena;
            arena.deallocate(arena.allocate(20), 24);
        },
        "Assertion failed: i != pool_.end\\(\\) && i->blockSize\\(\\) == size");
    EXPECT_DEATH(
        {
            SmallObjectAllocator arena;
            void* p = arena.allocate(20);
            Bytes elsewhere[32];
            arena.deallocate(elsewhere, 20);
            arena.deallocate(p, 20);
        },
        "Assertion failed: belongsToChunk");
}

} // namespace
