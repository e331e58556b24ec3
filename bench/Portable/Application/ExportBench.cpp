// The export's CPU cost per chain and second of audio, against Pure Data's
// batch render of the equivalent patch, in one run pinned to one core (the
// Pd processes inherit the pinning).
//
// Velmora: N chains of a sine oscillator ("TestGen", 440 Hz), a four-band
// parametric equaliser ("MParaEQ": DC blocker and four biquads), a delay
// ("SDelay", 50 ms with feedback, left side used) and a gain ("MGain" at
// 0.5), summed into the sound output, exported for 60 s at 48 kHz into a
// 32-bit float WAVE file through the whole export command, with every meter
// updated as the schedule does in the live engine.
// Pd: [osc~ 440] -> [hip~ 5] -> four [biquad~] -> [delwrite~]/[delread~ 50]
// with feedback -> [*~ 0.5] -> [dac~], `pd -batch` for 60 s of logical time.
// Both are timed in CPU seconds of their process; the N = 0 run is
// subtracted, and each figure is the best of several runs.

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

#include "Support/ExportBenchSupport.h"
#include "Support/PureDataPeer.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>
#include <time.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using exportbench::processCpuSeconds;
using exportbench::SilentDialogs;

constexpr double renderSeconds = 60.0;
constexpr int32_t repeats = 3;

void setNumber(SignalProcessor* contraption, const char* name, double value)
{
    Property* property = contraption->propertyTable().rep().findProperty(name);
    if (auto* number = dynamic_cast<DoubleProperty*>(property))
        number->setValue(value);
    else if (auto* integer = dynamic_cast<IntProperty*>(property))
        integer->setValue(static_cast<int32_t>(value));
}

SignalProcessor* create(VLPatch& patch, const char* shortName)
{
    const int32_t index = Factory<SignalProcessor>::indexOf(shortName);
    return index >= 0 ? patch.createContraption(index) : nullptr;
}

// CPU seconds of one export of count chains; nothing when a contraption is
// missing or the file could not be written.
std::optional<double> exportChains(int32_t count, const std::string& file)
{
    VLPatch patch;
    patch.setSampleRate(48000.0);
    SignalProcessor* out = create(patch, "SoundOut");
    if (out == nullptr)
        return std::nullopt;
    for (int32_t i = 0; i < count; ++i) {
        SignalProcessor* oscillator = create(patch, "TestGen");
        SignalProcessor* filter = create(patch, "MParaEQ");
        SignalProcessor* delay = create(patch, "SDelay");
        SignalProcessor* gain = create(patch, "MGain");
        if (oscillator == nullptr || filter == nullptr || delay == nullptr || gain == nullptr)
            return std::nullopt;
        setNumber(oscillator, "Frequency", 440.0);
        setNumber(delay, "LeftDelay", 50.0);
        setNumber(delay, "RightDelay", 50.0);
        setNumber(delay, "Feedback", 0.3);
        setNumber(gain, "Gain", 0.5);
        patch.connectAudio(oscillator, 0, filter, 0);
        patch.connectAudio(filter, 0, delay, 0);
        patch.connectAudio(delay, 0, gain, 0);
        patch.connectAudio(gain, 0, out, 0);
    }
    ExportToSoundfileCommand command;
    SilentDialogs dialogs(file, renderSeconds);
    const double before = processCpuSeconds();
    command.exportToSoundfile(patch, dialogs);
    const double seconds = processCpuSeconds() - before;
    SoundfileEngine::guiPort().receiveReturned();
    std::error_code ignored;
    const bool written = std::filesystem::file_size(file, ignored) > 48000.0 * renderSeconds * 8.0;
    std::filesystem::remove(file, ignored);
    if (dialogs.failed != IoError::NO_ERROR || !written)
        return std::nullopt;
    return seconds;
}

