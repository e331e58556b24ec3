#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/GranulatorCore.h"
#include "Portable/dsp/RandomRange.h"

#include <array>
#include <cstdint>

// The granulator: records its mono input into an 11-second circular buffer
// and plays many short overlapping grains from it into a stereo pair, each
// with its own random delay, transposition, duration, envelope, amplitude and
// place between the speakers. Grain onsets follow a random interonset time
// and can be pulled towards the pulses of the patch clock. Part of the
// output is fed back into the recording through a limiter and filters;
// "Freeze" stops recording, and the grains go on through what is held.
//
// Registered as "Effects.VERoduvuzire": 1 audio inlet, 2 outlets, 1 scratch
// vector. Thread: as SignalProcessor. The constructor and setSampleRate
// (GUI thread) size the buffer; updateParameters and process run on the
// audio thread and allocate nothing: the 200 grains live inside the object.
class VERoduvuzireSP final : public SignalProcessor
{
public:
    static constexpr double bufferSeconds_ = GranulatorCore::bufferSeconds_;
    static constexpr int32_t maximumGrains_ = GrainPool::capacity_;

    // Silent, the buffer empty, fully wet until the first parameter update;
    // the sample rate is the context's (44100 without a context).
    VERoduvuzireSP(const char* typeName, ContraptionContext* context);
    ~VERoduvuzireSP() override;

    void initPropertyTable() override;
    // Stops every grain and restarts the onset timing; the recording and the
    // filters stay.
    void reset() override;
    // GUI thread: also clears the recording.
    void setSampleRate(double sampleRate) override;
    void updateParameters() override;
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override;

    // "InputGain": 0 to 1.5.
    DoubleProperty inputGain_;
    // "Amplitude": of each grain, within 0 to 1.
    RangeProperty amplitude_;
    // "Panning": 0 (left) to 1 (right).
    RangeProperty panning_;
    // "DelayTime": milliseconds behind the recording, within 0 to 9500.
    RangeProperty delayTime_;
    // "Freeze": stops recording (not presettable).
    BoolProperty freeze_;
    // "Feedback": 0 to 0.9.
    DoubleProperty feedback_;
    // "WetDryMix": 0 (dry) to 1 (wet).
    DoubleProperty wetDryMix_;
    // "PitchScaler": read rate, within 0.25 to 4.
    RangeProperty pitchScaler_;
    // "InteronsetTime": milliseconds between onsets, within 0.5 to 2000.
    RangeProperty interonsetTime_;
    // "QuantizeAmount": 0 (free) to 1 (onsets on the clock's pulses).
    DoubleProperty quantizeAmount_;
    // "QuantizePeriodMultiplier": pulses every this many units, 0 to 1024.
    DoubleProperty quantizePeriodMultiplier_;
    // "QuantizePeriodUnit": the pulse unit (1/16 by default).
    RhythmicUnitProperty quantizePeriodUnit_;
    // "GrainDuration": milliseconds, within 5 to 500.
    RangeProperty grainDuration_;
    // "AttDecRatio": the sustain's share of a grain, within 0 to 0.9.
    RangeProperty attDecRatio_;
    // "GrainSkew": the attack's share of the rest, within 0.05 to 0.95.
    RangeProperty grainSkew_;
    // "MaxGrains": 1 to 200 grains at once.
    IntProperty maxGrains_;
    // "Decorrelation": 0 (ranges draw alike) to 1 (independently).
    DoubleProperty decorrelation_;

    // The eight ranges, in the order of the grain's draws.
    enum RangeIndex : int32_t
    {
        panRange = 0,
        skewRange,
        ratioRange,
        amplitudeRange,
        durationRange,
        pitchRange,
        delayRange,
        interonsetRange,
        rangeCount,
    };

    // For tests (audio thread state, read between blocks).
    const RandomRange& randomRange(int32_t index) const { return ranges_[static_cast<std::size_t>(index)]; }
    RandomRange& randomRange(int32_t index) { return ranges_[static_cast<std::size_t>(index)]; }
    const GrainPool& pool() const { return core_.pool(); }
    uint32_t onsetCountdown() const { return core_.onsetCountdown(); }
    const InterpolatingDelayBuffer& buffer() const { return core_.buffer(); }
    float feedbackGain() const { return core_.feedbackGain(); }
    const OnePoleFilter& highpass() const { return core_.highpass(); }

private:
    std::array<RandomRange, rangeCount> ranges_{};
    GranulatorCore core_;
    StaticPropertyTableRep rep_;
};
