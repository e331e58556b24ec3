#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/DelayLine.h"
#include "Portable/dsp/GainRamp.h"

#include <array>
#include <cstdint>

// Five feedback comb filters tuned to musical frequencies, fed in parallel
// from one input and summed into one output. Comb k rings at "Frequency_k"
// and its harmonics and decays by 60 dB over "DecayTime_k"; its output level
// is "Gain_k" times "InputGain". A retuned comb keeps sounding without a
// click: it reads its delay line through two taps and, after warming the new
// tap up for 50 samples, fades over 5 ms from the old tap to the new one.
//
// Registered as "Filters.5Combs". Thread: as SignalProcessor;
// updateParameters and process run on the audio thread and allocate nothing.
// reset leaves the combs ringing.
class _5CombsSP final : public SignalProcessor
{
public:
    static constexpr int32_t combCount_ = 5;
    // The ranges of the properties, also applied to whatever is written.
    static constexpr double maximumInputGain_ = 1.0;
    static constexpr double minimumFrequency_ = 16.0;
    static constexpr double maximumFrequency_ = 12000.0;
    static constexpr double minimumDecayTime_ = 0.02;
    static constexpr double maximumDecayTime_ = 10.0;
    static constexpr double maximumGain_ = 1.5;
    // Each line holds this much, more than the longest period (1 / 16 Hz).
    static constexpr double lineSeconds_ = 0.08;
    // Samples the new tap is read before the fade starts.
    static constexpr int32_t prerollLength_ = 50;

    enum FadeState : int32_t
    {
        // No tuning applied yet.
        initial = 0,
        // Old tap sounding, new tap warming up.
        preroll = 1,
        fading = 2,
        steady = 3,
    };

    // One comb: a delay line read through two taps, with its feedback.
    struct CombFilter
    {
        explicit CombFilter(double sampleRate);

        // Seconds; 1 / frequency.
        double period_ = 1.0 / 440.0;
        GainRamp feedback_;
        DelayLine line_;
        std::array<DelayLineTap, 2> taps_;
        // Pieces no longer than these keep a tap's reads behind the writes.
        std::array<int32_t, 2> chunkLimits_{1, 1};
        int32_t newTap_ = 0;
        int32_t oldTap_ = 1;
        int32_t fadeCounter_ = 0;
        int32_t fadeLength_;
        int32_t fadeState_ = initial;

        // Points the new tap at 1 / frequency (the first tuning at once,
        // later ones through a preroll and a fade).
        void retune(double frequency, double sampleRate);
    };

    // Each line sized for lineSeconds_ at the context's sample rate (44100
    // without a context); silent until "InputGain" rises.
    _5CombsSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // GUI thread: clears the lines, sized for the new rate, and has the next
    // update retune every comb at once.
    void setSampleRate(double sampleRate) override;
    // Audio thread: retunes, and ramps feedback and output gains, for the
    // properties that changed.
    void updateParameters() override;
    // Audio thread. A block that brings a sample that is not a number (or an
    // infinity) out of the combs clears the lines and the DC blocker, so that
    // the combs sound again once the input does.
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override;

    // "InputGain": 0 to 1, the common factor of the five output gains.
    DoubleProperty inputGain_;
    // "Frequency_1" to "Frequency_5": 16 to 12000 Hz.
    DoubleProperty frequencies_[combCount_];
    // "DecayTime_1" to "DecayTime_5": seconds to decay by 60 dB, 0.02 to 10.
    DoubleProperty decayTimes_[combCount_];
    // "Gain_1" to "Gain_5": 0 to 1.5.
    DoubleProperty gains_[combCount_];

    // For tests.
    const CombFilter& comb(int32_t k) const { return combs_[static_cast<std::size_t>(k)]; }
    const GainRamp& outputGain(int32_t k) const { return outputGains_[static_cast<std::size_t>(k)]; }

private:
    // Ramps a gain over rampLength_ samples unless it is at the target.
    void rampTo(GainRamp& ramp, double target) const;
    void feedbackTo(CombFilter& comb, double decayTime) const;
    // One comb over the block: x its input, output written (first) or added.
    void processComb(CombFilter& comb, GainRamp& outputGain, bool first, int32_t n, const float* x, float* output,
                     float* b, float* d);

    double sampleRate_;
    int32_t rampLength_;
    std::array<CombFilter, combCount_> combs_;
    DcBlocker dcBlocker_;
    std::array<GainRamp, combCount_> outputGains_{};
    StaticPropertyTableRep rep_;
};
