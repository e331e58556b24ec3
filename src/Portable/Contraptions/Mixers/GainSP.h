#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/SteadyScaleWriter.h"
#include "Portable/PatchCore/WholeOutputWriter.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/GainRamp.h"

#include <cstdint>

// The gain: N channels (1, 2, 4 or 8) passed through with one common "Gain"
// (0 to 4, +12 dB) and a "Mute". A change glides linearly over 5.8 ms, like
// the channel mixers; the glide starts at 0, so a new gain fades in. Every
// channel gets the same gains, the glide moving once per block; unconnected
// inputs pass as silence. The sizes share one property table. Once a glide
// has landed, the gain is one float multiply per sample; the glide itself
// keeps the ramp's double-precision gains. One channel at a steady gain is a
// steady scale, which the schedule runs without calling process.
//
// Thread: as SignalProcessor. updateParameters and process run on the audio
// thread and allocate nothing.
class GainSP : public SignalProcessor, public WholeOutputWriter, public SteadyScaleWriter
{
public:
    static constexpr double maximumGain_ = 4.0;

    void initPropertyTable() override;
    // GUI thread: the glide length for the new rate, used from the next
    // change on.
    void setSampleRate(double sampleRate) override;
    // Audio thread: a new glide when "Gain" or "Mute" moved and the level
    // differs from the current gain.
    void updateParameters() override;
    // Which reacts to the writes of "Gain" and "Mute" alone.
    bool updatesOnMarkedWritesOnly() const override;
    // It meters its outputs as it writes them.
    bool reportsOutputPeaks() const override;
    void process(const ProcessIo& io) override;

    // "Gain": 0 to 4.
    DoubleProperty gain_;
    // "Mute": silences every channel.
    BoolProperty mute_;

    // For tests.
    const GainRamp& ramp() const { return ramp_; }
    int32_t rampLength() const { return rampLength_; }

protected:
    GainSP(const char* typeName, ContraptionContext* context, int32_t channelCount);

private:
    // A block of several channels, or while the gain glides.
    [[gnu::noinline]] void processChannels(const ProcessIo& io);
    [[gnu::noinline]] void processGlide(const ProcessIo& io);
    // The steady scale as the ramp and the channel count stand.
    void updateSteadyScale();

    // What process reads each block, side by side: the ramp and the
    // channel count (the audio inlet count).
    GainRamp ramp_;
    int32_t channelCount_;
    int32_t rampLength_;
    StaticPropertyTableRep rep_;
};

// "Mixers.MGain" (1 channel), "Mixers.SGain" (2), "Mixers.QGain" (4),
// "Mixers.OGain" (8).
template <int32_t N>
class GainSP_T final : public GainSP
{
public:
    GainSP_T(const char* typeName, ContraptionContext* context) : GainSP(typeName, context, N) {}
};

// One channel with its polarity reversed: output = -input.
//
// Registered as "Mixers.Invert". Thread: as SignalProcessor.
class InvertSP final : public SignalProcessor, public WholeOutputWriter
{
public:
    InvertSP(const char* typeName, ContraptionContext* context);
    void process(const ProcessIo& io) override;
};
