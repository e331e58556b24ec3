// The drums editor's lane on a real timeline container, offscreen, driven
// by mouse and key events as the user makes them, with a QSignalSpy on each
// of its six manipulation signals.

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"
#include "Qt/ContraptionEditors/Patterns/VLDrumsChannelBreakpointEdit.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// Each test fills list_, makes gestures on lane_ and then checks the list's times and how often
// each signal came. Events are sent straight to the lane and handled before the helper returns, so
// no waiting is needed between the steps.
class DrumLane : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pool_.addStandardUnits();
        // The tests rely on this unit giving a grid of 6: 13.6 snaps to 12 and 50 to 48.
        quantizer_.setUnit(pool_.rhythmicUnit(1, 16, 1, 1));
        container_.setQuantizer(&quantizer_);
        // The panel gets the address of the test's own list, so what the lane edits is read back
        // directly from list_.
        panel_ = new DrumsTimelineChannelPanel(3, &list_);
        container_.insertChannelPanel(panel_, -1);
        container_.setActiveTimeRange(0.0, 96.0);
        container_.resize(700, 200);
        container_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&container_));
        // The view reaches past the active range's end at 96, so that a test can click at 109. It
        // is set once the window is up, and x() depends on it.
        container_.setVisibleTimeRange(0.0, 120.0);
        lane_ = panel_->lane();
        lane_->setSelectionAllowed(false);
        QApplication::processEvents();
        const char* names[] = {SIGNAL(manipulationInitiated(double)), SIGNAL(manipulationUpdated(double)),
                                 SIGNAL(manipulationSuspended()),     SIGNAL(manipulationResumed(double)),
                                 SIGNAL(manipulationCompleted()),     SIGNAL(manipulationCancelled())};
        // The spies come last, so signals sent during the set-up are not counted. The order of
        // names fixes the indexes the tests use: 0 for initiated up to 5 for cancelled.
        for (std::size_t i = 0; i < spies_.size(); ++i)
            spies_[i] = std::make_unique<QSignalSpy>(lane_, names[i]);
    }
    void TearDown() override { container_.setQuantizer(nullptr); }

    // Adds to what the list already holds; a test that wants a fresh start clears the list first.
    // The insertions send no notice, so the lane is told once at the end.
    void fill(const std::vector<double>& at)
    {
        for (double t : at)
            list_.insertTimepointUnnotified(TriggerTimepoint{t, Trigger{}});
        lane_->itemsChanged();
    }
    std::vector<double> times() const
    {
        std::vector<double> out;
        for (const TriggerTimepoint& p : list_.points())
            out.push_back(p.time);
        return out;
    }
    // How often each of initiated, updated, suspended, resumed, completed
    // and cancelled came.
    std::array<int, 6> counts() const
    {
        std::array<int, 6> c{};
        for (std::size_t i = 0; i < spies_.size(); ++i)
            c[i] = static_cast<int>(spies_[i]->count());
        return c;
    }
    // Cuts down to a whole pixel, so the time under that pixel can lie slightly before t. Snapped
    // hits are compared exactly, unsnapped ones with a tolerance.
    int x(double t) const { return static_cast<int>(lane_->timeToX(t)); }
    int y() const { return lane_->centreY(); }
    // On a hit's triangle.
    QPoint onHit(double t) const { return QPoint(x(t) + 3, y()); }

    void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt's convention: a move names no button as its cause, a press or release names the one
        // that changed, and the held buttons are the state after the event. A release therefore
        // passes none held.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), lane_->mapToGlobal(QPointF(at)), button, held, modifiers);
        QApplication::sendEvent(lane_, &event);
    }
    void hover(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, at, Qt::NoButton, modifiers);
    }
    void press(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A real pointer arrives before it presses, so the lane gets a move without a button first
        // and can find what lies under it.
        hover(at, modifiers);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
    }
    void drag(const QPoint& to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, to, Qt::LeftButton, modifiers);
    }
    void release(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
    }
    void click(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(at, modifiers);
        release(at, modifiers);
    }
    void escape()
    {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(lane_, &event);
    }

    RhythmicUnitPool pool_;
    RhythmicUnitTimelineQuantizer quantizer_;
    TriggerTimepoints list_;
    VLTimelineChannelContainer container_;
    DrumsTimelineChannelPanel* panel_ = nullptr;
    VLDrumsChannelBreakpointEdit* lane_ = nullptr;
    // Declared last and so destroyed first, while the lane they watch still exists.
    std::array<std::unique_ptr<QSignalSpy>, 6> spies_;
};

