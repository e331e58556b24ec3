// The wavetable fill operations, against closed forms of the shapes they
// draw, and the table oscillator's phase setting.

#include "Portable/dsp/Wavetable.h"
#include "Portable/dsp/WavetableOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

std::vector<float> points(const Wavetable& table)
{
    return std::vector<float>(table.samples(), table.samples() + table.size() + 2);
}

TEST(WavetableFill, UnipolarSineLfoRunsFromZeroToOne)
{
    Wavetable table(1024);
    table.addSinePartial(1.0, 0.5, 0.0, 0.5);
    const float* p = table.samples();
    EXPECT_EQ(p[0], 0.5f);
    EXPECT_EQ(p[256], 1.0f);
    EXPECT_NEAR(p[512], 0.5f, 1e-6f);
    EXPECT_NEAR(p[768], 0.0f, 1e-6f);
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_GE(p[i], 0.0f) << i;
        ASSERT_LE(p[i], 1.0f) << i;
        ASSERT_NEAR(p[i], 0.5 + 0.5 * std::sin(2.0 * M_PI * i / 1024.0), 1e-7) << i;
    }
    // Both guards repeat the first point, so interpolation past n - 1 wraps.
    EXPECT_EQ(p[1024], p[0]);
    EXPECT_EQ(p[1025], p[0]);
}

TEST(WavetableFill, PartialsAddUpAndNormaliseToThePeak)
{
    // A square-ish wave from odd harmonics 1/h, with a phase and an offset
    // on one of them; then scaled to a peak of 0.8.
    const uint32_t n = 600;
    Wavetable table(n);
    for (int h = 1; h <= 9; h += 2)
        table.addSinePartial(h, 1.0 / h, h == 3 ? 0.25 : 0.0, h == 5 ? 0.125 : 0.0);
    std::vector<double> expected(n);
    double largest = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        for (int h = 1; h <= 9; h += 2)
            expected[i] +=
                std::sin(2.0 * M_PI * h * i / n + (h == 3 ? 0.25 : 0.0)) / h + (h == 5 ? 0.125 : 0.0);
        largest = std::max(largest, std::fabs(expected[i]));
        ASSERT_NEAR(table.samples()[i], expected[i], 1e-6) << i;
    }
    table.normalise(0.8f);
    float peak = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_NEAR(table.samples()[i], expected[i] * 0.8 / largest, 1e-6) << i;
        peak = std::max(peak, std::fabs(table.samples()[i]));
    }
    EXPECT_NEAR(peak, 0.8f, 1e-7f);
    EXPECT_EQ(table.samples()[n], table.samples()[0]);
    EXPECT_EQ(table.samples()[n + 1], table.samples()[0]);
}

TEST(WavetableFill, NormaliseKnownTablesAndSilence)
{
    Wavetable table(3);
    table.samples()[0] = 0.5f;
    table.samples()[1] = -2.0f;
    table.samples()[2] = 1.0f;
    table.normalise(1.0f);
    EXPECT_EQ(points(table), (std::vector<float>{0.25f, -1.0f, 0.5f, 0.25f, 0.25f}));

    Wavetable silent(4);
    silent.normalise(1.0f);
    EXPECT_EQ(points(silent), std::vector<float>(6, 0.0f));

    // A NaN point is never taken as the largest one.
    Wavetable spoiled(3);
    spoiled.samples()[0] = std::numeric_limits<float>::quiet_NaN();
    spoiled.samples()[1] = 4.0f;
    spoiled.samples()[2] = -1.0f;
    spoiled.normalise(2.0f);
    EXPECT_EQ(spoiled.samples()[1], 2.0f);
    EXPECT_EQ(spoiled.samples()[2], -0.5f);
}

TEST(WavetableFill, PanCurveFollowsTheEqualPowerLaw)
{
    Wavetable small(2);
    small.fillPanCurve();
    EXPECT_EQ(small.samples()[0], 1.0f);
    EXPECT_NEAR(small.samples()[1], 1.0f, 1e-7f);
    EXPECT_NEAR(small.samples()[2], 0.0f, 1e-7f);
    EXPECT_NE(small.samples()[2], 0.0f) << "the decimal constants leave a trace at the end";
    EXPECT_EQ(small.samples()[3], small.samples()[2]);

    // 0.5 + 0.5 (sin 2x + cos 2x) over x in [0, pi/2], points 0 to n.
    const uint32_t n = 1024;
    Wavetable table(n);
    table.fillPanCurve();
    for (uint32_t i = 0; i <= n; ++i) {
        const double x = M_PI / 2.0 * i / n;
        ASSERT_NEAR(table.samples()[i], 0.5 + 0.5 * (std::sin(2.0 * x) + std::cos(2.0 * x)), 1e-6) << i;
    }
    EXPECT_NEAR(table.samples()[n / 4], 1.2071068f, 1e-6f);
    EXPECT_NEAR(table.samples()[n / 2], 1.0f, 1e-6f);
    EXPECT_EQ(table.samples()[n + 1], table.samples()[n]);

    // A table without intervals holds the start of the curve.
    Wavetable empty(0);
    empty.fillPanCurve();
    EXPECT_EQ(points(empty), (std::vector<float>{1.0f, 1.0f}));
}

TEST(WavetableOscillatorPhase, WholePeriodsGoInOneStepWhateverThePhase)
{
    Wavetable table(8);
    WavetableOscillator oscillator(table);
    const struct
    {
        double periods;
        double phase;
    } cases[] = {
        {0.5, 4.0},
        {1.0, 8.0},
        {2.0, 8.0},
        {2.25, 2.0},
        {-0.25, 6.0},
        {-1.0, 0.0},
        {-3.5, 4.0},
        {1e300, 8.0},
        {-1e300, 0.0},
        {std::numeric_limits<double>::infinity(), 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const auto& c : cases) {
        oscillator.setPhase(c.periods);
        EXPECT_EQ(oscillator.phase_, c.phase) << c.periods;
    }
}

} // namespace
