/*
 * Checks the edits that shift whole stretches of an automation lane: inserting, deleting and
 * clearing time, and splicing a copied range over a span. Tables of before and after points are
 * run through runEdits, which also ties the list's revision count to the events a ListSpy saw. The
 * paste tests write a range of one list as XML, parse it back, hand it to another list and compare
 * the points. One test works out its expectation from the rules instead of listing it, so it must
 * read the lane's old values before the paste. Refused pastes must change nothing.
 */
#include "AutomationTestSupport.h"
#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using automationtest::ListSpy;
using automationtest::parseXml;
using automationtest::pointsOf;
using automationtest::setPoints;
using automationtest::writtenXml;

// One row of an edit table: the points to start from, the edit to apply, and the exact points
// expected afterwards, in list order. Points at the same time count separately, so a step shows up
// as two entries.
template <class List>
struct EditCase
{
    const char* name;
    std::vector<typename List::Point> before;
    std::function<void(List&)> edit;
    std::vector<typename List::Point> after;
};

// Runs each row on a list of its own, so no row depends on the one before it.
template <class List>
void runEdits(const std::vector<EditCase<List>>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List list;
        setPoints(list, c.before);
        // The spy and the revision are taken after setPoints, so that filling the list does not
        // count towards the edit.
        ListSpy spy(list);
        const int32_t revision = list.revision();
        c.edit(list);
        EXPECT_EQ(pointsOf(list), c.after);
        // Every change goes through the notified edits, one revision each.
        EXPECT_EQ(list.revision() - revision, static_cast<int32_t>(spy.events.size()));
        // An edit that leaves the points equal must also be silent. With the check above, no
        // events means an unchanged revision too.
        if (c.before == c.after) {
            EXPECT_TRUE(spy.events.empty());
        }
    }
}

// Short names keep the tables of bool points readable on one line.
constexpr bool F = false;
constexpr bool T = true;
// Stands for a time or length that is not finite, which the edits must ignore and a paste must
// refuse.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A discrete lane holds a value until the next point, so an edit that swallows points has to pin
// the value in force at the end of the span, or the rest of the lane would change.
TEST(DiscreteTimeEditing, InsertDeleteAndClear)
{
    using L = BoolTimepoints;
    // False up to 4, true up to 8, false from there on.
    const std::vector<BoolTimepoint> three = {{0, F}, {4, T}, {8, F}};
    // Deleting 2..6 swallows the point at 4; the true in force at 6 is pinned at 2, and 8 moves to
    // 8 - 4 = 4. Clearing 2..6 moves nothing, so the same value is pinned at 6 instead. Over a
    // span without points no pin is needed: deleting 5..7 only moves 8 to 6. When deletion starts
    // on a point and swallows a later one, the point at the start is replaced, since its value
    // would last no time.
    runEdits<L>({
        {"insert at a point: it stays", three, [](L& l) { l.insertTime(4, 2); }, {{0, F}, {4, T}, {10, F}}},
        {"insert after the last point", three, [](L& l) { l.insertTime(9, 2); }, three},
        {"delete 2..6", three, [](L& l) { l.deleteTime(2, 6); }, {{0, F}, {2, T}, {4, F}}},
        {"delete a span without points", three, [](L& l) { l.deleteTime(5, 7); }, {{0, F}, {4, T}, {6, F}}},
        {"delete up to the last point", three, [](L& l) { l.deleteTime(2, 8); }, {{0, F}, {2, F}}},
        {"delete from a point, over none", three, [](L& l) { l.deleteTime(4, 6); }, {{0, F}, {4, T}, {6, F}}},
        {"delete from a point, over one: it goes",
         {{0, F}, {2, T}, {4, F}, {8, T}},
         [](L& l) { l.deleteTime(2, 5); },
         {{0, F}, {2, F}, {5, T}}},
        {"delete after the last point", three, [](L& l) { l.deleteTime(8, 10); }, three},
        {"clear 2..6", three, [](L& l) { l.clearTimeRange(2, 6); }, {{0, F}, {6, T}, {8, F}}},
        {"clear from a point", three, [](L& l) { l.clearTimeRange(4, 9); }, {{0, F}, {9, F}}},
        {"clear a span without points", three, [](L& l) { l.clearTimeRange(5, 7); }, three},
        {"clear after the last point", three, [](L& l) { l.clearTimeRange(8, 9); }, three},
        {"reversed span", three, [](L& l) { l.deleteTime(6, 2); }, three},
        {"not finite", three, [](L& l) { l.insertTime(nan, 2); }, three},
        {"negative duration", three, [](L& l) { l.insertTime(1, -2); }, three},
    });
}