TEST_F(DrumLane, AClickOnTheLineAddsASnappedHitAtZeroOrLaterAlsoPastTheEnd)
{
    // 13.6 lies between the grid's 12 and 18 and is nearer to 12.
    click(QPoint(x(13.6), y()));
    EXPECT_EQ(times(), (std::vector<double>{12.0}));
    EXPECT_EQ(counts(), (std::array<int, 6>{1, 0, 0, 0, 1, 0}));
    // Past the pattern's end (96): the hit waits there.
    click(QPoint(x(109.0), y()));
    EXPECT_EQ(times(), (std::vector<double>{12.0, 108.0}));
    // Left of time 0, in the lane's margin: at 0.
    ASSERT_GT(x(0.0), 2);
    click(QPoint(1, y()));
    EXPECT_EQ(times(), (std::vector<double>{0.0, 12.0, 108.0}));
    // Alt takes the snapping away.
    click(QPoint(x(50.0), y()), Qt::AltModifier);
    ASSERT_EQ(list_.pointCount(), 4);
    // Near 50 the closest grid times are 48 and 54. A remainder other than 0, within 1 of 50,
    // shows that the hit stayed where it was clicked.
    EXPECT_NE(std::fmod(list_.pointTime(2), 6.0), 0.0);
    EXPECT_NEAR(list_.pointTime(2), 50.0, 1.0);
}

TEST_F(DrumLane, WithoutSnappingAltSnaps)
{
    // Alt reverses the setting instead of switching snapping off: here the click with Alt goes
    // from 50 to 48, and the one without it stays near 70, between 66 and 72.
    lane_->setSnappingOn(false);
    click(QPoint(x(50.0), y()), Qt::AltModifier);
    click(QPoint(x(70.0), y()));
    ASSERT_EQ(list_.pointCount(), 2);
    EXPECT_EQ(list_.pointTime(0), 48.0);
    EXPECT_NE(std::fmod(list_.pointTime(1), 6.0), 0.0);
}

TEST_F(DrumLane, AClickOnAHitRemovesItAndTheSameGridPositionTwiceAddsThenRemoves)
{
    fill({24.0, 60.0});
    click(onHit(24.0));
    EXPECT_EQ(times(), (std::vector<double>{60.0}));
    // Removal by a click shows up as one suspension, the hit being hidden, followed by completion
    // without a resume.
    EXPECT_EQ(counts(), (std::array<int, 6>{1, 0, 1, 0, 1, 0}));
    // Two pixels left of 36 still snaps to 36. The second click at the same pixel must meet the
    // new hit, so a handle also reaches to the left of its time.
    click(QPoint(x(36.0) - 2, y()));
    click(QPoint(x(36.0) - 2, y()));
    EXPECT_EQ(times(), (std::vector<double>{60.0}));
}

TEST_F(DrumLane, AHitMovedAndBroughtBackCountsAsMovedAndStays)
{
    fill({24.0});
    press(onHit(24.0));
    // The distance is added to the point where the hit was grabbed, so the 3 pixels between
    // pointer and hit stay the same during the drag.
    drag(onHit(24.0) + QPoint(x(36.0) - x(24.0), 0));
    EXPECT_EQ(times(), (std::vector<double>{36.0}));
    drag(onHit(24.0));
    release(onHit(24.0));
    EXPECT_EQ(times(), (std::vector<double>{24.0}));
    EXPECT_EQ(counts()[0], 1);
    EXPECT_GE(counts()[1], 2);
    // Although the release is at the pixel of the press, this is not taken for a click, which
    // would have suspended and removed the hit.
    EXPECT_EQ(counts()[2], 0);
    EXPECT_EQ(counts()[4], 1);
}

TEST_F(DrumLane, DraggedOffTheLaneAHitHidesAndIsRemovedOnReleaseOrShownAgainWhenBack)
{
    fill({24.0, 60.0});
    const QPoint start = onHit(24.0);
    press(start);
    // height - 1 is the lane's last row, so this is 6 pixels below it, the first distance at which
    // a hit hides; 5 is still tolerated.
    const int below = lane_->height() - 1 + 6;
    drag(QPoint(start.x(), below));
    EXPECT_EQ(counts()[2], 1) << "not suspended 6 px below";
    drag(start);
    EXPECT_EQ(counts()[3], 1) << "not resumed back on the lane";
    drag(QPoint(start.x(), below));
    release(QPoint(start.x(), below));
    EXPECT_EQ(times(), (std::vector<double>{60.0}));
    EXPECT_EQ(counts()[4], 1);
    // Within 5 pixels below nothing hides.
    press(onHit(60.0));
    drag(QPoint(onHit(60.0).x(), lane_->height() - 1 + 5));
    // Still the two suspensions from the first hit's two trips off the lane.
    EXPECT_EQ(counts()[2], 2);
    release(QPoint(onHit(60.0).x(), lane_->height() - 1 + 5));
}

