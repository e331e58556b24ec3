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

bool isStereoName(const char* typeName)
{
    return typeName != nullptr && typeName[0] == 'S';
}

enum MeterIndex : std::size_t
{
    keyMeter0 = 0,
    keyMeter1 = 1,
    reductionMeter = 2,
    outputMeter0 = 3,
    outputMeter1 = 4,
};

// e = exp(-ln(1000) / samples): the one-pole factor that falls by 60 dB over
// milliseconds at sampleRate.
double sixtyDecibelPole(double milliseconds, double sampleRate)
{
    return std::exp(-std::log(1000.0) / (milliseconds * 0.001 * sampleRate));
}

} // namespace

NoiseGateSP::NoiseGateSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, isStereoName(typeName) ? 3 : 2, isStereoName(typeName) ? 2 : 1, 0, 0),
      stereo_(isStereoName(typeName)),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0),
      hold_(holdCapacity_),
      ballistics_(computeDynamicsMeterBallistics(sampleRate_))
{
    bypass_.initValue(false);
    mode_.initValue(gate);
    inputGain_.initValue(1.0);
    attackTime_.initValue(3.0);
    holdTime_.initValue(20.0);
    releaseTime_.initValue(30.0);
    threshold_.initValue(Range{0.12f, 0.125f});
    range_.initValue(0.0);
    keyLevel0_.initValue(Range{0.0f, 0.0f});
    keyLevel1_.initValue(Range{0.0f, 0.0f});
    gainReductionLevel_.initValue(Range{1.0f, 1.0f});
    outputLevel0_.initValue(Range{0.0f, 0.0f});
    outputLevel1_.initValue(Range{0.0f, 0.0f});
}

void NoiseGateSP::initPropertyTable()
{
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
    static ScalarPropertyTraits keyLevel0("KeyLevel_0", PropertyTraits::readOnly, 0.0, 1.0, &gainUnit,
                                          &linearScale);
    static ScalarPropertyTraits keyLevel1("KeyLevel_1", PropertyTraits::readOnly, 0.0, 1.0, &gainUnit,
                                          &linearScale);
    static ScalarPropertyTraits gainReductionLevel("GainReductionLevel", PropertyTraits::readOnly, 0.0, 1.0,
                                                   &gainUnit, &linearScale);
    static ScalarPropertyTraits outputLevel0("OutputLevel_0", PropertyTraits::readOnly, 0.0, 1.0, &gainUnit,
                                             &linearScale);
    static ScalarPropertyTraits outputLevel1("OutputLevel_1", PropertyTraits::readOnly, 0.0, 1.0, &gainUnit,
                                             &linearScale);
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
        t.bindMember<&NoiseGateSP::keyLevel0_>(keyLevel0);
        t.bindMember<&NoiseGateSP::keyLevel1_>(keyLevel1);
        t.bindMember<&NoiseGateSP::gainReductionLevel_>(gainReductionLevel);
        t.bindMember<&NoiseGateSP::outputLevel0_>(outputLevel0);
        t.bindMember<&NoiseGateSP::outputLevel1_>(outputLevel1);
    });
    rep_.install(*this, table);
}

std::string NoiseGateSP::audioInletName(int32_t index) const
{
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
    return 1;
}

void NoiseGateSP::reset()
{
    open_ = false;
    hold_.reset();
    envelope_ = 1.0;
    y1_ = 1.0;
    y2_ = 1.0;
    floorRamp_ = DynamicsGainRamp{0.0, 0.0, 0.0, 0};
    openRamp_ = DynamicsGainRamp{1.0, 0.0, 1.0, 0};
    for (DynamicsMeter& meter : meters_)
        meter.reset();
    for (RangeProperty* level : {&keyLevel0_, &keyLevel1_, &gainReductionLevel_, &outputLevel0_, &outputLevel1_})
        publishRest(*level, 0.0f);
    for (DoubleProperty* property : {&range_, &inputGain_})
        property->setSeenCounter(property->changeCounter() - 1);
}

void NoiseGateSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    for (DoubleProperty* property : {&attackTime_, &releaseTime_, &holdTime_})
        property->setSeenCounter(property->changeCounter() - 1);
    ballistics_ = computeDynamicsMeterBallistics(sampleRate);
}

