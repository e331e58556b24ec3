#pragma once

#include <cstdint>

// The value of a trigger property. It carries nothing: the write itself, seen
// as a moved change counter, is the event.
struct Trigger
{
    uint8_t value = 0;

    friend constexpr bool operator==(const Trigger&, const Trigger&) = default;
};
