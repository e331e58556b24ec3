/*
 * Records the input, gated by a pulse envelope, into one buffer while the output plays earlier
 * captures from another under the same envelope. process steps sample by sample; when the pulse
 * phase reaches 1 it calls startPulse, which takes over changed parameters, restarts the envelope,
 * swaps the buffers if something was captured and decides whether the new pulse captures. The
 * input reaches the output only through a capture, and fed-back playback is mixed into each
 * capture. The hold countdown falls on every sample, silent ones included, so it measures elapsed
 * time and not pulses.
 */
#include "Portable/Contraptions/Effects/PulseCombSP.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/PatternEventInserters.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using effects::clampedParameter;

namespace {

constexpr double minimumFrequency = 1.0;
constexpr double maximumFrequency = 2000.0;
constexpr double maximumMultiplier = 1024.0;
constexpr double minimumHold = 0.0001;
constexpr double maximumHold = 3.0;

// A count of samples from a double, saturated into the int range (which
// also takes NaN to 0) so that the conversion is always defined.
int32_t sampleCount(double samples)
{
    if (!(samples > 0.0))
        return 0;
    if (samples >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(samples);
}

} // namespace

// ---- PulseShaper

void PulseCombSP::PulseShaper::setEdge(int32_t samples, double cosine)
{
    // The angle per sample is pi / samples, so the phasor turns half a circle over the edge. k_ is
    // 1 - cos(theta) in its half-angle form, which keeps its precision for small angles. samples
    // must be at least 1; both callers check that.
    const double theta = 0.5 / samples * 6.283185307179586;
    const double half = std::sin(theta * 0.5);
    k_ = 2.0 * half * half;
    sn_ = std::sin(theta);
    c_ = cosine;
    s_ = 0.0;
}

// Reads length_ and edge_, which must be set beforehand. With length_ 100 and edge_ 0.25 the rise
// counter starts at 25, the plateau counter at 49 and the fall counter at 24. An edge shorter than
// one sample is skipped and the pulse begins on its plateau.
void PulseCombSP::PulseShaper::start()
{
    const auto r = static_cast<int32_t>(edge_ * length_);
    if (r < 1) {
        counter_ = static_cast<int32_t>(length_ * (0.5 - edge_) * 2.0);
        state_ = high;
        return;
    }
    setEdge(r, -1.0);
    state_ = rising;
    counter_ = r;
}

float PulseCombSP::PulseShaper::next()
{
    switch (state_) {
    case rising: {
        // Turns the phasor by theta: c becomes c * cos(theta) + s * sin(theta). The result waits
        // in a local because the line for s_ still needs the old c_.
        const double c = c_ - (c_ * k_ - s_ * sn_);
        s_ = s_ - (k_ * s_ + c_ * sn_);
        c_ = c;
        if (counter_ < 1) {
            state_ = high;
            counter_ = static_cast<int32_t>((0.5 - edge_) * 2.0 * length_) - 1;
        } else {
            --counter_;
        }
        return static_cast<float>((c + 1.0) * 0.5);
    }
    case high:
        // The sample that leaves the plateau still returns 1, so even a pulse of length 0 gives
        // one sample at 1.
        if (counter_ < 1) {
            const auto r = static_cast<int32_t>(edge_ * length_);
            if (r >= 1) {
                setEdge(r, 1.0);
                state_ = falling;
            } else {
                state_ = off;
            }
            counter_ = r - 1;
        } else {
            --counter_;
        }
        return 1.0f;
    case falling: {
        const double c = c_ - (c_ * k_ - s_ * sn_);
        s_ = s_ - (k_ * s_ + c_ * sn_);
        c_ = c;
        if (counter_ <= 0)
            state_ = off;
        --counter_;
        return static_cast<float>((c + 1.0) * 0.5);
    }
    default:
        // Counts on while off, stopping well short of overflowing.
        if (counter_ > std::numeric_limits<int32_t>::min() / 2)
            --counter_;
        return 0.0f;
    }
}

// ---- PulseCombSP

PulseCombSP::PulseCombSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    const RhythmicUnitRef sixteenth = defaultSixteenth(context);
    frequency_.initValue(20.0);
    frequencyQuantizeUnit_.initValue(sixteenth);
    frequencyQuantizeMultiplier_.initValue(1.0);
    frequencyQuantizeAmount_.initValue(0.0);
    dutyCycle_.initValue(0.3);
    smoothing_.initValue(1.0);
    transpose_.initValue(1.0);
    decayTime_.initValue(2.0);
    holdPeriod_.initValue(minimumHold);
    holdQuantizeUnit_.initValue(sixteenth);
    holdQuantizeMultiplier_.initValue(1.0);
    holdQuantizeAmount_.initValue(0.0);
    allocateBuffers(sampleRate_);
}

