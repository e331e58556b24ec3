/*
 * Turns ten property values into filter settings and runs one or two channels through a DC blocker
 * and four equaliser sections. Written values wait behind change counters until updateParameters
 * or setSampleRate calls updateSections, which clamps each changed value, hands it to the matching
 * section of the channels in use and then renews the stored block weights. The audio path,
 * process, adds noise to the input, runs each channel in place with those weights, and ends with a
 * pass that silences a block gone non-finite and reports the outlet's peak. Coefficients and
 * weights must agree, so a setter call has to be followed by updateWeights before the next block.
 */
#include "Portable/Contraptions/Filters/MParaEQSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/BlockScans.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>

namespace {

// Every centre, cutoff and bandwidth is held below this share of the sample
// rate: at or above half the rate the sections' formulas turn unstable (an
// 18 kHz high shelf at 32 kHz would ring up without bound).
constexpr double nyquistGuard = 0.49;

} // namespace

// The public form is mono: channels_[1] still exists, but it receives no settings and is not run.
MParaEQSP::MParaEQSP(const char* typeName, ContraptionContext* context) : MParaEQSP(1, typeName, context) {}

MParaEQSP::MParaEQSP(int32_t channelCount, const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, channelCount, channelCount, 0, 0), channelCount_(channelCount),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    // All four gains start at 0 dB, so once the first update has applied them the sections are
    // flat and, with no signal history yet, can pass their blocks through.
    hsCutoffFrequency_.initValue(10000.0);
    hsGain_.initValue(0.0);
    bp1CenterFrequency_.initValue(1000.0);
    bp1Bandwidth_.initValue(20.0);
    bp1Gain_.initValue(0.0);
    bp2CenterFrequency_.initValue(500.0);
    bp2Bandwidth_.initValue(20.0);
    bp2Gain_.initValue(0.0);
    lsCutoffFrequency_.initValue(100.0);
    lsGain_.initValue(0.0);
    // Gives a block that runs before the first parameter update weights that match the sections'
    // starting coefficients.
    updateWeights();
}

void MParaEQSP::initPropertyTable()
{
    // The scales, traits and table are function-local statics, built on the first call and shared
    // by later instances. The traits take the scales by address, so the scales must live as long
    // as they do.
    static const LogScale highShelfScale(minimumHighShelfCutoff_, maximumHighShelfCutoff_);
    static const LogScale centreScale(minimumCentreFrequency_, maximumCentreFrequency_);
    static const LogScale bandwidthScale(minimumBandwidth_, maximumBandwidth_);
    static const LogScale lowShelfScale(minimumLowShelfCutoff_, maximumLowShelfCutoff_);
    // Each of the ten properties carries marksWrites; updatesOnMarkedWritesOnly depends on that.
    static ScalarPropertyTraits hsCutoff("HSCutoffFrequency", PropertyTraits::marksWrites,
                                         minimumHighShelfCutoff_, maximumHighShelfCutoff_,
                                         &pitchableFrequencyUnit, &highShelfScale);
    // Gains take the linear scale because decibels are already logarithmic; the frequencies and
    // bandwidths get their even ratios from a LogScale instead.
    static ScalarPropertyTraits hsGain("HSGain", PropertyTraits::marksWrites, minimumGain_, maximumGain_,
                                       &decibelUnit, &linearScale);
    static ScalarPropertyTraits bp1Centre("BP1CenterFrequency", PropertyTraits::marksWrites,
                                          minimumCentreFrequency_, maximumCentreFrequency_,
                                          &pitchableFrequencyUnit, &centreScale);
    static ScalarPropertyTraits bp1Bandwidth("BP1Bandwidth", PropertyTraits::marksWrites, minimumBandwidth_,
                                             maximumBandwidth_, &pitchableFrequencyUnit, &bandwidthScale);
    static ScalarPropertyTraits bp1Gain("BP1Gain", PropertyTraits::marksWrites, minimumGain_, maximumGain_,
                                        &decibelUnit, &linearScale);
    static ScalarPropertyTraits bp2Centre("BP2CenterFrequency", PropertyTraits::marksWrites,
                                          minimumCentreFrequency_, maximumCentreFrequency_,
                                          &pitchableFrequencyUnit, &centreScale);
    static ScalarPropertyTraits bp2Bandwidth("BP2Bandwidth", PropertyTraits::marksWrites, minimumBandwidth_,
                                             maximumBandwidth_, &pitchableFrequencyUnit, &bandwidthScale);
    static ScalarPropertyTraits bp2Gain("BP2Gain", PropertyTraits::marksWrites, minimumGain_, maximumGain_,
                                        &decibelUnit, &linearScale);
    static ScalarPropertyTraits lsCutoff("LSCutoffFrequency", PropertyTraits::marksWrites,
                                         minimumLowShelfCutoff_, maximumLowShelfCutoff_,
                                         &pitchableFrequencyUnit, &lowShelfScale);
    static ScalarPropertyTraits lsGain("LSGain", PropertyTraits::marksWrites, minimumGain_, maximumGain_,
                                       &decibelUnit, &linearScale);
    // One table for both forms.
    static StaticPropertyTable table;
    // Members are bound by pointer to member, not by address, so one table fits any instance. The
    // traits are statics, so the lambda needs no capture.
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&MParaEQSP::hsCutoffFrequency_>(hsCutoff);
        t.bindMember<&MParaEQSP::hsGain_>(hsGain);
        t.bindMember<&MParaEQSP::bp1CenterFrequency_>(bp1Centre);
        t.bindMember<&MParaEQSP::bp1Bandwidth_>(bp1Bandwidth);
        t.bindMember<&MParaEQSP::bp1Gain_>(bp1Gain);
        t.bindMember<&MParaEQSP::bp2CenterFrequency_>(bp2Centre);
        t.bindMember<&MParaEQSP::bp2Bandwidth_>(bp2Bandwidth);
        t.bindMember<&MParaEQSP::bp2Gain_>(bp2Gain);
        t.bindMember<&MParaEQSP::lsCutoffFrequency_>(lsCutoff);
        t.bindMember<&MParaEQSP::lsGain_>(lsGain);
    });
    rep_.install(*this, table);
}

