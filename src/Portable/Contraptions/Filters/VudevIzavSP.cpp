/*
 * Runs a resonant four-stage low-pass over the main input while envelopes, LFOs and input
 * followers modulate its cutoff, resonance and output gain. process() cuts each block into short
 * segments that end at a fixed length or at a pattern step. Within a segment the sources, the
 * filter and the gain advance sample by sample; at its end, audio triggers and pattern steps start
 * envelopes and the filter coefficients are recomputed. Properties reach the audio code through
 * clamped copies made by the apply methods, except the envelope settings, which are read when an
 * envelope is triggered. The mixers' limits must be set before the first coefficients are
 * computed.
 */
#include "Portable/Contraptions/Filters/VudevIzavSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/PatternEventInserters.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t envelopeCount = VudevIzavSP::envelopeCount_;
constexpr int32_t lfoCount = VudevIzavSP::lfoCount_;

// Source positions in the mixers.
constexpr std::size_t firstLfoSource = 3;
// Three envelopes take slots 0 to 2 and two LFOs slots 3 and 4, so the followers start at 5. A
// change to either count moves these positions and the order in sources().
constexpr std::size_t firstFollowerSource = 5;

// The trigger sources of the envelopes.
enum TriggerSource : int32_t
{
    patternLane = 0,
    mainInput = 1,
    sideChain = 2,
    patternLaneWhileMainDisarmed = 3,
    patternLaneWhileSideChainDisarmed = 4
};

// 192 ticks at 6 ticks a step make the 32 default steps.
constexpr double defaultDuration = 192.0;
constexpr double defaultStepLength = 6.0;
constexpr int32_t defaultSteps = 32;

// The pool being read, or the process's own for contraptions made outside a
// patch: built on the GUI thread by the first such constructor and kept.
TimeSignaturePool& signaturePool()
{
    if (TimeSignaturePool::persistenceInstance_ != nullptr)
        return *TimeSignaturePool::persistenceInstance_;
    // Being a function-local static, it is built on the first call that finds no pool being read,
    // and its constructor adds the standard entries before anyone can look one up.
    static struct OwnPool
    {
        OwnPool() { pool.addStandardEntries(); }
        TimeSignaturePool pool;
    } own;
    return own.pool;
}

// Channel 0 a time-signature channel with 4/4 at 0, three trigger lanes of
// 32 sixteenths, every step on.
PatternRef defaultPattern(RhythmicUnitRef unit)
{
    PatternRef pattern = Pattern::create("tstttttt");
    TimeSignaturePool& pool = signaturePool();
    TimeSignatureTimepoints* signatures = pattern->timeSignatures();
    signatures->persistenceContext().pool = &pool;
    signatures->insertTimepointUnnotified(TimeSignatureTimepoint{0.0, pool.timeSignature(4, 4)});
    pattern->setMatrixResolution(unit);
    pattern->setDuration(defaultDuration);
    std::string lane;
    // A step is two characters, the on mark and then the tie mark, so 32 steps make 64 characters.
    // The blank in second place means not tied; process() relies on this layout.
    for (int32_t k = 0; k < defaultSteps; ++k)
        lane += "x ";
    for (int32_t n = 1; n <= 3; ++n)
        *pattern->matrixText(n) = lane;
    return pattern;
}

// A missing unit counts as 0 ticks. gateLength() turns that into a gate of one sample, and a
// synchronous LFO keeps its phase.
double unitTicks(const RhythmicUnitProperty& property)
{
    const RhythmicUnitRef unit = property.value();
    return unit ? unit->ticks() : 0.0;
}

} // namespace

// ---- LadderFilter -------------------------------------------------------------

void VudevIzavSP::LadderFilter::setCoefficients(double cutoff, double q, double sampleRate)
{
    // f is the cutoff as a fraction of half the sample rate, and the cap holds it to 0.9, where k
    // is 3.24 - 1.296 - 1 = 0.944. At f = 1, k would reach 1 and put the pole of each stage on the
    // unit circle, where it no longer dies away.
    const double c = std::min(cutoff, 0.45 * sampleRate);
    const auto f = static_cast<float>(2.0 * c / sampleRate);
    k = static_cast<float>(3.6 * f - 1.6 * f * f - 1.0);
    // This p gives each stage gain 1 at 0 Hz, since 2p / (1 + k) = 1.
    p = static_cast<float>((k + 1.0) / 2.0);
    // The feedback grows as the cutoff falls: about 4 q near 0 Hz, where p approaches 0, but only
    // about 1.04 q at the cap, where p is 0.972.
    r = static_cast<float>(std::exp((1.0 - p) * 1.3862489461898804) * q);
}

