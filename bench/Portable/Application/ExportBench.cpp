// The export's CPU cost per chain and second of audio, against Pure Data's
// batch render of the same chains, in one run pinned to one core (the Pd
// processes inherit the pinning).
//
// Each chain is the reference: a test oscillator at 440 Hz, a low-pass at
// 1 kHz, a stereo delay of 250 ms and a gain of 0.5, N chains summed into
// the sound output.
// Velmora: "TestGen" (440 Hz, "Amplitude" 1/N, so that the sum stays below
// full scale in the float file, which is clipped at 1), "MParaEQ" as the
// low-pass (the catalogue has no one-pole low-pass: its high shelf at 1 kHz
// cut by 30 dB, the other bands flat), "SDelay" (250 ms on both sides,
// "Feedback" 0, all wet) and "SGain" ("Gain" 0.5) into both sides of the
// sound output, exported for 60 s at 48 kHz into a 32-bit float WAVE file
// through the whole export command, every meter updated as the schedule
// does in the live engine. Our chain is stereo from the delay on.
// Pd: [osc~ 440] -> [lop~ 1000] -> [delwrite~]/[delread~ 250] -> [*~ 0.5/N]
// into both sides of [dac~], `pd -batch` for 60 s of logical time ([osc~]
// has no amplitude, so its gain carries the 1/N).
//
// Before anything is timed, both outputs are checked: a 2 s export read
// back with sox, and Pd's render of the same chains recorded by [tabwrite~]
// and written by [soundfiler], over their second second: the RMS and peak of
// each against the sinusoid computed from its own filter's response at
// 440 Hz (within 0.5%), and the ratio of ours to Pd's against the ratio of
// the two computed responses (within 0.5%; the shelf and the one-pole differ
// by 2.7 dB at 440 Hz). A failed check ends the run with a non-zero status.
//
// Timed: CPU seconds (user and system, every thread) of each process: ours
// around the export command, Pd's whole process. Rounds take turns over
// N = 0, 10 and 100, ours then Pd; each figure is the time at N less the
// time at N = 0 of the same round, per chain and second of audio. Reported:
// the median over the rounds, and the median of the ratios paired within
// each round.

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/SoundfileEngine.h"
#include "Portable/Application/ExportToSoundfile.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Win32/Settings/Win32Registry.h"

#include "Support/BenchPatches.h"
#include "Support/ExportBenchSupport.h"
#include "Support/PureDataPeer.h"
#include "Support/SignalCheck.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace {

using benchpatches::create;
using exportbench::processCpuSeconds;
using exportbench::SilentDialogs;

constexpr double sampleRate = 48000.0;
constexpr double renderSeconds = 60.0;
constexpr double checkSeconds = 2.0;
constexpr int32_t rounds = 5;
constexpr double frequency = 440.0;
constexpr double cutoff = 1000.0;
constexpr double shelfGainDb = -30.0;
constexpr double delayMs = 250.0;
constexpr double chainGain = 0.5;
constexpr double levelTolerance = 0.005;

// ---- The computed levels ----

std::complex<double> unitDelay()
{
    return std::polar(1.0, -2.0 * M_PI * frequency / sampleRate);
}

// The equaliser's DC blocker and the delay's (the same coefficients), and
// the high shelf as the equaliser computes it.
double ourFilterGain()
{
    const std::complex<double> z1 = unitDelay();
    const double g = 0.999827f;
    const double p = 0.999655f;
    const double blocker = std::abs(g * (1.0 - z1) / (1.0 - p * z1));
    const double a = std::pow(10.0, shelfGainDb / 40.0);
    const double w0 = 2.0 * M_PI * cutoff / sampleRate;
    const double c = std::cos(w0);
    const double e = std::sin(w0) * std::sqrt(2.0 * a);
    const double a0 = (a + 1) - (a - 1) * c + e;
    const double b0 = a * ((a + 1) + (a - 1) * c + e) / a0;
    const double b1 = -2 * a * ((a - 1) + (a + 1) * c) / a0;
    const double b2 = a * ((a + 1) + (a - 1) * c - e) / a0;
    const double a1 = 2 * ((a - 1) - (a + 1) * c) / a0;
    const double a2 = ((a + 1) - (a - 1) * c - e) / a0;
    const double shelf = std::abs((b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1));
    return blocker * shelf * blocker;
}

// [lop~]: y = k x + (1 - k) y1 with k = 2 pi f / rate.
double pdFilterGain()
{
    const double k = 2.0 * M_PI * cutoff / sampleRate;
    return std::abs(k / (1.0 - (1.0 - k) * unitDelay()));
}

