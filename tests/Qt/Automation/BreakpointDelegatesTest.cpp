// The interaction delegates of the standard manipulation base, driven by
// QTest through their transitions on a small value lane over a real
// automated lane, locked by the patch's real automation dispatcher.

#include "TimelineTestLane.h"

#include "Portable/Foundation/UndoHistory.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <QtTest/QSignalSpy>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace timelinetest {
namespace {

using Delegate = VLWidgetInteractionDelegate;

// A move of the mouse with the given buttons and modifiers held.
void moveTo(QWidget& widget, const QPoint& position, Qt::MouseButtons buttons = Qt::NoButton,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The event's own button is NoButton because no button caused the move; those held down go in
    // the buttons argument, where a drag in progress is recognised. Leaving them out would make
    // the move look like a hover.
    QMouseEvent event(QEvent::MouseMove, QPointF(position), QPointF(widget.mapToGlobal(position)), Qt::NoButton,
                      buttons, modifiers);
    // sendEvent delivers before it returns, so a test can check the delegate's state on the next
    // line. It takes no ownership, which is why the event may live on the stack.
    QApplication::sendEvent(&widget, &event);
}

// GoogleTest builds a new instance for each test, so points, counts, signals and undo steps start
// afresh. The pixel numbers in the tests assume a lane where one pixel is 2.5 time units and row
// 99 is the bottom one.
class DelegatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // At 2.5 time units a pixel the handles stand at x 0, 160 and 320.
        fixture_.setPoints({{0.0, 0.2}, {400.0, 0.8}, {800.0, 0.4}});
        moveTo(lane(), QPoint(200, 2)); // settle the hover somewhere neutral
    }

    TestLane& lane() { return fixture_.lane(); }
    // Asks the lane on every call, so a check made after an event sees whichever delegate is
    // current by then.
    const Delegate& delegate() { return *lane().currentDelegate(); }
    // The handle of point i as the list holds it now.
    QPoint handle(int i)
    {
        // The position comes from the list as it is now, so it shifts once a drag has written to
        // the point. Tests that need the grab position later keep a copy of it.
        const DoubleTimepoint p = fixture_.points().at(std::size_t(i));
        return fixture_.at(p.time, p.value);
    }

    LaneFixture fixture_;
};

// Walks the mouse over one kind of part after another without a button. Returning to point 1 at
// the end shows that a handle is found again after the empty area.
TEST_F(DelegatesTest, HoverFollowsTheMouseOverHandlesLineAndSelectionArea)
{
    struct Case
    {
        const char* what;
        QPoint position;
        int part;
        int item;
    };
    // A hit on the line reports the point to its left: at time 200 the line from 0.2 to 0.8 passes
    // through 0.5, and the item is 0. The positions can be worked out up front because hovering
    // leaves the points alone.
    const Case cases[] = {
        {"handle of point 1", handle(1), ITEM_HANDLE_PART, 1},
        {"handle of point 2, one pixel off", handle(2) + QPoint(2, -3), ITEM_HANDLE_PART, 2},
        {"line after point 0", fixture_.at(200.0, 0.5), VALUE_LINE_PART, 0},
        {"empty area", QPoint(100, 90), SELECTION_AREA_PART, INVALID_ITEM_INDEX},
        {"back on point 1", handle(1), ITEM_HANDLE_PART, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        moveTo(lane(), c.position);
        EXPECT_EQ(delegate().part(), c.part);
        EXPECT_EQ(delegate().itemIndex(), c.item);
        // Compares the whole set of flags, so a dragging flag left on beside the hover would fail
        // too.
        EXPECT_EQ(delegate().stateFlags(), Delegate::HOVERING);
        EXPECT_FALSE(lane().isCapturedManipulating());
    }
    // Leaving the lane unhighlights and goes idle.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&lane(), &leave);
    EXPECT_EQ(delegate().part(), NO_PART);
    EXPECT_EQ(delegate().stateFlags(), 0);
}

// A click that moves nothing still counts as an edit: the points stay equal, yet one change is
// notified and one undo step recorded.
TEST_F(DelegatesTest, PressAndReleaseWithoutMoveSendsOnePointChangeAndKeepsTheHover)
{
    const std::vector<DoubleTimepoint> before = fixture_.points();
    moveTo(lane(), handle(1));
    QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, handle(1));
    EXPECT_EQ(delegate().stateFlags(), Delegate::DRAGGING);
    EXPECT_TRUE(lane().isCapturedManipulating());
    QTest::mouseRelease(&lane(), Qt::LeftButton, Qt::NoModifier, handle(1));

    EXPECT_EQ(fixture_.points(), before);
    // Checking this count together with the total also rules out a second notification of another
    // kind.
    EXPECT_EQ(fixture_.counts().changed, 1);
    EXPECT_EQ(fixture_.counts().total(), 1);
    // There is no "updated" here, since that signal belongs to a move during the drag.
    EXPECT_EQ(fixture_.signals_, (std::vector<std::string>{"initiated", "completed"}));
    EXPECT_EQ(delegate().part(), ITEM_HANDLE_PART);
    EXPECT_EQ(delegate().itemIndex(), 1);
    EXPECT_EQ(delegate().stateFlags(), Delegate::HOVERING);
    EXPECT_EQ(fixture_.history().undoStackSize(), 1u);
}