float VudevIzavSP::LadderFilter::process(float x)
{
    // The feedback uses y4 of the previous sample. Beyond ±1.5 the soft clipper holds ±1, and the
    // cubic meets it there without a jump: 1.5 - 3.375 × 4/27 = 1. This bounds what enters the
    // stages however strong the resonance.
    float u = x - r * y4;
    if (u * u > 2.25f)
        u = u > 0.0f ? 1.0f : -1.0f;
    else
        u = static_cast<float>(u - u * u * u * 0.14814814814814814);
    // Each stage adds its present input to its previous one. The previous inputs of stages 2 to 4
    // are the old outputs of stages 1 to 3, so they are saved before being overwritten.
    const float previous1 = y1;
    const float previous2 = y2;
    const float previous3 = y3;
    y1 = p * (u + x1) - k * y1;
    y2 = p * (y1 + previous1) - k * y2;
    y3 = p * (y2 + previous2) - k * y3;
    y4 = p * (y3 + previous3) - k * y4;
    x1 = u;
    return y4;
}

// Clears the history only; k, p and r stay valid.
void VudevIzavSP::LadderFilter::clear()
{
    x1 = y1 = y2 = y3 = y4 = 0.0f;
}

// ---- VudevIzavSP --------------------------------------------------------------

VudevIzavSP::VudevIzavSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 2, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    const RhythmicUnitRef unit = defaultSixteenth(context);
    baseCutoffFrequency_.initValue(50.0);
    baseResonance_.initValue(0.7);
    baseGain_.initValue(1.0);
    for (int32_t i = 0; i < 2; ++i) {
        triggerThreshold_[i].initValue(0.5);
        triggerRetriggerDelay_[i].initValue(20.0);
        followerSmoothing_[i].initValue(200.0);
        followerCutoffFrequencyAmount_[i].initValue(0.0);
        followerResonanceAmount_[i].initValue(0.0);
        followerGainAmount_[i].initValue(0.0);
    }
    for (int32_t n = 0; n < envelopeCount; ++n) {
        envelopeTriggerSource_[n].initValue(0);
        envelopeAttackTime_[n].initValue(20.0);
        envelopeDecayTime_[n].initValue(100.0);
        envelopeSustainLevel_[n].initValue(0.4);
        envelopeReleaseTime_[n].initValue(200.0);
        envelopeGateDuration_[n].initValue(0.5);
        envelopeGateDurationUnit_[n].initValue(unit);
        envelopeCutoffFrequencyAmount_[n].initValue(0.0);
        envelopeResonanceAmount_[n].initValue(0.0);
        envelopeGainAmount_[n].initValue(0.0);
    }
    pattern_.initValue(defaultPattern(unit));
    for (int32_t n = 0; n < lfoCount; ++n) {
        lfoWaveform_[n].initValue(0);
        lfoMode_[n].initValue(0);
        lfoAsynchronousRate_[n].initValue(0.5);
        lfoSynchronousPeriod_[n].initValue(16.0);
        lfoSynchronousPhase_[n].initValue(0.0);
        lfoSynchronousUnit_[n].initValue(unit);
        lfoCutoffFrequencyAmount_[n].initValue(0.0);
        lfoResonanceAmount_[n].initValue(0.0);
        lfoGainAmount_[n].initValue(0.0);
    }
    // These limits are fixed for the object's life. They both scale the modulation and clamp its
    // result, so an amount of 1 on a source at 1 sweeps the whole range.
    cutoffMixer_.minimum = static_cast<float>(minimumCutoff_);
    cutoffMixer_.maximum = static_cast<float>(maximumCutoff_);
    resonanceMixer_.minimum = 0.0f;
    resonanceMixer_.maximum = 1.0f;
    gainMixer_.minimum = 0.0f;
    gainMixer_.maximum = static_cast<float>(maximumGain_);
    // The order matters: the properties have their initial values by now, and updateLadder() reads
    // the mixers that applyProperties() fills.
    applyProperties();
    applyRateDependentProperties();
    updateLadder();
}

