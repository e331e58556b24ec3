#pragma once

#include <string>

// How a numeric property's value is shown to the user: the conversion between
// the stored value and the number typed into an editor (a gain is stored as a
// factor but shown in decibels), its text, and the texts that size widgets.
//
// Units are immutable singletons reached through the global objects declared
// below; descriptors keep their addresses. Every operation may be called from
// any thread. Texts never depend on the C locale: the decimal separator is
// always '.'.
class PropertyUnit
{
public:
    constexpr PropertyUnit() = default;
    virtual ~PropertyUnit() = default;

    PropertyUnit(const PropertyUnit&) = delete;
    PropertyUnit& operator=(const PropertyUnit&) = delete;

    // Stored value to the number shown to the user.
    virtual double toDisplay(double value) const;
    // Number typed by the user to the stored value.
    virtual double fromDisplay(double displayValue) const;
    virtual std::string symbol() const;
    // The two bounds formatted and joined by " to ".
    virtual std::string rangeText(double minimum, double maximum) const;
    // The longest text a value of the range can take, for sizing widgets.
    virtual std::string widestText(double minimum, double maximum) const;
    virtual std::string formatValue(double value) const = 0;
};

class FrequencyUnit : public PropertyUnit
{
public:
    constexpr FrequencyUnit() = default;
    std::string symbol() const override;
    std::string rangeText(double minimum, double maximum) const override;
    std::string formatValue(double value) const override;
};

// A frequency that also names the nearest MIDI note and its offset in cents.
class PitchableFrequencyUnit : public FrequencyUnit
{
public:
    constexpr PitchableFrequencyUnit() = default;
    std::string formatValue(double value) const override;
};

class VolumeUnit : public PropertyUnit
{
public:
    constexpr VolumeUnit() = default;
    std::string formatValue(double value) const override;
};

// A linear gain factor shown in decibels.
class GainUnit : public PropertyUnit
{
public:
    constexpr GainUnit() = default;
    double toDisplay(double value) const override;
    double fromDisplay(double displayValue) const override;
    std::string symbol() const override;
    std::string formatValue(double value) const override;
};

class DecibelUnit : public PropertyUnit
{
public:
    constexpr DecibelUnit() = default;
    std::string symbol() const override;
    std::string formatValue(double value) const override;
};

class NoUnit : public PropertyUnit
{
public:
    constexpr NoUnit() = default;
    std::string formatValue(double value) const override;
};

// Shows the value truncated toward zero.
class IntNoUnit : public PropertyUnit
{
public:
    constexpr IntNoUnit() = default;
    std::string formatValue(double value) const override;
};

// A fraction 0..1 shown as a percentage.
class FractionUnit : public PropertyUnit
{
public:
    constexpr FractionUnit() = default;
    double toDisplay(double value) const override;
    double fromDisplay(double displayValue) const override;
    std::string symbol() const override;
    std::string widestText(double minimum, double maximum) const override;
    std::string formatValue(double value) const override;
};

class RatioUnit : public PropertyUnit
{
public:
    constexpr RatioUnit() = default;
    std::string symbol() const override;
    std::string formatValue(double value) const override;
};

class TimeMillisecondsUnit : public PropertyUnit
{
public:
    constexpr TimeMillisecondsUnit() = default;
    std::string symbol() const override;
    std::string formatValue(double value) const override;
};

class TimeSecondsUnit : public PropertyUnit
{
public:
    constexpr TimeSecondsUnit() = default;
    std::string symbol() const override;
    std::string formatValue(double value) const override;
};

class AngleDegreesUnit : public PropertyUnit
{
public:
    constexpr AngleDegreesUnit() = default;
    std::string symbol() const override;
    std::string formatValue(double value) const override;
};

// A pan position 0 (left) .. 0.5 (centre) .. 1 (right), shown as -100..100 %.
class PanningUnit : public PropertyUnit
{
public:
    constexpr PanningUnit() = default;
    double toDisplay(double value) const override;
    double fromDisplay(double displayValue) const override;
    std::string symbol() const override;
    std::string rangeText(double minimum, double maximum) const override;
    std::string widestText(double minimum, double maximum) const override;
    std::string formatValue(double value) const override;
};

// A frequency ratio shown in cents.
class TranspositionUnit : public PropertyUnit
{
public:
    constexpr TranspositionUnit() = default;
    double toDisplay(double value) const override;
    double fromDisplay(double displayValue) const override;
    std::string symbol() const override;
    std::string formatValue(double value) const override;
};

// The shared unit objects. They are constant-initialised, so descriptors built
// by any static initialiser may point at them safely.
extern const FrequencyUnit frequencyUnit;
extern const PitchableFrequencyUnit pitchableFrequencyUnit;
extern const VolumeUnit volumeUnit;
extern const GainUnit gainUnit;
extern const DecibelUnit decibelUnit;
extern const NoUnit noUnit;
extern const IntNoUnit intNoUnit;
extern const FractionUnit fractionUnit;
extern const RatioUnit ratioUnit;
extern const TimeMillisecondsUnit timeMillisecondsUnit;
extern const TimeSecondsUnit timeSecondsUnit;
extern const AngleDegreesUnit angleDegreesUnit;
extern const PanningUnit panningUnit;
extern const TranspositionUnit transpositionUnit;
