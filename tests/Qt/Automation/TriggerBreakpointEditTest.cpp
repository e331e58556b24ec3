// The trigger automation lane on a real automated trigger property of a
// real document, driven by QTest offscreen and probed in its pictures.

#include "KindLaneFixture.h"

#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Qt/Automation/VLBreakpointDragInfo.h"
#include "Qt/Automation/VLTriggerBreakpointEdit.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

namespace kindlanes {
namespace {

using TriggerLane = KindLaneFixture<VLTriggerBreakpointEdit, TriggerTimepoints>;

std::vector<double> times(const TriggerLane::Points& points)
{
    std::vector<double> out;
    for (const TriggerTimepoint& p : points)
        out.push_back(p.time);
    return out;
}

TriggerLane::Points triggersAt(std::initializer_list<double> list)
{
    TriggerLane::Points points;
    for (double t : list)
        points.push_back(TriggerTimepoint{t, {}});
    return points;
}

// Inside a pennant, above its stem's foot.
QPoint flagAt(TriggerLane& f, double time)
{
    const QPointF p = f.lane().pointPosition(time);
    return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())) - 12);
}

// Whether a pennant is drawn at the time: its outline crosses the column
// 4 pixels left of its stem between the baseline and the flag's top.
bool pennantAt(TriggerLane& f, const QImage& image, double time)
{
    const QPointF p = f.lane().pointPosition(time);
    const int x = static_cast<int>(std::lround(p.x())) - 4;
    for (int y = static_cast<int>(p.y()) - 20; y < static_cast<int>(p.y()) - 6; ++y) {
        if (distance(image.pixel(x, y), image.pixel(x, 2)) > 40)
            return true;
    }
    return false;
}

TEST(TriggerLaneTest, BaselineIsCentredAndPennantsStandOnIt)
{
    TriggerLane f(HIT);
    EXPECT_EQ(f.lane().baselineY(), 100 - (100 - 23) / 2);
    f.setPoints(triggersAt({200.0, 600.0}));
    const QImage image = f.picture();
    EXPECT_TRUE(pennantAt(f, image, 200.0));
    EXPECT_TRUE(pennantAt(f, image, 600.0));
    EXPECT_FALSE(pennantAt(f, image, 400.0));
    for (int x = 5; x < 400; x += 25)
        EXPECT_TRUE(drawnNear(image, x, f.lane().baselineY() + 0.499)) << x;
}

