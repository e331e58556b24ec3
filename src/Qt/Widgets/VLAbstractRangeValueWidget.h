#pragma once

#include "Qt/Widgets/VLAbstractValueWidget.h"

// A value widget with a lower and an upper value, kept ordered within
// [minimum, maximum]. When a change would cross them, a single moving end
// stops at the other, a range moved as a whole keeps its leading end, and
// ends pushed into each other meet in the middle. GUI thread.
class VLAbstractRangeValueWidget : public VLAbstractValueWidget
{
    Q_OBJECT

public:
    explicit VLAbstractRangeValueWidget(QWidget* parent = nullptr);
    ~VLAbstractRangeValueWidget() override;

    double lowerValue() const { return lowerValue_; }
    double upperValue() const { return upperValue_; }

    // Clamps both, resolves a crossing, stores and updates the display when
    // either changed. No signal.
    void setValues(double lower, double upper);
    // New bounds, the values re-clamped, the display always updated. Nothing
    // when both bounds are unchanged.
    void setRange(double minimum, double maximum);
    // For the leaf's drag: positions mapped as setNormalisedValue does. When
    // either value changes: stores, updates, emits valuesChanged, true.
    bool setNormalisedValues(double lowerPosition, double upperPosition);

signals:
    void valuesChanged(double lowerValue, double upperValue);

protected:
    virtual void updateFromValues() = 0;

private:
    double clamped(double v) const;
    double fromPosition(double n) const;
    // Resolves a crossing of the proposed (lower, upper) against the stored
    // values.
    void resolveOverlap(double& lower, double& upper) const;

    double lowerValue_ = 0.0;
    double upperValue_ = 0.0;
};
