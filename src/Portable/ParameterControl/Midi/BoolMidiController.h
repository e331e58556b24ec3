#pragma once

#include "Portable/ParameterControl/Midi/PropertyMidiController.h"
#include "Portable/Property/PropertyRef.h"

#include <cstdint>

// Switches a bool property by comparing each value with a threshold: on above
// it, off at or below it (the other way round when inverted). A toggling
// controller instead flips the property each time the value passes the
// threshold upward (inverted: downward); the first message after creation,
// having no previous value to compare with, flips it whenever it lies on the
// active side. The property is written only when its value changes.
class BoolMidiController final : public PropertyMidiController
{
public:
    static constexpr uint16_t defaultThreshold = 8064;

    // property: a BoolProperty (a programming error otherwise).
    BoolMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                       MidiControllerNotifiers* ownerNotifiers);

    void handleValue(MidiMessageSpec spec, uint16_t value) override;

    Property& property() const override { return propertyRef_.property(); }
    const PropertyRef<bool>& propertyRef() const { return propertyRef_; }

    // The setters take the controller lock.
    uint16_t threshold() const { return threshold_; }
    // 0-16383 (a programming error otherwise).
    void setThreshold(uint16_t threshold);
    bool invert() const { return invert_; }
    void setInvert(bool invert);
    bool toggle() const { return toggle_; }
    void setToggle(bool toggle);

    // "invert", "toggle" (missing: false) and "threshold" (missing or outside
    // 0..16383: 8064). The last value seen is kept.
    void readXml(const InstancePtr<DOM::Element>& element) override;
    void writeXml(XmlWriter& writer) const override;

private:
    static constexpr uint16_t noLastValue = 0xFFFF;

    PropertyRef<bool> propertyRef_;
    uint16_t threshold_ = defaultThreshold;
    // Audio side only.
    uint16_t lastValue_ = noLastValue;
    bool invert_ = false;
    bool toggle_ = false;
};
