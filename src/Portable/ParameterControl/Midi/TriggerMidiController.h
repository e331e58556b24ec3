#pragma once

#include "Portable/ParameterControl/Midi/PropertyMidiController.h"
#include "Portable/Property/PropertyRef.h"

#include <cstdint>

// Fires a trigger property on every message above the threshold; there is no
// edge detection, so each such message fires again.
class TriggerMidiController final : public PropertyMidiController
{
public:
    static constexpr uint16_t defaultThreshold = 8064;

    // property: a TriggerProperty (a programming error otherwise).
    TriggerMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                          MidiControllerNotifiers* ownerNotifiers);

    void handleValue(MidiMessageSpec spec, uint16_t value) override;

    Property& property() const override { return propertyRef_.property(); }
    const PropertyRef<Trigger>& propertyRef() const { return propertyRef_; }

    uint16_t threshold() const { return threshold_; }
    // 0-16383 (a programming error otherwise). Takes the controller lock.
    void setThreshold(uint16_t threshold);

    // "threshold": missing or outside 0..16383 gives 8064.
    void readXml(const InstancePtr<DOM::Element>& element) override;
    void writeXml(XmlWriter& writer) const override;

private:
    PropertyRef<Trigger> propertyRef_;
    uint16_t threshold_ = defaultThreshold;
};
