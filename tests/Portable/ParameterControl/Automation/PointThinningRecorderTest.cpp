#include "Portable/ParameterControl/Automation/PointThinningRecorder.h"
#include "AutomationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using automationtest::pointsOf;
using automationtest::setPoints;

// One tick per period; a control rate of 100 periods per second makes a
// rest 31 periods long (0.3 s + 1).
constexpr double controlRate = 100.0;

struct DoubleRecording
{
    DoubleTimepoints list;
    DoubleAutomationRecorder recorder{list};

    DoubleRecording(double t0, double v0) { recorder.start(t0, v0, 0.0, 1.0, controlRate); }

    // Feeds value(t) for t = first..last, as changed samples.
    template <class Curve>
    void changedOver(int first, int last, Curve curve)
    {
        for (int t = first; t <= last; ++t)
            recorder.changed(t, curve(t));
    }
    std::vector<double> times() const
    {
        std::vector<double> result;
        for (const auto& p : list.points())
            result.push_back(p.time);
        return result;
    }
};

TEST(PointThinningRecorder, AResolvingValueWritesOneMovingPointAndTheFlush)
{
    DoubleRecording r(0, 0.5);
    for (int t = 0; t < 400; ++t)
        r.recorder.unchanged(t, 0.5);
    EXPECT_TRUE(r.list.isEmpty()); // nothing until the ring has filled while resting

    r.recorder.unchanged(400, 0.5);
    EXPECT_EQ(pointsOf(r.list), (std::vector<DoubleTimepoint>{{400, 0.5}}));
    for (int t = 401; t <= 800; ++t)
        r.recorder.unchanged(t, 0.5);
    EXPECT_EQ(pointsOf(r.list), (std::vector<DoubleTimepoint>{{800, 0.5}}));

    r.recorder.flush({1000, 0.5});
    EXPECT_EQ(pointsOf(r.list), (std::vector<DoubleTimepoint>{{1000, 0.5}}));
}

TEST(PointThinningRecorder, ARampUpAndDownKeepsItsTop)
{
    DoubleRecording r(0, 0.0);
    const auto tent = [](int t) { return (t <= 50 ? t : 100 - t) / 100.0; };
    r.changedOver(0, 100, tent);
    r.recorder.flush({101, 0.0});
    EXPECT_EQ(pointsOf(r.list), (std::vector<DoubleTimepoint>{{0, 0}, {50, 0.5}, {101, 0}}));
}

TEST(PointThinningRecorder, AStraightRampWritesOnlyWhenTheRingIsFull)
{
    DoubleRecording r(0, 0.0);
    r.changedOver(0, 999, [](int t) { return t / 1000.0; });
    r.recorder.flush({1000, 1.0});
    EXPECT_EQ(r.times(), (std::vector<double>{0, 399, 798, 1000}));
    for (const auto& p : r.list.points())
        EXPECT_DOUBLE_EQ(p.value, p.time / 1000.0);
}

TEST(PointThinningRecorder, ABendThatLeavesTheLineIsWritten)
{
    // Up fast, then on at a tenth of the speed: the line from the start no
    // longer fits once the slow part has lasted long enough.
    DoubleRecording r(0, 0.0);
    const auto bend = [](int t) { return t <= 40 ? t * 0.02 : 0.8 + (t - 40) * 0.002; };
    r.changedOver(0, 140, bend);
    ASSERT_EQ(r.list.pointCount(), 2);
    EXPECT_EQ(r.list.point(0), (DoubleTimepoint{0, 0}));
    // The bend is written at the last sample that still fitted, a little past it.
    EXPECT_GT(r.list.point(1).time, 40);
    EXPECT_LT(r.list.point(1).time, 140);
    EXPECT_DOUBLE_EQ(r.list.point(1).value, bend(static_cast<int>(r.list.point(1).time)));
}

TEST(PointThinningRecorder, ARestIsWrittenWhereTheValueLastChanged)
{
    DoubleRecording r(0, 0.0);
    r.changedOver(0, 10, [](int t) { return t / 100.0; });
    for (int t = 11; t <= 40; ++t)
        r.recorder.unchanged(t, 0.1);
    EXPECT_EQ(pointsOf(r.list), (std::vector<DoubleTimepoint>{{0, 0}}));
    r.recorder.unchanged(41, 0.1); // the 31st unchanged period
    EXPECT_EQ(pointsOf(r.list), (std::vector<DoubleTimepoint>{{0, 0}, {10, 0.1}}));

    // The end of the rest is written when the value moves again.
    for (int t = 42; t <= 60; ++t)
        r.recorder.unchanged(t, 0.1);
    r.recorder.changed(61, 0.3);
    r.recorder.flush({62, 0.3});
    EXPECT_EQ(pointsOf(r.list), (std::vector<DoubleTimepoint>{{0, 0}, {10, 0.1}, {60, 0.1}, {62, 0.3}}));
}

TEST(PointThinningRecorder, ALoopWrapWritesTheLastSampleAndStartsAgain)
{
    DoubleRecording r(100, 0.0);
    setPoints(r.list, {{50, 0.9}, {60, 0.8}, {105, 0.7}});
    r.changedOver(100, 110, [](int t) { return (t - 100) / 100.0; });
    r.recorder.changed(50, 0.5);
    // The pass up to 110 is written, the old point at exactly 50 is replaced,
    // and recording goes on from there.
    EXPECT_EQ(pointsOf(r.list), (std::vector<DoubleTimepoint>{{50, 0.5}, {60, 0.8}, {100, 0}, {110, 0.1}}));
    r.changedOver(51, 70, [](int t) { return 0.5 + (t - 50) / 100.0; });
    r.recorder.flush({71, 0.7});
    EXPECT_EQ(pointsOf(r.list), (std::vector<DoubleTimepoint>{{50, 0.5}, {71, 0.7}, {100, 0}, {110, 0.1}}));
}

TEST(PointThinningRecorder, RangesTurnWhenEitherEndTurns)
{
    RangeTimepoints list;
    RangeAutomationRecorder recorder(list);
    recorder.start(0, Range{0.5f, 0.5f}, 0.0, 1.0, controlRate);
    // The low end keeps falling while the high end turns at 30.
    const auto at = [](int t) {
        return Range{static_cast<float>(0.5 - t / 200.0),
                     static_cast<float>(0.5 + (t <= 30 ? t : 60 - t) / 200.0)};
    };
    for (int t = 0; t <= 60; ++t)
        recorder.changed(t, at(t));
    recorder.flush({61, at(60)});
    EXPECT_EQ(pointsOf(list), (std::vector<RangeTimepoint>{{0, at(0)}, {30, at(30)}, {61, at(60)}}));
}

} // namespace
