#pragma once

#include "Portable/Property/PropertyTable.h"

#include <cstdint>
#include <memory>

// The presets of one bank as an array of table mementos indexed from 0 (a
// preset's number less 1), null where no preset is stored. The array holds one
// reference on each memento it stores and drops it when the entry goes; a drop
// to 0 deletes the memento.
//
// Thread: the GUI thread, except exchange and take, which the audio thread
// uses on its own copy and which neither take nor drop references (reference
// counts belong to the GUI thread).
class PresetMementoArray
{
public:
    PresetMementoArray();
    // Shares the mementos: one more reference on each, same capacity and count.
    PresetMementoArray(const PresetMementoArray& other);
    ~PresetMementoArray();

    PresetMementoArray& operator=(const PresetMementoArray&) = delete;

    int32_t capacity() const { return capacity_; }
    // One more than the highest index holding a memento; 0 when empty.
    int32_t count() const { return count_; }

    // newCapacity must exceed the capacity.
    void grow(int32_t newCapacity);
    // Stores m (not null) at index (0 or more), dropping the entry's previous
    // memento; grows to the larger of twice the capacity and index + 1 when
    // index lies beyond it.
    void set(PropertyTable::Memento* m, int32_t index);
    // Drops and clears the entry; removing the last entry shrinks the count
    // past every trailing empty entry.
    void remove(int32_t index);
    // Drops every entry; the capacity stays.
    void clear();
    // The entry (not owned), or null at or above the count. index >= 0.
    PropertyTable::Memento* get(int32_t index) const;
    bool has(int32_t index) const;

    // Audio thread. Stores m at index (below the capacity) and returns the
    // entry it replaces; the references travel with the pointers.
    PropertyTable::Memento* exchange(int32_t index, PropertyTable::Memento* m);
    // Audio thread. Clears the entry at index (below the capacity), sets the
    // count and returns the entry, whose reference the caller now carries.
    PropertyTable::Memento* take(int32_t index, int32_t newCount);

private:
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    std::unique_ptr<PropertyTable::Memento*[]> entries_;
};
