// The evaluation schedule's cost per contraption and block, against Pure
// Data's cost per object and block, in one run pinned to one core (the
// process pins itself; the Pd processes it starts inherit the pinning).
//
// First, Google Benchmark runs one block (the control period's parameter
// update and the run) through compiled chains of 10, 100 and 1000 gain
// contraptions, and of contraptions that do nothing: the latter measures the
// schedule's own overhead (dispatch, meters, parameter updates).
//
// Then the comparison: 60 s at 48 kHz (45,000 blocks of 64 frames) rendered
// as export does, with every meter updated, through a sine source, a chain
// of N gain contraptions at 0.999 and the sound output; the same patch in Pd
// ([osc~ 440] -> N x [*~ 0.999] -> [dac~], `pd -batch`, timed by [realtime]
// from DSP on to the end); and a plain loop that multiplies 64 floats in
// place N times per block. Each figure is the time at N less the time at
// N = 0, over N x 45,000: nanoseconds per contraption, object or multiply
// per block. Every time is the best of several runs.

#include "Portable/PatchCore/EndpointList.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingGraphObserver.h"
#include "Portable/PatchCore/SequentialGraphEvaluationCompiler.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/PatchCore/SequentialGraphEvaluationScheduleConsumer.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/ScopedAudioFloatingPointMode.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/SignalVectorKernels.h"

#include "Support/PureDataPeer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double sampleRate = 48000.0;
constexpr int32_t blockLength = 64;
constexpr int32_t renderBlocks = 45000; // 60 s at 48 kHz
constexpr float chainGain = 0.999f;     // 0.5 would underflow past ~126 stages
constexpr int32_t repeats = 5;

// The gain contraption: one "Gain" property, read when its change counter
// moved, applied in one pass.
class GainSP : public SignalProcessor
{
public:
    GainSP() : SignalProcessor("Gain", nullptr, 1, 1, 0, 0) { gain_.initValue(1.0); }

    void initPropertyTable() override
    {
        static ScalarPropertyTraits gainTraits("Gain", 0, 0.0, 4.0, &gainUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) { t.bindMember<&GainSP::gain_>(gainTraits); });
        rep_.install(*this, table);
    }
    void updateParameters() override
    {
        if (gain_.takeChange())
            factor_ = static_cast<float>(gain_.value());
    }
    void process(const ProcessIo& io) override
    {
        scaleSignalVectorInto(*io.input(0), *io.output(0), factor_);
    }

    DoubleProperty gain_;

private:
    float factor_ = 1.0f;
    StaticPropertyTableRep rep_;
};

class NoOpSP : public SignalProcessor
{
public:
    NoOpSP(int32_t inlets, int32_t outlets) : SignalProcessor("NoOp", nullptr, inlets, outlets, 0, 0) {}
    void process(const ProcessIo&) override {}
};

// A 440 Hz sine from a rotating phasor.
class SineSP : public SignalProcessor
{
public:
    SineSP() : SignalProcessor("Sine", nullptr, 0, 1, 0, 0) {}
    void process(const ProcessIo& io) override
    {
        float* out = *io.output(0);
        const int32_t n = SignalVector::currentVectorLength();
        for (int32_t i = 0; i < n; ++i) {
            out[i] = static_cast<float>(im_);
            const double re = re_ * cos_ - im_ * sin_;
            im_ = re_ * sin_ + im_ * cos_;
            re_ = re;
        }
        const double norm = 1.0 / std::sqrt(re_ * re_ + im_ * im_);
        re_ *= norm;
        im_ *= norm;
    }

private:
    const double cos_ = std::cos(2.0 * M_PI * 440.0 / sampleRate);
    const double sin_ = std::sin(2.0 * M_PI * 440.0 / sampleRate);
    double re_ = 1.0;
    double im_ = 0.0;
};

// Stands in for the sound output: the engine reads its inlets' signals.
class SoundOutSP : public SignalProcessor
{
public:
    SoundOutSP() : SignalProcessor("SoundOut", nullptr, 2, 0, 0, 0) {}
    int32_t ioEndpointKind(int32_t* channelPair) const override
    {
        *channelPair = 0;
        return outputEndpoint;
    }
    void process(const ProcessIo&) override {}
};

class LatestSchedule : public SequentialGraphEvaluationScheduleConsumer
{
public:
    void receiveSchedule(std::unique_ptr<SequentialGraphEvaluationSchedule> schedule) override
    {
        latest_ = std::move(schedule);
    }
    std::unique_ptr<SequentialGraphEvaluationSchedule> latest_;
};

