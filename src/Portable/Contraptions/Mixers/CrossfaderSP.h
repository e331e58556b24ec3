#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/OnePoleLowpass.h"

#include <cstdint>
#include <string>

// The crossfader: two stereo sources, A ("Input 1 (Left)", "Input 2
// (Right)") and B ("Input 3 (Left)", "Input 4 (Right)"), blended into one
// stereo output by "Fade". From Fade 0 to 0.5 side A stays full while B rises
// from 0; from 0.5 to 1 B stays full while A falls to 0. Each side's gain,
// factor x trim x "MasterGain", glides through a one-pole smoother with a
// period of 0.1 s (99 % of a change after about 73 ms), starting from 0. A
// source with one input connected is mono: that input feeds both channels.
//
// Registered as "Mixers.Crossfader"; VedevoradeSP shares its properties.
// Thread: as SignalProcessor. updateParameters and process run on the audio
// thread and allocate nothing.
class CrossfaderSP : public SignalProcessor
{
public:
    static constexpr double maximumGain_ = 1.5;
    static constexpr double gainGlidePeriod_ = 0.1;

    CrossfaderSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    std::string audioInletName(int32_t index) const override;
    // GUI thread: the glides' coefficients for the new rate; their values
    // and targets stay.
    void setSampleRate(double sampleRate) override;
    // Audio thread: the glides' targets, from the properties as they are
    // (every block).
    void updateParameters() override;
    void process(const ProcessIo& io) override;

    // "MasterGain", "TrimA", "TrimB": 0 to 1.5.
    DoubleProperty masterGain_;
    DoubleProperty trimA_;
    DoubleProperty trimB_;
    // "Fade": 0 only A, 0.5 both, 1 only B.
    DoubleProperty fade_;

    // For tests: the glides of side A and side B.
    const OnePoleLowpass& glideA() const { return fadeA_; }
    const OnePoleLowpass& glideB() const { return fadeB_; }

protected:
    CrossfaderSP(const char* typeName, ContraptionContext* context, int32_t audioInlets,
                 int32_t audioOutlets);

    OnePoleLowpass fadeA_;
    OnePoleLowpass fadeB_;

private:
    StaticPropertyTableRep rep_;
};

// The reverse fader: one stereo source ("Input 1 (Left)", "Input 2 (Right)")
// sent to side A ("Output 1 (Left)", "Output 2 (Right)") and side B ("Output
// 3 (Left)", "Output 4 (Right)") with the crossfader's gains.
//
// Registered as "Mixers.Vedevorade".
class VedevoradeSP final : public CrossfaderSP
{
public:
    VedevoradeSP(const char* typeName, ContraptionContext* context);

    std::string audioInletName(int32_t index) const override;
    std::string audioOutletName(int32_t index) const override;
    void process(const ProcessIo& io) override;
};