TEST_F(DrumLane, EscapePutsAMovedHitBackAndTakesANewOneAway)
{
    fill({24.0, 60.0});
    press(onHit(24.0));
    drag(onHit(24.0) + QPoint(x(72.0) - x(24.0), 0));
    // On its way from 24 to 72 the hit passes the one at 60, and the list is already in the new
    // order during the drag. Escape therefore has to restore the order as well as the time.
    EXPECT_EQ(times(), (std::vector<double>{60.0, 72.0}));
    escape();
    EXPECT_EQ(times(), (std::vector<double>{24.0, 60.0}));
    EXPECT_EQ(counts()[5], 1);
    release(onHit(24.0));

    press(QPoint(x(42.0), y()));
    drag(QPoint(x(48.0), y()));
    // The press on the empty line has already put a hit into the list, and the drag moves that
    // same hit, so there are three points before the release.
    EXPECT_EQ(list_.pointCount(), 3);
    escape();
    EXPECT_EQ(times(), (std::vector<double>{24.0, 60.0}));
    EXPECT_EQ(counts()[5], 2);
}

TEST_F(DrumLane, TheLaterOfOverlappingHandlesWins)
{
    fill({24.0, 25.0});
    // The handles overlap only if the two hits are fewer than 11 pixels apart; at a wider scale
    // the click would not test which one wins.
    ASSERT_LT(x(25.0) - x(24.0), 11);
    // Inside both handles: the later hit (25) is the one clicked.
    click(QPoint(x(25.0) + 1, y()));
    EXPECT_EQ(times(), (std::vector<double>{24.0}));
}

TEST_F(DrumLane, PassingANeighbourReordersAndEqualTimeKeepsTheOrder)
{
    fill({12.0, 30.0});
    list_.insertTimepointUnnotified(TriggerTimepoint{30.0, Trigger{}});
    lane_->itemsChanged();
    // The hit at 12 dragged exactly onto 30: it stays first.
    press(onHit(12.0));
    drag(onHit(12.0) + QPoint(x(30.0) - x(12.0), 0));
    release(onHit(12.0) + QPoint(x(30.0) - x(12.0), 0));
    EXPECT_EQ(times(), (std::vector<double>{30.0, 30.0, 30.0}));
    // fill() only adds, so the three hits at 30 have to go before the second case starts.
    list_.clear();
    fill({12.0, 30.0});
    press(onHit(12.0));
    drag(onHit(12.0) + QPoint(x(42.0) - x(12.0), 0));
    release(onHit(12.0) + QPoint(x(42.0) - x(12.0), 0));
    EXPECT_EQ(times(), (std::vector<double>{30.0, 42.0}));
}

TEST_F(DrumLane, ALaneWithoutAListPaintsAndHitsNothing)
{
    lane_->setTimepoints(nullptr);
    click(QPoint(x(24.0), y()));
    lane_->repaint();
    int part = -1;
    int item = 0;
    lane_->partAt(QPoint(x(24.0), y()), Qt::NoModifier, part, item);
    EXPECT_EQ(part, NO_PART);
    // Without a list not even an initiated signal is sent, so listeners see no gesture begin.
    EXPECT_EQ(counts(), (std::array<int, 6>{0, 0, 0, 0, 0, 0}));
}

TEST_F(DrumLane, TheRowNamesItsSwitchAndButtonAndOffersNoMenu)
{
    QCheckBox* enable = panel_->enableBox();
    // The 3 handed to the panel in SetUp is the row's number; it appears in both object names and
    // as the switch's text.
    EXPECT_EQ(enable->objectName(), "p_Enable_3");
    EXPECT_EQ(enable->text(), "3");
    EXPECT_EQ(enable->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(panel_->fileButton()->objectName(), "pf_File_3");
    EXPECT_FALSE(panel_->isHeightResizable());
    EXPECT_EQ(panel_->headerWidget()->height(), 17);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(x(24.0), y()), lane_->mapToGlobal(QPoint(x(24.0), y())));
    QApplication::sendEvent(lane_, &menu);
    // Gives a menu that was opened without blocking the chance to appear before the check that no
    // popup is active.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(qobject_cast<QMenu*>(QApplication::activePopupWidget()) == nullptr);
}

} // namespace
