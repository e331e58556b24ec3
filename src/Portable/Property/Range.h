#pragma once

// The value of a range property: a lower and an upper bound as single-precision
// floats. Written and read as one 64-bit word, so a reader never sees the
// bounds of two different writes.
struct Range
{
    float low = 0.0f;
    float high = 0.0f;

    friend constexpr bool operator==(const Range&, const Range&) = default;
};
