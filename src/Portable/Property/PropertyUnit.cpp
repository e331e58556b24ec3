#include "Portable/Property/PropertyUnit.h"

#include "Portable/Utility/FormatValues.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Values at or below the smallest normal float count as silence or as "no
// change": below it the logarithms would only show rounding noise.
constexpr double tiny = static_cast<double>(std::numeric_limits<float>::min());

// One cent as a frequency ratio, to the precision the displayed cents use.
constexpr double centRatio = 1.000577789507;

// Fixed-point text with the given number of decimals, as "%.Nlf" would give it
// in the "C" locale.
std::string fixedText(double value, int decimals)
{
    char buffer[400]; // 309 integer digits, sign, point and decimals fit
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

// As fixedText, with an explicit '+' on values that carry no '-' ("%+.Nlf").
std::string signedFixedText(double value, int decimals)
{
    std::string text = fixedText(value, decimals);
    if (text.empty() || text.front() != '-')
        text.insert(text.begin(), '+');
    return text;
}

// Decimal integer padded on the left with blanks to at least `width` bytes.
std::string paddedIntText(int64_t value, std::size_t width)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    std::string text(buffer, result.ptr);
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

// Truncation toward zero into a 32-bit integer; values beyond it saturate and
// NaN gives 0, so a corrupt value can never reach an undefined conversion.
int32_t truncatedInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

// ---- PropertyUnit ---------------------------------------------------------

double PropertyUnit::toDisplay(double value) const
{
    return value;
}

double PropertyUnit::fromDisplay(double displayValue) const
{
    return displayValue;
}

std::string PropertyUnit::symbol() const
{
    return {};
}

std::string PropertyUnit::rangeText(double minimum, double maximum) const
{
    return formatValue(minimum) + " to " + formatValue(maximum);
}

std::string PropertyUnit::widestText(double minimum, double maximum) const
{
    // Nudged inwards so that a bound sitting on a rounding edge is measured as
    // the values just inside the range are shown.
    std::string low = formatValue(minimum + 1e-14);
    std::string high = formatValue(maximum - 1e-14);
    return low.size() > high.size() ? low : high;
}

// ---- Frequency ------------------------------------------------------------

std::string FrequencyUnit::symbol() const
{
    return "Hz";
}

std::string FrequencyUnit::rangeText(double minimum, double maximum) const
{
    return fixedText(minimum, 4) + " - " + fixedText(maximum, 4) + " Hz";
}

std::string FrequencyUnit::formatValue(double value) const
{
    return fixedText(value, 4) + " Hz";
}

std::string PitchableFrequencyUnit::formatValue(double value) const
{
    std::string text = FrequencyUnit::formatValue(value);
    int cents = 0;
    const int note = frequencyToMidiNoteAndCents(value, cents);
    if (note >= 0) {
        const std::string name = midiNoteNameWithOffset(note, cents);
        if (!name.empty())
            text += " (" + name + ")";
    }
    return text;
}

// ---- Plain numbers ----------------------------------------------------------

std::string VolumeUnit::formatValue(double value) const
{
    return fixedText(value, 4);
}

std::string NoUnit::formatValue(double value) const
{
    return fixedText(value, 4);
}

std::string IntNoUnit::formatValue(double value) const
{
    return paddedIntText(truncatedInt32(value), 0);
}

// ---- Gain and decibels ------------------------------------------------------

double GainUnit::toDisplay(double value) const
{
    return value > tiny ? 20.0 * std::log10(value) : -192.0;
}

double GainUnit::fromDisplay(double displayValue) const
{
    return std::pow(10.0, displayValue / 20.0);
}

std::string GainUnit::symbol() const
{
    return "dB";
}

std::string GainUnit::formatValue(double value) const
{
    if (value > tiny)
        return signedFixedText(20.0 * std::log10(value), 4) + " dB";
    return "-oo dB";
}

std::string DecibelUnit::symbol() const
{
    return "dB";
}

std::string DecibelUnit::formatValue(double value) const
{
    return signedFixedText(value, 4) + " dB";
}

// ---- Fraction and ratio -------------------------------------------------------

double FractionUnit::toDisplay(double value) const
{
    return value * 100.0;
}

double FractionUnit::fromDisplay(double displayValue) const
{
    return displayValue / 100.0;
}

std::string FractionUnit::symbol() const
{
    return "%";
}

std::string FractionUnit::widestText(double, double) const
{
    return "100.00%";
}

std::string FractionUnit::formatValue(double value) const
{
    return fixedText(value * 100.0, 2) + "%";
}

std::string RatioUnit::symbol() const
{
    return ": 1";
}

std::string RatioUnit::formatValue(double value) const
{
    return fixedText(value, 4) + " : 1";
}

// ---- Time and angle -----------------------------------------------------------

std::string TimeMillisecondsUnit::symbol() const
{
    return "ms";
}

std::string TimeMillisecondsUnit::formatValue(double value) const
{
    return fixedText(value, 2) + " ms";
}

std::string TimeSecondsUnit::symbol() const
{
    return "sec(s)";
}

std::string TimeSecondsUnit::formatValue(double value) const
{
    return fixedText(value, 3) + " secs";
}

std::string AngleDegreesUnit::symbol() const
{
    return "degrees";
}

std::string AngleDegreesUnit::formatValue(double value) const
{
    return fixedText(value, 2) + " (deg)";
}

// ---- Panning --------------------------------------------------------------------

double PanningUnit::toDisplay(double value) const
{
    return value * 200.0 - 100.0;
}

double PanningUnit::fromDisplay(double displayValue) const
{
    return (displayValue + 100.0) / 200.0;
}

std::string PanningUnit::symbol() const
{
    return "%";
}

std::string PanningUnit::rangeText(double, double) const
{
    return "-100% (left) to 100% (right)";
}

std::string PanningUnit::widestText(double, double) const
{
    return "< 000%";
}

std::string PanningUnit::formatValue(double value) const
{
    const int64_t p = truncatedInt32(value * 200.0);
    if (p < 100)
        return "< " + paddedIntText(100 - p, 3) + "%";
    if (p == 100)
        return "  ><  ";
    return paddedIntText(p - 100, 3) + "% >";
}

// ---- Transposition ----------------------------------------------------------------

double TranspositionUnit::toDisplay(double value) const
{
    if (std::fabs(value - 1.0) > tiny && value > 0.0 && std::isfinite(value))
        return std::floor(std::log10(value) / std::log10(centRatio) + 0.5);
    return 0.0;
}

double TranspositionUnit::fromDisplay(double displayValue) const
{
    return std::pow(10.0, std::log10(centRatio) * displayValue);
}

std::string TranspositionUnit::symbol() const
{
    return "cents";
}

std::string TranspositionUnit::formatValue(double value) const
{
    if (std::fabs(value - 1.0) <= tiny)
        return "0.0 cents";
    if (!(value > 0.0) || !std::isfinite(value))
        return "???";
    // Tenths of a cent, rounded as whole numbers so that the one decimal shown
    // is exact.
    const double tenths = std::floor(std::log10(value) / std::log10(centRatio) * 10.0 + 0.5);
    return fixedText(tenths * 0.1, 1) + " cents";
}

// ---- The shared objects ----------------------------------------------------------

constinit const FrequencyUnit frequencyUnit;
constinit const PitchableFrequencyUnit pitchableFrequencyUnit;
constinit const VolumeUnit volumeUnit;
constinit const GainUnit gainUnit;
constinit const DecibelUnit decibelUnit;
constinit const NoUnit noUnit;
constinit const IntNoUnit intNoUnit;
constinit const FractionUnit fractionUnit;
constinit const RatioUnit ratioUnit;
constinit const TimeMillisecondsUnit timeMillisecondsUnit;
constinit const TimeSecondsUnit timeSecondsUnit;
constinit const AngleDegreesUnit angleDegreesUnit;
constinit const PanningUnit panningUnit;
constinit const TranspositionUnit transpositionUnit;
