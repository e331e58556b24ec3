#pragma once

#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/GrainEngine.h"
#include "Portable/dsp/InterpolatingDelayBuffer.h"
#include "Portable/dsp/OnePoleFilter.h"
#include "Portable/dsp/PeakLimiter.h"
#include "Portable/dsp/RandomRange.h"
#include "Portable/dsp/WetDryRamps.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct BandpassBiquad;

// What the granulators (the granulator and the granular filter cloud) share:
// the 11-second recording, the grain pool, onset scheduling with its pull
// towards a pulse grid, the eight ranges each grain draws from, the feedback
// path into the recording, Freeze and the wet/dry mix. The owner keeps its
// properties, reads them and hands the core plain values; a grain's own
// extras (a band-pass per grain) come in through the setup hook.
//
// Embedded in its owner. prepare runs on the GUI thread; the setters, reset
// and process run on the audio thread and allocate nothing.
class GranulatorCore
{
public:
    static constexpr double bufferSeconds_ = 11.0;

    // The eight ranges every grain draws, in the order it draws them.
    enum CommonRange : int32_t
    {
        panRange = 0,
        skewRange,
        ratioRange,
        amplitudeRange,
        durationRange,
        pitchRange,
        delayRange,
        interonsetRange,
        commonRangeCount,
    };

    // Called for each grain about to start, before its common draws, with
    // the index of its record (0 to GrainPool::capacity_ - 1) and the
    // sample rate. Audio thread.
    using GrainSetup = void (*)(void* owner, std::size_t record, double sampleRate);

    // Where onsets are pulled: samples from the block start to the next
    // pulse, samples between pulses (above 0), how far (0 to 1), and the
    // rounding slack under which a pulse counts as on a sample.
    struct OnsetGrid
    {
        double toNextPulse = 0.0;
        double period = 0.0;
        double amount = 0.0;
        double tolerance = 0.0;
    };

    // ranges: the owner's generators, the common eight in CommonRange order
    // from there on (not owned). bandpasses: one per grain record, or null
    // for grains without a filter (not owned). setup may be null.
    GranulatorCore(RandomRange* ranges, BandpassBiquad* bandpasses, GrainSetup setup, void* owner);

    // Stops every grain and restarts the onset timing; the recording and the
    // filters stay.
    void reset();
    // GUI thread: sizes and clears the recording, sets the limiter and the
    // low-pass for this rate, and resets.
    void prepare(double sampleRate);
    double sampleRate() const { return sampleRate_; }

    RandomRange& range(CommonRange index) { return ranges_[index]; }
    const RandomRange& range(CommonRange index) const { return ranges_[index]; }
    // Sets a range's ends (already clamped), times scale.
    void setRange(CommonRange index, double low, double high, double scale = 1.0)
    {
        ranges_[index].setEnds(low * scale, high * scale);
    }
    // The duration range in milliseconds; its shortest grain also sets the
    // feedback high-pass.
    void setDurationRange(double lowMs, double highMs);
    void setMix(float mix) { wetDry_.setMix(mix); }
    // From the pitch and amplitude ranges as they are now and the feedback
    // (0 to 0.9): how much of the output goes back into the recording.
    void updateFeedbackGain(double feedback);

    // One block of n samples: renders the playing grains and the new onsets
    // into left and right (cleared first), feeds input times inputGain and
    // the fed-back output into the recording unless frozen, and mixes the
    // dry input in. work is a scratch block. grid null: onsets free.
    void process(int32_t n, const float* input, float* left, float* right, float* work, bool freeze,
                 float inputGain, int32_t maximumGrains, const OnsetGrid* grid);

    const GrainPool& pool() const { return pool_; }
    uint32_t onsetCountdown() const { return onsetCountdown_; }
    const InterpolatingDelayBuffer& buffer() const { return buffer_; }
    float feedbackGain() const { return feedbackGain_; }
    const OnePoleFilter& highpass() const { return highpass_; }
    // The record a pool entry points at, 0 to GrainPool::capacity_ - 1.
    std::size_t recordOf(const GranulatorGrain* grain) const
    {
        return static_cast<std::size_t>(grain - grainRecords_.data());
    }

private:
    void renderGrain(int32_t index, float* left, float* right, float* work, bool frozenSteadily);

    RandomRange* ranges_;
    BandpassBiquad* bandpasses_;
    GrainSetup setup_;
    void* owner_;
    double sampleRate_ = 44100.0;
    InterpolatingDelayBuffer buffer_;
    uint32_t onsetCountdown_ = 0;
    std::array<GranulatorGrain, GrainPool::capacity_> grainRecords_{};
    GrainPool pool_;
    GrainEndings endings_;
    WetDryRamps wetDry_;
    DcBlocker dcBlocker_;
    OnePoleFilter highpass_;
    OnePoleFilter lowpass_;
    PeakLimiter limiter_;
    float feedbackGain_ = 0.0f;
    bool previousFreeze_ = false;
};
