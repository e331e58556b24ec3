#pragma once

#include "Portable/PatchCore/Pattern.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/FadeCurve.h"
#include "Portable/dsp/OnePoleLowpass.h"
#include "Portable/dsp/WavetableOscillator.h"

#include <cstdint>

// A monophonic arpeggio synthesiser played by a step pattern against the
// patch clock: each sounding step ("x" in its record) takes the next note of
// an arpeggio over the pitches of "PitchSet" (bit k = semitone k above
// "BaseOctave") spread over "Range" octave steps of "CycleTranspose"
// semitones, walked up, down, up and down, or at random, with random repeats
// and skips. A step whose predecessor is tied ("-") glides to its note.
// Two table oscillators that frequency-modulate each other make the sound.
//
// The arpeggio starts, and every restart ("CycleLength" steps, and a new
// contraption) puts it, just before its first note: the first sounding step
// plays the lowest pitch of the lowest octave going up or up and down, the
// highest pitch of the top octave going down.
//
// "Mute" changes take effect at the next bar line or pattern start, with a
// 5 ms fade. Registered as "Signal Generators.Arpeggiator", one audio
// outlet. Thread: as SignalProcessor; process runs on the audio thread,
// reads the pattern under the patch lock and allocates nothing.
class ArpeggiatorSP final : public SignalProcessor
{
public:
    enum Direction : int32_t
    {
        up = 0,
        down = 1,
        upAndDown = 2,
        random = 3,
    };

    ArpeggiatorSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // GUI thread: smoother and fade lengths for the rate.
    void setSampleRate(double sampleRate) override;
    void updateParameters() override;
    void process(const ProcessIo& io) override;

    DoubleProperty volume_;
    BoolProperty mute_;
    EnumProperty osc1Waveform_;
    EnumProperty osc2Waveform_;
    DoubleProperty osc2Transpose_;
    DoubleProperty detuneAmount_;
    DoubleProperty oscBalance_;
    DoubleProperty oscFeedback_;
    DoubleProperty glide_;
    EnumProperty direction_;
    IntProperty baseOctave_;
    IntProperty cycleTranspose_;
    IntProperty range_;
    DoubleProperty randomSkip_;
    DoubleProperty randomRepeat_;
    IntProperty cycleLength_;
    // The bits of the value's 32-bit pattern.
    IntProperty pitchSet_;
    PatternProperty pattern_;

    // For tests: the note of the last sounding step (-1 before the first)
    // and the glide's target and value in Hz.
    int32_t lastNote() const { return lastNote_; }
    double glideTarget() const { return glideSmoother_.target_; }
    double glideValue() const { return glideSmoother_.value_; }

private:
    void step(int32_t index, const std::string* records, int32_t stepCount, bool running);
    int32_t nextNote();
    void advance(int32_t direction, int32_t range, uint32_t set);
    void restart();
    void renderRun(float* out, int32_t from, int32_t to);

    double sampleRate_;
    WavetableOscillator osc1_;
    WavetableOscillator osc2_;
    float previous1_ = 0.0f;
    float previous2_ = 0.0f;
    OnePoleLowpass glideSmoother_;
    OnePoleLowpass volumeSmoother_;
    double gain1_ = 0.0;
    double gain2_ = 0.0;
    double ratio_ = 1.0;
    double feedback_ = 0.0;
    // Arpeggio position: octave, pitch (-1 and 32 stand before the first
    // pitch going up and down) and direction.
    int32_t octave_ = 0;
    int32_t pitch_ = -1;
    int32_t walk_ = 1;
    int32_t lastNote_ = -1;
    bool muted_ = false;
    bool latched_ = false;
    FadeCurve fade_;
    StaticPropertyTableRep rep_;
};
