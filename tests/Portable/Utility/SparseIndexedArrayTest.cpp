/*
 * Checks an array of index and value pairs held in one fixed storage, and above all the merge that
 * unites two arrays and keeps the larger value where an index occurs in both. A merged result may
 * lie at either end of the storage, so firstPosition() is checked beside the contents. The helpers
 * fill() and contents() turn arrays from and into plain lists, and a random test compares repeated
 * merges with a std::map.
 */
#include "Portable/Utility/SparseIndexedArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using Levels = SparseIndexedArray<float>;
using Pairs = std::vector<std::pair<int32_t, float>>;

// Clears first, so a test can reuse an array. The lists given here are in ascending index order,
// the order in which contents() returns them.
void fill(Levels& array, const Pairs& pairs)
{
    array.clear();
    for (const auto& [index, value] : pairs)
        array.append(index, value);
}

Pairs contents(const Levels& array)
{
    Pairs pairs;
    for (int32_t i = 0; i < array.count(); ++i)
        pairs.emplace_back(array.at(i).index, array.at(i).value);
    return pairs;
}

TEST(SparseIndexedArrayTest, MergingMovesTheResultBetweenTheStorageEnds)
{
    Levels destination(8);
    Levels source(8);
    fill(destination, {{0, 0.1f}, {1, 0.4f}});
    fill(source, {{2, 0.3f}});
    destination.mergeMaximum(source);
    EXPECT_EQ(contents(destination), (Pairs{{0, 0.1f}, {1, 0.4f}, {2, 0.3f}}));
    // Three entries in a storage of eight that end at its end begin at position 5.
    EXPECT_EQ(destination.firstPosition(), 8 - 3) << "the result lies at the storage's end";

    fill(source, {{1, 0.9f}});
    destination.mergeMaximum(source);
    EXPECT_EQ(contents(destination), (Pairs{{0, 0.1f}, {1, 0.9f}, {2, 0.3f}}));
    EXPECT_EQ(destination.firstPosition(), 0) << "and back at the start";
}

// When both arrays hold the same indices, only values change and the entries stay where they are.
TEST(SparseIndexedArrayTest, EqualRunsMergeInPlaceByMaximum)
{
    Levels destination(4);
    Levels source(4);
    fill(destination, {{0, 0.5f}, {1, 0.2f}});
    fill(source, {{0, 0.1f}, {1, 0.7f}});
    destination.mergeMaximum(source);
    EXPECT_EQ(contents(destination), (Pairs{{0, 0.5f}, {1, 0.7f}}));
    EXPECT_EQ(destination.firstPosition(), 0);
}

TEST(SparseIndexedArrayTest, EmptyArraysMergeTrivially)
{
    Levels destination(4);
    Levels source(4);
    destination.mergeMaximum(source);
    EXPECT_TRUE(destination.isEmpty());
    fill(source, {{3, 0.25f}});
    destination.mergeMaximum(source);
    EXPECT_EQ(contents(destination), (Pairs{{3, 0.25f}}));
    source.clear();
    destination.mergeMaximum(source);
    EXPECT_EQ(contents(destination), (Pairs{{3, 0.25f}}));
    EXPECT_NE(destination.find(3), nullptr);
    EXPECT_EQ(destination.find(2), nullptr);
}

// Against a plain map over many random pairs of arrays, merged again and
// again into one destination, so that both storage ends and full storages
// (the union filling the capacity exactly) are reached.
TEST(SparseIndexedArrayTest, RepeatedMergesEqualTheUnionWithMaxima)
{
    // Indices run from 0 to 15, so the union can never outgrow the 16 places, however many merges
    // follow.
    constexpr int32_t capacity = 16;
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        Levels destination(capacity);
        std::map<int32_t, float> expected;
        for (int merge = 0; merge < 6; ++merge) {
            Levels source(capacity);
            std::vector<int32_t> indices;
            for (int32_t i = 0; i < capacity; ++i)
                if (random() % 3 == 0)
                    indices.push_back(i);
            for (int32_t index : indices) {
                const float value = float(random() % 1000) / 1000.0f;
                source.append(index, value);
                // emplace leaves an existing entry alone and reports it, so the maximum has to be
                // taken by hand.
                auto [slot, inserted] = expected.emplace(index, value);
                if (!inserted)
                    slot->second = std::max(slot->second, value);
            }
            destination.mergeMaximum(source);
            ASSERT_EQ(destination.count(), int32_t(expected.size()));
            // A run must touch one end of the storage; at 16 entries it touches both.
            ASSERT_TRUE(destination.firstPosition() == 0 ||
                        destination.firstPosition() + destination.count() == capacity);
            int32_t i = 0;
            for (const auto& [index, value] : expected) {
                // The map iterates in ascending index order, so this also checks that merged
                // entries stay sorted.
                ASSERT_EQ(destination.at(i).index, index) << "round " << round << " merge " << merge;
                ASSERT_EQ(destination.at(i).value, value);
                ++i;
            }
        }
    }
}

TEST(SparseIndexedArrayTest, AssignCopiesToTheStorageStart)
{
    Levels source(8);
    Levels destination(8);
    fill(destination, {{0, 0.1f}, {1, 0.2f}});
    fill(source, {{2, 0.3f}});
    destination.mergeMaximum(source); // now at the end
    Levels copy(8);
    // The source run lies at the end of its storage here, so copying its position along with its
    // entries would fail the next check.
    copy.assign(destination);
    EXPECT_EQ(copy.firstPosition(), 0);
    EXPECT_EQ(contents(copy), contents(destination));
}

TEST(SparseIndexedArrayDeathTest, AssigningMoreThanTheCapacityIsAProgrammingError)
{
    Levels big(4);
    fill(big, {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}});
    Levels small(2);
    // The entry count is what must fit: three entries do not go into two places. The capacity of
    // the source plays no part in the check.
    EXPECT_DEATH(small.assign(big), "capacity_ >= src.count_");
}

} // namespace
