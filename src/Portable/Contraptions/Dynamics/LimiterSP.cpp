/*
 * Limits the peaks of one or two channels by delaying the audio into the outlets and multiplying
 * it by a gain curve computed from the undelayed inlets. updateParameters turns changed times into
 * a hold window and release coefficients, while process reads the input gain, threshold and
 * ceiling afresh for each block. The curve lives in one scratch vector and passes in place through
 * release, hold and smoother, whose states carry over from block to block. setSampleRate only
 * marks the times as changed, so a new rate reaches the hold and release with the next
 * updateParameters.
 */
#include "Portable/Contraptions/Dynamics/LimiterSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/BlockScans.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>

// The type name alone fixes the form, and with it the inlet and outlet counts, for the object's
// lifetime. Without a context the rate is 44100 Hz until setSampleRate is called.
LimiterSP::LimiterSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, isStereoDynamicsName(typeName) ? 2 : 1,
                      isStereoDynamicsName(typeName) ? 2 : 1, 0, 0),
      stereo_(isStereoDynamicsName(typeName)),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0),
      hold_(holdCapacity_),
      meters_(sampleRate_, inputLevel0_, inputLevel1_, gainReductionLevel_, outputLevel0_, outputLevel1_)
{
    bypass_.initValue(false);
    inputGain_.initValue(1.0);
    threshold_.initValue(1.0);
    ceiling_.initValue(1.0);
    // Below the property's minimum of 0.001 ms; updateParameters clamps it. At 44100 Hz that adds
    // no whole sample, so the window is the bare look-ahead of 65.
    holdTime_.initValue(0.0);
    releaseTime_.initValue(100.0);
    // Set once here, since this time is given in samples and does not depend on the sample rate.
    smoother_.setTime(smoothingSamples_, 1.0);
    smoother_.setState(1.0);
}

void LimiterSP::initPropertyTable()
{
    // The scales, traits and table are static, so all instances share them and they outlive every
    // limiter that refers to them. The binding is done once, the install for each instance.
    static const LinearScale holdScale;
    static PropertyTraits bypass("Bypass");
    static ScalarPropertyTraits inputGain("InputGain", 0, minimumInputGain_, maximumInputGain_, &gainUnit,
                                          &linearScale);
    static ScalarPropertyTraits threshold("Threshold", 0, minimumLevel_, maximumLevel_, &gainUnit, &linearScale);
    static ScalarPropertyTraits ceiling("Ceiling", 0, minimumLevel_, maximumLevel_, &gainUnit, &linearScale);
    static ScalarPropertyTraits holdTime("HoldTime", 0, minimumHoldTime_, maximumHoldTime_, &timeMillisecondsUnit,
                                         &holdScale);
    static ScalarPropertyTraits releaseTime("ReleaseTime", 0, minimumReleaseTime_, maximumReleaseTime_,
                                            &timeMillisecondsUnit, &linearScale);
    static DynamicsLevelTraits levels("InputLevel_0", "InputLevel_1");
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&LimiterSP::bypass_>(bypass);
        t.bindMember<&LimiterSP::inputGain_>(inputGain);
        t.bindMember<&LimiterSP::threshold_>(threshold);
        t.bindMember<&LimiterSP::ceiling_>(ceiling);
        t.bindMember<&LimiterSP::holdTime_>(holdTime);
        t.bindMember<&LimiterSP::releaseTime_>(releaseTime);
        bindDynamicsLevels<&LimiterSP::inputLevel0_, &LimiterSP::inputLevel1_, &LimiterSP::gainReductionLevel_,
                           &LimiterSP::outputLevel0_, &LimiterSP::outputLevel1_>(t, levels);
    });
    rep_.install(*this, table);
}

int32_t LimiterSP::scratchVectorCount() const
{
    // The gain curve of process, shared by both channels.
    return 1;
}

void LimiterSP::reset()
{
    for (LookaheadDelay& delay : delays_)
        delay.reset();
    // The release and the smoother rest at the same gain of 1, so neither starts with a step
    // against the other.
    release_.state_ = 1.0;
    smoother_.setState(1.0);
    hold_.reset();
    meters_.reset();
}

void LimiterSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    meters_.setSampleRate(sampleRate);
    // Puts the seen counter one behind the change counter, so that takeChange reports a change and
    // the times are recomputed for the new rate without touching their values.
    for (DoubleProperty* property : {&holdTime_, &releaseTime_})
        property->setSeenCounter(property->changeCounter() - 1);
}

