// The mapping curve editor driven with real mouse events offscreen, over a
// scalar parameter's live MIDI controller: a facade that records every lock
// and unlock checks that no point changes outside them.
#include "Qt/ParameterControlDialog/MidiMappingCurveEditorWidget.h"

#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/ParameterDialogsTestSupport.h"
#include "Portable/ParameterControl/Midi/MidiMappingCurve.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace dialogtest;
using Points = std::vector<MidiMappingCurve::MappingPoint>;

// Keeps a copy of the curve's points from each unlock and compares it at the next lock, so a
// change made in between is found even though nobody reported it. The first copy comes from
// start(), which has to be called once a curve exists.
class RecordingFacade : public MidiParameterControlDialogFacade
{
public:
    using MidiParameterControlDialogFacade::MidiParameterControlDialogFacade;

    void lock() override
    {
        // The real lock is taken before the points are read, and unlock() copies them before it
        // gives the real lock back. Both looks at the curve thus happen under the lock.
        MidiParameterControlDialogFacade::lock();
        EXPECT_FALSE(locked_) << "no nested lock";
        EXPECT_EQ(curve().points(), lastUnlocked_) << "the curve changed outside the lock";
        locked_ = true;
        ++locks_;
    }
    void unlock() override
    {
        EXPECT_TRUE(locked_);
        locked_ = false;
        // What the curve looks like now is what the next lock() must find.
        lastUnlocked_ = curve().points();
        ++unlocks_;
        MidiParameterControlDialogFacade::unlock();
    }
    // Valid only while the parameter has a MIDI controller, as the pointer is used unchecked.
    // SetUp() makes sure of that before the first call.
    MidiMappingCurve& curve() const { return *mappingCurve(); }
    // Without this the first lock() would compare the curve with an empty list and fail.
    void start() { lastUnlocked_ = curve().points(); }
    // Covers the stretch after the last unlock, which no later lock() would look at. TearDown()
    // asks it.
    bool unchangedSinceUnlock() const { return curve().points() == lastUnlocked_; }

    int locks_ = 0;
    int unlocks_ = 0;

private:
    bool locked_ = false;
    Points lastUnlocked_;
};

class MidiMappingCurveEditorWidgetTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        kinds_ = &make<KindsSP>("Kinds", "k");
        facade_ = std::make_unique<RecordingFacade>(kinds_, kCutoff);
        // Gives the parameter a 7 bit control change as its source. This is what brings the
        // mapping curve into being, so it precedes everything that uses the curve.
        facade_->setMessageSpecs(MidiMessageSpec(), MidiMessageSpec(0, 0, MidiMessageSpec::controlChange7Bit, 7), 0);
        ASSERT_NE(facade_->mappingCurve(), nullptr);
        facade_->start();
        editor_ = std::make_unique<MidiMappingCurveEditorWidget>();
        editor_->setFrameShape(QFrame::WinPanel);
        editor_->setFrameShadow(QFrame::Sunken);
        // at() addresses a plot of 128 by 128 pixels, so 150 leaves 22 each way for the frame and
        // the margins.
        editor_->setFixedSize(150, 150);
        editor_->setDialogFacade(facade_.get());
        editor_->setMappingCurve(facade_->mappingCurve());
        editor_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor_.get()));
        // Clears what the preparation may have marked, so that a modified document later on comes
        // from the mouse.
        document_->clearModified();
    }
    void TearDown() override
    {
        // Both checks need the facade and its curve, so they stand before anything is torn down.
        EXPECT_TRUE(facade_->unchangedSinceUnlock());
        EXPECT_EQ(facade_->locks_, facade_->unlocks_);
        // The editor was given plain pointers to the facade and the curve, so it goes first, then
        // the facade, and the document last.
        editor_.reset();
        facade_.reset();
        DocumentFixture::TearDown();
    }

    MidiMappingCurve& curve() { return facade_->curve(); }
    // Positions are counted from the editor's own plot origin, which keeps the tests independent
    // of the width of the frame.
    QPoint origin() { return editor_->plotOrigin(); }
    // The pixel of output out (0..1) on pixel row v (0 bottom .. 127 top).
    QPoint at(double out, int v) { return origin() + QPoint(static_cast<int>(out * 127.0), 127 - v); }

    // Sends the event directly and synchronously. Unlike a real pointer this allows any position,
    // also far outside the widget, and any combination of buttons.
    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::NoButton,
              Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent event(type, QPointF(pos), editor_->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(editor_.get(), &event);
    }
    // A move names no button as its cause; buttons held down during a drag go into the second set.
    void move(QPoint pos, Qt::MouseButtons buttons = Qt::NoButton) { send(QEvent::MouseMove, pos, Qt::NoButton, buttons); }
    void press(QPoint pos, Qt::MouseButton button = Qt::LeftButton) { send(QEvent::MouseButtonPress, pos, button, button); }
    // The released button is the cause but no longer among those held, which is how Qt reports it.
    void release(QPoint pos, Qt::MouseButton button = Qt::LeftButton) { send(QEvent::MouseButtonRelease, pos, button); }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(editor_.get(), &event);
    }
    // A whole left drag. The move before the press is needed because the press acts on what the
    // editor found under the pointer.
    void drag(QPoint from, QPoint to)
    {
        move(from);
        press(from);
        move(to, Qt::LeftButton);
        release(to);
    }

    KindsSP* kinds_ = nullptr;
    // Declared before the editor and so destroyed after it, even if TearDown() did not reset the
    // two.
    std::unique_ptr<RecordingFacade> facade_;
    std::unique_ptr<MidiMappingCurveEditorWidget> editor_;
};