// ---- Velmora ----

// Exports count chains for seconds into file; the CPU seconds it took, or
// nothing when a contraption is missing or the file was not written whole.
std::optional<double> exportChains(int32_t count, double seconds, const std::string& file)
{
    VLPatch patch;
    patch.setSampleRate(sampleRate);
    SignalProcessor* out = create(patch, "SoundOut");
    if (out == nullptr)
        return std::nullopt;
    const benchpatches::ExportChain chain{frequency, cutoff, shelfGainDb, delayMs, chainGain};
    if (!benchpatches::addExportChains(patch, out, count, chain))
        return std::nullopt;
    ExportToSoundfileCommand command;
    SilentDialogs dialogs(file, seconds);
    const double before = processCpuSeconds();
    command.exportToSoundfile(patch, dialogs);
    const double cpu = processCpuSeconds() - before;
    SoundfileEngine::guiPort().receiveReturned();
    std::error_code ignored;
    const bool written = std::filesystem::file_size(file, ignored) >= sampleRate * seconds * 8.0;
    if (dialogs.failed != IoError::NO_ERROR || !written)
        return std::nullopt;
    return cpu;
}

// ---- Pd ----

// count chains; with a record path, the sum's second second goes into a
// table that [soundfiler] writes there at 2.1 s, and Pd quits then.
std::string pdPatch(int32_t count, const std::string& recordPath = {})
{
    const bool record = !recordPath.empty();
    const int32_t frames = static_cast<int32_t>(sampleRate);
    std::string text = "#N canvas 0 0 450 300 12;\n"
                       "#X obj 10 10 loadbang;\n"                                  // 0
                       "#X obj 10 30 t b b;\n"                                     // 1
                       "#X msg 10 50 \\; pd dsp 1;\n";                             // 2
    text += record ? "#X obj 10 90 delay 2100;\n" : "#X obj 10 90 delay 60000;\n"; // 3
    text += "#X obj 10 110 t b b;\n"                                               // 4
            "#X msg 10 150 \\; pd quit;\n"                                         // 5
            "#X obj 10 210 dac~;\n";                                               // 6
    std::string connections = "#X connect 0 0 1 0;\n#X connect 1 1 2 0;\n#X connect 1 0 3 0;\n"
                              "#X connect 3 0 4 0;\n#X connect 4 0 5 0;\n";
    int32_t next = 7;
    auto add = [&](const std::string& object) {
        text += "#X obj 10 10 " + object + ";\n";
        return next++;
    };
    auto connect = [&](int32_t from, int32_t outlet, int32_t to, int32_t inlet) {
        connections += "#X connect " + std::to_string(from) + " " + std::to_string(outlet) + " " +
                       std::to_string(to) + " " + std::to_string(inlet) + ";\n";
    };
    int32_t recorder = -1;
    if (record) {
        add("table pdcheck " + std::to_string(frames));
        recorder = add("tabwrite~ pdcheck");
        const int32_t start = add("delay 1000");
        text += "#X msg 10 10 write -bytes 4 " + recordPath + " pdcheck;\n";
        const int32_t write = next++;
        const int32_t filer = add("soundfiler");
        connect(1, 0, start, 0);
        connect(start, 0, recorder, 0);
        connect(4, 1, write, 0);
        connect(write, 0, filer, 0);
    }
    const std::string gain = std::to_string(chainGain / std::max(count, 1));
    for (int32_t i = 0; i < count; ++i) {
        const std::string line = "d" + std::to_string(i);
        const int32_t osc = add("osc~ " + std::to_string(frequency));
        const int32_t lop = add("lop~ " + std::to_string(cutoff));
        const int32_t write = add("delwrite~ " + line + " 300");
        const int32_t read = add("delread~ " + line + " " + std::to_string(delayMs));
        const int32_t multiply = add("*~ " + gain);
        connect(osc, 0, lop, 0);
        connect(lop, 0, write, 0);
        connect(read, 0, multiply, 0);
        connect(multiply, 0, 6, 0);
        connect(multiply, 0, 6, 1);
        if (record)
            connect(multiply, 0, recorder, 0);
    }
    return text + connections;
}

std::optional<double> runPd(const std::string& patchPath)
{
    const std::optional<puredata::Run> run = puredata::runBatch(patchPath);
    if (!run || !run->succeeded)
        return std::nullopt;
    return run->cpuSeconds;
}

// ---- Checks ----

