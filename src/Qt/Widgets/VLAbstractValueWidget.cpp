/*
 * Maps values to positions and back under the chosen scale, and stores the bounds, scale and
 * detent flag for the derived widgets. The two conversions are inverses, so a change to one needs
 * the matching change in the other.
 */
#include "Qt/Widgets/VLAbstractValueWidget.h"

#include <cmath>

namespace {

const double LOG10_OF_2 = std::log10(2.0);

double log2ByLog10(double x)
{
    return std::log10(x) / LOG10_OF_2;
}

} // namespace

VLAbstractValueWidget::VLAbstractValueWidget(QWidget* parent) : VLAbstractMousePressWidget(parent) {}

VLAbstractValueWidget::~VLAbstractValueWidget() = default;

double VLAbstractValueWidget::normalisedFromValue(double v) const
{
    switch (scale_) {
    // Equal ratios take equal distances: in 20 to 20000, the value 200 lies at 1/3.
    case Logarithmic: {
        const double low = std::log10(minimum_);
        return (std::log10(v) - low) / (std::log10(maximum_) - low);
    }
    // Counts in doublings: in 100 to 1600, the value 400 is two of four octaves up, at 0.5.
    case Octave: {
        const double low = log2ByLog10(minimum_);
        return (log2ByLog10(v) - low) / (log2ByLog10(maximum_) - low);
    }
    case Linear:
    default:
        return (v - minimum_) / (maximum_ - minimum_);
    }
}

double VLAbstractValueWidget::valueFromNormalised(double n) const
{
    switch (scale_) {
    case Logarithmic: {
        const double low = std::log10(minimum_);
        // Interpolates the exponent, not the value: 0.5 in 1 to 100 gives 10 to the power 1, which
        // is 10.
        return std::pow(10.0, low + n * (std::log10(maximum_) - low));
    }
    case Octave: {
        const double low = log2ByLog10(minimum_);
        return std::pow(2.0, low + n * (log2ByLog10(maximum_) - low));
    }
    case Linear:
    default:
        return minimum_ + n * (maximum_ - minimum_);
    }
}

void VLAbstractValueWidget::setRangeValues(double minimum, double maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
}

bool VLAbstractValueWidget::storeScale(Scale scale)
{
    if (scale == scale_)
        return false;
    scale_ = scale;
    return true;
}

void VLAbstractValueWidget::storeCentreDetentIsEnabled(bool enabled)
{
    centreDetentIsEnabled_ = enabled;
    update();
}
