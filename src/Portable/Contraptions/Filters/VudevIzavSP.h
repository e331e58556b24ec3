#pragma once

#include "Portable/Contraptions/Filters/VudevIzavModulation.h"
#include "Portable/PatchCore/Pattern.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <array>
#include <cstdint>

// A resonant four-stage ladder low-pass whose cutoff, resonance and output
// gain are moved by seven modulation sources: three envelopes (started by a
// three-lane trigger pattern played against the patch clock, by transients
// of the main or the side-chain input, or by pattern steps gated by those
// transients), two LFOs (free or clock-locked) and envelope followers on
// both inputs.
//
// Registered as "Filters.VudevIzav": inlet 0 the main input, inlet 1 the
// side chain. Thread: as SignalProcessor; updateParameters and process run on
// the audio thread and allocate nothing; the pattern is read uncounted under
// the patch lock, as every pattern reader on the audio thread does. reset
// does nothing.
class VudevIzavSP final : public SignalProcessor
{
public:
    static constexpr int32_t envelopeCount_ = 3;
    static constexpr int32_t lfoCount_ = 2;
    // Cutoff (Hz), resonance and gain ranges, also those of the mixers.
    static constexpr double minimumCutoff_ = 20.0;
    static constexpr double maximumCutoff_ = 18000.0;
    static constexpr double maximumGain_ = 2.0;
    // Coefficients are recomputed at least this often (samples).
    static constexpr int32_t segmentLength_ = 32;

    // The four one-pole stages with a soft-clipped feedback loop.
    struct LadderFilter
    {
        float k = 0.0f;
        float p = 0.0f;
        float r = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
        float y2 = 0.0f;
        float y3 = 0.0f;
        float y4 = 0.0f;

        // cutoff in Hz (kept below 0.45 x the rate, where the stages stay
        // stable), resonance q 0 to 1, rate in Hz.
        void setCoefficients(double cutoff, double q, double sampleRate);
        float process(float x);
        void clear();
    };

    // Default pattern, 1/16 units and the ladder at 50 Hz for the context's
    // rate (44100 without a context).
    VudevIzavSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    std::string audioInletName(int32_t index) const override;
    // GUI thread: the rate-dependent settings follow, the envelopes go idle.
    void setSampleRate(double sampleRate) override;
    void updateParameters() override;
    // Audio thread. A block whose output is not finite clears the filter
    // state, so that it sounds again once the input does.
    void process(const ProcessIo& io) override;

    // ---- Properties, in table order

    DoubleProperty baseCutoffFrequency_;
    DoubleProperty baseResonance_;
    DoubleProperty baseGain_;
    // Per input, 0 the main input, 1 the side chain.
    DoubleProperty triggerThreshold_[2];
    DoubleProperty triggerRetriggerDelay_[2];
    DoubleProperty followerSmoothing_[2];
    DoubleProperty followerCutoffFrequencyAmount_[2];
    DoubleProperty followerResonanceAmount_[2];
    DoubleProperty followerGainAmount_[2];
    // Per envelope.
    EnumProperty envelopeTriggerSource_[envelopeCount_];
    DoubleProperty envelopeAttackTime_[envelopeCount_];
    DoubleProperty envelopeDecayTime_[envelopeCount_];
    DoubleProperty envelopeSustainLevel_[envelopeCount_];
    DoubleProperty envelopeReleaseTime_[envelopeCount_];
    DoubleProperty envelopeGateDuration_[envelopeCount_];
    RhythmicUnitProperty envelopeGateDurationUnit_[envelopeCount_];
    DoubleProperty envelopeCutoffFrequencyAmount_[envelopeCount_];
    DoubleProperty envelopeResonanceAmount_[envelopeCount_];
    DoubleProperty envelopeGainAmount_[envelopeCount_];
    PatternProperty pattern_;
    // Per LFO.
    EnumProperty lfoWaveform_[lfoCount_];
    EnumProperty lfoMode_[lfoCount_];
    DoubleProperty lfoAsynchronousRate_[lfoCount_];
    DoubleProperty lfoSynchronousPeriod_[lfoCount_];
    DoubleProperty lfoSynchronousPhase_[lfoCount_];
    RhythmicUnitProperty lfoSynchronousUnit_[lfoCount_];
    DoubleProperty lfoCutoffFrequencyAmount_[lfoCount_];
    DoubleProperty lfoResonanceAmount_[lfoCount_];
    DoubleProperty lfoGainAmount_[lfoCount_];

    // For tests.
    const LadderFilter& ladder() const { return ladder_; }
    const AdsrEnvelope& envelope(int32_t index) const { return envelopes_[static_cast<std::size_t>(index)]; }
    const TriggerDetector& detector(int32_t input) const { return detectors_[static_cast<std::size_t>(input)]; }
    const EnvelopeFollower& follower(int32_t input) const { return followers_[static_cast<std::size_t>(input)]; }
    const ModulationLfo& lfo(int32_t index) const { return lfos_[static_cast<std::size_t>(index)]; }
    const ModulationMixer& cutoffMixer() const { return cutoffMixer_; }
    // How many times envelope index has been triggered since construction.
    int64_t triggerCount(int32_t index) const { return triggerCounts_[static_cast<std::size_t>(index)]; }

    // The gate length in samples: trunc(rate x g x 0.001 + 1), g the gate in
    // ms (unitTicks x ms per tick x (duration + tied steps)), at most
    // maximumGateLength_.
    static uint32_t gateLength(double unitTicks, double samplesPerTick, double duration, int32_t tiedSteps,
                               double sampleRate);
    static constexpr uint32_t maximumGateLength_ = 1u << 30;

private:
    void applyProperties();
    void applyRateDependentProperties();
    ModulationMixer::Sources sources() const;
    void updateLadder();
    void triggerEnvelope(int32_t index, int32_t tiedSteps, double samplesPerTick);

    double sampleRate_;
    TriggerDetector detectors_[2];
    EnvelopeFollower followers_[2];
    std::array<AdsrEnvelope, envelopeCount_> envelopes_;
    std::array<ModulationLfo, lfoCount_> lfos_;
    ModulationMixer cutoffMixer_;
    ModulationMixer resonanceMixer_;
    ModulationMixer gainMixer_;
    LadderFilter ladder_;
    float dcInput_ = 0.0f;
    float dcOutput_ = 0.0f;
    std::array<int64_t, envelopeCount_> triggerCounts_{};
    StaticPropertyTableRep rep_;
};
