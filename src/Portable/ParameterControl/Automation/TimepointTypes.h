#pragma once

#include "Portable/Property/Range.h"
#include "Portable/Property/Trigger.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The point types of the timepoint lists: a time in ticks and one value.
// TimepointTraits<P> gives each type's value at a time, which the list's
// insertPointAtTime and clipboard ranges use, and its line of text in the
// XML element. A new point type (time signatures, for instance) specialises
// TimepointTraits with the same members and can then use the list templates.

struct BoolTimepoint
{
    double time = 0.0;
    bool value = false;
    friend bool operator==(const BoolTimepoint&, const BoolTimepoint&) = default;
};

struct DoubleTimepoint
{
    double time = 0.0;
    double value = 0.0;
    friend bool operator==(const DoubleTimepoint&, const DoubleTimepoint&) = default;
};

struct IntTimepoint
{
    double time = 0.0;
    int32_t value = 0;
    friend bool operator==(const IntTimepoint&, const IntTimepoint&) = default;
};

// A preset number; 0 means no preset.
struct PresetTimepoint
{
    double time = 0.0;
    int32_t value = 0;
    friend bool operator==(const PresetTimepoint&, const PresetTimepoint&) = default;
};

struct RangeTimepoint
{
    double time = 0.0;
    Range value;
    friend bool operator==(const RangeTimepoint&, const RangeTimepoint&) = default;
};

// A trigger event; the value is always the default trigger.
struct TriggerTimepoint
{
    double time = 0.0;
    Trigger value;
    friend bool operator==(const TriggerTimepoint&, const TriggerTimepoint&) = default;
};

// The persistence context of lists whose text needs nothing outside itself.
struct DefaultTimepointPersistenceContext
{
};

// Per point type P, a specialisation provides:
//   using Value;
//   static Value valueAt(std::span<const P> points, double t);
//   static void writeText(const P& point, std::string& text);   // one line
//   template <class Context>
//   static bool readText(std::string_view text, std::size_t& position, P& point, const Context&);
// readText reads one point from position on and returns false, leaving the
// position anywhere, when it does not parse or holds a number that is not
// finite.
template <class P>
struct TimepointTraits;

// Token helpers of the point texts (any thread but the audio thread: they
// allocate).
class TimepointText
{
public:
    // True when only whitespace remains from position on.
    static bool atEnd(std::string_view text, std::size_t position);
    // The next token read as a finite double.
    static bool readDouble(std::string_view text, std::size_t& position, double& value);
    // The next token read as a whole number ("%ld"); text after its digits is ignored.
    static bool readLong(std::string_view text, std::size_t& position, int32_t& value);
    // The next token: "1" or "true", "0" or "false".
    static bool readBool(std::string_view text, std::size_t& position, bool& value);

    // Doubles in their shortest exact text, whole numbers in decimal.
    static void appendDouble(std::string& text, double value);
    static void appendLong(std::string& text, int32_t value);
};

// ---- The rules of values between points. points must not be empty.

// Rule S: the first index i (at most count - 2) with t <= time(i + 1) gives
// value(i): at the exact time of an inner point the earlier value still holds.
template <class P>
std::size_t stepRuleIndex(std::span<const P> points, double t)
{
    const auto inner = points.subspan(1, points.size() - 1);
    const auto it = std::partition_point(inner.begin(), inner.end(), [t](const P& p) { return p.time < t; });
    const std::size_t i = static_cast<std::size_t>(it - inner.begin());
    return std::min(i, points.size() - 2);
}

// Rule D interpolates from the first i with t < time(i + 1) (so at an inner
// point's time its own value, of two points at one time the later one); rule
// I from the first i with t <= time(i + 1) (of two points at one time the
// earlier one). Both need t inside (time(0), time(last)).
template <class P, class Interpolate>
auto linearRuleValue(std::span<const P> points, double t, bool ruleD, Interpolate interpolate)
{
    const auto inner = points.subspan(1, points.size() - 1);
    const auto it = std::partition_point(inner.begin(), inner.end(),
                                         [t, ruleD](const P& p) { return ruleD ? p.time <= t : p.time < t; });
    const std::size_t i = std::min(static_cast<std::size_t>(it - inner.begin()), points.size() - 2);
    const P& a = points[i];
    const P& b = points[i + 1];
    if (a.time == b.time)
        return ruleD ? b.value : a.value;
    return interpolate(a.value, b.value, (t - a.time) / (b.time - a.time));
}