// A continuous lane runs straight between points, so edits have to pin the interpolated values at
// the ends of the span to keep the shape outside it.
TEST(ContinuousTimeEditing, InsertDeleteAndClear)
{
    using L = DoubleTimepoints;
    // On the ramp the value equals the time, which makes a pinned value easy to check: inserting 3
    // at 5 gives 5 at both 5 and 8, and the end moves to 13.
    const std::vector<DoubleTimepoint> ramp = {{0, 0}, {10, 10}};
    // The peak has the value 2 at both 2 and 6, on either side of its top.
    const std::vector<DoubleTimepoint> peak = {{0, 0}, {4, 4}, {8, 0}};
    // Deleting 2..6 from the peak pins the value before the cut and the value after it, both at
    // time 2. They are kept as two points even though both are 2 here. Deleting 6..12 shows them
    // differing: 2 at the cut, then 0, the value held after the last point.
    runEdits<L>({
        {"insert holds the value",
         ramp,
         [](L& l) { l.insertTime(5, 3); },
         {{0, 0}, {5, 5}, {8, 5}, {13, 10}}},
        {"insert at a point",
         {{0, 0}, {5, 5}, {10, 10}},
         [](L& l) { l.insertTime(5, 3); },
         {{0, 0}, {5, 5}, {8, 5}, {13, 10}}},
        {"insert at the last point", ramp, [](L& l) { l.insertTime(10, 3); }, ramp},
        // The value after a step holds over the inserted span, wherever the
        // step is.
        {"insert at an inner step",
         {{0, 0}, {5, 2}, {5, 8}, {10, 10}},
         [](L& l) { l.insertTime(5, 3); },
         {{0, 0}, {5, 2}, {5, 8}, {8, 8}, {13, 10}}},
        {"insert at a step at the first point",
         {{0, 2}, {0, 8}, {10, 10}},
         [](L& l) { l.insertTime(0, 3); },
         {{0, 2}, {0, 8}, {3, 8}, {13, 10}}},
        {"delete jumps to the value at the end",
         peak,
         [](L& l) { l.deleteTime(2, 6); },
         {{0, 0}, {2, 2}, {2, 2}, {4, 0}}},
        {"delete past the last point",
         peak,
         [](L& l) { l.deleteTime(6, 12); },
         {{0, 0}, {4, 4}, {6, 2}, {6, 0}}},
        {"delete after the last point", peak, [](L& l) { l.deleteTime(8, 9); }, peak},
        {"clear runs straight", peak, [](L& l) { l.clearTimeRange(2, 6); }, {{0, 0}, {2, 2}, {6, 2}, {8, 0}}},
        {"clear after the last point", peak, [](L& l) { l.clearTimeRange(9, 12); }, peak},
        {"empty list", {}, [](L& l) { l.deleteTime(0, 4); }, {}},
    });
}

// An int lane, like a range lane, reads the earlier of two points at one
// time, yet after the step it runs from the later: that is the value the
// inserted span holds.
TEST(ContinuousTimeEditing, AnIntLaneHoldsTheValueAfterAStep)
{
    using L = IntTimepoints;
    // At the step the inserted span must hold 8 from 5 to 8. Reading the lane's value at 5 would
    // give 2, and the lane would drop back for the length of the insertion.
    runEdits<L>({
        {"insert at an inner step",
         {{0, 0}, {5, 2}, {5, 8}, {10, 10}},
         [](L& l) { l.insertTime(5, 3); },
         {{0, 0}, {5, 2}, {5, 8}, {8, 8}, {13, 10}}},
        {"insert between points",
         {{0, 0}, {10, 10}},
         [](L& l) { l.insertTime(5, 3); },
         {{0, 0}, {5, 5}, {8, 5}, {13, 10}}},
    });
}

