// The int automation lane on a real automated int property of a real
// document, driven by QTest offscreen and probed in its painted pictures.

#include "KindLaneFixture.h"

#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Qt/Automation/VLIntBreakpointEdit.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

namespace kindlanes {
namespace {

using IntLane = KindLaneFixture<VLIntBreakpointEdit, IntTimepoints>;
using Points = IntLane::Points;

QPoint at(IntLane& f, double time, int value)
{
    const QPointF p = f.lane().pointPosition(time, value);
    return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

// From 0 to 3 over 240 pixels the steps are 80 pixels wide and the risers
// stand at one sixth, one half and five sixths of the segment.
TEST(IntLaneTest, ThreeStepsRiseAtOneSixthOneHalfAndFiveSixths)
{
    IntLane f(COUNT);
    f.lane().setValueRange(0.0, 3.0);
    f.lane().setPositionRange(0.0, 3.0);
    f.setPoints({{0.0, 0}, {600.0, 3}});
    ASSERT_NEAR(f.lane().timeToX(600.0), 240.0, 0.5);
    const QImage image = f.picture();
    const auto y = [&](double value) { return f.lane().valueToY(value); };
    // Each level is drawn over its own stretch and nowhere else.
    struct Level
    {
        int value;
        int from;
        int to;
    };
    for (const Level& level : {Level{0, 4, 36}, Level{1, 44, 116}, Level{2, 124, 196}, Level{3, 204, 236}}) {
        SCOPED_TRACE(level.value);
        for (int x = level.from; x <= level.to; x += 4) {
            for (int other = 0; other <= 3; ++other)
                EXPECT_EQ(drawnNear(image, x, y(other)), other == level.value)
                    << "column " << x << " level " << other;
        }
    }
    // The risers, half-way between two levels, at 40, 120 and 200 only.
    for (int x = 30; x <= 210; ++x) {
        const int riser = x < 80 ? 40 : x < 160 ? 120 : 200;
        const double half = x < 80 ? 0.5 : x < 160 ? 1.5 : 2.5;
        if (std::abs(x - riser) > 1) {
            EXPECT_FALSE(drawnNear(image, x, y(half), 0)) << "column " << x;
        }
    }
    for (int riser : {40, 120, 200}) {
        const double half = (riser - 40) / 80 + 0.5;
        EXPECT_TRUE(drawnNear(image, riser, y(half), 0) || drawnNear(image, riser + 1, y(half), 0)) << riser;
    }
    // Level after the last point.
    EXPECT_TRUE(drawnNear(image, 390, y(3)));
}

TEST(IntLaneTest, HundredStepsOverTwentyPixelsDrawAStraightLine)
{
    IntLane f(COUNT);
    f.lane().setValueRange(0.0, 100.0);
    f.lane().setPositionRange(0.0, 100.0);
    f.setPoints({{0.0, 0}, {50.0, 100}});
    ASSERT_NEAR(f.lane().timeToX(50.0), 20.0, 0.5);
    const QImage image = f.picture();
    for (int x = 2; x <= 18; x += 2) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(drawnNear(image, x, f.lane().valueToY(5.0 * x)));
    }
    // A staircase at that width would stand level at 0 for the first
    // column's half step; the straight line has left it by column 4.
    EXPECT_FALSE(drawnNear(image, 4, f.lane().valueToY(0.0), 2));
}

// A plain drag truncates toward zero; a Ctrl drag moves a tenth as fast
// and rounds to the nearest whole number. The lane maps -10 to 10 onto 90
// pixels: 4.5 pixels a unit.
TEST(IntLaneTest, DragsTruncateAndCtrlDragsRoundATenthAsFast)
{
    IntLane f(COUNT);
    struct Case
    {
        const char* what;
        int start;
        double units; // mouse motion upwards, in value units
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    // The press lands on the handle's rounded pixel, a ninth of a unit above
    // the point's exact y at 0 and 8, where the fine drag's rounding starts.
    const Case cases[] = {
        {"2.7 up", 0, 2.7, Qt::NoModifier, 2},
        {"2.7 down truncates toward zero", 0, -2.7, Qt::NoModifier, -2},
        {"0.9 up", 0, 0.9, Qt::NoModifier, 0},
        {"fine 3 up moves 0.3 and rounds to 0", 0, 3.0, Qt::ControlModifier, 0},
        {"fine 8 up moves 0.8 and rounds to 1", 0, 8.0, Qt::ControlModifier, 1},
        {"fine 14 down from 8 moves -1.4 and rounds to 7", 8, -14.0, Qt::ControlModifier, 7},
        {"fine 17 down from 8 moves -1.7 and rounds to 6", 8, -17.0, Qt::ControlModifier, 6},
    };
    const double pixelsPerUnit = 90.0 / 20.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.setPoints({{0.0, 0}, {500.0, c.start}});
        const QPoint handle = at(f, 500.0, c.start);
        const QPoint to = handle - QPoint(0, static_cast<int>(std::lround(c.units * pixelsPerUnit)));
        ASSERT_GT(to.y(), 0);
        ASSERT_LT(to.y(), 100);
        f.press(handle, c.modifiers);
        f.moveTo(to, c.modifiers);
        const Points moved = f.points();
        ASSERT_EQ(moved.size(), 2u);
        EXPECT_EQ(moved[1].value, c.expected);
        f.release(to, c.modifiers);
        EXPECT_FALSE(f.history().isVerbOpen());
        ASSERT_EQ(f.points().size(), 2u);
        EXPECT_EQ(f.points()[1].value, c.expected);
    }
}

// The riser between two steps belongs to its segment: pressing it makes a
// new point there holding the value played at that time.
TEST(IntLaneTest, PressOnARiserCreatesAPointOnThatSegment)
{
    IntLane f(COUNT);
    f.lane().setValueRange(0.0, 3.0);
    f.lane().setPositionRange(0.0, 3.0);
    f.setPoints({{0.0, 0}, {600.0, 3}, {800.0, 3}});
    const double riserY = f.lane().valueToY(1.5);
    const QPoint riser(122, static_cast<int>(std::lround(riserY)));
    int part = NO_PART;
    int item = INVALID_ITEM_INDEX;
    f.lane().hitTest(part, item, riser, Qt::NoModifier);
    EXPECT_EQ(part, VALUE_LINE_PART);
    EXPECT_EQ(item, 0);
    // Off the staircase, above the step at this column, nothing is hit.
    f.lane().hitTest(part, item, QPoint(60, static_cast<int>(f.lane().valueToY(2.5))), Qt::NoModifier);
    EXPECT_EQ(part, NO_PART);

    const double time = f.lane().xToTime(riser.x());
    f.press(riser);
    const Points pressed = f.points();
    ASSERT_EQ(pressed.size(), 4u);
    EXPECT_DOUBLE_EQ(pressed[1].time, time);
    EXPECT_EQ(pressed[1].value, 2); // 1.5 rounds up, as playback rounds
    f.release(riser);
    EXPECT_EQ(f.points(), pressed);
    EXPECT_EQ(f.history().undoStackSize(), 1u);
}

// A document may hold an empty list: background and grid only.
TEST(IntLaneTest, EmptyListPaintsBackgroundOnly)
{
    IntLane f(COUNT);
    f.setPoints({});
    const QImage image = f.picture();
    for (int x = 10; x < 400; x += 37) {
        for (int y = 0; y < 100; ++y)
            EXPECT_LE(distance(image.pixel(x, y), image.pixel(x, 99)), 40) << x << "," << y;
    }
    f.press(QPoint(200, 50));
    f.release(QPoint(200, 50));
    EXPECT_TRUE(f.points().empty());
}

TEST(IntLaneTest, ToolTipShowsTimeAndWholeValue)
{
    IntLane f(COUNT);
    f.setPoints({{0.0, -7}});
    const QString text = f.lane().itemTimeText(0);
    EXPECT_TRUE(text.contains(QLatin1Char('\n')));
    EXPECT_TRUE(text.endsWith(QStringLiteral("-7"))) << text.toStdString();
}

} // namespace
} // namespace kindlanes
