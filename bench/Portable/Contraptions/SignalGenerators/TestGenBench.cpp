// A bank of test generators against Pure Data's [osc~], in one run pinned to
// one core (the Pd processes inherit the pinning).
//
// The bank's output is checked first (below); a failed check ends the run
// with a non-zero status before anything is timed.
//
// Google Benchmark then runs one control period (parameter update and run)
// of a compiled bank of 1, 10 and 100 sine test generators summed into the
// sound output.
//
// Then the comparison: 60 s at 48 kHz (45,000 blocks of 64 frames) of 100
// generators rendered as export does, against the same bank in Pd (100
// [osc~] into [dac~], `pd -batch`), each as CPU time: this process's for the
// render, the Pd process's whole for Pd. Each side's render of the same
// patch without generators is subtracted, which leaves CPU seconds per
// voice-second. Every time is the best of several runs, taken in turns.

#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "Portable/PatchCore/EndpointList.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingGraphObserver.h"
#include "Portable/PatchCore/SequentialGraphEvaluationCompiler.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/PatchCore/SequentialGraphEvaluationScheduleConsumer.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/dsp/ScopedAudioFloatingPointMode.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/SignalVectorKernels.h"

#include "Support/CpuClock.h"
#include "Support/PureDataPeer.h"
#include "Support/SignalCheck.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double sampleRate = 48000.0;
constexpr int32_t blockLength = 64;
constexpr int32_t renderBlocks = 45000; // 60 s at 48 kHz
constexpr double renderSeconds = renderBlocks * blockLength / sampleRate;
constexpr int32_t voices = 100;
constexpr int32_t repeats = 5;

double voiceFrequency(int32_t i)
{
    return 110.0 + 7.3 * i;
}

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

// count sine generators at 1/count of full level (so that their sum stays
// within 1), all summed into the sound output's left inlet, compiled once.
struct Bank
{
    explicit Bank(int32_t count)
    {
        compiler = createSequentialGraphEvaluationCompiler(graph, consumer);
        graph.observer()->retain();
        auto out = std::make_unique<SoundOutSP>();
        SignalProcessor* sink = out.get();
        graph.addNode(std::move(out));
        for (int32_t i = 0; i < count; ++i) {
            auto generator = std::make_unique<TestGenSP>("TestGen", nullptr);
            generator->setSampleRate(sampleRate);
            generator->frequency_.setValue(voiceFrequency(i));
            generator->amplitude_.setValue(1.0 / count);
            SignalProcessor* raw = generator.get();
            graph.addNode(std::move(generator));
            graph.connectAudio(raw, 0, sink, 0);
        }
        graph.observer()->release();
    }

    SequentialGraphEvaluationSchedule& schedule() { return *consumer.latest_; }

    // Declared so that the compiler goes first, then the schedule, then the graph.
    ProcessingGraph graph;
    LatestSchedule consumer;
    std::unique_ptr<SequentialGraphEvaluationCompiler> compiler;
};

// ---- Google Benchmark: one control period of a bank ----

void BM_TestGenBankPeriod(benchmark::State& state)
{
    const auto count = static_cast<int32_t>(state.range(0));
    Bank bank(count);
    SequentialGraphEvaluationSchedule& schedule = bank.schedule();
    const ScopedAudioFloatingPointMode mode;
    SignalVector::setCurrentVectorLength(blockLength);
    for (auto _ : state) {
        schedule.updateParameters(0.0f, 1.0f);
        schedule.run();
    }
    state.counters["per_voice"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_TestGenBankPeriod)->Arg(1)->Arg(10)->Arg(100);

// ---- The output check, before anything is timed ----

// The bank of 100 renders 8 s; over its last 7 s its left output must be the
// sum of 100 sines of amplitude 1/100 at distinct frequencies: RMS
// sqrt(100) / 100 / sqrt(2) within 2% (their cross terms average out to well
// below that over 7 s), a peak above that RMS and at most 1.
bool checkOutput(int)
{
    constexpr int32_t checkBlocks = 6000; // 8 s
    constexpr int32_t skippedBlocks = 750;
    Bank bank(voices);
    SequentialGraphEvaluationSchedule& schedule = bank.schedule();
    const ScopedAudioFloatingPointMode mode;
    SignalVector::setCurrentVectorLength(blockLength);
    EndpointSignalList signals;
    std::vector<float> left;
    left.reserve(static_cast<std::size_t>(checkBlocks - skippedBlocks) * blockLength);
    for (int32_t block = 0; block < checkBlocks; ++block) {
        schedule.updateParameters(0.0f, 1.0f);
        schedule.run();
        schedule.collectOutputEndpointSignalPtrs(signals);
        if (block >= skippedBlocks) {
            const float* samples = *signals.at(0).value;
            left.insert(left.end(), samples, samples + blockLength);
        }
    }
    const signalcheck::Levels levels = signalcheck::levelsOf(left.data(), left.size());
    const double expectedRms = std::sqrt(static_cast<double>(voices)) / voices / std::sqrt(2.0);
    const bool ok = std::isfinite(levels.rms) && signalcheck::near(levels.rms, expectedRms, 0.02) &&
                    levels.peak > expectedRms && levels.peak <= 1.0;
    std::printf("\nOutput check: %d generators, RMS %.6f (computed %.6f, within 2%%), peak %.6f (above the "
                "RMS, at most 1) over %zu samples: %s\n",
                voices, levels.rms, expectedRms, levels.peak, levels.samples, ok ? "ok" : "FAILED");
    return ok;
}

// ---- The comparison ----

// CPU seconds of 60 s rendered through count generators and the sound
// output, reading the output as export does.
double renderVelmora(int32_t count)
{
    Bank bank(count);
    SequentialGraphEvaluationSchedule& schedule = bank.schedule();
    const ScopedAudioFloatingPointMode mode;
    SignalVector::setCurrentVectorLength(blockLength);
    EndpointSignalList signals;
    std::array<float, 2 * blockLength> interleaved{};
    float checksum = 0.0f;

    const double start = cpuclock::processSeconds();
    for (int32_t block = 0; block < renderBlocks; ++block) {
        schedule.updateParameters(0.0f, 1.0f);
        schedule.run();
        schedule.collectOutputEndpointSignalPtrs(signals);
        const float* left = *signals.at(0).value;
        for (int32_t i = 0; i < blockLength; ++i)
            interleaved[static_cast<std::size_t>(2 * i)] = left[i];
        checksum += interleaved[2];
    }
    const double seconds = cpuclock::processSeconds() - start;
    benchmark::DoNotOptimize(checksum);
    return seconds;
}

// The Pd patch: on load DSP goes on; 60 s of logical time later Pd quits.
std::string pdPatch(int32_t count)
{
    std::string text = "#N canvas 0 0 450 300 12;\n"
                       "#X obj 10 10 loadbang;\n"     // 0
                       "#X obj 10 30 t b b;\n"        // 1
                       "#X msg 10 50 \\; pd dsp 1;\n" // 2
                       "#X obj 10 70 delay 60000;\n"  // 3
                       "#X msg 10 90 \\; pd quit;\n"  // 4
                       "#X obj 10 110 dac~;\n";       // 5
    for (int32_t i = 0; i < count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "#X obj 10 130 osc~ %.1f;\n", voiceFrequency(i));
        text += line;
    }
    text += "#X connect 0 0 1 0;\n#X connect 1 1 2 0;\n#X connect 1 0 3 0;\n#X connect 3 0 4 0;\n";
    for (int32_t i = 0; i < count; ++i)
        text += "#X connect " + std::to_string(6 + i) + " 0 5 0;\n";
    return text;
}

