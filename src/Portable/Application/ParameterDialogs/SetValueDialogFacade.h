#pragma once

#include "Portable/Application/ParameterDialogs/ParameterDialogFacade.h"

#include <cstdint>

struct Range;

// What the Set Value dialog edits: the exact value of a double, range or int
// parameter in display units. The facade takes the value when it is built
// and writes it back on commit, either into the parameter's property or into
// an outside variable the caller handed over (the timeline editor edits the
// values of its points this way). GUI thread; the property is written
// without a lock, as every parameter change is.
class SetValueDialogFacade : public ParameterDialogFacade
{
public:
    // A facade on the property's current value. The parameter must be a
    // double, a range or an int (assertion "false" otherwise).
    SetValueDialogFacade(SignalProcessor* contraption, int32_t propertyIndex);

    // Facades on an outside variable (not owned; it must outlive the
    // facade), for a parameter of the matching kind (assertions
    // "isDoubleParameter()", "isRangeParameter()", "isIntParameter()").
    static SetValueDialogFacade forDouble(SignalProcessor* contraption, int32_t propertyIndex, double& value);
    static SetValueDialogFacade forRange(SignalProcessor* contraption, int32_t propertyIndex, Range& value);
    static SetValueDialogFacade forInt(SignalProcessor* contraption, int32_t propertyIndex, int32_t& value);

    // The edited value in display units; for a range its low bound.
    double value() const { return value_; }
    void setValue(double displayValue) { value_ = displayValue; }
    // A range's high bound in display units.
    double upper() const { return upper_; }
    void setUpper(double displayValue) { upper_ = displayValue; }

    // The dialog was accepted: the edited value goes back, converted from
    // display units and kept within the property's minimum and maximum (a
    // range's bounds in order, an int truncated toward zero), into the
    // outside variable when there is one, else into the property.
    void commit();

private:
    struct OutsideTarget
    {
    };
    SetValueDialogFacade(SignalProcessor* contraption, int32_t propertyIndex, OutsideTarget);

    double clampToProperty(double value) const;

    double value_ = 0.0;
    double upper_ = 0.0;
    double* outsideDouble_ = nullptr;
    Range* outsideRange_ = nullptr;
    int32_t* outsideInt_ = nullptr;
};
