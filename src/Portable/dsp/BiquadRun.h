#pragma once

#include <cstdint>

// The block loop that every biquad shares: the float state {x1, x2, y1, y2}
// is loaded, each sample's output comes from equation(x, x1, x2, y1, y2)
// (a float, each section keeping its own exact arithmetic), the state moves
// on and is stored back. Filters count (>= 0) samples; input == output is
// allowed. Runs on the thread that processes the patch; never allocates.
template <class Equation>
inline void runBiquad(int32_t count, const float* input, float* output, float& x1State, float& x2State,
                      float& y1State, float& y2State, Equation equation)
{
    float x1 = x1State;
    float x2 = x2State;
    float y1 = y1State;
    float y2 = y2State;
    for (int32_t i = 0; i < count; ++i) {
        const float x = input[i];
        const float y = equation(x, x1, x2, y1, y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        output[i] = y;
    }
    x1State = x1;
    x2State = x2;
    y1State = y1;
    y2State = y2;
}
