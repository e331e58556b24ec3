/*
 * Answers a dialog's questions about one parameter by looking the parameter up again on each call,
 * since the object stores just the contraption pointer and the index. The kind tests rest on
 * typeCode() or on the property's class. The display conversions go through scalarProperty(),
 * which insists on a scalar kind, and then ask that property's unit or scale, so callers must test
 * the kind first. The free function at the end applies the same index convention to find the
 * parameter's control sources.
 */
#include "Portable/Application/ParameterDialogs/ParameterDialogFacade.h"
#include "Portable/Application/ParameterDialogs/ParameterControlTarget.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Utility/FormatValues.h"

#include <cmath>

ParameterDialogFacade::ParameterDialogFacade(SignalProcessor* contraption, int32_t propertyIndex)
    : contraption_(contraption), propertyIndex_(propertyIndex)
{
    VL_ASSERT(contraption_ != nullptr);
    // This test reads the contraption's table, so the null check has to come first. Of the
    // negative indices only kPresetNumberIndex (-2) passes; -1 is refused like an index past the
    // end.
    VL_ASSERT(propertyIndex_ == kPresetNumberIndex ||
              (propertyIndex_ >= 0 && propertyIndex_ < contraption_->propertyTable().rep().propertyCount()));
}

ParameterDialogFacade::~ParameterDialogFacade() = default;

Property* ParameterDialogFacade::property() const
{
    if (isPresetNumber())
        return nullptr;
    return contraption_->propertyTable().rep().property(propertyIndex_);
}

int32_t ParameterDialogFacade::typeCode() const
{
    const Property* addressed = property();
    // The -1 spares the kind tests a null check: compared with a real type code it gives false for
    // the preset number. This holds as long as no property type uses -1.
    return addressed != nullptr ? addressed->typeCode() : -1;
}

ScalarProperty& ParameterDialogFacade::scalarProperty() const
{
    VL_ASSERT_MSG(isScalarParameter() == true, "isScalarParameter() == true");
    // The pointer cast gives null for any other class, so this dereference depends on the check
    // above.
    return *dynamic_cast<ScalarProperty*>(property());
}

std::string ParameterDialogFacade::targetName() const
{
    if (isPresetNumber())
        return contraption_->name() + ".Preset Number";
    return contraption_->name() + "." + contraption_->propertyName(propertyIndex_);
}

std::string ParameterDialogFacade::valueRangeText() const
{
    if (isPresetNumber())
        return "1 to 128";
    if (isScalarParameter() || isSnapshotNumberParameter()) {
        // Snapshot numbers are read through a direct cast because scalarProperty() refuses them.
        // The property cannot be null here, as the preset number has already returned.
        const auto& scalar = dynamic_cast<const ScalarProperty&>(*property());
        return scalar.unit()->rangeText(scalar.minimum(), scalar.maximum());
    }
    if (isBoolParameter())
        return "true or false";
    return {};
}

bool ParameterDialogFacade::isSnapshotNumberParameter() const
{
    return typeCode() == snapshotNumberPropertyType;
}

bool ParameterDialogFacade::isScalarParameter() const
{
    // A snapshot number is also a ScalarProperty, as valueRangeText relies on, so the cast alone
    // would let it through; its type code excludes it.
    return !isPresetNumber() && typeCode() != snapshotNumberPropertyType &&
           dynamic_cast<const ScalarProperty*>(property()) != nullptr;
}

bool ParameterDialogFacade::isIntegerParameter() const
{
    // The order matters: scalarProperty() asserts when the parameter is not scalar.
    return isScalarParameter() && scalarProperty().isInteger();
}

bool ParameterDialogFacade::isDoubleParameter() const
{
    return typeCode() == doublePropertyType;
}

bool ParameterDialogFacade::isRangeParameter() const
{
    return typeCode() == rangePropertyType;
}

bool ParameterDialogFacade::isTriggerParameter() const
{
    return typeCode() == triggerPropertyType;
}

bool ParameterDialogFacade::isBoolParameter() const
{
    return typeCode() == boolPropertyType;
}

bool ParameterDialogFacade::isIntParameter() const
{
    return typeCode() == intPropertyType;
}

double ParameterDialogFacade::displayMinimum() const
{
    const ScalarProperty& scalar = scalarProperty();
    return scalar.unit()->toDisplay(scalar.minimum());
}

double ParameterDialogFacade::displayMaximum() const
{
    const ScalarProperty& scalar = scalarProperty();
    return scalar.unit()->toDisplay(scalar.maximum());
}

std::string ParameterDialogFacade::unitSymbol() const
{
    return scalarProperty().unit()->symbol();
}

double ParameterDialogFacade::toDisplayValue(double value) const
{
    return scalarProperty().unit()->toDisplay(value);
}

double ParameterDialogFacade::fromDisplayValue(double displayValue) const
{
    return scalarProperty().unit()->fromDisplay(displayValue);
}

std::string ParameterDialogFacade::formatDisplayValue(double displayValue) const
{
    const PropertyUnit* unit = scalarProperty().unit();
    return unit->formatValue(unit->fromDisplay(displayValue));
}

double ParameterDialogFacade::valueFromScalePosition(double position) const
{
    return scalarProperty().scale()->positionToValue(position);
}

double ParameterDialogFacade::scalePositionFromValue(double value) const
{
    return scalarProperty().scale()->valueToPosition(value);
}

bool ParameterDialogFacade::hasPitchRange() const
{
    if (!isScalarParameter())
        return false;
    const ScalarProperty& scalar = scalarProperty();
    // Compares addresses, so only the shared pitchableFrequencyUnit object itself qualifies.
    if (scalar.unit() != &pitchableFrequencyUnit)
        return false;
    // MIDI notes 115 and 12.
    const double highestNoteFrequency = 440.0 * std::pow(2.0, 46.0 / 12.0);
    // An exponent of -4.75 octaves is 57 semitones below A at 440 Hz, note 69, which gives note
    // 12, about 16.35 Hz. The 46 semitones above it give note 115, about 6272 Hz.
    const double lowestNoteFrequency = 440.0 * std::pow(2.0, -4.75);
    // A range from 440 to 880 Hz covers notes 69 to 81, a difference of 12, and passes; a
    // difference of exactly 11 does not.
    return scalar.minimum() < highestNoteFrequency && scalar.maximum() > lowestNoteFrequency &&
           frequencyToMidiNote(scalar.maximum()) - frequencyToMidiNote(scalar.minimum()) > 11;
}

ParameterControlSources::TargetSources* parameterControlTargetOf(SignalProcessor* contraption,
                                                                 int32_t propertyIndex)
{
    ParameterControlSources& sources = contraption->parameterControlSources();
    if (propertyIndex == ParameterDialogFacade::kPresetNumberIndex)
        return &sources.presetTarget();
    // Must precede propertyTarget(), because the property targets may not have been made yet. The
    // preset target needs no such step.
    sources.ensurePropertyTargets();
    return &sources.propertyTarget(propertyIndex);
}
