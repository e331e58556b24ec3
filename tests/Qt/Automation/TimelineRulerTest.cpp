// The ruler on a real widget offscreen, driven by mouse sequences: the loop
// strip and its handles, the playback marker, the active range's end, the
// ticks and labels it paints, and its label step.

#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/Automation/VLTimelineRuler.h"

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Qt/AppearanceColours.h"
#include "Support/AppearanceSchemes.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr int kLoopRow = 5;   // in the loop strip
constexpr int kBodyRow = 15;  // in the body
constexpr int kScrubRow = 25; // in the scrub strip of a 30-pixel ruler

// A ruler 410 x 30 whose inner area (margins 5) shows [0, 400]: time t sits
// at column t + 5, and column x reads as time x - 5.499. Snapping is on, to
// quarter notes (24 clocks); the loop is editable.
class RulerTest : public ::testing::Test
{
protected:
    RulerTest() : quarter_(units_.rhythmicUnit(1, 4, 1, 1))
    {
        ruler_.resize(410, 30);
        ruler_.setVisibleRange(0.0, 400.0);
        ruler_.setActiveRange(0.0, VL_TIMELINE_MAXIMUM_TIME);
        ruler_.setQuantizer(&quarter_);
        ruler_.setSnappingOn(true);
        ruler_.setLoopEditable(true);
        ruler_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&ruler_));
        ruler_.updatePlaybackCursorX();
    }

    void moveTo(const QPoint& position, Qt::MouseButtons buttons = Qt::NoButton,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(position), QPointF(ruler_.mapToGlobal(position)),
                          Qt::NoButton, buttons, modifiers);
        QApplication::sendEvent(&ruler_, &event);
    }
    void press(const QPoint& position, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        moveTo(position, Qt::NoButton, modifiers);
        QTest::mousePress(&ruler_, Qt::LeftButton, modifiers, position);
    }
    void dragTo(const QPoint& position, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        moveTo(position, Qt::LeftButton, modifiers);
    }
    void release(const QPoint& position)
    {
        QTest::mouseRelease(&ruler_, Qt::LeftButton, Qt::NoModifier, position);
    }
    void doubleClick(const QPoint& position)
    {
        moveTo(position);
        QTest::mouseDClick(&ruler_, Qt::LeftButton, Qt::NoModifier, position);
    }

    RhythmicUnitPool units_;
    RhythmicUnitTimelineQuantizer quarter_;
    VLTimelineRuler ruler_;
    QSignalSpy loopChanged_{&ruler_, &VLTimelineRuler::userChangedLoop};
    QSignalSpy initiated_{&ruler_, &VLTimelineEditWidget::manipulationInitiated};
    QSignalSpy completed_{&ruler_, &VLTimelineEditWidget::manipulationCompleted};
    QSignalSpy playbackChanged_{&ruler_, &VLTimelineRuler::userChangedPlaybackTime};
    QSignalSpy activeChanged_{&ruler_, &VLTimelineRuler::userChangedActiveTimeRange};
};

TEST_F(RulerTest, StartsWithNothingSetAndItsMinimumHeight)
{
    VLTimelineRuler fresh;
    EXPECT_EQ(fresh.minimumHeight(), 30);
    EXPECT_TRUE(fresh.hasMouseTracking());
    EXPECT_FALSE(fresh.isLoopEnabled());
    EXPECT_FALSE(fresh.isLoopEditable());
    EXPECT_FALSE(fresh.isActiveRangeEndDraggable());
    EXPECT_EQ(fresh.labelStep(), 0.0);
    EXPECT_EQ(fresh.interactionState(), VLTimelineRuler::Idle);
}

