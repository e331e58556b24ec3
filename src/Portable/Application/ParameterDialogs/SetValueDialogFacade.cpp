/*
 * Holds an edited value in display units between construction and commit(). Construction converts
 * the starting value from property units, taken from the property or from a caller's variable;
 * commit() converts back, limits the result to the property's range and writes it to the same
 * place. The outside pointers decide the destination: each factory sets the one for its kind, and
 * while that is null the property is written.
 */
#include "Portable/Application/ParameterDialogs/SetValueDialogFacade.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/PropertyRef.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The tag selects this constructor for the factories. It reads no property value, leaving the
// value and the outside pointer for the factory to fill in.
SetValueDialogFacade::SetValueDialogFacade(SignalProcessor* contraption, int32_t propertyIndex, OutsideTarget)
    : ParameterDialogFacade(contraption, propertyIndex)
{
}

SetValueDialogFacade::SetValueDialogFacade(SignalProcessor* contraption, int32_t propertyIndex)
    : ParameterDialogFacade(contraption, propertyIndex)
{
    if (isDoubleParameter()) {
        value_ = toDisplayValue(PropertyRef<double>(property()).value());
    } else if (isRangeParameter()) {
        const Range range = PropertyRef<Range>(property()).value();
        value_ = toDisplayValue(range.low);
        upper_ = toDisplayValue(range.high);
    } else if (isIntParameter()) {
        value_ = toDisplayValue(PropertyRef<int32_t>(property()).value());
    } else {
        VL_ASSERT_MSG(false, "false");
    }
}

SetValueDialogFacade SetValueDialogFacade::forDouble(SignalProcessor* contraption, int32_t propertyIndex,
                                                     double& value)
{
    SetValueDialogFacade facade(contraption, propertyIndex, OutsideTarget{});
    VL_ASSERT_MSG(facade.isDoubleParameter(), "isDoubleParameter()");
    facade.value_ = facade.toDisplayValue(value);
    // Keeps the address, not a copy, so commit() reaches the caller's variable even through the
    // facade returned by value.
    facade.outsideDouble_ = &value;
    return facade;
}

SetValueDialogFacade SetValueDialogFacade::forRange(SignalProcessor* contraption, int32_t propertyIndex,
                                                    Range& value)
{
    SetValueDialogFacade facade(contraption, propertyIndex, OutsideTarget{});
    VL_ASSERT_MSG(facade.isRangeParameter(), "isRangeParameter()");
    facade.value_ = facade.toDisplayValue(value.low);
    facade.upper_ = facade.toDisplayValue(value.high);
    facade.outsideRange_ = &value;
    return facade;
}

SetValueDialogFacade SetValueDialogFacade::forInt(SignalProcessor* contraption, int32_t propertyIndex,
                                                  int32_t& value)
{
    SetValueDialogFacade facade(contraption, propertyIndex, OutsideTarget{});
    VL_ASSERT_MSG(facade.isIntParameter(), "isIntParameter()");
    facade.value_ = facade.toDisplayValue(value);
    facade.outsideInt_ = &value;
    return facade;
}

// The dialog limits what can be typed, but the facade is reachable by other
// callers too: a value outside the property's range never gets through.
double SetValueDialogFacade::clampToProperty(double value) const
{
    const ScalarProperty& scalar = scalarProperty();
    // NaN needs its own case: its comparisons are all false, so std::clamp would hand it back
    // unchanged. Infinities are handled by the clamp.
    if (std::isnan(value))
        return scalar.minimum();
    return std::clamp(value, scalar.minimum(), scalar.maximum());
}

void SetValueDialogFacade::commit()
{
    if (isDoubleParameter()) {
        // The limits are in property units, so the conversion comes before the clamp. An outside
        // variable is held to the same limits.
        const double v = clampToProperty(fromDisplayValue(value_));
        if (outsideDouble_ != nullptr)
            *outsideDouble_ = v;
        else
            PropertyRef<double>(property()).set(v);
    } else if (isRangeParameter()) {
        float low = static_cast<float>(fromDisplayValue(value_));
        float high = static_cast<float>(fromDisplayValue(upper_));
        // Ordered after conversion, so that property values are compared, not display values. With
        // limits 0 and 10 and a unit that changes nothing, 12 and 3 become 3 and 12, then 3 and
        // 10.
        if (high < low)
            std::swap(low, high);
        const Range range{static_cast<float>(clampToProperty(low)),
                          static_cast<float>(clampToProperty(high))};
        if (outsideRange_ != nullptr)
            *outsideRange_ = range;
        else
            PropertyRef<Range>(property()).set(range);
    } else if (isIntParameter()) {
        // Clamped before the cast, since casting a double beyond the int32_t range is undefined.
        // Truncation turns 3.9 into 3 and -3.9 into -3.
        const auto v = static_cast<int32_t>(std::trunc(clampToProperty(fromDisplayValue(value_))));
        if (outsideInt_ != nullptr)
            *outsideInt_ = v;
        else
            PropertyRef<int32_t>(property()).set(v);
    } else {
        VL_ASSERT_MSG(false, "false");
    }
}
