#pragma once

#include "Qt/Widgets/VLAbstractValueWidget.h"

// A value widget with one value, kept within [minimum, maximum]. The
// programmatic setters emit nothing, so a binding that writes a parameter
// into its widget does not get it back; the user's edits emit valueChanged
// (and, for stepped or typed edits, valueEdited after it). GUI thread.
class VLAbstractSingleValueWidget : public VLAbstractValueWidget
{
    Q_OBJECT
    Q_PROPERTY(Scale scale READ scale WRITE setScale)
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(bool centreDetentIsEnabled READ centreDetentIsEnabled WRITE setCentreDetentIsEnabled)
    Q_PROPERTY(double value READ value WRITE setValue)

public:
    explicit VLAbstractSingleValueWidget(QWidget* parent = nullptr);
    ~VLAbstractSingleValueWidget() override;

    double value() const { return value_; }

    // Clamps v to the range; when the result differs from the value, stores
    // it and calls updateFromValue. No signal.
    void setValue(double v);
    // Changes one bound, re-clamps the value and always brings the display up
    // to date (it depends on the range). Nothing when the bound is unchanged.
    void setMinimum(double minimum);
    void setMaximum(double maximum);
    void setRange(double minimum, double maximum);
    // Stores the scale and updates the display when it changed.
    void setScale(Scale scale);
    // Stores the flag and repaints.
    void setCentreDetentIsEnabled(bool enabled);

    // For the leaves' gestures: n ≤ 0 gives the minimum, n > 1 the maximum,
    // anything between its value. When that differs from the value: stores
    // it, updates the display, emits valueChanged and returns true.
    bool setNormalisedValue(double n);

signals:
    void valueChanged(double value);
    void valueEdited(double value);

protected:
    // The leaf brings its display up to date after the value or the range
    // changed.
    virtual void updateFromValue() = 0;

    // Stores v as it is, for leaves that clamp on their own terms.
    void storeValue(double v) { value_ = v; }

private:
    double value_ = 0.0;
};
