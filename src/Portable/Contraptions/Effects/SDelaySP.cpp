#include "Portable/Contraptions/Effects/SDelaySP.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>
#include <utility>

using effects::clampedParameter;

namespace {

int32_t crossfadeLength(double sampleRate)
{
    return std::max(static_cast<int32_t>(sampleRate * 0.005), 1);
}

int32_t feedbackRampLengthAt(double sampleRate)
{
    return std::max(static_cast<int32_t>(sampleRate * 0.0058), 1);
}

} // namespace

SDelaySP::SDelaySP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 2, 2, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0),
      crossfadeSamples_(crossfadeLength(sampleRate_)), channels_{Channel(sampleRate_), Channel(sampleRate_)}
{
    delayUnits_.initValue(milliseconds);
    clockSyncedDelayUnit_.initValue(defaultSixteenth(context));
    leftDelay_.initValue(200.0);
    rightDelay_.initValue(200.0);
    feedback_.initValue(0.3);
    wetDryMix_.initValue(1.0);
    feedbackMode_.initValue(crossed);
}

void SDelaySP::initPropertyTable()
{
    static ScalarPropertyTraits delayUnits("DelayUnits", PropertyTraits::marksWrites, milliseconds,
                                           clockSynced, &noUnit, &linearScale);
    static PropertyTraits clockSyncedDelayUnit("ClockSyncedDelayUnit", PropertyTraits::marksWrites);
    static ScalarPropertyTraits leftDelay("LeftDelay", PropertyTraits::marksWrites, 0.0, maximumDelayValue_,
                                          &timeMillisecondsUnit, &linearScale);
    static ScalarPropertyTraits rightDelay("RightDelay", PropertyTraits::marksWrites, 0.0, maximumDelayValue_,
                                           &timeMillisecondsUnit, &linearScale);
    static ScalarPropertyTraits feedback("Feedback", PropertyTraits::marksWrites, 0.0, 1.0, &fractionUnit,
                                         &linearScale);
    static ScalarPropertyTraits wetDryMix("WetDryMix", PropertyTraits::marksWrites, 0.0, 1.0, &fractionUnit,
                                          &linearScale);
    static ScalarPropertyTraits feedbackMode("FeedbackMode", PropertyTraits::marksWrites, straight, fromRight,
                                             &noUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&SDelaySP::delayUnits_>(delayUnits);
        t.bindMember<&SDelaySP::clockSyncedDelayUnit_>(clockSyncedDelayUnit);
        t.bindMember<&SDelaySP::leftDelay_>(leftDelay);
        t.bindMember<&SDelaySP::rightDelay_>(rightDelay);
        t.bindMember<&SDelaySP::feedback_>(feedback);
        t.bindMember<&SDelaySP::wetDryMix_>(wetDryMix);
        t.bindMember<&SDelaySP::feedbackMode_>(feedbackMode);
    });
    rep_.install(*this, table);
    writesMarked_.store(true, std::memory_order_release);
}

int32_t SDelaySP::feedbackRampLength() const
{
    return feedbackRampLengthAt(sampleRate_);
}

void SDelaySP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    crossfadeSamples_ = crossfadeLength(sampleRate);
    for (Channel& channel : channels_) {
        channel.line.prepare(lineSeconds_, sampleRate);
        channel.state = INITIAL;
        channel.fadeCounter = 0;
        channel.pending = false;
    }
    leftDelay_.setSeenCounter(leftDelay_.changeCounter() - 1);
    rightDelay_.setSeenCounter(rightDelay_.changeCounter() - 1);
    quiet_ = false;
}

double SDelaySP::delaySeconds(double value) const
{
    const double v = clampedParameter(value, 0.0, maximumDelayValue_);
    double seconds = v * 0.001;
    if (delayUnits_.value() == clockSynced)
        seconds = v * effects::unitTicks(clockSyncedDelayUnit_.value()) * secondsPerTick_;
    // Not above 0 covers a clock without a tempo too.
    return seconds > 0.0 ? std::min(seconds, longestDelay_) : 0.0;
}

void SDelaySP::setCurrentTap(Channel& channel, double seconds)
{
    channel.seconds = seconds;
    channel.currentLimit = std::max(static_cast<int32_t>(seconds * sampleRate_) - 1, 1);
    channel.current->setDelay(seconds, sampleRate_, channel.line);
}

