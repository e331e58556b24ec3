#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A colour of three components, each nominally 0 .. 1.
struct Colour
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

// "#RRGGBB" with upper-case digits; each component gives
// trunc(component x 255): 1.0 gives FF, 0.5 gives 7F. Components outside
// 0 .. 1 count as the nearer end, and NaN as 0.
std::string colourToHexText(Colour const& colour);

// Reads "#RRGGBB" (either case); a digit that is not hexadecimal reads as 0.
// Any text that is not 7 characters long starting with '#' gives black.
void hexTextToColour(std::string_view text, Colour& colour);

// '0'-'9', 'A'-'F' and 'a'-'f' give 0 .. 15; every other character gives 0.
int32_t hexDigitValue(char c);
