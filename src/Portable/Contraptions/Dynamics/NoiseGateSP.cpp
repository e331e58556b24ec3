/*
 * Switches between a floor gain and full gain according to the level of a key signal, or of the
 * main inputs when no key is connected. In process one scratch vector first holds the rectified
 * detector signal, then its held maximum, and finally the gain that applyGain multiplies into the
 * main inputs. The open state, envelope, smoother and ramps carry over from block to block.
 * updateParameters supplies the coefficients, the hold window and the ramp targets, so it has to
 * run after reset or setSampleRate before their changes take full effect.
 */
#include "Portable/Contraptions/Dynamics/NoiseGateSP.h"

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

namespace {

// e = exp(-ln(1000) / samples): the one-pole factor that falls by 60 dB over
// milliseconds at sampleRate.
double sixtyDecibelPole(double milliseconds, double sampleRate)
{
    // Needs a time and a rate above zero, which the callers' clamped times provide. 3 ms at 44100
    // Hz is 132.3 samples and gives about 0.949. Times shorter than a sample work too: 0.01 ms
    // gives about 1.6e-7, almost an immediate jump.
    return std::exp(-std::log(1000.0) / (milliseconds * 0.001 * sampleRate));
}

} // namespace

// Both forms have one inlet more than outlets; the extra one, the last, is the key. The level
// properties are declared before meters_, which writes to them in its constructor.
NoiseGateSP::NoiseGateSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, isStereoDynamicsName(typeName) ? 3 : 2,
                      isStereoDynamicsName(typeName) ? 2 : 1, 0, 0),
      stereo_(isStereoDynamicsName(typeName)),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0),
      hold_(holdCapacity_),
      meters_(sampleRate_, keyLevel0_, keyLevel1_, gainReductionLevel_, outputLevel0_, outputLevel1_)
{
    bypass_.initValue(false);
    mode_.initValue(gate);
    inputGain_.initValue(1.0);
    attackTime_.initValue(3.0);
    holdTime_.initValue(20.0);
    releaseTime_.initValue(30.0);
    // Closes below 0.12 and opens at 0.125; the gap stops a level hovering near the threshold from
    // toggling the gate.
    threshold_.initValue(Range{0.12f, 0.125f});
    range_.initValue(0.0);
}

void NoiseGateSP::initPropertyTable()
{
    // Static because the traits take the scales by address and all instances share the one table,
    // which is bound once.
    static const LogScale attackScale(minimumAttackTime_, maximumAttackTime_);
    static const LinearScale holdScale;
    static const LogScale releaseScale(minimumReleaseTime_, maximumReleaseTime_);
    static const LogScale thresholdScale(minimumThreshold_, maximumThreshold_);
    static PropertyTraits bypass("Bypass");
    static ScalarPropertyTraits mode("Mode", 0, gate, duck, &noUnit, &linearScale);
    static ScalarPropertyTraits inputGain("InputGain", 0, 0.0, maximumInputGain_, &gainUnit, &linearScale);
    static ScalarPropertyTraits attackTime("AttackTime", 0, minimumAttackTime_, maximumAttackTime_,
                                           &timeMillisecondsUnit, &attackScale);
    static ScalarPropertyTraits holdTime("HoldTime", 0, minimumHoldTime_, maximumHoldTime_, &timeMillisecondsUnit,
                                         &holdScale);
    static ScalarPropertyTraits releaseTime("ReleaseTime", 0, minimumReleaseTime_, maximumReleaseTime_,
                                            &timeMillisecondsUnit, &releaseScale);
    static ScalarPropertyTraits threshold("Threshold", 0, minimumThreshold_, maximumThreshold_, &gainUnit,
                                          &thresholdScale);
    static ScalarPropertyTraits range("Range", 0, 0.0, 1.0, &gainUnit, &linearScale);
    static DynamicsLevelTraits levels("KeyLevel_0", "KeyLevel_1");
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&NoiseGateSP::bypass_>(bypass);
        t.bindMember<&NoiseGateSP::mode_>(mode);
        t.bindMember<&NoiseGateSP::inputGain_>(inputGain);
        t.bindMember<&NoiseGateSP::attackTime_>(attackTime);
        t.bindMember<&NoiseGateSP::holdTime_>(holdTime);
        t.bindMember<&NoiseGateSP::releaseTime_>(releaseTime);
        t.bindMember<&NoiseGateSP::threshold_>(threshold);
        t.bindMember<&NoiseGateSP::range_>(range);
        bindDynamicsLevels<&NoiseGateSP::keyLevel0_, &NoiseGateSP::keyLevel1_, &NoiseGateSP::gainReductionLevel_,
                           &NoiseGateSP::outputLevel0_, &NoiseGateSP::outputLevel1_>(t, levels);
    });
    rep_.install(*this, table);
}

