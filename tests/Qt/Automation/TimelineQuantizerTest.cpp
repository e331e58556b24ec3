// The quantizers: the kinds the special units name and the rounding of a
// rhythmic unit, halves up.

#include "Qt/Automation/VLTimelineQuantizer.h"

#include <gtest/gtest.h>

namespace {

TEST(TimelineQuantizerTest, RhythmicUnitRoundsToTheNearestMultipleHalvesUp)
{
    RhythmicUnitPool pool;
    pool.addStandardUnits();
    RhythmicUnitTimelineQuantizer quarter(pool.rhythmicUnit(1, 4, 1, 1));
    ASSERT_EQ(quarter.kind(), VLTimelineQuantizer::RhythmicUnitKind);
    struct Case
    {
        double time;
        double expected;
    };
    const Case cases[] = {{11.9, 0.0}, {12.0, 24.0}, {-12.0, 0.0}, {-12.1, -24.0}, {35.99, 24.0}, {36.0, 48.0},
                          {0.0, 0.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(quarter.quantize(c.time), c.expected) << c.time;

    // A triplet quarter is 16 clocks long.
    RhythmicUnitTimelineQuantizer triplet(pool.rhythmicUnit(1, 4, 3, 2));
    EXPECT_DOUBLE_EQ(triplet.quantize(23.9), 16.0);
    EXPECT_DOUBLE_EQ(triplet.quantize(24.0), 32.0);
}

TEST(TimelineQuantizerTest, KindsAndTheTimesTheyLeaveAlone)
{
    struct Case
    {
        RhythmicUnitRef unit;
        int kind;
    };
    const Case cases[] = {
        {RhythmicUnitRef(), VLTimelineQuantizer::NoSnappingKind},
        {RhythmicUnit::visibleGrid(), VLTimelineQuantizer::VisibleGridKind},
        {RhythmicUnit::bars(), VLTimelineQuantizer::BarsKind},
        {RhythmicUnit::beats(), VLTimelineQuantizer::BeatsKind},
    };
    for (const Case& c : cases) {
        RhythmicUnitTimelineQuantizer quantizer(c.unit);
        EXPECT_EQ(quantizer.kind(), c.kind);
        // The grid kinds are the lane's to apply; quantize leaves them alone.
        EXPECT_DOUBLE_EQ(quantizer.quantize(13.7), 13.7);
    }
    EXPECT_EQ(NullTimelineQuantizer::instance()->kind(), VLTimelineQuantizer::NoSnappingKind);
    EXPECT_DOUBLE_EQ(NullTimelineQuantizer::instance()->quantize(-5.25), -5.25);
    EXPECT_EQ(NullTimelineQuantizer::instance(), NullTimelineQuantizer::instance());
}

} // namespace
