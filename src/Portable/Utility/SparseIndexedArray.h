#pragma once

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

// A preallocated array of {index, value} pairs sorted by index, holding only
// the indices that exist (the channel slots of the devices that are open, say).
// The used pairs are always contiguous and lie either at the start or at the
// end of the storage; that lets mergeMaximum form the union of two arrays in
// the destination's own storage, from the free end inwards, without a second
// buffer. Nothing allocates after construction, so every operation but the
// constructor is safe on the audio thread.
//
// Not thread-safe: one thread at a time.
template <typename Value>
class SparseIndexedArray
{
public:
    struct Entry
    {
        int32_t index;
        Value value;
    };

    static constexpr int32_t DEFAULT_CAPACITY = 256;

    // Allocates room for capacity pairs (1 or more); empty.
    explicit SparseIndexedArray(int32_t capacity = DEFAULT_CAPACITY)
        : capacity_(capacity), storage_(std::make_unique<Entry[]>(static_cast<std::size_t>(capacity)))
    {
        VL_ASSERT(capacity > 0);
    }

    SparseIndexedArray(const SparseIndexedArray&) = delete;
    SparseIndexedArray& operator=(const SparseIndexedArray&) = delete;

    int32_t capacity() const { return capacity_; }
    int32_t count() const { return count_; }
    bool isEmpty() const { return count_ == 0; }

    // The i-th pair in index order, 0 <= i < count().
    const Entry& at(int32_t i) const { return storage_[first_ + i]; }
    Entry& at(int32_t i) { return storage_[first_ + i]; }

    // Where the used pairs begin in the storage (0, or capacity - count).
    int32_t firstPosition() const { return first_; }

    // A pointer to the value at index, or null when the index is absent.
    const Value* find(int32_t index) const
    {
        const Entry* begin = storage_.get() + first_;
        const Entry* end = begin + count_;
        const Entry* found =
            std::lower_bound(begin, end, index, [](const Entry& e, int32_t i) { return e.index < i; });
        return found != end && found->index == index ? &found->value : nullptr;
    }

    // Empties the array; new pairs are appended from the storage's start.
    void clear()
    {
        count_ = 0;
        first_ = 0;
    }

    // Adds a pair after the last one. The index must be above every index
    // already held, and there must be room at the end of the storage.
    void append(int32_t index, const Value& value)
    {
        VL_ASSERT(first_ + count_ < capacity_);
        VL_ASSERT(count_ == 0 || at(count_ - 1).index < index);
        storage_[first_ + count_] = Entry{index, value};
        ++count_;
    }

    // Copies src's pairs to the storage's start (assertion
    // "capacity_ >= src.count_").
    void assign(const SparseIndexedArray& src)
    {
        VL_ASSERT_MSG(capacity_ >= src.count_, "capacity_ >= src.count_");
        std::copy(src.storage_.get() + src.first_, src.storage_.get() + src.first_ + src.count_,
                  storage_.get());
        first_ = 0;
        count_ = src.count_;
    }

    // Makes this array the union of itself and src, keeping the larger value
    // where both hold an index. The union must fit the capacity (a
    // programming error otherwise).
    void mergeMaximum(const SparseIndexedArray& src)
    {
        static_assert(std::is_arithmetic_v<Value>, "mergeMaximum compares values");
        if (src.count_ == 0)
            return;
        if (count_ == 0) {
            assign(src);
            return;
        }
        if (count_ == src.count_ && at(0).index == src.at(0).index && isContiguousRun() &&
            src.isContiguousRun()) {
            for (int32_t i = 0; i < count_; ++i)
                at(i).value = std::max(at(i).value, src.at(i).value);
            VL_ASSERT_MSG(count_ >= src.count_, "dest.count_ >= src.count_");
            return;
        }
        VL_ASSERT(unionCount(src) <= capacity_);
        if (first_ == 0)
            mergeTowardsEnd(src);
        else
            mergeTowardsStart(src);
        VL_ASSERT_MSG(count_ >= src.count_, "dest.count_ >= src.count_");
    }

private:
    bool isContiguousRun() const { return at(count_ - 1).index - at(0).index + 1 == count_; }

    int32_t unionCount(const SparseIndexedArray& src) const
    {
        int32_t i = 0;
        int32_t j = 0;
        int32_t n = 0;
        while (i < count_ || j < src.count_) {
            if (j == src.count_ || (i < count_ && at(i).index < src.at(j).index)) {
                ++i;
            } else if (i == count_ || src.at(j).index < at(i).index) {
                ++j;
            } else {
                ++i;
                ++j;
            }
            ++n;
        }
        return n;
    }

    // The pairs lie at the start: take the highest indices first and write
    // from the storage's end backwards. The write position stays above the
    // unread pairs as long as the union fits, so nothing unread is
    // overwritten; the result ends at the storage's end.
    void mergeTowardsEnd(const SparseIndexedArray& src)
    {
        int32_t d = first_ + count_ - 1;
        int32_t s = src.count_ - 1;
        int32_t w = capacity_ - 1;
        const Entry* in = src.storage_.get() + src.first_;
        while (d >= first_ || s >= 0) {
            Entry next;
            if (s < 0 || (d >= first_ && storage_[d].index > in[s].index)) {
                next = storage_[d--];
            } else if (d < first_ || in[s].index > storage_[d].index) {
                next = in[s--];
            } else {
                next = Entry{storage_[d].index, std::max(storage_[d].value, in[s].value)};
                --d;
                --s;
            }
            storage_[w--] = next;
        }
        count_ = capacity_ - 1 - w;
        first_ = w + 1;
    }

    // The pairs lie at the end: the mirror image, lowest indices first,
    // writing from the storage's start; the result begins at the start.
    void mergeTowardsStart(const SparseIndexedArray& src)
    {
        int32_t d = first_;
        const int32_t dEnd = first_ + count_;
        int32_t s = 0;
        int32_t w = 0;
        const Entry* in = src.storage_.get() + src.first_;
        while (d < dEnd || s < src.count_) {
            Entry next;
            if (s == src.count_ || (d < dEnd && storage_[d].index < in[s].index)) {
                next = storage_[d++];
            } else if (d == dEnd || in[s].index < storage_[d].index) {
                next = in[s++];
            } else {
                next = Entry{storage_[d].index, std::max(storage_[d].value, in[s].value)};
                ++d;
                ++s;
            }
            storage_[w++] = next;
        }
        count_ = w;
        first_ = 0;
    }

    int32_t capacity_;
    std::unique_ptr<Entry[]> storage_;
    int32_t count_ = 0;
    int32_t first_ = 0;
};
