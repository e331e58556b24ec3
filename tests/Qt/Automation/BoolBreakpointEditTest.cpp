// The bool automation lane on a real automated bool property of a real
// document: the check boxes pressed and released with QTest offscreen, the
// value bar probed in the painted pictures.

#include "KindLaneFixture.h"

#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Qt/Automation/VLBoolBreakpointEdit.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

namespace kindlanes {
namespace {

using BoolLane = KindLaneFixture<VLBoolBreakpointEdit, BoolTimepoints>;
using Points = BoolLane::Points;

// The middle of a point's check box.
QPoint boxAt(BoolLane& f, double time)
{
    const QPointF p = f.lane().pointPosition(time);
    const QPoint position(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
    return VLBoolBreakpointEdit::checkBoxRect(position).center();
}

// Whether the value bar is drawn at column x: two pixels above the
// baseline, where the thin line is not.
bool barAt(BoolLane& f, const QImage& image, int x)
{
    const int y = f.lane().baselineY() - 2;
    return distance(image.pixel(x, y), image.pixel(x, 2)) > 40;
}

TEST(BoolLaneTest, ReleasingOutsideTheBoxKeepsTheValueAndComingBackToggles)
{
    BoolLane f(ON);
    const Points start{{0.0, false}, {400.0, true}};
    struct Case
    {
        const char* what;
        bool backInside;
        const char* emitted;
        bool value;
    };
    for (const Case& c :
         {Case{"released outside", false, "sx", true}, Case{"back inside", true, "src", false}}) {
        SCOPED_TRACE(c.what);
        f.setPoints(start);
        const QPoint box = boxAt(f, 400.0);
        f.hover(box);
        ASSERT_EQ(f.lane().currentDelegate()->part(), HANDLE_INNER_BOX_PART);
        const int initiated = f.initiated();
        f.press(box);
        EXPECT_EQ(f.initiated(), initiated + 1);
        EXPECT_TRUE(f.lane().currentDelegate()->isTracking());
        f.moveTo(box + QPoint(40, 0));
        if (c.backInside)
            f.moveTo(box + QPoint(1, 1));
        const QPoint end = c.backInside ? box + QPoint(1, 1) : box + QPoint(40, 0);
        f.release(end);
        EXPECT_EQ(f.takeSignals(), c.emitted);
        ASSERT_EQ(f.points().size(), 2u);
        EXPECT_EQ(f.points()[1].value, c.value);
        EXPECT_EQ(f.points()[1].time, 400.0);
        EXPECT_FALSE(f.history().isVerbOpen());
        EXPECT_EQ(f.history().undoStackSize(), c.backInside ? 1u : 0u);
        EXPECT_FALSE(f.lane().currentDelegate()->isCapturing());
    }
}

// A click inside toggles; Escape while the press is held restores it.
TEST(BoolLaneTest, ClickTogglesAndEscapeCancels)
{
    BoolLane f(ON);
    f.setPoints({{0.0, false}, {400.0, false}});
    const QPoint box = boxAt(f, 400.0);
    f.press(box);
    f.release(box);
    EXPECT_TRUE(f.points()[1].value);
    EXPECT_EQ(f.lane().currentDelegate()->part(), HANDLE_INNER_BOX_PART);
    EXPECT_EQ(f.takeSignals(), "c");
    ASSERT_TRUE(f.history().undo());
    EXPECT_FALSE(f.points()[1].value);

    f.lane().itemsChanged();
    f.press(box);
    f.lane().cancelManipulation();
    EXPECT_EQ(f.takeSignals(), "x");
    f.release(box);
    EXPECT_FALSE(f.points()[1].value);
}

// A new point switches the value in force at its time.
TEST(BoolLaneTest, NewPointInvertsTheValueInForce)
{
    BoolLane f(ON);
    struct Case
    {
        double time;
        bool expected;
    };
    for (const Case& c : {Case{200.0, true}, Case{600.0, false}}) {
        SCOPED_TRACE(c.time);
        f.setPoints({{0.0, false}, {400.0, true}});
        const QPoint on(static_cast<int>(f.lane().timeToX(c.time)), f.lane().baselineY());
        const double time = f.lane().xToTime(on.x());
        f.press(on);
        const Points pressed = f.points();
        ASSERT_EQ(pressed.size(), 3u);
        const BoolTimepoint made = pressed[c.time < 400.0 ? 1 : 2];
        EXPECT_EQ(made.time, time);
        EXPECT_EQ(made.value, c.expected);
        // The bar after it follows at once.
        EXPECT_EQ(barAt(f, f.picture(), on.x() + 30), c.expected);
        f.release(on);
        EXPECT_EQ(f.history().undoStackSize(), 1u);
    }
}

// The bar runs from each on point to the next point, stops at an off
// point and is never drawn before the first point.
TEST(BoolLaneTest, BarRunsFromOnPointsToTheNextPointOnly)
{
    BoolLane f(ON);
    f.lane().setVisibleRange(-250.0, 750.0); // time 0 at x 100
    f.setPoints({{100.0, true}, {400.0, false}, {550.0, true}});
    const QImage image = f.picture();
    struct Probe
    {
        int x;
        bool bar;
    };
    // Points at x 140, 260 and 320.
    for (const Probe& p : {Probe{20, false}, Probe{120, false}, Probe{190, true}, Probe{250, true},
                           Probe{290, false}, Probe{350, true}, Probe{395, true}}) {
        EXPECT_EQ(barAt(f, image, p.x), p.bar) << "column " << p.x;
    }
}

// Zoomed out over a long recording of a switch, thousands of points share
// each pixel column: a paint draws one flag a column and one bar for the
// value's on stretches in a column, not one per point, and points standing
// apart keep their own flags and bars.
TEST(BoolLaneTest, PointsSharingAColumnArePaintedOnce)
{
    BoolLane f(ON);
    const int count = 100000;
    Points points;
    for (int i = 0; i < count; ++i)
        points.push_back(BoolTimepoint{i * 0.01, i % 2 == 0});
    f.setPoints(points);
    DrawCountingDevice crowded(f.lane().size());
    f.lane().render(&crowded);
    EXPECT_GE(crowded.polygons(), 150);
    EXPECT_LE(crowded.polygons(), 2 * f.lane().width());
    EXPECT_LE(crowded.lines(), 10 * f.lane().width());
    const QImage zoomedOut = f.picture();
    for (int x = 20; x < 380; x += 40)
        EXPECT_TRUE(barAt(f, zoomedOut, x)) << "column " << x;

    f.setPoints({});
    DrawCountingDevice empty(f.lane().size());
    f.lane().render(&empty);
    f.setPoints({{100.0, true}, {300.0, false}, {500.0, true}, {700.0, false}});
    DrawCountingDevice apart(f.lane().size());
    f.lane().render(&apart);
    EXPECT_EQ(apart.polygons() - empty.polygons(), 4);
    const QImage image = f.picture();
    // Points at x 40, 120, 200 and 280.
    for (int x : {60, 100, 220, 260})
        EXPECT_TRUE(barAt(f, image, x)) << "column " << x;
    for (int x : {30, 140, 180, 300})
        EXPECT_FALSE(barAt(f, image, x)) << "column " << x;
}

// Each point's flag and box are drawn only on an enabled lane; the bar and
// baseline stay.
TEST(BoolLaneTest, DisabledLaneDrawsNoFlags)
{
    BoolLane f(ON);
    f.setPoints({{0.0, false}, {400.0, true}});
    const QPoint box = boxAt(f, 400.0);
    const auto boxDrawn = [&](const QImage& image) {
        int drawn = 0;
        for (int x = box.x() - 5; x <= box.x() + 5; ++x)
            drawn += distance(image.pixel(x, box.y() - 8), image.pixel(x, 2)) > 40 ? 1 : 0;
        return drawn > 0;
    };
    EXPECT_TRUE(boxDrawn(f.picture()));
    f.lane().setEnabled(false);
    const QImage disabled = f.picture();
    EXPECT_FALSE(boxDrawn(disabled));
    EXPECT_TRUE(barAt(f, disabled, box.x() + 40));
}

} // namespace
} // namespace kindlanes
