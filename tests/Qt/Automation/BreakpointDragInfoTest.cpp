// The drag infos with the real timepoint modifier on a real automated lane
// of a real document, whose undo recorder turns each drag into one step:
// the limits by limit set, the notification a drag ends with, restoring,
// and drags whose list changed underneath. And the drag time: snapping,
// and the fine drag that moves a tenth with the cursor kept on the item.

#include "TimelineTestLane.h"

#include "Portable/Foundation/UndoHistory.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace timelinetest {
namespace {

using Delegate = VLWidgetInteractionDelegate;
using Points = std::vector<DoubleTimepoint>;

void moveTo(QWidget& widget, const QPoint& position, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(position), QPointF(widget.mapToGlobal(position)), Qt::NoButton,
                      Qt::LeftButton, modifiers);
    QApplication::sendEvent(&widget, &event);
}

const Points kThree{{0.0, 0.2}, {300.0, 0.8}, {600.0, 0.4}};

class DragInfoTest : public ::testing::Test
{
protected:
    TestLane& lane() { return fixture_.lane(); }
    const Delegate& delegate() { return *lane().currentDelegate(); }
    QPoint handle(int i)
    {
        const DoubleTimepoint p = fixture_.points().at(std::size_t(i));
        return fixture_.at(p.time, p.value);
    }
    void press(const QPoint& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        moveTo(lane(), p, modifiers);
        QTest::mousePress(&lane(), Qt::LeftButton, modifiers, p);
    }
    void release(const QPoint& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseRelease(&lane(), Qt::LeftButton, modifiers, p);
    }
    // An outside change of the list, as the audio thread's recording makes
    // it: under the lock, the revision moves, nothing is notified.
    void recordPoint(double time, double value)
    {
        std::lock_guard guard(fixture_.lock());
        fixture_.list().insertTimepointUnnotified(DoubleTimepoint{time, value});
    }

    LaneFixture fixture_;
};

TEST_F(DragInfoTest, LimitsFollowTheLimitSet)
{
    constexpr double kNoLimit = VL_TIMELINE_MAXIMUM_TIME;
    struct Case
    {
        int limits;
        int item;
        double minimum;
        double maximum;
        bool removable;
    };
    const Case cases[] = {
        {1, 0, 0.0, 0.0, false},      {1, 1, 0.0, 600.0, true},     {1, 2, 300.0, 1000.0, true},
        {2, 0, 0.0, 1000.0, true},    {2, 1, 0.0, 1000.0, true},    {2, 2, 0.0, 1000.0, true},
        {6, 0, 0.0, kNoLimit, true},  {6, 1, 0.0, kNoLimit, true},  {6, 2, 0.0, kNoLimit, true},
        {7, 0, 0.0, 0.0, false},      {7, 1, 0.0, kNoLimit, true},  {7, 2, 0.0, kNoLimit, true},
    };
    fixture_.setPoints(kThree);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limits " << c.limits << " item " << c.item);
        lane().setDragLimits(c.limits);
        std::unique_ptr<VLBreakpointDragInfo> info(
            lane().createItemDragInfo(ITEM_HANDLE_PART, c.item, handle(c.item), Qt::NoModifier));
        EXPECT_EQ(info->minimumTime(), c.minimum);
        EXPECT_EQ(info->maximumTime(), c.maximum);
        EXPECT_EQ(info->isRemovable(), c.removable);
        EXPECT_EQ(info->itemIndex(), c.item);
        info->cancel();
    }
    EXPECT_EQ(fixture_.points(), kThree);
    EXPECT_EQ(fixture_.counts().total(), 0);
}

TEST_F(DragInfoTest, APinnedOrNeighbourLimitedPointStaysInOrder)
{
    fixture_.setPoints(kThree);
    lane().setDragLimits(1);
    // Point 1 dragged far right stops at its neighbour's time; point 0 moves
    // only in value.
    press(handle(1));
    moveTo(lane(), handle(1) + QPoint(300, 0));
    release(handle(1) + QPoint(300, 0));
    press(handle(0));
    moveTo(lane(), handle(0) + QPoint(100, -20));
    release(handle(0) + QPoint(100, -20));
    const Points after = fixture_.points();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].time, 0.0);
    EXPECT_GT(after[0].value, 0.2);
    EXPECT_EQ(after[1].time, 600.0);
    EXPECT_EQ(after[2].time, 600.0);
    // The value only follows the handle's whole pixel.
    EXPECT_NEAR(after[1].value, 0.8, 1.0 / 90.0);
}