// Triggers have no value to hold, so nothing is pinned: points in the span go, later ones move,
// and no new ones appear.
TEST(TriggerTimeEditing, InsertDeleteAndClear)
{
    using L = TriggerTimepoints;
    // Builds triggers from their times alone, leaving the value at its default.
    const auto at = [](std::initializer_list<double> times) {
        std::vector<TriggerTimepoint> points;
        for (double t : times)
            points.push_back({t, {}});
        return points;
    };
    // The start of a span is exclusive and the end inclusive. Deleting 4..6 therefore keeps the
    // trigger at 4, drops the one at 6, and moves 8 to 6.
    runEdits<L>({
        {"insert", at({4, 6, 8}), [](L& l) { l.insertTime(4, 2); }, at({4, 8, 10})},
        {"clear keeps start, drops end", at({4, 6, 8}), [](L& l) { l.clearTimeRange(4, 8); }, at({4})},
        {"clear to beyond the last", at({4, 6, 8}), [](L& l) { l.clearTimeRange(5, 20); }, at({4})},
        {"delete", at({4, 6, 8}), [](L& l) { l.deleteTime(4, 6); }, at({4, 6})},
        {"delete a span without triggers", at({4, 8}), [](L& l) { l.deleteTime(5, 7); }, at({4, 6})},
        {"delete to beyond the last", at({4, 6, 8}), [](L& l) { l.deleteTime(5, 20); }, at({4})},
        {"delete after the last", at({4, 6, 8}), [](L& l) { l.deleteTime(8, 9); }, at({4, 6, 8})},
    });
}

// A clipping as the selection writes it: the range of a source list inside
// an "automation-clipping" element.
template <class List>
automationtest::ParsedXml clipping(const List& source, double start, double end)
{
    // The written range counts its times from start, so a paste only has to add the target time.
    // The outer element is the root that replaceRangeFromXml gets, with the list's own element
    // inside it.
    return parseXml("<automation-clipping>" +
                    writtenXml([&](XmlWriter& w) { source.writeRangeXml(w, start, end); }) +
                    "</automation-clipping>");
}

// The arguments after the clipping are the start and end of the replaced span and the clipping's
// length. Points after the span move by length - (end - start).
TEST(PasteSplicing, EachFamilyTakesTheClippingOverTheSpan)
{
    {
        // The pasted start value takes over at 3; the old value at 5 goes on at 7.
        BoolTimepoints source;
        setPoints(source, {{0, T}, {2, F}});
        BoolTimepoints target;
        setPoints(target, {{0, F}, {10, T}});
        // Later points move by 4 - (5 - 3) = 2, so 10 becomes 12. The source's change at 2 lands
        // at 3 + 2 = 5.
        EXPECT_TRUE(target.replaceRangeFromXml(clipping(source, 0, 4).root, 3, 5, 4));
        EXPECT_EQ(pointsOf(target), (std::vector<BoolTimepoint>{{0, F}, {3, T}, {5, F}, {7, F}, {12, T}}));
    }
    {
        // The pins and the pasted boundary points stay: steps at 3 and 7.
        DoubleTimepoints source;
        setPoints(source, {{0, 0}, {4, 4}, {8, 0}});
        DoubleTimepoints target;
        setPoints(target, {{0, 0}, {10, 10}});
        // The copy of 2..6 holds 2, 4, 2 at 0, 2, 4 and lands at 3, 5, 7. The old ramp's values 3
        // and 5 are pinned outside it, giving the pair 3, 2 at time 3 and the pair 2, 5 at time 7.
        EXPECT_TRUE(target.replaceRangeFromXml(clipping(source, 2, 6).root, 3, 5, 4));
        EXPECT_EQ(pointsOf(target),
                  (std::vector<DoubleTimepoint>{{0, 0}, {3, 3}, {3, 2}, {5, 4}, {7, 2}, {7, 5}, {12, 10}}));
    }
    {
        // The clipping's boundary triggers are dropped.
        TriggerTimepoints source;
        setPoints(source, {{10, {}}, {11, {}}});
        TriggerTimepoints target;
        setPoints(target, {{1, {}}, {4, {}}, {6, {}}, {9, {}}});
        // The copied triggers at 10 and 11 lie 1 and 2 after the copy's start and land at 4 and 5.
        // The old ones at 4 and 6 are replaced, and 9 moves by 3 - 4 = -1 to 8.
        EXPECT_TRUE(target.replaceRangeFromXml(clipping(source, 9, 12).root, 3, 7, 3));
        EXPECT_EQ(pointsOf(target), (std::vector<TriggerTimepoint>{{1, {}}, {4, {}}, {5, {}}, {8, {}}}));
    }
    {
        // Pasting into a zero-length span inserts time.
        DoubleTimepoints source;
        setPoints(source, {{0, 7}, {2, 7}});
        DoubleTimepoints target;
        setPoints(target, {{0, 0}, {10, 10}});
        // With nothing to replace, the old value 4 is pinned on both sides of the pasted 7s, and
        // the end moves by the full length, from 10 to 12.
        EXPECT_TRUE(target.replaceRangeFromXml(clipping(source, 0, 2).root, 4, 4, 2));
        EXPECT_EQ(pointsOf(target),
                  (std::vector<DoubleTimepoint>{{0, 0}, {4, 4}, {4, 7}, {6, 7}, {6, 4}, {12, 10}}));
    }
}

