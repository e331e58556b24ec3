/*
 * Switches a bool property from incoming 14-bit values and keeps the settings that govern this as
 * XML. handleValue relies on its caller holding the dispatcher's controller lock, while the
 * setters and readXml take that lock before they change a field handleValue reads. In toggle mode
 * the outcome of a call also depends on the value the previous call left.
 */
#include "Portable/ParameterControl/Midi/BoolMidiController.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <mutex>

BoolMidiController::BoolMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                                       MidiControllerNotifiers* ownerNotifiers)
    : PropertyMidiController(dispatcher, ownerNotifiers), propertyRef_(&property)
{
}

void BoolMidiController::handleValue(MidiMessageSpec, uint16_t value)
{
    const bool current = propertyRef_.value();
    // The active side of the threshold: above it, or at or below it inverted.
    const bool active = invert_ ? value <= threshold_ : value > threshold_;
    bool next = active;
    if (toggle_) {
        bool flip = active;
        if (lastValue_ != noLastValue) {
            const bool wasActive = invert_ ? lastValue_ <= threshold_ : lastValue_ > threshold_;
            // Only a crossing flips: at threshold 8064, not inverted, the values 8000, 9000,
            // 10000, 8000, 9000 flip at both 9000s and nowhere else.
            flip = active && !wasActive;
        }
        next = flip ? !current : current;
    }
    if (next != current)
        propertyRef_.set(next);
    // Kept outside toggle mode too, so that switching it on later compares with the latest
    // message.
    lastValue_ = value;
}

void BoolMidiController::setThreshold(uint16_t threshold)
{
    VL_ASSERT_MSG(threshold <= 0x3FFF, "threshold <= 0x3FFF");
    std::lock_guard lock(dispatcher_->controllerLock());
    threshold_ = threshold;
}

void BoolMidiController::setInvert(bool invert)
{
    std::lock_guard lock(dispatcher_->controllerLock());
    invert_ = invert;
}

void BoolMidiController::setToggle(bool toggle)
{
    std::lock_guard lock(dispatcher_->controllerLock());
    toggle_ = toggle;
}

void BoolMidiController::readXml(const InstancePtr<DOM::Element>& element)
{
    checkElement(element);
    const bool invert = attributeAsBool(element, "invert", false);
    const bool toggle = attributeAsBool(element, "toggle", false);
    const int32_t threshold = attributeAsLong(element, "threshold", defaultThreshold);
    {
        std::lock_guard lock(dispatcher_->controllerLock());
        invert_ = invert;
        toggle_ = toggle;
        threshold_ =
            threshold >= 0 && threshold <= 0x3FFF ? static_cast<uint16_t>(threshold) : defaultThreshold;
    }
    // Outside the block above, since setMessageSpec takes the controller lock itself in storeSpec,
    // and one thread can't lock a std::mutex twice.
    setMessageSpec(readMidiMessageSpecChildXml(element));
}

void BoolMidiController::writeXml(XmlWriter& writer) const
{
    writer.beginElement(elementName);
    writer.boolAttribute("invert", invert_);
    writer.boolAttribute("toggle", toggle_);
    writer.longAttribute("threshold", threshold_);
    writeMidiMessageSpecXml(primarySpec_, writer);
    writer.endElement();
}