void SDelaySP::startFade(Channel& channel, double seconds)
{
    std::swap(channel.current, channel.old);
    std::swap(channel.currentLimit, channel.oldLimit);
    setCurrentTap(channel, seconds);
    channel.fadeCounter = 0;
    channel.state = PREROLL;
}

void SDelaySP::changeDelay(Channel& channel, double seconds)
{
    switch (channel.state) {
    case INITIAL:
        // The first delay takes effect at once.
        channel.current = &channel.taps[0];
        channel.old = &channel.taps[1];
        setCurrentTap(channel, seconds);
        channel.state = STEADY;
        break;
    case PREROLL:
        // Only the old tap is heard yet: the warming tap is pointed at the
        // newer delay and warms up again. Swapping here would put an unheard
        // tap in place of the heard one.
        setCurrentTap(channel, seconds);
        channel.fadeCounter = 0;
        break;
    case FADING:
        // Both taps are heard: the fade completes first, then the newest
        // delay fades in, so that a stream of changes (tempo automation)
        // never jumps.
        channel.pending = true;
        channel.pendingSeconds = seconds;
        break;
    case STEADY:
        startFade(channel, seconds);
        break;
    }
}

void SDelaySP::updateParameters()
{
    // Loaded before any counter is taken: a write that was not taken below
    // moves it after this load, so the next update looks again.
    const bool marked = writesMarked_.load(std::memory_order_acquire);
    const uint32_t markedWrites = Property::markedWrites();
    if (quiet_ && markedWrites == markedWritesSeen_)
        return;
    markedWritesSeen_ = markedWrites;
    // Both counters are consumed.
    bool sync = delayUnits_.takeChange();
    sync = clockSyncedDelayUnit_.takeChange() || sync;
    if (delayUnits_.value() == clockSynced) {
        const effects::ClockReading clock = effects::readPatchClock(context(), sampleRate_);
        const double secondsPerTick = clock.samplesPerTick * clock.secondsPerSample;
        if (secondsPerTick != secondsPerTick_) {
            secondsPerTick_ = secondsPerTick;
            sync = true;
        }
    }
    const bool leftChanged = leftDelay_.takeChange();
    if (leftChanged || sync)
        changeDelay(channels_[0], delaySeconds(leftDelay_.value()));
    const bool rightChanged = rightDelay_.takeChange();
    if (rightChanged || sync)
        changeDelay(channels_[1], delaySeconds(rightDelay_.value()));

    if (feedback_.takeChange()) {
        const double feedback = clampedParameter(feedback_.value(), 0.0, 1.0);
        if (feedback != feedbackRamp_.value_) {
            const int32_t length = feedbackRampLength();
            feedbackRamp_.target_ = feedback;
            feedbackRamp_.samplesLeft_ = length;
            feedbackRamp_.increment_ = (feedback - feedbackRamp_.value_) / length;
        }
    }
    if (wetDryMix_.takeChange())
        wetDry_.setMix(static_cast<float>(clampedParameter(wetDryMix_.value(), 0.0, 1.0)));
    quiet_ = marked && delayUnits_.value() != clockSynced;
}

void SDelaySP::readPiece(Channel& channel, int32_t n, float* output, float* old)
{
    switch (channel.state) {
    case STEADY:
        channel.current->readBlock(n, output);
        break;
    case PREROLL:
        // The new tap's allpass settles while the listener still hears the
        // old tap.
        channel.current->readBlock(n, output);
        channel.old->readBlock(n, old);
        std::copy_n(old, n, output);
        VL_ASSERT_MSG(n <= WARM_UP_SAMPLES - channel.fadeCounter, "n <= WARM_UP_SAMPLES - leftFadeCounter_");
        channel.fadeCounter += n;
        if (channel.fadeCounter == WARM_UP_SAMPLES) {
            channel.fadeCounter = 0;
            channel.state = FADING;
        }
        break;
    case FADING: {
        channel.current->readBlock(n, output);
        channel.old->readBlock(n, old);
        VL_ASSERT_MSG(n <= crossfadeSamples_ - channel.fadeCounter,
                      "n <= crossfadeSamples - leftFadeCounter_");
        const float step = 1.0f / static_cast<float>(crossfadeSamples_);
        for (int32_t i = 0; i < n; ++i) {
            const float g = static_cast<float>(channel.fadeCounter) * step;
            ++channel.fadeCounter;
            output[i] = old[i] * (1.0f - g) + output[i] * g;
        }
        if (channel.fadeCounter == crossfadeSamples_) {
            channel.state = STEADY;
            if (channel.pending) {
                channel.pending = false;
                startFade(channel, channel.pendingSeconds);
            }
        }
        break;
    }
    case INITIAL:
        VL_ASSERT_MSG(false, "leftTapFadeState_ != INITIAL");
        break;
    }
}

