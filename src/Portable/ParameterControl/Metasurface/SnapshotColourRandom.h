#pragma once

#include "Portable/Utility/Colour.h"

#include <cstdint>

// The pseudo-random sequence new snapshots draw their colours from: values 0
// to 32767 from the linear congruential generator of the C standard's
// example, always started from the same seed, so that the colours of a
// session's snapshots are the same in every run.
class SnapshotColourRandom
{
public:
    static constexpr int32_t maximum = 32767;

    // The next value, 0 to 32767.
    int32_t next();

    // The program's sequence, shared by every collection. GUI thread.
    static SnapshotColourRandom& shared();

private:
    uint32_t state_ = 1;
};

// A pastel: each of red, green and blue, in that order, is the next value
// divided by 32767, rounded to float, times 0.4, plus 0.6, so 0.6 to 1.0.
Colour randomSnapshotColour(SnapshotColourRandom& random = SnapshotColourRandom::shared());
