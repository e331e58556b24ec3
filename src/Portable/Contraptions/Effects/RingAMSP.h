#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/Wavetable.h"
#include "Portable/dsp/WavetableOscillator.h"

#include <cstdint>

// Multiplies a carrier by a modulator: the signal at the second inlet when
// it is connected (ring modulation of two inputs), else an internal sine at
// "Frequency", as ring modulation or, with "AM" on, as amplitude modulation
// by the sine moved into 0 to 1. Both signals are DC-blocked first.
//
// Registered as "Effects.RingAM": inlets "Input 1 (Carrier)" and "Input 2
// (External Modulator)", one audio outlet. Thread: as SignalProcessor;
// process and updateParameters run on the audio thread and allocate
// nothing.
class RingAMSP final : public SignalProcessor
{
public:
    static constexpr double minimumFrequency_ = 20.0;
    static constexpr double maximumFrequency_ = 1500.0;

    // GUI thread.
    RingAMSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    std::string audioInletName(int32_t index) const override;
    // GUI thread.
    void setSampleRate(double sampleRate) override;
    // Audio thread.
    void updateParameters() override;
    // Audio thread.
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override { return 1; }

    // "Frequency": of the internal sine, 20 to 1500 Hz.
    DoubleProperty frequency_;
    // "AM": amplitude instead of ring modulation (internal sine only).
    BoolProperty am_;

    // For tests.
    const WavetableOscillator& oscillator() const { return oscillator_; }

private:
    double sampleRate_;
    Wavetable sine_;
    WavetableOscillator oscillator_;
    DcBlocker carrierBlocker_;
    DcBlocker modulatorBlocker_;
    StaticPropertyTableRep rep_;
};
