#pragma once

#include "Portable/ParameterControl/Midi/MidiMappingCurve.h"
#include "Portable/ParameterControl/Midi/PropertyMidiController.h"

#include <cstdint>

class ScalarProperty;

// The base of the MIDI controllers of numeric properties (int, enum, double,
// range). A message does not write the property: handleValue only computes a
// target, mapping the 14-bit value through the curve between the lower and
// the upper limit, and processBlock, once per control period, moves the
// property toward it through a one-pole smoother.
//
// The limits are not ordered: a lower limit above the upper one runs the
// mapping downward. A double or range property with a non-linear scale can be
// mapped along that scale (the non-linear mode); int and enum map linearly.
//
// While activated with a spec that has a kind, the controller is on the
// dispatcher's per-block list.
//
// Threads: as MidiController. The mapping parameters (smoothing, limits,
// curve, non-linear mode) are read by the audio side under the controller
// lock; their setters take that lock, and the curve editor holds it around
// its edits of mappingCurve().
class ScalarMidiController : public PropertyMidiController
{
public:
    enum NonLinearScaleMode : int32_t
    {
        // Use the property's scale when it is not linear.
        scaleModeAutomatic = 0,
        scaleModeNonLinear = 1,
        scaleModeLinear = 2,
    };

    void activate() override;
    void deactivate() override;
    void setMessageSpec(MidiMessageSpec spec) override;
    // = updateSmoothingCoefficients.
    void updateMapping() override;

    // Under the controller lock: the smoother's coefficients from the
    // smoothing time and the dispatcher's block rate.
    void updateSmoothingCoefficients();

    // The longest smoothing time, in seconds; longer ones are held to it.
    static constexpr float maximumSmoothingTime = 60.0f;

    // Seconds; 0 or less: no smoothing. The setter takes the controller lock
    // and recomputes the coefficients; non-finite times are taken as 0.
    float smoothingTime() const { return smoothingTime_; }
    void setSmoothingTime(float seconds);
    double smoothingGain() const { return smoothingGain_; }
    double smoothingPole() const { return smoothingPole_; }

    // Property values for curve outputs 0 and 1. The setters take the
    // controller lock; non-finite values are ignored.
    double lowerLimit() const { return lowerLimit_; }
    void setLowerLimit(double value);
    double upperLimit() const { return upperLimit_; }
    void setUpperLimit(double value);

    // Edit only while holding the dispatcher's controller lock.
    MidiMappingCurve& mappingCurve() { return curve_; }
    const MidiMappingCurve& mappingCurve() const { return curve_; }

    // Whether the property's scale is non-linear.
    bool nonLinearScaleIsAvailable() const;
    bool usesNonLinearScale() const;
    int32_t nonLinearScaleMode() const { return nonLinearScaleMode_; }
    // true: mode 1 (a programming error without a non-linear scale); false:
    // mode 2. Takes the controller lock.
    void setUseNonLinearScale(bool useNonLinearScale);

    // Under the controller lock: the property value for a 14-bit value, along
    // the scale when usesNonLinearScale.
    double mapValue(int32_t v) const;
    // Under the controller lock: the inverse, back to a 14-bit value.
    int32_t valueToMidi(double value) const;

    ScalarProperty& scalarProperty() const { return *scalarProperty_; }

    // The smoothing, limits and non-linear mode, the primary spec, then the
    // range part (readRangeXml), the curve.
    void readXml(const InstancePtr<DOM::Element>& element) override;
    void writeXml(XmlWriter& writer) const override;

protected:
    // property: the scalar property the leaf binds to; its range is read now.
    ScalarMidiController(MidiControllerDispatcher& dispatcher, ScalarProperty& property,
                         MidiControllerNotifiers* ownerNotifiers);

    // property as a scalar property (a programming error when it is not).
    static ScalarProperty& scalarPropertyOf(Property& property);

    // The range controller's part of the element; nothing elsewhere.
    virtual void readRangeXml(const InstancePtr<DOM::Element>& element);
    virtual void writeRangeXml(XmlWriter& writer) const;
    virtual void writeSecondarySpecXml(XmlWriter& writer) const;

    // Under the controller lock: the curve's output between the limits,
    // linearly (int and enum map this way whatever the mode).
    double mapLinear(int32_t v) const;
    // One smoothing step of current toward target. Close to a target whose
    // magnitude is large beside the distance left, a step can round back
    // onto current; the movement then ends on the target instead of
    // rewriting the same value every period.
    double smoothStep(double current, double target) const
    {
        const double next = current * smoothingPole_ + target * smoothingGain_;
        return next == current ? target : next;
    }
    // value kept within the property's range.
    double clampToProperty(double value) const;
    // Joins or leaves the per-block list while activated.
    void setPerBlock(bool perBlock);

    ScalarProperty* scalarProperty_;
    double propertyMinimum_;
    double propertyMaximum_;
    float smoothingTime_ = 0.0f;
    double smoothingGain_ = 1.0;
    double smoothingPole_ = 0.0;
    double snapTolerance_;
    double lowerLimit_;
    double upperLimit_;
    MidiMappingCurve curve_;
    int32_t nonLinearScaleMode_ = scaleModeAutomatic;
};
