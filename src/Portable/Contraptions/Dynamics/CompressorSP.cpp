/*
 * Turns the level of a key signal into a gain per sample and applies it to the main inputs.
 * updateParameters converts the properties into coefficients, the transfer curve and the target of
 * the output gain; process then runs the block through power detection, peak hold, the curve, a
 * slope limit on the log gain and two smoothers. Levels are log10 of amplitude, so 1 unit is 20
 * dB. The hold, the log gain, the smoother outputs and the gain ramp carry over from block to
 * block, and resetDetector returns all but the ramp to rest.
 */
#include "Portable/Contraptions/Dynamics/CompressorSP.h"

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
#include <cfloat>
#include <cmath>

namespace {

// The reference power of automatic make-up gain: -12 dB.
constexpr double makeupReferencePower = 0.06309573352336884;

// Added and taken away again, it flushes values of denormal size to 0.
constexpr double denormalFlush = 1.000000045813705e-18;

constexpr std::size_t keyMeter0 = DynamicsLevelMeters::detector0;
constexpr std::size_t keyMeter1 = DynamicsLevelMeters::detector1;

} // namespace

// The name is tested again for each base argument because stereo_ is not yet initialised when the
// base class is constructed. The meters receive sampleRate_ and the level properties, which are
// declared, and so constructed, before them.
CompressorSP::CompressorSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, isStereoDynamicsName(typeName) ? 4 : 2,
                      isStereoDynamicsName(typeName) ? 2 : 1, 0, 0),
      stereo_(isStereoDynamicsName(typeName)),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0),
      hold_(holdCapacity_),
      meters_(sampleRate_, keyLevel0_, keyLevel1_, gainReductionLevel_, outputLevel0_, outputLevel1_)
{
    bypass_.initValue(false);
    inputGain_.initValue(1.0);
    makeupGain_.initValue(1.0);
    autoMakeupGain_.initValue(false);
    attackTime_.initValue(3.0);
    // This default lies below minimumHoldTime_, so updateParameters reads it as 0.001 ms.
    holdTime_.initValue(0.0);
    releaseTime_.initValue(30.0);
    compressionRatio_.initValue(2.0);
    threshold_.initValue(0.1);
    kneeWidth_.initValue(6.0);
}

void CompressorSP::initPropertyTable()
{
    // The scales, traits and table are function statics shared by every instance, which is why the
    // binding goes through bindOnce. Only the install at the end is done per object.
    static const LogScale makeupScale(minimumMakeupGain_, maximumMakeupGain_);
    static const LogScale attackScale(minimumAttackTime_, maximumAttackTime_);
    static const LinearScale holdScale;
    static const LogScale releaseScale(minimumReleaseTime_, maximumReleaseTime_);
    static const LogScale ratioScale(minimumRatio_, maximumRatio_);
    static const LogScale thresholdScale(minimumThreshold_, maximumThreshold_);
    static const LinearScale kneeScale;
    static PropertyTraits bypass("Bypass");
    static ScalarPropertyTraits inputGain("InputGain", 0, 0.0, maximumInputGain_, &gainUnit, &linearScale);
    static ScalarPropertyTraits makeupGain("MakeupGain", 0, minimumMakeupGain_, maximumMakeupGain_, &gainUnit,
                                           &makeupScale);
    static PropertyTraits autoMakeupGain("AutoMakeupGain");
    static ScalarPropertyTraits attackTime("AttackTime", 0, minimumAttackTime_, maximumAttackTime_,
                                           &timeMillisecondsUnit, &attackScale);
    static ScalarPropertyTraits holdTime("HoldTime", 0, minimumHoldTime_, maximumHoldTime_, &timeMillisecondsUnit,
                                         &holdScale);
    static ScalarPropertyTraits releaseTime("ReleaseTime", 0, minimumReleaseTime_, maximumReleaseTime_,
                                            &timeMillisecondsUnit, &releaseScale);
    static ScalarPropertyTraits compressionRatio("CompressionRatio", 0, minimumRatio_, maximumRatio_, &ratioUnit,
                                                 &ratioScale);
    static ScalarPropertyTraits threshold("Threshold", 0, minimumThreshold_, maximumThreshold_, &gainUnit,
                                          &thresholdScale);
    static ScalarPropertyTraits kneeWidth("KneeWidth", 0, minimumKneeWidth_, maximumKneeWidth_, &decibelUnit,
                                          &kneeScale);
    static DynamicsLevelTraits levels("KeyLevel_0", "KeyLevel_1");
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&CompressorSP::bypass_>(bypass);
        t.bindMember<&CompressorSP::inputGain_>(inputGain);
        t.bindMember<&CompressorSP::makeupGain_>(makeupGain);
        t.bindMember<&CompressorSP::autoMakeupGain_>(autoMakeupGain);
        t.bindMember<&CompressorSP::attackTime_>(attackTime);
        t.bindMember<&CompressorSP::holdTime_>(holdTime);
        t.bindMember<&CompressorSP::releaseTime_>(releaseTime);
        t.bindMember<&CompressorSP::compressionRatio_>(compressionRatio);
        t.bindMember<&CompressorSP::threshold_>(threshold);
        t.bindMember<&CompressorSP::kneeWidth_>(kneeWidth);
        bindDynamicsLevels<&CompressorSP::keyLevel0_, &CompressorSP::keyLevel1_, &CompressorSP::gainReductionLevel_,
                           &CompressorSP::outputLevel0_, &CompressorSP::outputLevel1_>(t, levels);
    });
    rep_.install(*this, table);
}

