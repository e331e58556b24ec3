/*
 * Drives a real scroll bar with synthetic mouse and wheel events and checks its layout, thumb
 * geometry, stepping, zoom requests, dragging and grip lines. Each test builds its bar through the
 * fixture's scrollBar(), which hands it the manual clock, so held buttons repeat only as far as a
 * test advances that clock. Most pixel positions are worked out for the default 400 × 16 bar with
 * a visible range of 0.5, a minimum visible range of 0.01, a step of 0.01 and a page step of 0.1.
 * The scrolled signal carries a code for the kind of movement and a flag, and the expected pairs
 * below pin both.
 */
#include "Qt/Widgets/VLZoomingScrollBar.h"

#include "Support/AppearanceSchemes.h"
#include "Support/ManualWidgetClock.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives each test a dark scheme to start with, whatever scheme an earlier test ended on, and
// supplies the bar, the clock and the wheel helper.
class ZoomingScrollBarTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    }

    // 400 × 16 over 0 .. 1 showing half: the track runs from 16 to 346, the
    // thumb is 173 pixels long.
    std::unique_ptr<VLZoomingScrollBar> scrollBar(int width = 400, int height = 16)
    {
        auto bar = std::make_unique<VLZoomingScrollBar>();
        // Set before any input arrives, so that the repeat timers started by a press run on the
        // manual clock instead of real time.
        bar->setClock(clock_);
        bar->resize(width, height);
        bar->show();
        return bar;
    }

    // Sends one wheel event and returns whether the bar accepted it. Qt counts the angle in
    // eighths of a degree, so 120 is one usual notch; the pixel delta is left empty, which leaves
    // the angle as the one source of movement.
    static bool wheel(VLZoomingScrollBar& bar, QPoint angleDelta, QPoint at = QPoint(100, 8))
    {
        QWheelEvent event(QPointF(at), QPointF(bar.mapToGlobal(at)), QPoint(), angleDelta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&bar, &event);
        return event.isAccepted();
    }

    // A member of the fixture, so it outlives the bars, which are local to the test bodies and
    // hold on to it.
    ManualWidgetClock clock_;
};

TEST_F(ZoomingScrollBarTest, TheLayoutFollowsTheSize)
{
    struct Case
    {
        int width, height;
        int trackStart, zoomOutStart, zoomHandleStart, zoomInStart, trackEnd, trackLength;
    };
    // For 400 × 16, from the right: zoom out starts at 400 - 16 = 384, the 6 pixel handle at 378,
    // zoom in at 362, and the end arrow at 346, where the track ends. The track then measures 346
    // - 16 = 330. A height of 20 widens zoom buttons and arrows alike, while a height of 12
    // narrows just the arrows: 362 - 12 = 350.
    const Case cases[] = {
        {400, 16, 16, 384, 378, 362, 346, 330},
        {400, 12, 12, 384, 378, 362, 350, 338}, // the zoom buttons keep 16
        {400, 20, 20, 380, 374, 354, 334, 314},
    };
    for (const Case& c : cases) {
        auto bar = scrollBar(c.width, c.height);
        const auto& layout = bar->layout();
        EXPECT_EQ(layout.buttonSize, c.height);
        EXPECT_EQ(layout.trackStart, c.trackStart) << c.height;
        EXPECT_EQ(layout.zoomOutStart, c.zoomOutStart) << c.height;
        EXPECT_EQ(layout.zoomHandleStart, c.zoomHandleStart) << c.height;
        EXPECT_EQ(layout.zoomInStart, c.zoomInStart) << c.height;
        EXPECT_EQ(layout.trackEnd, c.trackEnd) << c.height;
        EXPECT_EQ(layout.trackLength, c.trackLength) << c.height;
    }
    auto bar = scrollBar();
    // The thumb can travel 330 - 173 = 157 pixels for half the range, so 0.0035 / 0.5 × 157 is
    // about 1.1, cut to 1. At 0 the thumb would touch the start arrow and the page area before it,
    // zone 2, would have no pixel to test.
    bar->setValue(0.0035); // the thumb one pixel in: 17 .. 190
    // Pairs of a position and its zone, mostly the first and last pixel of each zone. From left to
    // right: arrow 1, page area 2, thumb handle 3, thumb body 4, thumb handle 5, page area 6,
    // arrow 7, zoom in 8, zoom handle 9, zoom out 10. Positions off the bar give 0.
    const int zones[][2] = {{0, 1},    {15, 1},   {16, 2},   {17, 3},   {21, 3},   {22, 4},   {184, 4},
                            {185, 5},  {189, 5},  {190, 6},  {345, 6},  {346, 7},  {361, 7},  {362, 8},
                            {377, 8},  {378, 9},  {383, 9},  {384, 10}, {399, 10}, {400, 0},  {-1, 0}};
    for (const auto& zone : zones)
        EXPECT_EQ(bar->zoneAt(zone[0]), zone[1]) << zone[0];
}

