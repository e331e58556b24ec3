// The time-signature lane on a real widget offscreen over a real list and
// pool: where changes may stand, drags, inserts and removals by mouse, the
// signature menu with its dialog seam, and what the paint shows.

#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Qt/AppearanceColours.h"
#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Support/AppearanceSchemes.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 4/4 from 0, 3/4 from 384, 7/8 from 672: pulses of 24, 24 and 12 clocks.
struct Signatures
{
    TimeSignaturePool pool;
    TimeSignatureTimepoints list;

    Signatures()
    {
        pool.addStandardEntries();
        list.persistenceContext().pool = &pool;
    }
    TimeSignatureRef sig(int n, int d) { return pool.timeSignature(n, d); }
    void set(const std::vector<std::pair<double, TimeSignatureRef>>& points)
    {
        list.clear();
        for (const auto& [time, signature] : points)
            list.insertPoint(TimeSignatureTimepoint{time, signature});
    }
    std::vector<double> times() const
    {
        std::vector<double> result;
        for (const TimeSignatureTimepoint& p : list.points())
            result.push_back(p.time);
        return result;
    }
};

TEST(TimeSignatureChangeRuleTest, NearestPulseNeverWithinOnePulseAfterNorAtTheNextChange)
{
    Signatures s;
    ASSERT_EQ(s.sig(7, 8)->basicPulseTicks(), 12.0);
    s.set({{0.0, s.sig(4, 4)}, {384.0, s.sig(3, 4)}, {672.0, s.sig(7, 8)}});
    struct Case
    {
        double x;
        int leaveOut;
        double time;
    };
    const Case cases[] = {
        {10.0, -1, 24.0},       // within one pulse after 0: one pulse on
        {-50.0, -1, 24.0},      // before the first change
        {100.0, -1, 96.0},      // nearest pulse of 4/4
        {383.0, -1, 360.0},     // not at the next change: the last pulse before it
        {390.0, -1, 408.0},     // one pulse after 3/4 is nearer
        {384.0, -1, 408.0},     // 360 and 408 tie: the later change wins
        {700.0, -1, 696.0},     // pulses of 12 after 7/8
        {680.0, -1, 684.0},     // 672 is taken by 7/8
        {680.0, 2, 672.0},      // ...unless 7/8 is the one dragged
        {390.0, 1, 384.0},      // 3/4 dragged: 4/4's pulses reach up to 7/8
        {100000.0, -1, 99996.0} // the last change has no limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " leaving out " << c.leaveOut);
        EXPECT_DOUBLE_EQ(allowedTimeSignatureChangeTime(s.list.points(), c.x, c.leaveOut), c.time);
    }
}

// A pulse of 96/2147483647 clocks, as a denominator of 2147483647 gives,
// puts a change far later more than 2^53 pulses on: the rule still finds a
// pulse strictly between the two changes, and the drag goes on.
TEST(TimeSignatureChangeRuleTest, MorePulsesBeforeTheNextChangeThanADoubleCountsExactly)
{
    Signatures s;
    const TimeSignatureRef tiny = TimeSignaturePool::parse("2147483647", s.pool, "7");
    ASSERT_TRUE(tiny);
    for (const double next : {5e8, 1e9, 3e9, 1.26144e13}) {
        for (const double start : {0.0, 1.0, 384.0}) {
            SCOPED_TRACE(testing::Message() << "from " << start << " to " << next);
            s.set({{start, tiny}, {next, s.sig(4, 4)}});
            for (const double x : {next - 1.0, next, next + 1000.0}) {
                const double t = allowedTimeSignatureChangeTime(s.list.points(), x, -1);
                // Before the next change, or the 4/4's pulses after it.
                EXPECT_TRUE((t > start && t < next) || t >= next + 24.0) << x << " gives " << t;
            }
            const double t = allowedTimeSignatureChangeTime(s.list.points(), next - 1.0, -1);
            EXPECT_LT(t, next);
            EXPECT_NEAR(t, next - 1.0, 1e-3 * next);
        }
    }
}

