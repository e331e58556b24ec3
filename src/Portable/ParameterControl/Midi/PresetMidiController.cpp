/*
 * Recalls a preset from an incoming message value shifted by a stored offset, and keeps that
 * offset and the message spec in XML. The dispatcher calls handleValue with the controller lock
 * held, while setOffset takes that lock itself, as does readXml through it.
 */
#include "Portable/ParameterControl/Midi/PresetMidiController.h"

#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/Property/PresetBank.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <mutex>

PresetMidiController::PresetMidiController(MidiControllerDispatcher& dispatcher, PresetBank& presets,
                                           MidiControllerNotifiers* ownerNotifiers)
    : MidiController(dispatcher, ownerNotifiers), presets_(&presets)
{
}

void PresetMidiController::handleValue(MidiMessageSpec, uint16_t value)
{
    // Dropping the low 7 bits leaves 0-127, and presets count from 1: value 640 with offset 0
    // recalls preset 6. With offset -10 the result is -4 and the message is ignored.
    const int32_t number = (value >> 7) + offset_ + 1;
    if (number > 0)
        presets_->recallPresetRt(number);
}

void PresetMidiController::setOffset(int32_t offset)
{
    std::lock_guard lock(dispatcher_->controllerLock());
    offset_ = std::clamp(offset, minimumOffset, maximumOffset);
}

void PresetMidiController::readXml(const InstancePtr<DOM::Element>& element)
{
    checkElement(element);
    int32_t offset = attributeAsLong(element, "offset", -1);
    if (offset < minimumOffset || offset > maximumOffset)
        offset = 0;
    setOffset(offset);
    setMessageSpec(readMidiMessageSpecChildXml(element));
}

void PresetMidiController::writeXml(XmlWriter& writer) const
{
    writer.beginElement(elementName);
    writer.longAttribute("offset", offset_);
    writeMidiMessageSpecXml(primarySpec_, writer);
    writer.endElement();
}
