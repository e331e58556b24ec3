#pragma once

#include <cstdint>

// A first-order DC blocker for recursive structures:
// y = 0.999827 * (x - previous x) + 0.999655 * previous y. A plain value
// embedded in its owner, zero at start; runs on the thread that processes
// the patch and never allocates.
struct DcBlocker
{
    float previousInput_ = 0.0f;
    // The previous output already scaled by the feedback coefficient.
    float feedback_ = 0.0f;

    // Filters n samples (0 <= n); input == output is allowed.
    void process(int32_t n, const float* input, float* output);
};
