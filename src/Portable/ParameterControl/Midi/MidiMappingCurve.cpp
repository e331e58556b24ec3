/*
 * Interpolates outputs from 14-bit message values over a point list in input order, searches the
 * same list for the input behind an output, and loads and saves the points as XML. The editing
 * calls check indices at most and neither sort nor clamp, so order and ranges are the caller's
 * duty there. readXml sorts and clamps what it gets and falls back to the default curve when the
 * ends do not fit. Nothing here takes a lock; callers hold the controller lock while the audio
 * side can reach the curve.
 */
#include "Portable/ParameterControl/Midi/MidiMappingCurve.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const mappingPointTag = "mapping-point";

double clampOutput(double output)
{
    return std::clamp(output, 0.0, 1.0);
}

} // namespace

MidiMappingCurve::MidiMappingCurve()
{
    setDefault();
}

void MidiMappingCurve::setDefault()
{
    points_.clear();
    points_.push_back({0, 0.0});
    points_.push_back({maximumInput, 1.0});
}

// Does not sort. A newly constructed curve already ends at 16383, so a point appended to it lands
// behind that end.
void MidiMappingCurve::addPoint(const MappingPoint& point)
{
    points_.push_back(point);
}

const MidiMappingCurve::MappingPoint& MidiMappingCurve::point(int32_t index) const
{
    VL_ASSERT(index >= 0 && index < pointCount());
    return points_[static_cast<std::size_t>(index)];
}

MidiMappingCurve::MappingPoint& MidiMappingCurve::point(int32_t index)
{
    VL_ASSERT(index >= 0 && index < pointCount());
    return points_[static_cast<std::size_t>(index)];
}

void MidiMappingCurve::insertPoint(int32_t index, const MappingPoint& point)
{
    VL_ASSERT(index >= 0 && index <= pointCount());
    points_.insert(points_.begin() + index, point);
}

void MidiMappingCurve::erasePoint(int32_t index)
{
    VL_ASSERT(index >= 0 && index < pointCount());
    points_.erase(points_.begin() + index);
}

double MidiMappingCurve::map(int32_t v) const
{
    // The invariants make most of the guards below unreachable; they keep a
    // curve that an editor left half-made from reading outside the points or
    // dividing by zero on the audio thread.
    const std::size_t count = points_.size();
    if (count == 0)
        return 0.0;
    if (v >= maximumInput)
        return clampOutput(points_.back().output);
    if (v < 0 || count == 1)
        return clampOutput(points_.front().output);

    // Looks for the first point right of v, with the last point as fallback. With (0, 0), (8000,
    // 0.2), (8000, 0.8), (16383, 1), v = 8000 stops at the last point, so the segment starts at
    // the second 8000 and gives 0.8; 7999 still gives just under 0.2.
    std::size_t i = count - 1;
    for (std::size_t k = 0; k + 1 < count; ++k) {
        if (points_[k].input > v) {
            i = k;
            break;
        }
    }
    if (i == 0)
        return clampOutput(points_.front().output);

    const MappingPoint& a = points_[i - 1];
    const MappingPoint& b = points_[i];
    // Reached only through the fallback to the last point, when that point does not lie right of
    // its neighbour; the division below needs a positive width.
    if (b.input <= a.input)
        return clampOutput(b.output);
    const double x =
        std::clamp(static_cast<double>(v - a.input) / static_cast<double>(b.input - a.input), 0.0, 1.0);
    return clampOutput((1.0 - x) * a.output + x * b.output);
}

int32_t MidiMappingCurve::unmap(double t) const
{
    if (points_.empty())
        return 0;
    for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
        const MappingPoint& a = points_[i];
        const MappingPoint& b = points_[i + 1];
        // Exact hits are tested at a segment's start only: its end is the start of the next
        // segment, or the last point tested after the loop.
        if (t == a.output)
            return a.input;
        // Strict comparisons leave out flat segments, so the divisor is never zero. On the default
        // curve t = 0.5 gives 8191.5, truncated to 8191.
        if ((t > a.output && t < b.output) || (t < a.output && t > b.output)) {
            const double input = a.input + (t - a.output) / (b.output - a.output) * (b.input - a.input);
            return static_cast<int32_t>(std::trunc(input));
        }
    }
    if (t == points_.back().output)
        return points_.back().input;
    return points_.front().input;
}

void MidiMappingCurve::readXml(const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT_MSG(element && element->getNodeName().compare(tagName()) == 0,
                  "element->getNodeName().compare( MidiMappingCurve::tagName() ) == 0");

    points_.clear();
    for (ChildElementIterator it(element, mappingPointTag); it.current(); it.next()) {
        const InstancePtr<DOM::Element> pointElement = it.current();
        const int32_t input = std::clamp(attributeAsLong(pointElement, "in", 0), 0, maximumInput);
        // An "out" beyond the double range reads as an infinity; the clamp
        // brings it back to an end.
        const double output = clampOutput(attributeAsDouble(pointElement, "out", 0.0));
        points_.push_back({input, output});
    }

    // Our own writer keeps the points in input order; anything else came from
    // elsewhere. Sorting keeps the shape the inputs describe, and a stable
    // sort keeps a step (equal inputs) in its written order.
    std::stable_sort(points_.begin(), points_.end(),
                     [](const MappingPoint& a, const MappingPoint& b) { return a.input < b.input; });
    // Tested after sorting, so front and back hold the smallest and largest input. Inputs were
    // clamped before: a last point at 20000 counts as 16383 and passes, whereas a curve starting
    // at 100 is discarded whole.
    if (points_.size() < 2 || points_.front().input != 0 || points_.back().input != maximumInput)
        setDefault();
}

void MidiMappingCurve::writeXml(XmlWriter& writer) const
{
    writer.beginElement(tagName());
    for (const MappingPoint& point : points_) {
        writer.beginEmptyElement(mappingPointTag);
        writer.longAttribute("in", point.input);
        writer.doubleAttribute("out", point.output);
        writer.endElement();
    }
    writer.endElement();
}

void readMidiMappingCurveChildXml(const InstancePtr<DOM::Element>& controllerElement, MidiMappingCurve& curve)
{
    const InstancePtr<DOM::Element> element =
        findDescendantElement(controllerElement, MidiMappingCurve::tagName());
    // Both branches replace the old points, so nothing of an earlier curve survives a load.
    if (element)
        curve.readXml(element);
    else
        curve.setDefault();
}
