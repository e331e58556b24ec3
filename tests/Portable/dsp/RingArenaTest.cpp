// The ring arena: blocks of any size that never overlap and keep what is
// written to them while others come and go, aligned to a cache line, packed
// together in regions advised for huge pages, and every region given back
// once all of it is free.

#include "Portable/dsp/RingArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Block
{
    float* samples = nullptr;
    std::size_t count = 0;
    float mark = 0.0f;
};

void fill(const Block& block)
{
    std::fill_n(block.samples, block.count, block.mark);
}

bool intact(const Block& block)
{
    return std::all_of(block.samples, block.samples + block.count, [&](float x) { return x == block.mark; });
}

// The "VmFlags" line of the mapping in /proc/self/smaps that holds address.
std::string flagsOfMappingAt(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(' ') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            inside = start <= target && target < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

TEST(RingArena, BlocksNeverOverlapAndAreReusedAsOthersComeAndGo)
{
    const std::size_t mappedBefore = ringarena::mappedBytes();
    std::mt19937 random(7);
    // Rings of 2.1 s at 48 kHz beside small ones, odd counts, and one larger
    // than a region.
    const std::size_t counts[] = {100930, 1, 17, 100930, 4099, 12000001, 100930, 63, 250000, 100930, 65};
    std::vector<Block> blocks;
    float mark = 1.0f;
    auto add = [&](std::size_t count) {
        Block block{ringarena::allocate(count), count, mark++};
        ASSERT_NE(block.samples, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.samples) % ringarena::alignment, 0u) << count;
        fill(block);
        blocks.push_back(block);
    };
    for (int round = 0; round < 3; ++round)
        for (const std::size_t count : counts)
            add(count);
    for (const Block& block : blocks)
        ASSERT_TRUE(intact(block)) << block.count << " floats marked " << block.mark;

    // Half of them go, in no order; as many come back and fill the gaps.
    std::shuffle(blocks.begin(), blocks.end(), random);
    const std::size_t half = blocks.size() / 2;
    for (std::size_t i = half; i < blocks.size(); ++i)
        ringarena::release(blocks[i].samples, blocks[i].count);
    blocks.resize(half);
    const std::size_t mappedAtHalf = ringarena::mappedBytes();
    for (const std::size_t count : counts)
        if (count < 1000000)
            add(count);
    EXPECT_EQ(ringarena::mappedBytes(), mappedAtHalf) << "the freed space was not reused";
    for (const Block& block : blocks)
        ASSERT_TRUE(intact(block)) << block.count << " floats marked " << block.mark;

    for (const Block& block : blocks)
        ringarena::release(block.samples, block.count);
    EXPECT_EQ(ringarena::mappedBytes(), mappedBefore) << "a wholly free region was kept";

    // A block just given back is the one handed out next.
    float* first = ringarena::allocate(100930);
    ringarena::release(first, 100930);
    float* again = ringarena::allocate(100930);
    EXPECT_EQ(again, first);
    ringarena::release(again, 100930);
}

TEST(RingArena, RingsShareRegionsAdvisedForHugePages)
{
    const std::size_t count = 100930;
    std::vector<float*> rings;
    for (int i = 0; i < 8; ++i)
        rings.push_back(ringarena::allocate(count));
    // Packed one after the other, not a page or a mapping each.
    for (std::size_t i = 1; i < rings.size(); ++i) {
        const auto distance = rings[i] > rings[i - 1] ? rings[i] - rings[i - 1] : rings[i - 1] - rings[i];
        EXPECT_LT(static_cast<std::size_t>(distance) * sizeof(float), count * sizeof(float) + 4096) << i;
    }
    // A kernel built without transparent huge pages refuses the advice.
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
        for (float* ring : rings)
            ringarena::release(ring, count);
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    }
    const std::string flags = flagsOfMappingAt(rings[3]);
    ASSERT_FALSE(flags.empty()) << "no mapping found in /proc/self/smaps";
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
    for (float* ring : rings)
        ringarena::release(ring, count);
}

TEST(RingArena, ImpossibleSizesThrowAndNullIsIgnored)
{
    EXPECT_THROW(ringarena::allocate(0), std::bad_alloc);
    EXPECT_THROW(ringarena::allocate(SIZE_MAX / 2), std::bad_alloc);
    ringarena::release(nullptr, 100);
}

} // namespace