void NoiseGateSP::updateParameters()
{
    const double sr = sampleRate_;
    const double attack = clampedParameter(attackTime_.value(), minimumAttackTime_, maximumAttackTime_);
    const double release = clampedParameter(releaseTime_.value(), minimumReleaseTime_, maximumReleaseTime_);
    const bool attackChanged = attackTime_.takeChange();
    if (attackChanged) {
        attackPole_ = sixtyDecibelPole(attack, sr);
        attackIn_ = 1.0 - attackPole_;
    }
    const bool releaseChanged = releaseTime_.takeChange();
    if (releaseChanged) {
        releasePole_ = sixtyDecibelPole(release, sr);
        releaseIn_ = 1.0 - releasePole_;
    }
    if (attackChanged || releaseChanged) {
        const double l = sixtyDecibelPole(attack <= release ? attack : release, sr);
        b0_ = (1.0 - l) * (1.0 - l);
        a1_ = -2.0 * l;
        a2_ = l * l;
    }
    if (holdTime_.takeChange()) {
        const double w =
            std::floor(clampedParameter(holdTime_.value(), minimumHoldTime_, maximumHoldTime_) * sr * 0.001);
        // A rate above the engine's largest would need more room than the
        // hold has; it gets the longest window there is instead.
        const double window = std::min(w > 2.0 ? w : 2.0, static_cast<double>(hold_.capacity()));
        hold_.setWindowSize(static_cast<uint32_t>(window));
    }
    const bool rangeChanged = range_.takeChange();
    const bool inputGainChanged = inputGain_.takeChange();
    if (rangeChanged || inputGainChanged) {
        const double range = clampedParameter(range_.value(), 0.0, 1.0);
        const double inputGain = clampedParameter(inputGain_.value(), 0.0, maximumInputGain_);
        const auto samples = static_cast<int32_t>(sr * 0.005);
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
    const float low = high < first ? high : first;

    const DynamicsGainRamp::Block floorBlock = floorRamp_.beginBlock(n);
    const DynamicsGainRamp::Block openBlock = openRamp_.beginBlock(n);
    float* d = *io.scratch_[0];

    // The detector: the key, or the main inputs without one.
    const int32_t keyInlet = audioInletCount() - 1;
    if (io.inputIsConnected(keyInlet)) {
        const float* key = *io.input(keyInlet);
        for (int32_t i = 0; i < n; ++i)
            d[i] = std::fabs(key[i]);
        meters_[keyMeter0].update(ballistics_, static_cast<float>(blockAbsPeak(key, n) * g0));
    } else if (!stereo_) {
        const float* in = *io.input(0);
        for (int32_t i = 0; i < n; ++i)
            d[i] = std::fabs(in[i]);
        meters_[keyMeter0].update(ballistics_, static_cast<float>(blockAbsPeak(in, n) * g0));
    } else {
        const float* left = *io.input(0);
        const float* right = *io.input(1);
        for (int32_t i = 0; i < n; ++i) {
            const float a = std::fabs(left[i]);
            const float b = std::fabs(right[i]);
            d[i] = b > a ? b : a;
        }
        meters_[keyMeter0].update(ballistics_, static_cast<float>(blockAbsPeak(left, n) * g0));
        meters_[keyMeter1].update(ballistics_, static_cast<float>(blockAbsPeak(right, n) * g0));
    }
    // A NaN would sit in the hold for its whole window and keep the gate
    // where it is: the hold starts afresh and the sample counts as silence.
    bool notANumber = false;
    for (int32_t i = 0; i < n; ++i) {
        if (d[i] != d[i]) {
            d[i] = 0.0f;
            notANumber = true;
        }
    }
    if (notANumber)
        hold_.reset();
    hold_.process(static_cast<uint32_t>(n), d, d);

    const bool ducking = mode_.value() != gate;
    const double openTarget = ducking ? 1.0 : 2.0;
    const double closedTarget = ducking ? 2.0 : 1.0;
    double target = open_ ? openTarget : closedTarget;
    double in = open_ ? attackIn_ : releaseIn_;
    double pole = open_ ? attackPole_ : releasePole_;

    double minGate = 1.0;
    double floorGain = floorBlock.start;
    double openGain = openBlock.start;
    for (int32_t i = 0; i < n; ++i) {
        const auto x = static_cast<float>(d[i] * g0);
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
        envelope_ = in * target + pole * envelope_;
        const double y = b0_ * envelope_ - a1_ * y1_ - a2_ * y2_;
        y2_ = y1_;
        y1_ = y;
        const double g = y - 1.0;
        if (g < minGate)
            minGate = g;
        d[i] = static_cast<float>(floorGain + openGain * g);
        floorGain += floorBlock.step;
        openGain += openBlock.step;
    }
    floorRamp_.advance(n, floorBlock);
    openRamp_.advance(n, openBlock);
    meters_[reductionMeter].update(ballistics_, static_cast<float>(1.0 - ((1.0 - range) * minGate + range)));

    const int32_t channels = stereo_ ? 2 : 1;
    for (int32_t c = 0; c < channels; ++c) {
        float* out = *io.output(c);
        multiplySignalVectorsInto(out, *io.input(c), d);
        meters_[c == 0 ? outputMeter0 : outputMeter1].update(ballistics_, blockAbsPeak(out, n));
    }
    if (bypass_.value())
        for (int32_t c = 0; c < channels; ++c)
            copySignalVector(*io.input(c), *io.output(c));

    publishLevel(keyLevel0_, meters_[keyMeter0]);
    publishReduction(gainReductionLevel_, meters_[reductionMeter]);
    publishLevel(outputLevel0_, meters_[outputMeter0]);
    if (stereo_) {
        publishLevel(keyLevel1_, meters_[keyMeter1]);
        publishLevel(outputLevel1_, meters_[outputMeter1]);
    }
}

namespace {

ContraptionRegistration<NoiseGateSP> monoRegistration("Dynamics.MNoiseGate", {2, 1, 0, 0});
ContraptionRegistration<NoiseGateSP> stereoRegistration("Dynamics.SNoiseGate", {3, 2, 0, 0});

} // namespace
