#pragma once

#include "Portable/Contraptions/Dynamics/DynamicsLevels.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/DynamicsGainRamp.h"
#include "Portable/dsp/DynamicsMeter.h"
#include "Portable/dsp/RunningMinMaxFilter.h"

#include <array>
#include <cstdint>
#include <string>

// A noise gate with hysteresis, a hold window and an optional side-chain
// (key) input, mono or stereo; "Mode" 1 turns it into a ducker. The key level
// is held at its maximum over "HoldTime"; the gate opens when the held level
// reaches the upper threshold and closes when it falls below the lower one.
// An envelope follows the state's target with the attack or release time, is
// smoothed by a two-pole filter and blends the output gain between the floor
// ("Range") and full gain, both scaled by "InputGain" and changed through
// 5 ms ramps.
//
// One class for both forms: the stereo one when the type name begins with
// 'S'. Registered as "Dynamics.MNoiseGate" (main and key inlets, one outlet)
// and "Dynamics.SNoiseGate" (left and right main, one key, two outlets); the
// key inlet is the last one.
//
// Thread: as SignalProcessor; reset, updateParameters and process run on the
// audio thread and allocate nothing. A key sample that is not a number resets
// the hold and counts as silence.
class NoiseGateSP final : public SignalProcessor
{
public:
    // The ranges of the properties, also applied to whatever is written.
    static constexpr double maximumInputGain_ = 2.0;
    static constexpr double minimumAttackTime_ = 0.01;
    static constexpr double maximumAttackTime_ = 1000.0;
    static constexpr double minimumHoldTime_ = 0.001;
    static constexpr double maximumHoldTime_ = 4000.0;
    static constexpr double minimumReleaseTime_ = 1.0;
    static constexpr double maximumReleaseTime_ = 10000.0;
    static constexpr double minimumThreshold_ = 1e-05;
    static constexpr double maximumThreshold_ = 1.0;
    // The longest hold at the highest sample rate the engine offers.
    static constexpr uint32_t holdCapacity_ =
        static_cast<uint32_t>(maximumHoldTime_ * 0.001 * largestDynamicsSampleRate);

    enum Mode : int32_t
    {
        gate = 0,
        duck = 1,
    };

    NoiseGateSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    std::string audioInletName(int32_t index) const override;
    // Audio thread: closed, hold emptied, envelope and smoother at rest, the
    // ramps at their rest values (the next update glides them to the current
    // Range and InputGain), meters at 0 (published).
    void reset() override;
    // GUI thread: the next update recomputes the times; meters retimed.
    void setSampleRate(double sampleRate) override;
    void updateParameters() override;
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override;

    bool isStereo() const { return stereo_; }
    bool isOpen() const { return open_; }

    // "Bypass": the main inputs pass unchanged (meters still run).
    BoolProperty bypass_;
    // "Mode": 0 gates, 1 ducks.
    EnumProperty mode_;
    // "InputGain": 0 to 2.
    DoubleProperty inputGain_;
    // "AttackTime", "HoldTime", "ReleaseTime": milliseconds.
    DoubleProperty attackTime_;
    DoubleProperty holdTime_;
    DoubleProperty releaseTime_;
    // "Threshold": {closing, opening} linear levels; the smaller of the two
    // closes.
    RangeProperty threshold_;
    // "Range": the floor, the gain of a closed gate relative to InputGain.
    DoubleProperty range_;
    // Read-only levels {reading, held peak}.
    RangeProperty keyLevel0_;
    RangeProperty keyLevel1_;
    RangeProperty gainReductionLevel_;
    RangeProperty outputLevel0_;
    RangeProperty outputLevel1_;

    // For tests.
    uint32_t holdWindow() const { return hold_.windowSize(); }
    const DynamicsGainRamp& floorRamp() const { return floorRamp_; }
    const DynamicsGainRamp& openRamp() const { return openRamp_; }

private:
    const bool stereo_;
    double sampleRate_;
    bool open_ = false;
    RunningMaxFilter hold_;
    // {1 - e, e} of the attack and of the release.
    double attackIn_ = 1.0;
    double attackPole_ = 0.0;
    double releaseIn_ = 1.0;
    double releasePole_ = 0.0;
    double envelope_ = 1.0;
    double y1_ = 1.0;
    double y2_ = 1.0;
    double b0_ = 1.0;
    double a1_ = 0.0;
    double a2_ = 0.0;
    DynamicsGainRamp floorRamp_{0.0, 0.0, 0.0, 0};
    DynamicsGainRamp openRamp_{1.0, 0.0, 1.0, 0};
    // KeyLevel_0, KeyLevel_1, gain reduction, OutputLevel_0, OutputLevel_1.
    DynamicsLevelMeters meters_;
    StaticPropertyTableRep rep_;
};
