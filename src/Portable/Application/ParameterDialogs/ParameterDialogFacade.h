#pragma once

#include <cstdint>
#include <string>

class Property;
class ScalarProperty;
class SignalProcessor;

// What the parameter dialogs (Parameter Control, Set Value, Quick Map MIDI,
// the parameter context menu) know of the one parameter they address: a
// property of a contraption's table, or the contraption's preset number. The
// dialogs never touch properties and controllers themselves; they ask a
// facade what kind of parameter it is, how its values are shown and what may
// be done with it.
//
// The display questions (from displayMinimum to scalePositionFromValue) are
// for scalar parameters only (a programming error otherwise, assertion
// "isScalarParameter() == true").
//
// Thread: the GUI thread.
class ParameterDialogFacade
{
public:
    // The property index that addresses the contraption's preset number.
    static constexpr int32_t kPresetNumberIndex = -2;

    // contraption: not owned, outlives the facade. propertyIndex: an index
    // of its property table, or kPresetNumberIndex.
    ParameterDialogFacade(SignalProcessor* contraption, int32_t propertyIndex);
    virtual ~ParameterDialogFacade();

    SignalProcessor* contraption() const { return contraption_; }
    int32_t propertyIndex() const { return propertyIndex_; }
    bool isPresetNumber() const { return propertyIndex_ == kPresetNumberIndex; }

    // "contraption.property", or "contraption.Preset Number".
    std::string targetName() const;
    // "1 to 128" for the preset number; the unit's range text for scalar and
    // snapshot-number parameters; "true or false" for a bool; else empty.
    std::string valueRangeText() const;

    bool isSnapshotNumberParameter() const;
    bool isScalarParameter() const;
    // Int and enum parameters.
    bool isIntegerParameter() const;
    bool isDoubleParameter() const;
    bool isRangeParameter() const;
    bool isTriggerParameter() const;
    bool isBoolParameter() const;
    bool isIntParameter() const;

    double displayMinimum() const;
    double displayMaximum() const;
    std::string unitSymbol() const;
    double toDisplayValue(double value) const;
    double fromDisplayValue(double displayValue) const;
    // The display value formatted as the unit shows it.
    std::string formatDisplayValue(double displayValue) const;
    double valueFromScalePosition(double position) const;
    double scalePositionFromValue(double value) const;

    // Whether the Set Value dialog may offer entry by note name: a scalar
    // parameter with the pitchable frequency unit whose range reaches
    // between MIDI notes 12 and 115 and spans more than eleven notes.
    bool hasPitchRange() const;

protected:
    // The property at the index; null for the preset number.
    Property* property() const;
    // The scalar property (a programming error for any other parameter).
    ScalarProperty& scalarProperty() const;
    // The property's type code; -1 for the preset number.
    int32_t typeCode() const;

private:
    SignalProcessor* contraption_;
    int32_t propertyIndex_;
};
