/*
 * A stereo chorus: each channel is low-pass filtered, written into its own ring buffer with
 * feedback and read back at a delay swept by a triangle LFO. updateParameters turns changed
 * properties into ramps or coefficients; process sends both channels through runChannel and mixes
 * the dry, same-side and opposite-side signals. runChannel cuts a block into pieces in which the
 * LFO and the delay ramps are taken as straight lines, with segment and longestPiece giving
 * limits. Both channels start from the same LFO phase, delay ramps and feedback ramp, and the left
 * channel's pass moves these on.
 */
#include "Portable/Contraptions/Effects/SChorusSP.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/DelayGlide.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/WetDryRamps.h"

#include <algorithm>
#include <cmath>
#include <limits>

using effects::clampedParameter;

namespace {

constexpr double minimumDelay = 1.0;
constexpr double maximumDelay = 10.0;
constexpr double minimumRate = 0.001;
constexpr double maximumRate = 100.0;
constexpr double maximumFeedback = 0.95;
constexpr double minimumRolloff = 400.0;
constexpr double maximumRolloff = 20000.0;

// A ramp that is not running bounds nothing.
int32_t rampBound(const GainRamp& ramp)
{
    return ramp.samplesLeft_ != 0 ? ramp.samplesLeft_ : std::numeric_limits<int32_t>::max();
}

} // namespace

SChorusSP::SChorusSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 2, 2, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    minDelay_.initValue(3.0);
    delaySweepDepth_.initValue(3.0);
    rate_.initValue(0.2);
    rightChannelLfoPhaseOffset_.initValue(180.0);
    feedback_.initValue(0.0);
    hfRolloffFrequency_.initValue(maximumRolloff);
    stereoness_.initValue(-1.5);
    wetDryMix_.initValue(0.5);
    // The size comes from fixed constants and not from sampleRate_, so setSampleRate leaves the
    // rings as they are.
    for (PowerOfTwoRingBuffer& ring : rings_)
        ring.allocate(ringMilliseconds_, ringSampleRate_);
    setDerivedDelays(minDelayRamp_, depthRamp_, false);
    setOutputGains(false);
    feedbackRamp_.value_ = feedbackRamp_.target_ = feedback_.value();
    // An LFO cycle is 2 phase units long, so 180 degrees become an offset of 1.
    phaseOffsetRamp_.value_ = phaseOffsetRamp_.target_ = rightChannelLfoPhaseOffset_.value() / 180.0;
}

void SChorusSP::initPropertyTable()
{
    static const LogScale rateScale(minimumRate, maximumRate);
    static ScalarPropertyTraits minDelay("MinDelay", 0, minimumDelay, maximumDelay, &timeMillisecondsUnit,
                                         &linearScale);
    static ScalarPropertyTraits delaySweepDepth("DelaySweepDepth", 0, minimumDelay, maximumDelay,
                                                &timeMillisecondsUnit, &linearScale);
    static ScalarPropertyTraits rate("Rate", 0, minimumRate, maximumRate, &pitchableFrequencyUnit, &rateScale);
    static ScalarPropertyTraits phaseOffset("RightChannelLFOPhaseOffset", 0, -360.0, 360.0, &angleDegreesUnit,
                                            &linearScale);
    static ScalarPropertyTraits feedback("Feedback", 0, -maximumFeedback, maximumFeedback, &fractionUnit,
                                         &linearScale);
    static ScalarPropertyTraits rolloff("HFRolloffFrequency", 0, minimumRolloff, maximumRolloff, &frequencyUnit,
                                        &linearScale);
    static ScalarPropertyTraits stereoness("Stereoness", 0, -2.0, 2.0, &fractionUnit, &linearScale);
    static ScalarPropertyTraits wetDryMix("WetDryMix", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&SChorusSP::minDelay_>(minDelay);
        t.bindMember<&SChorusSP::delaySweepDepth_>(delaySweepDepth);
        t.bindMember<&SChorusSP::rate_>(rate);
        t.bindMember<&SChorusSP::rightChannelLfoPhaseOffset_>(phaseOffset);
        t.bindMember<&SChorusSP::feedback_>(feedback);
        t.bindMember<&SChorusSP::hfRolloffFrequency_>(rolloff);
        t.bindMember<&SChorusSP::stereoness_>(stereoness);
        t.bindMember<&SChorusSP::wetDryMix_>(wetDryMix);
    });
    rep_.install(*this, table);
}

