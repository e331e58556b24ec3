#pragma once

#include "Portable/Contraptions/SignalGenerators/RotatingSineOscillator.h"
#include "Portable/Contraptions/SignalGenerators/SamplePlaybackSupport.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SampleProperty.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/GrainEngine.h"
#include "Portable/dsp/RandomRange.h"

#include <array>
#include <cstdint>

// A granular sample player: short grains ("bubbles") of a loaded sample start
// at random moments, "Density" a second on average, optionally pulled
// towards a grid of the patch clock; each draws its start in the sample,
// pitch, length, envelope shape, level and stereo place from the property
// ranges. Two audio outlets (left, right), two scratch vectors.
//
// Registered as "Signal Generators.BubbleBlower". Thread: as
// SignalProcessor. The constructor and setSampleRate run on the GUI thread;
// updateParameters and process run on the audio thread and allocate
// nothing: the 200 grains live inside the object, and the sample's data is
// held through a counted buffer handle.
class BubbleBlowerSP final : public SignalProcessor
{
public:
    static constexpr int32_t grainCapacity_ = GrainPool::capacity_;

    // The ranges of the properties, also applied to whatever is written.
    static constexpr double maximumInskipMs_ = 15000.0;
    static constexpr double minimumPitch_ = 0.25;
    static constexpr double maximumPitch_ = 4.0;
    static constexpr double minimumDensity_ = 0.1;
    static constexpr double maximumDensity_ = 2000.0;
    static constexpr double maximumMultiplier_ = 1024.0;
    static constexpr double minimumDurationMs_ = 5.0;
    static constexpr double maximumDurationMs_ = 500.0;
    static constexpr double maximumRatio_ = 0.9;
    static constexpr double minimumSkew_ = 0.05;
    static constexpr double maximumSkew_ = 0.95;

    // The eight draws, in the order a starting grain makes them; the last
    // one spaces the onsets.
    enum DrawIndex : int32_t
    {
        amplitudeDraw = 0,
        panDraw,
        inskipDraw,
        pitchDraw,
        durationDraw,
        ratioDraw,
        skewDraw,
        intervalDraw,
        drawCount,
    };

    // One grain: where it reads, how fast, its gains and its envelope.
    struct Grain
    {
        enum Phase : int32_t
        {
            attacking = 0,
            sustaining = 1,
            decaying = 2,
            finished = 3,
        };

        // Frames into the sample, and frames per output sample.
        double position = 0.0;
        double increment = 1.0;
        // Samples from the start of the block being rendered to the
        // grain's first sample; 0 once it sounds.
        int64_t offset = 0;
        float leftGain = 0.0f;
        float rightGain = 0.0f;
        int32_t phase = finished;
        // Samples left in the running envelope segment, and the lengths of
        // the segments still to come.
        uint32_t remaining = 0;
        uint32_t sustainLength = 0;
        uint32_t decayLength = 0;
        // The block sample after its last one, set as it finishes.
        uint32_t end = 0;
        // Half a cosine over the attack, then over the decay.
        RotatingSineOscillator envelope;
    };

    // No grain sounds until a sample has loaded; the sample rate is the
    // context's (44100 without a context). The draws are seeded from the
    // calendar time.
    BubbleBlowerSP(const char* typeName, ContraptionContext* context);
    ~BubbleBlowerSP() override;

    void initPropertyTable() override;
    // Stops every grain; the next onset is due at once.
    void reset() override;
    // GUI thread.
    void setSampleRate(double sampleRate) override;
    // Takes a new sample and a newly loaded buffer (which resets), and the
    // changed ranges.
    void updateParameters() override;
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override;

    // "File": the sample, 16-bit frames at its own rate.
    SampleProperty file_;
    // "Amplitude": of each grain, within 0 to 1.
    RangeProperty amplitude_;
    // "Panning": 0 (left) to 1 (right).
    RangeProperty panning_;
    // "Inskip": where a grain starts in the sample, milliseconds, 0 to 15000.
    RangeProperty inskip_;
    // "PitchScaler": the read rate against the sample's own, 0.25 to 4.
    RangeProperty pitchScaler_;
    // "Density": grains per second on average, 0.1 to 2000.
    DoubleProperty density_;
    // "QuantizeAmount": 0 (free) to 1 (onsets on the grid).
    DoubleProperty quantizeAmount_;
    // "QuantizePeriodMultiplier": grid points every this many units, 0 to
    // 1024 (0: no grid).
    DoubleProperty quantizePeriodMultiplier_;
    // "QuantizePeriodUnit": the grid unit (1/16 by default).
    RhythmicUnitProperty quantizePeriodUnit_;
    // "GrainDuration": milliseconds, within 5 to 500.
    RangeProperty grainDuration_;
    // "AttDecRatio": the sustain's share of a grain, within 0 to 0.9.
    RangeProperty attDecRatio_;
    // "GrainSkew": the attack's share of the rest, within 0.05 to 0.95.
    RangeProperty grainSkew_;
    // "MaxGrains": 1 to 200 grains at once.
    IntProperty maxGrains_;
    // "Decorrelation": 0 (each draw from its own generator) to 1 (from the
    // program's shared one).
    DoubleProperty decorrelation_;

    // For tests (audio thread state, read between blocks).
    int32_t activeGrainCount() const { return activeCount_; }
    const Grain& activeGrain(int32_t index) const { return *active_[static_cast<std::size_t>(index)]; }
    RandomRange& randomDraw(int32_t index) { return draws_[static_cast<std::size_t>(index)]; }
    const RandomRange& randomDraw(int32_t index) const { return draws_[static_cast<std::size_t>(index)]; }
    int64_t grainStarts() const { return grainStarts_; }
    bool hasSampleData() const { return !frames_.isEmpty(); }

private:
    // Adds the grain's part of the current block of n samples to left and
    // right, reading through the scratch vectors. False once it has ended.
    bool renderGrain(Grain& grain, int32_t n, float* left, float* right, float* scratchLeft,
                     float* scratchRight) const;
    void startGrain(Grain& grain, int64_t onset, double norm);

    double sampleRate_;
    std::array<RandomRange, drawCount> draws_{};
    std::array<Grain, grainCapacity_> grains_{};
    // The first activeCount_ entries are the playing grains, the rest free.
    std::array<Grain*, grainCapacity_> active_{};
    int32_t activeCount_ = 0;
    GrainEndings endings_;
    // Samples from the current block's start to the next onset.
    double next_ = 0.0;
    int64_t grainStarts_ = 0;

    SampleBufferReservation sample_;
    SampleBuffer buffer_;
    sampleplayback::Int16Frames frames_;
    double bufferRate_ = 0.0;
    // Buffer rate / engine rate.
    double rateRatio_ = 1.0;
    StaticPropertyTableRep rep_;
};