void MParaEQSP::setSampleRate(double sampleRate)
{
    // The rate is stored first because frequency and updateSections both read it.
    sampleRate_ = sampleRate;
    // Putting the seen counter one behind the change counter makes takeChange report a change
    // although no value was written. This is needed because the same 1000 Hz centre gives
    // different coefficients at 44100 and at 48000 Hz. The gains do not depend on the rate and
    // simply come out the same again.
    for (DoubleProperty* property :
         {&hsCutoffFrequency_, &hsGain_, &bp1CenterFrequency_, &bp1Bandwidth_, &bp1Gain_,
          &bp2CenterFrequency_, &bp2Bandwidth_, &bp2Gain_, &lsCutoffFrequency_, &lsGain_})
        property->setSeenCounter(property->changeCounter() - 1);
    updateSections();
}

void MParaEQSP::updateParameters()
{
    updateSections();
}

bool MParaEQSP::updatesOnMarkedWritesOnly() const
{
    // A property added without marksWrites would break this promise: its write could go by without
    // an update, leaving the section on its old coefficients.
    return true;
}

bool MParaEQSP::reportsOutputPeaks() const
{
    return true;
}

double MParaEQSP::frequency(const DoubleProperty& property, double minimum, double maximum) const
{
    // The cap comes after the clamp, so it wins even over the minimum: at a rate of 1000 Hz a high
    // shelf asked for 500 Hz gets 490.
    return std::min(clampedParameter(property.value(), minimum, maximum), nyquistGuard * sampleRate_);
}