// The CPU seconds the Pd process used, or nothing when Pd could not be run
// or failed.
std::optional<double> runPd(const std::string& patchPath)
{
    const std::optional<puredata::Run> run = puredata::runBatch(patchPath);
    if (!run || !run->succeeded)
        return std::nullopt;
    return run->cpuSeconds;
}

int comparePureData(int cpu)
{
    constexpr std::array<int32_t, 2> counts{0, voices};
    puredata::PatchFolder folder("velmora-pd-testgen");
    std::array<std::string, counts.size()> patchPaths;
    for (std::size_t c = 0; c < counts.size(); ++c)
        patchPaths[c] = folder.write("bank" + std::to_string(counts[c]) + ".pd", pdPatch(counts[c]));

    std::array<std::optional<double>, counts.size()> velmora;
    std::array<std::optional<double>, counts.size()> pd;
    bool pdRuns = folder.usable();
    for (int32_t round = 0; round < repeats; ++round)
        for (std::size_t c = 0; c < counts.size(); ++c) {
            puredata::keepFastest(velmora[c], renderVelmora(counts[c]));
            if (pdRuns) {
                const std::optional<double> seconds = runPd(patchPaths[c]);
                pdRuns = seconds.has_value();
                puredata::keepFastest(pd[c], seconds);
            }
        }
    if (!pdRuns)
        pd = {};

    const double voiceSeconds = voices * renderSeconds;
    auto perVoiceSecond = [&](const std::array<std::optional<double>, counts.size()>& seconds) {
        std::optional<double> value;
        if (seconds[0] && seconds[1])
            value = (*seconds[1] - *seconds[0]) / voiceSeconds;
        return value;
    };
    const std::optional<double> v = perVoiceSecond(velmora);
    const std::optional<double> p = perVoiceSecond(pd);
    using puredata::cell;
    std::printf("\n%d sine test generators against %d Pd [osc~], 60 s at 48 kHz (%d blocks of 64),\n"
                "CPU time, best of %d, pinned to CPU %d, %s kernels; the render without generators is "
                "subtracted.\n",
                voices, voices, renderBlocks, repeats, cpu, signalvectorkernels::bestForms().name);
    std::printf("CPU seconds, no generators / %d: Velmora %s / %s, Pd %s / %s\n", voices,
                cell(velmora[0], "%.3f").c_str(), cell(velmora[1], "%.3f").c_str(),
                cell(pd[0], "%.3f").c_str(), cell(pd[1], "%.3f").c_str());
    std::printf("%24s %14s %14s %12s\n", "", "Velmora", "Pd", "Velmora/Pd");
    std::printf("%24s %14s %14s %12s\n", "CPU us per voice-second", cell(v, "%.2f", 1e6).c_str(),
                cell(p, "%.2f", 1e6).c_str(), cell(puredata::ratio(v, p), "%.2f").c_str());
    puredata::sayWhenPdDidNotRun(pd[0].has_value());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return puredata::benchmarkMainCheckedFirst(argc, argv, checkOutput, comparePureData);
}
