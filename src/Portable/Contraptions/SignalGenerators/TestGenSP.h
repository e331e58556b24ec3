#pragma once

#include "Portable/Contraptions/SignalGenerators/RotatingSineOscillator.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/WholeOutputWriter.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/OnePoleLowpass.h"

#include <cstdint>

// A test-signal source: a sine tone or uniform random noise in [-1, 1], at
// a level that glides to "Amplitude" through a one-pole smoother with a
// period of 50 ms. One audio outlet.
//
// Registered as "Signal Generators.TestGen". Thread: as SignalProcessor;
// process runs on the audio thread and allocates nothing. Generators at
// one frequency share the sine's table of turns.
class TestGenSP final : public SignalProcessor, public WholeOutputWriter
{
public:
    // The ranges of the properties, also applied to whatever is written.
    static constexpr double maximumAmplitude_ = 1.0;
    static constexpr double minimumFrequency_ = 10.0;
    static constexpr double maximumFrequency_ = 20000.0;
    enum Waveform : int32_t
    {
        noise = 0,
        sine = 1,
    };

    // The sine starts at phase 0 with the step of 440 Hz at the context's
    // sample rate (44100 without a context); silent until "Amplitude" rises.
    TestGenSP(const char* typeName, ContraptionContext* context);
    // Lets go of the shared turns.
    ~TestGenSP() override;
    TestGenSP(const TestGenSP&) = delete;
    TestGenSP& operator=(const TestGenSP&) = delete;

    void initPropertyTable() override;
    // GUI thread: the smoother's coefficients for the new rate; the next
    // sine block recomputes its step from "Frequency".
    void setSampleRate(double sampleRate) override;
    // The steady sine's peak comes from the kernel that writes it.
    bool reportsOutputPeaks() const override;
    // Audio thread. A "Frequency" change made while noise plays is applied
    // when the sine plays again; the sine's phase runs on only while it
    // plays, so switching back continues it.
    void process(const ProcessIo& io) override;

    // "Amplitude": the output level, 0 to 1.
    DoubleProperty amplitude_;
    // "Frequency": of the sine in Hz, 10 to 20000.
    DoubleProperty frequency_;
    // "Waveform": noise (0) or sine (1).
    EnumProperty waveform_;

    // For tests: the level the smoother has reached.
    double level() const { return smoother_.value_; }

private:
    // The sine's turns for its current step: a table shared with the
    // generators at the same step (sharedsinesteps), or ownSteps_ when none
    // was to be had.
    void takeSteps();

    // What every block reads lies together after the properties: the
    // shared table held (or null), the oscillator and the amplitude
    // smoother, a one-pole glide whose tail is snapped to 0. Each line of
    // its own was one more fetch per block for each generator.
    const RotatingSineSteps* sharedSteps_ = nullptr;
    RotatingSineOscillator sine_;
    OnePoleLowpass smoother_;
    RotatingSineSteps ownSteps_;
    double sampleRate_;
    StaticPropertyTableRep rep_;
};