// source -> count stages -> sink, compiled once.
struct Chain
{
    template <class MakeStage>
    Chain(std::unique_ptr<SignalProcessor> source, int32_t count, MakeStage makeStage,
          std::unique_ptr<SignalProcessor> sink, bool sinkHasTwoInlets)
    {
        compiler = createSequentialGraphEvaluationCompiler(graph, consumer);
        graph.observer()->retain();
        SignalProcessor* previous = source.get();
        graph.addNode(std::move(source));
        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<SignalProcessor> stage = makeStage();
            SignalProcessor* current = stage.get();
            graph.addNode(std::move(stage));
            graph.connectAudio(previous, 0, current, 0);
            previous = current;
        }
        SignalProcessor* terminal = sink.get();
        graph.addNode(std::move(sink));
        graph.connectAudio(previous, 0, terminal, 0);
        if (sinkHasTwoInlets)
            graph.connectAudio(previous, 0, terminal, 1);
        graph.observer()->release();
    }

    SequentialGraphEvaluationSchedule& schedule() { return *consumer.latest_; }

    // Declared so that the compiler goes first, then the schedule, then the graph.
    ProcessingGraph graph;
    LatestSchedule consumer;
    std::unique_ptr<SequentialGraphEvaluationCompiler> compiler;
};

std::unique_ptr<SignalProcessor> makeGain()
{
    auto gain = std::make_unique<GainSP>();
    gain->gain_.setValue(chainGain);
    return gain;
}

// The meters' decay per control period: level - 1 falls tenfold in 1.5 s.
struct Decay
{
    float a;
    float b;
};

Decay meterDecay()
{
    const double periods = 1.5 * sampleRate / blockLength;
    const auto k = static_cast<float>(std::pow(0.1, 1.0 / periods));
    return {1.0f - k, k};
}

// ---- Google Benchmark: one block through a chain ----