// A press on the strip of a disabled loop does nothing; a double-click on
// the strip or on the loop toggles it, with one signal each time.
TEST_F(RulerTest, DisabledStripIgnoresPressesAndDoubleClicksToggleTheLoop)
{
    ruler_.setLoopRange(96.0, 192.0);
    press(QPoint(300, kLoopRow));
    release(QPoint(300, kLoopRow));
    EXPECT_FALSE(ruler_.isLoopEnabled());
    EXPECT_EQ(ruler_.loopStart(), 96.0);
    EXPECT_EQ(ruler_.loopEnd(), 192.0);
    EXPECT_EQ(loopChanged_.count(), 0);
    EXPECT_EQ(initiated_.count(), 0);

    struct Case
    {
        const char* what;
        QPoint position;
        bool enabledAfter;
    };
    const Case cases[] = {
        {"strip of the disabled loop", QPoint(300, kLoopRow), true},
        {"the loop bar", QPoint(150, kLoopRow), false},
        {"the start handle of the disabled loop", QPoint(103, kLoopRow), true},
        {"the end handle", QPoint(195, kLoopRow), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loopChanged_.clear();
        doubleClick(c.position);
        EXPECT_EQ(ruler_.isLoopEnabled(), c.enabledAfter);
        EXPECT_EQ(loopChanged_.count(), 1);
        EXPECT_EQ(ruler_.loopStart(), 96.0);
        EXPECT_EQ(ruler_.loopEnd(), 192.0);
    }
    // Without loop editing the strip is body: no toggle.
    ruler_.setLoopEditable(false);
    loopChanged_.clear();
    doubleClick(QPoint(300, kLoopRow));
    EXPECT_FALSE(ruler_.isLoopEnabled());
    EXPECT_EQ(loopChanged_.count(), 0);
}

// The start dragged past the end: the old end becomes the start and the drag
// goes on as an end drag; the ghost follows the mouse unsnapped.
TEST_F(RulerTest, StartDraggedPastTheEndBecomesAnEndDrag)
{
    ruler_.setLoopEnabled(true);
    ruler_.setLoopRange(96.0, 192.0); // columns 101 and 197
    press(QPoint(103, kLoopRow));     // grabbed 2 pixels right of the start
    EXPECT_EQ(ruler_.interactionState(), VLTimelineRuler::DraggingLoopStart);
    ASSERT_EQ(initiated_.count(), 1);
    EXPECT_EQ(initiated_.at(0).at(0).toDouble(), 96.0);
    EXPECT_TRUE(ruler_.isCapturedManipulating());

    dragTo(QPoint(250, kLoopRow)); // x 248: 242.501, snapped 240
    EXPECT_EQ(ruler_.loopStart(), 192.0);
    EXPECT_EQ(ruler_.loopEnd(), 240.0);
    EXPECT_EQ(ruler_.interactionState(), VLTimelineRuler::DraggingLoopEnd);
    EXPECT_DOUBLE_EQ(ruler_.ghostStart(), 192.0);
    EXPECT_DOUBLE_EQ(ruler_.ghostEnd(), 242.501);

    dragTo(QPoint(300, kLoopRow)); // x 298: 292.501, snapped 288
    EXPECT_EQ(ruler_.loopStart(), 192.0);
    EXPECT_EQ(ruler_.loopEnd(), 288.0);
    EXPECT_DOUBLE_EQ(ruler_.ghostEnd(), 292.501);

    dragTo(QPoint(60, kLoopRow)); // back past the start: x 58: 52.501, snapped 48
    EXPECT_EQ(ruler_.loopStart(), 48.0);
    EXPECT_EQ(ruler_.loopEnd(), 192.0);
    EXPECT_EQ(ruler_.interactionState(), VLTimelineRuler::DraggingLoopStart);
    EXPECT_EQ(loopChanged_.count(), 3);

    release(QPoint(60, kLoopRow));
    EXPECT_EQ(completed_.count(), 1);
    EXPECT_FALSE(ruler_.isGhostVisible());
    EXPECT_FALSE(ruler_.isCapturedManipulating());
    EXPECT_LE(ruler_.loopStart(), ruler_.loopEnd());
}

// A press on the empty strip of an enabled loop starts a loop of zero length
// at the press time, snapped unless Alt inverts the flag, and drags its end.
TEST_F(RulerTest, NewLoopStartsWithZeroLengthAtTheSnappedTime)
{
    struct Case
    {
        bool snappingOn;
        Qt::KeyboardModifiers modifiers;
        double time;
    };
    const Case cases[] = {
        {true, Qt::NoModifier, 288.0}, // 299.501 to the nearest quarter
        {true, Qt::AltModifier, 299.501},
        {false, Qt::NoModifier, 299.501},
        {false, Qt::AltModifier, 288.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "snapping " << c.snappingOn << " modifiers " << int(c.modifiers));
        ruler_.setLoopEnabled(true);
        ruler_.setLoopRange(24.0, 72.0);
        ruler_.setSnappingOn(c.snappingOn);
        loopChanged_.clear();
        initiated_.clear();
        press(QPoint(305, kLoopRow), c.modifiers);
        EXPECT_DOUBLE_EQ(ruler_.loopStart(), c.time);
        EXPECT_DOUBLE_EQ(ruler_.loopEnd(), c.time);
        EXPECT_EQ(loopChanged_.count(), 1); // the press itself
        ASSERT_EQ(initiated_.count(), 1);
        EXPECT_DOUBLE_EQ(initiated_.at(0).at(0).toDouble(), c.time);
        EXPECT_EQ(ruler_.interactionState(), VLTimelineRuler::DraggingLoopEnd);
        release(QPoint(305, kLoopRow));
    }
}

// Handles are 8 pixels wide and the start handle is tested first: on a loop
// of 16 pixels or less the start handle wins where they overlap; the bar lies
// strictly between the handles, so it needs 18 pixels.
TEST_F(RulerTest, NarrowLoopsFavourTheStartHandleAndHideTheBar)
{
    ruler_.setLoopEnabled(true);
    struct Case
    {
        int width;
        bool startWinsOverlap;
        bool barReachable;
        VLTimelineRuler::InteractionState middlePress;
    };
    constexpr auto kStart = VLTimelineRuler::DraggingLoopStart;
    constexpr auto kBar = VLTimelineRuler::DraggingLoopBar;
    const Case cases[] = {
        {8, true, false, kStart}, {16, true, false, kStart}, {17, false, false, kStart},
        {18, false, true, kBar},  {30, false, true, kBar},
    };
    const int sx = 101;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop of " << c.width << " pixels");
        ruler_.setLoopRange(96.0, 96.0 + c.width);
        ASSERT_EQ(ruler_.loopStartX(), sx);
        ASSERT_EQ(ruler_.loopEndX(), sx + c.width);
        std::set<VLTimelineRuler::Part> parts;
        for (int x = sx - 2; x <= sx + c.width + 2; ++x)
            parts.insert(ruler_.hitTest(QPoint(x, kLoopRow)));
        EXPECT_EQ(parts.count(VLTimelineRuler::LoopBarPart) == 1, c.barReachable);
        EXPECT_EQ(ruler_.hitTest(QPoint(sx + c.width - 8, kLoopRow)) == VLTimelineRuler::LoopStartHandlePart,
                  c.startWinsOverlap);
        EXPECT_EQ(ruler_.hitTest(QPoint(sx + c.width, kLoopRow)),
                  c.width <= 8 ? VLTimelineRuler::LoopStartHandlePart : VLTimelineRuler::LoopEndHandlePart);
        // A press in the middle grabs what the hit test says.
        initiated_.clear();
        const QPoint middle(sx + c.width / 2, kLoopRow);
        press(middle);
        EXPECT_EQ(ruler_.interactionState(), c.middlePress);
        release(middle);
        moveTo(QPoint(0, kBodyRow));
    }
}