TEST_F(MidiMappingCurveEditorWidgetTest, PixelRowsGiveEveryHundredAndTwentyNinthInput)
{
    QSignalSpy moved(editor_.get(), &MidiMappingCurveEditorWidget::trackingPointMoved);
    // Row v stands for input v * 129, which takes 0 to 127 exactly onto 0 to 16383: row 2 gives
    // 258, row 64 gives 8256 and row 127 gives 16383.
    const int rows[] = {0, 1, 2, 64, 126, 127};
    for (const int v : rows) {
        // Away from the diagonal, so that no point or segment is hovered.
        move(at(v < 64 ? 0.8 : 0.2, v));
        // Asserted, because last() on an empty list is invalid. The signal carries the pixel, the
        // input and the output, in that order.
        ASSERT_FALSE(moved.isEmpty());
        EXPECT_EQ(moved.last().at(1).toInt(), v * 129) << v;
    }
    // Outside the plot the read-out is clamped to it.
    move(origin() + QPoint(-10, -10));
    // Up and to the left of the plot is clamped to its top left corner, which is the highest
    // input, 16383, with output 0.
    EXPECT_EQ(moved.last().at(0).toPoint(), origin());
    EXPECT_EQ(moved.last().at(1).toInt(), 16383);
    EXPECT_DOUBLE_EQ(moved.last().at(2).toDouble(), 0.0);
}

TEST_F(MidiMappingCurveEditorWidgetTest, EndsMoveOnlyAlongTheOutputAndStayWhenDraggedOut)
{
    // at(0.5, 60) cuts 63.5 down to pixel 63, so the output becomes about 63 / 127 = 0.496, hence
    // the tolerance. The 60 rows upwards must have no effect on an end.
    drag(at(0.0, 0), at(0.5, 60));
    EXPECT_EQ(curve().point(0).input, 0);
    EXPECT_NEAR(curve().point(0).output, 0.5, 0.01);
    // Released 40 pixels to the left of and below the editor. The output is clamped to 0 and the
    // input stays 16383, where an inner point would be erased.
    drag(at(1.0, 127), editor_->rect().bottomLeft() + QPoint(-40, 40));
    ASSERT_EQ(curve().pointCount(), 2) << "an end is never erased";
    EXPECT_EQ(curve().point(1).input, 16383);
    EXPECT_DOUBLE_EQ(curve().point(1).output, 0.0);
    EXPECT_TRUE(document_->isModified());
    EXPECT_GE(facade_->locks_, 2);
}

