/*
 * Checks time-ordered point lists through searches, edits by index, silent edits, a drag modifier
 * and span erasers used while recording. A typical test fills a list, attaches a ListSpy, edits,
 * and then compares three things: the points, the revision counter, and the events and mementos
 * the spy collected. The spy is attached after the setup, so what it holds comes from the edits
 * under test. Edits that notify move the revision, silent ones leave both alone, and the recording
 * helpers move the revision without an event.
 */
#include "AutomationTestSupport.h"
#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/IntTimepoints.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using automationtest::ListSpy;
using automationtest::pointsOf;
using automationtest::setPoints;
using Memento = IntTimepoints::TimepointMemento;

TEST(TimepointListSearch, EqualTimesAndTheFiveSearches)
{
    // With the fourth point at time 4 inserted, the times are 0, 4, 4, 4, 4, 8 at indices 0 to 5,
    // which is what the expectations below index into.
    IntTimepoints list;
    // An empty list has no last point and reports time 0 instead.
    EXPECT_EQ(list.lastPointTime(), 0.0);
    setPoints(list, {{0, 0}, {4, 1}, {4, 2}, {4, 3}, {8, 4}});

    // A point inserted at a time three points already have goes fourth.
    EXPECT_EQ(list.insertPoint(IntTimepoint{4, 9}), 4);
    EXPECT_EQ(list.point(4).value, 9);

    // One query time with the index each search must return; -1 stands for "no such point".
    struct Case
    {
        double t;
        int32_t lastBefore, at, firstAfter, firstAtOrAfter, lastAtOrBefore;
    };
    // The row for t = 4 tells the searches apart: the last point before is 0, an exact match gives
    // the first of the equal points (1), the first after is 5, and at-or-before gives the last of
    // the equal points (4).
    const Case cases[] = {
        {-1, -1, -1, 0, 0, -1}, {0, -1, 0, 1, 0, 0}, {2, 0, -1, 1, 1, 0},
        {4, 0, 1, 5, 1, 4},     {8, 4, 5, -1, 5, 5}, {9, 5, -1, -1, -1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(list.indexOfLastPointBefore(c.t), c.lastBefore);
        EXPECT_EQ(list.indexOfPointAt(c.t), c.at);
        EXPECT_EQ(list.indexOfFirstPointAfter(c.t), c.firstAfter);
        EXPECT_EQ(list.indexOfFirstPointAtOrAfter(c.t), c.firstAtOrAfter);
        EXPECT_EQ(list.indexOfLastPointAtOrBefore(c.t), c.lastAtOrBefore);
    }
    EXPECT_EQ(timepointUpperBound(list, 4.0), 5);
    // Past the last point the upper bound is the point count, 6, where indexOfFirstPointAfter
    // gives -1 for the same time. The result can therefore serve directly as an insertion index.
    EXPECT_EQ(timepointUpperBound(list, 8.0), 6);
    EXPECT_EQ(list.lastPointTime(), 8.0);
}

TEST(TimepointListEdits, EachEditNotifiesOnceWithThePreviousRevision)
{
    IntTimepoints list;
    setPoints(list, {{0, 0}, {4, 1}, {8, 2}});
    // The revision is read after the setup, so the checks below don't depend on how far setPoints
    // moved it.
    const int32_t start = list.revision();
    ListSpy spy(list);

    // With false as the flag the list picks the next revision itself and the 0 is ignored. The
    // points go from (0,0) (4,1) (8,2) to (0,0) (5,10) (8,2) here, then to (5,10) (8,2) (9,20),
    // where the target index 2 counts positions after the point has been taken out.
    list.updateAndReorderPoint(1, 1, Memento({5, 10}), false, 0);
    list.updateAndReorderPoint(0, 2, Memento({9, 20}), false, 0);
    list.updatePoint(0, Memento({5, 11}), false, 0);
    list.deletePoint(1, false, 0);
    EXPECT_EQ(pointsOf(list), (std::vector<IntTimepoint>{{5, 11}, {9, 20}}));

    ASSERT_EQ(spy.events.size(), 4u);
    EXPECT_EQ(spy.events[0].kind, "changed"); // equal indices: not "reordered"
    EXPECT_EQ(spy.events[1].kind, "reordered");
    // A reorder event carries the new index first and the old index second.
    EXPECT_EQ(spy.events[1].first, 2);
    EXPECT_EQ(spy.events[1].second, 0);
    EXPECT_EQ(spy.events[2].kind, "changed");
    EXPECT_EQ(spy.events[3].kind, "removed");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(spy.events[static_cast<std::size_t>(i)].previousRevision, start + i);
    // Four edits, four steps: each event named the revision just before its own edit, so the chain
    // has no gaps.
    EXPECT_EQ(list.revision(), start + 4);

    // The mementos hold the points as they were before each edit.
    const auto old = [&](std::size_t i) { return static_cast<const Memento&>(*spy.mementos[i]).point(); };
    EXPECT_EQ(old(0), (IntTimepoint{4, 1}));
    EXPECT_EQ(old(1), (IntTimepoint{0, 0}));
    EXPECT_EQ(old(2), (IntTimepoint{5, 10}));
    EXPECT_EQ(old(3), (IntTimepoint{8, 2}));
}

TEST(TimepointListEdits, GivenRevisionIsTakenAndTheNotificationCarriesTheOldOne)
{
    IntTimepoints list;
    list.insertPoint(IntTimepoint{0, 0});
    list.insertPoint(IntTimepoint{1, 1});
    // A new list starts at revision 0 and each of the two insertions adds one.
    ASSERT_EQ(list.revision(), 2);
    ListSpy spy(list);
    // With true as the flag the list takes the revision it is given, so it jumps from 2 to 7
    // instead of going to 3.
    list.updatePoint(1, Memento({1, 5}), true, 7);
    EXPECT_EQ(list.revision(), 7);
    ASSERT_EQ(spy.events.size(), 1u);
    EXPECT_EQ(spy.events[0].previousRevision, 2);
}

// An undo replays the inverse edit with the revision from before, so the
// list returns to both its points and its revision.
TEST(TimepointListEdits, RangeEditsReplayBackwardsLikeUndo)
{
    DoubleTimepoints list;
    setPoints(list, {{0, 0}, {2, 1}, {4, 2}, {6, 3}});
    const auto before = pointsOf(list);
    ListSpy spy(list);

    // Both ends of the index range are included, so the points at times 2 and 4 go.
    list.deletePointRange(1, 2, false, 0);
    ASSERT_EQ(spy.events.size(), 1u);
    EXPECT_EQ(spy.events[0].kind, "deleted");
    EXPECT_EQ(pointsOf(list), (std::vector<DoubleTimepoint>{{0, 0}, {6, 3}}));

    // The insertion works from a clone, apart from the memento the spy keeps.
    const auto range = spy.rangeMementos[0]->clone();
    const auto inserted =
        list.insertPointRange(*range, spy.events[0].first, true, spy.events[0].previousRevision);
    // The result is the first and last index of the inserted run, not an index and a count.
    EXPECT_EQ(inserted, (std::pair<int32_t, int32_t>{1, 2}));
    EXPECT_EQ(pointsOf(list), before);
    EXPECT_EQ(list.revision(), spy.events[0].previousRevision);

    // Indices 2 and 3 move by 10, from times 4 and 6 to 14 and 16, while the points before them
    // stay.
    list.shiftPointRange(2, 3, 10.0, false, 0);
    EXPECT_EQ(list.pointTime(2), 14.0);
    EXPECT_EQ(list.pointTime(3), 16.0);
    EXPECT_EQ(spy.events.back().kind, "shifted");

    // last < first does nothing at all; silent edits leave the revision.
    const int32_t revision = list.revision();
    const std::size_t events = spy.events.size();
    // The points are now at times 0, 2, 14 and 16. The empty range changes nothing, the erase
    // drops time 0, and the move takes the point at time 2 to index 2 as (20,7).
    list.deletePointRange(2, 1, false, 0);
    list.erasePointSilently(0);
    list.movePointSilently(0, 2, DoubleTimepoints::TimepointMemento({20, 7}));
    EXPECT_EQ(pointsOf(list), (std::vector<DoubleTimepoint>{{14, 2}, {16, 3}, {20, 7}}));
    // Clearing is silent as well: the revision and event count saved above must still match.
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.revision(), revision);
    EXPECT_EQ(spy.events.size(), events);
}

