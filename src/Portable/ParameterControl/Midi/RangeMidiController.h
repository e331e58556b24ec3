#pragma once

#include "Portable/ParameterControl/Midi/ScalarMidiController.h"
#include "Portable/Property/PropertyRef.h"

#include <cstdint>
#include <string>

// Maps two specs to the two bounds of a range property. The two 14-bit values
// last received are combined by the range mode:
//   min-max:      first drives the minimum, second the maximum;
//   center-range: first the centre, second the width;
//   min-range:    first the minimum, second the width above it;
//   max-range:    first the maximum, second the width below it.
// Both bounds are smoothed as in the double controller and written together,
// swapped when the minimum comes out above the maximum.
//
// The controller starts from the property's present range: after creation,
// and after anyone else writes the property, the next message first converts
// the property's bounds back to 14-bit values (valueToMidi) so that the half
// that did not move stays where the property is.
class RangeMidiController final : public ScalarMidiController
{
public:
    enum RangeMode : int32_t
    {
        minMax = 0,
        centerRange = 1,
        minRange = 2,
        maxRange = 3,
    };

    // property: a RangeProperty (a programming error otherwise).
    RangeMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                        MidiControllerNotifiers* ownerNotifiers);

    // Audio side.
    void handleValue(MidiMessageSpec spec, uint16_t value) override;
    void processBlock() override;

    // GUI side: refile under the new spec, keeping an attachment the other
    // spec shares. An unchanged spec does nothing.
    void setMessageSpec(MidiMessageSpec spec) override;
    void setSecondaryMessageSpec(MidiMessageSpec spec);
    // Either spec has a kind.
    bool hasMessageSpec() const override;

    RangeMode rangeMode() const { return rangeMode_; }
    // Under the controller lock: stores the mode and applies the stored
    // values again, read in the new mode (once a message has set them since
    // the last resynchronisation). The caller must not hold the lock.
    void setRangeMode(RangeMode mode);

    Property& property() const override { return propertyRef_.property(); }
    const PropertyRef<Range>& propertyRef() const { return propertyRef_; }

    // Audio side (or tests while no audio side runs).
    double targetMinimum() const { return targetMinimum_; }
    double targetMaximum() const { return targetMaximum_; }

    // The "mode" keyword of a mode, and back ("min-max" for an unknown text).
    static const char* rangeModeKeyword(RangeMode mode);
    static RangeMode rangeModeFromKeyword(const std::string& keyword);

protected:
    void readRangeXml(const InstancePtr<DOM::Element>& element) override;
    void writeRangeXml(XmlWriter& writer) const override;
    void writeSecondarySpecXml(XmlWriter& writer) const override;

private:
    // Refiles the controller for one of its specs (field) taking the value
    // spec; other is the other spec.
    void changeSpec(MidiMessageSpec& field, MidiMessageSpec other, MidiMessageSpec spec);
    void applyStoredValues();

    PropertyRef<Range> propertyRef_;
    int32_t lastSeenCounter_;
    RangeMode rangeMode_ = minMax;
    bool resync_ = true;
    uint16_t firstValue_ = 0;
    uint16_t secondValue_ = 0;
    double targetMinimum_;
    double currentMinimum_;
    double targetMaximum_;
    double currentMaximum_;
};