TEST_F(MidiMappingCurveEditorWidgetTest, APressOnASegmentInsertsAPointAndDragsItWithoutAJump)
{
    // On the diagonal, in the middle.
    const QPoint onSegment = at(64 / 127.0, 64);
    move(onSegment);
    ASSERT_EQ(editor_->manipulationState(), MidiMappingCurveEditorWidget::MANIPULATION_STATE_HOVERING_SEGMENT);
    // The count before the press, to show that the insertion takes a single lock.
    const int before = facade_->locks_;
    press(onSegment);
    ASSERT_EQ(curve().pointCount(), 3);
    EXPECT_EQ(facade_->locks_, before + 1);
    const MidiMappingCurve::MappingPoint inserted = curve().point(1);
    EXPECT_EQ(inserted.input, 64 * 129);
    // The first move without moving the mouse keeps the point where it is.
    move(onSegment, Qt::LeftButton);
    // The whole point is compared exactly: a move event at the same pixel must not round it to
    // another value.
    EXPECT_EQ(curve().point(1), inserted);
    // An inner point stays between its neighbours, equal inputs allowed.
    move(at(0.3, 127), Qt::LeftButton);
    // The neighbours are the ends at 0 and 16383, and the point may reach both but not pass them,
    // so the order of inputs along the curve holds.
    EXPECT_EQ(curve().point(1).input, 16383);
    move(at(0.3, 0), Qt::LeftButton);
    EXPECT_EQ(curve().point(1).input, 0);
    release(at(0.3, 0));
    // Releasing leads to idle and not to a hovering state, although the pointer is still where the
    // point was dropped.
    EXPECT_EQ(editor_->manipulationState(), MidiMappingCurveEditorWidget::MANIPULATION_STATE_IDLE);
    EXPECT_TRUE(document_->isModified());
}

TEST_F(MidiMappingCurveEditorWidgetTest, AGrabbedPointMovesOnlyAsFarAsTheMouse)
{
    // Inner points on a row of their own, one of them on the top row.
    facade_->lock();
    // Changed directly, so the test has to hold the lock itself or the recording facade would
    // object. The first point lies on row 40, at input 5160; the second shares input 16383 with
    // the end, which moves on to index 3.
    curve().insertPoint(1, {40 * 129, 20 / 127.0});
    curve().insertPoint(2, {16383, 100 / 127.0});
    facade_->unlock();
    const struct
    {
        // Offsets are in pixels with y pointing down, so {-5, -3} goes three rows up. The cases
        // build on each other: the first point's output goes from 20 / 127 to 30 / 127 and then to
        // 25 / 127.
        int index;
        QPoint by;
    } cases[] = {{1, {0, 0}}, {1, {10, 0}}, {1, {-5, -3}}, {2, {-7, 0}}, {2, {0, 0}}};
    for (const auto& c : cases) {
        const MidiMappingCurve::MappingPoint before = curve().point(c.index);
        // The pixel is only the nearest one to the point. The drag must add the mouse's distance
        // to the point's value and not jump to the value of the pixel.
        const QPoint grab = editor_->pixelOfPoint(before.input, before.output);
        move(grab);
        ASSERT_EQ(editor_->manipulationState(),
                  MidiMappingCurveEditorWidget::MANIPULATION_STATE_HOVERING_POINT);
        ASSERT_EQ(editor_->trackedIndex(), c.index);
        press(grab);
        move(grab + c.by, Qt::LeftButton);
        release(grab + c.by);
        const MidiMappingCurve::MappingPoint after = curve().point(c.index);
        // Shifting by 7 gives the row back: 5160 >> 7 is 40, and a move by -3 leads to row 43 and
        // input 5547.
        const int row = std::min(127, (before.input >> 7) - c.by.y());
        EXPECT_EQ(after.input, c.index == 2 ? 16383 : row * 129)
            << c.index << " by " << c.by.x() << "," << c.by.y();
        // The tolerance is far below one pixel, 1 / 127, so rounding the output to a pixel would
        // fail here.
        EXPECT_NEAR(after.output, before.output + c.by.x() / 127.0, 1e-9)
            << c.index << " by " << c.by.x() << "," << c.by.y();
    }
}

