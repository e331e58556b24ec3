// The closed trigonometric spline: the curve passes through its control
// points in order and closes, its tables follow the text's point count, and
// no phase or text, however wild, makes it loop or read outside its tables.

#include "Portable/dsp/TrigSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct XY
{
    float x;
    float y;
};

// Evaluates the spline into a point that starts as (0, 0), so an output pointAt left unwritten
// would read as zero. One unit of phase is one control point: phase 2.5 falls in the segment from
// point 2 to point 3.
XY at(const TrigSpline& spline, float phase)
{
    XY p{};
    spline.pointAt(phase, p.x, p.y);
    return p;
}

TEST(TrigSpline, BasisWeightsSumToOneAndStartOnTheSegmentsPoint)
{
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0;
    TrigSpline::basisWeights(0, b0, b1, b2, b3);
    EXPECT_NEAR(b0, 0.0f, 1e-7f);
    EXPECT_EQ(b1, 1.0f);
    EXPECT_NEAR(b2, 0.0f, 1e-7f);
    EXPECT_EQ(b3, 0.0f);
    TrigSpline::basisWeights(2047, b0, b1, b2, b3);
    EXPECT_NEAR(b2, 1.0f, 1e-5f) << "towards the end only the next point counts";
    // With weights that sum to one, moving all control points by the same amount moves the curve
    // by that amount. Any other sum would pull the curve towards or away from zero.
    for (int32_t i = 0; i < TrigSpline::tableSize_; ++i) {
        TrigSpline::basisWeights(i, b0, b1, b2, b3);
        ASSERT_NEAR(b0 + b1 + b2 + b3, 1.0f, 1e-6f) << i;
    }
}

TEST(TrigSpline, TooFewPointsGiveTheOrigin)
{
    // Two points are still too few: "0,0,1,1" must collapse to the single origin point just as an
    // empty text does.
    for (const char* text : {"", "0,0,1,1", "3,4", "5", "1,2,3"}) {
        SCOPED_TRACE(text);
        TrigSpline spline;
        spline.setControlPoints("7,7,8,9,10,-3"); // something to clear
        spline.setControlPoints(text);
        EXPECT_EQ(spline.pointCount(), 1);
        EXPECT_EQ(spline.usedLength(), 2048);
        // The origin differs from the zeros that at() starts with, so an output left unwritten
        // cannot pass for it.
        spline.originX_ = 0.25f;
        spline.originY_ = -0.5f;
        for (float phase : {0.0f, 0.3f, 0.99f, -7.0f}) {
            const XY p = at(spline, phase);
            EXPECT_EQ(p.x, 0.25f);
            EXPECT_EQ(p.y, -0.5f);
        }
    }
}

TEST(TrigSpline, DiamondPassesThroughItsCornersAndCloses)
{
    TrigSpline spline;
    spline.setControlPoints("0,1,1,0,0,-1,-1,0");
    EXPECT_EQ(spline.pointCount(), 4);
    // Four points share the 2048 entries evenly, 512 to a segment, with none left over.
    EXPECT_EQ(spline.usedLength(), 2048);
    const XY corners[] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
    for (int k = 0; k < 4; ++k) {
        const XY p = at(spline, static_cast<float>(k));
        EXPECT_NEAR(p.x, corners[k].x, 1e-6f) << k;
        EXPECT_NEAR(p.y, corners[k].y, 1e-6f) << k;
    }
    const XY start = at(spline, 0.0f);
    const XY turn = at(spline, 4.0f);
    const XY back = at(spline, -1.0f);
    const XY third = at(spline, 3.0f);
    // Phase 4 is one whole turn and -1 is one point back from the start, so they land on points 0
    // and 3. The comparison is exact because wrapping must give the very same phase, not a near
    // one.
    EXPECT_EQ(turn.x, start.x);
    EXPECT_EQ(turn.y, start.y);
    EXPECT_EQ(back.x, third.x);
    EXPECT_EQ(back.y, third.y);
    // The entry after the last used one repeats the first, so a read one past index 2047 finds the
    // start of the curve again.
    EXPECT_EQ(spline.xTable()[2048], spline.xTable()[0]);
}

TEST(TrigSpline, RandomCurvesPassThroughEveryControlPointSmoothly)
{
    // The fixed seed gives the same curves on each run, so a failure can be repeated.
    std::mt19937 random(2718);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    for (int count : {3, 5, 7, 12, 33, 100}) {
        SCOPED_TRACE(count);
        std::vector<XY> control;
        std::string text;
        for (int k = 0; k < count; ++k) {
            control.push_back({coordinate(random), coordinate(random)});
            text +=
                (k ? ", " : "") + std::to_string(control.back().x) + "," + std::to_string(control.back().y);
            // std::to_string rounds to 6 decimals; keep what the text says.
            control.back().x = std::stof(std::to_string(control.back().x));
            control.back().y = std::stof(std::to_string(control.back().y));
        }
        TrigSpline spline;
        spline.setControlPoints(text);
        ASSERT_EQ(spline.pointCount(), count);
        // The integer division can leave entries unused: 100 points get 20 each and use 2000, 33
        // points get 62 each and use 2046.
        EXPECT_EQ(spline.usedLength(), count * (2048 / count));
        for (int k = 0; k < count; ++k) {
            const XY p = at(spline, static_cast<float>(k));
            EXPECT_NEAR(p.x, control[k].x, 1e-6f) << k;
            EXPECT_NEAR(p.y, control[k].y, 1e-6f) << k;
        }
        // No jump anywhere, the closing segment included: neighbouring
        // evaluations a small step apart stay close.
        const float step = static_cast<float>(count) / 16384.0f;
        XY previous = at(spline, 0.0f);
        float largestMove = 0.0f;
        // The last step has phase count, a whole turn, so the walk ends where it began. With 100
        // points one step is about 0.006 of a segment.
        for (int i = 1; i <= 16384; ++i) {
            const XY p = at(spline, static_cast<float>(i) * step);
            largestMove = std::max(largestMove, std::hypot(p.x - previous.x, p.y - previous.y));
            previous = p;
        }
        EXPECT_LT(largestMove, 0.1f);
    }
}

