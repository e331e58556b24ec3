/*
 * Checks a fixed-capacity heap that hands out the item with the smallest key first, the key being
 * the time that ByTime reads. A long random run is compared with a plain vector searched for its
 * minimum, and short tests cover the full, empty and aborting cases.
 */
#include "Portable/Utility/ImplicitHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Item
{
    double time;
    int id;
};

struct ByTime
{
    double operator()(const Item& item) const { return item.time; }
};

using Heap = ImplicitHeap<Item, ByTime>;

// Random pushes and pops interleaved: every pop yields the earliest time
// still held, whatever came before.
TEST(ImplicitHeapTest, PopsComeInTimeOrderUnderInterleavedUse)
{
    std::mt19937 random(99);
    Heap heap(64);
    std::vector<double> held;
    int nextId = 0;
    for (int step = 0; step < 5000; ++step) {
        // An empty heap must push and a full one must pop; otherwise two steps in three push, so
        // the heap tends to fill up.
        const bool push = !heap.full() && (heap.empty() || random() % 3 != 0);
        if (push) {
            // Only 50 different times for up to 64 items force duplicates. The order among equal
            // times is left open, so only times are compared, not ids.
            const double time = double(random() % 50);
            heap.push({time, nextId++});
            held.push_back(time);
        } else {
            const auto earliest = std::min_element(held.begin(), held.end());
            ASSERT_EQ(heap.top().time, *earliest);
            heap.pop();
            held.erase(earliest);
        }
        ASSERT_EQ(heap.count(), int32_t(held.size()));
    }
}

TEST(ImplicitHeapTest, FullAndEmptyAreReported)
{
    Heap heap(3);
    EXPECT_TRUE(heap.empty());
    heap.push({3.0, 0});
    heap.push({1.0, 1});
    heap.push({2.0, 2});
    EXPECT_TRUE(heap.full());
    EXPECT_EQ(heap.top().id, 1);
    heap.clear();
    EXPECT_TRUE(heap.empty());
}

TEST(ImplicitHeapDeathTest, PushingIntoAFullHeapOrPoppingAnEmptyOneIsAProgrammingError)
{
    Heap heap(2);
    EXPECT_DEATH(heap.pop(), "!empty\\(\\)");
    heap.push({1.0, 0});
    heap.push({0.5, 1});
    EXPECT_DEATH(heap.push({2.0, 2}), "!full\\(\\)");
}

} // namespace
