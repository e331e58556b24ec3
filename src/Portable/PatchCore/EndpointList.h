#pragma once

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/Signal.h"

#include <array>
#include <cstdint>

// A list the real-time engine owns and the evaluation schedule fills: device
// channel numbers with the signal or the level of that channel. A fixed array
// with a count, so that filling it on the audio thread never allocates.
template <class Value>
class EndpointList
{
public:
    // Every channel of 128 channel pairs.
    static constexpr int32_t capacity = 256;

    struct Entry
    {
        int32_t index = 0;
        Value value{};
    };

    void clear() { count_ = 0; }
    void append(int32_t index, Value value)
    {
        VL_ASSERT(count_ < capacity);
        entries_[static_cast<std::size_t>(count_++)] = Entry{index, value};
    }
    void replaceValue(int32_t i, Value value)
    {
        VL_ASSERT(i >= 0 && i < count_);
        entries_[static_cast<std::size_t>(i)].value = value;
    }
    int32_t size() const { return count_; }
    const Entry& at(int32_t i) const
    {
        VL_ASSERT(i >= 0 && i < count_);
        return entries_[static_cast<std::size_t>(i)];
    }

private:
    std::array<Entry, capacity> entries_{};
    int32_t count_ = 0;
};

// Device channel and signal.
using EndpointSignalList = EndpointList<Signal>;
// Device channel and linear peak level.
using EndpointLevelList = EndpointList<float>;