TEST(TrigSpline, ThreePointsUseFewerEntries)
{
    TrigSpline spline;
    spline.setControlPoints("0,0.5, -0.5,-0.2, 0.5,-0.2");
    EXPECT_EQ(spline.pointCount(), 3);
    // 2048 / 3 gives 682 whole entries a segment, and 3 * 682 = 2046.
    EXPECT_EQ(spline.usedLength(), 2046);
    const XY second = at(spline, 1.0f);
    EXPECT_NEAR(second.x, -0.5f, 1e-6f) << "blanks before a number are skipped";
    EXPECT_NEAR(second.y, -0.2f, 1e-6f);
}

TEST(TrigSpline, MalformedFieldsReadAsZero)
{
    // Garbage, an empty field, and numbers too large for a float.
    TrigSpline spline;
    // The fields pair up as (abc, 1), (empty, 2), (1e60, x3) and (4, -1e99). A field that cannot
    // be read still takes its place as 0, so the fields after it keep their pairing.
    spline.setControlPoints("abc,1,,2,1e60,x3,4,-1e99");
    ASSERT_EQ(spline.pointCount(), 4);
    const XY expected[] = {{0, 1}, {0, 2}, {0, 0}, {4, 0}};
    for (int k = 0; k < 4; ++k) {
        const XY p = at(spline, static_cast<float>(k));
        EXPECT_NEAR(p.x, expected[k].x, 1e-6f) << k;
        EXPECT_NEAR(p.y, expected[k].y, 1e-6f) << k;
    }
    // A trailing comma counts the last x field with an empty y.
    spline.setControlPoints("1,1,2,2,3,");
    EXPECT_EQ(spline.pointCount(), 3);
    EXPECT_NEAR(at(spline, 2.0f).y, 0.0f, 1e-6f);
}

TEST(TrigSpline, TransformRotatesScalesAndMoves)
{
    TrigSpline spline;
    spline.setControlPoints("0,1,1,0,0,-1,-1,0");
    // The angle, its sine and its cosine are separate fields, so all three are set to agree: a
    // quarter turn has sine 1 and cosine 0.
    spline.rotation_ = M_PI / 2.0;
    spline.sinRotation_ = 1.0;
    spline.cosRotation_ = 0.0;
    spline.scale_ = 2.0;
    spline.originX_ = 0.5f;
    spline.originY_ = -0.25f;
    // (x, y) -> origin + 2 (y, -x).
    const XY p = at(spline, 1.0f); // the corner (1, 0)
    // For (1, 0) the mapping gives x = 0.5 + 2 * 0 = 0.5 and y = -0.25 + 2 * -1 = -2.25.
    EXPECT_NEAR(p.x, 0.5f, 1e-6f);
    EXPECT_NEAR(p.y, -2.25f, 1e-6f);
}

TEST(TrigSpline, WildPhasesEndAtOnceInsideTheCurve)
{
    TrigSpline spline;
    spline.setControlPoints("0,1,1,0,0,-1,-1,0");
    // At 1e30 subtracting 4 leaves the float unchanged, so wrapping by repeated subtraction would
    // never end. -1e-9 plus 4 rounds to 4.0f itself, which is already past the last segment. The
    // final value is the largest float below 4.
    const float wild[] = {1e30f,
                          -1e30f,
                          std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          -1e-9f,
                          std::nextafter(4.0f, 0.0f)};
    for (float phase : wild) {
        const XY p = at(spline, phase);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << phase;
        // The corners lie at distance 1 from the centre; 1.5 leaves room for the curve to swing
        // out between them.
        EXPECT_LE(std::hypot(p.x, p.y), 1.5f) << phase;
    }
    // Non-finite phases stand for the start; whole turns drop out exactly.
    const XY start = at(spline, 0.0f);
    EXPECT_EQ(at(spline, std::numeric_limits<float>::quiet_NaN()).x, start.x);
    // 4 * 1048576 is 2 to the power 22, which a float holds exactly, so this phase is a whole
    // number of turns with no rounding.
    EXPECT_EQ(at(spline, 4.0f * 1048576.0f).y, start.y);
}

TEST(TrigSpline, MorePointsThanTheTableHoldsUseTheFirstOnes)
{
    std::string text;
    // The periods 7 and 5 make neighbouring points differ, so an index that is off by one shows:
    // point 2046 is (2, 1) and point 2047 is (3, 2).
    for (int k = 0; k < 3000; ++k)
        text += (k ? "," : "") + std::to_string(k % 7) + "," + std::to_string(k % 5);
    TrigSpline spline;
    spline.setControlPoints(text);
    EXPECT_EQ(spline.pointCount(), TrigSpline::maximumPointCount_);
    EXPECT_EQ(spline.usedLength(), 2048);
    for (int k : {0, 1, 1000, 2047}) {
        const XY p = at(spline, static_cast<float>(k));
        EXPECT_NEAR(p.x, static_cast<float>(k % 7), 1e-5f) << k;
        EXPECT_NEAR(p.y, static_cast<float>(k % 5), 1e-5f) << k;
    }
}

} // namespace