template <>
struct TimepointTraits<BoolTimepoint>
{
    using Value = bool;
    static bool valueAt(std::span<const BoolTimepoint> points, double t)
    {
        if (points.empty() || t < points.front().time)
            return false;
        if (t >= points.back().time)
            return points.back().value;
        return points[stepRuleIndex(points, t)].value;
    }
    static void writeText(const BoolTimepoint& point, std::string& text);
    template <class Context>
    static bool readText(std::string_view text, std::size_t& position, BoolTimepoint& point, const Context&)
    {
        return TimepointText::readDouble(text, position, point.time) &&
               TimepointText::readBool(text, position, point.value);
    }
};

template <>
struct TimepointTraits<TriggerTimepoint>
{
    using Value = Trigger;
    static Trigger valueAt(std::span<const TriggerTimepoint> points, double t)
    {
        if (points.empty() || t < points.front().time)
            return Trigger{};
        if (t >= points.back().time)
            return points.back().value;
        return points[stepRuleIndex(points, t)].value;
    }
    static void writeText(const TriggerTimepoint& point, std::string& text);
    template <class Context>
    static bool readText(std::string_view text, std::size_t& position, TriggerTimepoint& point,
                         const Context&)
    {
        point.value = Trigger{};
        return TimepointText::readDouble(text, position, point.time);
    }
};

template <>
struct TimepointTraits<PresetTimepoint>
{
    using Value = int32_t;
    // An empty list stands for preset 1.
    static int32_t valueAt(std::span<const PresetTimepoint> points, double t)
    {
        if (points.empty())
            return 1;
        if (t < points.front().time)
            return points.front().value;
        if (t >= points.back().time)
            return points.back().value;
        return points[stepRuleIndex(points, t)].value;
    }
    static void writeText(const PresetTimepoint& point, std::string& text);
    template <class Context>
    static bool readText(std::string_view text, std::size_t& position, PresetTimepoint& point, const Context&)
    {
        return TimepointText::readDouble(text, position, point.time) &&
               TimepointText::readLong(text, position, point.value);
    }
};

// The continuous types have no value of their own on an empty list (a
// document may hold one): valueAt then gives the type's zero, and the
// automation controllers leave their parameter alone instead of playing it.
template <>
struct TimepointTraits<DoubleTimepoint>
{
    using Value = double;
    static double valueAt(std::span<const DoubleTimepoint> points, double t)
    {
        if (points.empty())
            return 0.0;
        if (t <= points.front().time)
            return points.front().value;
        if (t >= points.back().time)
            return points.back().value;
        return linearRuleValue(points, t, true,
                               [](double a, double b, double fraction) { return a + (b - a) * fraction; });
    }
    static void writeText(const DoubleTimepoint& point, std::string& text);
    template <class Context>
    static bool readText(std::string_view text, std::size_t& position, DoubleTimepoint& point, const Context&)
    {
        return TimepointText::readDouble(text, position, point.time) &&
               TimepointText::readDouble(text, position, point.value);
    }
};

template <>
struct TimepointTraits<IntTimepoint>
{
    using Value = int32_t;
    static int32_t valueAt(std::span<const IntTimepoint> points, double t)
    {
        if (points.empty())
            return 0;
        if (t <= points.front().time)
            return points.front().value;
        if (t >= points.back().time)
            return points.back().value;
        return linearRuleValue(points, t, false, [](int32_t a, int32_t b, double fraction) {
            const double v = static_cast<double>(a) + (static_cast<double>(b) - a) * fraction;
            return static_cast<int32_t>(std::floor(v + 0.5));
        });
    }
    static void writeText(const IntTimepoint& point, std::string& text);
    template <class Context>
    static bool readText(std::string_view text, std::size_t& position, IntTimepoint& point, const Context&)
    {
        return TimepointText::readDouble(text, position, point.time) &&
               TimepointText::readLong(text, position, point.value);
    }
};

template <>
struct TimepointTraits<RangeTimepoint>
{
    using Value = Range;
    static Range valueAt(std::span<const RangeTimepoint> points, double t)
    {
        if (points.empty())
            return Range{};
        if (t <= points.front().time)
            return points.front().value;
        if (t >= points.back().time)
            return points.back().value;
        return linearRuleValue(points, t, false, [](Range a, Range b, double fraction) {
            const auto end = [fraction](float x, float y) {
                return static_cast<float>(static_cast<double>(x) + (static_cast<double>(y) - x) * fraction);
            };
            return Range{end(a.low, b.low), end(a.high, b.high)};
        });
    }
    static void writeText(const RangeTimepoint& point, std::string& text);
    // Both ends are narrowed to float; an end that does not fit is refused.
    static bool readEnds(std::string_view text, std::size_t& position, Range& value);
    template <class Context>
    static bool readText(std::string_view text, std::size_t& position, RangeTimepoint& point, const Context&)
    {
        return TimepointText::readDouble(text, position, point.time) && readEnds(text, position, point.value);
    }
};