std::string NoiseGateSP::audioInletName(int32_t index) const
{
    // Three inlets occur only in the stereo form, so the count tells the forms apart.
    if (audioInletCount() == 3) {
        switch (index) {
        case 0:
            return "Input 1 (Left Main Input)";
        case 1:
            return "Input 2 (Right Main Input)";
        default:
            return "Input 3 (Side Chain/Key Input)";
        }
    }
    return index == 0 ? "Input 1 (Main Input)" : "Input 2 (Side Chain/Key Input)";
}

int32_t NoiseGateSP::scratchVectorCount() const
{
    // Detector signal and gain curve share this vector.
    return 1;
}

void NoiseGateSP::reset()
{
    open_ = false;
    hold_.reset();
    // Envelope and smoother run between 1 and 2, and process subtracts 1, so 1 stands for the
    // floor. All three values have to agree, or the smoother would start with a transient.
    envelope_ = 1.0;
    y1_ = 1.0;
    y2_ = 1.0;
    floorRamp_ = DynamicsGainRamp{0.0, 0.0, 0.0, 0};
    openRamp_ = DynamicsGainRamp{1.0, 0.0, 1.0, 0};
    meters_.reset();
    // Marks both as changed, so that the next updateParameters gives the ramps, just put at rest,
    // their real targets again.
    for (DoubleProperty* property : {&range_, &inputGain_})
        property->setSeenCounter(property->changeCounter() - 1);
}

void NoiseGateSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    // These three depend on the sample rate, so they are marked as changed and recomputed by the
    // next updateParameters.
    for (DoubleProperty* property : {&attackTime_, &releaseTime_, &holdTime_})
        property->setSeenCounter(property->changeCounter() - 1);
    meters_.setSampleRate(sampleRate);
}

void NoiseGateSP::updateParameters()
{
    const double sr = sampleRate_;
    // Both times are read even if only one has changed, because the smoother below depends on the
    // shorter of the two.
    const double attack = clampedParameter(attackTime_.value(), minimumAttackTime_, maximumAttackTime_);
    const double release = clampedParameter(releaseTime_.value(), minimumReleaseTime_, maximumReleaseTime_);
    const bool attackChanged = attackTime_.takeChange();
    if (attackChanged) {
        attackPole_ = sixtyDecibelPole(attack, sr);
        attackIn_ = 1.0 - attackPole_;
    }
    // Each takeChange is called on its own and its result kept. Inside a short-circuited || the
    // second call could be skipped, and its change would stay pending.
    const bool releaseChanged = releaseTime_.takeChange();
    if (releaseChanged) {
        releasePole_ = sixtyDecibelPole(release, sr);
        releaseIn_ = 1.0 - releasePole_;
    }
    if (attackChanged || releaseChanged) {
        // Two equal poles at l, taken from the shorter time so that the smoother does not slow
        // down the faster of the two movements. b0 makes the gain 1 for a steady input: l = 0.5
        // gives b0 = 0.25, a1 = -1 and a2 = 0.25, and a constant 1 yields 0.25 + 1 - 0.25 = 1.
        const double l = sixtyDecibelPole(attack <= release ? attack : release, sr);
        b0_ = (1.0 - l) * (1.0 - l);
        a1_ = -2.0 * l;
        a2_ = l * l;
    }
    if (holdTime_.takeChange()) {
        hold_.setWindowSize(dynamicsHoldWindow(clampedParameter(holdTime_.value(), minimumHoldTime_, maximumHoldTime_),
                                               sr, hold_.capacity()));
    }
    const bool rangeChanged = range_.takeChange();
    const bool inputGainChanged = inputGain_.takeChange();
    if (rangeChanged || inputGainChanged) {
        const double range = clampedParameter(range_.value(), 0.0, 1.0);
        const double inputGain = clampedParameter(inputGain_.value(), 0.0, maximumInputGain_);
        // 5 ms, truncated to whole samples: 220 at 44100 Hz.
        const auto samples = static_cast<int32_t>(sr * 0.005);
        // Splits the gain into a fixed floor and a part scaled by the envelope, which add up to
        // InputGain. Range 0.25 and InputGain 2 give 0.5 and 1.5, so the gain moves between 0.5
        // and 2.
        floorRamp_.setTarget(range * inputGain, samples);
        openRamp_.setTarget((1.0 - range) * inputGain, samples);
    }
}

void NoiseGateSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const double g0 = clampedParameter(inputGain_.value(), 0.0, maximumInputGain_);
    const double range = clampedParameter(range_.value(), 0.0, 1.0);
    const Range threshold = threshold_.value();
    const auto high = static_cast<float>(
        clampedParameter(static_cast<double>(threshold.high), minimumThreshold_, maximumThreshold_));
    const auto first = static_cast<float>(
        clampedParameter(static_cast<double>(threshold.low), minimumThreshold_, maximumThreshold_));
    // The smaller value closes, whichever way round the pair was written, so low never exceeds
    // high.
    const float low = high < first ? high : first;

    // The loop below steps through local copies of the ramps; the ramps themselves move on only in
    // the advance calls after it, which need the same n and block.
    const DynamicsGainRamp::Block floorBlock = floorRamp_.beginBlock(n);
    const DynamicsGainRamp::Block openBlock = openRamp_.beginBlock(n);
    float* d = *io.scratch_[0];

    // The detector: the key, or the main inputs without one.
    const int32_t keyInlet = audioInletCount() - 1;
    // A connected key replaces the main inputs as detector entirely, even when it is silent.
    if (io.inputIsConnected(keyInlet)) {
        const float* key = *io.input(keyInlet);
        for (int32_t i = 0; i < n; ++i)
            d[i] = std::fabs(key[i]);
        meters_.update(DynamicsLevelMeters::detector0, static_cast<float>(blockAbsPeak(key, n) * g0));
    } else if (!stereo_) {
        const float* in = *io.input(0);
        for (int32_t i = 0; i < n; ++i)
            d[i] = std::fabs(in[i]);
        meters_.update(DynamicsLevelMeters::detector0, static_cast<float>(blockAbsPeak(in, n) * g0));
    } else {
        const float* left = *io.input(0);
        const float* right = *io.input(1);
        for (int32_t i = 0; i < n; ++i) {
            const float a = std::fabs(left[i]);
            const float b = std::fabs(right[i]);
            // The louder side drives one common gate, so both channels open and close together.
            d[i] = b > a ? b : a;
        }
        meters_.update(DynamicsLevelMeters::detector0, static_cast<float>(blockAbsPeak(left, n) * g0));
        meters_.update(DynamicsLevelMeters::detector1, static_cast<float>(blockAbsPeak(right, n) * g0));
    }
    // A NaN would sit in the hold for its whole window and keep the gate
    // where it is: the hold starts afresh and the sample counts as silence.
    bool notANumber = false;
    for (int32_t i = 0; i < n; ++i) {
        // Only a NaN differs from itself. The test has to come before the hold, which would
        // otherwise take the value in.
        if (d[i] != d[i]) {
            d[i] = 0.0f;
            notANumber = true;
        }
    }
    if (notANumber)
        hold_.reset();
    // From here d holds the maximum over the hold window, which keeps the gate open for that time
    // after the last loud sample.
    hold_.process(static_cast<uint32_t>(n), d, d);

    // Any mode other than 0 ducks. Only the targets are swapped: open_ still means that the key is
    // above the threshold, but then leads to the floor, and the attack time still belongs to the
    // loud key.
    const bool ducking = mode_.value() != gate;
    const double openTarget = ducking ? 1.0 : 2.0;
    const double closedTarget = ducking ? 2.0 : 1.0;
    // Picks up the state the previous block ended in, so a gate that stays open or closed
    // continues without a break.
    double target = open_ ? openTarget : closedTarget;
    double in = open_ ? attackIn_ : releaseIn_;
    double pole = open_ ? attackPole_ : releasePole_;

    double minGate = 1.0;
    double floorGain = floorBlock.start;
    double openGain = openBlock.start;
    for (int32_t i = 0; i < n; ++i) {
        // The input gain is applied after the hold, so a change of it acts at once on levels
        // already held.
        const auto x = static_cast<float>(d[i] * g0);
        // A level between low and high matches neither branch and leaves the state alone: with the
        // default thresholds 0.123 neither opens nor closes.
        if (!open_ && x >= high) {
            open_ = true;
            target = openTarget;
            in = attackIn_;
            pole = attackPole_;
        } else if (open_ && x < low) {
            open_ = false;
            target = closedTarget;
            in = releaseIn_;
            pole = releasePole_;
        }
        // One-pole step towards the target. in and pole add up to 1, so the envelope settles
        // exactly on the target and can turn round midway without a jump.
        envelope_ = in * target + pole * envelope_;
        const double y = b0_ * envelope_ - a1_ * y1_ - a2_ * y2_;
        y2_ = y1_;
        y1_ = y;
        // Back to a gate position, 0 at the floor and 1 at full gain.
        const double g = y - 1.0;
        if (g < minGate)
            minGate = g;
        // Overwrites the detector value of this sample, which was read above, so one vector is
        // enough.
        d[i] = static_cast<float>(floorGain + openGain * g);
        floorGain += floorBlock.step;
        openGain += openBlock.step;
    }
    floorRamp_.advance(n, floorBlock);
    openRamp_.advance(n, openBlock);
    // Measured relative to InputGain, from the lowest gate position in the block: Range 0.25 with
    // the gate fully closed gives 1 - 0.25 = 0.75, and a fully open gate gives 0.
    meters_.update(DynamicsLevelMeters::reduction, static_cast<float>(1.0 - ((1.0 - range) * minGate + range)));

    // Updates the output meters, so it has to precede publish.
    meters_.applyGain(io, stereo_ ? 2 : 1, d, n, bypass_.value());
    meters_.publish(stereo_);
}

namespace {

// The inlet counts include the key and have to agree with those the constructor derives from the
// type name.
ContraptionRegistration<NoiseGateSP> monoRegistration("Dynamics.MNoiseGate", {2, 1, 0, 0});
ContraptionRegistration<NoiseGateSP> stereoRegistration("Dynamics.SNoiseGate", {3, 2, 0, 0});

} // namespace
