// The channel container on real widgets offscreen: panels of real
// time-signature lanes over lists of their own, resized and reordered with
// the mouse, selections across lanes, the global lane's edits as undo verbs,
// and the navigation: scroll range, zoom and following the playback.

#include "Qt/Automation/VLTimelineChannelContainer.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/VLClock.h"
#include "Qt/Automation/PatchLockExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/VLTimelineChannelPanel.h"
#include "Qt/Automation/VLTimelineRuler.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Qt/Widgets/VLZoomingScrollBar.h"
#include "Support/AppearanceSchemes.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

// A panel whose lane is a time-signature lane over a list of its own (as a
// pattern editor's lanes edit a clone); its last change is its furthest
// point.
class SignaturePanel : public VLTimelineChannelPanel
{
public:
    SignaturePanel(TimeSignaturePool& pool, double lastChange, bool resizable = true) : resizable_(resizable)
    {
        list_.persistenceContext().pool = &pool;
        list_.insertPoint(TimeSignatureTimepoint{0.0, pool.timeSignature(4, 4)});
        if (lastChange > 0.0)
            list_.insertPoint(TimeSignatureTimepoint{lastChange, pool.timeSignature(3, 4)});
        lane_ = new VLTimeSignatureSequenceEdit(this);
        lane_->setTimepoints(&list_);
        setEditWidget(lane_);
        resize(400, 40);
    }
    // The lane goes before the list it shows.
    ~SignaturePanel() override { delete lane_; }

    bool isHeightResizable() const override { return resizable_; }
    void setHeaderWidth(int width) override
    {
        header_ = width;
        layOut();
    }
    void manipulationInitiated(double) override { hooks_.push_back("initiated"); }
    void manipulationCompleted() override { hooks_.push_back("completed"); }
    void manipulationCancelled() override { hooks_.push_back("cancelled"); }

    VLTimeSignatureSequenceEdit* lane() const { return lane_; }
    std::vector<std::string> hooks_;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        VLTimelineChannelPanel::resizeEvent(event);
        layOut();
    }

private:
    void layOut() { lane_->setGeometry(header_, 0, std::max(1, width() - header_), height()); }

    bool resizable_;
    int header_ = 0;
    TimeSignatureTimepoints list_;
    VLTimeSignatureSequenceEdit* lane_ = nullptr;
};

