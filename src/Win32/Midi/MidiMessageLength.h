#pragma once

#include <cstdint>

// The bytes of a whole short message with this status byte: 3, 2, 1, or 0
// for a status that is never a short message (system exclusive and its end).
// A byte below 0x80 is looked up as if its high bit were set.
int32_t midiShortMessageLength(uint8_t status);