// Undo commands and documents name points by index, and the points may be
// gone: such edits change nothing and say nothing.
TEST(TimepointListEdits, InvalidIndicesAreRefused)
{
    IntTimepoints list;
    setPoints(list, {{0, 0}, {4, 1}});
    const auto before = pointsOf(list);
    const int32_t revision = list.revision();
    ListSpy spy(list);
    const Memento point({2, 5});
    IntTimepoints::TimepointRangeMemento range({{1, 1}});

    // With two points, indices 0 and 1 name points and 0 to 2 are valid for insertion. A range
    // that is only partly valid is refused whole: deleting 1 to 2 must leave point 1 in place
    // rather than clip the range.
    const std::function<void()> edits[] = {
        [&] { EXPECT_EQ(list.insertPointAtIndex(3, point, false, 0), -1); },
        [&] { EXPECT_EQ(list.insertPointAtIndex(-1, point, false, 0), -1); },
        [&] { list.updatePoint(2, point, false, 0); },
        [&] { list.updateAndReorderPoint(0, 2, point, false, 0); },
        [&] { list.updateAndReorderPoint(-1, 0, point, false, 0); },
        [&] { list.deletePoint(2, false, 0); },
        [&] { list.deletePointRange(1, 2, false, 0); },
        [&] { list.deletePointRange(-1, 0, false, 0); },
        [&] { list.shiftPointRange(0, 5, 1.0, false, 0); },
        [&] { EXPECT_EQ(list.insertPointRange(range, 3, false, 0).first, -1); },
        [&] { list.erasePointSilently(2); },
        [&] { list.movePointSilently(0, 2, point); },
    };
    // The edits share one list and are checked together afterwards, which works because none of
    // them may change it.
    for (const auto& edit : edits)
        edit();
    EXPECT_EQ(pointsOf(list), before);
    EXPECT_EQ(list.revision(), revision);
    EXPECT_TRUE(spy.events.empty());

    // The end is a valid insertion index.
    EXPECT_EQ(list.insertPointAtIndex(2, point, false, 0), 2);
}

