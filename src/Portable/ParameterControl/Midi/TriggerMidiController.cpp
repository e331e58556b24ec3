/*
 * Fires a trigger property when a MIDI value passes a stored threshold, and saves and restores
 * that threshold together with the message the controller listens to.
 */
#include "Portable/ParameterControl/Midi/TriggerMidiController.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <mutex>

TriggerMidiController::TriggerMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                                             MidiControllerNotifiers* ownerNotifiers)
    : PropertyMidiController(dispatcher, ownerNotifiers), propertyRef_(&property)
{
}

void TriggerMidiController::handleValue(MidiMessageSpec, uint16_t value)
{
    // The comparison is strict: with the default of 8064 a value of 8064 does nothing and 8065
    // fires. At 16383 no 14-bit value fires.
    if (value > threshold_)
        propertyRef_.set(Trigger{});
}

void TriggerMidiController::setThreshold(uint16_t threshold)
{
    VL_ASSERT_MSG(threshold <= 0x3FFF, "threshold <= 0x3FFF");
    std::lock_guard lock(dispatcher_->controllerLock());
    threshold_ = threshold;
}

void TriggerMidiController::readXml(const InstancePtr<DOM::Element>& element)
{
    checkElement(element);
    const int32_t threshold = attributeAsLong(element, "threshold", defaultThreshold);
    // Tested before the cast, since 65536 would otherwise wrap to 0 and slip past the assertion in
    // setThreshold.
    setThreshold(threshold >= 0 && threshold <= 0x3FFF ? static_cast<uint16_t>(threshold) : defaultThreshold);
    setMessageSpec(readMidiMessageSpecChildXml(element));
}

void TriggerMidiController::writeXml(XmlWriter& writer) const
{
    writer.beginElement(elementName);
    writer.longAttribute("threshold", threshold_);
    writeMidiMessageSpecXml(primarySpec_, writer);
    writer.endElement();
}
