#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/TenHarmonicsOscillator.h"

#include <cstdint>

// An additive oscillator: harmonics 1 to 10 of one fundamental, each with
// its own amplitude, under an overall gain. A harmonic's amplitude is half
// its property value, so "Amp_1" at 1 and "Gain" at 1 give a sine of
// amplitude 0.5. The amplitudes glide with a one-pole whose cut-off is the
// fundamental; the fundamental glides with a 5 Hz one-pole stepped once per
// block. One audio outlet.
//
// Registered as "Signal Generators.10Harmonics". Thread: as
// SignalProcessor; updateParameters and process run on the audio thread and
// allocate nothing.
class _10HarmonicsSP final : public SignalProcessor
{
public:
    static constexpr int32_t harmonicCount_ = 10;
    static constexpr double minimumFrequency_ = 20.0;
    static constexpr double maximumFrequency_ = 2000.0;

    // Silent ("Gain" 0) at 100 Hz; the frequency glide's coefficients for
    // the context's sample rate (44100 without a context).
    _10HarmonicsSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // GUI thread: the frequency glide's coefficients for the block rate.
    void setSampleRate(double sampleRate) override;
    // Audio thread: new targets for the properties whose counters moved.
    void updateParameters() override;
    // Audio thread: one step of the frequency glide, then the block.
    void process(const ProcessIo& io) override;

    // "Frequency": the fundamental in Hz, 20 to 2000.
    DoubleProperty frequency_;
    // "Gain": 0 to 1.
    DoubleProperty gain_;
    // "Amp_1" to "Amp_10": 0 to 1.
    DoubleProperty amplitudes_[harmonicCount_];

    // For tests: the fundamental the glide has reached, in Hz.
    double currentFrequency() const { return frequencyCurrent_ - 1.0f; }

private:
    void setFrequencyGlide(double sampleRate);

    double sampleRate_;
    TenHarmonicsOscillator oscillator_;
    // The frequency glide, stored plus 1 like the amplitudes.
    float frequencyTarget_ = 101.0f;
    float frequencyCurrent_ = 101.0f;
    float frequencyIn_ = 1.0f;
    float frequencyPole_ = 0.0f;
    StaticPropertyTableRep rep_;
};
