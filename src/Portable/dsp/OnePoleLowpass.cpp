#include "Portable/dsp/OnePoleLowpass.h"

#include "Portable/dsp/SignalVector.h"

#include <cmath>

void OnePoleLowpass::initialise(double period, double sampleRate, double startValue)
{
    value_ = startValue;
    target_ = startValue;
    setPeriod(period, sampleRate);
}

void OnePoleLowpass::setPeriod(double period, double sampleRate)
{
    if (!(period > 0.0)) {
        gain_ = 0.0;
        return;
    }
    // Pi to eight digits, as the smoothers of every contraption have always
    // been tuned with.
    const double w = 2.0 * 3.1415926 * (1.0 / period) / sampleRate;
    const double k = 2.0 - std::cos(w);
    coefficient_ = k - std::sqrt(k * k - 1.0);
    gain_ = 1.0 - coefficient_;
}

namespace {

// After a block, a glide that has faded to almost nothing is snapped to 0 so
// that it never lingers in the denormal range. The bounds are the float
// values of -1e-8 and 1e-7.
double flushTiny(double value)
{
    return (value > static_cast<double>(-1e-8f) && value < static_cast<double>(1e-7f)) ? 0.0 : value;
}

} // namespace

void OnePoleLowpass::applyTo(float* destination, const float* source)
{
    const int32_t n = SignalVector::currentVectorLength();
    double value = value_;
    for (int32_t i = 0; i < n; ++i) {
        value = target_ * gain_ + value * coefficient_;
        destination[i] = static_cast<float>(value * source[i]);
    }
    value_ = flushTiny(value);
}

void OnePoleLowpass::mixInto(float* destination, const float* source)
{
    const int32_t n = SignalVector::currentVectorLength();
    double value = value_;
    for (int32_t i = 0; i < n; ++i) {
        value = target_ * gain_ + value * coefficient_;
        destination[i] = static_cast<float>(destination[i] + value * source[i]);
    }
    value_ = flushTiny(value);
}

void OnePoleLowpass::flushTinyValue()
{
    value_ = flushTiny(value_);
}
