/*
 * Plays a monophonic bass voice from a step pattern: a table oscillator, or the audio inlet when
 * connected, passes through a resonant low-pass filter, an amplitude ramp and an overdrive stage.
 * updateParameters turns the properties, the LFO and two envelopes into control values that
 * renderRun holds constant over a run of samples. process turns the pattern cycle into events,
 * renders up to each one and then applies it, so pulse starts and releases notes at their sample
 * offsets. The sign of ampIncrement_ is the shared note state: positive while a note is held,
 * negative once it is released.
 */
#include "Portable/Contraptions/SignalGenerators/BasslineSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/Contraptions/SignalGenerators/SequencerSupport.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/PatternEventInserters.h"
#include "Portable/PatchCore/PatternStepModels.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/Wavetable.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double volumePeriod = 0.05;
constexpr double envelopeSeconds = 4.2;
// Samples per control step: the LFO increment, envelope lengths and slide factor are all worked
// out for this spacing.
constexpr double controlPeriod = 64.0;
constexpr double pi = 3.14159265358979323846;
constexpr int32_t defaultSteps = 16;
// One step is five characters: 'x' for a note, '!' for an accent, '-' for a tie, then the note
// number as two hex digits.
constexpr std::size_t recordLength = 5;

// Tuning coefficient of the two-integrator filter in renderRun; 100 Hz at 44.1 kHz gives about
// 0.0142.
float filterCoefficient(double cutoff, double sampleRate)
{
    return static_cast<float>(2.0 * std::sin(pi * cutoff / sampleRate));
}

// A state value that reaches a magnitude of 1 is held there.
float bounded(float x)
{
    if (x >= 1.0f)
        return 1.0f;
    if (x <= -1.0f)
        return -1.0f;
    return x;
}

} // namespace

float BasslineSP::Envelope::next(float from, float to, int32_t length)
{
    if (blocks >= length)
        return to;
    const float value = from + (1.0f - u) * (to - from) / (1.0f - curvature);
    u *= step;
    ++blocks;
    return value;
}

BasslineSP::BasslineSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0), oscillator_(rampWavetable()),
      lfo_(unipolarSineWavetable()), f_(filterCoefficient(100.0, 44100.0))
{
    volume_.initValue(0.0);
    mute_.initValue(false);
    waveform_.initValue(0);
    cutoffFreq_.initValue(0.5);
    resonance_.initValue(0.5);
    envMod_.initValue(0.5);
    decay_.initValue(0.5);
    accent_.initValue(0.0);
    overdrive_.initValue(0.0);
    // The bottom of its range: the LFO is never slower than that.
    lfoRate_.initValue(0.1);
    lfoDepth_.initValue(0.0);
    pattern_.initValue(
        newSequencerPattern("tsbm", 96.0, sequencerRhythmicUnit(context, 1, 16), "x  24", defaultSteps));
    // The results are dropped: any first-call work in these two happens here and not in
    // updateParameters or pulse.
    squareWavetable();
    noteFrequencyTable();
    // Must precede setSampleRate, which derives the envelope's step from this curvature.
    levelEnvelope_.curvature = static_cast<float>(std::exp(-7.0));
    setSampleRate(sampleRate_);
    // Negative means no note is held, so the first trigger starts a fresh note instead of sliding.
    ampIncrement_ = -0.1f;
}