TEST(TimepointListEdits, AMementoOfAnotherListTypeIsAProgrammingError)
{
    IntTimepoints list;
    // The call compiles because insertPoint accepts mementos of other list types, so the mismatch
    // can only be caught at run time. The second argument is a pattern the dying process's error
    // output must match.
    EXPECT_DEATH(list.insertPoint(DoubleTimepoints::TimepointMemento({1, 1})), "TimepointMemento");
}

TEST(TimepointModifier, CommitDescribesTheWholeDrag)
{
    IntTimepoints list;
    setPoints(list, {{0, 0}, {4, 4}, {8, 8}});
    ListSpy spy(list);
    int32_t revision = list.revision();

    {
        // A point created by the drag and removed again leaves no trace.
        IntTimepoints::TimepointModifier modifier(list, 6.0);
        // A double as the second argument creates a point at that time. Time 6 falls between (4,4)
        // and (8,8), so the new point gets index 2 and the interpolated value 6.
        EXPECT_EQ(modifier.currentIndex(), 2);
        EXPECT_EQ(modifier.point(), (IntTimepoint{6, 6}));
        modifier.setRemoved(true);
        modifier.commit();
        EXPECT_EQ(list.pointCount(), 3);
        EXPECT_EQ(list.revision(), revision);
        EXPECT_TRUE(spy.events.empty());
    }
    {
        // Dragging an existing point past another reorders it, once.
        IntTimepoints::TimepointModifier modifier(list, 0);
        // The integer passed above selects an existing point by index. The first step carries it
        // past (4,4) to index 1, the second past (8,8) to index 2, and neither is announced before
        // the commit.
        modifier.setPoint({5, 1});
        modifier.setPoint({9, 2});
        EXPECT_EQ(modifier.currentIndex(), 2);
        EXPECT_EQ(list.revision(), revision);
        modifier.commit();
        EXPECT_EQ(pointsOf(list), (std::vector<IntTimepoint>{{4, 4}, {8, 8}, {9, 2}}));
        ASSERT_EQ(spy.events.size(), 1u);
        EXPECT_EQ(spy.events[0].kind, "reordered");
        EXPECT_EQ(spy.events[0].first, 2);
        EXPECT_EQ(spy.events[0].second, 0);
        EXPECT_EQ(spy.events[0].previousRevision, revision);
        // The memento holds the point from before the drag, not the intermediate (5,1), so one
        // undo step takes back the whole drag.
        EXPECT_EQ(static_cast<const Memento&>(*spy.mementos[0]).point(), (IntTimepoint{0, 0}));
        EXPECT_EQ(list.revision(), ++revision);
    }
    {
        // A new point that stays is a creation at its final index.
        IntTimepoints::TimepointModifier modifier(list, 1.0);
        // The point started at index 0 for time 1. At time 8 it lands after the point already
        // there, giving index 2, and the event names that index alone.
        modifier.setPoint({8, 3});
        modifier.commit();
        EXPECT_EQ(pointsOf(list), (std::vector<IntTimepoint>{{4, 4}, {8, 8}, {8, 3}, {9, 2}}));
        EXPECT_EQ(spy.events.back().kind, "created");
        EXPECT_EQ(spy.events.back().first, 2);
    }
    {
        // An existing point removed by the drag is a removal at its first index.
        IntTimepoints::TimepointModifier modifier(list, 1);
        // The drag first carries the point to index 0. The event must still say index 1 with the
        // memento (8,8), since observers were never told of the move.
        modifier.setPoint({0, 8});
        modifier.setRemoved(true);
        modifier.commit();
        EXPECT_EQ(pointsOf(list), (std::vector<IntTimepoint>{{4, 4}, {8, 3}, {9, 2}}));
        EXPECT_EQ(spy.events.back().kind, "removed");
        EXPECT_EQ(spy.events.back().first, 1);
        EXPECT_EQ(static_cast<const Memento&>(*spy.mementos.back()).point(), (IntTimepoint{8, 8}));
    }
}