std::string CompressorSP::audioInletName(int32_t index) const
{
    // There is no range check: on the stereo form any index other than 0 to 2 gets the last name.
    if (audioInletCount() == 4) {
        switch (index) {
        case 0:
            return "Input 1 (Left Main Input)";
        case 1:
            return "Input 2 (Right Main Input)";
        case 2:
            return "Input 3 (Left Side Chain/Key Input)";
        default:
            return "Input 4 (Right Side Chain/Key Input)";
        }
    }
    return index == 0 ? "Input 1 (Main Input)" : "Input 2 (Side Chain/Key Input)";
}

int32_t CompressorSP::scratchVectorCount() const
{
    // One vector is enough because process reuses it in place: first for the key power, then for
    // the held maximum, last for the finished gain.
    return 1;
}

void CompressorSP::resetDetector()
{
    hold_.reset();
    // A log gain of 0 is a factor of 1, and the smoothers start at that same 1. Since both have
    // unity gain for a constant input, they stay there until the key calls for reduction.
    s_ = 0.0;
    m_ = 1.0;
    z1_ = 1.0;
    z2_ = 1.0;
}

void CompressorSP::reset()
{
    resetDetector();
    outputGain_.set(1.0);
    meters_.reset();
}

void CompressorSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    // Setting the seen counter one behind makes the next takeChange report a change, so
    // updateParameters rebuilds the rate-dependent coefficients. Threshold, knee and ratio do not
    // depend on the rate and are left alone.
    for (DoubleProperty* property : {&attackTime_, &releaseTime_, &holdTime_})
        property->setSeenCounter(property->changeCounter() - 1);
    meters_.setSampleRate(sampleRate);
}

