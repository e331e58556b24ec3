/*
 * Plays a pattern-driven arpeggio on two cross-modulated wavetable oscillators. In each block
 * process collects the bar lines, restarts and steps that fall inside it, renders the audio up to
 * each event with renderRun and then applies the event, so that notes and mutes start on their
 * exact sample. A step that plays asks nextNote for a pitch, which moves the position (octave_,
 * pitch_, walk_) through advance, and hands its frequency to the glide smoother that renderRun
 * reads. updateParameters has to run before process, since it sets the gains, the oscillator ratio
 * and the initial mute state.
 */
#include "Portable/Contraptions/SignalGenerators/ArpeggiatorSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/Contraptions/SignalGenerators/SequencerSupport.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/PatternEventInserters.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Utility/MinimalStandardRandom.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/Wavetable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

namespace {

constexpr double volumePeriod = 0.05;
// 220 samples at 44100 Hz, after truncation.
constexpr double muteFadeSeconds = 0.005;
// Both the low end of the logarithmic Glide scale, which cannot start at 0, and an offset that
// keeps the smoother's period above 0.
constexpr double minimumGlide = 0.0001;
constexpr int32_t defaultSteps = 32;
// Bits 0, 4 and 7: a major triad.
constexpr int32_t majorTriad = 145;

// Waveform 1 takes the default branch, as would any value outside 0 to 2.
const Wavetable& tableFor(int32_t waveform)
{
    switch (waveform) {
    case 0:
        return sineWavetable();
    case 2:
        return squareWavetable();
    default:
        return rampWavetable();
    }
}

// The generator yields 1 to 2147483646, so the result runs from 0 to just below 1 and never
// reaches 1. A test u < p is therefore never true for p = 0 and always true for p = 1.
double uniform()
{
    return (minimalStandardRandom() - 1) / 2147483646.0;
}

// The frequency of a note; notes from 128 on fold into the top octave.
double noteFrequency(int32_t note)
{
    if (note < 0)
        note = 0;
    // Folding keeps the pitch class: 128 becomes 116, 139 becomes 127 and 140 is 116 again.
    if (note >= 128)
        note = (note - 128) % 12 + 116;
    return noteFrequencyTable()[note];
}

// A smoother's stored value close to 0 becomes 0, as OnePoleLowpass does.
void flushTiny(double& value)
{
    // An exponential decay towards 0 would otherwise linger in ever smaller, finally denormal,
    // values.
    if (value > -1e-8 && value < 1e-7)
        value = 0.0;
}

} // namespace

ArpeggiatorSP::ArpeggiatorSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 0, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0), osc1_(rampWavetable()),
      osc2_(rampWavetable())
{
    volume_.initValue(0.0);
    mute_.initValue(false);
    // Waveform 1 is the ramp, the table both oscillators were constructed with.
    osc1Waveform_.initValue(1);
    osc2Waveform_.initValue(1);
    osc2Transpose_.initValue(0.0);
    detuneAmount_.initValue(0.05);
    oscBalance_.initValue(0.5);
    oscFeedback_.initValue(0.0);
    glide_.initValue(0.2);
    direction_.initValue(up);
    baseOctave_.initValue(4);
    cycleTranspose_.initValue(12);
    range_.initValue(1);
    randomSkip_.initValue(0.0);
    randomRepeat_.initValue(0.0);
    cycleLength_.initValue(0);
    pitchSet_.initValue(majorTriad);
    // The record "x " makes every step play ('x') without a tie to the next (the blank), as step
    // reads it.
    pattern_.initValue(
        newSequencerPattern("tstt", 192.0, sequencerRhythmicUnit(context, 1, 16), "x ", defaultSteps));
    // The tables are built here, on the GUI thread, not on first use.
    sineWavetable();
    // The ramp table needs no call here, as the oscillators' initialisers already fetched it.
    squareWavetable();
    noteFrequencyTable();
    // The same formula as in updateParameters, for the default glide of 0.2: a period of 0.0501.
    glideSmoother_.initialise(0.2 * 0.25 + minimumGlide, sampleRate_, 440.0);
    volumeSmoother_.initialise(volumePeriod, sampleRate_, 0.0);
    fade_.prepare(static_cast<int32_t>(sampleRate_ * muteFadeSeconds));
}

