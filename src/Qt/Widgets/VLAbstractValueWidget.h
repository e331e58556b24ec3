#pragma once

#include "Qt/Widgets/VLAbstractMousePressWidget.h"

// The value model shared by knobs, sliders, range sliders, number edits and
// zooming scroll bars: a minimum, a maximum and a scale that maps values to a
// normalised position in [0, 1]. Leaves draw and interpret the mouse and the
// keyboard. GUI thread.
//
// The conversions do not validate the range: a minimum equal to the maximum,
// or a bound that is zero or negative on a logarithmic or octave scale, is a
// configuration the callers must not make.
class VLAbstractValueWidget : public VLAbstractMousePressWidget
{
    Q_OBJECT

public:
    enum Scale
    {
        Linear = 0,
        Logarithmic = 1,
        Octave = 2,
    };
    Q_ENUM(Scale)

    explicit VLAbstractValueWidget(QWidget* parent = nullptr);
    ~VLAbstractValueWidget() override;

    Scale scale() const { return scale_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    // The range has a meaningful centre (a bipolar parameter); only the
    // leaves' drawing uses it.
    bool centreDetentIsEnabled() const { return centreDetentIsEnabled_; }

    // The position of v in the range under the scale; not clamped, so
    // values outside the range give positions outside [0, 1].
    double normalisedFromValue(double v) const;
    // The inverse; not clamped either.
    double valueFromNormalised(double n) const;

    // Stores both bounds and nothing else (no clamping, no repaint).
    virtual void setRangeValues(double minimum, double maximum);

protected:
    // Stores the scale; true when it changed.
    bool storeScale(Scale scale);
    // Stores the flag and repaints.
    void storeCentreDetentIsEnabled(bool enabled);

private:
    Scale scale_ = Linear;
    double minimum_ = 0.0;
    double maximum_ = 1.0;
    bool centreDetentIsEnabled_ = false;
};
