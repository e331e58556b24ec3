/*
 * Keeps two values ordered inside the range. setValues and setNormalisedValues bring both proposed
 * ends into the range, stop if they equal the stored pair, and let resolveOverlap settle a
 * crossing before they store and call updateFromValues. Only the drag path, setNormalisedValues,
 * emits valuesChanged.
 */
#include "Qt/Widgets/VLAbstractRangeValueWidget.h"

VLAbstractRangeValueWidget::VLAbstractRangeValueWidget(QWidget* parent) : VLAbstractValueWidget(parent) {}

VLAbstractRangeValueWidget::~VLAbstractRangeValueWidget() = default;

double VLAbstractRangeValueWidget::clamped(double v) const
{
    if (v < minimum())
        return minimum();
    if (v > maximum())
        return maximum();
    return v;
}

double VLAbstractRangeValueWidget::fromPosition(double n) const
{
    if (n <= 0.0)
        return minimum();
    if (n > 1.0)
        return maximum();
    return valueFromNormalised(n);
}

void VLAbstractRangeValueWidget::resolveOverlap(double& lower, double& upper) const
{
    if (upper >= lower)
        return;
    // The stored values must still be the old ones here, as they tell which end moved. With 2 and
    // 6 stored, a proposed (8, 6) gives 6 and 6, (9, 7) gives 7 and 7, (1, 0) gives 1 and 1, and
    // (5, 3) meets at 4.
    const bool lowerMoved = lower != lowerValue_;
    const bool upperMoved = upper != upperValue_;
    if (!lowerMoved) {
        upper = lower;
    } else if (!upperMoved) {
        lower = upper;
    } else if (lowerValue_ < lower && upperValue_ < upper) {
        lower = upper;
    } else if (lower < lowerValue_ && upper < upperValue_) {
        upper = lower;
    } else {
        const double middle = (lower + upper) / 2;
        lower = middle;
        upper = middle;
    }
}

void VLAbstractRangeValueWidget::setValues(double lower, double upper)
{
    lower = clamped(lower);
    upper = clamped(upper);
    if (lower == lowerValue_ && upper == upperValue_)
        return;
    resolveOverlap(lower, upper);
    lowerValue_ = lower;
    upperValue_ = upper;
    updateFromValues();
}

void VLAbstractRangeValueWidget::setRange(double minimum, double maximum)
{
    if (minimum == this->minimum() && maximum == this->maximum())
        return;
    const double lower = lowerValue_;
    const double upper = upperValue_;
    setRangeValues(minimum, maximum);
    setValues(lower, upper);
    // Needed even when the values stand, because their positions move: 2 and 6 lie at 0.2 and 0.6
    // in 0 to 10, but at 0.1 and 0.3 in 0 to 20.
    updateFromValues();
}

bool VLAbstractRangeValueWidget::setNormalisedValues(double lowerPosition, double upperPosition)
{
    double lower = fromPosition(lowerPosition);
    double upper = fromPosition(upperPosition);
    if (lower == lowerValue_ && upper == upperValue_)
        return false;
    resolveOverlap(lower, upper);
    lowerValue_ = lower;
    upperValue_ = upper;
    updateFromValues();
    emit valuesChanged(lowerValue_, upperValue_);
    return true;
}
