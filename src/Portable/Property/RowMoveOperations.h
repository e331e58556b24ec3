#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// A rearrangement of numbered rows (presets), as the preset window's drag and
// drop builds it. Numbers start at 1. Since drag-and-drop data can come from
// outside the program, whoever applies it checks every number.
struct RowMoveOperations
{
    using Pair = std::pair<int32_t, int32_t>; // {from, to}

    // Numbers whose rows are deleted.
    std::vector<int32_t> removals_;
    // Rows taken from the first number to the second.
    std::vector<Pair> moves_;
    // Rows copied from the first number to the second.
    std::vector<Pair> copies_;
};