void LimiterSP::updateParameters()
{
    const double sr = sampleRate_;
    if (holdTime_.takeChange()) {
        // The window spans the look-ahead as well as the hold time, so that a gain minimum lasts
        // until its peak has left the delay. 10 ms at 48000 Hz gives 480 + 65 = 545 samples.
        const double hold = clampedParameter(holdTime_.value(), minimumHoldTime_, maximumHoldTime_);
        // A rate above the engine's largest would need more room than the
        // hold has; it gets the longest window there is instead.
        const double window =
            std::min(std::floor(sr * hold * 0.001) + lookaheadWindow_, static_cast<double>(hold_.capacity()));
        hold_.setWindowSize(static_cast<uint32_t>(window));
    }
    if (releaseTime_.takeChange()) {
        const double release = clampedParameter(releaseTime_.value(), minimumReleaseTime_, maximumReleaseTime_);
        // The gain recovers by 60 dB in the release time.
        const double e = std::exp(-std::log(1000.0) / (sr * release * 0.001));
        release_.riseGain_ = 1.0 - e;
        release_.riseCoefficient_ = e;
    }
}

void LimiterSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const int32_t channels = stereo_ ? 2 : 1;
    const double inputGain = clampedParameter(inputGain_.value(), minimumInputGain_, maximumInputGain_);
    const double threshold = clampedParameter(threshold_.value(), minimumLevel_, maximumLevel_);
    const double ceilingValue = clampedParameter(ceiling_.value(), minimumLevel_, maximumLevel_);
    // The threshold is divided by the input gain so that raw input samples can be compared with
    // it. With InputGain 2, Threshold 0.5 and Ceiling 0.8, limit is 0.25 and nominal 3.2: a sample
    // of 0.25 comes out at 0.8, and one of 0.5 gets 0.8 / 0.5 = 1.6 and also comes out at 0.8. The
    // two gain laws meet at the limit, so there is no jump. The lower bounds of the clamps keep
    // both divisors above zero.
    const auto limit = static_cast<float>(threshold / inputGain);
    const auto ceiling = static_cast<float>(ceilingValue);
    const auto nominal = static_cast<float>(ceilingValue / threshold * inputGain);
    float* gain = *io.scratch_[0];

    const float* x0 = *io.input(0);
    // In mono both pointers name the same inlet, so the loop below needs no separate case.
    const float* x1 = *io.input(stereo_ ? 1 : 0);
    // The outlets now hold the delayed audio. The inlets have to stay intact, since the gain loop
    // and the input meters still read them.
    for (int32_t c = 0; c < channels; ++c)
        delays_[static_cast<std::size_t>(c)].process(*io.input(c), *io.output(c));

    // The gain that brings each sample over the limit to the ceiling.
    for (int32_t i = 0; i < n; ++i) {
        const float a0 = std::fabs(x0[i]);
        const float a1 = std::fabs(x1[i]);
        // The louder channel sets one gain for both, which keeps the stereo balance.
        const float m = a1 > a0 ? a1 : a0;
        // A NaN level fails the comparison and gets the nominal gain, so it does not enter the
        // release, hold and smoother states.
        gain[i] = m > limit ? ceiling / m : nominal;
    }
    for (int32_t c = 0; c < channels; ++c)
        meters_.update(c == 0 ? DynamicsLevelMeters::detector0 : DynamicsLevelMeters::detector1,
                       static_cast<float>(blockAbsPeak(*io.input(c), n) * inputGain));

    const auto count = static_cast<uint32_t>(n);
    // The order matters: the release lets the gain drop at once and rise slowly, the hold
    // stretches each minimum over the look-ahead, and the smoother then has that time to come down
    // before the peak leaves the delay.
    release_.process(n, gain, gain);
    hold_.process(count, gain, gain);
    smoother_.process(n, gain, gain);

    for (int32_t c = 0; c < channels; ++c) {
        float* out = *io.output(c);
        float level = 0.0f;
        // With bypass the outlet must keep the plain delayed input, so the product is only
        // measured and not stored.
        if (!bypass_.value()) {
            multiplySignalVector(gain, out);
            level = blockAbsPeak(out, n);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                const float a = std::fabs(static_cast<float>(out[i] * gain[i]));
                if (level < a)
                    level = a;
            }
        }
        meters_.update(c == 0 ? DynamicsLevelMeters::output0 : DynamicsLevelMeters::output1, level);
    }
    // Relative to the nominal gain, so InputGain, Threshold and Ceiling alone show no reduction.
    // With nominal 3.2 and a lowest gain of 1.6 the meter gets 0.5.
    meters_.update(DynamicsLevelMeters::reduction,
                   static_cast<float>(1.0f - static_cast<float>(blockMinimum(gain, n) / nominal)));
    meters_.publish(stereo_);
}

namespace {

// The first two counts of each registration have to agree with the inlet and outlet counts the
// constructor derives from the type name.
ContraptionRegistration<LimiterSP> monoRegistration("Dynamics.MLimiter", {1, 1, 0, 0});
ContraptionRegistration<LimiterSP> stereoRegistration("Dynamics.SLimiter", {2, 2, 0, 0});

} // namespace