bool checkOutputs(int32_t count, const std::string& file, puredata::PatchFolder& folder, bool& pdRuns)
{
    const std::string label = "N = " + std::to_string(count);
    const double ourAmplitude = chainGain * ourFilterGain();
    const double pdAmplitude = chainGain * pdFilterGain();
    const std::optional<double> exported = exportChains(count, checkSeconds, file);
    const std::optional<signalcheck::SoundFile> ours =
        exported ? signalcheck::readWithSox(file) : std::nullopt;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    const auto second = static_cast<std::size_t>(sampleRate);
    if (!ours || ours->channels != 2 || ours->samples.size() < 2 * 2 * second) {
        std::printf("  %s: the export could not be made or read back\n", label.c_str());
        return false;
    }
    const float* stretch = ours->samples.data() + 2 * second;
    const signalcheck::Levels left = signalcheck::levelsOf(stretch, second, 2);
    const signalcheck::Levels right = signalcheck::levelsOf(stretch + 1, second, 2);
    bool ok = signalcheck::checkSinusoid((label + ", Velmora left").c_str(), left, ourAmplitude,
                                         levelTolerance, 0.001);
    ok &= signalcheck::checkSinusoid((label + ", Velmora right").c_str(), right, ourAmplitude, levelTolerance,
                                     0.001);
    if (!pdRuns) {
        std::printf("  check %-34s no folder for Pd's patches: FAILED\n", (label + ", Pd").c_str());
        return false;
    }
    const std::string wav = folder.path("check" + std::to_string(count) + ".wav");
    const std::string patch = folder.write("check" + std::to_string(count) + ".pd", pdPatch(count, wav));
    const std::optional<puredata::Run> run = puredata::runBatch(patch);
    const std::optional<signalcheck::SoundFile> recorded =
        run && run->succeeded ? signalcheck::readWithSox(wav) : std::nullopt;
    if (!recorded || recorded->samples.size() != second) {
        // Pd is the peer: without its render there is nothing to compare with.
        std::printf("  check %-34s Pd's render could not be read: FAILED\n", (label + ", Pd").c_str());
        puredata::sayWhenPdDidNotRun(run.has_value());
        return false;
    }
    const signalcheck::Levels pd = signalcheck::levelsOf(recorded->samples.data(), second);
    ok &= signalcheck::checkSinusoid((label + ", Pd").c_str(), pd, pdAmplitude, levelTolerance, 0.001);
    // Each against the other, as far as their filters agree.
    const double computed = ourAmplitude / pdAmplitude;
    const double measured = left.rms / pd.rms;
    const bool together = signalcheck::near(measured, computed, levelTolerance);
    std::printf("  check %-34s RMS ratio %.5f (computed from the filters %.5f): %s\n",
                (label + ", Velmora against Pd").c_str(), measured, computed, together ? "ok" : "FAILED");
    return ok && together;
}

// Settings of our own (the defaults), not the user's, and the disk engine,
// for as long as the object lives.
class ExportSession
{
public:
    ExportSession()
        : settings_(std::filesystem::temp_directory_path() /
                    ("velmora-export-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(settings_);
        Win32Registry::setSettingsFolder(settings_.string());
        SoundfileEngine::initialise();
    }

    ~ExportSession()
    {
        SoundfileEngine::terminate();
        std::error_code ignored;
        std::filesystem::remove_all(settings_, ignored);
    }

    ExportSession(const ExportSession&) = delete;
    ExportSession& operator=(const ExportSession&) = delete;

    const std::filesystem::path& folder() const { return settings_; }

private:
    std::filesystem::path settings_;
};

int compare(int cpu)
{
    constexpr std::array<int32_t, 3> counts{0, 10, 100};
    std::optional<ExportSession> session(std::in_place);
    puredata::PatchFolder folder("velmora-export-bench");
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("velmora-export-bench-" + std::to_string(::getpid()) + ".wav"))
                                 .string();
    bool pdRuns = folder.usable();

    std::printf("\nOutput checks (the second second of each render):\n");
    bool checked = true;
    for (std::size_t c = 1; c < counts.size(); ++c)
        checked &= checkOutputs(counts[c], file, folder, pdRuns);