// Each kind of drag ends in exactly one notification of its kind, which the
// document records as one undo step that undo and redo replay.
TEST_F(DragInfoTest, EveryDragEndsInOneNotificationAndOneUndoStep)
{
    struct Case
    {
        const char* what;
        int limits;
        bool onLine; // press on the line after point 0: a new point
        QPoint offset;
        int created, changed, reordered, removed;
    };
    const Case cases[] = {
        {"moved among its neighbours", 1, false, QPoint(30, 10), 0, 1, 0, 0},
        {"moved past its neighbour", 2, false, QPoint(150, 0), 0, 0, 1, 0},
        {"created on the line", 1, true, QPoint(10, -10), 1, 0, 0, 0},
        {"dragged off the lane", 1, false, QPoint(0, 200), 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture_.setPoints(kThree);
        fixture_.history().clearUndoStack();
        fixture_.history().clearRedoStack();
        lane().setDragLimits(c.limits);
        const QPoint start = c.onLine ? fixture_.at(150.0, 0.5) : handle(1);
        press(start);
        // Many moves, one step.
        for (int i = 1; i <= 10; ++i)
            moveTo(lane(), start + c.offset * i / 10);
        release(start + c.offset);
        EXPECT_EQ(fixture_.counts().created, c.created);
        EXPECT_EQ(fixture_.counts().changed, c.changed);
        EXPECT_EQ(fixture_.counts().reordered, c.reordered);
        EXPECT_EQ(fixture_.counts().removed, c.removed);
        EXPECT_EQ(fixture_.counts().total(), 1);
        const Points dragged = fixture_.points();
        EXPECT_NE(dragged, kThree);
        ASSERT_EQ(fixture_.history().undoStackSize(), 1u);
        EXPECT_EQ(fixture_.history().undoVerbName(), "Automation Edit");
        ASSERT_TRUE(fixture_.history().undo());
        EXPECT_EQ(fixture_.points(), kThree);
        ASSERT_TRUE(fixture_.history().redo());
        EXPECT_EQ(fixture_.points(), dragged);
    }
}

TEST_F(DragInfoTest, ThePassingPointsIndexIsFollowed)
{
    fixture_.setPoints(kThree);
    lane().setDragLimits(2);
    press(handle(1));
    moveTo(lane(), handle(1) + QPoint(150, 0));
    EXPECT_EQ(delegate().itemIndex(), 2);
    EXPECT_EQ(delegate().dragInfo()->itemIndex(), 2);
    release(handle(2));
    // Released on the handle at its new index: that handle stays hovered.
    EXPECT_EQ(delegate().part(), ITEM_HANDLE_PART);
    EXPECT_EQ(delegate().itemIndex(), 2);
    EXPECT_EQ(fixture_.points().at(1).time, 600.0);
}

TEST_F(DragInfoTest, ANewPointDraggedOffLeavesNothing)
{
    fixture_.setPoints(kThree);
    const QPoint start = fixture_.at(150.0, 0.5);
    press(start);
    EXPECT_EQ(fixture_.points().size(), 4u); // the new point exists, silently
    moveTo(lane(), start + QPoint(10, 0));
    moveTo(lane(), start + QPoint(10, 300));
    EXPECT_EQ(delegate().stateFlags(), Delegate::DRAGGING_OUTSIDE);
    release(start + QPoint(10, 300));
    EXPECT_EQ(fixture_.points(), kThree);
    EXPECT_EQ(fixture_.counts().total(), 0);
    EXPECT_EQ(fixture_.history().undoStackSize(), 0u);
}

TEST_F(DragInfoTest, EscapeRestoresSilently)
{
    struct Case
    {
        const char* what;
        int limits;
        bool onLine;
        QPoint offset;
    };
    const Case cases[] = {
        {"moved in place", 1, false, QPoint(20, 30)},
        {"moved past its neighbour", 2, false, QPoint(200, 0)},
        {"held off the lane", 1, false, QPoint(0, -200)},
        {"created on the line", 1, true, QPoint(15, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture_.setPoints(kThree);
        lane().setDragLimits(c.limits);
        const QPoint start = c.onLine ? fixture_.at(150.0, 0.5) : handle(1);
        press(start);
        moveTo(lane(), start + c.offset);
        QTest::keyClick(&lane(), Qt::Key_Escape);
        EXPECT_EQ(fixture_.points(), kThree);
        EXPECT_EQ(fixture_.counts().total(), 0);
        EXPECT_EQ(fixture_.signals_.back(), "cancelled");
        EXPECT_FALSE(lane().isCapturedManipulating());
        EXPECT_EQ(fixture_.history().undoStackSize(), 0u);
    }
}

// The list changed underneath a drag: the drag never writes at its stale
// index. When the point still holds what the drag wrote, the drag's change
// is committed (one notification, one undo step); otherwise nothing is
// written.
TEST_F(DragInfoTest, ADragWhoseListChangedUnderneathIsAbandonedAndCommittedOnlyWhenItsPointIsIntact)
{
    struct Case
    {
        const char* what;
        double recordedTime; // where the outside change puts a point
        bool throughItemsChanged; // told by the lane's owner, else found at the next move
        bool committed;
    };
    const Case cases[] = {
        {"recorded after the point, found at a move", 900.0, false, true},
        {"recorded after the point, told", 900.0, true, true},
        {"recorded before the point, found at a move", 100.0, false, false},
        {"recorded before the point, told", 100.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture_.setPoints(kThree);
        fixture_.history().clearUndoStack();
        lane().setDragLimits(1);
        const QPoint start = handle(1);
        press(start);
        moveTo(lane(), start + QPoint(20, 20));
        const DoubleTimepoint written = fixture_.points().at(1);
        ASSERT_NE(written, kThree[1]);
        recordPoint(c.recordedTime, 0.1);
        if (c.throughItemsChanged)
            lane().itemsChanged();
        else
            moveTo(lane(), start + QPoint(40, 40));
        EXPECT_FALSE(lane().isCapturedManipulating());
        const Points after = fixture_.points();
        ASSERT_EQ(after.size(), 4u);
        // The next move wrote nothing: neither the dragged point nor the
        // point now at its old index moved.
        if (c.recordedTime > 300.0) {
            EXPECT_EQ(after[1], written);
            EXPECT_EQ(after[3], (DoubleTimepoint{900.0, 0.1}));
        } else {
            EXPECT_EQ(after[1], (DoubleTimepoint{100.0, 0.1}));
            EXPECT_EQ(after[2], written);
        }
        if (c.committed) {
            EXPECT_EQ(fixture_.counts().changed, 1);
            EXPECT_EQ(fixture_.counts().total(), 1);
            EXPECT_EQ(fixture_.signals_.back(), "completed");
            ASSERT_EQ(fixture_.history().undoStackSize(), 1u);
            // Undo puts the dragged point back and keeps the recording.
            ASSERT_TRUE(fixture_.history().undo());
            EXPECT_EQ(fixture_.points(), (Points{kThree[0], kThree[1], kThree[2], {900.0, 0.1}}));
        } else {
            EXPECT_EQ(fixture_.counts().total(), 0);
            EXPECT_EQ(fixture_.signals_.back(), "cancelled");
            EXPECT_EQ(fixture_.history().undoStackSize(), 0u);
        }
    }
}

TEST_F(DragInfoTest, AReleaseAfterAnOutsideChangeDoesNotWriteAtAStaleIndex)
{
    fixture_.setPoints(kThree);
    const QPoint start = handle(2);
    press(start);
    moveTo(lane(), start + QPoint(-10, 10));
    const DoubleTimepoint written = fixture_.points().at(2);
    // The recording replaces the dragged point's value at its index.
    {
        std::lock_guard guard(fixture_.lock());
        fixture_.list().eraseTimepointsInClosedSpan(written.time, written.time);
        fixture_.list().insertTimepointUnnotified(DoubleTimepoint{written.time, 0.9});
    }
    release(start + QPoint(-10, 10));
    EXPECT_EQ(fixture_.points().at(2), (DoubleTimepoint{written.time, 0.9}));
    EXPECT_EQ(fixture_.counts().total(), 0);
    EXPECT_EQ(fixture_.signals_.back(), "cancelled");
}

// The drag time: snapping is the snapping flag XOR Alt; Ctrl with snapping
// in effect is an ordinary drag; Ctrl without it moves a tenth of the
// mouse's movement and puts the cursor back on the item.
TEST_F(DragInfoTest, DragTimeSnapsByFlagXorAltAndCtrlWithoutSnappingMovesATenth)
{
    RhythmicUnitPool pool;
    RhythmicUnitTimelineQuantizer quarter(pool.rhythmicUnit(1, 4, 1, 1));
    lane().setQuantizer(&quarter);
    lane().setDragLimits(2);
    const Points points{{0.0, 0.2}, {400.0, 0.5}, {800.0, 0.4}};
    constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    // Point 1 stands at x 160; the mouse moves 13 pixels right.
    const double plain = (173 - 0.499) / 400.0 * 1000.0;
    const double fine = (160.499 + 1.3 - 0.499) / 400.0 * 1000.0;
    struct Case
    {
        bool snappingOn;
        Qt::KeyboardModifiers modifiers;
        double time;
        bool fine;
    };
    const Case cases[] = {
        {false, kNone, plain, false},
        {true, kNone, 432.0, false},
        {false, Qt::AltModifier, 432.0, false},
        {true, Qt::AltModifier, plain, false},
        {true, Qt::ControlModifier, 432.0, false},
        {false, ctrlAlt, 432.0, false},
        {false, Qt::ControlModifier, fine, true},
        {true, ctrlAlt, fine, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "snapping " << c.snappingOn << " modifiers " << c.modifiers);
        fixture_.setPoints(points);
        lane().setSnappingOn(c.snappingOn);
        const QPoint start = handle(1);
        ASSERT_EQ(start.x(), 160);
        press(start, c.modifiers);
        const QPoint moved = start + QPoint(13, 0);
        moveTo(lane(), moved, c.modifiers);
        EXPECT_NEAR(fixture_.points().at(1).time, c.time, 1e-9);
        if (c.fine) {
            // The cursor sits on the item again, and the next move is
            // measured from there.
            EXPECT_EQ(QCursor::pos(), lane().mapToGlobal(QPoint(161, start.y())));
            EXPECT_EQ(delegate().dragInfo()->lastPoint(), QPoint(161, start.y()));
            moveTo(lane(), QPoint(174, start.y()), c.modifiers);
            EXPECT_NEAR(fixture_.points().at(1).time, (160.499 + 2.6 - 0.499) / 400.0 * 1000.0, 1e-9);
            EXPECT_EQ(QCursor::pos(), lane().mapToGlobal(QPoint(163, start.y())));
        }
        release(moved, c.modifiers);
    }
    lane().setQuantizer(nullptr);
}


// The value lanes' base maps positions onto the inner height as the lane
// stands: margins and size at the time of the call.
TEST(YValueLane, PositionsSpanTheInnerHeightAndValuesKeepToTheirRange)
{
    LaneFixture fixture;
    TestLane& lane = fixture.lane();
    lane.setPositionRange(-60.0, 12.0);
    lane.setValueRange(-60.0, 12.0);
    struct Case
    {
        int height;
        double position;
        double y;
    };
    // Top margin 5, bottom margin 5.
    const Case cases[] = {
        {100, 12.0, 5.499}, {100, -60.0, 95.499}, {100, -24.0, 50.499},
        {50, 12.0, 5.499},  {50, -60.0, 45.499},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " position " << c.position);
        lane.resize(400, c.height);
        EXPECT_NEAR(lane.valueToY(c.position), c.y, 1e-9);
        EXPECT_NEAR(lane.yToValue(c.y), c.position, 1e-9);
    }
    EXPECT_EQ(lane.clampValue(-100.0), -60.0);
    EXPECT_EQ(lane.clampValue(50.0), 12.0);
    EXPECT_EQ(lane.clampValue(1.5), 1.5);
    // The level property's services map values to themselves: 4 pixels off
    // a value's y is near it, 6 pixels off is not.
    lane.setPositionRange(0.0, 1.0);
    lane.setValueRange(0.0, 1.0);
    lane.resize(400, 100);
    const int y = static_cast<int>(lane.valueToY(0.5));
    EXPECT_TRUE(lane.isNearValue(QPoint(10, y + 4), 0.5));
    EXPECT_FALSE(lane.isNearValue(QPoint(10, y + 6), 0.5));
    EXPECT_TRUE(lane.isNearSegment(0.0, 0.0, 400.0, 1.0, QPoint(200, y)));
    EXPECT_FALSE(lane.isNearSegment(0.0, 0.0, 400.0, 1.0, QPoint(200, y + 10)));
}

} // namespace
} // namespace timelinetest
