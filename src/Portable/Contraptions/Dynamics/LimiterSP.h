#pragma once

#include "Portable/Contraptions/Dynamics/DynamicsLevels.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/DynamicsMeter.h"
#include "Portable/dsp/DynamicsSmoothers.h"
#include "Portable/dsp/LookaheadDelay.h"
#include "Portable/dsp/RunningMinMaxFilter.h"

#include <array>
#include <cstdint>

// A look-ahead peak limiter, mono or stereo. The audio is delayed by 64
// samples while the gain is computed from the undelayed input, so the gain
// has already fallen when a peak leaves the delay. Below "Threshold" the
// signal gets the fixed gain InputGain * Ceiling / Threshold; a sample whose
// input-gained level exceeds the threshold gets exactly the gain that brings
// it to "Ceiling". The gain falls at once, rises over "ReleaseTime", is held
// at its minimum over the look-ahead plus "HoldTime" and smoothed by a fixed
// two-pole filter.
//
// One class for both forms: the stereo one when the type name begins with
// 'S'. Registered as "Dynamics.MLimiter" (one inlet and outlet) and
// "Dynamics.SLimiter" (two each).
//
// Thread: as SignalProcessor; reset, updateParameters and process run on the
// audio thread and allocate nothing.
class LimiterSP final : public SignalProcessor
{
public:
    // The ranges of the properties, also applied to whatever is written.
    static constexpr double minimumInputGain_ = 6.3095733e-08;
    static constexpr double maximumInputGain_ = 4.0;
    static constexpr double minimumLevel_ = 0.05;
    static constexpr double maximumLevel_ = 1.0;
    static constexpr double minimumHoldTime_ = 0.001;
    static constexpr double maximumHoldTime_ = 1000.0;
    static constexpr double minimumReleaseTime_ = 1.0;
    static constexpr double maximumReleaseTime_ = 500.0;
    // The look-ahead plus the current sample.
    static constexpr uint32_t lookaheadWindow_ = 65;
    // The longest hold at the highest sample rate the engine offers, plus
    // the look-ahead.
    static constexpr uint32_t holdCapacity_ =
        static_cast<uint32_t>(maximumHoldTime_ * 0.001 * largestDynamicsSampleRate) + lookaheadWindow_;
    // The smoother's fixed time in samples, whatever the sample rate.
    static constexpr double smoothingSamples_ = 21.25;

    LimiterSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // Audio thread: silent delays, smoothers and hold at rest, meters at 0
    // (published).
    void reset() override;
    // GUI thread: meters retimed; the next update recomputes the hold and
    // the release.
    void setSampleRate(double sampleRate) override;
    void updateParameters() override;
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override;

    bool isStereo() const { return stereo_; }

    // "Bypass": the 64-sample delayed input passes unchanged (meters still
    // show what the limiter would do).
    BoolProperty bypass_;
    // "InputGain": 6.3e-8 (-144 dB) to 4.
    DoubleProperty inputGain_;
    // "Threshold" and "Ceiling": linear, 0.05 to 1.
    DoubleProperty threshold_;
    DoubleProperty ceiling_;
    // "HoldTime" (1 us to 1 s) and "ReleaseTime" (1 to 500 ms): milliseconds.
    DoubleProperty holdTime_;
    DoubleProperty releaseTime_;
    // Read-only levels {reading, held peak}.
    RangeProperty inputLevel0_;
    RangeProperty inputLevel1_;
    RangeProperty gainReductionLevel_;
    RangeProperty outputLevel0_;
    RangeProperty outputLevel1_;

    // For tests.
    uint32_t holdWindow() const { return hold_.windowSize(); }

private:
    const bool stereo_;
    double sampleRate_;
    std::array<LookaheadDelay, 2> delays_{};
    ReleaseSmoother release_;
    RunningMinFilter hold_;
    TwoPoleSmoother smoother_;
    // InputLevel_0, InputLevel_1, gain reduction, OutputLevel_0,
    // OutputLevel_1.
    DynamicsLevelMeters meters_;
    StaticPropertyTableRep rep_;
};