TEST_F(ZoomingScrollBarTest, TheThumbShowsTheVisibleShare)
{
    struct Case
    {
        double maximum, minimumVisible, visible, value;
        int length, start, end;
    };
    // The length is 20 plus the share (visible - least) / (maximum - least) of the other 310
    // pixels, cut to a whole number: 0.49 / 0.99 × 310 + 20 = 173.4. The start is 16 plus the
    // travelled part of 157 pixels, so value 0.25 gives 16 + 78.5, cut to 94.
    const Case cases[] = {
        {10, 0.01, 10, 0, 330, 16, 346},   // all of it visible: the whole track
        {10, 0.01, 12, 0, 0, 16, 16},      // more than all: no thumb
        {1, 0.01, 0.01, 0, 20, 16, 36},    // the least visible range: 20 pixels
        {1, 0.01, 0.5, 0.25, 173, 94, 267}, // 0.49 / 0.99 of 310 + 20; half way along
        {1, 0.01, 0.5, 0.5, 173, 173, 346},
        {0, 0.01, 0.5, 0, 0, 16, 16}, // an empty range
    };
    for (const Case& c : cases) {
        auto bar = scrollBar();
        bar->setMinimumVisibleRange(c.minimumVisible);
        bar->setMaximum(c.maximum);
        bar->setVisibleRange(c.visible);
        bar->setValue(c.value);
        const auto& thumb = bar->thumb();
        EXPECT_EQ(thumb.length, c.length) << c.visible;
        EXPECT_EQ(thumb.start, c.start) << c.visible;
        EXPECT_EQ(thumb.end, c.end) << c.visible;
        if (c.length > 0) {
            // Each end handle takes 5 pixels of the thumb's own length, so even the shortest thumb
            // of 20 keeps 10 pixels of body between them.
            EXPECT_EQ(thumb.startHandleEnd, c.start + 5);
            EXPECT_EQ(thumb.endHandleStart, c.end - 5);
        }
    }
}

TEST_F(ZoomingScrollBarTest, AHeldArrowStepsAtOnceThenRepeats)
{
    auto bar = scrollBar();
    QSignalSpy scrolled(bar.get(), &VLZoomingScrollBar::scrolled);
    QSignalSpy edited(bar.get(), &VLAbstractSingleValueWidget::valueEdited);
    const QPoint arrow(350, 8);
    QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, arrow);
    EXPECT_NEAR(bar->value(), 0.01, 1e-12);
    // The first repeat is due 500 ms after the press, and 499 ms must not trigger it. From then on
    // a step follows every 50 ms, so the 100 ms further down bring two steps.
    clock_.advance(499);
    EXPECT_NEAR(bar->value(), 0.01, 1e-12);
    clock_.advance(1);
    EXPECT_NEAR(bar->value(), 0.02, 1e-12);
    clock_.advance(50);
    EXPECT_NEAR(bar->value(), 0.03, 1e-12);
    clock_.advance(100);
    EXPECT_NEAR(bar->value(), 0.05, 1e-12);

    // Off the arrow it stops; back on it, it steps at once and repeats.
    QTest::mouseMove(bar.get(), QPoint(200, 8));
    clock_.advance(500);
    EXPECT_NEAR(bar->value(), 0.05, 1e-12);
    QTest::mouseMove(bar.get(), arrow);
    // Advancing by 0 fires what is due now, without time passing. The step on coming back needs no
    // new 500 ms wait, and the next one follows after 50 ms.
    clock_.advance(0);
    EXPECT_NEAR(bar->value(), 0.06, 1e-12);
    // Moves within the arrow leave the running repetition alone.
    QTest::mouseMove(bar.get(), arrow + QPoint(1, 0));
    QTest::mouseMove(bar.get(), arrow + QPoint(2, 0));
    // Had the two small moves restarted the repetition, this would show a second immediate step
    // and the value would be 0.07 already.
    clock_.advance(0);
    EXPECT_NEAR(bar->value(), 0.06, 1e-12);
    clock_.advance(50);
    EXPECT_NEAR(bar->value(), 0.07, 1e-12);

    QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier, arrow);
    clock_.advance(1000);
    EXPECT_NEAR(bar->value(), 0.07, 1e-12);
    // Release has to drop the timer itself, not just ignore its ticks.
    EXPECT_EQ(clock_.activeTimerCount(), 0);
    // Steps so far: one at the press, four by the clock, one on return to the arrow and one
    // repeat. Each sends both signals.
    EXPECT_EQ(scrolled.count(), 7);
    EXPECT_EQ(edited.count(), 7);
    EXPECT_EQ(scrolled.first(), (QList<QVariant>{1, false}));

    // Page areas step by the page step (the position, not the window, is
    // limited to the range); past the end each step says so.
    bar->setValue(0.45);
    // At 0.45 the thumb covers about 157 to 330, so pixel 340 lies in the page area behind it. The
    // step leads to 0.55, where the window would end at 1.05, and the flag is true.
    QTest::mouseClick(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(340, 8));
    EXPECT_NEAR(bar->value(), 0.55, 1e-12);
    EXPECT_EQ(scrolled.last(), (QList<QVariant>{3, true}));
    QTest::mouseClick(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
    EXPECT_NEAR(bar->value(), 0.45, 1e-12);
    EXPECT_EQ(scrolled.last(), (QList<QVariant>{2, false}));
}

