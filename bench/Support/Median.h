#pragma once

// The figure a benchmark reports from its rounds: the middle value once sorted
// (the upper of the two middle ones for an even count), so one round disturbed
// by another process does not move it.

#include <algorithm>
#include <cassert>
#include <vector>

namespace benchstats {

inline double median(std::vector<double> values)
{
    assert(!values.empty());
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace benchstats