void SDelaySP::process(const ProcessIo& io)
{
    Channel& left = channels_[0];
    Channel& right = channels_[1];
    VL_ASSERT_MSG(left.state != INITIAL, "leftTapFadeState_ != INITIAL");
    VL_ASSERT_MSG(right.state != INITIAL, "rightTapFadeState_ != INITIAL");

    const int32_t blockLength = SignalVector::currentVectorLength();
    const float* inL = *io.input(0);
    const float* inR = *io.input(1);
    if (!io.inputIsConnected(0))
        inL = inR;
    else if (!io.inputIsConnected(1))
        inR = inL;
    float* outL = *io.output(0);
    float* outR = *io.output(1);
    float* toLeftLine = *io.scratch_[0];
    float* toRightLine = *io.scratch_[1];

    // The feedback factor glides per sample; a ramp that ends within the
    // block is stretched to end with it.
    double fb = feedbackRamp_.value_;
    double fbStep = 0.0;
    if (feedbackRamp_.samplesLeft_ != 0)
        fbStep = feedbackRamp_.samplesLeft_ < blockLength
                     ? (feedbackRamp_.target_ - feedbackRamp_.value_) / blockLength
                     : feedbackRamp_.increment_;
    const int32_t mode = clampedParameter(feedbackMode_.value(), straight, fromRight);

    // Denormal protection: the audio floating-point mode flushes denormals,
    // so one draw of the noise per block and line (in modes 0 and 1 two,
    // left first; in modes 2 and 3 one, shared) is added to every sample of
    // the block.
    const bool twoLines = mode == straight || mode == crossed;
    const float noiseL = nextDenormalNoise();
    const float noiseR = twoLines ? nextDenormalNoise() : noiseL;

    // With many long lines, their samples are written past the cache
    // (DelayLine::streamsStores); the same samples either way.
    const bool streamed = DelayLine::streamsStores();

    float old[SignalVector::maxVectorLength_];
    float a[SignalVector::maxVectorLength_];
    float b[SignalVector::maxVectorLength_];
    for (int32_t position = 0; position < blockLength;) {
        // Every sample a tap reads in this piece was written before it.
        int32_t n = std::min(blockLength - position, std::min(left.currentLimit, right.currentLimit));
        for (const Channel* channel : {&left, &right}) {
            if (channel->state == PREROLL)
                n = std::min({n, channel->oldLimit, WARM_UP_SAMPLES - channel->fadeCounter});
            else if (channel->state == FADING)
                n = std::min({n, channel->oldLimit, crossfadeSamples_ - channel->fadeCounter});
        }
        VL_ASSERT_MSG(n != 0, "n != 0");

        const float* xL = inL + position;
        const float* xR = inR + position;
        float* yL = outL + position;
        float* yR = outR + position;
        // What goes into the lines is computed in place where it fits
        // before the ring's end, else beside it and written; beside it too
        // when the lines are written past the cache.
        float* intoLeft = streamed ? nullptr : left.line.writePlace(n);
        float* intoRight = streamed ? nullptr : right.line.writePlace(n);
        float* sL = intoLeft != nullptr ? intoLeft : toLeftLine + position;
        float* sR = intoRight != nullptr ? intoRight : toRightLine + position;
        const bool steady = left.state == STEADY && right.state == STEADY;
        // The feedback factor of sample i of the piece.
        const double fbStart = fb + position * fbStep;
        const bool silentEchoes = fbStart == 0.0 && fbStep == 0.0;
        // Without feedback, the lines' samples do not wait on the echoes:
        // steady taps add their zero echoes as they read, below.
        const bool echoesWithRead = steady && twoLines && silentEchoes;
        if (!echoesWithRead) {
            if (steady) {
                DelayLineTap::readBlockPair(n, *left.current, yL, *right.current, yR);
            } else {
                readPiece(left, n, yL, old);
                readPiece(right, n, yR, old);
            }
        }
        if (twoLines) {
            // Crossed: the left input and the left echo go into the right
            // line and vice versa.
            float* fromL = mode == straight ? sL : sR;
            float* fromR = mode == straight ? sR : sL;
            // The blocked inputs, before the echoes join them.
            const float* dcL = a;
            const float* dcR = b;
            if (xL == xR) {
                // One inlet feeds both lines (the usual mono source): the
                // blockers differ only by their noise, a constant of the
                // block, so their shared part is found once. Each writes
                // where its line takes it, unless the taps add the echoes
                // as they read: the blocked samples then stay here, and
                // the taps' reads put them in the lines. Written into a
                // line, whose entries come from memory, they would be read
                // back before those entries arrived, and the read waited.
                float* blockedL = echoesWithRead ? a : fromL;
                float* blockedR = echoesWithRead ? b : fromR;
                DcBlocker::processBlockPairOfOneInput(n, xL, left.dcBlocker, noiseL, blockedL,
                                                      right.dcBlocker, noiseR, blockedR);
                dcL = blockedL;
                dcR = blockedR;
            } else {
                for (int32_t i = 0; i < n; ++i) {
                    a[i] = xL[i] + noiseL;
                    b[i] = xR[i] + noiseR;
                }
                DcBlocker::processBlockPair(n, left.dcBlocker, a, a, right.dcBlocker, b, b);
            }
            if (echoesWithRead) {
                // No feedback: each product is a zero (or the NaN of a
                // non-finite echo) and adding it is exact, so float
                // arithmetic gives the double sum's bits. The taps read
                // only entries written before this piece, so the blocked
                // samples may already stand in the lines.
                left.current->readBlockWithSilentEcho(n, yL, dcL, fromL);
                right.current->readBlockWithSilentEcho(n, yR, dcR, fromR);
            } else if (silentEchoes) {
                // As above, for taps that fade.
                for (int32_t i = 0; i < n; ++i) {
                    fromL[i] = dcL[i] + 0.0f * yL[i];
                    fromR[i] = dcR[i] + 0.0f * yR[i];
                }
            } else {
                for (int32_t i = 0; i < n; ++i) {
                    const double gain = fbStart + i * fbStep;
                    fromL[i] = static_cast<float>(dcL[i] + gain * yL[i]);
                    fromR[i] = static_cast<float>(dcR[i] + gain * yR[i]);
                }
            }
        } else {
            DcBlocker::processBlockPair(n, left.dcBlocker, xL, a, right.dcBlocker, xR, b);
            const float* echo = mode == fromLeft ? yL : yR;
            for (int32_t i = 0; i < n; ++i) {
                const double t = (fbStart + i * fbStep) * echo[i] + noiseL;
                sL[i] = static_cast<float>(a[i] + t);
                sR[i] = static_cast<float>(b[i] + t);
            }
        }
        if (intoLeft != nullptr)
            left.line.wrote(n);
        else if (streamed)
            left.line.writeStreamed(n, sL);
        else
            left.line.write(n, sL);
        if (intoRight != nullptr)
            right.line.wrote(n);
        else if (streamed)
            right.line.writeStreamed(n, sR);
        else
            right.line.write(n, sR);
        position += n;
    }
    feedbackRamp_.advance(blockLength);
    // The entries the next block reads, fetched while the rest of the patch
    // runs: with many delays, those written a delay ago have left the cache.
    // The entries to be written are fetched too, for writing, now that the
    // samples are computed in place (with a copy into the line they
    // measured slower).
    for (const Channel* channel : {&left, &right}) {
        channel->current->prefetchRead(blockLength);
        if (channel->state != STEADY)
            channel->old->prefetchRead(blockLength);
    }
    // Lines written past the cache are not fetched: that would bring in
    // what the stores avoid.
    if (!streamed)
        for (const Channel& channel : channels_)
            channel.line.prefetchWrite(blockLength);

    // Both channels get the same gains; the stored pair moves once.
    WetDryRamps leftGains = wetDry_;
    leftGains.applyTo(blockLength, outL, outL, inL);
    wetDry_.applyTo(blockLength, outR, outR, inR);
}

namespace {

ContraptionRegistration<SDelaySP> registration("Effects.SDelay", {2, 2, 0, 0});

} // namespace