// The bar keeps its length, stops at 0 on the left and may leave the active
// range on the right.
TEST_F(RulerTest, LoopBarStopsAtZeroAndItsEndMayLeaveTheActiveRange)
{
    ruler_.setActiveRange(0.0, 200.0);
    struct Case
    {
        int toX;
        double start, end;
        double ghostStart;
    };
    // The bar is grabbed at x 150, 48.501 clocks right of the loop start.
    const Case cases[] = {
        {20, 0.0, 96.0, 0.0},         // 14.501 - 48.501 < 0
        {85, 24.0, 120.0, 31.0},      // 79.501 - 48.501 = 31 -> 24
        {250, 144.0, 240.0, 151.499}, // clamped to 200 first: 151.499 -> 144
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "to x " << c.toX);
        ruler_.setLoopEnabled(true);
        ruler_.setLoopRange(96.0, 192.0);
        loopChanged_.clear();
        press(QPoint(150, kLoopRow));
        ASSERT_EQ(ruler_.interactionState(), VLTimelineRuler::DraggingLoopBar);
        dragTo(QPoint(c.toX, kLoopRow));
        EXPECT_DOUBLE_EQ(ruler_.loopStart(), c.start);
        EXPECT_DOUBLE_EQ(ruler_.loopEnd(), c.end);
        EXPECT_NEAR(ruler_.ghostStart(), c.ghostStart, 1e-9);
        EXPECT_NEAR(ruler_.ghostEnd() - ruler_.ghostStart(), 96.0, 1e-9);
        EXPECT_EQ(loopChanged_.count(), 1);
        release(QPoint(c.toX, kLoopRow));
    }
}