std::string pdPatch(int32_t count)
{
    std::string text = "#N canvas 0 0 450 300 12;\n"
                       "#X obj 10 10 loadbang;\n"     // 0
                       "#X obj 10 30 t b b;\n"        // 1
                       "#X msg 10 50 \\; pd dsp 1;\n" // 2
                       "#X obj 10 90 delay 60000;\n"  // 3
                       "#X msg 10 150 \\; pd quit;\n" // 4
                       "#X obj 10 210 dac~;\n";       // 5
    std::string connections = "#X connect 0 0 1 0;\n#X connect 1 1 2 0;\n#X connect 1 0 3 0;\n"
                              "#X connect 3 0 4 0;\n";
    int32_t next = 6;
    auto add = [&](const std::string& object) {
        text += "#X obj 10 10 " + object + ";\n";
        return next++;
    };
    auto connect = [&](int32_t from, int32_t outlet, int32_t to, int32_t inlet) {
        connections += "#X connect " + std::to_string(from) + " " + std::to_string(outlet) + " " +
                       std::to_string(to) + " " + std::to_string(inlet) + ";\n";
    };
    for (int32_t i = 0; i < count; ++i) {
        const std::string line = "d" + std::to_string(i);
        const int32_t osc = add("osc~ 440");
        const int32_t dc = add("hip~ 5");
        int32_t previous = dc;
        connect(osc, 0, dc, 0);
        for (int32_t band = 0; band < 4; ++band) {
            const int32_t biquad = add("biquad~ 0.5 -0.2 0.9 0.1 0.05");
            connect(previous, 0, biquad, 0);
            previous = biquad;
        }
        const int32_t sum = add("+~");
        const int32_t write = add("delwrite~ " + line + " 100");
        const int32_t read = add("delread~ " + line + " 50");
        const int32_t feedback = add("*~ 0.3");
        const int32_t mix = add("+~");
        const int32_t gain = add("*~ 0.5");
        connect(previous, 0, sum, 0);
        connect(feedback, 0, sum, 1);
        connect(sum, 0, write, 0);
        connect(read, 0, feedback, 0);
        connect(previous, 0, mix, 0);
        connect(read, 0, mix, 1);
        connect(mix, 0, gain, 0);
        connect(gain, 0, 5, 0);
        connect(gain, 0, 5, 1);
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

void compare(int cpu)
{
    constexpr std::array<int32_t, 3> counts{0, 10, 100};
    // Settings of our own (the defaults), not the user's.
    const std::filesystem::path settings =
        std::filesystem::temp_directory_path() / ("velmora-export-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(settings);
    Win32Registry::setSettingsFolder(settings.string());
    SoundfileEngine::initialise();
    puredata::PatchFolder folder("velmora-export-bench");
    std::array<std::string, counts.size()> patchPaths;
    for (std::size_t c = 0; c < counts.size(); ++c)
        patchPaths[c] = folder.write("chains" + std::to_string(counts[c]) + ".pd", pdPatch(counts[c]));
    const std::string file = (std::filesystem::temp_directory_path() / "velmora-export-bench.wav").string();

    std::array<std::optional<double>, counts.size()> velmora;
    std::array<std::optional<double>, counts.size()> pd;
    bool pdRuns = folder.usable();
    bool velmoraRuns = true;
    for (int32_t round = 0; round < repeats; ++round)
        for (std::size_t c = 0; c < counts.size(); ++c) {
            if (velmoraRuns) {
                const std::optional<double> seconds = exportChains(counts[c], file);
                velmoraRuns = seconds.has_value();
                puredata::keepFastest(velmora[c], seconds);
            }
            if (pdRuns) {
                const std::optional<double> seconds = runPd(patchPaths[c]);
                pdRuns = seconds.has_value();
                puredata::keepFastest(pd[c], seconds);
            }
        }
    SoundfileEngine::terminate();
    std::error_code ignored;
    std::filesystem::remove_all(settings, ignored);

    auto perChainSecond = [&](const std::array<std::optional<double>, counts.size()>& seconds, std::size_t c) {
        std::optional<double> ms;
        if (seconds[0] && seconds[c])
            ms = (*seconds[c] - *seconds[0]) * 1e3 / (static_cast<double>(counts[c]) * renderSeconds);
        return ms;
    };
    using puredata::cell;
    std::printf("\nExport CPU per chain-second (oscillator -> equaliser -> delay -> gain), %.0f s at 48 kHz,\n"
                "best of %d, pinned to CPU %d; the N = 0 run is subtracted.\n",
                renderSeconds, repeats, cpu);
    std::printf("N = 0: Velmora %s s, Pd %s s CPU\n", cell(velmora[0], "%.3f").c_str(),
                cell(pd[0], "%.3f").c_str());
    std::printf("%6s %14s %14s %12s\n", "N", "Velmora ms", "Pd ms", "Velmora/Pd");
    for (std::size_t c = 1; c < counts.size(); ++c) {
        const std::optional<double> v = perChainSecond(velmora, c);
        const std::optional<double> p = perChainSecond(pd, c);
        std::printf("%6d %14s %14s %12s\n", counts[c], cell(v, "%.4f").c_str(), cell(p, "%.4f").c_str(),
                    cell(puredata::ratio(v, p), "%.2f").c_str());
    }
    if (!velmoraRuns)
        std::printf("The Velmora export did not run: a contraption of the chain is not registered, or the "
                    "file could not be written.\n");
    puredata::sayWhenPdDidNotRun(pd[0].has_value());
}

} // namespace

int main(int argc, char** argv)
{
    return puredata::benchmarkMainWithComparison(argc, argv, compare);
}
