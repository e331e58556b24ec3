#pragma once

#include "Portable/XML/Dom.h"

#include <cstdint>
#include <vector>

class XmlWriter;

// The response curve of a scalar MIDI mapping: piecewise linear through a
// list of points, from a 14-bit message value (0-16383) to a position between
// 0 and 1 that the mapping spreads between its limits. Outputs need not be
// monotonic. The identity (0, 0) - (16383, 1) is the default.
//
// Invariants that map relies on, kept by the editor and by readXml: at least
// two points, inputs non-decreasing from 0 to 16383, outputs within 0..1. A
// run of equal inputs is a vertical step.
//
// Thread: a controller's curve is read on the audio side under the
// dispatcher's controller lock; the GUI edits it while holding that lock.
class MidiMappingCurve
{
public:
    struct MappingPoint
    {
        int32_t input = 0;   // 0-16383
        double output = 0.0; // 0.0-1.0

        friend bool operator==(const MappingPoint&, const MappingPoint&) = default;
    };

    static constexpr int32_t maximumInput = 16383;

    static const char* tagName() { return "midi-mapping-curve"; }

    // The default curve.
    MidiMappingCurve();

    // Replaces the points by (0, 0.0) and (16383, 1.0).
    void setDefault();
    // Appends a point at the end.
    void addPoint(const MappingPoint& point);

    // Point access for the editor, which keeps the invariants above.
    int32_t pointCount() const { return static_cast<int32_t>(points_.size()); }
    // index in [0, pointCount()).
    const MappingPoint& point(int32_t index) const;
    MappingPoint& point(int32_t index);
    // index in [0, pointCount()]: inserts before it.
    void insertPoint(int32_t index, const MappingPoint& point);
    // index in [0, pointCount()).
    void erasePoint(int32_t index);
    const std::vector<MappingPoint>& points() const { return points_; }

    // 14-bit input to output, 0 to 1: values at or beyond 16383 give the last
    // point's output, negative ones the first's; otherwise linear between the
    // two points around v. Allocates nothing.
    double map(int32_t v) const;
    // Output back to a 14-bit input: the first segment that reaches t (at a
    // point, or strictly between its ends, interpolated and truncated toward
    // zero) answers; a t that no segment reaches gives the first input (0).
    int32_t unmap(double t) const;

    // Reads a "midi-mapping-curve" element (another tag is a programming
    // error): "mapping-point" children in document order, "in" clamped to
    // 0..16383 and "out" to 0..1. Points out of order are sorted by input
    // (equal inputs keep their order); a result without two points from 0 to
    // 16383 gives the default curve.
    void readXml(const InstancePtr<DOM::Element>& element);
    void writeXml(XmlWriter& writer) const;

    friend bool operator==(const MidiMappingCurve&, const MidiMappingCurve&) = default;

private:
    std::vector<MappingPoint> points_;
};

// Reads the first "midi-mapping-curve" element anywhere below a controller's
// element into curve; the default curve when there is none.
void readMidiMappingCurveChildXml(const InstancePtr<DOM::Element>& controllerElement,
                                  MidiMappingCurve& curve);
