#pragma once

#include "Portable/PatchCore/Pattern.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/OnePoleLowpass.h"
#include "Portable/dsp/WavetableOscillator.h"

#include <cstdint>
#include <string>

// A monophonic bass synthesiser played by a step pattern against the patch
// clock: a table oscillator (or the "Filter Input" inlet, when connected)
// through a resonant two-pole state-variable filter whose cutoff falls
// exponentially after each note start, with accents, slides between tied
// notes, a block-rate LFO on the cutoff, an overdrive shaper and a smoothed
// level. A step record is five characters: "x" plays, "!" accents, "-" ties
// into the next step, then the note as two upper-case hexadecimal digits
// (notes above 127 play 127; note 0 is a rest). An untied note is released
// at its half step.
//
// "Mute" changes take effect at the next bar line or pattern start.
// Registered as "Signal Generators.Bassline", one audio inlet and one
// outlet. Thread: as SignalProcessor; updateParameters and process run on
// the audio thread, read the pattern under the patch lock and allocate
// nothing.
class BasslineSP final : public SignalProcessor
{
public:
    static constexpr int32_t attackSamples_ = 30;
    static constexpr int32_t releaseSamples_ = 700;

    BasslineSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    std::string audioInletName(int32_t index) const override;
    // The voice released and silent.
    void reset() override;
    // GUI thread: envelope lengths, slide and smoother for the rate.
    void setSampleRate(double sampleRate) override;
    // Once per control period of 64 frames: the properties, the LFO, the
    // envelopes and the filter coefficient.
    void updateParameters() override;
    void process(const ProcessIo& io) override;

    DoubleProperty volume_;
    BoolProperty mute_;
    EnumProperty waveform_;
    DoubleProperty cutoffFreq_;
    DoubleProperty resonance_;
    DoubleProperty envMod_;
    DoubleProperty decay_;
    DoubleProperty accent_;
    DoubleProperty overdrive_;
    DoubleProperty lfoRate_;
    DoubleProperty lfoDepth_;
    PatternProperty pattern_;

    // For tests: the oscillator's frequency now and its slide target, notes
    // started so far, and whether the amplitude ramp rises or holds.
    double frequency() const { return currentFrequency_; }
    double targetFrequency() const { return targetFrequency_; }
    int64_t noteStarts() const { return noteStarts_; }
    bool sounding() const { return ampIncrement_ > 0.0f; }

private:
    // An exponential segment over envelopeBlocks_ control periods from a
    // start value to an end value.
    struct Envelope
    {
        float u = 0.0f;
        int32_t blocks = 0;
        float curvature = 0.0f;
        float step = 1.0f;

        void restart()
        {
            u = 1.0f;
            blocks = 0;
        }
        // The value for this period, then one period on.
        float next(float from, float to, int32_t length);
    };

    void pulse(int32_t index, const std::string* records, bool running);
    void release();
    void renderRun(const float* in, float* out, int32_t from, int32_t to, bool useInput);

    double sampleRate_;
    WavetableOscillator oscillator_;
    WavetableOscillator lfo_;
    double lfoIncrement_ = 0.0;
    // Filter state and coefficients.
    float f_;
    float damping_ = 1.0f / 13.0f;
    float band_ = 0.0f;
    float low_ = 0.0f;
    // Amplitude ramp.
    int32_t ampSamplesLeft_ = 0;
    float ampLevel_ = 0.0f;
    float ampIncrement_ = -0.1f;
    Envelope cutoffEnvelope_;
    Envelope levelEnvelope_;
    int32_t envelopeBlocks_ = 1;
    double currentFrequency_ = 100.0;
    double targetFrequency_ = 100.0;
    double slide_ = 0.0;
    float accentAmount_ = 0.0f;
    float gain_ = 0.0f;
    float drive_ = 1.0f;
    bool muted_ = false;
    bool latched_ = false;
    int64_t noteStarts_ = 0;
    OnePoleLowpass volumeSmoother_;
    StaticPropertyTableRep rep_;
};
