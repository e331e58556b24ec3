#include "Portable/ParameterControl/Midi/ScalarMidiController.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <utility>

namespace {

// Smoothing times come from the dialog and from documents; keep them finite
// and no longer than the longest smoothing, beyond which the pole comes so
// close to 1 that the parameter would hardly move (at about 1e7 seconds it is
// exactly 1 and the parameter freezes).
float sanitizedSmoothingTime(double seconds)
{
    if (!std::isfinite(seconds))
        return 0.0f;
    constexpr double lowest = -std::numeric_limits<float>::max();
    return static_cast<float>(
        std::clamp(seconds, lowest, double{ScalarMidiController::maximumSmoothingTime}));
}

} // namespace

ScalarMidiController::ScalarMidiController(MidiControllerDispatcher& dispatcher, ScalarProperty& property,
                                           MidiControllerNotifiers* ownerNotifiers)
    : PropertyMidiController(dispatcher, ownerNotifiers), scalarProperty_(&property),
      propertyMinimum_(property.minimum()), propertyMaximum_(property.maximum()),
      snapTolerance_(std::abs(property.maximum() - property.minimum()) * 1e-10),
      lowerLimit_(property.minimum()), upperLimit_(property.maximum())
{
    std::lock_guard lock(dispatcher_->controllerLock());
    smoothingTime_ = 0.0f;
    updateSmoothingCoefficients();
}

ScalarProperty& ScalarMidiController::scalarPropertyOf(Property& property)
{
    auto* scalar = dynamic_cast<ScalarProperty*>(&property);
    VL_ASSERT_MSG(scalar != nullptr, "prop_ != 0");
    return *scalar;
}

void ScalarMidiController::setPerBlock(bool perBlock)
{
    if (perBlock)
        dispatcher_->addPerBlockController(this);
    else
        dispatcher_->removePerBlockController(this);
}

void ScalarMidiController::activate()
{
    // The block rate may have changed while the controller was out of the
    // per-block list, which is the only place the dispatcher reaches with a
    // new rate.
    {
        std::lock_guard lock(dispatcher_->controllerLock());
        updateSmoothingCoefficients();
    }
    if (primarySpec_.hasKind() || secondarySpec_.hasKind())
        setPerBlock(true);
    MidiController::activate();
}

void ScalarMidiController::deactivate()
{
    MidiController::deactivate();
    if (primarySpec_.hasKind() || secondarySpec_.hasKind())
        setPerBlock(false);
}

void ScalarMidiController::setMessageSpec(MidiMessageSpec spec)
{
    if (isActivated_) {
        if (primarySpec_.hasKind() && !spec.hasKind())
            setPerBlock(false);
        else if (!primarySpec_.hasKind() && spec.hasKind())
            setPerBlock(true);
    }
    MidiController::setMessageSpec(spec);
}

void ScalarMidiController::updateMapping()
{
    updateSmoothingCoefficients();
}

void ScalarMidiController::updateSmoothingCoefficients()
{
    const double time = smoothingTime_;
    const double rate = dispatcher_->blockRate();
    if (time > 0.0 && rate > 0.0 && std::isfinite(rate)) {
        // A one-pole low-pass with its cutoff at 1 / time hertz at the
        // control rate. Cutoffs beyond the control rate's Nyquist frequency
        // are held there: past it the cosine turns back, and at a cutoff of
        // the control rate itself the pole would reach 1 and freeze the
        // parameter.
        const double angle = std::min(2.0 * std::numbers::pi / (time * rate), std::numbers::pi);
        const double b = 2.0 - std::cos(angle);
        smoothingPole_ = b - std::sqrt(b * b - 1.0);
        smoothingGain_ = 1.0 - smoothingPole_;
    } else {
        smoothingGain_ = 1.0;
        smoothingPole_ = 0.0;
    }
}

void ScalarMidiController::setSmoothingTime(float seconds)
{
    std::lock_guard lock(dispatcher_->controllerLock());
    smoothingTime_ = sanitizedSmoothingTime(seconds);
    updateSmoothingCoefficients();
}

void ScalarMidiController::setLowerLimit(double value)
{
    if (!std::isfinite(value))
        return;
    std::lock_guard lock(dispatcher_->controllerLock());
    lowerLimit_ = value;
}

void ScalarMidiController::setUpperLimit(double value)
{
    if (!std::isfinite(value))
        return;
    std::lock_guard lock(dispatcher_->controllerLock());
    upperLimit_ = value;
}

bool ScalarMidiController::nonLinearScaleIsAvailable() const
{
    const PropertyScale* scale = scalarProperty_->scale();
    return scale != nullptr && !scale->isLinear();
}