void BasslineSP::initPropertyTable()
{
    static ScalarPropertyTraits volume("Volume", 0, 0.0, 1.0, &noUnit, &linearScale);
    static PropertyTraits mute("Mute");
    static ScalarPropertyTraits waveform("Waveform", 0, 0.0, 1.0, &intNoUnit, &linearScale);
    static ScalarPropertyTraits cutoff("CutoffFreq", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits resonance("Resonance", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits envMod("EnvMod", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits decay("Decay", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits accent("Accent", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits overdrive("Overdrive", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits lfoRate("LFORate", 0, 0.1, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits lfoDepth("LFODepth", 0, 0.0, 1.0, &noUnit, &linearScale);
    static PropertyTraits pattern("Pattern");
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&BasslineSP::volume_>(volume);
        t.bindMember<&BasslineSP::mute_>(mute);
        t.bindMember<&BasslineSP::waveform_>(waveform);
        t.bindMember<&BasslineSP::cutoffFreq_>(cutoff);
        t.bindMember<&BasslineSP::resonance_>(resonance);
        t.bindMember<&BasslineSP::envMod_>(envMod);
        t.bindMember<&BasslineSP::decay_>(decay);
        t.bindMember<&BasslineSP::accent_>(accent);
        t.bindMember<&BasslineSP::overdrive_>(overdrive);
        t.bindMember<&BasslineSP::lfoRate_>(lfoRate);
        t.bindMember<&BasslineSP::lfoDepth_>(lfoDepth);
        t.bindMember<&BasslineSP::pattern_>(pattern);
    });
    rep_.install(*this, table);
}

std::string BasslineSP::audioInletName(int32_t) const
{
    return "Filter Input";
}

// Cuts the amplitude to zero at once, without a release ramp, and marks the note as released.
// Filter state and pitch stay as they are.
void BasslineSP::reset()
{
    ampSamplesLeft_ = 0;
    ampLevel_ = 0.0f;
    ampIncrement_ = -1.0f;
}

void BasslineSP::setSampleRate(double sampleRate)
{
    reset();
    sampleRate_ = sampleRate;
    volumeSmoother_.setPeriod(volumePeriod, sampleRate);
    // At 44.1 kHz this is 2894 control steps; the lower bound of 1 keeps the divisions by it
    // valid.
    envelopeBlocks_ = std::max(1, static_cast<int32_t>(sampleRate / controlPeriod * envelopeSeconds));
    levelEnvelope_.step = static_cast<float>(std::pow(static_cast<double>(levelEnvelope_.curvature),
                                                      1.0 / envelopeBlocks_));
    slide_ = std::pow(0.997, 44100.0 / sampleRate * controlPeriod);
    // Winding the seen counters back makes the next updateParameters treat both properties as
    // changed, because the LFO increment and the cutoff envelope's step depend on the rate.
    lfoRate_.setSeenCounter(lfoRate_.changeCounter() - 1);
    decay_.setSeenCounter(decay_.changeCounter() - 1);
}

// Each call advances the LFO and both envelopes by one step, so calling it more often than once
// per 64 samples would speed them up.
void BasslineSP::updateParameters()
{
    if (volume_.takeChange())
        volumeSmoother_.target_ = clampedParameter(volume_.value(), 0.0, 1.0);
    if (lfoRate_.takeChange()) {
        const double r = clampedParameter(lfoRate_.value(), 0.1, 1.0);
        // The squared setting spans 0.12 Hz at 0.1 to 10.02 Hz at 1, converted to table positions
        // per control step.
        lfo_.increment_ = (r * r * 10.0 + 0.02) / (sampleRate_ / controlPeriod) * lfo_.table_->size();
    }
    if (resonance_.takeChange()) {
        const double q = 3.0 * clampedParameter(resonance_.value(), 0.0, 1.0);
        // Less damping means more resonance: 0 gives 1, 0.5 gives 1/28 and 1 gives 1/109, so
        // damping never reaches zero.
        damping_ = static_cast<float>(1.0 / (q * q * 12.0 + 1.0));
    }
    if (decay_.takeChange()) {
        // d runs from -10 to -2.5, so the curvature grows from exp(-100) to exp(-6.25); the larger
        // it is, the slower the cutoff falls.
        const double d = 7.5 * clampedParameter(decay_.value(), 0.0, 1.0) - 10.0;
        // In doubles: the steepest curvature is below the smallest normal
        // float.
        const double curvature = std::exp(-d * d);
        cutoffEnvelope_.curvature = static_cast<float>(curvature);
        cutoffEnvelope_.step = static_cast<float>(std::pow(curvature, 1.0 / envelopeBlocks_));
    }
    if (waveform_.takeChange())
        oscillator_.table_ = clampedParameter(waveform_.value(), 0, 1) == 0 ? &rampWavetable() : &squareWavetable();
    // The first call takes the mute state directly; later changes wait for a cycle start or bar
    // line in process.
    if (!latched_) {
        latched_ = true;
        muted_ = mute_.value();
    }

    const double cutoffFreq = clampedParameter(cutoffFreq_.value(), 0.0, 1.0);
    const double envMod = clampedParameter(envMod_.value(), 0.0, 1.0);
    const double v = lfo_.next();
    // The LFO fills only the room left above EnvMod, so with v between 0 and 1 the sum stays
    // between EnvMod and 1.
    const auto e = static_cast<float>(envMod + v * clampedParameter(lfoDepth_.value(), 0.0, 1.0) * (1.0 - envMod));
    const double base = std::exp(cutoffFreq * 1.38) * 195.0 / (e * 0.3 + 1.0);
    const double low = base;
    // The envelope sweeps from high down to low. With CutoffFreq and EnvMod at 0.5 and no LFO
    // depth, that is from about 2950 Hz to 338 Hz.
    const double high = base + base * (1.0 - cutoffFreq * 0.5) * (e * 19.0 + 0.8);
    const float cutoff = cutoffEnvelope_.next(static_cast<float>(high), static_cast<float>(low), envelopeBlocks_);
    const float level = levelEnvelope_.next(1.0f, 0.8f, envelopeBlocks_);
    // A full accent raises the cutoff by 20 percent and, in the next line, the level factor from
    // 0.7 to 0.86.
    f_ = filterCoefficient((accentAmount_ * 0.2 + 1.0) * cutoff, sampleRate_);
    gain_ = static_cast<float>((accentAmount_ * 0.16 + 0.7) * level * clampedParameter(volume_.value(), 0.0, 1.0));
    drive_ = static_cast<float>(clampedParameter(overdrive_.value(), 0.0, 1.0) + 1.0);
}

// Does nothing unless a note is held, so process may call it for each block while the clock is
// stopped without restarting the ramp.
void BasslineSP::release()
{
    if (ampIncrement_ > 0.0f) {
        ampSamplesLeft_ = releaseSamples_;
        ampIncrement_ = -1.0f / releaseSamples_;
        ampLevel_ = 1.0f;
    }
}

// Handles half steps: an even index is the start of a step, an odd one its middle. Index 7 is the
// middle of step 3, whose record starts at character 15. A missing or too short record releases
// the note in both cases.
void BasslineSP::pulse(int32_t index, const std::string* records, bool running)
{
    const auto step = static_cast<std::size_t>(index / 2);
    const char* record = nullptr;
    if (records != nullptr && records->size() >= (step + 1) * recordLength)
        record = records->data() + step * recordLength;
    if (index % 2 == 0) {
        // Notes come from the document: above 127 they play the top note.
        const int32_t note = record != nullptr ? std::min(hexDigitPairValue(record[3], record[4]), 127) : 36;
        if (record != nullptr && record[0] == 'x' && !muted_ && running && note != 0) {
            targetFrequency_ = noteFrequencyTable()[note];
            // A note still held here was tied: only the target pitch changes, while envelopes,
            // phase and accent run on, and process slides the pitch.
            if (ampIncrement_ > 0.0f)
                return;
            currentFrequency_ = targetFrequency_;
            cutoffEnvelope_.restart();
            levelEnvelope_.restart();
            ampSamplesLeft_ = attackSamples_;
            ampIncrement_ = 1.0f / attackSamples_;
            ampLevel_ = 0.0f;
            oscillator_.phase_ = 0.0;
            accentAmount_ = record[1] == '!' ? static_cast<float>(clampedParameter(accent_.value(), 0.0, 1.0)) : 0.0f;
            ++noteStarts_;
            return;
        }
        release();
    } else if (record == nullptr || record[2] != '-') {
        release();
    }
}

void BasslineSP::renderRun(const float* in, float* out, int32_t from, int32_t to, bool useInput)
{
    const double increment = currentFrequency_ / sampleRate_ * oscillator_.table_->size();
    // The increment depends on the size of the current table, and an unusable value stops the
    // phase instead of corrupting it.
    oscillator_.increment_ = std::isfinite(increment) && increment >= 0.0 ? increment : 0.0;
    const float f = f_;
    const float damping = damping_;
    const float drive = drive_;
    const float gain = gain_;
    for (int32_t i = from; i < to; ++i) {
        const float source = useInput ? in[i] : oscillator_.next();
        // The tiny noise keeps the filter state from decaying into slow denormal numbers.
        const float x = source + nextDenormalNoise();
        // Order matters: low_ uses the previous band_, and band_ then uses the new low_.
        low_ = f * band_ + low_;
        band_ = band_ + f * (x - low_ - damping * band_);
        // The output is taken before the state is bounded, so it may exceed 1 and reach the
        // overdrive curve.
        float y = low_;
        low_ = bounded(low_);
        band_ = bounded(band_);
        if (ampSamplesLeft_ > 0) {
            ampLevel_ += ampIncrement_;
            // The ramp ends exactly on its level, never a rounding off it.
            if (--ampSamplesLeft_ == 0)
                ampLevel_ = ampIncrement_ > 0.0f ? 1.0f : 0.0f;
        }
        y *= ampLevel_;
        const float a = y * drive;
        float magnitude = std::fabs(a);
        if (magnitude > 1.0f) {
            // The curve meets the straight part at 1. With drive 2, an input of 0.75 becomes 1.5,
            // is shaped to 1.875 and leaves as 0.9375.
            const float c = 2.0f - magnitude;
            magnitude = 2.0f - c * c * c;
        }
        y = std::copysign(magnitude, a) / drive;
        volumeSmoother_.value_ = volumeSmoother_.gain_ * volumeSmoother_.target_ +
                                 volumeSmoother_.coefficient_ * volumeSmoother_.value_;
        if (volumeSmoother_.value_ > -1e-8 && volumeSmoother_.value_ < 1e-7)
            volumeSmoother_.value_ = 0.0;
        out[i] = static_cast<float>(gain * volumeSmoother_.value_ * y);
    }
}

void BasslineSP::process(const ProcessIo& io)
{
    const float* in = *io.input(0);
    float* out = *io.output(0);
    const int32_t n = SignalVector::currentVectorLength();
    const bool useInput = io.inputIsConnected(0);

    const Pattern* pattern = pattern_.valueCell().get();
    const PatternTiming timing(pattern);
    const std::string* records = nullptr;
    const TimeSignatureTimepoints* signatures = nullptr;
    if (pattern != nullptr) {
        signatures = pattern->timeSignatures();
        // Step records are read from channel 1 only if its type matches; otherwise records stays
        // null and pulses only release.
        if (pattern->channelCount() > 1 && pattern->channelHasType(1, "bm"))
            records = pattern->matrixText(1);
    }

    SequencerClock clock;
    clock.read(context(), sampleRate_);
    if (!clock.running)
        release();

    PatternEventBuffer events;
    // Half the step length gives two pulses per step, which is why pulse halves the index.
    PatternStepInserter pulses{events, timing.step * 0.5, 0};
    const BarLineInserter bars{events, signatures};
    walkPatternCycle(
        n, events,
        [&](const PatternCycleSpan& span) {
            bars(span);
            insertStepEvents(pulses, span);
        },
        clock.position, 0.0, timing.duration, clock.ticksPerSample, clock.samplesPerTick);
    // Leaves room for the end event, without which the samples after the last event would not be
    // rendered.
    events.trim(PatternEventBuffer::MAX_EVENTS - 1);
    events.insert(static_cast<int16_t>(n), PatternEventKind::end);

    int32_t from = 0;
    for (const PatternEventBuffer::Event& event : events) {
        if (event.sampleOffset > from) {
            renderRun(in, out, from, event.sampleOffset, useInput);
            from = event.sampleOffset;
        }
        // Muting starts no fade here: pulse refuses new notes and releases a held one at the next
        // step start.
        if (event.type == PatternEventKind::cycleStart || event.type == PatternEventKind::barLine)
            muted_ = mute_.value();
        else if (event.type == PatternEventKind::trigger)
            pulse(event.stepIndex, records, clock.running);
    }
    // The slide: one step of 0.997 per 64 samples at 44.1 kHz, whatever the
    // block length.
    const double x = n == 64 ? slide_ : std::pow(slide_, n / controlPeriod);
    currentFrequency_ = (1.0 - x) * targetFrequency_ + x * currentFrequency_;
}

namespace {

// The four counts repeat those the constructor passes to SignalProcessor, so change them together.
ContraptionRegistration<BasslineSP> registration("Signal Generators.Bassline", {1, 1, 0, 0});

} // namespace
