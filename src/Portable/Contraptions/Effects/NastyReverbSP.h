#pragma once

#include "Portable/Contraptions/Effects/CombAllpassReverb.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/WetDryRamps.h"

#include <cstdint>

// A small mono-in, stereo-out reverb of four combs and three allpasses
// (CombAllpassReverb), mixed with the input by the equal-power wet/dry law.
//
// Registered as "Effects.NastyReverb": one audio inlet, two audio outlets.
// Thread: as SignalProcessor; process and updateParameters run on the audio
// thread and allocate nothing.
class NastyReverbSP final : public SignalProcessor
{
public:
    static constexpr double minimumReverbTime_ = 0.1;
    static constexpr double maximumReverbTime_ = 10.0;

    // GUI thread.
    NastyReverbSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // GUI thread: the network is rebuilt for the rate with the current
    // "ReverbTime".
    void setSampleRate(double sampleRate) override;
    // Audio thread.
    void updateParameters() override;
    // Audio thread.
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override { return 3; }

    // "ReverbTime": 60 dB decay of the combs, 0.1 to 10 s.
    DoubleProperty reverbTime_;
    // "WetDryMix": 0 dry only, 1 wet only.
    DoubleProperty wetDryMix_;

    // For tests.
    const CombAllpassReverb& network() const { return network_; }

private:
    double reverbTime() const;

    CombAllpassReverb network_;
    WetDryRamps wetDry_;
    StaticPropertyTableRep rep_;
};
