/*
 * Turns a MIDI value into a snapshot number and writes it to the property at once, with no
 * smoothing or per-block step between. The offset feeds that sum and is changed under the
 * controller lock, also when it comes from a document.
 */
#include "Portable/ParameterControl/Midi/SnapshotNumberMidiController.h"

#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <cmath>
#include <mutex>

SnapshotNumberMidiController::SnapshotNumberMidiController(MidiControllerDispatcher& dispatcher,
                                                           Property& property,
                                                           MidiControllerNotifiers* ownerNotifiers)
    : PropertyMidiController(dispatcher, ownerNotifiers), propertyRef_(&property)
{
}

void SnapshotNumberMidiController::handleValue(MidiMessageSpec, uint16_t value)
{
    const SnapshotNumberProperty& property = propertyRef_.property();
    // A message is outside input: the number it gives stays within what the
    // property can hold.
    const int32_t lowest = static_cast<int32_t>(std::ceil(property.minimum()));
    const int32_t highest = static_cast<int32_t>(std::floor(property.maximum()));
    // The shift keeps the top seven bits: 16383 gives 127, so offset 0 yields 128. A negative
    // offset can bring the sum below 1, which the clamp then raises.
    const int32_t number = (value >> 7) + offset_ + 1;
    // std::clamp is undefined when its bounds cross, as inward rounding can make them: 1.2 to 1.8
    // gives 2 and 1.
    propertyRef_.set(std::clamp(number, lowest, std::max(lowest, highest)));
}

void SnapshotNumberMidiController::setOffset(int32_t offset)
{
    std::lock_guard lock(dispatcher_->controllerLock());
    offset_ = std::clamp(offset, minimumOffset, maximumOffset);
}

void SnapshotNumberMidiController::readXml(const InstancePtr<DOM::Element>& element)
{
    checkElement(element);
    int32_t offset = attributeAsLong(element, "offset", 0);
    // Unlike setOffset, which holds a number at the nearer limit, loading drops it to 0.
    if (offset < minimumOffset || offset > maximumOffset)
        offset = 0;
    setOffset(offset);
    setMessageSpec(readMidiMessageSpecChildXml(element));
}

void SnapshotNumberMidiController::writeXml(XmlWriter& writer) const
{
    writer.beginElement(elementName);
    writer.longAttribute("offset", offset_);
    writeMidiMessageSpecXml(primarySpec_, writer);
    writer.endElement();
}