void CompressorSP::updateParameters()
{
    const double sr = sampleRate_;
    const double attack = clampedParameter(attackTime_.value(), minimumAttackTime_, maximumAttackTime_);
    const double release = clampedParameter(releaseTime_.value(), minimumReleaseTime_, maximumReleaseTime_);

    const bool releaseChanged = releaseTime_.takeChange();
    if (releaseChanged) {
        // The one-pole rises by 60 dB in half the release time.
        const double e = std::exp(-std::log(1000.0) / (release * 0.001 * 0.5 * sr));
        // The two factors add up to 1, so a steady gain passes unaltered. With a release of 30 ms
        // at 44100 Hz the decay spans 661.5 samples and e is about 0.9896.
        riseGain_ = 1.0 - e;
        riseCoefficient_ = e;
    }
    const bool attackChanged = attackTime_.takeChange();
    if (attackChanged || releaseChanged) {
        // The attack time in samples: 3 ms at 44100 Hz gives 132.3. process divides 3 log10 units
        // by it, so the basic fall is 60 dB per attack time.
        attackLength_ = sr * attack * 0.001;
        // 3 log10 units (60 dB) per release time.
        releaseRate_ = 3.0 / (sr * release * 0.001);
        // The second smoother takes a tenth of the attack time, but no more than the release time,
        // so a change of either one has to rebuild it. An attack of 3 ms gives 0.3 ms, or 13.23
        // samples, and l is about 0.593.
        const double t = 0.1 * attack > release ? release : 0.1 * attack;
        const double l = std::exp(-std::log(1000.0) / (t * 0.001 * sr));
        // This is (1 - l) squared. With both poles at l it makes the gain for a constant input
        // exactly b0 / (1 + a1 + a2) = 1, so smoothing does not shift the level.
        b0_ = l * l + (1.0 - 2.0 * l);
        a1_ = -2.0 * l;
        a2_ = l * l;
    }
    if (holdTime_.takeChange()) {
        hold_.setWindowSize(dynamicsHoldWindow(clampedParameter(holdTime_.value(), minimumHoldTime_, maximumHoldTime_),
                                               sr, hold_.capacity()));
    }

    // All three changes are taken before the test. Inside the || a first hit would skip the
    // others, leaving their changes pending for another rebuild on the next call.
    const bool thresholdChanged = threshold_.takeChange();
    const bool kneeChanged = kneeWidth_.takeChange();
    const bool ratioChanged = compressionRatio_.takeChange();
    if (thresholdChanged || kneeChanged || ratioChanged) {
        // Threshold 0.1 gives t = -1, and a knee of 6 dB gives h = 0.15, so the knee runs from
        // -1.15 to -0.85. A ratio of 2 goes in as 0.5.
        const double t = std::log10(clampedParameter(threshold_.value(), minimumThreshold_, maximumThreshold_));
        // Half the knee in log10 units of amplitude.
        const double h = clampedParameter(kneeWidth_.value(), minimumKneeWidth_, maximumKneeWidth_) * 0.05 * 0.5;
        curve_.setup(1.0, 1.0 / clampedParameter(compressionRatio_.value(), minimumRatio_, maximumRatio_), t - h,
                     t + h);
    }

    double makeup = 1.0;
    // This has to come after the curve setup, because it evaluates the curve just built. The
    // reference gives r = -1.2 and x = -0.6; if the curve returns -0.8 there, the reduction is
    // -0.2 and the make-up gain is 10 to the 0.2, about 1.58.
    if (autoMakeupGain_.value()) {
        // The reference level through the detector's own steps, and the gain
        // that cancels its reduction.
        auto r = static_cast<float>(std::log10(makeupReferencePower));
        if (r < powerFloor_)
            r = static_cast<float>(powerFloor_);
        const double x = r * 0.5;
        makeup = 1.0 / std::pow(10.0, curve_.evaluate(x) - x);
    }
    // Input gain is part of the output gain because process applies it separately to the key only;
    // the main signal gets it here, through the ramp.
    const double target = makeup * clampedParameter(makeupGain_.value(), minimumMakeupGain_, maximumMakeupGain_) *
                          clampedParameter(inputGain_.value(), 0.0, maximumInputGain_);
    // The ramp length is in samples, truncated: 220 at 44100 Hz.
    outputGain_.setTarget(target, static_cast<int32_t>(sr * 0.005));
}

void CompressorSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const double g0 = clampedParameter(inputGain_.value(), 0.0, maximumInputGain_);
    // The block supplies the ramp's start and step for these n samples; the advance call near the
    // end moves the ramp on by the same n.
    const DynamicsGainRamp::Block block = outputGain_.beginBlock(n);
    float* p = *io.scratch_[0];

    // The key channels, and the meter each one shows on.
    const float* keys[2] = {nullptr, nullptr};
    std::size_t keyMeters[2] = {keyMeter0, keyMeter1};
    int32_t keyCount = 1;
    if (!stereo_) {
        // Without a connected key the main input controls its own compression.
        keys[0] = *io.input(io.inputIsConnected(1) ? 1 : 0);
    } else {
        const bool left = io.inputIsConnected(2);
        const bool right = io.inputIsConnected(3);
        if (left && right) {
            keys[0] = *io.input(2);
            keys[1] = *io.input(3);
            keyCount = 2;
        } else if (left || right) {
            // With one key connected, that key alone drives both channels. The meter indices are
            // swapped to match, so that keyMeters[1] names the side without a key, which is set to
            // 0 further down.
            keys[0] = *io.input(left ? 2 : 3);
            keyMeters[0] = left ? keyMeter0 : keyMeter1;
            keyMeters[1] = left ? keyMeter1 : keyMeter0;
        } else {
            keys[0] = *io.input(0);
            keys[1] = *io.input(1);
            keyCount = 2;
        }
    }

    // Detector: the power of the louder key. A NaN resets the detector below
    // and is heard as silence; an infinity is the largest power there is.
    bool notANumber = false;
    for (int32_t i = 0; i < n; ++i) {
        float power = 0.0f;
        for (int32_t k = 0; k < keyCount; ++k) {
            const auto a = static_cast<float>(keys[k][i] * g0);
            auto v = static_cast<float>(a * a);
            // A NaN is the only value unequal to itself. It must not get through, because the
            // recursive smoothers would then hold it in every later block.
            if (v != v) {
                notANumber = true;
                v = 0.0f;
            } else if (v > FLT_MAX) {
                // Squaring can overflow to infinity even for a finite key. The cap keeps the
                // logarithm finite, at about 38.5.
                v = FLT_MAX;
            }
            if (k == 0 || v > power)
                power = v;
        }
        p[i] = power;
    }
    // The meters show the linear peak of each key, not the shared power in p, which has already
    // merged the two channels.
    for (int32_t k = 0; k < keyCount; ++k)
        meters_.update(keyMeters[k], static_cast<float>(blockAbsPeak(keys[k], n) * g0));
    if (stereo_ && keyCount == 1)
        meters_.update(keyMeters[1], 0.0f);
    // This comes before the hold and the gain loop, so one NaN anywhere restarts the detector for
    // the whole block, including the samples ahead of it.
    if (notANumber)
        resetDetector();

    hold_.process(static_cast<uint32_t>(n), p, p);

    double minGain = 1.0;
    double gain = block.start;
    for (int32_t i = 0; i < n; ++i) {
        // Silence gives a logarithm of minus infinity, which the floor turns into -14.4.
        double v = static_cast<float>(std::log10(p[i]));
        if (v < powerFloor_)
            v = powerFloor_;
        // Halving the log of a power gives the log of the amplitude, the unit of the curve. For a
        // held power of 1, x is 0; if the curve returns -0.5, as it would for threshold 0.1 and
        // ratio 2, g is -0.5, a reduction of 10 dB.
        const double x = 0.5 * v;
        const double g = curve_.evaluate(x) - x;
        const double d = g - s_;
        // The attack speeds up with the distance to go.
        const double attackSlope = -3.0 * (1.0 + 0.05 * std::fabs(d)) / attackLength_;
        // The log gain moves by at most one step per sample and lands exactly on g once it is
        // within reach, so it never overshoots. With a release of 30 ms at 44100 Hz the step is
        // about 0.00227, so recovering from -0.5 to 0 takes about 221 samples, or 5 ms.
        if (d > releaseRate_)
            s_ += releaseRate_;
        else if (d < attackSlope)
            s_ += attackSlope;
        else
            s_ = g;
        const double linear = std::pow(10.0, s_);
        // Rises are smoothed, falls pass at once.
        if (linear > m_)
            m_ = riseCoefficient_ * m_ + riseGain_ * linear;
        else
            m_ = linear;
        // The filter reads both earlier outputs before they are shifted. a1_ is negative, so
        // subtracting its term adds 2 * l * z1_.
        double z = b0_ * m_ - a1_ * z1_ - a2_ * z2_;
        z = (z + denormalFlush) - denormalFlush;
        z2_ = z1_;
        z1_ = z;
        // The minimum is taken before the output gain, so the reduction meter ignores input and
        // make-up gain. It starts at 1, which makes the reading 0 when nothing is reduced.
        if (minGain > z)
            minGain = z;
        p[i] = static_cast<float>(z * gain);
        gain += block.step;
    }
    outputGain_.advance(n, block);
    meters_.update(DynamicsLevelMeters::reduction, static_cast<float>(1.0 - minGain));

    // The finished gain goes to the main inputs here, for one or two channels alike, so both
    // stereo sides get the same reduction and the image does not shift. Publishing comes last,
    // after every meter has its value for this block.
    meters_.applyGain(io, stereo_ ? 2 : 1, p, n, bypass_.value());
    meters_.publish(stereo_);
}

namespace {

// The pin counts repeat what the constructor derives from the type name: 2 in and 1 out, or 4 in
// and 2 out. Both have to change together.
ContraptionRegistration<CompressorSP> monoRegistration("Dynamics.MCompressor", {2, 1, 0, 0});
ContraptionRegistration<CompressorSP> stereoRegistration("Dynamics.SCompressor", {4, 2, 0, 0});

} // namespace
