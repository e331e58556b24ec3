#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/GainRamp.h"
#include "Portable/dsp/OnePoleFilter.h"
#include "Portable/dsp/PowerOfTwoRingBuffer.h"

#include <cstdint>

// A stereo chorus. Each channel is low-passed, written into a short ring and
// read back with cubic interpolation at a delay that a triangle LFO sweeps
// from "MinDelay" up by "DelaySweepDepth"; the right LFO runs at a phase
// offset from the left. The delayed signal is fed back into its ring through
// a DC blocker. "Stereoness" distributes the two wet signals to the outputs
// through a pair of equal-power gains, from straight through, over an even
// blend, to swapped and polarity-inverted mixes; the result is added to the
// dry input by the equal-power wet/dry law. Control changes glide over 5 ms.
//
// Registered as "Effects.SChorus": two audio inlets, two audio outlets; one
// connected inlet feeds both channels. Thread: as SignalProcessor; process
// and updateParameters run on the audio thread and allocate nothing.
class SChorusSP final : public SignalProcessor
{
public:
    // The rings hold 30 ms at 192 kHz whatever the rate: 8192 samples, more
    // than the longest sweep (20 ms) at the highest rate the engine offers.
    static constexpr double ringMilliseconds_ = 30.0;
    static constexpr double ringSampleRate_ = 192000.0;

    // GUI thread. The ramps start at the defaults' values, without gliding.
    SChorusSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // GUI thread. The rings keep their size and the delays their sample
    // counts until "MinDelay" or "DelaySweepDepth" next changes.
    void setSampleRate(double sampleRate) override;
    // Audio thread.
    void updateParameters() override;
    // Audio thread.
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override { return 4; }

    // "MinDelay", "DelaySweepDepth": 1 to 10 ms.
    DoubleProperty minDelay_;
    DoubleProperty delaySweepDepth_;
    // "Rate": of the LFO, 0.001 to 100 Hz.
    DoubleProperty rate_;
    // "RightChannelLFOPhaseOffset": -360 to 360 degrees.
    DoubleProperty rightChannelLfoPhaseOffset_;
    // "Feedback": -0.95 to 0.95.
    DoubleProperty feedback_;
    // "HFRolloffFrequency": cut-off of the input low-pass, 400 to 20000 Hz.
    DoubleProperty hfRolloffFrequency_;
    // "Stereoness": -2 to 2.
    DoubleProperty stereoness_;
    // "WetDryMix": 0 dry only, 1 wet only.
    DoubleProperty wetDryMix_;

    // The same-side (A) and cross (B) wet gains for a stereoness and a wet
    // gain; A^2 + B^2 = wet^2.
    static void outputGains(double stereoness, double wet, double& a, double& b);

    // For tests.
    const PowerOfTwoRingBuffer& ring(int32_t channel) const { return rings_[channel]; }
    // The minimum delay and the sweep depth in samples, as the ramps stand.
    double minimumDelaySamples() const { return minDelayRamp_.value_; }
    double depthSamples() const { return depthRamp_.value_; }
    int32_t rampLength() const;

private:
    // A stretch of the triangle LFO over which it moves linearly.
    struct Segment
    {
        double value = 0.0;
        double slope = 0.0;
        int32_t length = 1;
    };
    static Segment segment(double phase, double step, double stepsPerUnit, int32_t cap);
    void rampTo(GainRamp& ramp, double value) const;
    void setDerivedDelays(GainRamp& minimum, GainRamp& depth, bool glide) const;
    void setOutputGains(bool glide);
    int32_t longestPiece() const;
    // One channel's pieces: reads the ring into wet and writes the filtered
    // input plus the fed-back wet signal into the ring.
    template <bool Right>
    void runChannel(int32_t channel, double& phase, GainRamp& minimum, GainRamp& depth, GainRamp& feedback,
                    const float* filtered, float* wet, float* toRing);

    double sampleRate_;
    // The LFO: phase in [0, 2) (0 to 1 rising, 1 to 2 falling), its step per
    // sample and the inverse of that step.
    double lfoPhase_ = 0.0;
    double lfoIncrement_ = 1.0;
    double lfoSamplesPerUnit_ = 1.0;
    GainRamp minDelayRamp_;
    GainRamp depthRamp_;
    // In phase units (degrees / 180).
    GainRamp phaseOffsetRamp_;
    GainRamp feedbackRamp_;
    GainRamp gainA_;
    GainRamp gainB_;
    GainRamp dryGain_;
    PowerOfTwoRingBuffer rings_[2];
    DcBlocker dcBlockers_[2];
    OnePoleFilter lowpasses_[2];
    StaticPropertyTableRep rep_;
};