// The active range's end keeps 6 clocks from the start and always snaps,
// Alt or not, snapping flag or not.
TEST_F(RulerTest, ActiveEndKeepsSixClocksAndSnapsEvenWithAlt)
{
    ruler_.setActiveRange(96.0, 300.0); // the end at column 305
    ruler_.setSnappingOn(false);
    EXPECT_NE(ruler_.hitTest(QPoint(307, kBodyRow)), VLTimelineRuler::ActiveEndHandlePart);
    ruler_.setActiveRangeEndDraggable(true);
    EXPECT_EQ(ruler_.hitTest(QPoint(307, kBodyRow)), VLTimelineRuler::ActiveEndHandlePart);
    EXPECT_NE(ruler_.hitTest(QPoint(305, kBodyRow)), VLTimelineRuler::ActiveEndHandlePart);
    EXPECT_NE(ruler_.hitTest(QPoint(310, kBodyRow)), VLTimelineRuler::ActiveEndHandlePart);

    press(QPoint(307, kBodyRow));
    ASSERT_EQ(ruler_.interactionState(), VLTimelineRuler::DraggingActiveEnd);
    ASSERT_EQ(initiated_.count(), 1);
    EXPECT_EQ(initiated_.at(0).at(0).toDouble(), 300.0);
    struct Case
    {
        int x;
        Qt::KeyboardModifiers modifiers;
        double end;
    };
    const Case cases[] = {
        {50, Qt::NoModifier, 102.0},  // before the start: start + 6 snaps to 96, too close
        {105, Qt::NoModifier, 102.0}, // 99.501: start + 6 again
        {200, Qt::AltModifier, 192.0}, {215, Qt::AltModifier, 216.0}, {215, Qt::NoModifier, 216.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " modifiers " << int(c.modifiers));
        activeChanged_.clear();
        dragTo(QPoint(c.x, kBodyRow), c.modifiers);
        EXPECT_EQ(ruler_.activeStartTime(), 96.0);
        EXPECT_DOUBLE_EQ(ruler_.activeEndTime(), c.end);
        ASSERT_EQ(activeChanged_.count(), 1);
        EXPECT_EQ(activeChanged_.at(0).at(0).toDouble(), 96.0);
        EXPECT_DOUBLE_EQ(activeChanged_.at(0).at(1).toDouble(), c.end);
    }
    release(QPoint(215, kBodyRow));
    EXPECT_EQ(completed_.count(), 1);
}

