// Applying the audio settings (the stream controller's applySettings with
// audio off, as the settings dialog's Apply does) against one plain save of
// the same settings file (one value written through the settings store: a
// whole save, the cost every value written used to have). Interleaved, round
// by round, in one settings folder on disk; reported as medians and their
// ratio (target: at most 2).
//
// Before timing, each side is checked: the applied record reads back from
// the file as applied, with every slot's 128 pairs of each table written, in
// one save of the file (counted by the kernel, inotify); the plain save's
// value reads back too. A failed check ends the program with a message.
//
// The JACK slot is enabled (no server is needed), so all three slots are
// written: about 3,500 values.

#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Settings/AudioSettings.h"
#include "Portable/Settings/HostApiSpecificAudioSettings.h"
#include "Support/Median.h"
#include "Win32/Settings/Win32Registry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

const char* const audioKey = "\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings";
const char* const guardKey = "\\Software\\Orvendel\\Velmora\\2.0\\Audio Driver Crash Avoidance";
const char* const plainKey = "\\Software\\Orvendel\\Velmora\\2.0\\Bench";
constexpr int rounds = 31;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "settings apply bench: %s\n", what.c_str());
    std::exit(1);
}

void writeInt(Win32Registry& key, const std::string& name, int32_t value)
{
    const auto word = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                    static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    key.writeValue(name, bytes, 4, Win32Registry::kindInteger);
}

// Counts the saves of the settings file made while it lives: each save
// creates a temporary file and renames it over the file. (Creations are
// watched too: the kernel merges like events that follow each other unread.)
class SaveCounter
{
public:
    explicit SaveCounter(const std::string& folder) : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (watch_ < 0 || ::inotify_add_watch(watch_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
            fail("inotify is not available");
    }
    ~SaveCounter() { ::close(watch_); }

    int saves()
    {
        int count = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t length = 0;
        while ((length = ::read(watch_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW)
                    return 1 << 30;
                if ((event->mask & IN_MOVED_TO) && event->len > 0 && std::strcmp(event->name, "settings.conf") == 0)
                    ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int watch_;
};

using benchstats::median;

void BM_ApplyAudioSettingsAgainstOnePlainSave(benchmark::State& state)
{
    char pattern[] = "/var/tmp/velmora-settings-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        fail("cannot make a settings folder in /var/tmp");
    const std::string folder = pattern;
    Win32Registry::setSettingsFolder(folder);
    {
        Win32Registry settings;
        if (!settings.openKey(audioKey, true))
            fail("cannot open the audio settings");
        settings.writeString("Host API", "ASIO");
        Win32Registry guard;
        if (!guard.openKey(guardKey, true))
            fail("cannot open the crash guard's key");
        writeInt(guard, "DisableASIO", 0);
    }

    PortAudioAudioStreamController controller;
    AudioSettings* edited = controller.currentSettings();
    int32_t pairTables = 0;
    for (int32_t i = 0; i < edited->countHostApis(); ++i)
        pairTables += edited->hostApiSettings(i)->isOffered() ? 1 : 0;
    if (pairTables != 3)
        fail("the JACK slot is not enabled");
    Win32Registry plain;
    if (!plain.openKey(plainKey, true))
        fail("cannot open the plain save's key");

    auto apply = [&](int round) {
        edited->setDitherOutput(round % 2 == 1);
        edited->setSampleRate(round % 2 == 1 ? 48000.0 : 44100.0);
        controller.applySettings(*edited);
    };
    auto plainSave = [&](int round) { writeInt(plain, "Round", round); };

    // Each side checked once before anything is timed.
    {
        SaveCounter counter(folder);
        apply(1);
        if (const int saves = counter.saves(); saves != 1)
            fail("applying the audio settings saved the file " + std::to_string(saves) + " times");
        plainSave(1);
        if (counter.saves() != 1)
            fail("the plain save did not save the file once");
        Win32Registry::setSettingsFolder(folder);
        Win32Registry check;
        if (!check.openKeyReadOnly(audioKey) || !check.readBool("DitherOutput", false) ||
            check.readDouble("SampleRate", 0.0) != 48000.0)
            fail("the applied settings do not read back");
        for (const char* slot : {"Windows Multimedia", "DirectSound", "ASIO"}) {
            if (!check.openKeyReadOnly(std::string(audioKey) + "\\" + slot))
                fail(std::string("no section for ") + slot);
            for (const char* table : {"AudioInputDevice_127", "AudioOutputDevice_127", "SoundfilePreviewDevice_127"})
                if (check.readString(table, "<absent>") != "None")
                    fail(std::string("the last pair of ") + slot + " is not written");
        }
        if (!check.openKeyReadOnly(plainKey) || check.readIntWithDefault("Round", -1) != 1)
            fail("the plain save does not read back");
    }

    std::vector<double> applyMilliseconds;
    std::vector<double> plainMilliseconds;
    for (auto _ : state) {
        applyMilliseconds.clear();
        plainMilliseconds.clear();
        for (int round = 0; round < rounds; ++round) {
            const auto begin = std::chrono::steady_clock::now();
            apply(round);
            const auto middle = std::chrono::steady_clock::now();
            plainSave(round);
            const auto end = std::chrono::steady_clock::now();
            applyMilliseconds.push_back(std::chrono::duration<double, std::milli>(middle - begin).count());
            plainMilliseconds.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        }
    }
    controller.releaseSettings(edited);
    const double applyMedian = median(applyMilliseconds);
    const double plainMedian = median(plainMilliseconds);
    state.counters["apply_ms"] = applyMedian;
    state.counters["plain_save_ms"] = plainMedian;
    state.counters["ratio"] = applyMedian / plainMedian;
    state.counters["file_kB"] = static_cast<double>(std::filesystem::file_size(folder + "/settings.conf")) / 1024.0;

    Win32Registry::setSettingsFolder(std::string());
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_ApplyAudioSettingsAgainstOnePlainSave)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
