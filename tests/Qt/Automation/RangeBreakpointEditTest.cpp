// The range automation lane on a real automated range property of a real
// document: its drag rule as a table of numbers, drags and key presses
// driven by QTest offscreen, handle windows and colours probed.

#include "KindLaneFixture.h"

#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Qt/Automation/VLRangeBreakpointEdit.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <QtGui/QKeyEvent>

namespace kindlanes {
namespace {

using RangeLane = KindLaneFixture<VLRangeBreakpointEdit, RangeTimepoints>;
using Points = RangeLane::Points;
using Ends = VLRangeBreakpointDragInfo::Ends;

constexpr int MAXIMUM = VLRangeBreakpointEdit::MAXIMUM_HANDLE_PART;
constexpr int MINIMUM = VLRangeBreakpointEdit::MINIMUM_HANDLE_PART;

// The range lane keeps its own margins: its handles reach 6 pixels out.
class RangeFixture : public RangeLane
{
public:
    RangeFixture() : RangeLane(WINDOW) { lane().setMargins(0, 7, 0, 8); }

    QPoint at(double time, double value)
    {
        const QPointF p = lane().pointPosition(time, value);
        return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
    }
    Range rangeOf(int index) { return points().at(std::size_t(index)).value; }
};

TEST(RangeLaneTest, NewEndsFollowTheTableOfPartsAndModifiers)
{
    struct Case
    {
        const char* what;
        int part;
        bool shift;
        bool alt;
        double d;
        double minimum;
        double maximum;
        bool minimumMoves;
        bool maximumMoves;
    };
    // From the range 0.3 to 0.6 in the value range 0 to 1.
    const Case cases[] = {
        {"maximum up", MAXIMUM, false, false, 0.8, 0.3, 0.8, false, true},
        {"maximum stops at the minimum", MAXIMUM, false, false, 0.1, 0.3, 0.3, false, true},
        {"maximum with Alt moves the minimum", MAXIMUM, false, true, 0.5, 0.5, 0.6, true, false},
        {"that minimum stops at the maximum", MAXIMUM, false, true, 0.9, 0.6, 0.6, true, false},
        {"maximum with Shift moves both", MAXIMUM, true, false, 0.7, 0.4, 0.7, true, true},
        {"Shift at the bottom keeps the width", MAXIMUM, true, false, 0.1, 0.0, 0.3, true, true},
        {"maximum with Shift and Alt widens", MAXIMUM, true, true, 0.7, 0.2, 0.7, true, true},
        {"Shift and Alt crossing meet at the middle", MAXIMUM, true, true, 0.4, 0.45, 0.45, true, true},
        {"minimum down", MINIMUM, false, false, 0.1, 0.1, 0.6, true, false},
        {"minimum stops at the maximum", MINIMUM, false, false, 0.9, 0.6, 0.6, true, false},
        {"minimum with Alt moves the maximum", MINIMUM, false, true, 0.9, 0.3, 0.9, false, true},
        {"that maximum stops at the minimum", MINIMUM, false, true, 0.1, 0.3, 0.3, false, true},
        {"minimum with Shift moves both", MINIMUM, true, false, 0.1, 0.1, 0.4, true, true},
        {"Shift at the top keeps the width", MINIMUM, true, false, 0.9, 0.7, 1.0, true, true},
        {"minimum with Shift and Alt widens", MINIMUM, true, true, 0.2, 0.2, 0.7, true, true},
        {"Shift and Alt from the minimum narrows", MINIMUM, true, true, 0.4, 0.4, 0.5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ends ends = VLRangeBreakpointDragInfo::newEnds(c.part, c.shift, c.alt, 0.3, 0.6, c.d, 0.0, 1.0);
        EXPECT_NEAR(ends.minimum, c.minimum, 1e-12);
        EXPECT_NEAR(ends.maximum, c.maximum, 1e-12);
        EXPECT_EQ(ends.minimumMoves, c.minimumMoves);
        EXPECT_EQ(ends.maximumMoves, c.maximumMoves);
    }
}

// Dragged on the lane: a maximum stops at its minimum, with Alt the minimum
// moves and stops at the maximum, and Shift keeps the width at the bottom.
TEST(RangeLaneTest, DragsStopAtTheOtherEndAndShiftKeepsTheWidth)
{
    RangeFixture f;
    struct Case
    {
        const char* what;
        Qt::KeyboardModifiers modifiers;
        double toValue;
        float low;
        float high;
    };
    const Case cases[] = {
        {"maximum below its minimum", Qt::NoModifier, 0.1, 0.3f, 0.3f},
        {"Alt moves the minimum up to the maximum", Qt::AltModifier, 0.9, 0.6f, 0.6f},
        {"Shift to the bottom", Qt::ShiftModifier, 0.0, 0.0f, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.setPoints({{0.0, Range{0.3f, 0.6f}}, {600.0, Range{0.3f, 0.6f}}});
        const QPoint handle = f.at(600.0, 0.6) - QPoint(0, 3);
        f.press(handle, c.modifiers);
        ASSERT_EQ(f.lane().currentDelegate()->part(), MAXIMUM);
        // Far enough that the value range clamps, not the mouse.
        const double y = c.toValue <= 0.0 ? 98 : f.lane().pointY(c.toValue) - 3;
        f.moveTo(QPoint(handle.x(), static_cast<int>(std::lround(y))), c.modifiers);
        const Range r = f.rangeOf(1);
        EXPECT_NEAR(r.low, c.low, 0.02);
        EXPECT_NEAR(r.high, c.high, 0.02);
        if (c.modifiers == Qt::ShiftModifier) {
            EXPECT_NEAR(r.high - r.low, 0.3f, 1e-5);
        }
        f.release(QPoint(handle.x(), static_cast<int>(std::lround(y))), c.modifiers);
        EXPECT_EQ(f.history().undoStackSize(), 1u);
    }
}

// Hovered handles are filled opaquely; the activated fill is translucent,
// so an activated handle shows a colour nearer the activated fill than the
// hovered one is.
bool filledWith(RangeFixture& f, const QImage& image, const QPoint& p, const char* colour)
{
    const QRgb hovered = f.colour("HoveredSchematicFill").rgb();
    const QRgb activated = f.colour("HighlightedActivatedSchematicFill").rgb();
    const QRgb pixel = image.pixel(p);
    if (std::string(colour) == "HoveredSchematicFill")
        return distance(pixel, hovered) <= 30;
    return distance(pixel, hovered) > 40 && distance(pixel, activated) < distance(hovered, activated);
}
// Shift pressed and released mid-drag recolours the handles at once; the
// point moves only at the next mouse move.
TEST(RangeLaneTest, ShiftAndAltRecolourAtOnceAndMoveAtTheNextMove)
{
    RangeFixture f;
    f.setPoints({{0.0, Range{0.3f, 0.6f}}, {600.0, Range{0.3f, 0.6f}}});
    const QPoint top = f.at(600.0, 0.6);
    f.press(top - QPoint(0, 3));
    f.moveTo(top - QPoint(0, 13));
    const Range dragged = f.rangeOf(1);
    const QPoint maxFill = f.at(600.0, dragged.high) - QPoint(0, 4);
    const QPoint minFill = f.at(600.0, dragged.low) + QPoint(0, 4);
    QImage image = f.picture();
    EXPECT_TRUE(filledWith(f, image, maxFill, "HighlightedActivatedSchematicFill"));
    EXPECT_TRUE(filledWith(f, image, minFill, "HoveredSchematicFill"));

    // A modifier key's event carries the modifiers as they stood before
    // it, as the window system sends them; the event reports them after.
    struct Step
    {
        QEvent::Type type;
        Qt::Key key;
        Qt::KeyboardModifiers before;
        bool maximumActive;
        bool minimumActive;
    };
    for (const Step& s : {Step{QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, true, true},
                          Step{QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, true, false},
                          Step{QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier, false, true}}) {
        SCOPED_TRACE(s.key == Qt::Key_Shift ? "shift" : "alt");
        QKeyEvent key(s.type, s.key, s.before);
        if (s.type == QEvent::KeyPress)
            f.lane().keyPressed(&key);
        else
            f.lane().keyReleased(&key);
        EXPECT_EQ(f.rangeOf(1), dragged);
        const auto* info =
            dynamic_cast<const VLRangeBreakpointDragInfo*>(f.lane().currentDelegate()->dragInfo());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->maximumMoves(), s.maximumActive);
        EXPECT_EQ(info->minimumMoves(), s.minimumActive);
        image = f.picture();

        EXPECT_TRUE(
            filledWith(f, image, maxFill,
                       s.maximumActive ? "HighlightedActivatedSchematicFill" : "HoveredSchematicFill"));
        EXPECT_TRUE(
            filledWith(f, image, minFill,
                       s.minimumActive ? "HighlightedActivatedSchematicFill" : "HoveredSchematicFill"));
    }
    // With Alt the next move moves the minimum.
    f.moveTo(top + QPoint(0, 20), Qt::AltModifier);
    EXPECT_NE(f.rangeOf(1).low, dragged.low);
    EXPECT_EQ(f.rangeOf(1).high, dragged.high);
    f.release(top + QPoint(0, 20), Qt::AltModifier);
}

// A press on the minima's line makes a point holding the range there and
// drags its minimum.
TEST(RangeLaneTest, PressOnTheMinimaLineDragsTheNewPointsMinimum)
{
    RangeFixture f;
    f.setPoints({{0.0, Range{0.2f, 0.6f}}, {800.0, Range{0.4f, 0.8f}}});
    const double time = f.lane().xToTime(160);
    const double low = 0.2 + 0.2 * time / 800.0;
    const QPoint on(160, static_cast<int>(std::lround(f.lane().pointY(low))));
    int part = NO_PART;
    int item = INVALID_ITEM_INDEX;
    f.lane().hitTest(part, item, on, Qt::NoModifier);
    ASSERT_EQ(part, VLRangeBreakpointEdit::MINIMUM_VALUE_LINE_PART);
    f.press(on);
    ASSERT_EQ(f.points().size(), 3u);
    EXPECT_EQ(f.lane().currentDelegate()->part(), MINIMUM);
    const Range made = f.rangeOf(1);
    EXPECT_NEAR(made.low, low, 1e-5);
    EXPECT_NEAR(made.high, 0.6 + 0.2 * time / 800.0, 1e-5);
    f.moveTo(on + QPoint(0, 15));
    EXPECT_LT(f.rangeOf(1).low, made.low);
    EXPECT_EQ(f.rangeOf(1).high, made.high);
    f.release(on + QPoint(0, 15));
    EXPECT_EQ(f.history().undoStackSize(), 1u);
}

// The maximum's handle answers from 6 pixels above its point to 1 below,
// the minimum's from the point to 6 below.
TEST(RangeLaneTest, HandleWindows)
{
    RangeFixture f;
    f.setPoints({{0.0, Range{0.2f, 0.7f}}});
    const QPoint top = f.at(0.0, 0.7) + QPoint(40, 0);
    f.setPoints({{f.lane().xToTime(top.x()), Range{0.2f, 0.7f}}});
    const QPoint maximum = f.at(f.points()[0].time, 0.7);
    const QPoint minimum = f.at(f.points()[0].time, 0.2);
    struct Case
    {
        QPoint point;
        int part;
    };
    const Case cases[] = {
        {maximum + QPoint(0, -6), MAXIMUM},
        {maximum + QPoint(0, -7), NO_PART},
        {maximum + QPoint(0, 1), MAXIMUM},
        {maximum + QPoint(0, 2), NO_PART},
        {maximum + QPoint(4, -3), MAXIMUM},
        {maximum + QPoint(5, -3), NO_PART},
        {minimum, MINIMUM},
        {minimum + QPoint(0, -1), NO_PART},
        {minimum + QPoint(0, 6), MINIMUM},
        {minimum + QPoint(0, 7), NO_PART},
        {minimum + QPoint(-4, 3), MINIMUM},
        {minimum + QPoint(-5, 3), NO_PART},
    };
    for (const Case& c : cases) {
        int part = -1;
        int item = -1;
        f.lane().hitTestItemHandle(part, item, c.point, Qt::NoModifier);
        EXPECT_EQ(part, c.part) << c.point.x() - maximum.x() << "," << c.point.y() - maximum.y();
        EXPECT_EQ(item, c.part == NO_PART ? INVALID_ITEM_INDEX : 0);
    }
}

TEST(RangeLaneTest, EmptyListPaintsBackgroundOnly)
{
    RangeFixture f;
    f.setPoints({});
    const QImage image = f.picture();
    for (int x = 10; x < 400; x += 37) {
        for (int y = 0; y < 100; ++y)
            EXPECT_LE(distance(image.pixel(x, y), image.pixel(x, 99)), 40) << x << "," << y;
    }
}

} // namespace
} // namespace kindlanes