// These macros build one traits entry per input, envelope or LFO. Adjacent string literals join,
// so the suffix "TriggerThreshold" gives "InputTriggerThreshold" and "SideChainTriggerThreshold".
// The order of the entries must match the member array's index: for inputs, 0 is the main input
// and 1 the side chain.
#define VUDEVIZAV_INPUT_TRAITS(suffix, ...)                                                                  \
    {                                                                                                        \
        {"Input" suffix, __VA_ARGS__}, { "SideChain" suffix, __VA_ARGS__ }                                  \
    }
#define VUDEVIZAV_ENVELOPE_TRAITS(suffix, ...)                                                               \
    {                                                                                                        \
        {"Envelope1" suffix, __VA_ARGS__}, {"Envelope2" suffix, __VA_ARGS__}, { "Envelope3" suffix, __VA_ARGS__ } \
    }
#define VUDEVIZAV_LFO_TRAITS(suffix, ...)                                                                    \
    {                                                                                                        \
        {"LFO1" suffix, __VA_ARGS__}, { "LFO2" suffix, __VA_ARGS__ }                                        \
    }

// One table and one set of traits serve all instances. They are static because the table and the
// traits refer to one another by address, and because the binding lambda captures nothing. The
// numeric ranges are repeated in the clampedParameter() calls that read the properties, so a range
// must be changed in both places.
void VudevIzavSP::initPropertyTable()
{
    static const LogFrequencyScale cutoffScale(minimumCutoff_, maximumCutoff_);
    static const LogFrequencyScale amountScale(-1.0, 1.0);
    static const LogScale thresholdScale(0.001, 2.0);
    static const LogScale smoothingScale(1.0, 2000.0);
    static const LogScale segmentScale(0.5, 2000.0);
    static const LogScale rateScale(0.001, 20.0);

    static ScalarPropertyTraits baseCutoff("BaseCutoffFrequency", 0, minimumCutoff_, maximumCutoff_,
                                           &pitchableFrequencyUnit, &cutoffScale);
    static ScalarPropertyTraits baseResonance("BaseResonance", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits baseGain("BaseGain", 0, 0.0, maximumGain_, &gainUnit, &linearScale);

    static ScalarPropertyTraits thresholds[2] =
        VUDEVIZAV_INPUT_TRAITS("TriggerThreshold", 0, 0.001, 2.0, &gainUnit, &thresholdScale);
    static ScalarPropertyTraits delays[2] =
        VUDEVIZAV_INPUT_TRAITS("TriggerRetriggerDelay", 0, 0.0, 1000.0, &timeMillisecondsUnit, &linearScale);
    static ScalarPropertyTraits smoothings[2] =
        VUDEVIZAV_INPUT_TRAITS("FollowerSmoothing", 0, 1.0, 2000.0, &timeMillisecondsUnit, &smoothingScale);
    static ScalarPropertyTraits followerCutoffs[2] =
        VUDEVIZAV_INPUT_TRAITS("FollowerCutoffFrequencyAmount", 0, -1.0, 1.0, &noUnit, &amountScale);
    static ScalarPropertyTraits followerResonances[2] =
        VUDEVIZAV_INPUT_TRAITS("FollowerResonanceAmount", 0, -1.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits followerGains[2] =
        VUDEVIZAV_INPUT_TRAITS("FollowerGainAmount", 0, -1.0, 1.0, &noUnit, &linearScale);

    static ScalarPropertyTraits sources[3] =
        VUDEVIZAV_ENVELOPE_TRAITS("TriggerSource", 0, 0.0, 4.0, &noUnit, &linearScale);
    static ScalarPropertyTraits attacks[3] =
        VUDEVIZAV_ENVELOPE_TRAITS("AttackTime", 0, 0.5, 2000.0, &timeMillisecondsUnit, &segmentScale);
    static ScalarPropertyTraits decays[3] =
        VUDEVIZAV_ENVELOPE_TRAITS("DecayTime", 0, 0.5, 2000.0, &timeMillisecondsUnit, &segmentScale);
    static ScalarPropertyTraits sustains[3] =
        VUDEVIZAV_ENVELOPE_TRAITS("SustainLevel", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits releases[3] =
        VUDEVIZAV_ENVELOPE_TRAITS("ReleaseTime", 0, 0.5, 2000.0, &timeMillisecondsUnit, &segmentScale);
    static ScalarPropertyTraits gates[3] =
        VUDEVIZAV_ENVELOPE_TRAITS("GateDuration", 0, 0.05, 16.0, &noUnit, &linearScale);
    // Units are references rather than numbers, so they take plain traits without range or scale
    // and cannot use the macros.
    static PropertyTraits gateUnits[3] = {PropertyTraits("Envelope1GateDurationUnit"),
                                          PropertyTraits("Envelope2GateDurationUnit"),
                                          PropertyTraits("Envelope3GateDurationUnit")};
    static ScalarPropertyTraits envelopeCutoffs[3] =
        VUDEVIZAV_ENVELOPE_TRAITS("CutoffFrequencyAmount", 0, -1.0, 1.0, &noUnit, &amountScale);
    static ScalarPropertyTraits envelopeResonances[3] =
        VUDEVIZAV_ENVELOPE_TRAITS("ResonanceAmount", 0, -1.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits envelopeGains[3] =
        VUDEVIZAV_ENVELOPE_TRAITS("GainAmount", 0, -1.0, 1.0, &noUnit, &linearScale);

    static PropertyTraits pattern("Pattern");

    static ScalarPropertyTraits waveforms[2] = VUDEVIZAV_LFO_TRAITS("Waveform", 0, 0.0, 5.0, &noUnit, &linearScale);
    static ScalarPropertyTraits modes[2] = VUDEVIZAV_LFO_TRAITS("Mode", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits rates[2] =
        VUDEVIZAV_LFO_TRAITS("AsynchronousRate", 0, 0.001, 20.0, &pitchableFrequencyUnit, &rateScale);
    static ScalarPropertyTraits periods[2] =
        VUDEVIZAV_LFO_TRAITS("SynchronousPeriod", 0, 1.0, 1024.0, &noUnit, &linearScale);
    static ScalarPropertyTraits phases[2] =
        VUDEVIZAV_LFO_TRAITS("SynchronousPhase", 0, -1024.0, 1024.0, &noUnit, &linearScale);
    static PropertyTraits units[2] = {PropertyTraits("LFO1SynchronousUnit"), PropertyTraits("LFO2SynchronousUnit")};
    static ScalarPropertyTraits lfoCutoffs[2] =
        VUDEVIZAV_LFO_TRAITS("CutoffFrequencyAmount", 0, -1.0, 1.0, &noUnit, &amountScale);
    static ScalarPropertyTraits lfoResonances[2] =
        VUDEVIZAV_LFO_TRAITS("ResonanceAmount", 0, -1.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits lfoGains[2] = VUDEVIZAV_LFO_TRAITS("GainAmount", 0, -1.0, 1.0, &noUnit, &linearScale);

    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&VudevIzavSP::baseCutoffFrequency_>(baseCutoff);
        t.bindMember<&VudevIzavSP::baseResonance_>(baseResonance);
        t.bindMember<&VudevIzavSP::baseGain_>(baseGain);
        for (int32_t i = 0; i < 2; ++i) {
            t.bindElement<&VudevIzavSP::triggerThreshold_>(thresholds[i], i);
            t.bindElement<&VudevIzavSP::triggerRetriggerDelay_>(delays[i], i);
            t.bindElement<&VudevIzavSP::followerSmoothing_>(smoothings[i], i);
            t.bindElement<&VudevIzavSP::followerCutoffFrequencyAmount_>(followerCutoffs[i], i);
            t.bindElement<&VudevIzavSP::followerResonanceAmount_>(followerResonances[i], i);
            t.bindElement<&VudevIzavSP::followerGainAmount_>(followerGains[i], i);
        }
        for (int32_t n = 0; n < envelopeCount; ++n) {
            t.bindElement<&VudevIzavSP::envelopeTriggerSource_>(sources[n], n);
            t.bindElement<&VudevIzavSP::envelopeAttackTime_>(attacks[n], n);
            t.bindElement<&VudevIzavSP::envelopeDecayTime_>(decays[n], n);
            t.bindElement<&VudevIzavSP::envelopeSustainLevel_>(sustains[n], n);
            t.bindElement<&VudevIzavSP::envelopeReleaseTime_>(releases[n], n);
            t.bindElement<&VudevIzavSP::envelopeGateDuration_>(gates[n], n);
            t.bindElement<&VudevIzavSP::envelopeGateDurationUnit_>(gateUnits[n], n);
            t.bindElement<&VudevIzavSP::envelopeCutoffFrequencyAmount_>(envelopeCutoffs[n], n);
            t.bindElement<&VudevIzavSP::envelopeResonanceAmount_>(envelopeResonances[n], n);
            t.bindElement<&VudevIzavSP::envelopeGainAmount_>(envelopeGains[n], n);
        }
        t.bindMember<&VudevIzavSP::pattern_>(pattern);
        for (int32_t n = 0; n < lfoCount; ++n) {
            t.bindElement<&VudevIzavSP::lfoWaveform_>(waveforms[n], n);
            t.bindElement<&VudevIzavSP::lfoMode_>(modes[n], n);
            t.bindElement<&VudevIzavSP::lfoAsynchronousRate_>(rates[n], n);
            t.bindElement<&VudevIzavSP::lfoSynchronousPeriod_>(periods[n], n);
            t.bindElement<&VudevIzavSP::lfoSynchronousPhase_>(phases[n], n);
            t.bindElement<&VudevIzavSP::lfoSynchronousUnit_>(units[n], n);
            t.bindElement<&VudevIzavSP::lfoCutoffFrequencyAmount_>(lfoCutoffs[n], n);
            t.bindElement<&VudevIzavSP::lfoResonanceAmount_>(lfoResonances[n], n);
            t.bindElement<&VudevIzavSP::lfoGainAmount_>(lfoGains[n], n);
        }
    });
    rep_.install(*this, table);
}

std::string VudevIzavSP::audioInletName(int32_t index) const
{
    return index == 0 ? "Input 1 (Main Input)" : "Input 2 (Side Chain Input)";
}

// Running envelopes are dropped to 0 because their countdowns and coefficients are counted in
// samples of the old rate. The ladder comes last, so that it sees the idle envelopes and the new
// rate.
void VudevIzavSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    applyRateDependentProperties();
    for (AdsrEnvelope& envelope : envelopes_)
        envelope.makeIdle();
    updateLadder();
}

// Covers the settings whose stored form depends on the sample rate. An LFO rate of 0.5 Hz at 48000
// Hz becomes about 0.0000104 cycles per sample. A new retrigger delay applies from the next sign
// change, not to a dead time already running.
void VudevIzavSP::applyRateDependentProperties()
{
    for (int32_t i = 0; i < 2; ++i) {
        detectors_[i].setRetriggerDelay(clampedParameter(triggerRetriggerDelay_[i].value(), 0.0, 1000.0),
                                        sampleRate_);
        followers_[i].setSmoothing(clampedParameter(followerSmoothing_[i].value(), 1.0, 2000.0), sampleRate_);
    }
    for (int32_t n = 0; n < lfoCount; ++n)
        lfos_[static_cast<std::size_t>(n)].increment =
            clampedParameter(lfoAsynchronousRate_[n].value(), 0.001, 20.0) / sampleRate_;
}

// Copies the rate-independent settings into the mixers, LFOs and detectors, clamped to their
// ranges. Each source has the same slot k in all three mixers, and that slot must agree with the
// order in sources(). Envelope times, levels and gates are missing here because triggerEnvelope()
// reads them itself, so changing them affects the next trigger and not a running envelope.
void VudevIzavSP::applyProperties()
{
    cutoffMixer_.base = static_cast<float>(clampedParameter(baseCutoffFrequency_.value(), minimumCutoff_,
                                                            maximumCutoff_));
    resonanceMixer_.base = static_cast<float>(clampedParameter(baseResonance_.value(), 0.0, 1.0));
    gainMixer_.base = static_cast<float>(clampedParameter(baseGain_.value(), 0.0, maximumGain_));
    auto amount = [](const DoubleProperty& property) {
        return static_cast<float>(clampedParameter(property.value(), -1.0, 1.0));
    };
    for (int32_t n = 0; n < envelopeCount; ++n) {
        const auto k = static_cast<std::size_t>(n);
        cutoffMixer_.amounts[k] = amount(envelopeCutoffFrequencyAmount_[n]);
        resonanceMixer_.amounts[k] = amount(envelopeResonanceAmount_[n]);
        gainMixer_.amounts[k] = amount(envelopeGainAmount_[n]);
    }
    for (int32_t n = 0; n < lfoCount; ++n) {
        const std::size_t k = firstLfoSource + static_cast<std::size_t>(n);
        cutoffMixer_.amounts[k] = amount(lfoCutoffFrequencyAmount_[n]);
        resonanceMixer_.amounts[k] = amount(lfoResonanceAmount_[n]);
        gainMixer_.amounts[k] = amount(lfoGainAmount_[n]);
        ModulationLfo& lfo = lfos_[static_cast<std::size_t>(n)];
        lfo.waveform = clampedParameter(lfoWaveform_[n].value(), 0, 5);
        lfo.mode = clampedParameter(lfoMode_[n].value(), 0, 1);
        lfo.unitLength = unitTicks(lfoSynchronousUnit_[n]);
        lfo.period = clampedParameter(lfoSynchronousPeriod_[n].value(), 1.0, 1024.0);
        lfo.phaseOffset = clampedParameter(lfoSynchronousPhase_[n].value(), -1024.0, 1024.0);
    }
    for (int32_t i = 0; i < 2; ++i) {
        const std::size_t k = firstFollowerSource + static_cast<std::size_t>(i);
        cutoffMixer_.amounts[k] = amount(followerCutoffFrequencyAmount_[i]);
        resonanceMixer_.amounts[k] = amount(followerResonanceAmount_[i]);
        gainMixer_.amounts[k] = amount(followerGainAmount_[i]);
        detectors_[i].threshold = static_cast<float>(clampedParameter(triggerThreshold_[i].value(), 0.001, 2.0));
    }
}

// The ladder is not recomputed here. A new gain base or amount counts from the next sample, while
// cutoff and resonance follow at the end of the next segment in process().
void VudevIzavSP::updateParameters()
{
    // Every setting is cheap enough to take afresh each control period,
    // which also covers whatever changed since the last one.
    applyProperties();
    applyRateDependentProperties();
}

// Takes the values left by the latest step() of each source without advancing them. The order is
// that of the mixers' amounts.
ModulationMixer::Sources VudevIzavSP::sources() const
{
    return {envelopes_[0].value,
            envelopes_[1].value,
            envelopes_[2].value,
            static_cast<float>(lfos_[0].output),
            static_cast<float>(lfos_[1].output),
            followers_[0].output,
            followers_[1].output};
}

// Cutoff and resonance go through here and therefore hold still between calls, unlike the gain,
// which process() mixes for each sample. The ladder's history is untouched, so a running signal
// carries on through the change.
void VudevIzavSP::updateLadder()
{
    const ModulationMixer::Sources s = sources();
    ladder_.setCoefficients(cutoffMixer_.value(s), resonanceMixer_.value(s), sampleRate_);
}

// The gate lasts duration units, plus one whole unit per tied step. At 44100 Hz and 882 samples
// per tick, a tick is 20 ms; a unit of 6 ticks with duration 0.5 gives 60 ms, hence 2647 samples,
// and two ties make it 300 ms or 13231 samples. Ties are counted in the gate's own unit, which
// need not equal the pattern's step.
uint32_t VudevIzavSP::gateLength(double unitTicks, double samplesPerTick, double duration, int32_t tiedSteps,
                                 double sampleRate)
{
    const double msPerTick = samplesPerTick / sampleRate * 1000.0;
    const auto g = static_cast<float>(unitTicks * msPerTick * (duration + tiedSteps));
    const double samples = std::trunc(sampleRate * g * 0.001 + 1.0);
    // A unit of no length, a stalled clock or an overlong gate: at least one
    // sample, and no more than the countdowns hold.
    if (!(samples >= 1.0))
        return 1;
    // The cap is applied before the cast, because converting a double too large for uint32_t is
    // undefined.
    return samples > maximumGateLength_ ? maximumGateLength_ : static_cast<uint32_t>(samples);
}

// Reads the envelope's settings at the moment of the trigger and fixes them for this run. A tempo
// change afterwards does not alter a gate already started, as its length is now in samples.
void VudevIzavSP::triggerEnvelope(int32_t index, int32_t tiedSteps, double samplesPerTick)
{
    const uint32_t gate = gateLength(unitTicks(envelopeGateDurationUnit_[index]), samplesPerTick,
                                     clampedParameter(envelopeGateDuration_[index].value(), 0.05, 16.0), tiedSteps,
                                     sampleRate_);
    envelopes_[static_cast<std::size_t>(index)].trigger(
        clampedParameter(envelopeAttackTime_[index].value(), 0.5, 2000.0),
        clampedParameter(envelopeDecayTime_[index].value(), 0.5, 2000.0),
        clampedParameter(envelopeSustainLevel_[index].value(), 0.0, 1.0),
        clampedParameter(envelopeReleaseTime_[index].value(), 0.5, 2000.0), gate, sampleRate_);
    ++triggerCounts_[static_cast<std::size_t>(index)];
}

// Handles one block. Pattern steps are first turned into events at sample offsets; the loop then
// alternates between rendering up to the next boundary and acting on what happened there. Filter,
// follower, envelope, LFO and detector state carries over between blocks.
void VudevIzavSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* m = *io.input(0);
    const float* s = *io.input(1);
    float* o = *io.output(0);

    // The pattern, read under the patch lock that the block holds.
    const Pattern* pattern = pattern_.valueCell().get();
    const std::string* lanes[envelopeCount] = {nullptr, nullptr, nullptr};
    double duration = defaultDuration;
    double stepLength = defaultStepLength;
    if (pattern != nullptr) {
        // Channels 1 to 3 drive envelopes 0 to 2, channel 0 being the time signature. A channel
        // that is absent or of another type leaves its pointer null, and that envelope gets no
        // pattern triggers.
        for (int32_t lane = 1; lane <= envelopeCount; ++lane)
            if (lane < pattern->channelCount() && pattern->channelHasType(lane, "tt"))
                lanes[lane - 1] = pattern->matrixText(lane);
        duration = pattern->duration();
        if (const RhythmicUnitRef resolution = pattern->matrixResolution())
            stepLength = resolution->ticks();
    }
    // Rounding up counts a shortened last step: 20 ticks at 6 per step give 4 steps.
    const double stepCount = std::ceil(duration / stepLength);

    const VLClock* clock = context() != nullptr ? context()->patchClock() : nullptr;
    double position = 0.0;
    // Without a clock the default tempo still moves synchronous LFOs and sizes gates, but running
    // stays false, so pattern steps trigger nothing.
    double ticksPerSample = VLClock::kDefaultTempo * VLClock::kTicksPerSecondPerBpm / sampleRate_;
    double samplesPerTick = 1.0 / ticksPerSample;
    bool running = false;
    if (clock != nullptr) {
        position = clock->position();
        ticksPerSample = clock->ticksPerSample();
        samplesPerTick = clock->samplesPerTick();
        running = clock->isRunning();
    }

    PatternEventBuffer events;
    PatternStepInserter inserter{events, stepLength, 0};
    insertPatternEvents(n, inserter, position, 0.0, duration, ticksPerSample, samplesPerTick);
    // Trimming leaves room for one closing event at offset n. With it, events[next] exists for as
    // long as i < n, and the last segment ends exactly at the end of the block.
    events.trim(PatternEventBuffer::MAX_EVENTS - 1);
    events.insert(static_cast<int16_t>(n), 0);

    int32_t i = 0;
    int32_t next = 0;
    double t = position;
    while (i < n) {
        // An event at offset 0 gives an empty first pass, so its triggers take effect before the
        // first sample is rendered.
        const int32_t end = std::min<int32_t>(i + segmentLength_, events[next].sampleOffset);
        bool fired[2] = {false, false};
        for (int32_t j = i; j < end; ++j) {
            // The noise is added ahead of the recursions to keep them out of the slow denormal
            // range when the input is silent.
            const float w1 = nextDenormalNoise();
            const float w2 = nextDenormalNoise();
            const float w3 = nextDenormalNoise();
            const float a = m[j] + w1;
            // DC blocker: a step from 0 to 1 comes out as about 0.9998 and then fades by the
            // factor 0.99966 per sample. Only the ladder hears its output; detectors and followers
            // take the signal from before it.
            const float y = (a - dcInput_) * 0.9998270273208618f + dcOutput_ * 0.99965500831604f;
            dcInput_ = a;
            dcOutput_ = y;
            const float x = y + w2;
            const float b = s[j] + w3;
            // The step() call must stand left of the ||. The other way round, a detector that has
            // fired would be skipped for the rest of the segment and its countdown would stall.
            fired[0] = detectors_[0].step(a) || fired[0];
            fired[1] = detectors_[1].step(b) || fired[1];
            followers_[0].step(a);
            followers_[1].step(b);
            for (AdsrEnvelope& envelope : envelopes_)
                envelope.step();
            for (ModulationLfo& lfo : lfos_)
                lfo.step(t);
            // The clock position advances by the sample here, since the clock itself is read only
            // once per block.
            t += ticksPerSample;
            // The gain uses the sources just stepped, so it moves with every sample while the
            // ladder keeps the coefficients of the last updateLadder().
            o[j] = ladder_.process(x) * gainMixer_.value(sources());
        }
        i = end;

        // Requests are collected first and carried out together below, so an envelope starts at
        // most once per segment end.
        bool requested[envelopeCount] = {false, false, false};
        int32_t tied[envelopeCount] = {0, 0, 0};
        for (int32_t e = 0; e < envelopeCount; ++e) {
            // A detector that fires inside a segment starts its envelope at the end of that
            // segment, with no tied steps.
            const int32_t source = clampedParameter(envelopeTriggerSource_[e].value(), 0, 4);
            if ((source == mainInput && fired[0]) || (source == sideChain && fired[1]))
                requested[e] = true;
        }
        // Takes all events at this offset. Those skipped by continue are still consumed, as a
        // leftover one would hold the next segment at length 0.
        for (; next < events.count() && events[next].sampleOffset == i; ++next) {
            const PatternEventBuffer::Event& event = events[next];
            if (event.type != PatternEventBuffer::stepEventType || !running)
                continue;
            const auto k = static_cast<std::size_t>(event.stepIndex);
            for (int32_t e = 0; e < envelopeCount; ++e) {
                const std::string* lane = lanes[e];
                // Step 3 is read from characters 6 and 7, so the text needs at least 8; a step
                // beyond the text is off.
                if (lane == nullptr || lane->size() < 2 * k + 2 || (*lane)[2 * k] != 'x')
                    continue;
                const int32_t source = clampedParameter(envelopeTriggerSource_[e].value(), 0, 4);
                // A counter other than 0 means the detector has triggered and is waiting for the
                // sign change or the end of its dead time. The last two sources let pattern steps
                // through only in that state, as it stands at the end of the segment.
                const bool allowed = source == patternLane ||
                                     (source == patternLaneWhileMainDisarmed && detectors_[0].counter != 0) ||
                                     (source == patternLaneWhileSideChainDisarmed && detectors_[1].counter != 0);
                if (!allowed)
                    continue;
                // Tied steps run on from k, wrapping after the last step; a
                // step past the lane's text is not tied, so the count stays
                // within the text.
                int32_t ties = 0;
                std::size_t step = k;
                // In "x- -  " step 0 has two ties: its own mark and that of step 1 are '-', that
                // of step 2 is blank. With a gate duration of 0.5 this lasts 2.5 units. The limit
                // on ties ends the loop when every step is tied, where the wrap would otherwise go
                // round for ever.
                while (ties < stepCount) {
                    if (lane->size() <= 2 * step + 1 || (*lane)[2 * step + 1] != '-')
                        break;
                    ++ties;
                    ++step;
                    if (static_cast<double>(step) >= stepCount)
                        step = 0;
                }
                requested[e] = true;
                tied[e] = ties;
            }
        }
        for (int32_t e = 0; e < envelopeCount; ++e)
            if (requested[e])
                triggerEnvelope(e, tied[e], samplesPerTick);
        // Follows the triggers, but a trigger leaves the envelope's value as it is, so a new
        // attack first shows in the coefficients one segment later.
        updateLadder();
    }

    // An input that is not a number or infinite would keep the recursions
    // silent for ever: start them afresh.
    bool finite = true;
    // The output is a sufficient test for the ladder and the DC blocker: a NaN stays in their
    // feedback, and multiplying by the gain, even a gain of 0, keeps it a NaN.
    for (int32_t j = 0; j < n; ++j)
        finite = finite && std::isfinite(o[j]);
    if (!finite) {
        ladder_.clear();
        dcInput_ = dcOutput_ = 0.0f;
    }
    // The followers need their own test, because the mixers clamp a NaN or infinite sum to a
    // finite value and the output would not show it.
    for (EnvelopeFollower& follower : followers_)
        if (!std::isfinite(follower.output))
            follower.clear();
}

namespace {

// The four counts are the same ones that the constructor passes to SignalProcessor; change them
// together.
ContraptionRegistration<VudevIzavSP> registration("Filters.VudevIzav", {2, 1, 0, 0});

} // namespace
