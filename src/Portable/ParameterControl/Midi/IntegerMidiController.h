#pragma once

#include "Portable/ParameterControl/Midi/ScalarMidiController.h"
#include "Portable/Property/PropertyRef.h"

#include <cstdint>

// The common part of the int and enum controllers (T is int32_t or
// EnumProperty): linear mapping, and a smoothed movement that writes the
// rounded value every period until the rounded value reaches the rounded
// target, where it settles exactly on the target.
//
// A write by someone else during a movement stops it and adopts the written
// value. A write while the controller is idle is not noticed: the next
// message moves from the controller's own last value. Every message takes
// effect (no pick-up).
template <class T>
class IntegerMidiController : public ScalarMidiController
{
public:
    // Audio side: target = lower + curve (v) x (upper - lower).
    void handleValue(MidiMessageSpec spec, uint16_t value) override;
    // Audio side: one smoothing step.
    void processBlock() override;

    Property& property() const override { return propertyRef_.property(); }
    const PropertyRef<T>& propertyRef() const { return propertyRef_; }

    // Audio side (or tests while no audio side runs).
    double targetValue() const { return target_; }
    double currentValue() const { return current_; }

protected:
    // property: of the class T names (a programming error otherwise).
    IntegerMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                          MidiControllerNotifiers* ownerNotifiers);

private:
    PropertyRef<T> propertyRef_;
    double target_;
    double current_;
    int32_t lastSeenCounter_;
};

// Rounds half away from zero: 2.5 gives 3, -2.5 gives -3 and -2.3 gives -2,
// so that negative ranges map as symmetrically as positive ones.
double roundHalfAwayFromZero(double x);

extern template class IntegerMidiController<int32_t>;
extern template class IntegerMidiController<EnumProperty>;