TEST_F(ZoomingScrollBarTest, TheZoomControlsAskForZoomSteps)
{
    auto bar = scrollBar();
    QSignalSpy zoomIn(bar.get(), &VLZoomingScrollBar::zoomIn);
    QSignalSpy zoomOut(bar.get(), &VLZoomingScrollBar::zoomOut);

    QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(380, 8));
    // The override cursor belongs to the whole application, so the release must take it back or it
    // would stay for the tests that follow.
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    // Moves of one pixel have to add up: no single one is enough for a zoom step, yet the 14
    // pixels together ask for two.
    for (int x = 379; x >= 366; --x)
        QTest::mouseMove(bar.get(), QPoint(x, 8));
    EXPECT_EQ(zoomIn.count(), 2);
    EXPECT_EQ(zoomOut.count(), 0);
    // The same distance in one jump also gives both steps, so one event can send several signals.
    QTest::mouseMove(bar.get(), QPoint(380, 8));
    EXPECT_EQ(zoomOut.count(), 2);
    QTest::mouseMove(bar.get(), QPoint(392, 8)); // 12 to the right: two more out
    EXPECT_EQ(zoomOut.count(), 4);
    QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(392, 8));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(zoomIn.count(), 2);

    // The buttons repeat like the arrows.
    QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(370, 8));
    EXPECT_EQ(zoomIn.count(), 3);
    // Two repeats fall into this time, at 500 and at 550 ms, which takes the count from 3 to 5.
    clock_.advance(550);
    EXPECT_EQ(zoomIn.count(), 5);
    QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(370, 8));
    QTest::mouseClick(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(390, 8));
    EXPECT_EQ(zoomOut.count(), 5);
    // Zooming is just requested through the signals; the bar leaves its own value alone.
    EXPECT_DOUBLE_EQ(bar->value(), 0.0);
}