// Counts every notification of the list.
struct Notifications
{
    int count = 0;
    TimeSignatureTimepoints* list;

    explicit Notifications(TimeSignatureTimepoints& l) : list(&l) { connect(true); }
    ~Notifications() { connect(false); }
    void any(const AbstractTimepointList::PointCreated&) { ++count; }
    void changed(const AbstractTimepointList::PointChangedNotification&) { ++count; }
    void reordered(const AbstractTimepointList::PointChangedAndReordered&) { ++count; }
    void inserted(const AbstractTimepointList::RangeInserted&) { ++count; }
    void deleted(const AbstractTimepointList::RangeDeleted&) { ++count; }
    void shifted(const AbstractTimepointList::RangeShifted&) { ++count; }
    void connect(bool on)
    {
        if (on) {
            list->pointCreatedNotifier_.addListener(this, &Notifications::any);
            list->pointChangedNotifier_.addListener(this, &Notifications::changed);
            list->pointChangedAndReorderedNotifier_.addListener(this, &Notifications::reordered);
            list->pointRemovedNotifier_.addListener(this, &Notifications::changed);
            list->rangeInsertedNotifier_.addListener(this, &Notifications::inserted);
            list->rangeDeletedNotifier_.addListener(this, &Notifications::deleted);
            list->rangeShiftedNotifier_.addListener(this, &Notifications::shifted);
        } else {
            list->pointCreatedNotifier_.removeListener(this, &Notifications::any);
            list->pointChangedNotifier_.removeListener(this, &Notifications::changed);
            list->pointChangedAndReorderedNotifier_.removeListener(this, &Notifications::reordered);
            list->pointRemovedNotifier_.removeListener(this, &Notifications::changed);
            list->rangeInsertedNotifier_.removeListener(this, &Notifications::inserted);
            list->rangeDeletedNotifier_.removeListener(this, &Notifications::deleted);
            list->rangeShiftedNotifier_.removeListener(this, &Notifications::shifted);
        }
    }
};

// A lane 410 x 40 (margins 5, 5, 5, 0) over [0, 800]: time t at x
// t / 2 + 5.499. The manipulation signals are recorded in order.
class LaneTest : public ::testing::Test
{
protected:
    LaneTest()
    {
        useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
        s_.set({{0.0, s_.sig(4, 4)}, {384.0, s_.sig(3, 4)}, {672.0, s_.sig(7, 8)}});
        lane_.setMargins(5, 5, 5, 0);
        lane_.resize(410, 40);
        lane_.setVisibleRange(0.0, 800.0);
        lane_.setActiveRange(0.0, VL_TIMELINE_MAXIMUM_TIME);
        lane_.setTimeSignatureSequence(&s_.list);
        lane_.setTimepoints(&s_.list);
        lane_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&lane_));
        auto record = [this](const char* name) { return [this, name]() { signals_.push_back(name); }; };
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationInitiated, &lane_,
                         [this](double t) { signals_.push_back("initiated"), initiatedTime_ = t; });
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationSuspended, &lane_, record("suspended"));
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationResumed, &lane_, record("resumed"));
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationCompleted, &lane_, record("completed"));
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationCancelled, &lane_, record("cancelled"));
        moveTo(QPoint(300, 2));
    }
    ~LaneTest() override { setTimeSignatureDialog({}); }

    int middle() const { return lane_.middleLine(); }
    int xOf(double t) const { return static_cast<int>(lane_.timeToX(t)); }
    void moveTo(const QPoint& position, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(position), QPointF(lane_.mapToGlobal(position)),
                          Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&lane_, &event);
    }
    void press(const QPoint& position)
    {
        moveTo(position);
        QTest::mousePress(&lane_, Qt::LeftButton, Qt::NoModifier, position);
    }
    void release(const QPoint& position)
    {
        QTest::mouseRelease(&lane_, Qt::LeftButton, Qt::NoModifier, position);
    }
    QAction* actionFor(TimeSignatureRef signature)
    {
        for (QAction* action : lane_.popupMenu()->actions())
            if (variantToPointer(action->data()) == signature.get())
                return action;
        return nullptr;
    }
    QAction* otherAction() { return lane_.popupMenu()->actions().back(); }
    // The label of change i, pressed 6 pixels right of its line.
    void openLabelMenu(double time) { press(QPoint(xOf(time) + 6, middle())); }

    Signatures s_;
    VLTimeSignatureSequenceEdit lane_;
    std::vector<std::string> signals_;
    double initiatedTime_ = 0.0;
};