bool ScalarMidiController::usesNonLinearScale() const
{
    switch (nonLinearScaleMode_) {
    case scaleModeNonLinear:
        return true;
    case scaleModeLinear:
        return false;
    default:
        return nonLinearScaleIsAvailable();
    }
}

void ScalarMidiController::setUseNonLinearScale(bool useNonLinearScale)
{
    VL_ASSERT_MSG(!useNonLinearScale || (useNonLinearScale && nonLinearScaleIsAvailable()),
                  "!useNonLinearScale || (useNonLinearScale && nonLinearScaleIsAvailable() )");
    std::lock_guard lock(dispatcher_->controllerLock());
    nonLinearScaleMode_ = useNonLinearScale ? scaleModeNonLinear : scaleModeLinear;
}

double ScalarMidiController::mapLinear(int32_t v) const
{
    return lowerLimit_ + curve_.map(v) * (upperLimit_ - lowerLimit_);
}

double ScalarMidiController::mapValue(int32_t v) const
{
    if (!usesNonLinearScale())
        return mapLinear(v);
    const PropertyScale& scale = *scalarProperty_->scale();
    const double p0 = scale.valueToPosition(lowerLimit_);
    const double p1 = scale.valueToPosition(upperLimit_);
    return scale.positionToValue(p0 + curve_.map(v) * (p1 - p0));
}

int32_t ScalarMidiController::valueToMidi(double value) const
{
    double t = 0.0;
    if (!usesNonLinearScale()) {
        if (upperLimit_ != lowerLimit_)
            t = (value - lowerLimit_) / (upperLimit_ - lowerLimit_);
    } else {
        const PropertyScale& scale = *scalarProperty_->scale();
        const double p0 = scale.valueToPosition(lowerLimit_);
        const double p1 = scale.valueToPosition(upperLimit_);
        if (p1 != p0)
            t = (scale.valueToPosition(value) - p0) / (p1 - p0);
    }
    return curve_.unmap(t);
}

double ScalarMidiController::clampToProperty(double value) const
{
    return std::clamp(value, std::min(propertyMinimum_, propertyMaximum_),
                      std::max(propertyMinimum_, propertyMaximum_));
}

void ScalarMidiController::readXml(const InstancePtr<DOM::Element>& element)
{
    checkElement(element);
    const bool available = nonLinearScaleIsAvailable();
    const bool useNonLinear = attributeAsBool(element, "use-non-linear-scale", available);
    const float smoothing = sanitizedSmoothingTime(attributeAsDouble(element, "smoothing", 0.0));
    const double lower = clampToProperty(attributeAsDouble(element, "map-minimum", propertyMinimum_));
    const double upper = clampToProperty(attributeAsDouble(element, "map-maximum", propertyMaximum_));
    const MidiMessageSpec spec = readMidiMessageSpecChildXml(element);

    if (available)
        setUseNonLinearScale(useNonLinear);

    // The curve is read before the lock is taken; under it the points are
    // only swapped in, and the old ones freed after it is released.
    MidiMappingCurve curve;
    readMidiMappingCurveChildXml(element, curve);
    {
        std::lock_guard lock(dispatcher_->controllerLock());
        smoothingTime_ = smoothing;
        updateSmoothingCoefficients();
        lowerLimit_ = lower;
        upperLimit_ = upper;
        std::swap(curve_, curve);
    }

    setMessageSpec(spec);
    readRangeXml(element);
}

void ScalarMidiController::writeXml(XmlWriter& writer) const
{
    writer.beginElement(elementName);
    if (nonLinearScaleIsAvailable())
        writer.boolAttribute("use-non-linear-scale", nonLinearScaleMode_ != scaleModeLinear);
    // The shortest text that reads back as the same float, not the float's
    // exact value as a double (0.1 rather than 0.10000000149011612).
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), smoothingTime_);
    writer.stringAttribute("smoothing", std::string(text, result.ptr));
    writer.doubleAttribute("map-minimum", lowerLimit_);
    writer.doubleAttribute("map-maximum", upperLimit_);
    writeRangeXml(writer);
    writeMidiMessageSpecXml(primarySpec_, writer);
    writeSecondarySpecXml(writer);
    curve_.writeXml(writer);
    writer.endElement();
}

void ScalarMidiController::readRangeXml(const InstancePtr<DOM::Element>&) {}

void ScalarMidiController::writeRangeXml(XmlWriter&) const {}

void ScalarMidiController::writeSecondarySpecXml(XmlWriter&) const {}