// A trigger span is (start, end] for every edit: clearing and deleting drop
// the trigger at the end and keep the one at the start, and so do the
// copied range and the paste that takes it over a span.
TEST(PasteSplicing, CopiedTriggersAreTheOnesAfterTheStartUpToTheEnd)
{
    using Times = std::vector<double>;
    struct Case
    {
        const char* what;
        Times source;
        // The range taken from the source; its length is also the length of the paste.
        double copyStart, copyEnd;
        Times target;
        // The span replaced in the target. Equal ends make the paste a pure insertion.
        double pasteStart, pasteEnd;
        Times after;
    };
    // In the second row the copy of 0..4 takes the beats at 2 and 4 but not the one at 0. Pasted
    // over 4..8 they land at 6 and 8, while the target's own beat at 4 stays because it is the
    // start of the span. Including both ends would double that beat, and excluding both would lose
    // the one at 8.
    const Case cases[] = {
        {"pasted over the span it came from, the lane stays as it was",
         {8, 10, 12},
         8,
         12,
         {8, 10, 12},
         8,
         12,
         {8, 10, 12}},
        {"beats copied onto the next bars keep the beat that ends them",
         {0, 2, 4, 6, 8},
         0,
         4,
         {0, 2, 4, 6, 8},
         4,
         8,
         {0, 2, 4, 6, 8}},
        {"a trigger at the end of the copy lands at the end of the paste", {4, 8}, 4, 8, {}, 20, 20, {24}},
        {"triggers at the copy's start stay behind", {4, 4, 6}, 4, 8, {}, 0, 0, {2}},
        {"several at the end all come along", {6, 8, 8}, 4, 8, {30}, 0, 0, {2, 4, 4, 34}},
    };
    const auto triggersAt = [](const Times& times) {
        std::vector<TriggerTimepoint> points;
        for (double t : times)
            points.push_back({t, {}});
        return points;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TriggerTimepoints source;
        setPoints(source, triggersAt(c.source));
        TriggerTimepoints target;
        setPoints(target, triggersAt(c.target));
        // The temporary clipping lives until the whole call has finished, so its root can be
        // passed on directly.
        EXPECT_TRUE(target.replaceRangeFromXml(clipping(source, c.copyStart, c.copyEnd).root, c.pasteStart,
                                               c.pasteEnd, c.copyEnd - c.copyStart));
        EXPECT_EQ(pointsOf(target), triggersAt(c.after));
    }
}

// Pastes over spans whose ends are not whole ticks, and over huge times:
// the moved points and the pasted run are rounded separately, and neither
// may lose points or leave the list out of order for it.
struct FractionalPaste
{
    const char* name;
    double first; // the lanes hold points at 0, first and second
    double second;
    // The replaced span. It may be empty, and its ends may fall on a point, between points or
    // after the last one.
    double start;
    double end;
    // The length of the clipping, chosen apart from the length of the span, so later points may
    // move either way.
    double duration;
};

