#pragma once

#include "Portable/Contraptions/Effects/SweepLfo.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"

class StaticPropertyTable;

// What the flanger and the phaser share: a sine LFO that sweeps a frequency
// across "FrequencyRange" at "Rate", one step per control period, and a
// "Feedback" amount. Each one binds the three properties first in its table
// (bindSweepProperties) and draws the swept frequency once per update
// (nextSweepFrequency).
//
// Thread: as SignalProcessor; nextSweepFrequency runs on the audio thread
// and allocates nothing.
class SweptEffectSP : public SignalProcessor
{
public:
    static constexpr double minimumRate_ = 0.001;
    static constexpr double maximumRate_ = 100.0;
    static constexpr double maximumFeedback_ = 0.95;

    // GUI thread: the next update sets the LFO's rate again for the new
    // sample rate.
    void setSampleRate(double sampleRate) override;

    // "FrequencyRange": the swept span, 20 to 4000 Hz.
    RangeProperty frequencyRange_;
    // "Rate": of the sweep, 0.001 to 100 Hz.
    DoubleProperty rate_;
    // "Feedback": 0 to 0.95.
    DoubleProperty feedback_;

    // For tests.
    const SweepLfo& lfo() const { return lfo_; }

protected:
    // GUI thread: one audio inlet and outlet, the sweep across 440 to
    // 1600 Hz, the sample rate the context's (44100 without one).
    SweptEffectSP(const char* typeName, ContraptionContext* context, double rate, double feedback);

    // Binds "FrequencyRange", "Rate" and "Feedback". Only inside
    // StaticPropertyTable::bindOnce.
    static void bindSweepProperties(StaticPropertyTable& table);

    // Audio thread: takes a change of the rate, then steps the LFO and
    // returns the swept frequency in Hz.
    double nextSweepFrequency();

    double sampleRate_;
    SweepLfo lfo_;
};
