/*
 * Holds one value inside the range, with two ways in: setValue for the program and
 * setNormalisedValue for gestures, which alone emits valueChanged. Both do nothing when the value
 * stays the same. The range setters store the bounds first and then pass the old value through
 * setValue.
 */
#include "Qt/Widgets/VLAbstractSingleValueWidget.h"

VLAbstractSingleValueWidget::VLAbstractSingleValueWidget(QWidget* parent) : VLAbstractValueWidget(parent) {}

VLAbstractSingleValueWidget::~VLAbstractSingleValueWidget() = default;

void VLAbstractSingleValueWidget::setValue(double v)
{
    if (v < minimum())
        v = minimum();
    else if (v > maximum())
        v = maximum();
    if (v == value_)
        return;
    value_ = v;
    updateFromValue();
}

void VLAbstractSingleValueWidget::setMinimum(double minimum)
{
    if (minimum == this->minimum())
        return;
    const double previous = value_;
    setRangeValues(minimum, maximum());
    // Clamps against the bound just stored: a value of 3 becomes 5 when the minimum rises to 5.
    setValue(previous);
    updateFromValue();
}

void VLAbstractSingleValueWidget::setMaximum(double maximum)
{
    if (maximum == this->maximum())
        return;
    const double previous = value_;
    setRangeValues(minimum(), maximum);
    setValue(previous);
    // setValue skips the display when the value stands, yet its position changes: 5 moves from 0.5
    // to 0.25 when 0 to 10 becomes 0 to 20.
    updateFromValue();
}

void VLAbstractSingleValueWidget::setRange(double minimum, double maximum)
{
    if (minimum == this->minimum() && maximum == this->maximum())
        return;
    const double previous = value_;
    setRangeValues(minimum, maximum);
    setValue(previous);
    updateFromValue();
}

void VLAbstractSingleValueWidget::setScale(Scale scale)
{
    if (storeScale(scale))
        updateFromValue();
}

void VLAbstractSingleValueWidget::setCentreDetentIsEnabled(bool enabled)
{
    storeCentreDetentIsEnabled(enabled);
}

bool VLAbstractSingleValueWidget::setNormalisedValue(double n)
{
    double v;
    if (n <= 0.0)
        v = minimum();
    else if (n > 1.0)
        v = maximum();
    else
        v = valueFromNormalised(n);
    if (v == value_)
        return false;
    // Stored and displayed before the signal, so a slot reads the new value, and one that writes
    // the same value back through setValue stops there.
    value_ = v;
    updateFromValue();
    emit valueChanged(v);
    return true;
}