void ArpeggiatorSP::initPropertyTable()
{
    // Declared ahead of the Glide descriptor, which keeps to this scale by address.
    static const LogScale glideScale(minimumGlide, 1.0);
    static ScalarPropertyTraits volume("Volume", 0, 0.0, 1.0, &noUnit, &linearScale);
    static PropertyTraits mute("Mute");
    static ScalarPropertyTraits osc1("Osc1Waveform", 0, 0.0, 2.0, &intNoUnit, &linearScale);
    static ScalarPropertyTraits osc2("Osc2Waveform", 0, 0.0, 2.0, &intNoUnit, &linearScale);
    static ScalarPropertyTraits transpose("Osc2Transpose", 0, 0.0, 24.0, &transpositionUnit, &linearScale);
    static ScalarPropertyTraits detune("DetuneAmount", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits balance("OscBalance", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits feedback("OscFeedback", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits glide("Glide", 0, minimumGlide, 1.0, &noUnit, &glideScale);
    static ScalarPropertyTraits direction("Direction", 0, 0.0, 3.0, &intNoUnit, &linearScale);
    static ScalarPropertyTraits baseOctave("BaseOctave", 0, 1.0, 8.0, &intNoUnit, &linearScale);
    static ScalarPropertyTraits cycleTranspose("CycleTranspose", 0, 1.0, 12.0, &intNoUnit, &linearScale);
    static ScalarPropertyTraits range("Range", 0, 1.0, 8.0, &intNoUnit, &linearScale);
    static ScalarPropertyTraits skip("RandomSkip", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static ScalarPropertyTraits repeat("RandomRepeat", 0, 0.0, 1.0, &fractionUnit, &linearScale);
    static ScalarPropertyTraits cycleLength("CycleLength", 0, 0.0, 1024.0, &intNoUnit, &linearScale);
    // The upper limit has all 32 bits set, one for each pitch that advance can look up.
    static ScalarPropertyTraits pitchSet("PitchSet", PropertyTraits::notControllable, 0.0, 4294967295.0, &intNoUnit,
                                         &linearScale);
    static PropertyTraits pattern("Pattern");
    static StaticPropertyTable table;
    // The lambda needs no captures because the descriptors are statics. The order of the binds is
    // the order of the properties in the table.
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&ArpeggiatorSP::volume_>(volume);
        t.bindMember<&ArpeggiatorSP::mute_>(mute);
        t.bindMember<&ArpeggiatorSP::osc1Waveform_>(osc1);
        t.bindMember<&ArpeggiatorSP::osc2Waveform_>(osc2);
        t.bindMember<&ArpeggiatorSP::osc2Transpose_>(transpose);
        t.bindMember<&ArpeggiatorSP::detuneAmount_>(detune);
        t.bindMember<&ArpeggiatorSP::oscBalance_>(balance);
        t.bindMember<&ArpeggiatorSP::oscFeedback_>(feedback);
        t.bindMember<&ArpeggiatorSP::glide_>(glide);
        t.bindMember<&ArpeggiatorSP::direction_>(direction);
        t.bindMember<&ArpeggiatorSP::baseOctave_>(baseOctave);
        t.bindMember<&ArpeggiatorSP::cycleTranspose_>(cycleTranspose);
        t.bindMember<&ArpeggiatorSP::range_>(range);
        t.bindMember<&ArpeggiatorSP::randomSkip_>(skip);
        t.bindMember<&ArpeggiatorSP::randomRepeat_>(repeat);
        t.bindMember<&ArpeggiatorSP::cycleLength_>(cycleLength);
        t.bindMember<&ArpeggiatorSP::pitchSet_>(pitchSet);
        t.bindMember<&ArpeggiatorSP::pattern_>(pattern);
    });
    rep_.install(*this, table);
}

void ArpeggiatorSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    volumeSmoother_.setPeriod(volumePeriod, sampleRate);
    // Makes the glide look changed, so that the next updateParameters recomputes its smoother at
    // the new rate. The volume smoother has a fixed period and is updated directly above.
    glide_.setSeenCounter(glide_.changeCounter() - 1);
    fade_.prepare(static_cast<int32_t>(sampleRate * muteFadeSeconds));
    // location_ runs from 0 (open) to fadeLength_ (silent). Since the length has just changed, the
    // fade is put at the end that matches muted_; a fade under way is cut short.
    fade_.location_ = muted_ ? fade_.fadeLength_ : 0;
}

void ArpeggiatorSP::updateParameters()
{
    if (volume_.takeChange())
        volumeSmoother_.target_ = clampedParameter(volume_.value(), 0.0, 1.0);
    if (glide_.takeChange())
        glideSmoother_.setPeriod(clampedParameter(glide_.value(), minimumGlide, 1.0) * 0.25 + minimumGlide,
                                 sampleRate_);
    // An equal-power balance: the squares of the gains add up to 1, so 0.5 gives about 0.7071
    // each.
    if (oscBalance_.takeChange()) {
        const double balance = clampedParameter(oscBalance_.value(), 0.0, 1.0);
        gain1_ = std::sqrt(1.0 - balance);
        gain2_ = std::sqrt(balance);
    }
    // Taken before the condition below, where a short circuit could leave this change unseen.
    const bool transposed = osc2Transpose_.takeChange();
    // The base is the twelfth root of 2, so the transposition counts semitones and 12 doubles the
    // frequency. Detune adds up to one more semitone, linearly in frequency: 0.05 alone gives a
    // ratio of about 1.00297.
    if (detuneAmount_.takeChange() || transposed)
        ratio_ = std::pow(1.059463094359, clampedParameter(osc2Transpose_.value(), 0.0, 24.0)) *
                 (clampedParameter(detuneAmount_.value(), 0.0, 1.0) * 0.059463094359 + 1.0);
    if (oscFeedback_.takeChange())
        feedback_ = clampedParameter(oscFeedback_.value(), 0.0, 1.0);
    if (osc1Waveform_.takeChange())
        osc1_.table_ = &tableFor(clampedParameter(osc1Waveform_.value(), 0, 2));
    if (osc2Waveform_.takeChange())
        osc2_.table_ = &tableFor(clampedParameter(osc2Waveform_.value(), 0, 2));
    // The first update adopts the mute without a fade, so a muted arpeggiator starts silent. Later
    // mute changes are left to process, which applies them at a bar line or cycle start.
    if (!latched_) {
        latched_ = true;
        muted_ = mute_.value();
        fade_.location_ = muted_ ? fade_.fadeLength_ : 0;
    }
}

// Puts the position just outside the pitch range, so that the next advance finds the first pitch
// itself: from -1 the upward scan begins at 0, from 32 the downward one at 31. nextNote also takes
// such a position to mean that there is no note to repeat. The random direction has no position to
// reset.
void ArpeggiatorSP::restart()
{
    switch (clampedParameter(direction_.value(), 0, 3)) {
    case up:
    case upAndDown:
        octave_ = 0;
        pitch_ = -1;
        walk_ = 1;
        break;
    case down:
        octave_ = clampedParameter(range_.value(), 1, 8) - 1;
        pitch_ = 32;
        walk_ = -1;
        break;
    default:
        break;
    }
}

// Moves to the next pitch whose bit is set, changing octave_ when the scan wraps. With set 145
// (bits 0, 4, 7) going up, pitch 4 leads to 7, and 7 leads past 31 to 0 in the next octave, or in
// octave 0 after the last one. The loop limits suffice to come back to a lone pitch, and they end
// the scan when the set is empty.
void ArpeggiatorSP::advance(int32_t direction, int32_t range, uint32_t set)
{
    switch (direction) {
    case up:
        for (int32_t i = 0; i < 33; ++i) {
            if (++pitch_ > 31) {
                pitch_ = 0;
                if (++octave_ > range - 1)
                    octave_ = 0;
            }
            if (pitchBit(set, pitch_))
                break;
        }
        break;
    case down:
        for (int32_t i = 0; i < 33; ++i) {
            if (--pitch_ < 0) {
                pitch_ = 31;
                if (--octave_ < 0)
                    octave_ = range - 1;
            }
            if (pitchBit(set, pitch_))
                break;
        }
        break;
    case upAndDown: {
        // A single pitch in a single octave leaves nothing to walk between.
        if (std::popcount(set) == 1 && range == 1) {
            octave_ = 0;
            pitch_ = std::countr_zero(set);
            break;
        }
        // Any other value, 0 above all, would not move the scan by one pitch at a time.
        if (walk_ != 1 && walk_ != -1)
            walk_ = 1;
        for (int32_t i = 0; i < 65; ++i) {
            pitch_ += walk_;
            if (pitch_ > 31) {
                pitch_ = 0;
                // Past the top octave the walk turns round on the highest pitch of the set, which
                // therefore sounds twice, as does the lowest at the other end: set 145 over one
                // octave gives 0, 4, 7, 7, 4, 0, 0, 4.
                if (++octave_ > range - 1) {
                    octave_ = range - 1;
                    pitch_ = 31;
                    while (pitch_ > 0 && !pitchBit(set, pitch_))
                        --pitch_;
                    walk_ = -1;
                }
            } else if (pitch_ < 0) {
                pitch_ = 31;
                if (--octave_ < 0) {
                    octave_ = 0;
                    pitch_ = 0;
                    while (pitch_ < 31 && !pitchBit(set, pitch_))
                        ++pitch_;
                    walk_ = 1;
                }
            }
            if (pitchBit(set, pitch_))
                break;
        }
        break;
    }
    default: {
        const auto c = static_cast<int32_t>(std::popcount(set));
        const double u = uniform();
        if (c > 0) {
            // One draw picks octave and pitch together, all pairs being equally likely. With three
            // pitches, range 2 and u = 0.7, r is 4: octave 1 and the pitch with nth 1, the second
            // set bit.
            const int32_t r = std::min(static_cast<int32_t>(u * range * c), range * c - 1);
            octave_ = r / c;
            int32_t nth = r % c;
            // nth counts down on set bits only, because && skips the decrement for the others.
            for (int32_t k = 0; k < 32; ++k)
                if (pitchBit(set, k) && nth-- == 0) {
                    pitch_ = k;
                    break;
                }
        } else {
            // An empty set draws from pitches 0 to 23 instead.
            const int32_t r = std::min(static_cast<int32_t>(u * range * 24), range * 24 - 1);
            octave_ = r / 24;
            pitch_ = r % 24;
        }
        break;
    }
    }
}

// Chooses the next note and returns its number, leaving octave_ and pitch_ on it for the following
// call. A repeat keeps the position but still picks up a changed transposition or base octave.
int32_t ArpeggiatorSP::nextNote()
{
    const int32_t direction = clampedParameter(direction_.value(), 0, 3);
    const int32_t range = clampedParameter(range_.value(), 1, 8);
    const auto set = static_cast<uint32_t>(pitchSet_.value());
    // A range or a set made smaller meanwhile puts the position back inside.
    if (octave_ < 0 || octave_ > range - 1)
        octave_ = std::clamp(octave_, 0, range - 1);
    const bool onPitch = pitch_ >= 0 && pitch_ <= 31;
    const double u = uniform();
    // Before the first note there is nothing to repeat.
    if (!(onPitch && u <= clampedParameter(randomRepeat_.value(), 0.0, 1.0))) {
        advance(direction, range, set);
        // A skip is simply a second advance, so the note passed over is never heard.
        if (uniform() < clampedParameter(randomSkip_.value(), 0.0, 1.0))
            advance(direction, range, set);
    }
    pitch_ = std::clamp(pitch_, 0, 31);
    // Octave 1 with cycle transpose 12, base octave 4 and pitch 7 gives 12 + 48 + 7 = 67.
    return octave_ * clampedParameter(cycleTranspose_.value(), 1, 12) + clampedParameter(baseOctave_.value(), 1, 8) * 12 +
           pitch_;
}

// Starts the note of one step, if it has one. While muted or stopped the method returns before
// nextNote, so the arpeggio holds its position.
void ArpeggiatorSP::step(int32_t index, const std::string* records, int32_t stepCount, bool running)
{
    if (records == nullptr || muted_ || !running)
        return;
    // Each step takes two characters: step 3 has its 'x' at 6 and its tie mark at 7. The size
    // check treats steps beyond the end of the text as silent.
    const auto at = static_cast<std::size_t>(index) * 2;
    if (records->size() <= at || (*records)[at] != 'x')
        return;
    const int32_t note = nextNote();
    lastNote_ = note;
    const double frequency = noteFrequency(note);
    // The first step looks back to the last one, so a tie carries over the pattern's end. A step
    // count of 0 gives -1, which the test below rejects before tie is used.
    const int32_t previous = index > 0 ? index - 1 : stepCount - 1;
    const auto tie = static_cast<std::size_t>(previous) * 2 + 1;
    glideSmoother_.target_ = frequency;
    // Only a tie from the previous step lets the frequency glide; otherwise the smoother jumps to
    // the new note.
    if (!(previous >= 0 && records->size() > tie && (*records)[tie] == '-'))
        glideSmoother_.value_ = frequency;
}

// Renders samples from up to but not including to, with the note and mute state then in force.
void ArpeggiatorSP::renderRun(float* out, int32_t from, int32_t to)
{
    const int32_t count = to - from;
    if (count <= 0)
        return;
    // Once the fade-out is complete the oscillators and smoothers stand still until the mute is
    // lifted.
    if (muted_ && fade_.fadeOutRemaining() == 0) {
        std::fill(out + from, out + to, 0.0f);
        return;
    }
    // Table points to advance per sample for each hertz, so a frequency times this is an
    // oscillator increment.
    const double points1 = osc1_.table_->size() / sampleRate_;
    const double points2 = osc2_.table_->size() / sampleRate_;
    const double fm = 2.0 * feedback_;
    for (int32_t i = from; i < to; ++i) {
        glideSmoother_.value_ = glideSmoother_.gain_ * glideSmoother_.target_ +
                                glideSmoother_.coefficient_ * glideSmoother_.value_;
        flushTiny(glideSmoother_.value_);
        const auto f = static_cast<float>(glideSmoother_.value_);
        // Each oscillator is frequency-modulated by the other's last output. Both increments are
        // set before either oscillator moves, so both use the previous sample. At full feedback an
        // output of -1 makes the factor 1 - 2 = -1, a negative increment.
        osc1_.increment_ = f * (1.0 + fm * previous2_) * points1;
        osc2_.increment_ = f * ratio_ * (1.0 + fm * previous1_) * points2;
        previous1_ = osc1_.next();
        previous2_ = osc2_.next();
        volumeSmoother_.value_ = volumeSmoother_.gain_ * volumeSmoother_.target_ +
                                 volumeSmoother_.coefficient_ * volumeSmoother_.value_;
        flushTiny(volumeSmoother_.value_);
        out[i] = static_cast<float>(volumeSmoother_.value_ * (gain1_ * previous1_ + gain2_ * previous2_));
    }
    if (muted_) {
        // With 300 samples to render and 220 of fade left, 220 are faded and the last 80 are
        // zeroed.
        const int32_t n = std::min(count, fade_.fadeOutRemaining());
        fade_.fadeOutInPlace(out + from, n);
        std::fill(out + from + n, out + to, 0.0f);
    } else if (fade_.fadeInRemaining() > 0) {
        fade_.fadeInInPlace(out + from, std::min(count, fade_.fadeInRemaining()));
    }
}

void ArpeggiatorSP::process(const ProcessIo& io)
{
    float* out = *io.output(0);
    const int32_t n = SignalVector::currentVectorLength();

    // The pattern, read under the patch lock that the block holds.
    const Pattern* pattern = pattern_.valueCell().get();
    const PatternTiming timing(pattern);
    // Stays null unless channel 1 exists and has type "tt"; step then plays nothing.
    const std::string* records = nullptr;
    const TimeSignatureTimepoints* signatures = nullptr;
    if (pattern != nullptr) {
        signatures = pattern->timeSignatures();
        if (pattern->channelCount() > 1 && pattern->channelHasType(1, "tt"))
            records = pattern->matrixText(1);
    }
    // A partial last step counts as one: duration 100 with step 30 gives 4. The cap comes before
    // the cast, as converting a double too large for int32_t is undefined.
    const auto stepCount = static_cast<int32_t>(std::min(std::ceil(timing.duration / timing.step), 16777216.0));

    SequencerClock clock;
    clock.read(context(), sampleRate_);
    PatternEventBuffer events;
    const int32_t cycleLength = clampedParameter(cycleLength_.value(), 0, 1024);
    // The last argument becomes the event's value, which tells restarts (0) from steps (1) in the
    // loop below.
    PatternStepInserter restarts{events, cycleLength * timing.step, 0};
    PatternStepInserter steps{events, timing.step, 1};
    const BarLineInserter bars{events, signatures};
    walkPatternCycle(
        n, events,
        [&](const PatternCycleSpan& span) {
            bars(span);
            // Restarts go in ahead of the steps: where both fall on one sample, the position must
            // be reset before the note is chosen. A cycle length of 0 would mean a spacing of 0,
            // so it inserts none and the arpeggio runs on.
            if (cycleLength > 0)
                insertStepEvents(restarts, span);
            insertStepEvents(steps, span);
        },
        clock.position, 0.0, timing.duration, clock.ticksPerSample, clock.samplesPerTick);
    // Leaves room for the end event, which makes the loop render the samples after the last real
    // event.
    events.trim(PatternEventBuffer::MAX_EVENTS - 1);
    events.insert(static_cast<int16_t>(n), PatternEventKind::end);

    int32_t from = 0;
    for (const PatternEventBuffer::Event& event : events) {
        // Events sharing a sample are applied one after another with nothing rendered between
        // them.
        if (event.sampleOffset > from) {
            renderRun(out, from, event.sampleOffset);
            from = event.sampleOffset;
        }
        switch (event.type) {
        case PatternEventKind::cycleStart:
        case PatternEventKind::barLine:
            // The only place where a mute change takes effect after the first update, so it waits
            // for a bar line or cycle start. The fade then begins at its open end when muting and
            // at its silent end when unmuting.
            if (mute_.value() != muted_) {
                muted_ = mute_.value();
                fade_.location_ = muted_ ? 0 : fade_.fadeLength_;
            }
            break;
        case PatternEventKind::trigger:
            if (event.value == 1)
                step(event.stepIndex, records, stepCount, clock.running);
            else
                restart();
            break;
        default:
            break;
        }
    }
}

namespace {

// No inlets and one audio outlet, matching the counts the constructor passes to SignalProcessor.
ContraptionRegistration<ArpeggiatorSP> registration("Signal Generators.Arpeggiator", {0, 1, 0, 0});

} // namespace
