// A 32-file player streaming from disk in a running patch, against sox
// mixing the same files, in one run pinned to one core (the sox processes
// inherit the pinning).
//
// The files: 32 mono 16-bit WAVE files at 48 kHz, each a sine of its own
// frequency, made by sox in a private temporary folder.
//
// Velmora: a patch with a "32FilePlayer" holding the 32 files, its odd
// outlets into the sound output's left inlet and its even ones into the
// right, playing; the whole export command renders it for as long as the
// files last into a 32-bit float WAVE file. The patch runs on this thread in
// the audio thread's place, the disk I/O engine streams the files, and the
// player's streams are made on the hand-over's thread: all of it is this
// process's CPU time. The same export of a patch without the player is
// subtracted, which leaves the player's cost.
// sox: `sox -m` of the 32 files into the null output, the CPU time (user
// and system) of the sox process.
// Each figure is the best of several runs, taken in turns, and is given as
// CPU seconds per second of audio.

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/Application/ExportToSoundfile.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/InputOutput/MultiFilePlayerSP.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Win32/Settings/Win32Registry.h"

#include "Support/ExportBenchSupport.h"
#include "Support/ProcessTimes.h"
#include "Support/PureDataPeer.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using exportbench::processCpuSeconds;
using exportbench::SilentDialogs;

constexpr int32_t fileCount = 32;
constexpr double seconds = 20.0;
constexpr int32_t repeats = 3;

// The messages between the disk engine's threads and this one, as the main
// window's update does while audio is off.
void service()
{
    SoundfileEngine::audioContext().claim();
    SoundfileEngine::audioContext().executeAll();
    SoundfileEngine::guiPort().receiveReturned();
}

// The identified sound file of a path, once the pool has read its header.
Soundfile identified(const std::string& native)
{
    Soundfile file =
        SoundfileEngine::soundfilePool().soundfile(PortableFilePath(native, PortableFilePath::NATIVE_PATH));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (file.state() == Soundfile::sLoading && std::chrono::steady_clock::now() < end) {
        service();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return file;
}

// The largest magnitude in the second half of an exported 32-bit float WAVE
// file (past its header), or 0 when it cannot be read.
float peakOfSecondHalf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t floats = bytes.size() / sizeof(float);
    float peak = 0.0f;
    for (std::size_t i = floats / 2; i < floats; ++i) {
        float sample = 0.0f;
        std::memcpy(&sample, bytes.data() + i * sizeof(float), sizeof sample);
        if (std::isfinite(sample))
            peak = std::max(peak, std::fabs(sample));
    }
    return peak;
}

// CPU seconds of one export, with the player over the files or without a
// player; nothing when a file was not ready, the export did not write or
// the player's export is silent.
std::optional<double> exportPatch(const std::vector<std::string>* files, const std::string& output)
{
    VLPatch patch;
    patch.setSampleRate(48000.0);
    const int32_t outIndex = Factory<SignalProcessor>::indexOf("SoundOut");
    const int32_t playerIndex = Factory<SignalProcessor>::indexOf("32FilePlayer");
    if (outIndex < 0 || playerIndex < 0)
        return std::nullopt;
    SignalProcessor* out = patch.createContraption(outIndex);
    if (files != nullptr) {
        auto* player = dynamic_cast<MultiFilePlayerSP*>(patch.createContraption(playerIndex));
        if (player == nullptr)
            return std::nullopt;
        for (int32_t k = 0; k < fileCount; ++k) {
            Soundfile file = identified((*files)[static_cast<std::size_t>(k)]);
            if (file.state() != Soundfile::sReady)
                return std::nullopt;
            player->fileProperty(k).setValue(file);
            patch.connectAudio(player, k, out, k % 2);
        }
        player->active_.setValue(true);
    }
    ExportToSoundfileCommand command;
    SilentDialogs dialogs(output, seconds);
    const double before = processCpuSeconds();
    command.exportToSoundfile(patch, dialogs);
    const double cpu = processCpuSeconds() - before;
    service();
    std::error_code ignored;
    const bool written = std::filesystem::file_size(output, ignored) > 48000.0 * seconds * 8.0;
    // The files play up to the end of the export.
    const bool heard = files == nullptr || peakOfSecondHalf(output) > 0.1f;
    std::filesystem::remove(output, ignored);
    if (!heard)
        return std::nullopt;
    if (dialogs.failed != IoError::NO_ERROR || !written)
        return std::nullopt;
    return cpu;
}