// In the first row the span of 41.39 shrinks to 0.62, so the point at 200 moves by -40.77 to
// 159.23. Near 1e15 doubles are 0.125 apart and near 1e17 they are 16 apart, so in those rows
// fractions in the inputs and the sums are rounded away visibly.
const FractionalPaste fractionalPastes[] = {
    {"a fraction of a tick over a point", 100, 200, 78.7, 120.09, 0.62},
    {"tenths", 0.3, 0.7, 0.1, 0.35, 0.2},
    {"longer than the span", 50, 150, 33.3, 66.6, 99.9},
    {"an empty span between points", 40.4, 80.8, 42.42, 42.42, 1.01},
    {"an empty span at a point", 100, 200, 100, 100, 0.7},
    {"a span ending at a point", 100, 200, 12.5, 100, 3.3},
    {"negative times", -5, 3, -7.3, -2.1, 1.9},
    {"after the last point", 100, 200, 250.5, 260.25, 3.3},
    {"near 1e15", 1e15 + 0.5, 1e15 + 9.75, 1e15 + 0.25, 1e15 + 3.3, 2.6},
    {"from a tenth to 1e17", 1, 1e17 + 64, 0.1, 1e17, 0.5},
    {"a huge paste", 10, 20, 5.5, 6.25, 1e16 + 0.5},
};

// Two times that differ by no more than the rounding of the paste's largest time.
double pasteTolerance(const FractionalPaste& c)
{
    // The 1.0 keeps the tolerance from shrinking below the rounding of numbers around one when all
    // times are small.
    const double largest = std::max({std::abs(c.first), std::abs(c.second), std::abs(c.start),
                                     std::abs(c.end), std::abs(c.duration), 1.0});
    // Four times the gap to the next larger double. For times around 1e17 the gap is 16, which
    // allows 64; for times around 200 it allows about 1e-13.
    return 4.0 * (std::nextafter(largest, std::numeric_limits<double>::infinity()) - largest);
}

// Values compare exactly, but for interpolated doubles.
inline void expectSameValue(double actual, double expected)
{
    // This overload wins over the template below for doubles, because a plain function is
    // preferred when both match equally well.
    EXPECT_NEAR(actual, expected, 1e-9);
}
template <class Value>
void expectSameValue(const Value& actual, const Value& expected)
{
    EXPECT_EQ(actual, expected);
}

// Compares values and times separately, since only times may be off by the rounding of the paste.
template <class List>
void expectPasted(const List& list, const std::vector<typename List::Point>& expected, double tolerance)
{
    const auto actual = pointsOf(list);
    // Stops here on a different count, as the loop would otherwise index past the end of expected.
    // It leaves only this helper, not the calling test.
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        expectSameValue(actual[i].value, expected[i].value);
        EXPECT_NEAR(actual[i].time, expected[i].time, tolerance);
        // Order is checked without a tolerance: two neighbours can each be close enough to their
        // expected time and still be swapped. Equal times are allowed, since steps need them.
        if (i > 0) {
            EXPECT_LE(actual[i - 1].time, actual[i].time);
        }
    }
}

// The moved points land at their time + duration - (end - start).
template <class Point>
void appendMovedTail(const std::vector<Point>& before, const FractionalPaste& c, std::vector<Point>& expected)
{
    // Strictly after the end, because a point exactly there belongs to the replaced span. Its
    // value is carried on by the closing pin instead.
    for (const Point& p : before)
        if (p.time > c.end)
            expected.push_back({p.time + (c.duration - (c.end - c.start)), p.value});
}

// The value a lane holds on with after t: the last point exactly at t, else its value at t.
template <class List>
typename List::Value valueGoingOnAt(const List& list, double t)
{
    // With points 2 and 8 both at time 5, the last index gives 8, the value the lane runs on from.
    // An index of -1 means that t lies before the first point.
    const int32_t last = list.indexOfLastPointAtOrBefore(t);
    return last >= 0 && list.pointTime(last) == t ? list.point(last).value : list.valueAt(t);
}