class ContainerTest : public ::testing::Test
{
protected:
    // The global lane edits the clock's list of a real document, under the
    // patch lock, as the automation panel sets it up.
    ContainerTest() : clock_(document_.patch().clock().timeSignatures()), services_(document_.patch())
    {
        useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
        pool_.addStandardEntries();
        EXPECT_NE(clock_.persistenceContext().pool, nullptr);
        clock_.clear();
        clock_.insertPoint(
            TimeSignatureTimepoint{0.0, clock_.persistenceContext().pool->timeSignature(4, 4)});
        clock_.insertPoint(
            TimeSignatureTimepoint{384.0, clock_.persistenceContext().pool->timeSignature(3, 4)});
        document_.undoHistory().clearUndoStack();
        container_ = std::make_unique<VLTimelineChannelContainer>();
        container_->setLabelColumnWidth(100);
        container_->resize(600, 400);
        container_->setTimeSignatures(&clock_, &services_);
        container_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(container_.get()));
    }

    SignaturePanel* add(double lastChange, bool resizable = true)
    {
        auto* panel = new SignaturePanel(pool_, lastChange, resizable);
        container_->insertChannelPanel(panel);
        QApplication::processEvents();
        return panel;
    }
    QWidget* viewport() const { return container_->table()->viewport(); }
    int rowTop(int row) const { return container_->table()->rowViewportPosition(row); }
    int rowBottom(int row) const { return rowTop(row) + container_->table()->rowHeight(row); }
    void send(QWidget* widget, QEvent::Type type, const QPoint& p, Qt::MouseButton button,
              Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, QPointF(p), QPointF(widget->mapToGlobal(p)), button, buttons, modifiers);
        QApplication::sendEvent(widget, &event);
    }
    void drag(QWidget* widget, const QPoint& from, const QPoint& to,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(widget, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton, modifiers);
        send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
        send(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
        send(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
    }

    // Five lanes, and a selection drag pressed low in the second lane and
    // held over the fourth, not yet released.
    std::vector<SignaturePanel*> fiveLanesDraggedFromTheSecondOverTheFourth()
    {
        std::vector<SignaturePanel*> panels;
        for (int i = 0; i < 5; ++i)
            panels.push_back(add(0.0));
        container_->resize(600, 700);
        container_->setVisibleTimeRange(0.0, 768.0);
        QApplication::processEvents();
        VLTimelineEditWidget* pressed = panels[1]->lane();
        send(pressed, QEvent::MouseMove, lowIn(pressed, 100.0), Qt::NoButton, Qt::NoButton);
        send(pressed, QEvent::MouseButtonPress, lowIn(pressed, 100.0), Qt::LeftButton, Qt::LeftButton);
        send(pressed, QEvent::MouseMove, lowOver(pressed, panels[3]->lane(), 200.0), Qt::NoButton,
             Qt::LeftButton);
        return panels;
    }
    // Ends a selection drag pressed in `pressed` over `lane` at `time`.
    void releaseOver(VLTimelineEditWidget* pressed, VLTimelineEditWidget* lane, double time)
    {
        const QPoint back = lowOver(pressed, lane, time);
        send(pressed, QEvent::MouseMove, back, Qt::NoButton, Qt::LeftButton);
        send(pressed, QEvent::MouseButtonRelease, back, Qt::LeftButton, Qt::NoButton);
    }
    static QPoint lowIn(VLTimelineEditWidget* lane, double time)
    {
        return QPoint(static_cast<int>(lane->timeToX(time)), lane->height() - 3);
    }
    static QPoint lowOver(VLTimelineEditWidget* from, VLTimelineEditWidget* lane, double time)
    {
        return from->mapFromGlobal(lane->mapToGlobal(lowIn(lane, time)));
    }

    VLDocument document_;
    TimeSignaturePool pool_;
    TimeSignatureTimepoints& clock_;
    PatchLockExtendedBreakpointsServices services_;
    std::unique_ptr<VLTimelineChannelContainer> container_;
};

TEST_F(ContainerTest, StartsWithTheGridShownTheCursorHiddenAndTheFirstSpan)
{
    EXPECT_TRUE(container_->isGridVisible());
    EXPECT_FALSE(container_->globalLane()->isPlaybackCursorShown());
    EXPECT_TRUE(container_->ruler()->isPlaybackCursorShown());
    EXPECT_TRUE(container_->ruler()->isLoopEditable());
    EXPECT_EQ(container_->visibleStartTime(), 0.0);
    EXPECT_EQ(container_->visibleSpan(), 768.0);
    EXPECT_EQ(container_->timelineExtent(), 3072.0);
    EXPECT_EQ(container_->followButton()->toolTip(), QStringLiteral("Scroll to Follow Playback"));
    EXPECT_TRUE(container_->followButton()->isCheckable());
    EXPECT_FALSE(container_->followButton()->icon().isNull());
    EXPECT_EQ(container_->countChannelPanels(), 0);
    EXPECT_EQ(container_->globalLane()->timeSignatureTimepoints(), &clock_);
}

// Dragging a panel's bottom edge in the label column: y 37 inside the panel
// gives 51 (under 50), y 87 gives 81; Shift sets every resizable panel.
TEST_F(ContainerTest, ResizingByTheBottomEdge)
{
    add(0.0);
    add(0.0, false);
    add(0.0);
    struct Case
    {
        int y;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> heights;
    };
    const Case cases[] = {
        {37, Qt::NoModifier, {51, 42, 42}},
        {87, Qt::NoModifier, {81, 42, 42}},
        {87, Qt::ShiftModifier, {81, 42, 81}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " modifiers " << int(c.modifiers));
        for (int i = 0; i < 3; ++i)
            container_->table()->setRowHeight(i, 42);
        const QPoint handle(50, rowBottom(0) - 2);
        drag(viewport(), handle, QPoint(50, rowTop(0) + c.y), c.modifiers);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(container_->table()->rowHeight(i), c.heights[std::size_t(i)]) << "row " << i;
    }
    // The handle of a panel that is not resizable starts nothing.
    for (int i = 0; i < 3; ++i)
        container_->table()->setRowHeight(i, 42);
    QSignalSpy reordered(container_.get(), &VLTimelineChannelContainer::channelPanelReordered);
    drag(viewport(), QPoint(50, rowBottom(1) - 2), QPoint(50, rowTop(1) + 87));
    EXPECT_EQ(container_->table()->rowHeight(1), 42);
    EXPECT_EQ(reordered.count(), 0);
}

// A panel dropped above the first row goes to row 0; dropped on itself,
// nothing happens. A moved panel outlives the table's deferred deletions.
TEST_F(ContainerTest, ReorderingByDragAndTheMovedPanelsStayAlive)
{
    QPointer<SignaturePanel> a = add(0.0);
    QPointer<SignaturePanel> b = add(0.0);
    QPointer<SignaturePanel> c = add(0.0);
    QSignalSpy reordered(container_.get(), &VLTimelineChannelContainer::channelPanelReordered);
    const int middle2 = (rowTop(2) + rowBottom(2)) / 2;
    drag(viewport(), QPoint(30, middle2), QPoint(30, middle2));
    EXPECT_EQ(reordered.count(), 0);
    EXPECT_EQ(container_->channelPanel(2), c);

    drag(viewport(), QPoint(30, middle2), QPoint(30, -10));
    ASSERT_EQ(reordered.count(), 1);
    EXPECT_EQ(reordered.at(0).at(0).toInt(), 2);
    EXPECT_EQ(reordered.at(0).at(1).toInt(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    ASSERT_FALSE(c.isNull());
    EXPECT_EQ(container_->channelPanel(0), c);
    EXPECT_EQ(container_->channelPanel(1), a);
    EXPECT_EQ(container_->channelPanel(2), b);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(container_->channelPanel(i)->index(), i);
    EXPECT_TRUE(c->isVisible());

    // Removed panels go at once; the others stay.
    container_->removeChannelPanel(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    EXPECT_FALSE(b.isNull());
    EXPECT_FALSE(c.isNull());
    EXPECT_EQ(container_->channelPanel(1)->index(), 1);
}

// Reordering carries each panel's row height with it, however often the
// panels move: the rows the user sized keep their size.
TEST_F(ContainerTest, MovedPanelsKeepTheirRowHeights)
{
    std::vector<QPointer<SignaturePanel>> panels{add(0.0), add(0.0), add(0.0)};
    QTableWidget* table = container_->table();
    const int heights[] = {51, 61, 71};
    for (int i = 0; i < 3; ++i)
        table->setRowHeight(i, heights[i]);
    QApplication::processEvents();
    auto heightOf = [&](SignaturePanel* panel) { return table->rowHeight(panel->index()); };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        container_->moveChannelPanel(2, 0);
        QApplication::processEvents();
        container_->moveChannelPanel(0, 1);
        QApplication::processEvents();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(heightOf(panels[std::size_t(i)]), heights[i]) << "panel " << i;
    }
}

// The scroll range follows the furthest point: removing its lane shrinks it,
// removing another leaves it.
TEST_F(ContainerTest, RemovingTheLaneWithTheFurthestPointShrinksTheRange)
{
    add(2880.0);
    add(6000.0);
    add(4000.0);
    EXPECT_EQ(container_->furthestTimepoint(), 6000.0);
    EXPECT_EQ(container_->timelineExtent(), 6768.0);
    container_->removeChannelPanel(2);
    EXPECT_EQ(container_->furthestTimepoint(), 6000.0);
    container_->removeChannelPanel(1);
    EXPECT_EQ(container_->furthestTimepoint(), 2880.0);
    EXPECT_EQ(container_->timelineExtent(), 3648.0);
    EXPECT_EQ(container_->zoomingScrollBar()->maximum(), 3648.0);
}

// A new lane carries the ruler's selection times without showing them.
TEST_F(ContainerTest, ANewPanelGetsTheSelectionTimesHidden)
{
    container_->setSelectionTimeRange(96.0, 192.0);
    SignaturePanel* panel = add(0.0);
    EXPECT_EQ(panel->lane()->selectionStartTime(), 96.0);
    EXPECT_EQ(panel->lane()->selectionEndTime(), 192.0);
    EXPECT_FALSE(panel->lane()->isSelectionShown());
    EXPECT_EQ(panel->lane()->visibleStartTime(), container_->visibleStartTime());
    EXPECT_EQ(panel->lane()->timeSignatureSequence(), &clock_);
}

// A drag of the clock's change is one "Automation Edit" verb; Escape during
// it leaves none and the list as it was.
TEST_F(ContainerTest, AGlobalLaneEditIsOneUndoVerbAndEscapeLeavesNone)
{
    UndoHistory& history = document_.undoHistory();
    container_->setRecordGlobalLaneEdits(&history);
    VLTimeSignatureSequenceEdit* lane = container_->globalLane();
    const int y = lane->middleLine();
    const QPoint change(static_cast<int>(lane->timeToX(384.0)), y);
    const QPoint to(static_cast<int>(lane->timeToX(480.0)), y);

    send(lane, QEvent::MouseMove, change, Qt::NoButton, Qt::NoButton);
    send(lane, QEvent::MouseButtonPress, change, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(container_->isUserManipulating());
    EXPECT_EQ(container_->autoScrollTarget(), lane);
    send(lane, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(container_.get(), &escape);
    send(lane, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clock_.point(1).time, 384.0);
    EXPECT_EQ(history.undoStackSize(), 0u);
    EXPECT_FALSE(container_->isUserManipulating());
    EXPECT_FALSE(container_->isAutoScrolling());

    send(lane, QEvent::MouseMove, change, Qt::NoButton, Qt::NoButton);
    send(lane, QEvent::MouseButtonPress, change, Qt::LeftButton, Qt::LeftButton);
    send(lane, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(lane, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clock_.point(1).time, 480.0);
    ASSERT_EQ(history.undoStackSize(), 1u);
    EXPECT_EQ(history.undoVerbName(), "Automation Edit");
    EXPECT_TRUE(history.undo());
    EXPECT_EQ(clock_.point(1).time, 384.0);
}

// Zooming in is refused at 40 pixels a clock; zooming keeps the centre,
// clamped to 0 and to the extent.
TEST_F(ContainerTest, ZoomKeepsTheCentreWithinTheRange)
{
    const double w = container_->ruler()->innerWidth();
    ASSERT_GT(w, 100.0);
    struct Case
    {
        const char* what;
        bool in;
        double start, span;
        double startAfter, spanAfter;
    };
    const double extent = 3072.0;
    const Case cases[] = {
        {"in, centre kept", true, 1000.0, 768.0, 1192.0, 384.0},
        {"in, at 40 pixels a clock: refused", true, 0.0, w / 40.0, 0.0, w / 40.0},
        {"out, centre kept", false, 1000.0, 384.0, 808.0, 768.0},
        {"out, clamped at 0", false, 100.0, 768.0, 0.0, 1536.0},
        {"out, clamped at the extent", false, 2500.0, 500.0, extent - 1000.0, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        container_->setVisibleTimeRange(c.start, c.start + c.span);
        QSignalSpy changed(container_.get(), &VLTimelineChannelContainer::userChangedVisibleTimeRange);
        emit container_->zoomingScrollBar()->zoomIn();
        if (!c.in) {
            container_->setVisibleTimeRange(c.start, c.start + c.span);
            changed.clear();
            emit container_->zoomingScrollBar()->zoomOut();
        }
        EXPECT_DOUBLE_EQ(container_->visibleStartTime(), c.startAfter);
        EXPECT_DOUBLE_EQ(container_->visibleSpan(), c.spanAfter);
        EXPECT_EQ(changed.count(), c.startAfter == c.start && c.spanAfter == c.span ? 0 : 1);
        EXPECT_DOUBLE_EQ(container_->ruler()->visibleStartTime(), c.startAfter);
    }
}

// The range never ends before 3072 and covers playback, furthest point and
// selection end, each plus 768.
TEST_F(ContainerTest, ExtentCoversWhatMatters)
{
    struct Case
    {
        double playback, furthest, selectionEnd;
        double extent;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, 3072.0},
        {3000.0, 0.0, 0.0, 3768.0},
        {0.0, 4000.0, 0.0, 4768.0},
        {1000.0, 2000.0, 5000.0, 5768.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.playback << " " << c.furthest << " " << c.selectionEnd);
        while (container_->countChannelPanels() > 0)
            container_->removeChannelPanel(0);
        if (c.furthest > 0.0)
            add(c.furthest);
        container_->setSelectionTimeRange(0.0, c.selectionEnd);
        container_->setPlaybackTime(c.playback);
        EXPECT_EQ(container_->timelineExtent(), c.extent);
        EXPECT_EQ(container_->zoomingScrollBar()->maximum(), c.extent);
    }
    // A draggable active end (the pattern editors) counts too.
    container_->setActiveTimeRange(0.0, 6000.0);
    EXPECT_EQ(container_->timelineExtent(), 5768.0);
    container_->ruler()->setActiveRangeEndDraggable(true);
    EXPECT_EQ(container_->timelineExtent(), 6768.0);
}

// A document may hold a point at any finite time. The range ends at the
// timeline's last time (plus the margin), so the view scrolled to its end
// stays where the lanes draw their grid, and the ruler and lanes paint.
TEST_F(ContainerTest, APointFarPastTheTimelinesLastTimeKeepsTheRangeWithinIt)
{
    for (const double far : {VL_TIMELINE_MAXIMUM_TIME * 8.0, 1.0e18, 1.0e300}) {
        SCOPED_TRACE(far);
        while (container_->countChannelPanels() > 0)
            container_->removeChannelPanel(0);
        add(far);
        EXPECT_EQ(container_->furthestTimepoint(), far);
        ASSERT_EQ(container_->timelineExtent(), VL_TIMELINE_MAXIMUM_TIME + 768.0);
        const double end = container_->zoomingScrollBar()->maximum();
        container_->setVisibleTimeRange(end - container_->visibleSpan(), end);
        QApplication::processEvents();
        EXPECT_LE(container_->ruler()->visibleStartTime(), VL_TIMELINE_MAXIMUM_TIME);
        EXPECT_GT(container_->ruler()->visibleEndTime(), VL_TIMELINE_MAXIMUM_TIME);
        // The ruler and the lane paint there (they used to walk the grid for
        // ever from the last time to the far point).
        EXPECT_FALSE(container_->grab().isNull());
    }
}

// A paste leaves the caret after what it inserted: a clipping another
// program made may last far past the timeline's last time. The range still
// ends there, and the view scrolled to its end paints.
TEST_F(ContainerTest, ACaretFarPastTheTimelinesLastTimeKeepsTheRangeWithinIt)
{
    for (const double far : {VL_TIMELINE_MAXIMUM_TIME * 8.0, 1.0e18, 1.0e300}) {
        SCOPED_TRACE(far);
        container_->setSelectionTimeRange(far, far);
        ASSERT_EQ(container_->timelineExtent(), VL_TIMELINE_MAXIMUM_TIME + 768.0);
        const double end = container_->zoomingScrollBar()->maximum();
        container_->setVisibleTimeRange(end - container_->visibleSpan(), end);
        QApplication::processEvents();
        EXPECT_LE(container_->ruler()->visibleStartTime(), VL_TIMELINE_MAXIMUM_TIME);
        EXPECT_FALSE(container_->grab().isNull());
    }
}

// Following: after a far jump the view glides 30 percent of the way (plus
// the advance) per update until the cursor sits in the middle of the table.
TEST_F(ContainerTest, FollowGlidesAfterAFarJump)
{
    container_->setVisibleTimeRange(0.0, 768.0);
    container_->setFollowingPlayback(true);
    QSignalSpy userScrolled(container_.get(), &VLTimelineChannelContainer::userChangedVisibleTimeRange);
    const double w = container_->ruler()->innerWidth();
    const double s = 768.0;
    const double k = s / w;
    const int m = container_->table()->width() / 2;
    const int left = container_->ruler()->leftMargin();
    // Worked out by hand from the rule, one update at a time.
    double start = 0.0;
    double previous = 0.0;
    double t = 2000.0;
    for (int update = 0; update < 40; ++update) {
        const int x = static_cast<int>(w * (t - start) / s + left);
        if (x != m) {
            const double d = (x - m) * k;
            const double a = t - previous;
            const double v = 0.3 * (d - a);
            const double u = std::abs(v) > k ? a + v : d;
            start = std::max(0.0, start + u);
        }
        container_->setPlaybackTime(t);
        EXPECT_NEAR(container_->visibleStartTime(), start, 1e-6) << "update " << update;
        previous = t;
        t += 10.0;
    }
    // It got there: the cursor stands in the middle.
    const int x = static_cast<int>(w * (previous - container_->visibleStartTime()) / s + left);
    EXPECT_LE(std::abs(x - m), 1);
    EXPECT_EQ(userScrolled.count(), 0);
    EXPECT_TRUE(container_->isFollowingPlayback());
}

// Scroll bar presses and ruler drags uncheck follow without a signal; only
// a click on the button reports.
TEST_F(ContainerTest, DragsUncheckFollowQuietly)
{
    QSignalSpy follow(container_.get(),
                      &VLTimelineChannelContainer::userChangedScrollToFollowPlaybackPosition);
    container_->setFollowingPlayback(true);
    emit container_->zoomingScrollBar()->widgetPressed();
    EXPECT_FALSE(container_->isFollowingPlayback());
    emit container_->zoomingScrollBar()->widgetReleased();

    container_->setFollowingPlayback(true);
    container_->ruler()->setLoopEnabled(true);
    container_->ruler()->setLoopRange(96.0, 192.0);
    const QPoint bar(static_cast<int>(container_->ruler()->timeToX(144.0)), 5);
    drag(container_->ruler(), bar, bar + QPoint(30, 0));
    EXPECT_FALSE(container_->isFollowingPlayback());
    EXPECT_EQ(follow.count(), 0);

    // A drag in a lane too.
    container_->setFollowingPlayback(true);
    VLTimeSignatureSequenceEdit* lane = container_->globalLane();
    const QPoint change(static_cast<int>(std::lround(lane->timeToX(384.0))), lane->middleLine());
    drag(lane, change, change + QPoint(40, 0));
    EXPECT_FALSE(container_->isFollowingPlayback());
    EXPECT_EQ(follow.count(), 0);

    QTest::mouseClick(container_->followButton(), Qt::LeftButton);
    ASSERT_EQ(follow.count(), 1);
    EXPECT_TRUE(follow.at(0).at(0).toBool());
}

// A selection across lanes through the real container: a plain drag in one
// lane selects there only; Ctrl adds another lane; a drag from the global
// lane down over two panels selects all three.
TEST_F(ContainerTest, SelectionsAcrossLanesByMouse)
{
    SignaturePanel* p0 = add(0.0);
    SignaturePanel* p1 = add(0.0);
    SignaturePanel* p2 = add(0.0);
    QSignalSpy changed(container_.get(), &VLTimelineChannelContainer::selectionChanged);
    auto shown = [&]() {
        std::set<int> result;
        if (container_->globalLane()->isSelectionShown())
            result.insert(0);
        int i = 1;
        for (SignaturePanel* p : {p0, p1, p2}) {
            if (p->lane()->isSelectionShown())
                result.insert(i);
            ++i;
        }
        return result;
    };
    // Away from changes and the middle line: the selection area.
    auto at = [](VLTimelineEditWidget* lane, double time) {
        return QPoint(static_cast<int>(lane->timeToX(time)), lane->height() - 3);
    };
    drag(p1->lane(), at(p1->lane(), 100.0), at(p1->lane(), 200.0));
    EXPECT_EQ(shown(), (std::set<int>{2}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NEAR(container_->ruler()->selectionStartTime(), p1->lane()->selectionStartTime(), 1e-9);
    EXPECT_GT(container_->ruler()->selectionEndTime(), container_->ruler()->selectionStartTime());

    drag(p2->lane(), at(p2->lane(), 150.0), at(p2->lane(), 160.0), Qt::ControlModifier);
    EXPECT_EQ(shown(), (std::set<int>{2, 3}));
    EXPECT_EQ(changed.count(), 2);

    // From the global lane down over the panels, mouse held.
    VLTimeSignatureSequenceEdit* global = container_->globalLane();
    const QPoint from = at(global, 100.0);
    send(global, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    send(global, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    const QPoint overPanel1 = global->mapFromGlobal(p1->lane()->mapToGlobal(at(p1->lane(), 250.0)));
    send(global, QEvent::MouseMove, overPanel1, Qt::NoButton, Qt::LeftButton);
    send(global, QEvent::MouseButtonRelease, overPanel1, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(shown(), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(changed.count(), 3);
    // Shift in the last lane extends over the lanes from the nearest
    // selected one above.
    drag(p2->lane(), at(p2->lane(), 300.0), at(p2->lane(), 320.0), Qt::ShiftModifier);
    EXPECT_EQ(shown(), (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(changed.count(), 4);
    for (SignaturePanel* p : {p0, p1, p2}) {
        EXPECT_EQ(p->lane()->selectionStartTime(), container_->ruler()->selectionStartTime());
        EXPECT_EQ(p->lane()->selectionEndTime(), container_->ruler()->selectionEndTime());
    }
}

// Lanes go while a selection is being dragged (an undo from the keyboard
// takes an automated parameter away): the drag goes on over the lanes that
// stay, the next drag starts afresh, and following the playback works again.
TEST_F(ContainerTest, ALaneRemovedDuringASelectionDrag)
{
    struct Case
    {
        const char* what;
        int pressed; // panel the drag starts in
        int reached; // panel the mouse is over when one goes
        int removed; // panel removed meanwhile
        int backTo;  // panel the mouse then moves to (-1: none)
    };
    const Case cases[] = {
        {"the dragged lane goes", 3, 3, 3, -1},
        {"a lane passed goes, the mouse comes back", 0, 4, 2, 1},
        {"the lane under the mouse goes", 0, 4, 4, 2},
        {"a lane above the anchor goes", 4, 1, 0, 2},
    };
    auto at = [](VLTimelineEditWidget* lane, double time) {
        return QPoint(static_cast<int>(lane->timeToX(time)), lane->height() - 3);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (container_->countChannelPanels() > 0)
            container_->removeChannelPanel(0);
        std::vector<SignaturePanel*> panels;
        for (int i = 0; i < 5; ++i)
            panels.push_back(add(0.0));
        container_->resize(600, 700);
        container_->setPlaybackTime(0.0);
        container_->setVisibleTimeRange(0.0, 768.0);
        QApplication::processEvents();
        VLTimelineEditWidget* pressed = panels[c.pressed]->lane();
        QPointer<VLTimelineEditWidget> alive(pressed);
        const QPoint from = at(pressed, 100.0);
        send(pressed, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send(pressed, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        VLTimelineEditWidget* over = panels[c.reached]->lane();
        send(pressed, QEvent::MouseMove, pressed->mapFromGlobal(over->mapToGlobal(at(over, 200.0))),
             Qt::NoButton, Qt::LeftButton);
        VLTimelineEditWidget* back = c.backTo >= 0 ? panels[c.backTo]->lane() : nullptr;
        container_->removeChannelPanel(c.removed);
        QApplication::processEvents();
        if (alive) {
            const QPoint to = back != nullptr ? pressed->mapFromGlobal(back->mapToGlobal(at(back, 250.0)))
                                              : at(pressed, 250.0);
            send(pressed, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            send(pressed, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
            // Only lanes between the anchor and the mouse show the selection.
            const int anchor = panels[c.pressed]->index();
            const int last = panels[c.backTo]->index();
            for (int i = 0; i < container_->countChannelPanels(); ++i)
                EXPECT_EQ(container_->channelPanel(i)->editWidget()->isSelectionShown(),
                          i >= std::min(anchor, last) && i <= std::max(anchor, last))
                    << "panel " << i;
        }
        // A fresh plain drag selects in its lane alone.
        VLTimelineEditWidget* lane = container_->channelPanel(0)->editWidget();
        drag(lane, at(lane, 300.0), at(lane, 400.0));
        for (int i = 0; i < container_->countChannelPanels(); ++i)
            EXPECT_EQ(container_->channelPanel(i)->editWidget()->isSelectionShown(), i == 0) << "panel " << i;
        EXPECT_NEAR(container_->ruler()->selectionStartTime(), lane->selectionStartTime(), 1e-9);
        // Following the playback is no longer held back by the lost drag.
        container_->setVisibleTimeRange(0.0, 768.0);
        container_->setFollowingPlayback(true);
        container_->setPlaybackTime(2000.0);
        EXPECT_GT(container_->visibleStartTime(), 0.0);
        container_->setFollowingPlayback(false);
    }
}

// A lane that comes during a selection drag (a redo from the keyboard) moves
// the lanes below it down a row: the drag keeps to the lanes it passed.
TEST_F(ContainerTest, ALaneInsertedDuringASelectionDrag)
{
    const std::vector<SignaturePanel*> panels = fiveLanesDraggedFromTheSecondOverTheFourth();
    container_->insertChannelPanel(new SignaturePanel(pool_, 0.0), 0);
    QApplication::processEvents();
    releaseOver(panels[1]->lane(), panels[2]->lane(), 250.0);
    std::set<int> shown;
    for (int i = 0; i < container_->countChannelPanels(); ++i)
        if (container_->channelPanel(i)->editWidget()->isSelectionShown())
            shown.insert(i);
    // The anchor and the panel the mouse came back to, one row lower now.
    EXPECT_EQ(shown, (std::set<int>{2, 3}));
}

// A lane moved to another row during a selection drag (an undo from the
// keyboard puts a reordered lane back): the drag keeps to the lanes it
// passed, wherever they now stand.
TEST_F(ContainerTest, ALaneMovedDuringASelectionDrag)
{
    const std::vector<SignaturePanel*> panels = fiveLanesDraggedFromTheSecondOverTheFourth();
    // The last panel goes to the top: the dragged ones move a row down.
    container_->moveChannelPanel(4, 0);
    QApplication::processEvents();
    releaseOver(panels[1]->lane(), panels[2]->lane(), 250.0);
    std::set<int> shown;
    for (int i = 0; i < 5; ++i)
        if (panels[i]->lane()->isSelectionShown())
            shown.insert(i);
    EXPECT_EQ(shown, (std::set<int>{1, 2}));
}

// Holding the mouse beyond the right edge during an item drag scrolls by one
// single step per tick, and the dragged change follows the time now under
// the mouse; the container's own 75 ms timer does the same.
TEST_F(ContainerTest, AutoScrollStepsOnceAndTheDraggedItemFollows)
{
    VLTimeSignatureSequenceEdit* lane = container_->globalLane();
    const int y = lane->middleLine();
    const QPoint change(static_cast<int>(std::lround(lane->timeToX(384.0))), y);
    send(lane, QEvent::MouseMove, change, Qt::NoButton, Qt::NoButton);
    send(lane, QEvent::MouseButtonPress, change, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(container_->autoScrollTarget(), lane);
    ASSERT_TRUE(container_->isAutoScrolling());

    const QPoint beyond = lane->mapToGlobal(QPoint(lane->width() + 20, y));
    QCursor::setPos(beyond);
    ASSERT_EQ(QCursor::pos(), beyond);
    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        const double start = container_->visibleStartTime();
        const double step = container_->zoomingScrollBar()->singleScrollStep();
        ASSERT_GT(step, 0.0);
        container_->autoScrollStep();
        EXPECT_NEAR(container_->visibleStartTime(), start + step, 1e-6);
        EXPECT_NEAR(lane->visibleStartTime(), start + step, 1e-6);
        // The change stands where a move to the mouse puts it now.
        const double wanted = lane->xToTime(lane->mapFromGlobal(beyond).x());
        std::vector<TimeSignatureTimepoint> others(clock_.points().begin(), clock_.points().end());
        EXPECT_EQ(clock_.point(1).time, allowedTimeSignatureChangeTime(others, wanted, 1));
    }
    const double before = container_->visibleStartTime();
    QTest::qWait(250);
    EXPECT_GT(container_->visibleStartTime(), before);
    send(lane, QEvent::MouseButtonRelease, lane->mapFromGlobal(beyond), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(container_->isAutoScrolling());
}

// Keys reach a lane only while it is the auto-scroll target: Escape while
// the change is dragged off the lane (auto-scroll stopped) is not passed on,
// and the drag goes on; back on the lane, Escape cancels it.
TEST_F(ContainerTest, KeysReachOnlyTheLaneBeingDragged)
{
    VLTimeSignatureSequenceEdit* lane = container_->globalLane();
    const int y = lane->middleLine();
    const QPoint change(static_cast<int>(std::lround(lane->timeToX(384.0))), y);
    const QPoint on(static_cast<int>(lane->timeToX(480.0)), y);
    const QPoint off(on.x(), lane->height() + 40);
    send(lane, QEvent::MouseMove, change, Qt::NoButton, Qt::NoButton);
    send(lane, QEvent::MouseButtonPress, change, Qt::LeftButton, Qt::LeftButton);
    send(lane, QEvent::MouseMove, off, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(container_->autoScrollTarget(), nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(container_.get(), &escape);
    EXPECT_TRUE(lane->isCapturedManipulating());
    send(lane, QEvent::MouseMove, on, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(container_->autoScrollTarget(), lane);
    QKeyEvent escapeAgain(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(container_.get(), &escapeAgain);
    EXPECT_FALSE(lane->isCapturedManipulating());
    send(lane, QEvent::MouseButtonRelease, on, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clock_.point(1).time, 384.0);
}

// The table's scroll bar coming and going keeps the pixels per clock.
TEST_F(ContainerTest, TheTablesScrollBarKeepsThePixelsPerClock)
{
    add(0.0);
    QApplication::processEvents();
    auto pixelsPerClock = [this]() {
        return container_->ruler()->innerWidth() /
               (container_->ruler()->visibleEndTime() - container_->ruler()->visibleStartTime());
    };
    const double before = pixelsPerClock();
    const double spanBefore = container_->visibleSpan();
    QScrollBar* vertical = container_->table()->verticalScrollBar();
    while (!vertical->isVisible() && container_->countChannelPanels() < 30) {
        add(0.0);
        QApplication::processEvents();
    }
    ASSERT_TRUE(vertical->isVisible());
    QApplication::processEvents();
    EXPECT_NEAR(pixelsPerClock(), before, before * 0.02);
    EXPECT_LT(container_->visibleSpan(), spanBefore);
    // The newest row was scrolled into view.
    EXPECT_GT(vertical->value(), 0);
    EXPECT_LE(rowBottom(container_->countChannelPanels() - 1), viewport()->height());
    while (container_->countChannelPanels() > 1) {
        container_->removeChannelPanel(0);
        QApplication::processEvents();
    }
    ASSERT_FALSE(vertical->isVisible());
    QApplication::processEvents();
    EXPECT_NEAR(pixelsPerClock(), before, before * 0.02);
    EXPECT_NEAR(container_->visibleSpan(), spanBefore, spanBefore * 0.02);
}

// The caret blinks while the container has focus and the selection is
// empty; a selection stops it, focus out too.
TEST_F(ContainerTest, CaretBlinksOnAnEmptySelectionWithFocus)
{
    container_->setSelectionTimeRange(96.0, 96.0);
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(container_.get(), &in);
    ASSERT_TRUE(container_->isCaretBlinking());
    VLTimelineEditWidget* lane = container_->globalLane();
    ASSERT_TRUE(lane->isSelectionShown());
    const bool first = lane->caretPhase();
    EXPECT_TRUE(first);
    QTest::qWait(QApplication::cursorFlashTime() / 2 + 150);
    EXPECT_NE(lane->caretPhase(), first);

    container_->setSelectionTimeRange(96.0, 192.0);
    EXPECT_FALSE(container_->isCaretBlinking());
    EXPECT_FALSE(lane->caretPhase());
    container_->setSelectionTimeRange(120.0, 120.0);
    EXPECT_TRUE(container_->isCaretBlinking());
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(container_.get(), &out);
    EXPECT_FALSE(container_->isCaretBlinking());
    EXPECT_FALSE(lane->caretPhase());
}

// The picture people look at, in both schemes: the clock's signatures, a
// loop, a selection across two of three lanes and the playback cursor.
TEST(ContainerGallery, ContainerWithLoopSelectionAndSignaturesInBothSchemes)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/timeline");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        SCOPED_TRACE(schemeName(scheme));
        useColourScheme(scheme);
        VLDocument document;
        TimeSignatureTimepoints& clock = document.patch().clock().timeSignatures();
        TimeSignaturePool& pool = *clock.persistenceContext().pool;
        clock.clear();
        clock.insertPoint(TimeSignatureTimepoint{0.0, pool.timeSignature(4, 4)});
        clock.insertPoint(TimeSignatureTimepoint{192.0, pool.timeSignature(7, 8)});
        clock.insertPoint(TimeSignatureTimepoint{360.0, pool.timeSignature(3, 4)});
        clock.insertPoint(TimeSignatureTimepoint{504.0, pool.timeSignature(5, 4)});
        PatchLockExtendedBreakpointsServices services(document.patch());
        VLTimelineChannelContainer container;
        container.setLabelColumnWidth(80);
        container.resize(720, 260);
        container.setTimeSignatures(&clock, &services);
        std::vector<SignaturePanel*> panels;
        for (double last : {288.0, 480.0, 600.0})
            panels.push_back(new SignaturePanel(pool, last));
        for (SignaturePanel* p : panels)
            container.insertChannelPanel(p);
        container.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
        container.setVisibleTimeRange(0.0, 768.0);
        container.ruler()->setLoopEnabled(true);
        container.ruler()->setLoopRange(96.0, 288.0);
        container.setSelectionTimeRange(120.0, 240.0);
        for (int i : {1, 2})
            panels[std::size_t(i)]->lane()->showSelection(120.0, 240.0);
        container.setPlaybackTime(420.0);
        container.showPlaybackCursor();
        QApplication::processEvents();

        const QImage image = container.grab().toImage();
        ASSERT_TRUE(image.save(folder + QStringLiteral("/container-%1.png").arg(schemeName(scheme))));
        const AppearanceColours* colours = appearanceColoursForWidget(container.ruler());
        ASSERT_FALSE(isFallbackAppearanceColours(colours));
        // The loop bar in the ruler's top rows.
        VLTimelineRuler* ruler = container.ruler();
        const QPoint barInImage =
            ruler->mapTo(&container, QPoint(static_cast<int>(ruler->timeToX(192.0)), 3));
        EXPECT_LE(colourDistance(image.pixelColor(barInImage), colours->colour("SchematicLine")), 2);
        // The selection shows in the selected lanes only: the same spot of
        // an unselected lane looks otherwise.
        auto spot = [&](int panel) {
            VLTimeSignatureSequenceEdit* lane = panels[std::size_t(panel)]->lane();
            return image.pixelColor(lane->mapTo(
                &container, QPoint(static_cast<int>(lane->timeToX(150.0)), lane->middleLine() - 8)));
        };
        EXPECT_EQ(spot(1), spot(2));
        EXPECT_GT(colourDistance(spot(0), spot(1)), 20);
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                seen.insert(image.pixel(x, y));
        EXPECT_GT(seen.size(), 8u);
    }
}

} // namespace
