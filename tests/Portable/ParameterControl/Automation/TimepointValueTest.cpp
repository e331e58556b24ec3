/*
 * Checks what the typed point lists answer for a given time and how they are turned into XML text
 * and back. The value tests run tables of points, time and expected value through one shared
 * helper, with a value function per list type. The XML tests compare exact text, read it into a
 * second list, and then feed in malformed text, time ranges and runs inserted at an offset.
 * Reading replaces the points and moves the revision by one, while inserting a run is announced to
 * observers, which a ListSpy records.
 */
#include "AutomationTestSupport.h"
#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/PresetTimepoints.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"

#include <gtest/gtest.h>

namespace {

using automationtest::ListSpy;
using automationtest::parseXml;
using automationtest::pointsOf;
using automationtest::setPoints;
using automationtest::writtenXml;

// One lookup: the points to fill a list with, the time to ask for and the value it must give.
template <class List>
struct ValueCase
{
    std::vector<typename List::Point> points;
    double t;
    typename List::Value expected;
};

// The list type has to be named at the call, because it can't be deduced from nested braces; the
// value function's type is deduced.
template <class List, class ValueAt>
void checkValues(const std::vector<ValueCase<List>>& cases, ValueAt valueAt)
{
    for (const auto& c : cases) {
        List list;
        setPoints(list, c.points);
        // The trace names the time and point count, as a failure inside the loop would otherwise
        // not show which row it came from.
        SCOPED_TRACE(testing::Message() << "t = " << c.t << " over " << c.points.size() << " points");
        EXPECT_EQ(valueAt(list, c.t), c.expected);
    }
}

TEST(TimepointValues, StepTypesHoldTheEarlierValueAtAnInnerPoint)
{
    // Before its first point a bool list is false, even if that point is true. At time 4 the inner
    // point does not count yet and the earlier false holds, but at 8 the last point gives its own
    // value.
    checkValues<BoolTimepoints>(
        {
            {{}, 3, false},
            {{{2, true}}, 1, false},
            {{{2, true}}, 2, true},
            {{{2, true}}, 3, true},
            {{{0, false}, {4, true}, {8, false}}, 4, false},
            {{{0, false}, {4, true}, {8, false}}, 5, true},
            {{{0, false}, {4, true}, {8, false}}, 8, false},
            {{{0, true}, {4, false}}, 0, true},
        },
        boolTimepointValueAt);

    // Unlike bools, presets extend the first value backwards, so time -1 gives 3. At 8 the earlier
    // 3 still holds, at 16 the last point gives 7, and an empty list gives 1.
    const std::vector<PresetTimepoint> presets = {{0, 3}, {8, 5}, {16, 7}};
    checkValues<PresetTimepoints>(
        {
            {{}, 4, 1},
            {presets, -1, 3},
            {presets, 0, 3},
            {presets, 4, 3},
            {presets, 8, 3},
            {presets, 8.5, 5},
            {presets, 16, 7},
            {presets, 20, 7},
            {{{2, 4}}, 0, 4},
        },
        presetTimepointValueAt);

    checkValues<TriggerTimepoints>({{{}, 1, Trigger{}}, {{{0, {}}, {2, {}}}, 1, Trigger{}}},
                                   triggerTimepointValueAt);
}

TEST(TimepointValues, ContinuousTypesInterpolate)
{
    // Times outside the points take the nearest end's value. Inside, time 2 is halfway from (0,0)
    // to (4,1) and gives 0.5.
    const std::vector<DoubleTimepoint> doubles = {{0, 0}, {4, 1}, {4, 3}, {8, 3}};
    checkValues<DoubleTimepoints>(
        {
            {doubles, -1, 0},
            {doubles, 2, 0.5},
            {doubles, 4, 3}, // of two points at one time, the later
            {doubles, 6, 3},
            {doubles, 9, 3},
            {{{0, 0}, {10, 1}}, 2.5, 0.25},
            {{{5, 2}}, 0, 2},
        },
        doubleTimepointValueAt);

    // The same points as for doubles, yet at time 4 the answer is 1 and not 3. Halves round
    // upwards, as floor(x + 0.5) does: 0.5 becomes 1 and -1.5 becomes -1.
    const std::vector<IntTimepoint> ints = {{0, 0}, {4, 1}, {4, 3}, {8, 3}};
    checkValues<IntTimepoints>(
        {
            {ints, 4, 1}, // of two points at one time, the earlier
            {ints, 2, 1}, // 0.5 rounds up
            {{{0, 0}, {10, 1}}, 4, 0},
            {{{0, 0}, {10, 1}}, 5, 1},
            {{{0, 0}, {10, -3}}, 5, -1}, // -1.5 rounds up to -1
            {ints, 10, 3},
        },
        intTimepointValueAt);

    // The two ends are interpolated separately: at time 6, halfway from {5, 5} to {7, 9}, the low
    // end is 6 and the high end 7.
    const std::vector<RangeTimepoint> ranges = {{0, {0, 1}}, {4, {2, 3}}, {4, {5, 5}}, {8, {7, 9}}};
    checkValues<RangeTimepoints>(
        {
            {ranges, 2, Range{1, 2}},
            {ranges, 4, Range{2, 3}}, // of two points at one time, the earlier
            {ranges, 6, Range{6, 7}},
            {ranges, -2, Range{0, 1}},
        },
        rangeTimepointValueAt);
}

TEST(TimepointValues, InsertPointAtTimeTakesTheValueThere)
{
    DoubleTimepoints list;
    setPoints(list, {{0, 0}, {10, 5}});
    // Time 4 is four tenths of the way from 0 to 5, so the new point gets the value 2 and the
    // curve keeps its shape.
    EXPECT_EQ(list.insertPointAtTime(4), 1);
    EXPECT_EQ(list.point(1), (DoubleTimepoint{4, 2}));
    EXPECT_EQ(list.insertPointAtTime(10), 3); // after the point of equal time
    EXPECT_EQ(list.point(3), (DoubleTimepoint{10, 5}));
}

// One element of each type, written and read back into a fresh list.
TEST(TimepointXml, EveryTypeSurvivesARoundTrip)
{
    const auto roundTrip = [](const auto& source, auto& target, const std::string& golden) {
        const std::string text = writtenXml([&](XmlWriter& w) { source.writeXml(w); });
        // Comparing with fixed text as well as reading back catches a change made to writer and
        // reader alike, which a plain round trip would let through.
        EXPECT_EQ(text, golden);
        const auto parsed = parseXml(text);
        const int32_t revision = target.revision();
        target.readXml(parsed.root);
        EXPECT_EQ(pointsOf(target), pointsOf(source));
        // Reading counts as a single change however many points it brings in.
        EXPECT_EQ(target.revision(), revision + 1);
    };

    BoolTimepoints bools, boolsBack;
    setPoints(bools, {{0, true}, {96, false}});
    roundTrip(bools, boolsBack, "<bool-timepoints>0\t1\n96\t0\n</bool-timepoints>");

    DoubleTimepoints doubles, doublesBack;
    setPoints(doubles, {{0, 0.1}, {1.5, -2e-7}, {384, 1e+300}});
    roundTrip(doubles, doublesBack,
              "<double-timepoints>0\t0.1\n1.5\t-2e-07\n384\t1e+300\n</double-timepoints>");

    IntTimepoints ints, intsBack;
    setPoints(ints, {{0, -5}, {24, 2147483647}});
    roundTrip(ints, intsBack, "<int-timepoints>0\t-5\n24\t2147483647\n</int-timepoints>");

    PresetTimepoints presets, presetsBack;
    setPoints(presets, {{0, 0}, {48, 12}});
    roundTrip(presets, presetsBack, "<preset-timepoints>0\t0\n48\t12\n</preset-timepoints>");

    RangeTimepoints ranges, rangesBack;
    // A float end is written with the digits of its double value, so 0.1f appears as
    // 0.10000000149011612 and reads back to the same float.
    setPoints(ranges, {{0, {0.25f, 0.75f}}, {8, {0.1f, 1}}});
    roundTrip(ranges, rangesBack,
              "<range-timepoints>0\t0.25\t0.75\n8\t0.10000000149011612\t1\n</range-timepoints>");

    TriggerTimepoints triggers, triggersBack;
    setPoints(triggers, {{0, {}}, {6, {}}, {6, {}}});
    roundTrip(triggers, triggersBack, "<trigger-timepoints>0\n6\n6\n</trigger-timepoints>");

    DoubleTimepoints empty, emptyBack;
    // The target starts with a point, so the comparison also shows that reading an empty list
    // removes what was there.
    setPoints(emptyBack, {{0, 1}});
    roundTrip(empty, emptyBack, "<double-timepoints></double-timepoints>");
}

// Point text comes from documents and the clipboard: reading stops at the
// first bad point, numbers that are not finite or do not fit count as bad,
// and the points read are put in time order.
TEST(TimepointXml, PointTextIsReadAsOutsideInput)
{
    BoolTimepoints bools;
    // Reading does not resume after "banana": the well-formed point at 8 is dropped too, and the
    // point at 0 is kept.
    bools.readPointsText("0.0 1 4.0 banana 8.0 0");
    EXPECT_EQ(pointsOf(bools), (std::vector<BoolTimepoint>{{0, true}}));
    // Words are accepted for bools as well as digits, and tabs, line ends and leading blanks
    // merely separate the numbers.
    bools.readPointsText(" 0\ttrue\r\n2 false\n\n");
    EXPECT_EQ(pointsOf(bools), (std::vector<BoolTimepoint>{{0, true}, {2, false}}));

    DoubleTimepoints doubles;
    doubles.readPointsText("0 1\n2 1e999\n4 2");
    EXPECT_EQ(pointsOf(doubles), (std::vector<DoubleTimepoint>{{0, 1}}));
    // The very first number overflows, so no point is read. The earlier contents are gone all the
    // same, because reading replaces them.
    doubles.readPointsText("1e400 1\n");
    EXPECT_TRUE(doubles.isEmpty());
    // Sorting keeps points of equal time in text order, so (2,0) stays ahead of (2,5).
    doubles.readPointsText("8 1\n2 0\n4 7\n2 5\n");
    EXPECT_EQ(pointsOf(doubles), (std::vector<DoubleTimepoint>{{2, 0}, {2, 5}, {4, 7}, {8, 1}}));
    // A time without its value is no point, so the trailing 4 is dropped.
    doubles.readPointsText("3 1\n4");
    EXPECT_EQ(pointsOf(doubles), (std::vector<DoubleTimepoint>{{3, 1}}));

    IntTimepoints ints;
    ints.readPointsText("0 5\n1 99999999999\n2 3");
    EXPECT_EQ(pointsOf(ints), (std::vector<IntTimepoint>{{0, 5}}));

    RangeTimepoints ranges;
    // 1e300 is a finite double but too large for the float ends of a range, so reading stops
    // there.
    ranges.readPointsText("0 1 2\n4 1e300 2\n8 0 0");
    EXPECT_EQ(pointsOf(ranges), (std::vector<RangeTimepoint>{{0, {1, 2}}}));

    TriggerTimepoints triggers;
    // The two times before the bad "x" are kept and sorted; the 9 after it is never reached.
    triggers.readPointsText("4\n0\nx\n9");
    EXPECT_EQ(pointsOf(triggers), (std::vector<TriggerTimepoint>{{0, {}}, {4, {}}}));

    // An element without text reads as empty; a null element only moves the revision.
    const auto parsed = parseXml("<a><double-timepoints/></a>");
    setPoints(doubles, {{0, 1}});
    int32_t revision = doubles.revision();
    doubles.readXml(nullptr);
    EXPECT_EQ(doubles.pointCount(), 1);
    EXPECT_EQ(doubles.revision(), ++revision);
    doubles.readXml(parsed.root->getFirstChild().castToElement());
    EXPECT_TRUE(doubles.isEmpty());
    EXPECT_EQ(doubles.revision(), ++revision);
}

TEST(TimepointXml, RangesAlwaysRunFromZeroToTheirLength)
{
    DoubleTimepoints doubles;
    setPoints(doubles, {{0, 0}, {4, 4}, {8, 0}});
    // Taking the abstract list type lets one helper serve the double, bool and trigger lists
    // below.
    const auto range = [](const AbstractTimepointList& list, double start, double end) {
        return writtenXml([&](XmlWriter& w) { list.writeRangeXml(w, start, end); });
    };
    // The boundaries fall between points, so points are written there with the interpolated value
    // 2. Times count from the start, which puts the inner point at 4 - 2 = 2.
    EXPECT_EQ(range(doubles, 2, 6), "<double-timepoints>0\t2\n2\t4\n4\t2\n</double-timepoints>");
    // Points exactly at both ends are written as they are.
    EXPECT_EQ(range(doubles, 4, 8), "<double-timepoints>0\t4\n4\t0\n</double-timepoints>");

    BoolTimepoints bools;
    setPoints(bools, {{0, false}, {4, true}});
    // The end point takes the value stored at time 4, so the change to true is included. In the
    // next range, ending at 3, the value is still false.
    EXPECT_EQ(range(bools, 1, 4), "<bool-timepoints>0\t0\n3\t1\n</bool-timepoints>");
    EXPECT_EQ(range(bools, 1, 3), "<bool-timepoints>0\t0\n2\t0\n</bool-timepoints>");

    // For triggers the boundary points are triggers like any other.
    TriggerTimepoints triggers;
    setPoints(triggers, {{10, {}}, {11, {}}});
    // The triggers at 10 and 11 become 1 and 2; 0 and 3 are the boundary points added for the ends
    // 9 and 12.
    EXPECT_EQ(range(triggers, 9, 12), "<trigger-timepoints>0\n1\n2\n3\n</trigger-timepoints>");
}

TEST(TimepointXml, InsertRangeOffsetsTheRunAndRefusesOneThatBreaksTheOrder)
{
    DoubleTimepoints list;
    setPoints(list, {{0, 0}, {10, 1}});
    ListSpy spy(list);
    // The points are out of order, and their element sits a level below the root that is handed
    // in, so the insertion has to search for it and sort what it finds.
    const auto clipping = parseXml("<clip><x><double-timepoints>2 5\n0 4\n</double-timepoints></x></clip>");

    // After sorting, the offset 3 turns times 0 and 2 into 3 and 5, which fit at index 1 between 0
    // and 10. The result is the number of points inserted.
    EXPECT_EQ(list.insertRangeFromXml(clipping.root, 1, 3.0), 2);
    EXPECT_EQ(pointsOf(list), (std::vector<DoubleTimepoint>{{0, 0}, {3, 4}, {5, 5}, {10, 1}}));
    ASSERT_EQ(spy.events.size(), 1u);
    EXPECT_EQ(spy.events[0].kind, "inserted");
    EXPECT_EQ(spy.events[0].first, 1);
    EXPECT_EQ(spy.events[0].second, 2);

    // Times that would land out of order at the index, or a missing
    // element: nothing is inserted, the edit is still announced (empty).
    const auto before = pointsOf(list);
    // The run would start at time 20 in front of the point at 3.
    EXPECT_EQ(list.insertRangeFromXml(clipping.root, 1, 20.0), 0);
    EXPECT_EQ(list.insertRangeFromXml(parseXml("<clip/>").root, 4, 0.0), 0);
    // The product overflows to infinity, so the offset is not a finite time.
    EXPECT_EQ(list.insertRangeFromXml(clipping.root, 0, 1e308 * 10), 0);
    EXPECT_EQ(pointsOf(list), before);
    ASSERT_EQ(spy.events.size(), 4u);
    EXPECT_EQ(spy.events[1].first, 1);
    // A last index one below the first stands for an empty run.
    EXPECT_EQ(spy.events[1].second, 0);
}

TEST(TimepointXml, ReadingAnElementOfAnotherNameIsAProgrammingError)
{
    const auto parsed = parseXml("<bool-timepoints>0 1</bool-timepoints>");
    DoubleTimepoints list;
    // The pattern matches the text of the failed check, so the parentheses are escaped to be taken
    // literally.
    EXPECT_DEATH(list.readXml(parsed.root), "compare\\( tagName\\(\\) \\) == 0");
}

} // namespace
