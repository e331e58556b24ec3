#pragma once

#include "Portable/Contraptions/Effects/SweptEffectSP.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/RampedDelayLine.h"
#include "Portable/dsp/WetDryRamps.h"

#include <cstdint>

// A flanger: a feedback comb whose delay is the period of a frequency that a
// sine LFO sweeps across "FrequencyRange", mixed with the input by the
// equal-power wet/dry law. The swept delay glides over 64 samples after each
// control period, feedback changes over 5.8 ms.
//
// Registered as "Effects.Flanger": one audio inlet, one audio outlet.
// Thread: as SignalProcessor; process and updateParameters run on the audio
// thread and allocate nothing.
class FlangerSP final : public SweptEffectSP
{
public:
    // The line holds this much, more than the longest sweep period (50 ms).
    static constexpr double lineSeconds_ = 0.1;

    // GUI thread.
    FlangerSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // GUI thread: the line is set up again (cleared) for the new rate.
    void setSampleRate(double sampleRate) override;
    // Audio thread: one LFO step per call.
    void updateParameters() override;
    // Audio thread.
    void process(const ProcessIo& io) override;

    // "FrequencyRange", "Rate", "Feedback": as SweptEffectSP.
    // "WetDryMix": 0 dry only, 1 wet only.
    DoubleProperty wetDryMix_;

    // For tests.
    const RampedDelayLine& line() const { return line_; }

private:
    DcBlocker dcBlocker_;
    RampedDelayLine line_;
    WetDryRamps wetDry_;
    StaticPropertyTableRep rep_;
};