void MParaEQSP::updateSections()
{
    const double rate = sampleRate_;
    // Callers work out the value once and pass it in, so both stereo channels receive identical
    // settings.
    auto each = [this](auto apply) {
        for (int32_t c = 0; c < channelCount_; ++c)
            apply(channels_[static_cast<std::size_t>(c)]);
    };
    auto gain = [](const DoubleProperty& property) {
        return clampedParameter(property.value(), minimumGain_, maximumGain_);
    };
    bool changed = false;

    // takeChange also marks the change as seen, so each property is asked once per update. Each
    // setter recomputes the band from its new value and the stored other two, so when several
    // change together the last call leaves a complete set. The signal history is not touched, and
    // the filter rings on across the change.
    if (bp1CenterFrequency_.takeChange()) {
        changed = true;
        const double f = frequency(bp1CenterFrequency_, minimumCentreFrequency_, maximumCentreFrequency_);
        each([&](Channel& channel) { channel.band1.setCentreFrequency(f, rate); });
    }
    if (bp1Bandwidth_.takeChange()) {
        changed = true;
        // The bandwidth needs the cap too, since it enters a tangent that has its pole at half the
        // rate. With a maximum of 2000 Hz the cap acts only at rates below about 4082 Hz.
        const double b = frequency(bp1Bandwidth_, minimumBandwidth_, maximumBandwidth_);
        each([&](Channel& channel) { channel.band1.setBandwidth(b, rate); });
    }
    if (bp1Gain_.takeChange()) {
        changed = true;
        const double g = gain(bp1Gain_);
        each([&](Channel& channel) { channel.band1.setGain(g); });
    }
    if (bp2CenterFrequency_.takeChange()) {
        changed = true;
        const double f = frequency(bp2CenterFrequency_, minimumCentreFrequency_, maximumCentreFrequency_);
        each([&](Channel& channel) { channel.band2.setCentreFrequency(f, rate); });
    }
    if (bp2Bandwidth_.takeChange()) {
        changed = true;
        const double b = frequency(bp2Bandwidth_, minimumBandwidth_, maximumBandwidth_);
        each([&](Channel& channel) { channel.band2.setBandwidth(b, rate); });
    }
    if (bp2Gain_.takeChange()) {
        changed = true;
        const double g = gain(bp2Gain_);
        each([&](Channel& channel) { channel.band2.setGain(g); });
    }
    if (lsCutoffFrequency_.takeChange()) {
        changed = true;
        const double f = frequency(lsCutoffFrequency_, minimumLowShelfCutoff_, maximumLowShelfCutoff_);
        each([&](Channel& channel) { channel.lowShelf.setCutoffFrequency(f, rate); });
    }
    if (lsGain_.takeChange()) {
        changed = true;
        const double g = gain(lsGain_);
        each([&](Channel& channel) { channel.lowShelf.setGain(g); });
    }
    if (hsCutoffFrequency_.takeChange()) {
        changed = true;
        // At 32000 Hz the cap is 15680, so a cutoff of 18000 is lowered to that; at 44100 Hz the
        // cap is 21609 and 18000 stands.
        const double f = frequency(hsCutoffFrequency_, minimumHighShelfCutoff_, maximumHighShelfCutoff_);
        each([&](Channel& channel) { channel.highShelf.setCutoffFrequency(f, rate); });
    }
    if (hsGain_.takeChange()) {
        changed = true;
        const double g = gain(hsGain_);
        each([&](Channel& channel) { channel.highShelf.setGain(g); });
    }
    // Done once after all the setters, however many properties changed. Without it runSections
    // would pair new coefficients with old weights.
    if (changed)
        updateWeights();
}

void MParaEQSP::updateWeights()
{
    // The order here is the index order that runSections uses; change both together.
    for (Channel& channel : channels_)
        channel.weights = {channel.highShelf.weights(), channel.lowShelf.weights(), channel.band1.weights(),
                           channel.band2.weights()};
}

namespace {

// One channel's sections over a block in place, eight samples at a time. A
// flat section whose state says so passes its samples through (a flat band,
// the common case, costs nothing): it would give back each sample within
// float rounding, so to the bit.
void runSections(MParaEQSP::Channel& channel, int32_t n, float* samples)
{
    // A section just set to 0 dB may still be ringing from its former gain. It then keeps running
    // until its last two outputs equal its last two inputs, and only after that are its blocks
    // passed through.
    auto run = [&](auto& section, const recurrencekernels::SecondOrderWeights& weights) {
        if (passesInputThrough(section))
            passBlockThrough(section, n, samples);
        else
            section.processBlock(n, samples, weights);
    };
    run(channel.highShelf, channel.weights[0]);
    run(channel.lowShelf, channel.weights[1]);
    run(channel.band1, channel.weights[2]);
    run(channel.band2, channel.weights[3]);
}

// The blocker, then the sections, in place.
void runChannel(MParaEQSP::Channel& channel, int32_t n, float* samples)
{
    channel.dcBlocker.processBlock(n, samples, samples);
    runSections(channel, n, samples);
}

// The same over input + noise into samples, the sum taken by the blocker.
void runChannel(MParaEQSP::Channel& channel, int32_t n, const float* input, const float* noise,
                float* samples)
{
    channel.dcBlocker.processBlock(n, input, noise, samples);
    runSections(channel, n, samples);
}

} // namespace

void MParaEQSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    // The noise generator is shared, so the order of its draws is part of
    // the output: the noise of every channel comes first, channel by
    // channel, then the inputs are added, then the sections run.
    if (channelCount_ == 2) {
        // The noise is written straight into the outlet buffers, and the inputs are then added on
        // top of it.
        for (int32_t c = 0; c < channelCount_; ++c)
            fillDenormalNoise(*io.output(c));
        for (int32_t c = 0; c < channelCount_; ++c)
            addSignalVector(*io.input(c), *io.output(c));
        float* const outputs[2] = {*io.output(0), *io.output(1)};
        // With separate buffers the channels do not affect each other, so each can run its whole
        // chain before the next starts.
        if (outputs[0] != outputs[1]) {
            for (int32_t c = 0; c < channelCount_; ++c)
                runChannel(channels_[static_cast<std::size_t>(c)], n, outputs[c]);
        } else {
            // Both outlets unconnected write the one null sink: each section
            // in turn over it, as ever.
            for (Channel& channel : channels_)
                channel.dcBlocker.process(n, outputs[0], outputs[0]);
            // These calls go sample by sample through every section, flat or not, and do not use
            // the stored weights.
            for (Channel& channel : channels_)
                channel.highShelf.process(n, outputs[0]);
            for (Channel& channel : channels_)
                channel.lowShelf.process(n, outputs[0]);
            for (Channel& channel : channels_)
                channel.band1.process(n, outputs[0]);
            for (Channel& channel : channels_)
                channel.band2.process(n, outputs[0]);
        }
    } else {
        // The input may share the output's buffer: the noise is drawn aside.
        float noise[SignalVector::maxVectorLength_];
        // The array has the largest vector length and lies on the stack, so nothing is allocated;
        // n samples of it are used.
        drawDenormalNoise(n, noise);
        runChannel(channels_[0], n, *io.input(0), noise, *io.output(0));
    }

    // Sections whose settings leap about fast enough can ring up past any
    // float: such a block goes out as silence, not as infinities and NaNs
    // for whatever follows to play or carry on, and the sections start
    // afresh. The same pass finds the peak that the outlet's meter takes.
    for (int32_t c = 0; c < channelCount_; ++c) {
        float* const out = *io.output(c);
        float peak = n > 0 ? blockFinitePeak(out, n) : signalVectorPeak(out, 0);
        // A true peak is a magnitude and cannot be negative, so a negative result is free to mark
        // a block holding an infinity or a NaN.
        if (peak < 0.0f) {
            fillSignalVector(out, 0.0f);
            peak = 0.0f;
            Channel& channel = channels_[static_cast<std::size_t>(c)];
            // The recurrences feed on their own past outputs, so a NaN left in the state would
            // spoil every later block even after the input recovered.
            channel.dcBlocker = DcBlocker{};
            // clearState zeroes the history alone. Coefficients stay as they are, so the weights
            // still match and no update is needed.
            channel.highShelf.clearState();
            channel.lowShelf.clearState();
            channel.band1.clearState();
            channel.band2.clearState();
        }
        // A silenced block reports 0, in agreement with the samples that now leave the outlet.
        io.reportOutputPeak(c, peak);
    }
}

namespace {

// The four figures match what the mono constructor hands to SignalProcessor: one inlet, one outlet
// and two zeros.
ContraptionRegistration<MParaEQSP> registration("Filters.MParaEQ", {1, 1, 0, 0});

} // namespace
