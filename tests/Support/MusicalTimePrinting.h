#pragma once

// Pooled musical values in test failure messages by their texts, rather
// than as the bytes of a pointer.

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"

#include <ostream>

inline void PrintTo(const TimeSignatureRef& signature, std::ostream* out)
{
    *out << (signature ? "\"" + timeSignatureValueText(signature) + "\"" : std::string("null"));
}

inline void PrintTo(const RhythmicUnitRef& unit, std::ostream* out)
{
    *out << (unit ? "\"" + rhythmicUnitToPersistentString(unit) + "\"" : std::string("null"));
}
