/*
 * Converts between a control's position and a property's value, with both expressed in the same
 * units. The linear scale is the identity, the log scale is a pure exponential, and the
 * variable-curvature scale is an exponential shifted to pass through its offset. Constructors
 * precompute the factors and their reciprocals, so that valueToPosition undoes positionToValue.
 */
#include "Portable/Property/PropertyScale.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cmath>

namespace {

double signOf(double x)
{
    return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}

// The result is the natural log of the ratio, so the second argument must exceed the first: 20 and
// 20000 give ln 1000, about 6.91.
double curvatureOf(double minLogRange, double maxLogRange)
{
    VL_ASSERT_MSG(minLogRange > 0., "minLogRange > 0.");
    VL_ASSERT_MSG(maxLogRange > 0., "maxLogRange > 0.");
    const double curvature = std::log(maxLogRange / minLogRange);
    VL_ASSERT_MSG(curvature > 0, "curvature > 0");
    return curvature;
}

// Supplies the positive lower bound that curvatureOf demands: -5 gives 0.002, 0 gives 0.001 and 20
// stays 20.
double logFrequencyLowRange(double minimum)
{
    if (minimum < 0.0)
        return 0.002;
    if (minimum < 0.001)
        return 0.001;
    return minimum;
}

} // namespace

// ---- LinearScale --------------------------------------------------------------

bool LinearScale::isLinear() const
{
    return true;
}

double LinearScale::positionToValue(double position) const
{
    return position;
}

double LinearScale::valueToPosition(double value) const
{
    return value;
}

// ---- LogScale -----------------------------------------------------------------

LogScale::LogScale(double minimum, double maximum) : minimum_(minimum)
{
    VL_ASSERT_MSG(minimum > 0., "minimum > 0.");
    logMinimum_ = std::log(minimum);
    const double logSpan = std::log(maximum) - logMinimum_;
    // Chosen so that both ends map to themselves. For 1 to 100, k_ is about 0.0465, and the
    // midpoint 50.5 gives exp(2.303), about 10.
    k_ = logSpan / (maximum - minimum);
    kInverse_ = (maximum - minimum) / logSpan;
}

bool LogScale::isLinear() const
{
    return false;
}

double LogScale::positionToValue(double position) const
{
    return std::exp((position - minimum_) * k_ + logMinimum_);
}

double LogScale::valueToPosition(double value) const
{
    // The logarithm needs a positive argument, so such values get a fixed position instead.
    if (value <= 0.0)
        return 0.0;
    return (std::log(value) - logMinimum_) * kInverse_ + minimum_;
}

// ---- VariableCurvatureScale ----------------------------------------------------

VariableCurvatureScale::VariableCurvatureScale(double minimum, double maximum, double minLogRange,
                                               double maxLogRange)
{
    const double curvature = curvatureOf(minLogRange, maxLogRange);
    double span = 0.0;
    // A range reaching below 0 is curved around 0, with the larger magnitude as span: -10 to 5
    // uses 10 for both signs.
    if (minimum < 0.0) {
        offset_ = 0.0;
        span = std::max(std::fabs(minimum), maximum);
    } else {
        offset_ = minimum;
        span = maximum - minimum;
    }
    const double growth = std::exp(curvature) - 1.0;
    a_ = curvature / span;
    b_ = growth / span;
    bInverse_ = span / growth;
    aInverse_ = span / curvature;
}

bool VariableCurvatureScale::isLinear() const
{
    return false;
}

double VariableCurvatureScale::positionToValue(double position) const
{
    // The sign is put back because fabs removed it. With range 0 to 100 and log range 1 to 100,
    // position 50 gives (10 - 1) * 100 / 99, about 9.09.
    return signOf(position) * (std::exp(std::fabs(position - offset_) * a_) - 1.0) * bInverse_ + offset_;
}

double VariableCurvatureScale::valueToPosition(double value) const
{
    // Adding 1 keeps the logarithm's argument at 1 or more, so a value equal to the offset maps
    // back to the offset.
    return signOf(value) * std::log(std::fabs(value - offset_) * b_ + 1.0) * aInverse_ + offset_;
}

// ---- LogFrequencyScale ------------------------------------------------------------

LogFrequencyScale::LogFrequencyScale(double minimum, double maximum)
    : VariableCurvatureScale(minimum, maximum, logFrequencyLowRange(minimum), maximum)
{
}

// Constant-initialised, so static initialisers elsewhere can already use it.
constinit const LinearScale linearScale;
