// The evaluation schedule's cost per contraption and block, against Pure
// Data's cost per object and block, in one run pinned to one core (the
// process pins itself; the Pd processes it starts inherit the pinning).
//
// The patches are built and run as the product builds and runs them: a
// VLPatch at 48 kHz with the test oscillator ("TestGen", 440 Hz, amplitude
// 1), a chain of N gain contraptions ("Mixers.MGain" from the factory, "Gain"
// 0.999, with their meters as the schedule keeps them) and the sound output,
// each block through the patch's own entry points (the period's prepareBlock
// and evaluate, under the patch lock) with the output read as export reads
// it. Beside them: the same chain of contraptions that do nothing (a
// registration of the bench's own: the schedule's cost alone, meters and
// parameter updates included), Pd's [osc~ 440] -> N x [*~ 0.999] -> [dac~]
// (`pd -batch`), and a plain loop that multiplies 64 floats in place N
// times per block.
//
// Every figure is CPU time, not elapsed time, so that a machine shared with
// other work (whose turns on the pinned core would land in one render and not
// in its peer) does not move it: ours the thread's CPU time over the render
// loop, Pd's the CPU time of its whole process for the 600 s patch less that of
// the same patch quitting as DSP starts (so that loading the patch and
// sorting its DSP graph, which grow with N, are not counted).
//
// First the outputs are checked, before anything is timed: ours and Pd's
// (recorded by [tabwrite~] and written by [soundfiler], read back with sox)
// over the third second of a render, RMS and peak against the computed
// sinusoid of amplitude 0.999^N and against each other within 0.5%, and
// every do-nothing contraption processed once per block. A failed check,
// or a Pd that cannot run, ends the run with a non-zero status.
//
// Then the rounds: each renders 600 s at 48 kHz (450,000 blocks of 64 frames)
// for N = 0, 10, 100 and 1000, taking turns between ours, the do-nothing
// chain, the plain loop and Pd (its two runs). Each figure is the time at N less the time
// at N = 0 of the same round, over N x 450,000: nanoseconds per contraption,
// object or multiply per block. Reported: the median over the rounds of each
// figure, and the median of the ratios paired within each round.
// The renders are long because Pd's figure is a difference of four process
// times, each with milliseconds of start-up that vary: over 60 s, its cost per
// object at N = 10 moved by tens of nanoseconds between rounds.
//
// Google Benchmark's part, after the check and before the comparison, runs
// one block through chains of 10, 100 and 1000 gains and do-nothing
// contraptions.

#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/EndpointList.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/dsp/ScopedAudioFloatingPointMode.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/SignalVectorKernels.h"

#include "Support/BenchPatches.h"
#include "Support/PureDataPeer.h"
#include "Support/SignalCheck.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double sampleRate = 48000.0;
constexpr int32_t blockLength = 64;
constexpr int32_t renderSeconds = 600;
constexpr auto renderBlocks = static_cast<int32_t>(renderSeconds * sampleRate / blockLength);
constexpr double chainGain = 0.999;     // 0.5 would underflow past ~126 stages
constexpr int32_t rounds = 7;
// The third second of a check render.
constexpr int32_t checkFrom = 2 * 48000;
constexpr int32_t checkFrames = 48000;
constexpr double levelTolerance = 0.005;

// A contraption that does nothing; counts its blocks for the check.
int64_t noOpBlocks = 0;

class NoOpSP final : public SignalProcessor
{
public:
    NoOpSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
    }
    void process(const ProcessIo&) override { ++noOpBlocks; }
};

ContraptionRegistration<NoOpSP> noOpRegistration("Bench.NoOp", {1, 1, 0, 0});

// The oscillator, count stages of stageName and the sound output, in a patch
// of their own; each block as export runs it.
class Chain
{
public:
    Chain(const char* stageName, int32_t count)
    {
        patch_.setSampleRate(sampleRate);
        SignalProcessor* out = benchpatches::create(patch_, "SoundOut");
        if (out == nullptr || !benchpatches::addStageChain(patch_, out, stageName, count, chainGain))
            return;
        built_ = true;
    }

    bool built() const { return built_; }