TEST_F(MidiMappingCurveEditorWidgetTest, AnInnerPointReleasedOutsideIsErasedAndOutAndBackKeepsIt)
{
    const QPoint onSegment = at(64 / 127.0, 64);
    QSignalSpy completed(editor_.get(), &MidiMappingCurveEditorWidget::trackingPointCompleted);
    QSignalSpy moved(editor_.get(), &MidiMappingCurveEditorWidget::trackingPointMoved);
    move(onSegment);
    press(onSegment);
    ASSERT_EQ(curve().pointCount(), 3);
    leave(); // while dragging inside: ignored as well
    EXPECT_EQ(editor_->manipulationState(), MidiMappingCurveEditorWidget::MANIPULATION_STATE_DRAGGING);
    EXPECT_EQ(completed.count(), 0);
    const QPoint outside = editor_->rect().topRight() + QPoint(30, -30);
    // Forgets the moves made inside, so that the check for an empty list below speaks only of the
    // time outside.
    moved.clear();
    move(outside, Qt::LeftButton);
    EXPECT_EQ(editor_->manipulationState(), MidiMappingCurveEditorWidget::MANIPULATION_STATE_DRAGGING_OUT_OF_BOUNDS);
    // The read-out ends at the moment the pointer goes out, not when the button is released.
    EXPECT_EQ(completed.count(), 1);
    move(outside + QPoint(5, 5), Qt::LeftButton);
    // Window systems order enter and leave differently during the grab:
    // one the states call impossible is ignored, never fatal.
    leave();
    QEnterEvent enter{QPointF(outside), QPointF(outside), editor_->mapToGlobal(QPointF(outside))};
    QApplication::sendEvent(editor_.get(), &enter);
    EXPECT_EQ(editor_->manipulationState(), MidiMappingCurveEditorWidget::MANIPULATION_STATE_DRAGGING_OUT_OF_BOUNDS);
    EXPECT_EQ(completed.count(), 1) << "once, on going out";
    EXPECT_TRUE(moved.isEmpty()) << "nothing while out";
    // Back in: the point follows the mouse at once and stays.
    move(at(0.25, 70), Qt::LeftButton);
    EXPECT_EQ(editor_->manipulationState(), MidiMappingCurveEditorWidget::MANIPULATION_STATE_DRAGGING);
    release(at(0.25, 70));
    // Going out alone erases nothing. What counts is where the button is released.
    ASSERT_EQ(curve().pointCount(), 3);
    EXPECT_EQ(curve().point(1).input, 70 * 129);

    // The insertion and the drag have already marked the document; cleared here, it must be marked
    // again by the erasing drag.
    document_->clearModified();
    drag(at(0.25, 70), outside);
    EXPECT_EQ(curve().pointCount(), 2) << "released outside: erased";
    EXPECT_TRUE(document_->isModified());
    // -1 means that no point is tracked; the index of the erased one must not linger.
    EXPECT_EQ(editor_->trackedIndex(), -1);
}

TEST_F(MidiMappingCurveEditorWidgetTest, RightAndMiddleClicksChangeNothing)
{
    const QPoint onSegment = at(64 / 127.0, 64);
    move(onSegment);
    const int locks = facade_->locks_;
    // The same press and drag on a segment would insert a point with the left button. With these
    // two even the lock must not be taken.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        press(onSegment, button);
        move(at(0.9, 10), button == Qt::RightButton ? Qt::RightButton : Qt::MiddleButton);
        release(at(0.9, 10), button);
    }
    EXPECT_EQ(curve().pointCount(), 2);
    EXPECT_EQ(facade_->locks_, locks);
    EXPECT_FALSE(document_->isModified());
}

TEST_F(MidiMappingCurveEditorWidgetTest, LeavingEndsTheReadOut)
{
    QSignalSpy completed(editor_.get(), &MidiMappingCurveEditorWidget::trackingPointCompleted);
    // Row 0 with output 0 is the first end of the untouched curve, so the pointer is on a point at
    // once.
    move(at(0.0, 0));
    EXPECT_EQ(editor_->manipulationState(), MidiMappingCurveEditorWidget::MANIPULATION_STATE_HOVERING_POINT);
    leave();
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(editor_->manipulationState(), MidiMappingCurveEditorWidget::MANIPULATION_STATE_IDLE);
}

} // namespace
