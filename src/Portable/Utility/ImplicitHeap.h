#pragma once

#include "Portable/Foundation/Assert.h"

#include <cstdint>
#include <memory>

// A binary min-heap in a fixed array (positions 1 to count), ordered by a key
// that Key reads from an entry: the MIDI output scheduler keeps its pending
// events in two of them, earliest send time first. Entries with equal keys
// come out in no particular order. Nothing allocates after construction.
// Not thread-safe: one thread at a time.
template <typename Entry, typename Key>
class ImplicitHeap
{
public:
    // Room for capacity entries (1 or more).
    explicit ImplicitHeap(int32_t capacity)
        : capacity_(capacity), entries_(std::make_unique<Entry[]>(static_cast<std::size_t>(capacity) + 1))
    {
        VL_ASSERT(capacity > 0);
    }

    ImplicitHeap(const ImplicitHeap&) = delete;
    ImplicitHeap& operator=(const ImplicitHeap&) = delete;

    int32_t capacity() const { return capacity_; }
    int32_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == capacity_; }

    // The entry with the smallest key (assertion "!empty()").
    const Entry& top() const
    {
        VL_ASSERT_MSG(!empty(), "!empty()");
        return entries_[1];
    }

    // Adds an entry (assertion "!full()"). It moves up past every parent with
    // a larger key; an equal key does not move it.
    void push(const Entry& entry)
    {
        VL_ASSERT_MSG(!full(), "!full()");
        ++count_;
        siftUp(count_, entry);
    }

    // Removes the entry with the smallest key (assertion "!empty()"). The
    // hole at the root moves down along the child with the smaller key (the
    // right one when both are equal) until it has no child; the last entry
    // then fills the hole and moves up as in push.
    void pop()
    {
        VL_ASSERT_MSG(!empty(), "!empty()");
        int32_t hole = 1;
        for (;;) {
            const int32_t left = hole * 2;
            if (left > count_)
                break;
            const int32_t right = left + 1;
            int32_t child = left;
            if (right <= count_ && !(Key()(entries_[left]) < Key()(entries_[right])))
                child = right;
            entries_[hole] = entries_[child];
            hole = child;
        }
        if (hole != count_)
            siftUp(hole, entries_[count_]);
        --count_;
    }

    void clear() { count_ = 0; }

private:
    void siftUp(int32_t position, const Entry& entry)
    {
        const auto key = Key()(entry);
        while (position > 1 && key < Key()(entries_[position / 2])) {
            entries_[position] = entries_[position / 2];
            position /= 2;
        }
        entries_[position] = entry;
    }

    int32_t capacity_;
    int32_t count_ = 0;
    std::unique_ptr<Entry[]> entries_;
};
