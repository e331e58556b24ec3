#pragma once

// The nearest float to value, as a double: for coordinates and values that
// are kept at single precision although they are computed in double.
//
// The float passes through a volatile: GCC 12's SLP vectoriser drops the
// narrowing when the results of two such round trips are stored side by side
// (as the x and y of one point), and the value would silently keep its
// double precision. Any thread; allocates nothing.
inline double roundToFloat(double value)
{
    volatile float narrowed = static_cast<float>(value);
    return narrowed;
}