using Signals = std::vector<std::string>;

TEST_F(LaneTest, DraggingAChangeLandsOnTheNearestAllowedPulse)
{
    Notifications notified(s_.list);
    press(QPoint(xOf(384.0), middle()));
    ASSERT_TRUE(lane_.isCapturedManipulating());
    EXPECT_EQ(initiatedTime_, 384.0);
    moveTo(QPoint(xOf(500.0), middle()), Qt::LeftButton);
    EXPECT_EQ(s_.times(), (std::vector<double>{0.0, 504.0, 672.0}));
    // Past its neighbour: the list reorders during the drag.
    moveTo(QPoint(xOf(750.0), middle()), Qt::LeftButton);
    EXPECT_EQ(s_.list.point(2).value, s_.sig(3, 4));
    EXPECT_EQ(s_.times(), (std::vector<double>{0.0, 672.0, 744.0}));
    EXPECT_EQ(notified.count, 0);
    release(QPoint(xOf(750.0), middle()));
    EXPECT_EQ(notified.count, 1);
    EXPECT_EQ(signals_.back(), "completed");
    EXPECT_FALSE(lane_.isCapturedManipulating());
}

TEST_F(LaneTest, APressOnTheMiddleLineInsertsTheSignatureInForceAndDragsIt)
{
    Notifications notified(s_.list);
    press(QPoint(xOf(205.0), middle())); // x 107 reads 203: the nearest 4/4 pulse is 192
    ASSERT_EQ(s_.list.pointCount(), 4);
    EXPECT_EQ(s_.list.point(1).time, 192.0);
    EXPECT_EQ(s_.list.point(1).value, s_.sig(4, 4));
    EXPECT_EQ(notified.count, 0);
    moveTo(QPoint(xOf(300.0), middle()), Qt::LeftButton); // 299: pulse 288
    EXPECT_EQ(s_.list.point(1).time, 288.0);
    release(QPoint(xOf(300.0), middle()));
    EXPECT_EQ(notified.count, 1);
    EXPECT_EQ(s_.times(), (std::vector<double>{0.0, 288.0, 384.0, 672.0}));
}

// A change dragged more than 5 pixels off the lane and released there is
// removed; the first change never is: its line opens its menu instead.
TEST_F(LaneTest, AChangeDraggedOffIsRemovedButNeverTheFirst)
{
    press(QPoint(xOf(384.0), middle()));
    moveTo(QPoint(xOf(384.0), lane_.height() + 20), Qt::LeftButton);
    EXPECT_EQ(signals_.back(), "suspended");
    release(QPoint(xOf(384.0), lane_.height() + 20));
    EXPECT_EQ(s_.times(), (std::vector<double>{0.0, 672.0}));

    signals_.clear();
    press(QPoint(xOf(0.0), middle()));
    EXPECT_EQ(signals_, (Signals{"initiated", "suspended"}));
    EXPECT_EQ(initiatedTime_, VL_TIMELINE_MAXIMUM_TIME);
    ASSERT_NE(lane_.popupMenu(), nullptr);
    EXPECT_TRUE(lane_.popupMenu()->isVisible());
    EXPECT_EQ(lane_.popupItemIndex(), 0);
    moveTo(QPoint(xOf(0.0), lane_.height() + 20), Qt::LeftButton);
    release(QPoint(xOf(0.0), lane_.height() + 20));
    lane_.popupMenu()->hide();
    EXPECT_EQ(s_.times(), (std::vector<double>{0.0, 672.0}));
    EXPECT_EQ(signals_, (Signals{"initiated", "suspended", "resumed", "cancelled"}));
}

