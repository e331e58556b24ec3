#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/WetDryRamps.h"

#include <cstdint>

// Shifts every frequency of a mono signal by a fixed number of hertz, up or
// down, by single-sideband modulation after Weaver: the input is multiplied
// by a quadrature oscillator at a quarter of the sample rate, each product
// is low-passed by a half-band filter, and the two are multiplied by a
// second quadrature oscillator at a quarter of the rate plus the shift and
// summed. The result, at half the input's amplitude, is mixed with the input
// by the equal-power wet/dry law.
//
// Registered as "Effects.FrequencyShifter": one audio inlet, one audio
// outlet. Thread: as SignalProcessor; process and updateParameters run on
// the audio thread and allocate nothing.
class FrequencyShifterSP final : public SignalProcessor
{
public:
    // A low-pass that cuts at a quarter of the sample rate: two chains of
    // six second-order allpass sections, one delayed by a sample, averaged.
    // Double precision throughout.
    struct HalfBandFilter
    {
        static constexpr int32_t sectionCount_ = 6;
        static const double branchA_[sectionCount_];
        static const double branchB_[sectionCount_];

        double x1_ = 0.0;
        double x2_ = 0.0;
        // Branch B's output of the previous sample.
        double delayedB_ = 0.0;
        // Each section's output one and two samples back, branch A first.
        double y1_[2 * sectionCount_] = {};
        double y2_[2 * sectionCount_] = {};

        double process(double x);
    };

    // A phasor turned by a fixed angle each sample.
    struct QuadratureOscillator
    {
        double k_ = 0.0;
        double sn_ = 0.0;
        double cosine_ = 1.0;
        double sine_ = 0.0;

        // The angle per sample for frequency at sampleRate (Hz); the phase
        // runs on.
        void setFrequency(double frequency, double sampleRate);
        void step()
        {
            const double s = sine_ - (sine_ * k_ - cosine_ * sn_);
            cosine_ = cosine_ - (sine_ * sn_ + k_ * cosine_);
            sine_ = s;
        }
    };

    // GUI thread.
    FrequencyShifterSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // Clears the filters; the oscillators keep their phase.
    void reset() override;
    // GUI thread.
    void setSampleRate(double sampleRate) override;
    // Audio thread.
    void updateParameters() override;
    // Audio thread.
    void process(const ProcessIo& io) override;

    // "ShiftFrequency": -20000 to 20000 Hz.
    DoubleProperty shiftFrequency_;
    // "WetDryMix": 0 dry only, 1 wet only.
    DoubleProperty wetDryMix_;

private:
    double sampleRate_;
    QuadratureOscillator carrier_;
    QuadratureOscillator shift_;
    HalfBandFilter sineProduct_;
    HalfBandFilter cosineProduct_;
    WetDryRamps wetDry_;
    StaticPropertyTableRep rep_;
};