TEST(TimepointListRecording, HelpersEraseTheirSpansAndOnlyMoveTheRevision)
{
    // One erase call, with the times that must be left from the starting times 0, 2, 2, 4, 6.
    struct Case
    {
        const char* name;
        std::function<void(DoubleTimepoints&)> erase;
        std::vector<double> remaining;
    };
    // The cases differ in which boundary is included: [2, 4) takes both points at 2 and keeps 4,
    // while (2, 4] does the reverse. The span (0, 1] holds no point.
    const Case cases[] = {
        {"half open [2, 4)", [](DoubleTimepoints& l) { l.eraseTimepointsInHalfOpenSpan(2, 4); }, {0, 4, 6}},
        {"closed [2, 4]", [](DoubleTimepoints& l) { l.eraseTimepointsInClosedSpan(2, 4); }, {0, 6}},
        {"closed [2, 2]", [](DoubleTimepoints& l) { l.eraseTimepointsInClosedSpan(2, 2); }, {0, 4, 6}},
        {"after up to (2, 4]", [](DoubleTimepoints& l) { l.eraseTimepointsAfterUpTo(2, 4); }, {0, 2, 2, 6}},
        {"after up to (0, 1]",
         [](DoubleTimepoints& l) { l.eraseTimepointsAfterUpTo(0, 1); },
         {0, 2, 2, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Erasing is destructive, so each case starts from a new list.
        DoubleTimepoints list;
        setPoints(list, {{0, 0}, {2, 1}, {2, 2}, {4, 3}, {6, 4}});
        ListSpy spy(list);
        const int32_t revision = list.revision();
        c.erase(list);
        std::vector<double> times;
        for (const auto& p : list.points())
            times.push_back(p.time);
        EXPECT_EQ(times, c.remaining);
        // The revision moves by one per call, whether three points went or none, as for (0, 1].
        EXPECT_EQ(list.revision(), revision + 1);
        EXPECT_TRUE(spy.events.empty());
    }

    BoolTimepoints list;
    setPoints(list, {{0, false}, {2, false}});
    // A point at an existing time goes behind it, here to index 2. The next one, at time 1, goes
    // between the points at 0 and 2.
    EXPECT_EQ(list.insertTimepointUnnotified({2, true}), 2);
    EXPECT_EQ(list.insertTimepointUnnotified({1, true}), 1);
}

} // namespace
