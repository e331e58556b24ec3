#pragma once

#include "Portable/ParameterControl/Midi/ScalarMidiController.h"
#include "Portable/Property/PropertyRef.h"

#include <cstdint>

// Maps MIDI to a double property, along its scale when the non-linear mode
// says so. The smoothed movement writes every period until it comes within
// the snap tolerance of the target, where it settles on the target.
//
// A write by someone else during a movement stops it and adopts the written
// value; a write while idle is not noticed (the next message moves from the
// controller's own last value).
class DoubleMidiController final : public ScalarMidiController
{
public:
    // property: a DoubleProperty (a programming error otherwise).
    DoubleMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                         MidiControllerNotifiers* ownerNotifiers);

    // Audio side: target = mapValue (v).
    void handleValue(MidiMessageSpec spec, uint16_t value) override;
    // Audio side: one smoothing step.
    void processBlock() override;

    Property& property() const override { return propertyRef_.property(); }
    const PropertyRef<double>& propertyRef() const { return propertyRef_; }

    // Audio side (or tests while no audio side runs).
    double targetValue() const { return target_; }
    double currentValue() const { return current_; }

private:
    PropertyRef<double> propertyRef_;
    double target_;
    double current_;
    int32_t lastSeenCounter_;
};
