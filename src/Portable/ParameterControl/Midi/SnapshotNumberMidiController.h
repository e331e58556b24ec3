#pragma once

#include "Portable/ParameterControl/Midi/PropertyMidiController.h"
#include "Portable/Property/PropertyRef.h"

#include <cstdint>

// Sets a snapshot-number property from the 7-bit value v (the top seven bits
// of the 14-bit one) to v + offset + 1 on every message, also when the number
// does not change, so that each message recalls again. The number is kept
// within the property's range.
class SnapshotNumberMidiController final : public PropertyMidiController
{
public:
    static constexpr int32_t minimumOffset = -128;
    static constexpr int32_t maximumOffset = 128;

    // property: a SnapshotNumberProperty that is not read-only (a programming
    // error otherwise).
    SnapshotNumberMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                                 MidiControllerNotifiers* ownerNotifiers);

    void handleValue(MidiMessageSpec spec, uint16_t value) override;

    Property& property() const override { return propertyRef_.property(); }
    const PropertyRef<SnapshotNumberProperty>& propertyRef() const { return propertyRef_; }

    int32_t offset() const { return offset_; }
    // -128..128 (clamped). Takes the controller lock.
    void setOffset(int32_t offset);

    // "offset": missing or outside -128..128 gives 0.
    void readXml(const InstancePtr<DOM::Element>& element) override;
    void writeXml(XmlWriter& writer) const override;

private:
    PropertyRef<SnapshotNumberProperty> propertyRef_;
    int32_t offset_ = 0;
};
