#include "Portable/ParameterControl/Midi/RangeMidiController.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace {

const char* const modeKeywords[] = {"min-max", "center-range", "min-range", "max-range"};

constexpr int32_t maximumMidi = 16383;

uint16_t toStored(double value)
{
    return static_cast<uint16_t>(std::clamp(std::trunc(value), 0.0, static_cast<double>(maximumMidi)));
}

// One bound's smoothing step; true when the bound moved.
bool stepBound(double& current, double target, double tolerance, double pole, double gain)
{
    if (current == target)
        return false;
    const double next = current * pole + target * gain;
    // A step that rounds back onto current would never end (see smoothStep).
    current = next == current ? target : next;
    if (std::abs(target - current) < tolerance)
        current = target;
    return true;
}

} // namespace

RangeMidiController::RangeMidiController(MidiControllerDispatcher& dispatcher, Property& property,
                                         MidiControllerNotifiers* ownerNotifiers)
    : ScalarMidiController(dispatcher, scalarPropertyOf(property), ownerNotifiers), propertyRef_(&property),
      lastSeenCounter_(property.changeCounter())
{
    const Range range = propertyRef_.value();
    targetMinimum_ = currentMinimum_ = range.low;
    targetMaximum_ = currentMaximum_ = range.high;
}

const char* RangeMidiController::rangeModeKeyword(RangeMode mode)
{
    VL_ASSERT(mode >= minMax && mode <= maxRange);
    return modeKeywords[mode];
}

RangeMidiController::RangeMode RangeMidiController::rangeModeFromKeyword(const std::string& keyword)
{
    for (int32_t mode = minMax; mode <= maxRange; ++mode)
        if (keyword == modeKeywords[mode])
            return static_cast<RangeMode>(mode);
    return minMax;
}

void RangeMidiController::handleValue(MidiMessageSpec spec, uint16_t value)
{
    if (resync_) {
        // Start from the property's present range, so that the half that no
        // message has moved yet stays where the property is.
        const Range range = propertyRef_.value();
        const int32_t lo = valueToMidi(range.low);
        const int32_t hi = valueToMidi(range.high);
        // With the limits inverted the minimum lies above the maximum in
        // MIDI terms; a width is never negative.
        const int32_t width = std::max(0, hi - lo);
        switch (rangeMode_) {
        case minMax:
            firstValue_ = toStored(lo);
            secondValue_ = toStored(hi);
            break;
        case centerRange:
            firstValue_ = toStored(lo + 0.5 * (hi - lo));
            secondValue_ = toStored(width);
            break;
        case minRange:
            firstValue_ = toStored(lo);
            secondValue_ = toStored(width);
            break;
        case maxRange:
            firstValue_ = toStored(hi);
            secondValue_ = toStored(width);
            break;
        }
        resync_ = false;
    }

    const bool primary = spec == primarySpec_;
    const bool secondary = spec == secondarySpec_;
    if (primary)
        firstValue_ = value;
    if (secondary)
        secondValue_ = value;

    const double a = firstValue_;
    const double b = secondValue_;
    double low = 0.0;
    double high = 0.0;
    switch (rangeMode_) {
    case minMax:
        if (primary)
            targetMinimum_ = mapValue(firstValue_);
        if (secondary)
            targetMaximum_ = mapValue(secondValue_);
        return;
    case centerRange:
        low = std::max(0.0, std::trunc(a - 0.5 * b));
        high = std::min<double>(maximumMidi, std::trunc(a + 0.5 * b));
        break;
    case minRange:
        low = a;
        high = std::min<double>(maximumMidi, a + b);
        break;
    case maxRange:
        high = a;
        low = std::max(0.0, a - b);
        break;
    }
    targetMinimum_ = mapValue(static_cast<int32_t>(low));
    targetMaximum_ = mapValue(static_cast<int32_t>(high));
}

