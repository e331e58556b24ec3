/*
 * Converts automation points to and from the text of their lists. Each writeText puts the time
 * first and ends the line with a line feed, and the readers take the fields back in the same order
 * as whitespace-separated tokens. A failed token makes the whole point fail, and position may
 * already have moved past it.
 */
#include "Portable/ParameterControl/Automation/TimepointTypes.h"

#include "Portable/Foundation/TextConversion.h"

#include <cmath>
#include <limits>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool TimepointText::atEnd(std::string_view text, std::size_t position)
{
    // A position at or beyond the end of the text skips the loop and counts as the end.
    for (; position < text.size(); ++position)
        if (!isBlank(text[position]))
            return false;
    return true;
}

bool TimepointText::readDouble(std::string_view text, std::size_t& position, double& value)
{
    const std::string token = readWhitespaceDelimitedToken(text, position);
    double read = 0.0;
    // NaN and infinity are refused because the value rules search and interpolate by comparing
    // times, and a NaN compares false with everything. value is assigned only after all the tests
    // pass.
    if (token.empty() || !stringToDouble(token, read) || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

bool TimepointText::readLong(std::string_view text, std::size_t& position, int32_t& value)
{
    const std::string token = readWhitespaceDelimitedToken(text, position);
    return !token.empty() && stringToLong(token, value);
}

bool TimepointText::readBool(std::string_view text, std::size_t& position, bool& value)
{
    const std::string token = readWhitespaceDelimitedToken(text, position);
    return !token.empty() && stringToBool(token, value);
}

void TimepointText::appendDouble(std::string& text, double value)
{
    text += doubleToString(value);
}

void TimepointText::appendLong(std::string& text, int32_t value)
{
    text += longToString(value);
}

void TimepointTraits<BoolTimepoint>::writeText(const BoolTimepoint& point, std::string& text)
{
    TimepointText::appendDouble(text, point.time);
    // Written as digits, which readBool accepts along with the words.
    text += point.value ? "\t1\n" : "\t0\n";
}

void TimepointTraits<TriggerTimepoint>::writeText(const TriggerTimepoint& point, std::string& text)
{
    TimepointText::appendDouble(text, point.time);
    // No value is written, since the reader restores the default trigger by itself.
    text += '\n';
}

void TimepointTraits<PresetTimepoint>::writeText(const PresetTimepoint& point, std::string& text)
{
    TimepointText::appendDouble(text, point.time);
    text += '\t';
    TimepointText::appendLong(text, point.value);
    text += '\n';
}

void TimepointTraits<DoubleTimepoint>::writeText(const DoubleTimepoint& point, std::string& text)
{
    TimepointText::appendDouble(text, point.time);
    text += '\t';
    TimepointText::appendDouble(text, point.value);
    text += '\n';
}

void TimepointTraits<IntTimepoint>::writeText(const IntTimepoint& point, std::string& text)
{
    TimepointText::appendDouble(text, point.time);
    text += '\t';
    TimepointText::appendLong(text, point.value);
    text += '\n';
}

void TimepointTraits<RangeTimepoint>::writeText(const RangeTimepoint& point, std::string& text)
{
    TimepointText::appendDouble(text, point.time);
    text += '\t';
    // Widening a float to double is exact, so narrowing it on reading restores the same float. The
    // text can be long: 0.1f is written as 0.10000000149011612.
    TimepointText::appendDouble(text, static_cast<double>(point.value.low));
    text += '\t';
    TimepointText::appendDouble(text, static_cast<double>(point.value.high));
    text += '\n';
}

bool TimepointTraits<RangeTimepoint>::readEnds(std::string_view text, std::size_t& position, Range& value)
{
    double low = 0.0;
    double high = 0.0;
    // Low is read before high, matching the order in writeText.
    if (!TimepointText::readDouble(text, position, low) || !TimepointText::readDouble(text, position, high))
        return false;
    // Narrowing a double beyond the float range would give an infinity.
    constexpr double limit = std::numeric_limits<float>::max();
    // An end of 1e39, for example, is a finite double and passes readDouble, but is refused here.
    // value stays untouched unless both ends fit.
    if (std::fabs(low) > limit || std::fabs(high) > limit)
        return false;
    value = Range{static_cast<float>(low), static_cast<float>(high)};
    return true;
}