// Scrubbing needs the playback cursor: hidden, neither the strip nor the
// marker reacts; shown, a press on the strip sets the time (clamped, never
// snapped) and a grabbed marker keeps its grab offset.
TEST_F(RulerTest, ScrubbingOnlyWhileTheCursorIsShown)
{
    ruler_.setActiveRange(0.0, 300.0);
    ruler_.setPlaybackTime(200.0); // marker at column 205
    ruler_.updatePlaybackCursorX();
    struct Case
    {
        const char* what;
        bool shown;
        int pressX, dragX;
        int presses;      // userChangedPlaybackTime at the press
        double timeAfter; // after the drag
    };
    const Case cases[] = {
        {"strip, hidden", false, 105, 150, 0, 200.0},
        {"marker, hidden", false, 207, 257, 0, 200.0},
        {"strip, shown", true, 105, 150, 1, 144.501},
        {"marker, shown", true, 207, 257, 0, 249.501}, // grabbed 2 pixels right of it
        {"strip past the active end", true, 105, 400, 1, 300.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ruler_.setPlaybackTime(200.0);
        ruler_.setPlaybackCursorShown(c.shown);
        ruler_.updatePlaybackCursorX();
        playbackChanged_.clear();
        initiated_.clear();
        press(QPoint(c.pressX, kScrubRow));
        EXPECT_EQ(playbackChanged_.count(), c.presses);
        EXPECT_EQ(initiated_.count(), c.shown ? 1 : 0);
        dragTo(QPoint(c.dragX, kScrubRow));
        EXPECT_NEAR(ruler_.playbackTime(), c.timeAfter, 1e-9);
        EXPECT_EQ(playbackChanged_.count(), c.shown ? c.presses + 1 : 0);
        if (c.shown) {
            EXPECT_NEAR(playbackChanged_.last().at(0).toDouble(), c.timeAfter, 1e-9);
        }
        release(QPoint(c.dragX, kScrubRow));
        EXPECT_EQ(completed_.count() > 0, c.shown);
        completed_.clear();
    }
}

// Everything in the ruler's body rows that is not the body colour.
int foreignBodyPixels(const QImage& image, const QColor& body, int fromRow, int toRow,
                      const std::set<int>& skipRows)
{
    int n = 0;
    for (int y = fromRow; y <= toRow; ++y) {
        if (skipRows.count(y) != 0)
            continue;
        for (int x = 6; x < image.width() - 6; ++x)
            if (image.pixelColor(x, y) != body)
                ++n;
    }
    return n;
}

// Without a time-signature list the ruler draws ticks at its label step and
// half-way ticks, but no labels; with a list the same rows carry labels.
TEST_F(RulerTest, WithoutSignaturesTicksButNoLabels)
{
    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    const AppearanceColours& colours = *appearanceColoursForWidget(&ruler_);
    ASSERT_FALSE(isFallbackAppearanceColours(&colours));
    const QColor body = colours.colour("SchematicBase");
    const QColor line = colours.colour("SchematicLine");
    const int h = ruler_.height();
    const int mid = (h - ruler_.bottomMargin() - 6) / 2;

    const QImage plain = ruler_.grab().toImage();
    ASSERT_GT(ruler_.labelStep(), 0.0);
    // A tick at every step (column t + 5) in the bottom rows.
    int ticks = 0;
    for (double t = 0.0; t < 400.0; t += ruler_.labelStep()) {
        EXPECT_EQ(plain.pixelColor(int(t) + 5, h - 3), line) << "tick at " << t;
        ++ticks;
    }
    EXPECT_GE(ticks, 4);
    // The body is plain apart from the half-way ticks.
    EXPECT_EQ(foreignBodyPixels(plain, body, 6, h - 6, {mid + 4, mid + 5, mid + 6}), 0);
    int halfTicks = 0;
    for (int x = 6; x < plain.width() - 6; ++x)
        halfTicks += plain.pixelColor(x, mid + 5) == line ? 1 : 0;
    int halfWays = 0;
    for (double t = ruler_.labelStep() / 2; int(t) + 5 < plain.width() - 6; t += ruler_.labelStep())
        ++halfWays;
    EXPECT_EQ(halfTicks, halfWays);

    TimeSignaturePool pool;
    pool.addStandardEntries();
    TimeSignatureTimepoints list;
    list.insertPoint(TimeSignatureTimepoint{0.0, pool.timeSignature(4, 4)});
    ruler_.setTimeSignatureSequence(&list);
    const QImage labelled = ruler_.grab().toImage();
    // Bar lines run through the body every 96 clocks; skip those columns by
    // looking only between them, where the labels are.
    int labelPixels = 0;
    for (int y = 6; y <= h - 6; ++y)
        for (int x = 104; x < 190; ++x)
            labelPixels += labelled.pixelColor(x, y) != body ? 1 : 0;
    EXPECT_GT(labelPixels, 10);
    ruler_.setTimeSignatureSequence(nullptr);
}

// Labels stand only on markings a label width apart (room for a bar, beat
// and 48th text): every 4/4 bar of 96 pixels is labelled, but 1/4 bars of 24
// pixels only every fifth bar from their change, bars 3 and 7, while every
// bar keeps its line.
TEST_F(RulerTest, LabelsOnlyWhereBarsAreALabelWidthApart)
{
    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    const AppearanceColours& colours = *appearanceColoursForWidget(&ruler_);
    ASSERT_FALSE(isFallbackAppearanceColours(&colours));
    const QColor body = colours.colour("SchematicBase");
    TimeSignaturePool pool;
    pool.addStandardEntries();
    TimeSignatureTimepoints list;
    list.insertPoint(TimeSignatureTimepoint{0.0, pool.timeSignature(4, 4)});
    list.insertPoint(TimeSignatureTimepoint{192.0, pool.timeSignature(1, 4)});
    ruler_.setTimeSignatureSequence(&list);
    const QImage image = ruler_.grab().toImage();
    const int h = ruler_.height();
    // The body right of a bar line at time t (column t + 5), up to the next
    // 1/4 bar.
    auto labelPixels = [&](double t) {
        int n = 0;
        for (int y = 6; y <= h - 6; ++y)
            for (int x = int(t) + 7; x < int(t) + 27; ++x)
                n += image.pixelColor(x, y) != body ? 1 : 0;
        return n;
    };
    const QColor grid = colours.colour("SchematicGrid");
    for (double bar : {0.0, 96.0, 192.0, 288.0}) {
        EXPECT_GT(labelPixels(bar), 5) << "bar at " << bar;
        EXPECT_EQ(image.pixelColor(int(bar) + 5, h - 8), colours.colour("SchematicLine")) << bar;
    }
    for (double bar : {216.0, 240.0, 264.0}) {
        EXPECT_EQ(labelPixels(bar), 0) << "bar at " << bar;
        EXPECT_EQ(image.pixelColor(int(bar) + 5, h - 8), grid) << bar;
    }
    ruler_.setTimeSignatureSequence(nullptr);
}

// The label step: 6 m clocks, m = ceil(span / (inner width / 60) / 6) raised
// to a power of two up to 16, else to a multiple of 32; 6 when the ruler is
// narrower than one label.
TEST(RulerLabelStepTest, LabelStepByWidthAndSpan)
{
    struct Case
    {
        int innerWidth;
        double span;
        double step;
    };
    const Case cases[] = {
        {0, 400.0, 6.0},      {30, 400.0, 6.0},     {59, 1.0e6, 6.0},     {60, 6.0, 6.0},
        {60, 7.0, 12.0},      {600, 400.0, 48.0},   {600, 600.0, 96.0},   {120, 300.0, 192.0},
        {400, 1000.0, 192.0}, {600, 2000.0, 384.0}, {600, 5760.0, 576.0}, {600, 5761.0, 768.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "inner " << c.innerWidth << " span " << c.span);
        VLTimelineRuler ruler;
        ruler.resize(c.innerWidth + 10, 30);
        ASSERT_EQ(ruler.innerWidth(), c.innerWidth);
        ruler.setVisibleRange(100.0, 100.0 + c.span);
        ruler.updatePlaybackCursorX();
        EXPECT_EQ(ruler.labelStep(), c.step);
    }
}

} // namespace
