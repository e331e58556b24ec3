#pragma once

#include "Portable/Contraptions/Dynamics/DynamicsLevels.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/CompressorCurve.h"
#include "Portable/dsp/DynamicsGainRamp.h"
#include "Portable/dsp/DynamicsMeter.h"
#include "Portable/dsp/RunningMinMaxFilter.h"

#include <array>
#include <cstdint>
#include <string>

// A compressor with an optional side-chain (key) input, mono or stereo. It
// detects the key's power, holds its maximum over "HoldTime", maps it through
// a transfer curve with a soft knee in the log domain, limits how fast the
// log gain falls ("AttackTime") and rises ("ReleaseTime"), smooths the gain
// twice and applies it with a make-up gain (manual, and optionally automatic)
// that ramps over 5 ms. Five read-only level properties report the key,
// gain-reduction and output levels.
//
// One class for both forms: the stereo one when the type name begins with
// 'S'. Registered as "Dynamics.MCompressor" (inlets main and key, one outlet)
// and "Dynamics.SCompressor" (left and right main, left and right key, two
// outlets).
//
// Thread: as SignalProcessor; reset, updateParameters and process run on the
// audio thread and allocate nothing. A key sample that is not a number resets
// the detector (its hold, the log gain and both smoothers) and counts as
// silence; an infinite one counts as the largest float.
class CompressorSP final : public SignalProcessor
{
public:
    // The ranges of the properties, also applied to whatever is written.
    static constexpr double maximumInputGain_ = 2.0;
    static constexpr double minimumMakeupGain_ = 1.0;
    static constexpr double maximumMakeupGain_ = 1000.0;
    static constexpr double minimumAttackTime_ = 0.01;
    static constexpr double maximumAttackTime_ = 1000.0;
    static constexpr double minimumHoldTime_ = 0.001;
    static constexpr double maximumHoldTime_ = 1000.0;
    static constexpr double minimumReleaseTime_ = 1.0;
    static constexpr double maximumReleaseTime_ = 10000.0;
    static constexpr double minimumRatio_ = 1.0;
    static constexpr double maximumRatio_ = 50.0;
    static constexpr double minimumThreshold_ = 0.001;
    static constexpr double maximumThreshold_ = 1.0;
    static constexpr double minimumKneeWidth_ = 0.01;
    static constexpr double maximumKneeWidth_ = 60.0;
    // The longest hold at the highest sample rate the engine offers.
    static constexpr uint32_t holdCapacity_ =
        static_cast<uint32_t>(maximumHoldTime_ * 0.001 * largestDynamicsSampleRate);
    // The detector's floor: -144 dB of power, in log10 units.
    static constexpr double powerFloor_ = -14.4;

    // The form follows the type name's first letter; meters are timed for
    // the context's sample rate (44100 without a context).
    CompressorSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    std::string audioInletName(int32_t index) const override;
    // Audio thread: the detector and smoothers back to rest, the output gain
    // to 1, the meters to 0 (published).
    void reset() override;
    // GUI thread: the next update recomputes every rate-dependent value.
    void setSampleRate(double sampleRate) override;
    void updateParameters() override;
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override;

    bool isStereo() const { return stereo_; }

    // "Bypass": the main inputs pass unchanged (meters still show the
    // compressed level).
    BoolProperty bypass_;
    // "InputGain": 0 to 2, a factor on the key and the output.
    DoubleProperty inputGain_;
    // "MakeupGain": 1 to 1000.
    DoubleProperty makeupGain_;
    // "AutoMakeupGain": cancel the reduction at a -12 dB reference.
    BoolProperty autoMakeupGain_;
    // "AttackTime", "HoldTime", "ReleaseTime": milliseconds.
    DoubleProperty attackTime_;
    DoubleProperty holdTime_;
    DoubleProperty releaseTime_;
    // "CompressionRatio": 1 to 50.
    DoubleProperty compressionRatio_;
    // "Threshold": a linear amplitude, 0.001 to 1.
    DoubleProperty threshold_;
    // "KneeWidth": decibels, 0.01 to 60.
    DoubleProperty kneeWidth_;
    // Read-only levels {reading, held peak}.
    RangeProperty keyLevel0_;
    RangeProperty keyLevel1_;
    RangeProperty gainReductionLevel_;
    RangeProperty outputLevel0_;
    RangeProperty outputLevel1_;

    // For tests.
    const CompressorCurve& curve() const { return curve_; }
    const DynamicsGainRamp& outputGain() const { return outputGain_; }
    double logGain() const { return s_; }
    uint32_t holdWindow() const { return hold_.windowSize(); }

private:
    void resetDetector();

    const bool stereo_;
    double sampleRate_;
    RunningMaxFilter hold_;
    // The smoothed log gain.
    double s_ = powerFloor_;
    double attackLength_ = 1.0;
    double releaseRate_ = 0.0;
    CompressorCurve curve_;
    // The release one-pole and its output.
    double riseGain_ = 0.0;
    double riseCoefficient_ = 1.0;
    double m_ = 1.0;
    // The second smoother.
    double z1_ = 1.0;
    double z2_ = 1.0;
    double b0_ = 1.0;
    double a1_ = 0.0;
    double a2_ = 0.0;
    DynamicsGainRamp outputGain_;
    // KeyLevel_0, KeyLevel_1, gain reduction, OutputLevel_0, OutputLevel_1.
    DynamicsLevelMeters meters_;
    StaticPropertyTableRep rep_;
};