TEST(PasteSplicing, FractionalAndHugeTimesLoseNothing)
{
    // For each row a bool, a double and a trigger lane get the same paste, as the three families
    // differ in what they pin at the ends.
    for (const FractionalPaste& c : fractionalPastes) {
        SCOPED_TRACE(c.name);
        const double half = c.duration / 2;
        // Generic, so that it takes a source list of any of the three types.
        const auto parseClipping = [&](const auto& source) { return clipping(source, 0, c.duration); };
        {
            BoolTimepoints source;
            setPoints(source, {{0, T}, {half, F}});
            const auto clip = parseClipping(source);
            BoolTimepoints lane;
            setPoints(lane, {{0, F}, {c.first, T}, {c.second, F}});
            // Read back from the lane instead of written out, because first is negative in one row
            // and the expectation has to follow the lane's own order.
            const auto before = pointsOf(lane);
            std::vector<BoolTimepoint> expected;
            for (const auto& p : before)
                if (p.time < c.start)
                    expected.push_back(p);
            expected.push_back({c.start, T});
            expected.push_back({c.start + half, F});
            // Must be read before the paste, while the lane still holds the old points at the end
            // of the span.
            expected.push_back({c.start + c.duration, valueGoingOnAt(lane, c.end)});
            appendMovedTail(before, c, expected);
            ListSpy spy(lane);
            const int32_t revision = lane.revision();
            EXPECT_TRUE(lane.replaceRangeFromXml(clip.root, c.start, c.end, c.duration));
            expectPasted(lane, expected, pasteTolerance(c));
            EXPECT_EQ(lane.revision() - revision, static_cast<int32_t>(spy.events.size()));
        }
        {
            DoubleTimepoints source;
            setPoints(source, {{0, 1}, {half, 5}, {c.duration, 2}});
            const auto clip = parseClipping(source);
            DoubleTimepoints lane;
            setPoints(lane, {{0, 0}, {c.first, 10}, {c.second, -10}});
            const auto before = pointsOf(lane);
            std::vector<DoubleTimepoint> expected;
            for (const auto& p : before)
                if (p.time < c.start)
                    expected.push_back(p);
            // The old value at the start closes the part before the paste, and the pasted run then
            // begins at the same time. The same happens in reverse at the end, so both ends give
            // two points at one time.
            expected.push_back({c.start, lane.valueAt(c.start)});
            expected.push_back({c.start, 1});
            expected.push_back({c.start + half, 5});
            expected.push_back({c.start + c.duration, 2});
            expected.push_back({c.start + c.duration, valueGoingOnAt(lane, c.end)});
            appendMovedTail(before, c, expected);
            EXPECT_TRUE(lane.replaceRangeFromXml(clip.root, c.start, c.end, c.duration));
            expectPasted(lane, expected, pasteTolerance(c));
        }
        {
            TriggerTimepoints source;
            // Only the trigger in the middle counts. The ends of the copied range hold no trigger
            // of the source, so nothing is expected there.
            setPoints(source, {{half, {}}});
            const auto clip = parseClipping(source);
            TriggerTimepoints lane;
            setPoints(lane, {{0, {}}, {c.first, {}}, {c.second, {}}});
            const auto before = pointsOf(lane);
            std::vector<TriggerTimepoint> expected;
            // Unlike the other lanes, a trigger exactly at the start is outside the span and
            // stays, hence the comparison that includes it.
            for (const auto& p : before)
                if (p.time <= c.start)
                    expected.push_back(p);
            expected.push_back({c.start + half, {}});
            appendMovedTail(before, c, expected);
            EXPECT_TRUE(lane.replaceRangeFromXml(clip.root, c.start, c.end, c.duration));
            expectPasted(lane, expected, pasteTolerance(c));
        }
    }
}