void RangeMidiController::processBlock()
{
    const int32_t counter = propertyRef_->changeCounter();
    if (counter != lastSeenCounter_) {
        // Someone else wrote the property: adopt it, and let the next message
        // start from it.
        const Range range = propertyRef_.value();
        targetMinimum_ = currentMinimum_ = range.low;
        targetMaximum_ = currentMaximum_ = range.high;
        resync_ = true;
        lastSeenCounter_ = counter;
        return;
    }
    const bool minimumMoved =
        stepBound(currentMinimum_, targetMinimum_, snapTolerance_, smoothingPole_, smoothingGain_);
    const bool maximumMoved =
        stepBound(currentMaximum_, targetMaximum_, snapTolerance_, smoothingPole_, smoothingGain_);
    if (!minimumMoved && !maximumMoved)
        return;
    double low = clampToProperty(currentMinimum_);
    double high = clampToProperty(currentMaximum_);
    if (low > high)
        std::swap(low, high);
    propertyRef_.set(Range{static_cast<float>(low), static_cast<float>(high)});
    lastSeenCounter_ = propertyRef_.lastWriteChangeCounter();
}

void RangeMidiController::changeSpec(MidiMessageSpec& field, MidiMessageSpec other, MidiMessageSpec spec)
{
    if (spec == field)
        return;
    const MidiMessageSpec old = field;
    if (isActivated_) {
        // The per-block list counts the controller once for both specs.
        if (!other.hasKind()) {
            if (old.hasKind() && !spec.hasKind())
                setPerBlock(false);
            else if (!old.hasKind() && spec.hasKind())
                setPerBlock(true);
        }
        // An attachment that the other spec shares stays.
        if (old.hasKind() && old != other)
            dispatcher_->detachController(this, old);
    }
    storeSpec(field, spec);
    if (isActivated_ && spec.hasKind() && spec != other)
        dispatcher_->attachController(this, spec);
    notifySpecChanged();
}

void RangeMidiController::setMessageSpec(MidiMessageSpec spec)
{
    changeSpec(primarySpec_, secondarySpec_, spec);
}

void RangeMidiController::setSecondaryMessageSpec(MidiMessageSpec spec)
{
    changeSpec(secondarySpec_, primarySpec_, spec);
}

bool RangeMidiController::hasMessageSpec() const
{
    return primarySpec_.hasKind() || secondarySpec_.hasKind();
}

void RangeMidiController::setRangeMode(RangeMode mode)
{
    VL_ASSERT(mode >= minMax && mode <= maxRange);
    std::lock_guard lock(dispatcher_->controllerLock());
    rangeMode_ = mode;
    // Until a message has arrived since the controller was made or the
    // property was written by someone else, the stored numbers say nothing
    // about the property: applying them would move it to wherever they
    // point (both bounds to the lower limit, for a new mapping).
    if (!resync_)
        applyStoredValues();
}

void RangeMidiController::applyStoredValues()
{
    // The stored numbers are read again in the current mode.
    const uint16_t first = firstValue_;
    const uint16_t second = secondValue_;
    if (primarySpec_.hasKind())
        handleValue(primarySpec_, first);
    if (secondarySpec_ != primarySpec_ && secondarySpec_.hasKind())
        handleValue(secondarySpec_, second);
}

void RangeMidiController::readRangeXml(const InstancePtr<DOM::Element>& element)
{
    MidiMessageSpec secondary;
    ChildElementIterator specs(element, MidiMessageSpec::tagName());
    if (specs.current())
        specs.next();
    if (specs.current())
        secondary = readMidiMessageSpecXml(specs.current());
    const RangeMode mode = rangeModeFromKeyword(attributeAsString(element, "mode"));

    setSecondaryMessageSpec(secondary);
    std::lock_guard lock(dispatcher_->controllerLock());
    rangeMode_ = mode;
}

void RangeMidiController::writeRangeXml(XmlWriter& writer) const
{
    writer.stringAttribute("mode", rangeModeKeyword(rangeMode_));
}

void RangeMidiController::writeSecondarySpecXml(XmlWriter& writer) const
{
    writeMidiMessageSpecXml(secondarySpec_, writer);
}