    // One block; the left channel's samples, read from the output signals
    // and interleaved as export reads them.
    const float* block()
    {
        patch_.lockPatch();
        patch_.prepareBlock(false);
        patch_.evaluate(blockLength);
        patch_.unlockPatch();
        patch_.rtEvaluationSchedule()->collectOutputEndpointSignalPtrs(signals_);
        const float* left = *signals_.at(0).value;
        const float* right = *signals_.at(1).value;
        for (int32_t i = 0; i < blockLength; ++i) {
            interleaved_[static_cast<std::size_t>(2 * i)] = left[i];
            interleaved_[static_cast<std::size_t>(2 * i + 1)] = right[i];
        }
        return interleaved_.data();
    }

private:
    VLPatch patch_;
    EndpointSignalList signals_;
    std::array<float, 2 * blockLength> interleaved_{};
    bool built_ = false;
};

// ---- Google Benchmark: one block through a chain ----

void runChainBlock(benchmark::State& state, const char* stageName)
{
    const auto count = static_cast<int32_t>(state.range(0));
    Chain chain(stageName, count);
    if (!chain.built()) {
        state.SkipWithError("a contraption of the chain is not registered");
        return;
    }
    const ScopedAudioFloatingPointMode mode;
    SignalVector::setCurrentVectorLength(blockLength);
    for (int32_t i = 0; i < 16; ++i)
        chain.block();
    for (auto _ : state)
        benchmark::DoNotOptimize(chain.block());
    state.counters["per_contraption"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MGainChainBlock(benchmark::State& state)
{
    runChainBlock(state, "MGain");
}

void BM_DoNothingChainBlock(benchmark::State& state)
{
    runChainBlock(state, "NoOp");
}

BENCHMARK(BM_MGainChainBlock)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_DoNothingChainBlock)->Arg(10)->Arg(100)->Arg(1000);

// ---- The comparison ----

// CPU seconds this thread has run.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds of a whole render of the chain; nothing when it could not be built.
std::optional<double> renderChain(const char* stageName, int32_t count)
{
    Chain chain(stageName, count);
    if (!chain.built())
        return std::nullopt;
    const ScopedAudioFloatingPointMode mode;
    SignalVector::setCurrentVectorLength(blockLength);
    float checksum = 0.0f;
    const double start = threadCpuSeconds();
    for (int32_t block = 0; block < renderBlocks; ++block)
        checksum += chain.block()[1];
    const double seconds = threadCpuSeconds() - start;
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
    const auto gain = static_cast<float>(chainGain);
    const double start = threadCpuSeconds();
    for (int32_t block = 0; block < renderBlocks; ++block) {
        buffer = source;
        for (int32_t stage = 0; stage < count; ++stage) {
            for (float& sample : buffer)
                sample *= gain;
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(buffer);
    }
    return threadCpuSeconds() - start;
}

// The Pd patch: on load, DSP on and [realtime] reset; the render's logical time
// later (none when quitAtOnce) the elapsed real time is printed and Pd
// quits. With a record path,
// the last stage's third second goes into a table that [soundfiler] writes
// there before Pd quits (3.1 s of logical time), and nothing is timed.
std::string pdPatch(int32_t count, const std::string& recordPath = {}, bool quitAtOnce = false)
{
    const bool record = !recordPath.empty();
    std::string text = "#N canvas 0 0 450 300 12;\n"
                       "#X obj 10 10 loadbang;\n"     // 0
                       "#X obj 10 30 t b b b;\n"      // 1
                       "#X msg 10 50 \\; pd dsp 1;\n" // 2
                       "#X obj 10 70 realtime;\n";    // 3
    text += record       ? "#X obj 10 90 delay 3100;\n"
            : quitAtOnce ? "#X obj 10 90 delay 0;\n"
                         : "#X obj 10 90 delay " + std::to_string(renderSeconds * 1000) + ";\n"; // 4
    text += "#X obj 10 110 t b b;\n"                      // 5
            "#X obj 10 130 print elapsed;\n"              // 6
            "#X msg 10 150 \\; pd quit;\n"                // 7
            "#X obj 10 170 osc~ 440;\n"                   // 8
            "#X obj 10 190 dac~;\n";                      // 9
    for (int32_t i = 0; i < count; ++i)
        text += "#X obj 10 210 *~ " + std::to_string(chainGain) + ";\n"; // 10 + i
    const int32_t table = 10 + count;
    if (record)
        text += "#X obj 10 230 table pdcheck " + std::to_string(checkFrames) +
                ";\n"                                // table
                "#X obj 10 250 tabwrite~ pdcheck;\n" // table + 1
                "#X obj 10 270 delay 2000;\n"        // table + 2
                "#X msg 10 290 write -bytes 4 " +
                recordPath +
                " pdcheck;\n"                  // table + 3
                "#X obj 10 310 soundfiler;\n"; // table + 4
    auto connect = [&text](int32_t from, int32_t outlet, int32_t to, int32_t inlet) {
        text += "#X connect " + std::to_string(from) + " " + std::to_string(outlet) + " " +
                std::to_string(to) + " " + std::to_string(inlet) + ";\n";
    };
    connect(0, 0, 1, 0);
    connect(1, 2, 2, 0);
    connect(1, 1, 3, 0);
    connect(1, 0, 4, 0);
    connect(4, 0, 5, 0);
    connect(5, 0, 7, 0);
    if (record) {
        connect(1, 0, table + 2, 0);
        connect(table + 2, 0, table + 1, 0);
        connect(5, 1, table + 3, 0);
        connect(table + 3, 0, table + 4, 0);
    } else {
        connect(5, 1, 3, 1);
        connect(3, 0, 6, 0);
    }
    int32_t previous = 8;
    for (int32_t i = 0; i < count; ++i) {
        connect(previous, 0, 10 + i, 0);
        previous = 10 + i;
    }
    connect(previous, 0, 9, 0);
    connect(previous, 0, 9, 1);
    if (record)
        connect(previous, 0, table + 1, 0);
    return text;
}

// The CPU seconds of Pd's process for the whole render less those for the
// patch that quits at once, or nothing when Pd could not be run or printed
// no time.
std::optional<double> runPd(const std::string& patchPath, const std::string& quitAtOncePath)
{
    const std::optional<puredata::Run> run = puredata::runBatch(patchPath);
    const std::optional<puredata::Run> setUp = puredata::runBatch(quitAtOncePath);
    if (!run || !setUp || !run->succeeded || !setUp->succeeded ||
        run->output.find("elapsed: ") == std::string::npos)
        return std::nullopt;
    return run->cpuSeconds - setUp->cpuSeconds;
}

// Ours over the check stretch.
std::optional<signalcheck::Levels> ourLevels(const char* stageName, int32_t count)
{
    Chain chain(stageName, count);
    if (!chain.built())
        return std::nullopt;
    const ScopedAudioFloatingPointMode mode;
    SignalVector::setCurrentVectorLength(blockLength);
    std::vector<float> left;
    for (int32_t frame = 0; frame < checkFrom + checkFrames; frame += blockLength) {
        const float* block = chain.block();
        if (frame >= checkFrom)
            for (int32_t i = 0; i < blockLength; ++i)
                left.push_back(block[2 * i]);
    }
    return signalcheck::levelsOf(left.data(), left.size());
}

// Checks every count's output; false when any check failed.
constexpr std::array<int32_t, 4> counts{0, 10, 100, 1000};

// The Pd patches' folder, from the check to the end of the comparison.
puredata::PatchFolder& patchFolder()
{
    static puredata::PatchFolder folder("velmora-pd-bench");
    return folder;
}

// Ours and Pd's outputs, before anything is timed; Pd is the peer, so a Pd
// that cannot run fails the check too.
bool checkOutputs(int)
{
    puredata::PatchFolder& folder = patchFolder();
    if (!folder.usable()) {
        std::printf("No temporary folder for Pd's patches.\n");
        puredata::sayWhenPdDidNotRun(false);
        return false;
    }
    bool ok = true;
    std::printf("\nOutput checks (the third second of each render):\n");
    for (const int32_t count : counts) {
        const double amplitude = std::pow(chainGain, count);
        const std::string label = "N = " + std::to_string(count);
        const std::optional<signalcheck::Levels> ours = ourLevels("MGain", count);
        if (!ours) {
            std::printf("  the chain could not be built: a contraption is not registered\n");
            return false;
        }
        ok &= signalcheck::checkSinusoid((label + ", Velmora").c_str(), *ours, amplitude, levelTolerance,
                                         0.001);

        const int64_t before = noOpBlocks;
        const std::optional<double> doNothing = renderChain("NoOp", count);
        const int64_t processed = noOpBlocks - before;
        const bool allRan = doNothing && processed == int64_t{count} * renderBlocks;
        std::printf("  check %-34s %lld blocks processed (expected %lld): %s\n",
                    (label + ", do-nothing chain").c_str(), static_cast<long long>(processed),
                    static_cast<long long>(int64_t{count} * renderBlocks), allRan ? "ok" : "FAILED");
        ok &= allRan;

        const std::string wav = folder.path("check" + std::to_string(count) + ".wav");
        const std::string patch = folder.write("check" + std::to_string(count) + ".pd", pdPatch(count, wav));
        const std::optional<puredata::Run> run = puredata::runBatch(patch);
        const std::optional<signalcheck::SoundFile> recorded =
            run && run->succeeded ? signalcheck::readWithSox(wav) : std::nullopt;
        if (!recorded || recorded->samples.size() != static_cast<std::size_t>(checkFrames)) {
            std::printf("  check %-34s Pd's render could not be read: FAILED\n", (label + ", Pd").c_str());
            return false;
        }
        const signalcheck::Levels pd =
            signalcheck::levelsOf(recorded->samples.data(), recorded->samples.size());
        ok &= signalcheck::checkSinusoid((label + ", Pd").c_str(), pd, amplitude, levelTolerance, 0.001);
        ok &= signalcheck::checkAgainstPeer((label + ", Velmora against Pd").c_str(), *ours, pd,
                                            levelTolerance);
    }
    return ok;
}

int comparePureData(int cpu)
{
    puredata::PatchFolder& folder = patchFolder();
    bool pdRuns = true;
    std::array<std::string, counts.size()> patchPaths;
    std::array<std::string, counts.size()> quitAtOncePaths;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        patchPaths[c] = folder.write("chain" + std::to_string(counts[c]) + ".pd", pdPatch(counts[c]));
        quitAtOncePaths[c] =
            folder.write("setup" + std::to_string(counts[c]) + ".pd", pdPatch(counts[c], {}, true));
    }

    // Per round and count: seconds of each render.
    struct Round
    {
        std::array<std::optional<double>, counts.size()> gain, doNothing, plain, pd;
    };
    std::vector<Round> measured(rounds);
    for (Round& round : measured)
        for (std::size_t c = 0; c < counts.size(); ++c) {
            round.gain[c] = renderChain("MGain", counts[c]);
            round.doNothing[c] = renderChain("NoOp", counts[c]);
            round.plain[c] = renderPlainLoop(counts[c]);
            if (pdRuns) {
                round.pd[c] = runPd(patchPaths[c], quitAtOncePaths[c]);
                pdRuns = round.pd[c].has_value();
            }
        }

    auto perStage = [&](const std::array<std::optional<double>, counts.size()>& seconds,
                        std::size_t c) -> std::optional<double> {
        if (!seconds[0] || !seconds[c])
            return std::nullopt;
        return (*seconds[c] - *seconds[0]) * 1e9 / (static_cast<double>(counts[c]) * renderBlocks);
    };
    using puredata::cell;
    std::printf(
        "\nCPU time per contraption (Pd object, multiply) per block of 64 frames: %d s at 48 kHz, %d\n"
        "blocks, %d rounds pinned to CPU %d, %s kernels; each round's N = 0 render subtracted (Pd: its\n"
        "process less the same patch quitting at once). Medians over the rounds; the ratios are\n"
        "medians of the ratios paired within each round.\n",
        renderSeconds, renderBlocks, rounds, cpu, signalvectorkernels::bestForms().name);
    std::printf("%6s %10s %12s %10s %10s %10s %14s %10s\n", "N", "MGain ns", "nothing ns", "Pd ns",
                "plain ns", "MGain/Pd", "nothing/Pd", "MGain/plain");
    for (std::size_t c = 1; c < counts.size(); ++c) {
        std::vector<double> gain, doNothing, pd, plain, gainToPd, doNothingToPd, gainToPlain;
        for (const Round& round : measured) {
            const std::optional<double> g = perStage(round.gain, c);
            const std::optional<double> d = perStage(round.doNothing, c);
            const std::optional<double> p = perStage(round.pd, c);
            const std::optional<double> l = perStage(round.plain, c);
            if (g)
                gain.push_back(*g);
            if (d)
                doNothing.push_back(*d);
            if (p)
                pd.push_back(*p);
            if (l)
                plain.push_back(*l);
            if (g && p)
                gainToPd.push_back(*g / *p);
            if (d && p)
                doNothingToPd.push_back(*d / *p);
            if (g && l)
                gainToPlain.push_back(*g / *l);
        }
        using signalcheck::median;
        std::printf("%6d %10s %12s %10s %10s %10s %14s %10s\n", counts[c], cell(median(gain), "%.2f").c_str(),
                    cell(median(doNothing), "%.2f").c_str(), cell(median(pd), "%.2f").c_str(),
                    cell(median(plain), "%.2f").c_str(), cell(median(gainToPd), "%.2f").c_str(),
                    cell(median(doNothingToPd), "%.2f").c_str(), cell(median(gainToPlain), "%.2f").c_str());
    }
    puredata::sayWhenPdDidNotRun(pdRuns);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return puredata::benchmarkMainCheckedFirst(argc, argv, checkOutputs, comparePureData);
}