int compare(int cpu)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-multifileplayer-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::printf("No temporary folder for the files.\n");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    // Settings of our own (the defaults), not the user's.
    std::filesystem::create_directories(folder / "settings");
    Win32Registry::setSettingsFolder((folder / "settings").string());

    std::vector<std::string> files;
    bool made = true;
    for (int32_t k = 0; k < fileCount && made; ++k) {
        files.push_back((folder / ("file" + std::to_string(k + 1) + ".wav")).string());
        const std::string command = "sox -D -r 48000 -n -r 48000 -c 1 -b 16 '" + files.back() + "' synth " +
                                    std::to_string(seconds) + " sine " + std::to_string(110 + 37 * k) +
                                    " gain -30 >/dev/null 2>&1";
        made = std::system(command.c_str()) == 0;
    }
    if (!made) {
        std::printf("sox did not make the files: `sox` is needed for this comparison.\n");
        std::filesystem::remove_all(folder);
        return 1;
    }

    SoundfileEngine::initialise();
    SoundfileEngine::audioContext().claim();
    const std::string output = (folder / "export.wav").string();
    std::vector<std::string> soxArguments{"sox", "-m"};
    soxArguments.insert(soxArguments.end(), files.begin(), files.end());
    soxArguments.push_back("-n");

    // Both outputs once, before anything is timed: the export written and
    // heard to its end, sox's mix run to its end.
    const bool velmoraChecked = exportPatch(nullptr, output) && exportPatch(&files, output);
    const bool soxChecked = runProcess(soxArguments, true).has_value();
    std::printf("Output check: the export with the player %s; sox -m %s.\n",
                velmoraChecked ? "written and heard to its end: ok"
                               : "not ready, not written or silent: FAILED",
                soxChecked ? "ran: ok" : "did not run: FAILED");
    if (!velmoraChecked || !soxChecked) {
        std::printf("An output check failed: nothing is timed.\n");
        SoundfileEngine::terminate();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return 1;
    }

    std::optional<double> withPlayer;
    std::optional<double> withoutPlayer;
    std::optional<double> sox;
    bool velmoraRuns = true;
    bool soxRuns = true;
    for (int32_t round = 0; round < repeats; ++round) {
        if (velmoraRuns) {
            const std::optional<double> base = exportPatch(nullptr, output);
            const std::optional<double> played = exportPatch(&files, output);
            velmoraRuns = base.has_value() && played.has_value();
            puredata::keepFastest(withoutPlayer, base);
            puredata::keepFastest(withPlayer, played);
        }
        if (soxRuns) {
            const std::optional<ProcessTimes> soxTimes = runProcess(soxArguments, true);
            soxRuns = soxTimes.has_value();
            if (soxTimes)
                puredata::keepFastest(sox, soxTimes->cpuSeconds);
        }
    }
    SoundfileEngine::terminate();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    std::optional<double> velmora;
    if (withPlayer && withoutPlayer)
        velmora = (*withPlayer - *withoutPlayer) / seconds;
    std::optional<double> soxPerSecond;
    if (sox)
        soxPerSecond = *sox / seconds;
    using puredata::cell;
    std::printf(
        "\n32 files streamed from disk, %.0f s of mono 16-bit 48 kHz each, best of %d, pinned to CPU %d.\n"
        "Velmora: a 32FilePlayer in an exported patch (the same export without it subtracted: "
        "%s s with, %s s without).\n"
        "sox: `sox -m` of the same files into the null output.\n",
        seconds, repeats, cpu, cell(withPlayer, "%.3f").c_str(), cell(withoutPlayer, "%.3f").c_str());
    std::printf("%28s %16s %12s\n", "CPU ms per s of audio: Velmora", "sox", "Velmora/sox");
    std::printf("%28s %16s %12s\n", cell(velmora, "%.3f", 1e3).c_str(),
                cell(soxPerSecond, "%.3f", 1e3).c_str(),
                cell(puredata::ratio(velmora, soxPerSecond), "%.2f").c_str());
    if (!velmoraRuns)
        std::printf("The Velmora export did not run: a file was not ready, or the export was not written or "
                    "was silent.\n");
    if (!soxRuns)
        std::printf("sox -m did not run.\n");
    return velmoraRuns && soxRuns ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return puredata::benchmarkMainWithComparison(argc, argv, compare);
}