// Covers the edge of the drag zone below the lane: row 104 still drags, row 105 suspends. Both
// rounds share the path out and differ only in where the button is released.
TEST_F(DelegatesTest, DraggingFarBelowSuspendsReleasingThereRemovesAndComingBackResumes)
{
    const QPoint grab = handle(1);
    struct Case
    {
        const char* what;
        bool comeBack;
    };
    for (const Case c : {Case{"released off the lane", false}, Case{"brought back first", true}}) {
        SCOPED_TRACE(c.what);
        // The second round needs the removed point back. It also compares counts and signals
        // exactly, so it relies on this call to start those afresh.
        fixture_.setPoints({{0.0, 0.2}, {400.0, 0.8}, {800.0, 0.4}});
        moveTo(lane(), grab);
        QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, grab);
        // 5 pixels below the bottom row is still inside the drag zone.
        moveTo(lane(), QPoint(grab.x(), 99 + 5), Qt::LeftButton);
        EXPECT_EQ(delegate().stateFlags(), Delegate::DRAGGING);
        moveTo(lane(), QPoint(grab.x(), 99 + 6), Qt::LeftButton);
        EXPECT_EQ(delegate().stateFlags(), Delegate::DRAGGING_OUTSIDE);
        // The delegate keeps naming the item while it is suspended.
        EXPECT_EQ(delegate().itemIndex(), 1);
        // A further move outside changes no state and adds no signal, as the lists below show: a
        // single "suspended", with nothing after it until the return or the release.
        moveTo(lane(), QPoint(grab.x() + 30, 200), Qt::LeftButton);
        EXPECT_EQ(delegate().stateFlags(), Delegate::DRAGGING_OUTSIDE);
        QPoint release(grab.x() + 30, 200);
        if (c.comeBack) {
            release = QPoint(grab.x() + 40, 50);
            moveTo(lane(), release, Qt::LeftButton);
            EXPECT_EQ(delegate().stateFlags(), Delegate::DRAGGING);
        }
        QTest::mouseRelease(&lane(), Qt::LeftButton, Qt::NoModifier, release);
        const std::vector<DoubleTimepoint> after = fixture_.points();
        if (c.comeBack) {
            // Stops the test here if the size is wrong, since after[1] is read next.
            ASSERT_EQ(after.size(), 3u);
            // The resumed drag follows the mouse from where it came back.
            EXPECT_NEAR(after[1].time, 400.0 + 40 * 2.5, 2.5);
            EXPECT_NEAR(after[1].value, lane().valueAt(50), 1e-9);
            // The first "updated" comes from the move to row 104 and the second from the move back
            // onto the lane, right after "resumed".
            EXPECT_EQ(fixture_.signals_, (std::vector<std::string>{"initiated", "updated", "suspended",
                                                                   "resumed", "updated", "completed"}));
            EXPECT_EQ(fixture_.counts().changed, 1);
        } else {
            EXPECT_EQ(after, (std::vector<DoubleTimepoint>{{0.0, 0.2}, {800.0, 0.4}}));
            EXPECT_EQ(fixture_.signals_,
                      (std::vector<std::string>{"initiated", "updated", "suspended", "completed"}));
            EXPECT_EQ(fixture_.counts().removed, 1);
            // The mouse was released off the lane, so no hover follows the drag.
            EXPECT_EQ(delegate().stateFlags(), 0);
        }
        EXPECT_EQ(fixture_.counts().total(), 1);
    }
}