int32_t SChorusSP::rampLength() const
{
    // 5 ms, which is 220 samples at 44100 Hz; at least 1, because rampTo divides by it.
    return std::max(static_cast<int32_t>(sampleRate_ * 0.005), 1);
}

// Starts from the present value, even in the middle of an earlier ramp, so that a new target
// causes no jump. From 132.3 to 176.4 in 220 samples the step is about 0.2.
void SChorusSP::rampTo(GainRamp& ramp, double value) const
{
    if (value == ramp.value_)
        return;
    const int32_t length = rampLength();
    ramp.target_ = value;
    ramp.samplesLeft_ = length;
    ramp.increment_ = (value - ramp.value_) / length;
}

void SChorusSP::setDerivedDelays(GainRamp& minimum, GainRamp& depth, bool glide) const
{
    const double minDelay = clampedParameter(minDelay_.value(), minimumDelay, maximumDelay);
    const double sweepDepth = clampedParameter(delaySweepDepth_.value(), minimumDelay, maximumDelay);
    // In samples: at 44100 Hz a minimum of 3 ms is 132.3, and a sweep of 3 ms adds a depth of
    // 132.3, so the delay moves between 132.3 and 264.6.
    const double m = sampleRate_ * minDelay * 0.001;
    const double d = sampleRate_ * (minDelay + sweepDepth) * 0.001 - m;
    if (glide) {
        rampTo(minimum, m);
        rampTo(depth, d);
    } else {
        minimum.value_ = minimum.target_ = m;
        depth.value_ = depth.target_ = d;
    }
}

// a is the wet gain for the same side, b for the opposite side. a * a + b * b equals wet * wet for
// every c, so stereoness does not change the wet power. At 0 both are wet / sqrt(2); at 1, a is
// wet and b is 0; at 2, c is about 10.2 and the gains are about 0.77 and -0.63 times wet.
void SChorusSP::outputGains(double stereoness, double wet, double& a, double& b)
{
    const double half = stereoness * 0.5;
    const double fourth = half * half * half * half;
    const double s = std::sin((half < 0.0 ? -fourth : fourth) * 1.5707963267948966);
    // At stereoness +-1 the sine reaches sin(pi / 32), where c is +-1: all
    // same-side or all cross.
    const double c = s / std::sin(0.09817477042468103);
    const double root2 = std::sqrt(2.0);
    const double norm = std::sqrt(c * c + 1.0);
    a = wet * (c + 1.0) / (norm * root2);
    b = wet * (1.0 - c) / (root2 * norm);
}

void SChorusSP::setOutputGains(bool glide)
{
    const EqualPowerGains gains =
        equalPowerGains(static_cast<float>(clampedParameter(wetDryMix_.value(), 0.0, 1.0)));
    double a = 0.0;
    double b = 0.0;
    outputGains(clampedParameter(stereoness_.value(), -2.0, 2.0), gains.wet_, a, b);
    if (glide) {
        rampTo(gainA_, a);
        rampTo(gainB_, b);
        rampTo(dryGain_, gains.dry_);
    } else {
        gainA_.value_ = gainA_.target_ = a;
        gainB_.value_ = gainB_.target_ = b;
        dryGain_.value_ = dryGain_.target_ = gains.dry_;
    }
}

void SChorusSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    // The LFO step and the low-pass coefficients depend on the sample rate; this makes the next
    // updateParameters recompute them.
    rate_.setSeenCounter(rate_.changeCounter() - 1);
    hfRolloffFrequency_.setSeenCounter(hfRolloffFrequency_.changeCounter() - 1);
}

