/*
 * Checks a piecewise linear curve that maps 14-bit MIDI inputs, 0 to 16383, to outputs from 0 to 1
 * and back. Each test takes the default curve or builds one with curveOf(), then probes map() and
 * unmap() or sends the points through the XML writer and reader. Reading clamps, sorts and may
 * fall back to the identity, while editing goes point by point, so map() is also run on shapes
 * that reading would not yield.
 */
#include "Portable/ParameterControl/Midi/MidiMappingCurve.h"
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using miditest::parseXml;
using miditest::writtenXml;
using Point = MidiMappingCurve::MappingPoint;

// A curve of two or more points, set through the editor's point access.
MidiMappingCurve curveOf(const std::vector<Point>& points)
{
    // A new curve already holds two end points, so the first and last are overwritten in place and
    // the others go between them. Inserting at index i in rising order pushes the end point back
    // each time and keeps the given order.
    MidiMappingCurve curve;
    curve.point(0) = points.front();
    curve.point(1) = points.back();
    for (std::size_t i = 1; i + 1 < points.size(); ++i)
        curve.insertPoint(static_cast<int32_t>(i), points[i]);
    return curve;
}

TEST(MidiMappingCurveTest, DefaultCurveIsTheIdentity)
{
    const MidiMappingCurve curve;
    EXPECT_EQ(curve.points(), (std::vector<Point>{{0, 0.0}, {16383, 1.0}}));
    EXPECT_DOUBLE_EQ(curve.map(0), 0.0);
    EXPECT_DOUBLE_EQ(curve.map(8192), 8192.0 / 16383.0);
    EXPECT_DOUBLE_EQ(curve.map(16383), 1.0);
    // Inputs outside 0 to 16383 take the output of the nearer end point; the line is not
    // continued.
    EXPECT_DOUBLE_EQ(curve.map(20000), 1.0);
    EXPECT_DOUBLE_EQ(curve.map(-5), 0.0);
    // 0.5 lies at 8191.5 on the input axis, and the answer is the whole input below it.
    EXPECT_EQ(curve.unmap(0.5), 8191);
    EXPECT_EQ(curve.unmap(1.0), 16383);
}

TEST(MidiMappingCurveTest, PeakedCurveMapsAndUnmapsSegmentBySegment)
{
    const MidiMappingCurve curve = curveOf({{0, 0.0}, {8192, 1.0}, {16383, 0.0}});
    EXPECT_DOUBLE_EQ(curve.map(4096), 0.5);
    EXPECT_DOUBLE_EQ(curve.map(8192), 1.0);
    // The falling segment is 8191 wide, one less than the rising one: 4096 / 8191 is 0.50006,
    // which leaves 0.49994.
    EXPECT_NEAR(curve.map(12288), 0.49994, 1e-5);
    // The first segment that reaches a value answers.
    EXPECT_EQ(curve.unmap(0.5), 4096);
    EXPECT_EQ(curve.unmap(1.0), 8192);
    EXPECT_EQ(curve.unmap(0.0), 0);
    // A value no segment reaches gives the first input.
    EXPECT_EQ(curve.unmap(1.5), 0);
    EXPECT_EQ(curve.unmap(-0.1), 0);
}

TEST(MidiMappingCurveTest, StepOfEqualInputsJumpsAtTheStep)
{
    // The two points at 8000 form a vertical segment. Input 8000 itself takes the upper side, 0.8,
    // while 7999 is still on the ramp to 0.2. Going back, 0.5 is reached only inside the jump, so
    // its input is 8000.
    const MidiMappingCurve curve = curveOf({{0, 0.0}, {8000, 0.2}, {8000, 0.8}, {16383, 1.0}});
    EXPECT_DOUBLE_EQ(curve.map(4000), 0.1);
    EXPECT_DOUBLE_EQ(curve.map(8000), 0.8);
    EXPECT_NEAR(curve.map(7999), 0.2, 1e-4);
    EXPECT_EQ(curve.unmap(0.5), 8000);
}

TEST(MidiMappingCurveTest, WritesAndReadsItsPoints)
{
    const MidiMappingCurve curve = curveOf({{0, 0.25}, {100, 1.0}, {16383, 0.5}});
    const std::string xml = writtenXml([&](XmlWriter& w) { curve.writeXml(w); });
    EXPECT_EQ(xml,
              R"(<midi-mapping-curve><mapping-point in="0" out="0.25"/><mapping-point in="100" out="1"/>)"
              R"(<mapping-point in="16383" out="0.5"/></midi-mapping-curve>)");

    MidiMappingCurve read;
    read.readXml(parseXml(xml).root);
    EXPECT_EQ(read, curve);
}

