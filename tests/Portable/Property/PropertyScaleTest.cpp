/*
 * Checks the mappings between a control's position and a property's value, both given in the
 * property's own range. Known answers and symmetry pin the shape of the curves, and an exact
 * comparison pins how the frequency scale picks parameters for the general curve. One loop then
 * runs the same round trip over each kind of scale, so a new scale can be added there as a row.
 * The last test covers constructor arguments that are refused.
 */
#include "Portable/Property/PropertyScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(PropertyScales, LogScaleKnownAnswers)
{
    const LogScale scale(20.0, 20000.0);
    EXPECT_FALSE(scale.isLinear());
    EXPECT_NEAR(scale.positionToValue(20.0), 20.0, 1e-9);
    EXPECT_NEAR(scale.positionToValue(20000.0), 20000.0, 1e-7);
    // 10010 is half the travel, where a log scale gives the geometric mean of its ends: sqrt(20 *
    // 20000) = 632.456.
    EXPECT_NEAR(scale.positionToValue(10010.0), 632.456, 1e-3);
    // Zero and negative values have no logarithm; they give 0, not the scale's minimum of 20.
    EXPECT_EQ(scale.valueToPosition(0.0), 0.0);
    EXPECT_EQ(scale.valueToPosition(-5.0), 0.0);
}

TEST(PropertyScales, SymmetricCurveAroundZero)
{
    const VariableCurvatureScale scale(-1.0, 1.0, 0.001, 1.0);
    EXPECT_NEAR(scale.positionToValue(-1.0), -1.0, 1e-12);
    EXPECT_EQ(scale.positionToValue(0.0), 0.0);
    EXPECT_NEAR(scale.positionToValue(1.0), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(scale.positionToValue(-0.5), -scale.positionToValue(0.5));
    // Curved: half the travel gives much less than half the value.
    EXPECT_LT(scale.positionToValue(0.5), 0.1);
}

TEST(PropertyScales, LogFrequencyScaleChoosesItsLowRange)
{
    struct Case
    {
        double minimum, maximum, lowRange;
    };
    // A minimum of 0 takes a thousandth of the maximum, -1 to 1 takes a thousandth of its span of
    // 2, and 0.0005 is too small and gives way to 0.001; 50 is large enough to be used as it is.
    for (const Case& c : {Case{0.0, 1.0, 0.001}, Case{-1.0, 1.0, 0.002}, Case{0.0005, 1.0, 0.001},
                          Case{50.0, 20000.0, 50.0}}) {
        const LogFrequencyScale scale(c.minimum, c.maximum);
        const VariableCurvatureScale reference(c.minimum, c.maximum, c.lowRange, c.maximum);
        for (int i = 0; i <= 10; ++i) {
            const double position = c.minimum + (c.maximum - c.minimum) * i / 10.0;
            EXPECT_EQ(scale.positionToValue(position), reference.positionToValue(position))
                << c.minimum << " " << position;
        }
    }
    // The minimum is passed on unchanged: the range's ends map onto themselves.
    const LogFrequencyScale audio(50.0, 20000.0);
    EXPECT_NEAR(audio.positionToValue(50.0), 50.0, 1e-9);
    EXPECT_NEAR(audio.positionToValue(20000.0), 20000.0, 1e-7);
}

TEST(PropertyScales, PositionValuePositionRoundTripsOnEveryScale)
{
    struct Case
    {
        std::string label;
        std::shared_ptr<const PropertyScale> scale;
        double minimum, maximum;
    };
    // The empty deleter is needed because linearScale is a global: the shared_ptr must not delete
    // it.
    const std::shared_ptr<const PropertyScale> shared(&linearScale, [](const PropertyScale*) {});
    const std::vector<Case> cases = {
        {"linear", shared, -5.0, 5.0},
        {"log", std::make_shared<LogScale>(20.0, 20000.0), 20.0, 20000.0},
        {"log narrow", std::make_shared<LogScale>(0.5, 2.0), 0.5, 2.0},
        {"curve", std::make_shared<VariableCurvatureScale>(10.0, 100.0, 0.01, 1.0), 10.0, 100.0},
        {"curve symmetric", std::make_shared<VariableCurvatureScale>(-2.0, 2.0, 0.01, 2.0), -2.0, 2.0},
        {"log frequency", std::make_shared<LogFrequencyScale>(0.0, 22050.0), 0.0, 22050.0},
        {"log frequency signed", std::make_shared<LogFrequencyScale>(-1.0, 1.0), -1.0, 1.0},
    };
    for (const Case& c : cases) {
        for (int i = 0; i <= 40; ++i) {
            const double position = c.minimum + (c.maximum - c.minimum) * i / 40.0;
            const double value = c.scale->positionToValue(position);
            const double span = c.maximum - c.minimum;
            // The tolerance grows with the range: 1e-9 for a span of 10, about 2.2e-6 for 22050.
            EXPECT_NEAR(c.scale->valueToPosition(value), position, span * 1e-10)
                << c.label << " at " << position;
        }
        // Monotonic, and the ends of the travel are the ends of the range.
        EXPECT_NEAR(c.scale->positionToValue(c.maximum), c.maximum, std::fabs(c.maximum) * 1e-10) << c.label;
        // For the 20 to 20000 row this compares positions 5015 and 15005.
        EXPECT_LT(c.scale->positionToValue(c.minimum + 0.25 * (c.maximum - c.minimum)),
                  c.scale->positionToValue(c.minimum + 0.75 * (c.maximum - c.minimum)))
            << c.label;
    }
    EXPECT_TRUE(linearScale.isLinear());
    EXPECT_EQ(linearScale.positionToValue(3.5), 3.5);
}

TEST(PropertyScalesDeathTest, ConstructionChecksItsArguments)
{
    EXPECT_DEATH(LogScale(0.0, 1.0), "minimum > 0\\.");
    EXPECT_DEATH(VariableCurvatureScale(0.0, 1.0, 0.0, 1.0), "minLogRange > 0\\.");
    EXPECT_DEATH(VariableCurvatureScale(0.0, 1.0, 0.1, -1.0), "maxLogRange > 0\\.");
    // Both log bounds are positive and pass the checks above, but the lower one exceeds the upper.
    EXPECT_DEATH(VariableCurvatureScale(0.0, 1.0, 1.0, 0.5), "curvature > 0");
}

} // namespace