void SChorusSP::updateParameters()
{
    if (rate_.takeChange()) {
        const double rate = clampedParameter(rate_.value(), minimumRate, maximumRate);
        // With 2 phase units per cycle, 0.2 Hz at 44100 Hz takes 110250 samples per unit.
        lfoIncrement_ = rate * 2.0 / sampleRate_;
        lfoSamplesPerUnit_ = sampleRate_ / (rate * 2.0);
    }
    if (feedback_.takeChange())
        rampTo(feedbackRamp_, clampedParameter(feedback_.value(), -maximumFeedback, maximumFeedback));
    // Taken into a local first, so that both changes are consumed and neither restarts the ramps
    // on a later call.
    const bool minChanged = minDelay_.takeChange();
    if (delaySweepDepth_.takeChange() || minChanged)
        setDerivedDelays(minDelayRamp_, depthRamp_, true);
    if (hfRolloffFrequency_.takeChange()) {
        // Below half the rate, where the one-pole's cut-off formula holds.
        const double frequency = std::min(clampedParameter(hfRolloffFrequency_.value(), minimumRolloff,
                                                           maximumRolloff),
                                          sampleRate_ * 0.5);
        for (OnePoleFilter& lowpass : lowpasses_)
            lowpass.setCutoff(frequency, sampleRate_);
    }
    const bool stereonessChanged = stereoness_.takeChange();
    if (wetDryMix_.takeChange() || stereonessChanged)
        setOutputGains(true);
    if (rightChannelLfoPhaseOffset_.takeChange())
        rampTo(phaseOffsetRamp_, clampedParameter(rightChannelLfoPhaseOffset_.value(), -360.0, 360.0) / 180.0);
}

SChorusSP::Segment SChorusSP::segment(double phase, double step, double stepsPerUnit, int32_t cap)
{
    Segment s;
    double length = 0.0;
    if (phase < 1.0) {
        s.value = phase;
        s.slope = step;
        length = (1.0 - phase) * stepsPerUnit;
    } else {
        s.value = 2.0 - phase;
        s.slope = -step;
        length = (2.0 - phase) * stepsPerUnit;
    }
    // Bounded before the conversion: a step of 0 (an offset gliding against
    // the LFO) gives no end, a step below 0 an end behind.
    if (!(length >= 1.0))
        length = 1.0;
    s.length = length < cap ? static_cast<int32_t>(length) : cap;
    return s;
}

int32_t SChorusSP::longestPiece() const
{
    // Reads of a piece must stay behind the samples already written. The
    // shortest delay the piece can see is the minimum-delay ramp's lower
    // end, which after a rate change or during a glide upwards may lie
    // below the value the property gives.
    const double shortest = std::min(minDelayRamp_.value_, minDelayRamp_.target_);
    // A shortest delay of 132.3 samples allows pieces of 130. The lower bound of 1 keeps
    // runChannel's loop moving.
    return std::max(static_cast<int32_t>(std::floor(shortest)) - 2, 1);
}