// Positions 300 rows above or below would suspend another point's drag. Point 0 keeps dragging,
// holds time 0 whatever the mouse's x, and takes its value from the clamped y.
TEST_F(DelegatesTest, ThePinnedFirstItemIsNeverSuspended)
{
    const QPoint grab = handle(0);
    moveTo(lane(), grab);
    QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, grab);
    for (const QPoint& p : {QPoint(grab.x() + 100, 300), QPoint(grab.x() + 50, -300), QPoint(grab.x(), 400)}) {
        moveTo(lane(), p, Qt::LeftButton);
        EXPECT_EQ(delegate().stateFlags(), Delegate::DRAGGING);
    }
    QTest::mouseRelease(&lane(), Qt::LeftButton, Qt::NoModifier, QPoint(grab.x(), 400));
    const std::vector<DoubleTimepoint> after = fixture_.points();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].time, 0.0);
    EXPECT_EQ(after[0].value, 0.0); // far below: the lowest value
    EXPECT_EQ(fixture_.counts().changed, 1);
    EXPECT_EQ(fixture_.counts().removed, 0);
}

TEST_F(DelegatesTest, EscapeInASelectionDragCancelsItAndLeavesTheSelectionWhereTheDragPutIt)
{
    // A spy records only what is emitted after its construction, so both are set up before the
    // first press.
    QSignalSpy completed(&lane(), &VLTimelineEditWidget::selectionEditCompleted);
    QSignalSpy cancelled(&lane(), &VLTimelineEditWidget::selectionEditCancelled);
    const QPoint from(100, 90);
    moveTo(lane(), from);
    ASSERT_EQ(delegate().part(), SELECTION_AREA_PART);
    QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(delegate().stateFlags(), Delegate::DRAGGING);
    moveTo(lane(), QPoint(300, 90), Qt::LeftButton);
    // Back past the start: the start edge is dragged from now on.
    moveTo(lane(), QPoint(40, 90), Qt::LeftButton);
    QTest::keyClick(&lane(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(completed.count(), 0);
    // Only the capturing flags are tested, because a hover may remain after the cancel.
    EXPECT_EQ(delegate().stateFlags() & Delegate::CAPTURING_FLAGS, 0);
    // Sorting the two ends lets the check hold whichever of them was dragged past the other.
    const double a = std::min(lane().selectionStartTime(), lane().selectionEndTime());
    const double b = std::max(lane().selectionStartTime(), lane().selectionEndTime());
    // The selection runs from the last mouse position, x 40 or time 100, to the press at x 100 or
    // time 250. The detour to x 300 leaves no trace.
    EXPECT_NEAR(a, 40 * 2.5, 2.5);
    EXPECT_NEAR(b, 100 * 2.5, 2.5);
    // Escape while idle does nothing.
    QTest::keyClick(&lane(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);

    // A released selection drag ends over the selection area.
    moveTo(lane(), from);
    QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, from);
    moveTo(lane(), QPoint(150, 90), Qt::LeftButton);
    QTest::mouseRelease(&lane(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 90));
    // This is the first completion, as the cancelled drag emitted none.
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(delegate().part(), SELECTION_AREA_PART);
    EXPECT_EQ(delegate().stateFlags(), Delegate::HOVERING);
}

TEST_F(DelegatesTest, ADoubleClickOnAHandleEmitsAndThenDragsThatHandle)
{
    QSignalSpy doubleClicked(&lane(), &VLTimelineEditWidgetStdManipBase::doubleClicked);
    const QPoint grab = handle(1);
    moveTo(lane(), grab);
    QTest::mouseDClick(&lane(), Qt::LeftButton, Qt::NoModifier, grab);
    ASSERT_EQ(doubleClicked.count(), 1);
    // The signal's first argument is the index of the item.
    EXPECT_EQ(doubleClicked.at(0).at(0).toInt(), 1);
    // The double-click counts as a press: the handle is being dragged.
    EXPECT_EQ(delegate().stateFlags(), Delegate::DRAGGING);
    EXPECT_EQ(delegate().itemIndex(), 1);
    moveTo(lane(), grab + QPoint(20, 0), Qt::LeftButton);
    QTest::mouseRelease(&lane(), Qt::LeftButton, Qt::NoModifier, grab + QPoint(20, 0));
    // The expected time is that of the mouse's pixel, x 180, or about 450.
    EXPECT_DOUBLE_EQ(fixture_.points().at(1).time, lane().xToTime(grab.x() + 20));
    EXPECT_EQ(doubleClicked.count(), 1);
}

TEST_F(DelegatesTest, CtrlAloneReevaluatesTheHoverWithoutAMove)
{
    // With selection allowed, the empty area would answer as the selection area and the check for
    // no part would fail.
    lane().setSelectionAllowed(false);
    // Far above the line, away from any handle: nothing there.
    const QPoint rest(300, 90);
    // A key event carries no mouse position, so the real cursor is put on the spot as well. Events
    // this causes are processed before the explicit move settles the hover.
    QCursor::setPos(lane().mapToGlobal(rest));
    QApplication::processEvents();
    moveTo(lane(), rest);
    ASSERT_EQ(delegate().part(), NO_PART);
    QTest::keyPress(&lane(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(delegate().part(), VALUE_LINE_PART);
    // Pixel 300 is time 750, between the points at 400 and 800, so the line belongs to item 1.
    EXPECT_EQ(delegate().itemIndex(), 1);
    EXPECT_EQ(delegate().stateFlags(), Delegate::HOVERING);
    QTest::keyRelease(&lane(), Qt::Key_Control, Qt::NoModifier);
    // A press there with Ctrl creates a point on the line and drags it.
    QTest::mousePress(&lane(), Qt::LeftButton, Qt::ControlModifier, rest);
    EXPECT_EQ(delegate().stateFlags(), Delegate::DRAGGING);
    EXPECT_EQ(delegate().part(), ITEM_HANDLE_PART);
    // The new point goes in behind point 1 and takes index 2, which moves the old last point to 3.
    EXPECT_EQ(delegate().itemIndex(), 2);
    QTest::mouseRelease(&lane(), Qt::LeftButton, Qt::ControlModifier, rest);
    EXPECT_EQ(fixture_.points().size(), 4u);
    EXPECT_EQ(fixture_.counts().created, 1);
}

TEST_F(DelegatesTest, OverlappingHandlesAnswerTheLaterItem)
{
    // The points at 400 and 402.5 stand one pixel apart, so their handles cover each other.
    fixture_.setPoints({{0.0, 0.2}, {400.0, 0.5}, {402.5, 0.5}, {800.0, 0.4}});
    const QPoint between = fixture_.at(401.0, 0.5);
    // The direct query and the hover below have to agree, or the highlighted handle would not be
    // the one found.
    EXPECT_EQ(lane().itemIndexAt(between), 2);
    moveTo(lane(), between);
    EXPECT_EQ(delegate().itemIndex(), 2);
}

TEST_F(DelegatesTest, EscapeDuringAHandleDragRestoresTheItemAndCancels)
{
    const std::vector<DoubleTimepoint> before = fixture_.points();
    const QPoint grab = handle(1);
    moveTo(lane(), grab);
    QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, grab);
    moveTo(lane(), grab + QPoint(50, 20), Qt::LeftButton);
    // Proves the drag had already written to the list; without it the restore check could pass on
    // a drag that did nothing.
    ASSERT_NE(fixture_.points(), before);
    QTest::keyClick(&lane(), Qt::Key_Escape);
    EXPECT_EQ(fixture_.points(), before);
    // The restore is silent: no notification goes out and, as checked below, no undo step is left.
    EXPECT_EQ(fixture_.counts().total(), 0);
    EXPECT_EQ(fixture_.signals_.back(), "cancelled");
    EXPECT_FALSE(lane().isCapturedManipulating());
    EXPECT_EQ(fixture_.history().undoStackSize(), 0u);
}

// Disabling the lane in mid-drag ends it the way Escape does, with the points restored, the
// capture released and "cancelled" as the last signal, though no key or release arrives.
TEST_F(DelegatesTest, DisablingTheLaneCancelsADrag)
{
    const std::vector<DoubleTimepoint> before = fixture_.points();
    const QPoint grab = handle(2);
    moveTo(lane(), grab);
    QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, grab);
    moveTo(lane(), grab + QPoint(-30, 10), Qt::LeftButton);
    lane().setEnabled(false);
    EXPECT_EQ(fixture_.points(), before);
    EXPECT_FALSE(lane().isCapturedManipulating());
    EXPECT_EQ(fixture_.signals_.back(), "cancelled");
    lane().setEnabled(true);
}

} // namespace
} // namespace timelinetest
