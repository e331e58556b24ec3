#pragma once

// The mapping between a numeric property's value and a control position, so
// that a knob or slider can move linearly, logarithmically or along a curve
// over the same range. A position lies on the same numeric range as the value:
// a control maps its travel linearly onto [minimum, maximum] of the property
// and asks the scale for the value there, and back.
//
// Scales are immutable after construction and may be used from any thread.
// The linear scale is one shared object; the others are built by the classes
// that use them and live as long as their descriptors.
class PropertyScale
{
public:
    constexpr PropertyScale() = default;
    virtual ~PropertyScale() = default;

    PropertyScale(const PropertyScale&) = delete;
    PropertyScale& operator=(const PropertyScale&) = delete;

    virtual bool isLinear() const = 0;
    virtual double positionToValue(double position) const = 0;
    virtual double valueToPosition(double value) const = 0;
};

class LinearScale : public PropertyScale
{
public:
    constexpr LinearScale() = default;
    bool isLinear() const override;
    double positionToValue(double position) const override;
    double valueToPosition(double value) const override;
};

// Exponential between minimum and maximum; minimum must be above 0.
class LogScale : public PropertyScale
{
public:
    LogScale(double minimum, double maximum);
    bool isLinear() const override;
    double positionToValue(double position) const override;
    // 0 for values of 0 or less, which have no logarithm.
    double valueToPosition(double value) const override;

private:
    double minimum_;
    double logMinimum_;
    double k_;
    double kInverse_;
};

// An exponential curve of the given curvature starting at the minimum, or,
// for a range that includes negative values, symmetric around 0.
class VariableCurvatureScale : public PropertyScale
{
public:
    // The curvature is log(maxLogRange / minLogRange): both must be above 0
    // and maxLogRange must exceed minLogRange.
    VariableCurvatureScale(double minimum, double maximum, double minLogRange, double maxLogRange);
    bool isLinear() const override;
    double positionToValue(double position) const override;
    double valueToPosition(double value) const override;

private:
    double offset_ = 0.0;
    double a_ = 0.0;
    double b_ = 0.0;
    double bInverse_ = 0.0;
    double aInverse_ = 0.0;
};

// A curve that gives frequency ranges starting at or near 0 a usable travel.
class LogFrequencyScale : public VariableCurvatureScale
{
public:
    LogFrequencyScale(double minimum, double maximum);
};

// The shared linear scale (constant-initialised).
extern const LinearScale linearScale;