template <bool Gain>
void runChainBlock(benchmark::State& state)
{
    const auto count = static_cast<int32_t>(state.range(0));
    Chain chain(
        std::make_unique<NoOpSP>(0, 1), count,
        [] { return Gain ? makeGain() : std::make_unique<NoOpSP>(1, 1); }, std::make_unique<NoOpSP>(1, 0),
        false);
    SequentialGraphEvaluationSchedule& schedule = chain.schedule();
    const ScopedAudioFloatingPointMode mode;
    const Decay decay = meterDecay();
    SignalVector::setCurrentVectorLength(blockLength);
    schedule.run();
    for (auto _ : state) {
        schedule.updateParameters(decay.a, decay.b);
        schedule.run();
    }
    state.counters["per_contraption"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GainChainBlock(benchmark::State& state)
{
    runChainBlock<true>(state);
}

void BM_NoOpChainBlock(benchmark::State& state)
{
    runChainBlock<false>(state);
}

BENCHMARK(BM_GainChainBlock)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_NoOpChainBlock)->Arg(10)->Arg(100)->Arg(1000);

// ---- The comparison ----

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 60 s rendered through the sine, count gains and the sound output, reading
// the output as export does. Seconds.
double renderVelmora(int32_t count)
{
    Chain chain(std::make_unique<SineSP>(), count, makeGain, std::make_unique<SoundOutSP>(), true);
    SequentialGraphEvaluationSchedule& schedule = chain.schedule();
    const ScopedAudioFloatingPointMode mode;
    const Decay decay = meterDecay();
    SignalVector::setCurrentVectorLength(blockLength);
    EndpointSignalList signals;
    std::array<float, 2 * blockLength> interleaved{};
    float checksum = 0.0f;

    const Clock::time_point start = Clock::now();
    for (int32_t block = 0; block < renderBlocks; ++block) {
        schedule.updateParameters(decay.a, decay.b);
        schedule.run();
        schedule.collectOutputEndpointSignalPtrs(signals);
        const float* left = *signals.at(0).value;
        const float* right = *signals.at(1).value;
        for (int32_t i = 0; i < blockLength; ++i) {
            interleaved[static_cast<std::size_t>(2 * i)] = left[i];
            interleaved[static_cast<std::size_t>(2 * i + 1)] = right[i];
        }
        checksum += interleaved[1];
    }
    const double seconds = secondsSince(start);
    benchmark::DoNotOptimize(checksum);
    return seconds;
}

// A fresh block of input each time (so that nothing decays into denormals),
// then count in-place multiplies of its 64 floats. Seconds.
double renderPlainLoop(int32_t count)
{
    std::array<float, blockLength> source{};
    for (int32_t i = 0; i < blockLength; ++i)
        source[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.05 * i));
    alignas(64) std::array<float, blockLength> buffer{};
    const ScopedAudioFloatingPointMode mode;

    const Clock::time_point start = Clock::now();
    for (int32_t block = 0; block < renderBlocks; ++block) {
        buffer = source;
        for (int32_t stage = 0; stage < count; ++stage) {
            for (float& sample : buffer)
                sample *= chainGain;
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(buffer);
    }
    return secondsSince(start);
}

// The Pd patch: on load, DSP on and [realtime] reset; 60 s of logical time
// later the elapsed real time is printed and Pd quits.
std::string pdPatch(int32_t count)
{
    std::string text = "#N canvas 0 0 450 300 12;\n"
                       "#X obj 10 10 loadbang;\n"       // 0
                       "#X obj 10 30 t b b b;\n"        // 1
                       "#X msg 10 50 \\; pd dsp 1;\n"   // 2
                       "#X obj 10 70 realtime;\n"       // 3
                       "#X obj 10 90 delay 60000;\n"    // 4
                       "#X obj 10 110 t b b;\n"         // 5
                       "#X obj 10 130 print elapsed;\n" // 6
                       "#X msg 10 150 \\; pd quit;\n"   // 7
                       "#X obj 10 170 osc~ 440;\n";     // 8
    for (int32_t i = 0; i < count; ++i)
        text += "#X obj 10 190 *~ 0.999;\n";
    text += "#X obj 10 210 dac~;\n";
    text += "#X connect 0 0 1 0;\n#X connect 1 2 2 0;\n#X connect 1 1 3 0;\n#X connect 1 0 4 0;\n"
            "#X connect 4 0 5 0;\n#X connect 5 1 3 1;\n#X connect 3 0 6 0;\n#X connect 5 0 7 0;\n";
    int32_t previous = 8;
    for (int32_t i = 0; i < count; ++i) {
        text += "#X connect " + std::to_string(previous) + " 0 " + std::to_string(9 + i) + " 0;\n";
        previous = 9 + i;
    }
    const std::string dac = std::to_string(9 + count);
    text += "#X connect " + std::to_string(previous) + " 0 " + dac + " 0;\n";
    text += "#X connect " + std::to_string(previous) + " 0 " + dac + " 1;\n";
    return text;
}

// What [realtime] printed, in seconds, or nothing when Pd could not be run
// or printed no time.
std::optional<double> runPd(const std::string& patchPath)
{
    const std::optional<puredata::Run> run = puredata::runBatch(patchPath);
    const std::size_t at = run ? run->output.find("elapsed: ") : std::string::npos;
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtod(run->output.c_str() + at + 9, nullptr) / 1000.0;
}

void comparePureData(int cpu)
{
    constexpr std::array<int32_t, 4> counts{0, 10, 100, 1000};
    puredata::PatchFolder folder("velmora-pd-bench");
    std::array<std::string, counts.size()> patchPaths;
    for (std::size_t c = 0; c < counts.size(); ++c)
        patchPaths[c] = folder.write("chain" + std::to_string(counts[c]) + ".pd", pdPatch(counts[c]));

    // The three renders take turns, so that whatever else the machine does
    // falls on all of them alike; each keeps its fastest run.
    std::array<std::optional<double>, counts.size()> velmora;
    std::array<std::optional<double>, counts.size()> pd;
    std::array<std::optional<double>, counts.size()> plain;
    bool pdRuns = folder.usable();
    for (int32_t round = 0; round < repeats; ++round)
        for (std::size_t c = 0; c < counts.size(); ++c) {
            puredata::keepFastest(velmora[c], renderVelmora(counts[c]));
            puredata::keepFastest(plain[c], renderPlainLoop(counts[c]));
            if (pdRuns) {
                const std::optional<double> seconds = runPd(patchPaths[c]);
                pdRuns = seconds.has_value();
                puredata::keepFastest(pd[c], seconds);
            }
        }
    if (!pdRuns)
        pd = {};

    auto perStage = [&](const std::array<std::optional<double>, counts.size()>& seconds, std::size_t c) {
        std::optional<double> ns;
        if (seconds[0] && seconds[c])
            ns = (*seconds[c] - *seconds[0]) * 1e9 / (static_cast<double>(counts[c]) * renderBlocks);
        return ns;
    };
    using puredata::cell;

    std::printf("\nPer contraption (Pd object, multiply) per block of 64 frames: 60 s at 48 kHz, "
                "%d blocks,\nbest of %d, pinned to CPU %d, %s kernels; the N = 0 render is subtracted.\n",
                renderBlocks, repeats, cpu, signalvectorkernels::bestForms().name);
    std::printf("N = 0 renders: Velmora %s ms, Pd %s ms, plain %s ms\n",
                cell(velmora[0], "%.2f", 1e3).c_str(), cell(pd[0], "%.2f", 1e3).c_str(),
                cell(plain[0], "%.2f", 1e3).c_str());
    std::printf("%6s %12s %12s %12s %12s %14s\n", "N", "Velmora ns", "Pd ns", "plain ns", "Velmora/Pd",
                "Velmora/plain");
    for (std::size_t c = 1; c < counts.size(); ++c) {
        const std::optional<double> v = perStage(velmora, c);
        const std::optional<double> p = perStage(pd, c);
        const std::optional<double> l = perStage(plain, c);
        std::printf("%6d %12s %12s %12s %12s %14s\n", counts[c], cell(v, "%.2f").c_str(),
                    cell(p, "%.2f").c_str(), cell(l, "%.2f").c_str(),
                    cell(puredata::ratio(v, p), "%.2f").c_str(), cell(puredata::ratio(v, l), "%.2f").c_str());
    }
    puredata::sayWhenPdDidNotRun(pd[0].has_value());
}

} // namespace

int main(int argc, char** argv)
{
    return puredata::benchmarkMainWithComparison(argc, argv, comparePureData);
}
