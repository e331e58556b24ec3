/*
 * Turns a property's runtime type code into the concrete MIDI controller that drives it, passing
 * the same three arguments to whichever constructor is chosen.
 */
#include "Portable/ParameterControl/Midi/PropertyMidiController.h"

#include "Portable/ParameterControl/Midi/BoolMidiController.h"
#include "Portable/ParameterControl/Midi/DoubleMidiController.h"
#include "Portable/ParameterControl/Midi/EnumMidiController.h"
#include "Portable/ParameterControl/Midi/IntMidiController.h"
#include "Portable/ParameterControl/Midi/RangeMidiController.h"
#include "Portable/ParameterControl/Midi/SnapshotNumberMidiController.h"
#include "Portable/ParameterControl/Midi/TriggerMidiController.h"
#include "Portable/Property/Property.h"

std::unique_ptr<PropertyMidiController> createPropertyMidiController(MidiControllerDispatcher& dispatcher,
                                                                     Property& property,
                                                                     MidiControllerNotifiers* ownerNotifiers)
{
    // The constructors take a plain Property, so the type code has to agree with the object's real
    // class. RangeMidiController, for one, casts the property to a scalar property and asserts
    // that this worked, so a mismatch shows up there and not in this switch.
    switch (property.typeCode()) {
    case boolPropertyType:
        return std::make_unique<BoolMidiController>(dispatcher, property, ownerNotifiers);
    case triggerPropertyType:
        return std::make_unique<TriggerMidiController>(dispatcher, property, ownerNotifiers);
    case intPropertyType:
        return std::make_unique<IntMidiController>(dispatcher, property, ownerNotifiers);
    case enumPropertyType:
        return std::make_unique<EnumMidiController>(dispatcher, property, ownerNotifiers);
    case doublePropertyType:
        return std::make_unique<DoubleMidiController>(dispatcher, property, ownerNotifiers);
    case rangePropertyType:
        return std::make_unique<RangeMidiController>(dispatcher, property, ownerNotifiers);
    case snapshotNumberPropertyType:
        return std::make_unique<SnapshotNumberMidiController>(dispatcher, property, ownerNotifiers);
    // Null is an ordinary result here, not an error, so callers must test the pointer before they
    // activate or store the controller.
    default:
        return nullptr;
    }
}
