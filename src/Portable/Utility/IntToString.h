#pragma once

#include <cstdint>

// The decimal text of a 32-bit integer ("%d") in a fixed buffer, for building
// names and labels without a stream or an allocation.
class IntToString
{
public:
    explicit IntToString(int32_t value);

    // Valid for the lifetime of this object.
    const char* c_str() const { return s_; }

private:
    char s_[34];
};