// The menu: closed without a choice it changes nothing; a choice changes the
// signature in one notified edit; "Other..." asks the dialog, disabled while
// none is installed, and a cancelled dialog restores the point.
TEST_F(LaneTest, SignatureMenuChoicesAndTheDialog)
{
    struct Case
    {
        const char* what;
        bool dialogInstalled;
        bool other;
        bool choose;             // a signature of the menu other than the current one
        TimeSignatureRef answer; // the dialog's answer; null: cancelled
        Signals signalsAfter;
        int notifications;
    };
    const Case cases[] = {
        {"closed without a choice",
         false,
         false,
         false,
         {},
         {"initiated", "suspended", "resumed", "cancelled"},
         0},
        {"a signature chosen", false, false, true, {}, {"initiated", "suspended", "resumed", "completed"}, 1},
        {"Other..., cancelled", true, true, false, {}, {"initiated", "suspended", "resumed", "cancelled"}, 0},
        {"Other..., 6/4",
         true,
         true,
         false,
         s_.sig(6, 4),
         {"initiated", "suspended", "resumed", "completed"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_.set({{0.0, s_.sig(4, 4)}, {384.0, s_.sig(3, 4)}, {672.0, s_.sig(7, 8)}});
        lane_.itemsChanged();
        TimeSignatureRef asked;
        if (c.dialogInstalled)
            setTimeSignatureDialog([&](QWidget*, TimeSignatureRef start) {
                asked = start;
                return c.answer;
            });
        else
            setTimeSignatureDialog({});
        signals_.clear();
        Notifications notified(s_.list);
        openLabelMenu(384.0);
        ASSERT_NE(lane_.popupMenu(), nullptr);
        ASSERT_TRUE(lane_.popupMenu()->isVisible());
        EXPECT_EQ(otherAction()->text(), QStringLiteral("Other..."));
        EXPECT_EQ(otherAction()->isEnabled(), c.dialogInstalled);
        QAction* current = actionFor(s_.sig(3, 4));
        ASSERT_NE(current, nullptr);
        EXPECT_TRUE(current->isChecked());

        TimeSignatureRef expected = s_.sig(3, 4);
        if (c.other) {
            otherAction()->trigger();
            EXPECT_EQ(asked, s_.sig(3, 4));
            if (c.answer)
                expected = c.answer;
        } else if (c.choose) {
            QAction* action = nullptr;
            for (QAction* a : lane_.popupMenu()->actions())
                if (action == nullptr && a != current && variantToPointer(a->data()) != nullptr)
                    action = a;
            ASSERT_NE(action, nullptr);
            expected = TimeSignatureRef(static_cast<const TimeSignature*>(variantToPointer(action->data())));
            action->trigger();
        }
        lane_.popupMenu()->hide();
        EXPECT_FALSE(lane_.popupMenu()->isVisible());
        EXPECT_EQ(signals_, c.signalsAfter);
        EXPECT_EQ(notified.count, c.notifications);
        EXPECT_EQ(s_.list.point(1).time, 384.0);
        EXPECT_EQ(s_.list.point(1).value, expected);
        EXPECT_EQ(lane_.popupItemIndex(), -1);
        EXPECT_FALSE(lane_.isCapturedManipulating());
    }
}

TEST_F(LaneTest, EscapeWhileTheMenuShowsRestoresThePoint)
{
    openLabelMenu(384.0);
    ASSERT_TRUE(lane_.popupMenu()->isVisible());
    lane_.cancelManipulation();
    EXPECT_FALSE(lane_.popupMenu()->isVisible());
    EXPECT_EQ(signals_, (Signals{"initiated", "suspended", "resumed", "cancelled"}));
    EXPECT_EQ(s_.list.point(1).value, s_.sig(3, 4));
}

// ---- Paint, by pixel probes

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The largest distance from the colour in the rectangle.
int strongest(const QImage& image, const QRect& r, const QColor& from)
{
    int most = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            most = std::max(most, distance(image.pixelColor(x, y), from));
    return most;
}

TEST_F(LaneTest, BarLinesOnlyWhereABarIsAtLeastFifteenPixels)
{
    const AppearanceColours& colours = *appearanceColoursForWidget(&lane_);
    ASSERT_FALSE(isFallbackAppearanceColours(&colours));
    s_.set({{0.0, s_.sig(4, 4)}});
    struct Case
    {
        double span;
        bool lines;
    };
    // 400 inner pixels: a bar of 96 clocks is 96, 16, 15 and 14.9 pixels.
    const Case cases[] = {{400.0, true}, {2400.0, true}, {2560.0, true}, {2577.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "span " << c.span);
        lane_.setVisibleRange(0.0, c.span);
        const QImage image = lane_.grab().toImage();
        // Bars from the third on, right of the label.
        int bars = 0;
        int lineColumns = 0;
        const int row = lane_.topMargin() + 6;
        for (int bar = 3; xOf(bar * 96.0) < lane_.width() - 6; ++bar) {
            ++bars;
            lineColumns += image.pixelColor(xOf(bar * 96.0), row) == colours.colour("SchematicLine") ? 1 : 0;
        }
        ASSERT_GE(bars, 2);
        EXPECT_EQ(lineColumns, c.lines ? bars : 0);
    }
}

// Scrolled out to the left, a change keeps its signature readable at the
// left margin, faded; a zigzag marks a change off the previous one's
// pulses; a "*" marks an incomplete last bar.
TEST_F(LaneTest, FadedLabelZigzagAndStar)
{
    const AppearanceColours& colours = *appearanceColoursForWidget(&lane_);
    const QColor base = colours.colour("SchematicBase");
    // The numerator's half, above the middle line.
    const QRect labelArea(QPoint(8, lane_.topMargin()), QPoint(27, lane_.middleLine() - 3));

    s_.set({{0.0, s_.sig(4, 4)}, {2000.0, s_.sig(3, 4)}});
    lane_.setVisibleRange(0.0, 800.0);
    const int opaque = strongest(lane_.grab().toImage(), labelArea, base);
    lane_.setVisibleRange(400.0, 1200.0);
    const int fadedLabel = strongest(lane_.grab().toImage(), labelArea, base);
    EXPECT_GT(opaque, 100);
    EXPECT_GT(fadedLabel, 20);
    EXPECT_LT(fadedLabel, opaque * 3 / 4);

    // Zigzag: the chevrons' first segment from (x - 4, top + 1) to (x - 6, top + 3).
    lane_.setVisibleRange(0.0, 800.0);
    const QColor line = colours.colour("SchematicLine");
    for (double next : {100.0, 96.0}) {
        SCOPED_TRACE(testing::Message() << "next change at " << next);
        s_.set({{0.0, s_.sig(4, 4)}, {next, s_.sig(3, 4)}});
        const QImage image = lane_.grab().toImage();
        const int x = xOf(next);
        const int top = lane_.topMargin();
        const bool zigzag =
            image.pixelColor(x - 4, top + 1) == line && image.pixelColor(x - 6, top + 3) == line;
        EXPECT_EQ(zigzag, next == 100.0);
    }

    // "*": 4/4 then a change one pulse into the third bar; against one on
    // the bar line. The "*" stands after the last bar line, left of the change.
    for (double next : {216.0, 288.0}) {
        SCOPED_TRACE(testing::Message() << "next change at " << next);
        s_.set({{0.0, s_.sig(4, 4)}, {next, s_.sig(3, 4)}});
        const QImage image = lane_.grab().toImage();
        const QRect star(
            QPoint(xOf(192.0) + 2, lane_.topMargin()),
            QPoint(xOf(216.0) - 3, lane_.topMargin() + (lane_.height() - lane_.topMargin()) / 2 - 1));
        EXPECT_EQ(strongest(image, star, base) > 100, next == 216.0);
    }
}

} // namespace
