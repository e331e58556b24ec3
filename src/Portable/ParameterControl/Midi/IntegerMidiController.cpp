#include "Portable/ParameterControl/Midi/IntegerMidiController.h"

#include "Portable/Foundation/Assert.h"

#include <cmath>
#include <type_traits>

double roundHalfAwayFromZero(double x)
{
    return std::round(x);
}

namespace {

// An enum's value is read as unsigned.
template <class T>
double valueAsDouble(const PropertyRef<T>& ref)
{
    if constexpr (std::is_same_v<T, EnumProperty>)
        return static_cast<double>(static_cast<uint32_t>(ref.value()));
    else
        return static_cast<double>(ref.value());
}

} // namespace

template <class T>
IntegerMidiController<T>::IntegerMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                                                MidiControllerNotifiers* ownerNotifiers)
    : ScalarMidiController(dispatcher, scalarPropertyOf(property), ownerNotifiers), propertyRef_(&property),
      target_(valueAsDouble(propertyRef_)), current_(target_), lastSeenCounter_(property.changeCounter())
{
}

template <class T>
void IntegerMidiController<T>::handleValue(MidiMessageSpec, uint16_t value)
{
    target_ = mapLinear(value);
}

template <class T>
void IntegerMidiController<T>::processBlock()
{
    auto& property = propertyRef_.property();
    const int32_t counter = property.changeCounter();
    if (current_ == target_) {
        lastSeenCounter_ = counter;
        return;
    }
    if (counter != lastSeenCounter_) {
        // Someone else wrote the property during the movement: it stops there.
        current_ = target_ = valueAsDouble(propertyRef_);
        lastSeenCounter_ = counter;
        return;
    }
    current_ = smoothStep(current_, target_);
    const double rounded = roundHalfAwayFromZero(current_);
    if (rounded == roundHalfAwayFromZero(target_))
        current_ = target_;
    VL_ASSERT_MSG(!property.isReadOnly(), "!isReadOnly()");
    // Limits set in the dialog may lie beyond the property's range; what is
    // written stays within it. The counter this write left is the one to
    // compare with, so the controller never takes its own write for another's.
    lastSeenCounter_ = property.setValue(static_cast<int32_t>(clampToProperty(rounded)));
}

template class IntegerMidiController<int32_t>;
template class IntegerMidiController<EnumProperty>;
