#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <cstdint>
#include <memory>

// Chops its input into a train of smooth pulses and repeats what it
// captured. At every pulse start the buffer recorded during the previous
// capture becomes the playback buffer, played in a loop (transposed) under
// the envelope of the current pulse; a capturing pulse records the gated
// input plus the fed-back output into the other buffer. Captures happen on
// the first pulse after each hold period, so a short hold repeats at the
// pulse rate like a comb and a long one freezes a fragment; the repeats
// decay by 60 dB over "DecayTime". Pulse starts and captures can be pulled
// towards rhythmic grids of the patch clock; a pulse that starts on a grid
// point is on it already. Parameters take effect at pulse starts.
//
// Registered as "Effects.PulseComb": one audio inlet, one audio outlet.
// Thread: as SignalProcessor; process runs on the audio thread and
// allocates nothing.
class PulseCombSP final : public SignalProcessor
{
public:
    // A raised-cosine pulse envelope: rise, plateau and fall over a given
    // length, from a rotating phasor.
    struct PulseShaper
    {
        enum State : int32_t
        {
            rising = 0,
            high = 1,
            falling = 2,
            off = 3,
        };
        int32_t state_ = off;
        // Samples in a pulse.
        int32_t length_ = 100;
        // The share of the pulse in each edge, 0 to 0.5.
        float edge_ = 1.0f;
        int32_t counter_ = 0;
        double k_ = 0.0;
        double sn_ = 0.0;
        double c_ = 0.0;
        double s_ = 0.0;

        void start();
        float next();

    private:
        void setEdge(int32_t samples, double cosine);
    };

    // Capture buffers hold 1.1 s, more than the longest pulse period (1 s).
    static constexpr double bufferSeconds_ = 1.1;

    // GUI thread.
    PulseCombSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // Back to the first pulse, with both buffers silent.
    void reset() override;
    // GUI thread: reset, then buffers for the new rate.
    void setSampleRate(double sampleRate) override;
    // Audio thread.
    void process(const ProcessIo& io) override;

    // "Frequency": pulse rate, 1 to 2000 Hz.
    DoubleProperty frequency_;
    RhythmicUnitProperty frequencyQuantizeUnit_;
    // "FrequencyQuantizeMultiplier": 0 to 1024 units.
    DoubleProperty frequencyQuantizeMultiplier_;
    // "FrequencyQuantizeAmount": 0 to 1.
    DoubleProperty frequencyQuantizeAmount_;
    // "DutyCycle": pulse length as a share of the period, 0.001 to 1.
    DoubleProperty dutyCycle_;
    // "Smoothing": share of the pulse in its edges, 0 to 1.
    DoubleProperty smoothing_;
    // "Transpose": playback speed, 0.25 to 4.
    DoubleProperty transpose_;
    // "DecayTime": 60 dB decay of the repeats, 0 to 10 s.
    DoubleProperty decayTime_;
    // "HoldPeriod": least time between captures, 0.0001 to 3 s.
    DoubleProperty holdPeriod_;
    RhythmicUnitProperty holdQuantizeUnit_;
    DoubleProperty holdQuantizeMultiplier_;
    DoubleProperty holdQuantizeAmount_;

    // For tests.
    int32_t bufferLength() const { return bufferLength_; }
    const PulseShaper& shaper() const { return shaper_; }
    float pulseIncrement() const { return pulseIncrement_; }
    float feedback() const { return feedback_; }

private:
    void allocateBuffers(double sampleRate);
    void clearBufferStarts();
    // offset: the pulse's first sample within the block.
    void startPulse(int32_t& quietCountdown, int32_t offset);

    double sampleRate_;
    int32_t bufferLength_ = 0;
    std::unique_ptr<float[]> buffers_;
    int32_t writeBuffer_ = 0;
    int32_t readBuffer_ = 1;
    int32_t writePosition_ = 0;
    int32_t readLength_ = 1;
    double readPosition_ = 0.0;
    float pulsePhase_ = 1.0f;
    float pulseIncrement_ = 0.0f;
    float feedback_ = 0.0f;
    int32_t quietCountdown_ = 0;
    double holdCountdown_ = 0.0;
    double holdPeriodSamples_ = 0.0;
    double speed_ = 1.0;
    bool capturing_ = false;
    PulseShaper shaper_;
    StaticPropertyTableRep rep_;
};