    std::array<std::string, counts.size()> patchPaths;
    for (std::size_t c = 0; c < counts.size(); ++c)
        patchPaths[c] = folder.write("chains" + std::to_string(counts[c]) + ".pd", pdPatch(counts[c]));
    struct Round
    {
        std::array<std::optional<double>, counts.size()> velmora, pd;
    };
    std::vector<Round> measured(checked ? rounds : 0);
    bool velmoraRuns = true;
    for (Round& round : measured)
        for (std::size_t c = 0; c < counts.size(); ++c) {
            if (velmoraRuns) {
                round.velmora[c] = exportChains(counts[c], renderSeconds, file);
                velmoraRuns = round.velmora[c].has_value();
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
            }
            if (pdRuns) {
                round.pd[c] = runPd(patchPaths[c]);
                pdRuns = round.pd[c].has_value();
            }
        }
    session.reset();
    if (!checked) {
        std::printf("An output check failed: nothing is timed.\n");
        return 1;
    }

    auto perChainSecond = [&](const std::array<std::optional<double>, counts.size()>& seconds,
                              std::size_t c) -> std::optional<double> {
        if (!seconds[0] || !seconds[c])
            return std::nullopt;
        return (*seconds[c] - *seconds[0]) * 1e3 / (static_cast<double>(counts[c]) * renderSeconds);
    };
    using puredata::cell;
    using signalcheck::median;
    std::printf(
        "\nExport CPU per chain-second (oscillator -> low-pass -> delay -> gain), %.0f s at 48 kHz,\n"
        "%d rounds pinned to CPU %d; each round's N = 0 run subtracted. Medians over the rounds; the\n"
        "ratio is the median of the ratios paired within each round. Our low-pass is the equaliser's\n"
        "high shelf (1 kHz, -30 dB), Pd's a one-pole [lop~]; our chain is stereo from the delay on.\n",
        renderSeconds, rounds, cpu);
    std::vector<double> velmoraZero, pdZero;
    for (const Round& round : measured) {
        if (round.velmora[0])
            velmoraZero.push_back(*round.velmora[0]);
        if (round.pd[0])
            pdZero.push_back(*round.pd[0]);
    }
    std::printf("N = 0: Velmora %s s, Pd %s s CPU\n", cell(median(velmoraZero), "%.3f").c_str(),
                cell(median(pdZero), "%.3f").c_str());
    std::printf("%6s %14s %14s %12s\n", "N", "Velmora ms", "Pd ms", "Velmora/Pd");
    for (std::size_t c = 1; c < counts.size(); ++c) {
        std::vector<double> velmora, pd, ratios;
        for (const Round& round : measured) {
            const std::optional<double> v = perChainSecond(round.velmora, c);
            const std::optional<double> p = perChainSecond(round.pd, c);
            if (v)
                velmora.push_back(*v);
            if (p)
                pd.push_back(*p);
            if (v && p)
                ratios.push_back(*v / *p);
        }
        std::printf("%6d %14s %14s %12s\n", counts[c], cell(median(velmora), "%.4f").c_str(),
                    cell(median(pd), "%.4f").c_str(), cell(median(ratios), "%.2f").c_str());
    }
    if (!velmoraRuns)
        std::printf("The Velmora export did not run: a contraption of the chain is not registered, or the "
                    "file could not be written.\n");
    if (!pdRuns)
        std::printf("Pd failed in a timed round: its column and the ratios are incomplete.\n");
    return velmoraRuns && pdRuns ? 0 : 1;
}

// With --profile-chains=N (and --profile-seconds=S, 60 by default), only
// our export of N chains runs, once, without Pd or the checks: a run for a
// profiler to look at. Its CPU time is printed; the status says whether it
// was written.
std::optional<int> profileRun(int& argc, char** argv)
{
    std::optional<int32_t> chains;
    double seconds = renderSeconds;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--profile-chains=", 0) == 0)
            chains = std::atoi(argument.c_str() + 17);
        else if (argument.rfind("--profile-seconds=", 0) == 0)
            seconds = std::atof(argument.c_str() + 18);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (!chains)
        return std::nullopt;
    std::optional<double> cpu;
    {
        const ExportSession session;
        cpu = exportChains(*chains, seconds, (session.folder() / "profile.wav").string());
    }
    if (!cpu) {
        std::printf("The export of %d chains failed.\n", *chains);
        return 1;
    }
    std::printf("%d chains, %.1f s: %.3f s CPU, %.4f ms per chain-second\n", *chains, seconds, *cpu,
                *chains > 0 ? *cpu * 1e3 / (*chains * seconds) : 0.0);
    return 0;
}

} // namespace

// No Google Benchmark runs here (they would only report that none matched):
// the comparison, which checks the outputs first, is the whole program.
int main(int argc, char** argv)
{
    const int cpu = puredata::pinToOneCore();
    if (const std::optional<int> status = profileRun(argc, argv))
        return *status;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return compare(cpu);
}
