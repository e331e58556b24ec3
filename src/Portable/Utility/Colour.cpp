#include "Portable/Utility/Colour.h"

namespace {

void appendComponent(std::string& text, float component)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // A colour may come from a document; clamping keeps the conversion to an
    // integer defined and a slightly too bright component from wrapping round
    // to a dark one.
    if (!(component > 0.0f))
        component = 0.0f;
    else if (component > 1.0f)
        component = 1.0f;
    auto const v = static_cast<int32_t>(component * 255.0f);
    text.push_back(kDigits[(v >> 4) & 0xF]);
    text.push_back(kDigits[v & 0xF]);
}

float componentFromDigits(char high, char low)
{
    return static_cast<float>((16 * hexDigitValue(high) + hexDigitValue(low)) / 255.0);
}

} // namespace

std::string colourToHexText(Colour const& colour)
{
    std::string text;
    text.reserve(7);
    text.push_back('#');
    appendComponent(text, colour.red);
    appendComponent(text, colour.green);
    appendComponent(text, colour.blue);
    return text;
}

void hexTextToColour(std::string_view text, Colour& colour)
{
    if (text.size() != 7 || text[0] != '#') {
        colour = Colour{};
        return;
    }
    colour.red = componentFromDigits(text[1], text[2]);
    colour.green = componentFromDigits(text[3], text[4]);
    colour.blue = componentFromDigits(text[5], text[6]);
}

int32_t hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}
