#pragma once

#include <cstdint>

// Property values as the generators use them: clamped to the property's
// range whatever wrote them (a document, automation, a MIDI mapping), and a
// value that is not a number taken as the range's minimum, so that nothing
// outside the range reaches a logarithm or an oscillator.
inline double clampedParameter(double value, double minimum, double maximum)
{
    if (!(value >= minimum))
        return minimum;
    return value > maximum ? maximum : value;
}

inline int32_t clampedParameter(int32_t value, int32_t minimum, int32_t maximum)
{
    return value < minimum ? minimum : (value > maximum ? maximum : value);
}
