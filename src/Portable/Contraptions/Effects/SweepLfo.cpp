/*
 * Steps a table sine once per control period and maps its value linearly onto a clamped frequency
 * range.
 */
#include "Portable/Contraptions/Effects/SweepLfo.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"

SweepLfo::SweepLfo() : table_(1024), oscillator_(table_)
{
    table_.addSinePartial(1.0, 0.5, 0.0, 0.5);
    oscillator_.increment_ = 1.0;
}

void SweepLfo::setRate(double rate, double sampleRate)
{
    // At 44100 Hz there are 689.0625 control periods per second, so 1 Hz advances about 1.486 of
    // 1024 points.
    oscillator_.increment_ = rate / (sampleRate * 0.015625) * table_.size();
}

double SweepLfo::nextFrequency(Range range)
{
    const double low = effects::clampedParameter(range.low, lowestFrequency_, highestFrequency_);
    const double high = effects::clampedParameter(range.high, lowestFrequency_, highestFrequency_);
    const float g = oscillator_.next();
    return static_cast<float>(low + g * (high - low));
}
