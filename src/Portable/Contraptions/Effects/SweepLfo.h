#pragma once

#include "Portable/Property/Range.h"
#include "Portable/dsp/Wavetable.h"
#include "Portable/dsp/WavetableOscillator.h"

// The sweep of the flanger and the phaser: a sine from 0 to 1 read from a
// 1024-point table, one value per control period, spread over a frequency
// range. Constructed on the GUI thread (it fills its table); the rest runs
// on the thread that processes the patch.
class SweepLfo
{
public:
    static constexpr double lowestFrequency_ = 20.0;
    static constexpr double highestFrequency_ = 4000.0;

    SweepLfo();
    SweepLfo(const SweepLfo&) = delete;
    SweepLfo& operator=(const SweepLfo&) = delete;

    // rate in Hz (0.001 to 100), sampleRate in Hz: the table advance of one
    // 64-frame control period.
    void setRate(double rate, double sampleRate);
    // The next LFO value g in [0, 1] placed in the range as
    // low + g * (high - low), in single precision; each bound is held to 20
    // to 4000 Hz.
    double nextFrequency(Range range);

    double increment() const { return oscillator_.increment_; }
    const Wavetable& table() const { return table_; }

private:
    Wavetable table_;
    WavetableOscillator oscillator_;
};
