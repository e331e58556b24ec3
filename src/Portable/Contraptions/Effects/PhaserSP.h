#pragma once

#include "Portable/Contraptions/Effects/SweptEffectSP.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/DcBlocker.h"

#include <cstdint>

// A phaser: six first-order allpass sections whose break frequency a sine
// LFO sweeps across "FrequencyRange", with feedback around the chain; the
// chain's output, scaled by "Depth", is added to the input.
//
// Registered as "Effects.Phaser": one audio inlet, one audio outlet.
// Thread: as SignalProcessor; process and updateParameters run on the audio
// thread and allocate nothing.
class PhaserSP final : public SweptEffectSP
{
public:
    static constexpr int32_t sectionCount_ = 6;

    // GUI thread.
    PhaserSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // Audio thread: one LFO step per call.
    void updateParameters() override;
    // Audio thread.
    void process(const ProcessIo& io) override;

    // "FrequencyRange", "Rate", "Feedback": as SweptEffectSP.
    // "Depth": 0 to 1, the share of the chain's output added to the input.
    DoubleProperty depth_;

    // For tests: the coefficients of the first two, the middle two and the
    // last two sections.
    float coefficient(int32_t pair) const { return coefficients_[pair]; }

private:
    DcBlocker inputBlocker_;
    DcBlocker feedbackBlocker_;
    // a3, a2, a1: for sections 1-2, 3-4 and 5-6.
    float coefficients_[3] = {0.0f, 0.0f, 0.0f};
    float states_[sectionCount_] = {};
    float feedbackSample_ = 0.0f;
    StaticPropertyTableRep rep_;
};
