/*
 * Renders either a sine or noise at a smoothed level and reports each block's peak. A frequency
 * change gives the oscillator a new step, which in turn needs a matching table of turns, shared if
 * one can be had and owned otherwise. Both waveforms advance the same smoother, so a level glide
 * carries on across a switch. A settled level takes a shorter path in which the sine is scaled as
 * it is rendered.
 */
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/Contraptions/SignalGenerators/SharedSineSteps.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Utility/MinimalStandardRandom.h"
#include "Portable/dsp/SignalVector.h"

namespace {

// The amplitude smoother's period: a 20 Hz one-pole.
constexpr double smootherPeriod = 0.05;

// Noise values: (seed - 1) / (2^31 - 2) onto [offset, offset + scale].
constexpr double noiseOffset = -1.0;
constexpr double noiseScale = 2.0;

} // namespace

TestGenSP::TestGenSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 0, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    amplitude_.initValue(0.0);
    frequency_.initValue(440.0);
    waveform_.initValue(sine);
    // The step comes first: takeSteps looks for a table by the oscillator's k1 and k2.
    sine_.setFrequency(440.0, sampleRate_);
    takeSteps();
    smoother_.initialise(smootherPeriod, sampleRate_, 0.0);
}

TestGenSP::~TestGenSP()
{
    // Without this the table's holder count would never return to 0 and its slot could not be
    // prepared for another step.
    sharedsinesteps::release(sharedSteps_);
}

void TestGenSP::takeSteps()
{
    // Released before acquiring, so that a table this generator held alone counts as free and can
    // be reused for the new step even when the others are taken.
    sharedsinesteps::release(sharedSteps_);
    sharedSteps_ = sharedsinesteps::acquire(sine_);
    // The own table is prepared only on this path; while a shared one is held its contents may
    // belong to an earlier step.
    if (sharedSteps_ == nullptr)
        ownSteps_.prepare(sine_);
}

void TestGenSP::initPropertyTable()
{
    static ScalarPropertyTraits amplitude("Amplitude", 0, 0.0, maximumAmplitude_, &gainUnit, &linearScale);
    static ScalarPropertyTraits frequency("Frequency", 0, minimumFrequency_, maximumFrequency_,
                                          &pitchableFrequencyUnit, &linearScale);
    static ScalarPropertyTraits waveform("Waveform", 0, noise, sine, &intNoUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&TestGenSP::amplitude_>(amplitude);
        t.bindMember<&TestGenSP::frequency_>(frequency);
        t.bindMember<&TestGenSP::waveform_>(waveform);
    });
    rep_.install(*this, table);
}

void TestGenSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    smoother_.setPeriod(smootherPeriod, sampleRate);
    // Puts the seen counter one behind, so the next takeChange reports a change although the value
    // is the same, and process recomputes the step at the new rate.
    frequency_.setSeenCounter(frequency_.changeCounter() - 1);
}

bool TestGenSP::reportsOutputPeaks() const
{
    return true;
}

void TestGenSP::process(const ProcessIo& io)
{
    float* out = *io.output(0);
    const int32_t n = SignalVector::currentVectorLength();
    if (amplitude_.takeChange())
        smoother_.target_ = clampedParameter(amplitude_.value(), 0.0, maximumAmplitude_);
    // A value other than noise plays the sine, including one outside the enum.
    if (waveform_.value() != noise) {
        if (frequency_.takeChange()) {
            sine_.setFrequency(clampedParameter(frequency_.value(), minimumFrequency_, maximumFrequency_),
                               sampleRate_);
            takeSteps();
        }
        // The level's glide: a level its next step leaves as it is stays
        // there (the usual case, once a glide has settled), and the sine
        // is scaled as it is rendered.
        const RotatingSineSteps& steps = sharedSteps_ != nullptr ? *sharedSteps_ : ownSteps_;
        double level = smoother_.value_;
        // The amount the smoother adds per sample. With level and target both 0 the test below
        // holds at once, so a silent generator takes the constant-level path.
        const double target = smoother_.target_ * smoother_.gain_;
        const double pole = smoother_.coefficient_;
        if (target + level * pole == level) {
            // The kernel finds the peak as it writes.
            io.reportOutputPeak(0, sine_.renderBlock(steps, level, n, out));
        } else {
            // Sized for the longest vector; n must not exceed it.
            float sines[SignalVector::maxVectorLength_];
            sine_.renderBlock(steps, n, sines);
            for (int32_t i = 0; i < n; ++i) {
                level = target + level * pole;
                // Multiplies the float sample in double and rounds once, as the scaled renderBlock
                // does, so both paths agree at the same level.
                out[i] = static_cast<float>(level * sines[i]);
            }
            // The level moved within the block, so the peak has to be taken from the scaled
            // output.
            io.reportOutputPeak(0, signalVectorPeak(out, n));
        }
        // Stored before the flush, which works on the smoother's own value.
        smoother_.value_ = level;
        smoother_.flushTinyValue();
    } else {
        for (int32_t i = 0; i < n; ++i) {
            // Seed 1 maps to -1 and seed 1073741824 to 0.
            const int32_t seed = minimalStandardRandom();
            out[i] = static_cast<float>((seed - 1) * 4.656612877414201e-10 * noiseScale + noiseOffset);
        }
        smoother_.applyTo(out, out);
        io.reportOutputPeak(0, signalVectorPeak(out, n));
    }
}

namespace {

ContraptionRegistration<TestGenSP> registration("Signal Generators.TestGen", {0, 1, 0, 0});

} // namespace
