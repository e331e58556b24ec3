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
#include <utility>

namespace {

// Every centre, cutoff and bandwidth is held below this share of the sample
// rate: at or above half the rate the sections' formulas turn unstable (an
// 18 kHz high shelf at 32 kHz would ring up without bound).
constexpr double nyquistGuard = 0.49;

} // namespace

MParaEQSP::MParaEQSP(const char* typeName, ContraptionContext* context) : MParaEQSP(1, typeName, context) {}

MParaEQSP::MParaEQSP(int32_t channelCount, const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, channelCount, channelCount, 0, 0), channelCount_(channelCount),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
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
}

void MParaEQSP::initPropertyTable()
{
    static const LogScale highShelfScale(minimumHighShelfCutoff_, maximumHighShelfCutoff_);
    static const LogScale centreScale(minimumCentreFrequency_, maximumCentreFrequency_);
    static const LogScale bandwidthScale(minimumBandwidth_, maximumBandwidth_);
    static const LogScale lowShelfScale(minimumLowShelfCutoff_, maximumLowShelfCutoff_);
    static ScalarPropertyTraits hsCutoff("HSCutoffFrequency", 0, minimumHighShelfCutoff_,
                                         maximumHighShelfCutoff_, &pitchableFrequencyUnit, &highShelfScale);
    static ScalarPropertyTraits hsGain("HSGain", 0, minimumGain_, maximumGain_, &decibelUnit, &linearScale);
    static ScalarPropertyTraits bp1Centre("BP1CenterFrequency", 0, minimumCentreFrequency_,
                                          maximumCentreFrequency_, &pitchableFrequencyUnit, &centreScale);
    static ScalarPropertyTraits bp1Bandwidth("BP1Bandwidth", 0, minimumBandwidth_, maximumBandwidth_,
                                             &pitchableFrequencyUnit, &bandwidthScale);
    static ScalarPropertyTraits bp1Gain("BP1Gain", 0, minimumGain_, maximumGain_, &decibelUnit, &linearScale);
    static ScalarPropertyTraits bp2Centre("BP2CenterFrequency", 0, minimumCentreFrequency_,
                                          maximumCentreFrequency_, &pitchableFrequencyUnit, &centreScale);
    static ScalarPropertyTraits bp2Bandwidth("BP2Bandwidth", 0, minimumBandwidth_, maximumBandwidth_,
                                             &pitchableFrequencyUnit, &bandwidthScale);
    static ScalarPropertyTraits bp2Gain("BP2Gain", 0, minimumGain_, maximumGain_, &decibelUnit, &linearScale);
    static ScalarPropertyTraits lsCutoff("LSCutoffFrequency", 0, minimumLowShelfCutoff_,
                                         maximumLowShelfCutoff_, &pitchableFrequencyUnit, &lowShelfScale);
    static ScalarPropertyTraits lsGain("LSGain", 0, minimumGain_, maximumGain_, &decibelUnit, &linearScale);
    // One table for both forms.
    static StaticPropertyTable table;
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
    sampleRate_ = sampleRate;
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

double MParaEQSP::frequency(const DoubleProperty& property, double minimum, double maximum) const
{
    return std::min(clampedParameter(property.value(), minimum, maximum), nyquistGuard * sampleRate_);
}

void MParaEQSP::updateSections()
{
    const double rate = sampleRate_;
    auto each = [this](auto apply) {
        for (int32_t c = 0; c < channelCount_; ++c)
            apply(channels_[static_cast<std::size_t>(c)]);
    };
    auto gain = [](const DoubleProperty& property) {
        return clampedParameter(property.value(), minimumGain_, maximumGain_);
    };

    if (bp1CenterFrequency_.takeChange()) {
        const double f = frequency(bp1CenterFrequency_, minimumCentreFrequency_, maximumCentreFrequency_);
        each([&](Channel& channel) { channel.band1.setCentreFrequency(f, rate); });
    }
    if (bp1Bandwidth_.takeChange()) {
        const double b = frequency(bp1Bandwidth_, minimumBandwidth_, maximumBandwidth_);
        each([&](Channel& channel) { channel.band1.setBandwidth(b, rate); });
    }
    if (bp1Gain_.takeChange()) {
        const double g = gain(bp1Gain_);
        each([&](Channel& channel) { channel.band1.setGain(g); });
    }
    if (bp2CenterFrequency_.takeChange()) {
        const double f = frequency(bp2CenterFrequency_, minimumCentreFrequency_, maximumCentreFrequency_);
        each([&](Channel& channel) { channel.band2.setCentreFrequency(f, rate); });
    }
    if (bp2Bandwidth_.takeChange()) {
        const double b = frequency(bp2Bandwidth_, minimumBandwidth_, maximumBandwidth_);
        each([&](Channel& channel) { channel.band2.setBandwidth(b, rate); });
    }
    if (bp2Gain_.takeChange()) {
        const double g = gain(bp2Gain_);
        each([&](Channel& channel) { channel.band2.setGain(g); });
    }
    if (lsCutoffFrequency_.takeChange()) {
        const double f = frequency(lsCutoffFrequency_, minimumLowShelfCutoff_, maximumLowShelfCutoff_);
        each([&](Channel& channel) { channel.lowShelf.setCutoffFrequency(f, rate); });
    }
    if (lsGain_.takeChange()) {
        const double g = gain(lsGain_);
        each([&](Channel& channel) { channel.lowShelf.setGain(g); });
    }
    if (hsCutoffFrequency_.takeChange()) {
        const double f = frequency(hsCutoffFrequency_, minimumHighShelfCutoff_, maximumHighShelfCutoff_);
        each([&](Channel& channel) { channel.highShelf.setCutoffFrequency(f, rate); });
    }
    if (hsGain_.takeChange()) {
        const double g = gain(hsGain_);
        each([&](Channel& channel) { channel.highShelf.setGain(g); });
    }
}

namespace {

// The sections that run, one bit each; a section without its bit passes its
// samples through (it is flat and its state already says so: a flat band,
// the common case, costs nothing).
enum RunningSections : unsigned
{
    highShelfRuns = 1,
    lowShelfRuns = 2,
    band1Runs = 4,
    band2Runs = 8,
    allSectionsRun = 15,
};

// A section that passes its samples through keeps only its last two inputs
// (as its last two outputs too), so only the block's last two samples need
// to move its state on: the earlier ones pass untouched (tracked false).
template <bool runs, bool tracked, typename Runner>
[[gnu::always_inline]] inline double runOrPass(Runner& runner, double x)
{
    if constexpr (runs)
        return runner(x);
    else if constexpr (tracked)
        return runner.passThrough(x);
    else
        return x;
}

// Every section of count channels over n samples, sample by sample: the
// sections' recurrences (and the channels') overlap instead of each waiting
// on its own previous output in turn. The samples are those of running each
// section over the block in turn. With noisy, the input of the one channel
// first gets its noise, drawn sample by sample as fillDenormalNoise would.
// The sections without their bit in running pass their samples through.
template <int32_t count, bool noisy, unsigned running>
[[gnu::always_inline]] inline void runSections(std::array<MParaEQSP::Channel, 2>& channels,
                                               const float* const* inputs, float* const* outputs, int32_t n)
{
    static_assert(!noisy || count == 1, "the noise of one channel is drawn before the next");
    struct Runners
    {
        explicit Runners(const MParaEQSP::Channel& channel)
            : dcBlocker(channel.dcBlocker), highShelf(channel.highShelf), lowShelf(channel.lowShelf),
              band1(channel.band1), band2(channel.band2)
        {
        }
        DcBlocker::Runner dcBlocker;
        ShelfEqSection::Runner highShelf;
        ShelfEqSection::Runner lowShelf;
        PeakingEqSection::Runner band1;
        PeakingEqSection::Runner band2;
    };
    auto make = [&]<std::size_t... c>(std::index_sequence<c...>)
    {
        return std::array<Runners, count>{Runners(channels[c])...};
    };
    std::array<Runners, count> runners = make(std::make_index_sequence<count>{});
    auto sample = [&]<bool tracked>(int32_t i) {
        for (int32_t c = 0; c < count; ++c) {
            Runners& r = runners[static_cast<std::size_t>(c)];
            float x = inputs[c][i];
            if constexpr (noisy)
                x = nextDenormalNoise() + x;
            double y = r.dcBlocker(x);
            y = runOrPass<(running & highShelfRuns) != 0, tracked>(r.highShelf, y);
            y = runOrPass<(running & lowShelfRuns) != 0, tracked>(r.lowShelf, y);
            y = runOrPass<(running & band1Runs) != 0, tracked>(r.band1, y);
            y = runOrPass<(running & band2Runs) != 0, tracked>(r.band2, y);
            outputs[c][i] = static_cast<float>(y);
        }
    };
    int32_t i = 0;
    if constexpr (running != allSectionsRun)
        for (; i < n - 2; ++i)
            sample.template operator()<false>(i);
    for (; i < n; ++i)
        sample.template operator()<true>(i);
    for (int32_t c = 0; c < count; ++c) {
        MParaEQSP::Channel& channel = channels[static_cast<std::size_t>(c)];
        const Runners& r = runners[static_cast<std::size_t>(c)];
        r.dcBlocker.storeTo(channel.dcBlocker);
        r.highShelf.storeTo(channel.highShelf);
        r.lowShelf.storeTo(channel.lowShelf);
        r.band1.storeTo(channel.band1);
        r.band2.storeTo(channel.band2);
    }
}

// runSections with the running sections chosen once per block.
template <int32_t count, bool noisy>
[[gnu::always_inline]] inline void
runChosenSections(unsigned running, std::array<MParaEQSP::Channel, 2>& channels, const float* const* inputs,
                  float* const* outputs, int32_t n)
{
    [&]<unsigned... choice>(std::integer_sequence<unsigned, choice...>)
    {
        static_cast<void>(
            ((running == choice ? (runSections<count, noisy, choice>(channels, inputs, outputs, n), true)
                                : false) ||
             ...));
    }
    (std::make_integer_sequence<unsigned, allSectionsRun + 1>{});
}

// The sections of the first count channels that must run: each that does
// not pass its input through on some channel.
unsigned runningSections(const std::array<MParaEQSP::Channel, 2>& channels, int32_t count)
{
    unsigned running = 0;
    for (int32_t c = 0; c < count; ++c) {
        const MParaEQSP::Channel& channel = channels[static_cast<std::size_t>(c)];
        running |= (passesInputThrough(channel.highShelf) ? 0u : highShelfRuns) |
                   (passesInputThrough(channel.lowShelf) ? 0u : lowShelfRuns) |
                   (passesInputThrough(channel.band1) ? 0u : band1Runs) |
                   (passesInputThrough(channel.band2) ? 0u : band2Runs);
    }
    return running;
}

// The mono form, the common one, also built for processors with 32 vector
// registers, where the sections' coefficients and state stay in registers.
// This file is compiled without contraction into fused multiply-adds (see
// CMakeLists.txt), so both versions compute the same samples.
// The resolver that picks a version runs while the program is being
// relocated, before the thread sanitizer's runtime has started, and its
// instrumented entry would end the program there: a thread-sanitizer build
// keeps the default version only.
#if defined(__SANITIZE_THREAD__)
#define VL_MONO_SECTIONS_VERSIONS
#else
#define VL_MONO_SECTIONS_VERSIONS __attribute__((target_clones("default", "arch=x86-64-v4")))
#endif
VL_MONO_SECTIONS_VERSIONS void runMonoSections(std::array<MParaEQSP::Channel, 2>& channels,
                                               const float* input, float* output, int32_t n)
{
    const float* const inputs[1] = {input};
    float* const outputs[1] = {output};
    runChosenSections<1, true>(runningSections(channels, 1), channels, inputs, outputs, n);
}

} // namespace

void MParaEQSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    // The noise generator is shared, so the order of its draws is part of
    // the output: the noise of every channel comes first, channel by
    // channel, then the inputs are added, then the sections run.
    if (channelCount_ == 2) {
        for (int32_t c = 0; c < channelCount_; ++c)
            fillDenormalNoise(*io.output(c));
        for (int32_t c = 0; c < channelCount_; ++c)
            addSignalVector(*io.input(c), *io.output(c));
        float* const outputs[2] = {*io.output(0), *io.output(1)};
        if (outputs[0] != outputs[1]) {
            runChosenSections<2, false>(runningSections(channels_, 2), channels_, outputs, outputs, n);
        } else {
            // Both outlets unconnected write the one null sink: each section
            // in turn over it, as ever.
            for (Channel& channel : channels_)
                channel.dcBlocker.process(n, outputs[0], outputs[0]);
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
        runMonoSections(channels_, *io.input(0), *io.output(0), n);
    }

    for (int32_t c = 0; c < channelCount_; ++c) {
        if (!blockIsFinite(*io.output(c), n)) {
            Channel& channel = channels_[static_cast<std::size_t>(c)];
            channel.dcBlocker = DcBlocker{};
            channel.highShelf.clearState();
            channel.lowShelf.clearState();
            channel.band1.clearState();
            channel.band2.clearState();
        }
    }
}

namespace {

ContraptionRegistration<MParaEQSP> registration("Filters.MParaEQ", {1, 1, 0, 0});

} // namespace
