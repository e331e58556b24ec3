// The two-window line fit against a plain least-squares fit over the same
// newest points, while points stream in and the windows change length.

#include "Portable/Utility/DualWindowedLeastSquaresEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Line
{
    double slope;
    double position;
};

// Least squares over the last n points, read at t, centred for accuracy.
Line plainFit(const std::vector<DualWindowedLeastSquaresEstimator::Point>& points, std::size_t n, double t)
{
    // Centring matters because x lies near 1000 while a 12-point window spans only about 0.23; raw
    // sums of squares would lose most of their digits to cancellation.
    double meanX = 0.0;
    double meanY = 0.0;
    // Needs 1 <= n <= points.size(): the subtraction is unsigned and would wrap for a larger n.
    for (std::size_t i = points.size() - n; i < points.size(); ++i) {
        meanX += points[i].x;
        meanY += points[i].y;
    }
    meanX /= static_cast<double>(n);
    meanY /= static_cast<double>(n);
    double sxx = 0.0;
    double sxy = 0.0;
    for (std::size_t i = points.size() - n; i < points.size(); ++i) {
        sxx += (points[i].x - meanX) * (points[i].x - meanX);
        sxy += (points[i].x - meanX) * (points[i].y - meanY);
    }
    // Points that all share one x would make sxx zero, so callers must pass at least two distinct
    // times.
    const double slope = sxy / sxx;
    return {slope, meanY + slope * (t - meanX)};
}

TEST(DualWindowedLeastSquaresEstimatorTest, EachWindowFitsItsNewestPoints)
{
    DualWindowedLeastSquaresEstimator estimator;
    estimator.setWindowLength(0, 109);
    estimator.setWindowLength(1, 30);
    std::mt19937 random(99);
    std::uniform_real_distribution<double> jitter(0.0, 0.003);
    std::vector<DualWindowedLeastSquaresEstimator::Point> points;
    // Many refills of both windows, so that the fresh sums replace the old
    // ones again and again; lengths change on the way, shorter and longer.
    for (int32_t k = 0; k < 5000; ++k) {
        // The steps of 1/48 (about 0.0208) exceed the largest jitter of 0.003, so x strictly
        // increases and every window of two or more points has a line. The slope stays near 48.
        const double x = 1000.0 + k / 48.0 + jitter(random);
        const double y = 7.0 + k;
        points.push_back({x, y});
        estimator.addPoint(x, y);
        if (k == 1500)
            estimator.setWindowLength(0, 12);
        if (k == 2500)
            estimator.setWindowLength(1, 512);
        if (k == 3000)
            estimator.trimWindow(1, 40);

        for (int32_t w = 0; w < 2; ++w) {
            // The reference fit uses the count the estimator reports, which may lag behind the set
            // length while a window refills. The checks after the loop pin the final counts.
            const auto held = static_cast<std::size_t>(estimator.pointCount(w));
            ASSERT_LE(held, static_cast<std::size_t>(estimator.windowLength(w)));
            ASSERT_LE(held, points.size());
            if (held < 3)
                continue;
            // Reading slightly past the newest point makes an error in the slope show in the
            // position too.
            const double t = x + 0.01;
            double slope = 0.0;
            double position = 0.0;
            ASSERT_TRUE(estimator.fit(w, t, slope, position));
            const Line expected = plainFit(points, held, t);
            ASSERT_NEAR(slope, expected.slope, 1e-6 * std::abs(expected.slope))
                << "point " << k << ", window " << w;
            ASSERT_NEAR(position, expected.position, 1e-6) << "point " << k << ", window " << w;
            // Index 0 is the newest point, and higher indices go back in time.
            ASSERT_EQ(estimator.point(w, 0).y, y);
        }
    }
    // By now both windows have refilled to their set lengths; the trim to 40 at k = 3000 did not
    // lower window 1's length for good. Its oldest point is points[5000 - 512], with y = 7 + 4488
    // = 4495.
    EXPECT_EQ(estimator.pointCount(0), 12);
    EXPECT_EQ(estimator.pointCount(1), 512);
    EXPECT_EQ(estimator.point(1, 511).y, points[points.size() - 512].y);
}

TEST(DualWindowedLeastSquaresEstimatorTest, PointsAtOneTimeHaveNoLine)
{
    DualWindowedLeastSquaresEstimator estimator;
    double slope = 0.0;
    double position = 0.0;
    estimator.addPoint(1.0, 0.0);
    estimator.addPoint(1.0, 1.0);
    EXPECT_FALSE(estimator.fit(0, 1.0, slope, position)) << "two points";
    estimator.addPoint(1.0, 2.0);
    EXPECT_FALSE(estimator.fit(0, 1.0, slope, position)) << "three points at one time";
    estimator.addPoint(1.5, 3.0);
    EXPECT_TRUE(estimator.fit(0, 1.5, slope, position));

    estimator.clear();
    EXPECT_EQ(estimator.pointCount(0), 0);
    EXPECT_EQ(estimator.pointCount(1), 0);
    EXPECT_EQ(estimator.windowLength(0), DualWindowedLeastSquaresEstimator::capacity_);
    // 512 was accepted in the test above and 513 must abort, so the limit itself is a valid
    // length.
    EXPECT_DEATH(estimator.setWindowLength(0, 513), "windowLength <= capacity_");
    EXPECT_DEATH(estimator.trimWindow(1, 0), "maximumLength > 0");
}

} // namespace