TEST_F(ZoomingScrollBarTest, DraggingTheThumbAndItsEnds)
{
    auto bar = scrollBar();
    QSignalSpy scrolled(bar.get(), &VLZoomingScrollBar::scrolled);
    QSignalSpy edited(bar.get(), &VLAbstractSingleValueWidget::valueEdited);
    // The thumb, 16 .. 189: its travel of 157 pixels is half the range.
    QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 8));
    QTest::mouseMove(bar.get(), QPoint(100 + 157, 8));
    EXPECT_DOUBLE_EQ(bar->value(), 0.5);
    EXPECT_EQ(scrolled.last(), (QList<QVariant>{5, false}));
    // Unlike a page step, a drag keeps the whole window inside the range, so the value stops at
    // 0.5 however far the pointer goes.
    QTest::mouseMove(bar.get(), QPoint(1000, 8));
    EXPECT_DOUBLE_EQ(bar->value(), 0.5);
    QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(1000, 8));
    // The release reports its own code, 4, after the 5 sent while dragging. It does not count as
    // an edit, and neither did the move that left the value at 0.5.
    EXPECT_EQ(scrolled.last(), (QList<QVariant>{4, false}));
    EXPECT_EQ(edited.count(), 1);

    // Its start: the end of the visible window stays.
    bar->setValue(0.25);
    // The thumb starts at 94 here, for the window 0.25 to 0.75. Dragging by 40 pixels shortens it
    // from 173 to 133, and the value rises by as much as the visible range shrinks.
    const int start = bar->thumb().start;
    QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(start + 2, 8));
    QTest::mouseMove(bar.get(), QPoint(start + 42, 8));
    EXPECT_GT(bar->value(), 0.25);
    EXPECT_NEAR(bar->value() + bar->visibleRange(), 0.75, 1e-12);
    EXPECT_EQ(bar->thumb().start, start + 40);
    QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(start + 42, 8));

    // Its end: the start stays and the visible range follows the length.
    bar->setValue(0.0);
    // The drag before shortened the visible range, so it is put back to get the 173 pixel thumb
    // the next numbers start from.
    bar->setVisibleRange(0.5);
    const int end = bar->thumb().end;
    QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(end - 2, 8));
    QTest::mouseMove(bar.get(), QPoint(end - 52, 8));
    EXPECT_DOUBLE_EQ(bar->value(), 0.0);
    // The length formula turned round: 173 - 50 = 123 pixels, less the fixed 20, over 310, gives a
    // visible range of about 0.339.
    EXPECT_NEAR(bar->visibleRange(), 0.01 + (173 - 50 - 20) / 310.0 * 0.99, 1e-12);
    EXPECT_NEAR(bar->thumb().end, end - 50, 1); // the length goes through the visible range
    QTest::mouseMove(bar.get(), QPoint(0, 8)); // no shorter than 20 pixels
    EXPECT_EQ(bar->thumb().length, 20);
    EXPECT_NEAR(bar->visibleRange(), 0.01, 1e-12);
    QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 8));
}

TEST_F(ZoomingScrollBarTest, AWheelNotchStepsOnce)
{
    auto bar = scrollBar();
    bar->setValue(0.5);
    QSignalSpy scrolled(bar.get(), &VLZoomingScrollBar::scrolled);
    EXPECT_TRUE(wheel(*bar, QPoint(0, 120))); // away from the user: back
    EXPECT_NEAR(bar->value(), 0.49, 1e-12);
    EXPECT_EQ(scrolled.takeFirst(), (QList<QVariant>{0, false}));
    EXPECT_TRUE(wheel(*bar, QPoint(0, -120)));
    EXPECT_NEAR(bar->value(), 0.5, 1e-12);
    EXPECT_EQ(scrolled.takeFirst(), (QList<QVariant>{1, true}));
    // Two notches in one event make two steps and two signals, not one double step.
    EXPECT_TRUE(wheel(*bar, QPoint(0, 240)));
    EXPECT_NEAR(bar->value(), 0.48, 1e-12);
    EXPECT_EQ(scrolled.count(), 2);
    scrolled.clear();
    EXPECT_TRUE(wheel(*bar, QPoint(120, 0))); // a tilt along the bar
    EXPECT_NEAR(bar->value(), 0.47, 1e-12);

    EXPECT_FALSE(wheel(*bar, QPoint(0, 0)));
    // Vertical turning works above while the pointer is over the bar; outside it the event is left
    // unaccepted and the value stays.
    EXPECT_FALSE(wheel(*bar, QPoint(0, 120), QPoint(-20, 8))); // across the bar and outside it
    EXPECT_NEAR(bar->value(), 0.47, 1e-12);
    EXPECT_EQ(scrolled.count(), 1);
}

TEST_F(ZoomingScrollBarTest, TheThumbsGripLinesMarkItsHandles)
{
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        auto bar = scrollBar();
        const QImage image = bar->grab().toImage();
        const QPalette& palette = bar->palette();
        // At value 0 the thumb covers 16 to 188. Its start handle ends with column 20 and its end
        // handle begins with column 184, so each border is a dark column followed by a light one.
        // The columns are device pixels and hold for a pixel ratio of 1.
        EXPECT_EQ(image.pixelColor(19, 8).rgb(), palette.dark().color().rgb()) << schemeName(scheme);
        EXPECT_EQ(image.pixelColor(20, 8).rgb(), palette.light().color().rgb()) << schemeName(scheme);
        EXPECT_EQ(image.pixelColor(183, 8).rgb(), palette.dark().color().rgb()) << schemeName(scheme);
        EXPECT_EQ(image.pixelColor(184, 8).rgb(), palette.light().color().rgb()) << schemeName(scheme);
    }
}

} // namespace
