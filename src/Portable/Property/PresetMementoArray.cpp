/*
 * Keeps a growable table of memento pointers whose slots may be empty, sharing the mementos by
 * reference count. Capacity is the allocated length, and count bounds the slots that lookup,
 * removal, clearing and copying visit. The editing calls pair each stored pointer with one
 * reference, while exchange and take move bare pointers and leave the counts alone. An entry left
 * at or above the count is out of reach of clear, and so of the destructor.
 */
#include "Portable/Property/PresetMementoArray.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>

PresetMementoArray::PresetMementoArray() = default;

PresetMementoArray::PresetMementoArray(const PresetMementoArray& other)
    : capacity_(other.capacity_), count_(other.count_)
{
    if (capacity_ == 0)
        return;
    // make_unique zero-fills the array, so slots from the count up to the capacity start null. set
    // relies on this, since it tests any slot below the capacity for a previous memento.
    entries_ = std::make_unique<PropertyTable::Memento*[]>(static_cast<std::size_t>(capacity_));
    for (int32_t i = 0; i < count_; ++i) {
        PropertyTable::Memento* m = other.entries_[static_cast<std::size_t>(i)];
        if (m != nullptr)
            m->addReference();
        entries_[static_cast<std::size_t>(i)] = m;
    }
}

PresetMementoArray::~PresetMementoArray()
{
    clear();
}

void PresetMementoArray::grow(int32_t newCapacity)
{
    VL_ASSERT_MSG(newCapacity > capacity_, "newCapacity > capacity_");
    auto entries = std::make_unique<PropertyTable::Memento*[]>(static_cast<std::size_t>(newCapacity));
    // The references move with the pointers, so no reference count changes here. For a fresh array
    // the count is 0 and the copied range is empty.
    std::copy(entries_.get(), entries_.get() + count_, entries.get());
    entries_ = std::move(entries);
    capacity_ = newCapacity;
}

void PresetMementoArray::set(PropertyTable::Memento* m, int32_t index)
{
    VL_ASSERT_MSG(m != nullptr, "m != 0");
    VL_ASSERT(index >= 0);
    if (index < capacity_) {
        PropertyTable::Memento* previous = entries_[static_cast<std::size_t>(index)];
        if (previous != nullptr) {
            // Emptied before the drop, which may delete the memento, so the slot does not hold a
            // dangling pointer meanwhile.
            entries_[static_cast<std::size_t>(index)] = nullptr;
            previous->dropReference();
        }
    } else {
        // 64-bit, so that doubling a capacity near the limit cannot wrap.
        const int64_t doubled = int64_t{capacity_} * 2;
        // With capacity 8, index 8 grows to max(16, 9) = 16 and index 20 to max(16, 21) = 21. From
        // capacity 0, index + 1 is what gives a usable size.
        grow(static_cast<int32_t>(std::max<int64_t>(doubled, int64_t{index} + 1)));
    }
    count_ = std::max(count_, index + 1);
    m->addReference();
    entries_[static_cast<std::size_t>(index)] = m;
}

void PresetMementoArray::remove(int32_t index)
{
    VL_ASSERT(index >= 0);
    if (index >= count_ || entries_[static_cast<std::size_t>(index)] == nullptr)
        return;
    PropertyTable::Memento* m = entries_[static_cast<std::size_t>(index)];
    entries_[static_cast<std::size_t>(index)] = nullptr;
    // Removing slot 2 of [A, null, C] brings the count from 3 to 1; removing slot 0 instead leaves
    // it at 3, because C still needs its index.
    if (index == count_ - 1) {
        while (count_ > 0 && entries_[static_cast<std::size_t>(count_ - 1)] == nullptr)
            --count_;
    }
    m->dropReference();
}

void PresetMementoArray::clear()
{
    for (int32_t i = 0; i < count_; ++i) {
        PropertyTable::Memento* m = entries_[static_cast<std::size_t>(i)];
        entries_[static_cast<std::size_t>(i)] = nullptr;
        if (m != nullptr)
            m->dropReference();
    }
    count_ = 0;
}

PropertyTable::Memento* PresetMementoArray::get(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0, "index >= 0");
    return index < count_ ? entries_[static_cast<std::size_t>(index)] : nullptr;
}

bool PresetMementoArray::has(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0, "index >= 0");
    return index < count_ && entries_[static_cast<std::size_t>(index)] != nullptr;
}

PropertyTable::Memento* PresetMementoArray::exchange(int32_t index, PropertyTable::Memento* m)
{
    VL_ASSERT_MSG(index >= 0 && index < capacity_, "index < capacity_");
    // The count can rise here but the storage cannot, so the capacity must have been grown
    // beforehand.
    count_ = std::max(count_, index + 1);
    PropertyTable::Memento* previous = entries_[static_cast<std::size_t>(index)];
    entries_[static_cast<std::size_t>(index)] = m;
    return previous;
}

PropertyTable::Memento* PresetMementoArray::take(int32_t index, int32_t newCount)
{
    VL_ASSERT_MSG(index >= 0 && index < capacity_, "index < capacity_");
    VL_ASSERT(newCount >= 0 && newCount <= capacity_);
    PropertyTable::Memento* taken = entries_[static_cast<std::size_t>(index)];
    entries_[static_cast<std::size_t>(index)] = nullptr;
    // Taken from the caller without a scan, so newCount must still cover each entry that remains.
    count_ = newCount;
    return taken;
}