// Dragged right past two neighbours, the point keeps the list in time
// order and the drag's index follows it; one undo step restores the list.
TEST(TriggerLaneTest, PointsPassEachOtherAndTheDraggedIndexFollows)
{
    TriggerLane f(HIT);
    f.setPoints(triggersAt({200.0, 400.0, 600.0}));
    const QPoint grab = flagAt(f, 200.0);
    f.press(grab);
    ASSERT_NE(f.lane().currentDelegate()->dragInfo(), nullptr);
    struct Step
    {
        double to;
        std::vector<double> expected;
        int index;
    };
    for (const Step& step : {Step{500.0, {400.0, 500.0, 600.0}, 1}, Step{700.0, {400.0, 600.0, 700.0}, 2},
                             Step{100.0, {100.0, 400.0, 600.0}, 0}}) {
        SCOPED_TRACE(step.to);
        f.moveTo(flagAt(f, step.to));
        const std::vector<double> now = times(f.points());
        ASSERT_EQ(now.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(now[i], step.expected[i], 2.5) << i;
        ASSERT_NE(f.lane().currentDelegate()->dragInfo(), nullptr);
        EXPECT_EQ(f.lane().currentDelegate()->dragInfo()->itemIndex(), step.index);
    }
    f.release(flagAt(f, 100.0));
    EXPECT_EQ(f.history().undoStackSize(), 1u);
    ASSERT_TRUE(f.history().undo());
    EXPECT_EQ(times(f.points()), (std::vector<double>{200.0, 400.0, 600.0}));
}

TEST(TriggerLaneTest, PressOnTheBaselineCreatesAPointAndDragsIt)
{
    TriggerLane f(HIT);
    f.setPoints(triggersAt({200.0, 600.0}));
    const QPoint on(160, f.lane().baselineY());
    const double time = f.lane().xToTime(on.x());
    f.press(on);
    ASSERT_EQ(f.points().size(), 3u);
    EXPECT_DOUBLE_EQ(f.points()[1].time, time);
    f.moveTo(on + QPoint(40, 0));
    EXPECT_NEAR(f.points()[1].time, f.lane().xToTime(on.x() + 40), 1e-9);
    f.release(on + QPoint(40, 0));
    EXPECT_EQ(f.points().size(), 3u);
    EXPECT_EQ(f.history().undoStackSize(), 1u);
    EXPECT_EQ(f.takeSignals(), "c");
}

// With the active range 0 to 500, a press beyond it creates the point at
// its end, and a drag beyond either end stops there.
TEST(TriggerLaneTest, NothingLeavesTheActiveRange)
{
    TriggerLane f(HIT);
    f.lane().setActiveRange(100.0, 500.0);
    f.setPoints(triggersAt({300.0}));
    const QPoint beyond(static_cast<int>(f.lane().timeToX(800.0)), f.lane().baselineY());
    f.press(beyond);
    EXPECT_EQ(times(f.points()), (std::vector<double>{300.0, 500.0}));
    f.release(beyond);

    f.setPoints(triggersAt({300.0}));
    const QPoint grab = flagAt(f, 300.0);
    f.press(grab);
    f.moveTo(flagAt(f, 900.0));
    EXPECT_EQ(times(f.points()), (std::vector<double>{500.0}));
    f.moveTo(flagAt(f, 20.0));
    EXPECT_EQ(times(f.points()), (std::vector<double>{100.0}));
    f.release(flagAt(f, 20.0));
}

// Held more than 5 pixels off the lane a pennant is not drawn; back on the
// lane it is drawn again and the drag goes on; released off the lane its
// point goes.
TEST(TriggerLaneTest, OffTheLaneAPennantIsRemovedUnlessItComesBack)
{
    TriggerLane f(HIT);
    f.setPoints(triggersAt({200.0, 600.0}));
    const QPoint grab = flagAt(f, 200.0);
    f.press(grab);
    f.moveTo(QPoint(grab.x(), -20));
    EXPECT_NE(f.lane().currentDelegate()->stateFlags() & VLWidgetInteractionDelegate::DRAGGING_OUTSIDE, 0);
    EXPECT_FALSE(pennantAt(f, f.picture(), 200.0));
    EXPECT_TRUE(pennantAt(f, f.picture(), 600.0));
    EXPECT_EQ(f.takeSignals(), "s");

    f.moveTo(flagAt(f, 300.0));
    EXPECT_EQ(f.takeSignals(), "r");
    EXPECT_TRUE(pennantAt(f, f.picture(), f.points()[0].time));
    EXPECT_NEAR(f.points()[0].time, 300.0, 2.5);

    f.moveTo(QPoint(grab.x(), 140));
    f.release(QPoint(grab.x(), 140));
    EXPECT_EQ(times(f.points()), (std::vector<double>{600.0}));
    EXPECT_EQ(f.history().undoStackSize(), 1u);
}

// A disabled lane shows the background, the grid and the baseline only.
// A long recording zoomed out puts thousands of triggers in each pixel
// column; a paint that drew every one of them kept the program from
// answering for seconds at each scroll. Pennants of one column cover each
// other, so one a column is drawn, and those standing apart all are.
TEST(TriggerLaneTest, PennantsSharingAColumnArePaintedOnce)
{
    TriggerLane f(HIT);
    const int count = 200000;
    TriggerLane::Points points;
    for (int i = 0; i < count; ++i)
        points.push_back(TriggerTimepoint{i * 0.005, {}});
    f.setPoints(points);
    DrawCountingDevice crowded(f.lane().size());
    f.lane().render(&crowded);
    EXPECT_GE(crowded.polygons(), 150);
    EXPECT_LE(crowded.polygons(), 2 * f.lane().width());

    // The baseline's own drawing, without a pennant.
    f.setPoints({});
    DrawCountingDevice empty(f.lane().size());
    f.lane().render(&empty);

    f.setPoints(triggersAt({100.0, 102.0, 500.0, 900.0}));
    DrawCountingDevice apart(f.lane().size());
    f.lane().render(&apart);
    EXPECT_EQ(apart.polygons() - empty.polygons(), 4);
    const QImage image = f.picture();
    for (double t : {100.0, 500.0, 900.0})
        EXPECT_TRUE(pennantAt(f, image, t)) << t;
}

TEST(TriggerLaneTest, DisabledLaneShowsTheBaselineOnly)
{
    TriggerLane f(HIT);
    f.setPoints(triggersAt({200.0, 600.0}));
    f.lane().setEnabled(false);
    const QImage image = f.picture();
    EXPECT_FALSE(pennantAt(f, image, 200.0));
    EXPECT_FALSE(pennantAt(f, image, 600.0));
    const int x = static_cast<int>(std::lround(f.lane().timeToX(200.0)));
    for (int y = 0; y < image.height(); ++y) {
        if (std::abs(y - f.lane().baselineY()) > 1) {
            EXPECT_LE(distance(image.pixel(x, y), image.pixel(x, 2)), 40) << y;
        }
    }
    EXPECT_TRUE(drawnNear(image, x, f.lane().baselineY() + 0.499));
}

} // namespace
} // namespace kindlanes