TEST(MidiMappingCurveTest, ReadingClampsEachPointAndSortsThePoints)
{
    struct Case
    {
        const char* points;
        std::vector<Point> expected;
    };
    // A missing input counts as 0, and an output too large for a double ends at 1. Clamping comes
    // before sorting, and equal inputs keep document order: in the last case -4 becomes 0 and
    // stays behind the point that was already at 0. Sorting the raw inputs would swap those two.
    const Case cases[] = {
        {R"(<mapping-point in="0" out="0.5"/><mapping-point in="20000" out="-3"/>)",
         {{0, 0.5}, {16383, 0.0}}},
        {R"(<mapping-point out="2"/><mapping-point in="16383" out="1e999"/>)", {{0, 1.0}, {16383, 1.0}}},
        // Our writer keeps input order; points in another order are sorted.
        {R"(<mapping-point in="16383" out="1"/><mapping-point in="9000" out="0.3"/><mapping-point in="0" out="0"/>)",
         {{0, 0.0}, {9000, 0.3}, {16383, 1.0}}},
        {R"(<mapping-point in="16383" out="0.9"/><mapping-point in="0" out="0.1"/><mapping-point in="-4" out="0.2"/>)",
         {{0, 0.1}, {0, 0.2}, {16383, 0.9}}},
    };
    for (const Case& c : cases) {
        MidiMappingCurve curve;
        curve.readXml(
            parseXml(std::string("<midi-mapping-curve>") + c.points + "</midi-mapping-curve>").root);
        EXPECT_EQ(curve.points(), c.expected) << c.points;
    }
}

TEST(MidiMappingCurveTest, CurvesThatCannotMapEveryInputFallBackToTheDefault)
{
    // In order: no points, a single point, a first input above 0, a last input below 16383, and
    // elements of another name, which do not count as points.
    const char* const cases[] = {
        "",
        R"(<mapping-point in="0" out="0.7"/>)",
        R"(<mapping-point in="10" out="0.7"/><mapping-point in="16383" out="0.2"/>)",
        R"(<mapping-point in="0" out="0.7"/><mapping-point in="16000" out="0.2"/>)",
        R"(<other in="0" out="1"/><other in="16383" out="0"/>)",
    };
    for (const char* points : cases) {
        // Starts from a falling curve, so that points left over from before the read would show
        // up.
        MidiMappingCurve curve = curveOf({{0, 1.0}, {16383, 0.0}});
        curve.readXml(parseXml(std::string("<midi-mapping-curve>") + points + "</midi-mapping-curve>").root);
        EXPECT_EQ(curve, MidiMappingCurve()) << points;
    }
}

TEST(MidiMappingCurveTest, MapStaysWithinZeroAndOneOnHalfEditedCurves)
{
    // Shapes an editor may pass through between two edits; none of them may
    // read outside the points or divide by zero.
    const std::vector<std::vector<Point>> shapes = {
        {{0, 0.0}, {16383, 1.0}},   {{500, 0.3}, {700, 0.9}},
        {{0, 0.0}, {9000, 1.0}},    {{0, 1.0}, {100, 1.0}, {100, 0.0}, {100, 1.0}, {16383, 1.0}},
        {{4000, 1.0}, {4000, 0.0}},
    };
    for (const auto& shape : shapes) {
        const MidiMappingCurve curve = curveOf(shape);
        for (int32_t v = -1; v <= 16384; v += 7) {
            // A division of zero by zero would give NaN, which fails both comparisons below, so
            // the zero-width segments are covered too.
            const double y = curve.map(v);
            ASSERT_GE(y, 0.0) << v;
            ASSERT_LE(y, 1.0) << v;
        }
    }
}

TEST(MidiMappingCurveTest, ChildReaderGivesTheDefaultWithoutACurve)
{
    // The falling curve must not survive a controller element that has no curve child.
    MidiMappingCurve curve = curveOf({{0, 1.0}, {16383, 0.0}});
    readMidiMappingCurveChildXml(parseXml("<midi-controller/>").root, curve);
    EXPECT_EQ(curve, MidiMappingCurve());

    readMidiMappingCurveChildXml(
        parseXml(R"(<midi-controller><midi-mapping-curve><mapping-point in="0" out="1"/>)"
                 R"(<mapping-point in="16383" out="0"/></midi-mapping-curve></midi-controller>)")
            .root,
        curve);
    EXPECT_EQ(curve.points(), (std::vector<Point>{{0, 1.0}, {16383, 0.0}}));
}

} // namespace