// What truly cannot be placed, because a moved or pasted time would pass the
// largest double, is refused before anything changes.
TEST(PasteSplicing, TimesBeyondTheLargestDoubleAreRefused)
{
    // Half the largest double: a single time of this size is finite, but adding 1.5 times as much
    // overflows.
    const double big = std::numeric_limits<double>::max() / 2;
    struct Case
    {
        const char* name;
        double start;
        double end;
        double duration;
    };
    // In the first row end - start is 1.5 times the largest double and becomes infinite. In the
    // second, the point at big would move to about 1.25 times the largest double.
    const Case cases[] = {
        {"a span wider than the largest double", -1.5 * big, 1.5 * big, 1},
        {"later points pushed past it", 0, 1, 1.5 * big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sources match their clipping's length, so the clippings themselves are well formed.
        DoubleTimepoints doubleSource;
        setPoints(doubleSource, {{0, 1}, {c.duration, 2}});
        BoolTimepoints boolSource;
        setPoints(boolSource, {{0, T}, {c.duration, F}});
        TriggerTimepoints triggerSource;
        setPoints(triggerSource, {{c.duration / 2, {}}});

        // The point at big is the one that the second row would push out of range.
        const std::vector<DoubleTimepoint> doubles = {{0, 0}, {10, 1}, {big, 2}};
        DoubleTimepoints lane;
        setPoints(lane, doubles);
        const int32_t revision = lane.revision();
        ListSpy spy(lane);
        // Neither a partial change nor a notification may be left behind, so points, revision and
        // events are all checked.
        EXPECT_FALSE(
            lane.replaceRangeFromXml(clipping(doubleSource, 0, c.duration).root, c.start, c.end, c.duration));
        EXPECT_EQ(pointsOf(lane), doubles);
        EXPECT_EQ(lane.revision(), revision);
        EXPECT_TRUE(spy.events.empty());

        const std::vector<BoolTimepoint> bools = {{0, F}, {10, T}, {big, F}};
        BoolTimepoints boolLane;
        setPoints(boolLane, bools);
        EXPECT_FALSE(boolLane.replaceRangeFromXml(clipping(boolSource, 0, c.duration).root, c.start, c.end,
                                                  c.duration));
        EXPECT_EQ(pointsOf(boolLane), bools);

        const std::vector<TriggerTimepoint> triggers = {{10, {}}, {big, {}}};
        TriggerTimepoints triggerLane;
        setPoints(triggerLane, triggers);
        EXPECT_FALSE(triggerLane.replaceRangeFromXml(clipping(triggerSource, 0, c.duration).root, c.start,
                                                     c.end, c.duration));
        EXPECT_EQ(pointsOf(triggerLane), triggers);
    }
}

// The clipboard may have been written by another program: a clipping that
// does not fit is refused before anything changes.
TEST(PasteSplicing, AClippingThatDoesNotMatchIsRefused)
{
    // The clipping is raw text here, as writeRangeXml would not produce these forms.
    struct Case
    {
        const char* name;
        std::string clipping;
        double duration;
    };
    // The expected element is double-timepoints except in the first two rows. With a length of 4,
    // the time 9 lies beyond the clipping and -1 before it. The last two rows have readable points
    // and fail on the length alone.
    const Case cases[] = {
        {"another list type",
         "<automation-clipping><bool-timepoints>0 1\n4 0\n</bool-timepoints></automation-clipping>", 4},
        {"no element", "<automation-clipping/>", 4},
        {"a single point",
         "<automation-clipping><double-timepoints>0 1</double-timepoints></automation-clipping>", 4},
        {"nothing readable",
         "<automation-clipping><double-timepoints>x y</double-timepoints></automation-clipping>", 4},
        {"beyond its length",
         "<automation-clipping><double-timepoints>0 1\n9 2</double-timepoints></automation-clipping>", 4},
        {"before zero",
         "<automation-clipping><double-timepoints>-1 1\n4 2</double-timepoints></automation-clipping>", 4},
        {"negative length",
         "<automation-clipping><double-timepoints>0 1\n0 2</double-timepoints></automation-clipping>", -1},
        {"length not finite",
         "<automation-clipping><double-timepoints>0 1\n4 2</double-timepoints></automation-clipping>", nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseXml(c.clipping);
        const std::vector<DoubleTimepoint> before = {{0, 0}, {10, 10}};
        DoubleTimepoints doubles;
        setPoints(doubles, before);
        BoolTimepoints bools;
        setPoints(bools, {{0, F}, {10, T}});
        TriggerTimepoints triggers;
        setPoints(triggers, {{1, {}}});
        ListSpy spy(doubles);
        const int32_t revision = doubles.revision();
        EXPECT_FALSE(doubles.replaceRangeFromXml(parsed.root, 2, 6, c.duration));
        EXPECT_EQ(pointsOf(doubles), before);
        EXPECT_EQ(doubles.revision(), revision);
        EXPECT_TRUE(spy.events.empty());
        // The first row is a proper bool clipping, so a bool lane is not expected to refuse it.
        if (std::string(c.name) != "another list type") {
            EXPECT_FALSE(bools.replaceRangeFromXml(parsed.root, 2, 6, c.duration));
            EXPECT_EQ(bools.pointCount(), 2);
        }
        EXPECT_FALSE(triggers.replaceRangeFromXml(parsed.root, 2, 6, c.duration));
        EXPECT_EQ(triggers.pointCount(), 1);
    }
}

} // namespace