void PulseCombSP::initPropertyTable()
{
    static const LogScale frequencyScale(minimumFrequency, maximumFrequency);
    static const LogScale transposeScale(0.25, 4.0);
    static ScalarPropertyTraits frequency("Frequency", 0, minimumFrequency, maximumFrequency,
                                          &pitchableFrequencyUnit, &frequencyScale);
    static PropertyTraits frequencyUnit("FrequencyQuantizeUnit");
    static ScalarPropertyTraits frequencyMultiplier("FrequencyQuantizeMultiplier", 0, 0.0, maximumMultiplier,
                                                    &noUnit, &linearScale);
    static ScalarPropertyTraits frequencyAmount("FrequencyQuantizeAmount", 0, 0.0, 1.0, &fractionUnit,
                                                &linearScale);
    static ScalarPropertyTraits dutyCycle("DutyCycle", 0, 0.001, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits smoothing("Smoothing", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits transpose("Transpose", 0, 0.25, 4.0, &transpositionUnit, &transposeScale);
    static ScalarPropertyTraits decayTime("DecayTime", 0, 0.0, 10.0, &timeSecondsUnit, &linearScale);
    static ScalarPropertyTraits holdPeriod("HoldPeriod", 0, minimumHold, maximumHold, &timeSecondsUnit,
                                           &linearScale);
    static PropertyTraits holdUnit("HoldQuantizeUnit");
    static ScalarPropertyTraits holdMultiplier("HoldQuantizeMultiplier", 0, 0.0, maximumMultiplier, &noUnit,
                                               &linearScale);
    static ScalarPropertyTraits holdAmount("HoldQuantizeAmount", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&PulseCombSP::frequency_>(frequency);
        t.bindMember<&PulseCombSP::frequencyQuantizeUnit_>(frequencyUnit);
        t.bindMember<&PulseCombSP::frequencyQuantizeMultiplier_>(frequencyMultiplier);
        t.bindMember<&PulseCombSP::frequencyQuantizeAmount_>(frequencyAmount);
        t.bindMember<&PulseCombSP::dutyCycle_>(dutyCycle);
        t.bindMember<&PulseCombSP::smoothing_>(smoothing);
        t.bindMember<&PulseCombSP::transpose_>(transpose);
        t.bindMember<&PulseCombSP::decayTime_>(decayTime);
        t.bindMember<&PulseCombSP::holdPeriod_>(holdPeriod);
        t.bindMember<&PulseCombSP::holdQuantizeUnit_>(holdUnit);
        t.bindMember<&PulseCombSP::holdQuantizeMultiplier_>(holdMultiplier);
        t.bindMember<&PulseCombSP::holdQuantizeAmount_>(holdAmount);
    });
    rep_.install(*this, table);
}

void PulseCombSP::allocateBuffers(double sampleRate)
{
    // At least the three samples a silent buffer keeps at its start.
    bufferLength_ = std::max(sampleCount(sampleRate * bufferSeconds_), 3);
    // Both buffers share one allocation; buffer b starts at b * bufferLength_.
    buffers_ = std::make_unique<float[]>(2 * static_cast<std::size_t>(bufferLength_));
    clearBufferStarts();
}

// Three samples are enough for silence while readLength_ is 1: the read position stays below 1,
// but its conversion to float can round up to 1, and the interpolation then reads samples 1 and 2.
void PulseCombSP::clearBufferStarts()
{
    for (int32_t b = 0; b < 2; ++b)
        std::fill_n(buffers_.get() + static_cast<std::ptrdiff_t>(b) * bufferLength_, 3, 0.0f);
}

// A phase of 1 makes the next sample start a pulse. That first pulse does not capture, because a
// hold countdown of 0 is not yet below 0; the second one does, and it is heard from the third on.
void PulseCombSP::reset()
{
    pulsePhase_ = 1.0f;
    writeBuffer_ = 0;
    readBuffer_ = 1;
    writePosition_ = 0;
    readLength_ = 1;
    readPosition_ = 0.0;
    quietCountdown_ = 0;
    holdCountdown_ = 0.0;
    clearBufferStarts();
}

void PulseCombSP::setSampleRate(double sampleRate)
{
    reset();
    sampleRate_ = sampleRate;
    allocateBuffers(sampleRate);
    // A seen counter behind the change counter makes takeChange report a change at the next pulse
    // start. These two properties are enough, as startPulse also derives the pulse length and the
    // feedback from their flags.
    frequency_.setSeenCounter(frequency_.changeCounter() - 1);
    holdPeriod_.setSeenCounter(holdPeriod_.changeCounter() - 1);
}

namespace {

// The clock's grid of unitTicks x count ticks as sample offset of the block
// sees it: the samples to its next point (0 when one falls on this sample,
// by the rule the sequenced contraptions place their steps by, so that
// block lengths cannot move a point by a sample or a whole period) and the
// period in samples. False, leaving both alone, without a grid: no clock,
// the clock stopped, or a unit or count that is not above 0.
bool gridFrom(const VLClock* clock, double unitTicks, double count, int32_t offset, double& toNext, double& period)
{
    // The negated comparisons turn NaN away too. A unit of 120 ticks and a count of 2 at 100
    // samples per tick give a period of 24000 samples.
    if (clock == nullptr || !clock->isRunning() || !(unitTicks > 0.0) || !(count > 0.0))
        return false;
    const double ticks = unitTicks * count;
    const double samplesPerTick = clock->samplesPerTick();
    double next = 0.0;
    if (!samplesToNextMultiple(clock->position(), offset, ticks, clock->ticksPerSample(), samplesPerTick, next))
        return false;
    toNext = next;
    period = ticks * samplesPerTick;
    return true;
}

} // namespace

// The order matters: parameters come first because the envelope and the hold step use values
// derived from them, and the buffers are swapped before capturing_ is decided for the new pulse.
void PulseCombSP::startPulse(int32_t& quietCountdown, int32_t offset)
{
    const double frequency = clampedParameter(frequency_.value(), minimumFrequency, maximumFrequency);
    const bool frequencyChanged = frequency_.takeChange();
    const bool dutyChanged = dutyCycle_.takeChange();
    if (frequencyChanged)
        pulseIncrement_ = static_cast<float>(frequency / sampleRate_);
    if (frequencyChanged || dutyChanged) {
        // Half the period in whole samples, so that the period is even.
        const int32_t half = std::max(sampleCount(1.0 / pulseIncrement_) / 2, 1);
        // At 44100 Hz, 20 Hz gives a half of 1102, so a period of 2204 samples and, at a duty
        // cycle of 0.3, a length_ of 661. The phase step is then set again to match the
        // whole-sample period.
        shaper_.length_ = sampleCount(2.0 * half * clampedParameter(dutyCycle_.value(), 0.001, 1.0));
        pulseIncrement_ = static_cast<float>(1.0 / (2.0 * half));
    }
    if (smoothing_.takeChange())
        shaper_.edge_ = static_cast<float>(clampedParameter(smoothing_.value(), 0.0, 1.0) * 0.5);
    if (transpose_.takeChange())
        speed_ = clampedParameter(transpose_.value(), 0.25, 4.0);
    const double holdPeriod = clampedParameter(holdPeriod_.value(), minimumHold, maximumHold);
    const bool holdChanged = holdPeriod_.takeChange();
    // At least one sample, because the catch-up loop below adds this period until the countdown is
    // no longer negative.
    if (holdChanged)
        holdPeriodSamples_ = std::max(sampleRate_ * holdPeriod, 1.0);
    if (decayTime_.takeChange() || frequencyChanged || holdChanged) {
        const double decayTime = clampedParameter(decayTime_.value(), 0.0, 10.0);
        const double repeat = std::max(static_cast<double>(static_cast<float>(1.0 / frequency)), holdPeriod);
        // The gain per repeat that reaches 0.001 after decayTime: a repeat of 0.05 s and a decay
        // of 2 s give 0.001 to the power of 0.025, about 0.84. A decay no longer than one repeat,
        // 0 included, gives no feedback and skips the division.
        feedback_ = repeat < decayTime ? static_cast<float>(std::pow(0.001, repeat / decayTime)) : 0.0f;
    }

    const VLClock* clock = context() != nullptr ? context()->patchClock() : nullptr;
    double toNext = 0.0;
    double period = 0.0;
    const double frequencyAmount = clampedParameter(frequencyQuantizeAmount_.value(), 0.0, 1.0);
    // The amount scales the wait: 1000 samples to the next grid point at an amount of 0.5 make 500
    // silent samples. They follow the current sample, which process still renders after this call.
    if (frequencyAmount != 0.0 &&
        gridFrom(clock, effects::unitTicks(frequencyQuantizeUnit_.value()),
                 clampedParameter(frequencyQuantizeMultiplier_.value(), 0.0, maximumMultiplier), offset, toNext,
                 period))
        quietCountdown = sampleCount(frequencyAmount * toNext);

    shaper_.start();
    // Subtracting 1 instead of clearing keeps the fraction by which the phase ran over.
    pulsePhase_ -= 1.0f;
    readPosition_ = 0.0;

    // The buffer just written is played from now on.
    const int32_t written = writePosition_;
    // Nothing was written if the previous pulse did not capture; the playback buffer then stays
    // and repeats.
    if (written > 0) {
        std::swap(writeBuffer_, readBuffer_);
        // One below the count written, so that a position inside the loop has both its
        // interpolation neighbours among the captured samples. A capture of a single sample leaves
        // no loop and is replaced by silence.
        readLength_ = written - 1;
        writePosition_ = 0;
        if (readLength_ < 1) {
            readLength_ = 1;
            std::fill_n(buffers_.get() + static_cast<std::ptrdiff_t>(readBuffer_) * bufferLength_, 3, 0.0f);
        }
    }

    if (holdCountdown_ < 0.0) {
        // The next capture time after now, in whole hold periods.
        holdCountdown_ += std::floor(-holdCountdown_ / holdPeriodSamples_) * holdPeriodSamples_;
        // Leaves the countdown at 0 or above but below one period: -2500 with a period of 1000
        // goes to -500 in the step above and to 500 here. Without that step a short hold period
        // would take many rounds.
        while (holdCountdown_ < 0.0)
            holdCountdown_ += holdPeriodSamples_;
        capturing_ = true;
        const double holdAmount = clampedParameter(holdQuantizeAmount_.value(), 0.0, 1.0);
        const double holdMultiplier = clampedParameter(holdQuantizeMultiplier_.value(), 0.0, maximumMultiplier);
        if (holdAmount != 0.0 && holdMultiplier > 0.0 &&
            gridFrom(clock, effects::unitTicks(holdQuantizeUnit_.value()), holdMultiplier, offset, toNext,
                     period)) {
            double g = toNext;
            // Moves g to the first grid point past the countdown. With toNext 100, a period of 400
            // and a countdown of 1000, g becomes 1300, and an amount of 0.5 then sets the
            // countdown to 1150.
            if (holdCountdown_ > g)
                g += period * (std::trunc((holdCountdown_ - g) / period) + 1.0);
            holdCountdown_ += (g - holdCountdown_) * holdAmount;
        }
    } else {
        capturing_ = false;
    }
}

void PulseCombSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* in = *io.input(0);
    float* out = *io.output(0);
    for (int32_t i = 0; i < n; ++i) {
        // The wait freezes the envelope, the read position and the pulse phase, so the pulse
        // resumes where it stood.
        if (quietCountdown_ >= 1) {
            out[i] = 0.0f;
            --quietCountdown_;
            holdCountdown_ -= 1.0;
            continue;
        }
        if (pulsePhase_ >= 1.0f)
            startPulse(quietCountdown_, i);
        const float e = shaper_.next();

        const float* played = buffers_.get() + static_cast<std::ptrdiff_t>(readBuffer_) * bufferLength_;
        const auto u = static_cast<float>(readPosition_);
        const auto j = static_cast<int32_t>(u);
        const float v = played[j] + (u - static_cast<float>(j)) * (played[j + 1] - played[j]);
        const float y = v * e;
        out[i] = y;
        readPosition_ += speed_;
        while (readPosition_ >= readLength_)
            readPosition_ -= readLength_;

        // A pulse period never outlasts the buffer; the bound keeps a
        // rounding surprise in the pulse phase inside it all the same.
        if (capturing_ && writePosition_ < bufferLength_) {
            float* captured = buffers_.get() + static_cast<std::ptrdiff_t>(writeBuffer_) * bufferLength_;
            // Capturing goes on after the envelope has reached 0, so the buffer spans the pulse
            // period and not just the pulse. in[i] is read after out[i] was written, so the two
            // must be different buffers.
            captured[writePosition_++] = y * feedback_ + e * in[i];
        }
        pulsePhase_ += pulseIncrement_;
        holdCountdown_ -= 1.0;
    }
}

namespace {

ContraptionRegistration<PulseCombSP> registration("Effects.PulseComb", {1, 1, 0, 0});

} // namespace