// Renders one channel's wet signal and feeds its ring, piece by piece. The phase and the ramps
// come by reference and are moved on here, so the caller decides whether members or copies
// advance. toRing is work space for the signal written to the ring.
template <bool Right>
void SChorusSP::runChannel(int32_t channel, double& phase, GainRamp& minimum, GainRamp& depth,
                           GainRamp& feedback, const float* filtered, float* wet, float* toRing)
{
    PowerOfTwoRingBuffer& ring = rings_[channel];
    const int32_t blockLength = SignalVector::currentVectorLength();
    const int32_t longest = longestPiece();
    for (int32_t position = 0; position < blockLength;) {
        Segment s;
        if (Right) {
            // The right LFO runs ahead by the offset, which itself may glide.
            double p = phase + phaseOffsetRamp_.value_;
            // With a phase of 0 to 2 and an offset of -2 to 2, one correction is enough: 0.5 - 1
            // becomes 1.5, and 1.5 + 1 becomes 0.5.
            if (p < 0.0)
                p += 2.0;
            else if (p > 2.0)
                p -= 2.0;
            const double offsetStep = phaseOffsetRamp_.samplesLeft_ != 0 ? phaseOffsetRamp_.increment_ : 0.0;
            const double step = lfoIncrement_ + offsetStep;
            s = segment(p, step, 1.0 / step, rampBound(phaseOffsetRamp_));
        } else {
            s = segment(phase, lfoIncrement_, lfoSamplesPerUnit_, std::numeric_limits<int32_t>::max());
        }
        // q is the span over which the LFO and the depth both keep their slope. The sweep line
        // below is the chord of their product over q samples; the piece itself, n, may be shorter.
        const int32_t q = std::min(s.length, rampBound(depth));
        const int32_t n = std::min({q, rampBound(minimum), longest, blockLength - position});

        const double depthStep = depth.samplesLeft_ != 0 ? depth.increment_ : 0.0;
        const double minimumStep = minimum.samplesLeft_ != 0 ? minimum.increment_ : 0.0;
        // The product of the sweep and the gliding depth, taken as linear
        // over the piece.
        DelayGlide sweep{s.value * depth.value_ + minimum.value_,
                         depthStep * s.slope * q + depth.value_ * s.slope + depthStep * s.value + minimumStep};
        // The read comes before the write, because the feedback mixed into toRing is made from
        // this delayed signal.
        ring.readCubic(sweep, n, wet + position);

        std::copy_n(filtered + position, n, toRing + position);
        feedback.mixInto(n, toRing + position, wet + position);
        dcBlockers_[channel].process(n, toRing + position, toRing + position);
        ring.write(toRing + position, n);

        // Moves by the LFO's own step; the gliding offset is added afresh to each piece of the
        // right channel.
        phase += n * lfoIncrement_;
        if (Right) {
            phase = std::fmod(phase, 2.0);
            // Advances the member itself and not a copy, as only the right channel uses this ramp.
            phaseOffsetRamp_.advance(n);
        } else if (phase >= 2.0) {
            phase -= 2.0;
        }
        depth.advance(n);
        minimum.advance(n);
        position += n;
    }
}

void SChorusSP::process(const ProcessIo& io)
{
    const int32_t blockLength = SignalVector::currentVectorLength();
    const float* inL = *io.input(0);
    const float* inR = *io.input(1);
    // A single connected inlet feeds both channels, whichever of the two it is.
    if (!io.inputIsConnected(0) && io.inputIsConnected(1))
        inL = inR;
    if (!io.inputIsConnected(1))
        inR = inL;
    float* outL = *io.output(0);
    float* outR = *io.output(1);
    float* s0 = *io.scratch_[0];
    float* s1 = *io.scratch_[1];
    float* s2 = *io.scratch_[2];
    float* s3 = *io.scratch_[3];

    // The right channel works on copies, so that the LFO and the ramps move
    // once per block, with the left channel.
    {
        double phase = lfoPhase_;
        GainRamp minimum = minDelayRamp_;
        GainRamp depth = depthRamp_;
        GainRamp feedback = feedbackRamp_;
        // s3 and s2 are done with when the right channel's pass returns, so the left pass can
        // reuse them; s0 keeps the right wet signal and s1 takes the left.
        lowpasses_[1].lowpass(inR, s3);
        runChannel<true>(1, phase, minimum, depth, feedback, s3, s0, s2);
    }
    lowpasses_[0].lowpass(inL, s3);
    runChannel<false>(0, lfoPhase_, minDelayRamp_, depthRamp_, feedbackRamp_, s3, s1, s2);

    // The left output uses copies, so that the right output starts from the same gains when it
    // uses the members. inR is read after outL has been written, so those two must not share
    // memory.
    GainRamp dry = dryGain_;
    GainRamp a = gainA_;
    GainRamp b = gainB_;
    dry.applyTo(blockLength, outL, inL);
    a.mixInto(blockLength, outL, s1);
    b.mixInto(blockLength, outL, s0);
    dryGain_.applyTo(blockLength, outR, inR);
    gainA_.mixInto(blockLength, outR, s0);
    gainB_.mixInto(blockLength, outR, s1);
}

namespace {

ContraptionRegistration<SChorusSP> registration("Effects.SChorus", {2, 2, 0, 0});

} // namespace
