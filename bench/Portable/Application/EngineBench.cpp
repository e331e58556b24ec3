// The real-time engine live on a private JACK server (dummy backend, 64-frame
// periods at 48 kHz): a patch of 500 gains in a chain from the sound input to
// the sound output plays for ten minutes while a GUI-like thread services the
// engine every 50 ms and moves the gains. Reported: the xruns JACK itself
// counts (target 0), beside those of a bare pass-through run first for a
// tenth of the time (what the machine alone causes), the audio callback's
// share of the period (mean and largest) and the library's processor load.
//
// --seconds=N (or VELMORA_ENGINE_BENCH_SECONDS=N) shortens the run.

#include "Portable/Application/EngineStatusQueue.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/PatchTestSupport.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/RealTimeEngineImplementation.h"
#include "Support/ChildProcess.h"
#include "Win32/Settings/Win32Registry.h"

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace patchtest;

ContraptionRegistration<GainSP> gainRegistration("Bench.Gain", {1, 1, 0, 0});
ContraptionRegistration<TestSoundInSP> soundInRegistration("InputOutput.SoundIn", {0, 2, 0, 0});
ContraptionRegistration<TestSoundOutSP> soundOutRegistration("InputOutput.SoundOut", {2, 0, 0, 0});

constexpr int32_t gainCount = 500;
constexpr int32_t sampleRate = 48000;
constexpr int32_t periodFrames = 64;
int64_t runSeconds = 600;

// Times the engine's callback; forwards everything else.
class TimingProcessor : public enginetest::ForwardingProcessor
{
public:
    using ForwardingProcessor::ForwardingProcessor;

    void processAudio(std::span<const InputBus> inputs, std::span<const OutputBus> outputs, int32_t frames,
                      double outputTime, double rate, bool restarted) override
    {
        const auto begin = std::chrono::steady_clock::now();
        engine_.processAudio(inputs, outputs, frames, outputTime, rate, restarted);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double share = seconds * rate / std::max(frames, 1);
        if (!measuring.load(std::memory_order_relaxed))
            return;
        calls.fetch_add(1, std::memory_order_relaxed);
        shareSum.store(shareSum.load(std::memory_order_relaxed) + share, std::memory_order_relaxed);
        if (share > shareMax.load(std::memory_order_relaxed))
            shareMax.store(share, std::memory_order_relaxed);
    }

    std::atomic<bool> measuring{false};
    std::atomic<int64_t> calls{0};
    std::atomic<double> shareSum{0.0};
    std::atomic<double> shareMax{0.0};
};

std::atomic<int64_t> xruns{0};

int countXrun(void*)
{
    xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void BM_FiveHundredGainsLive(benchmark::State& state)
{
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("velmora-engine-bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(folder);
    Win32Registry::setSettingsFolder(folder);
    if (!enginetest::storeJackSettings(sampleRate)) {
        state.SkipWithError("the settings folder could not be written");
        return;
    }

    const std::string serverName = "velmora-bench-" + std::to_string(::getpid());
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    testsupport::ChildProcess server;
    // Real-time scheduling where the system grants it; jackd falls back to
    // none only with --no-realtime, which a sandbox needs.
    if (!server.start({"jackd", "--no-realtime", "--sync", "--timeout", "10000", "--name", serverName, "-d",
                       "dummy", "-r", std::to_string(sampleRate), "-p", std::to_string(periodFrames), "-C",
                       "2", "-P", "2"})) {
        state.SkipWithError("jackd could not be started");
        return;
    }
    const bool up = testsupport::waitUntil(
        [&] {
            return !server.isRunning() || testsupport::commandOutput("jack_wait -s '" + serverName +
                                                                     "' -c 2>/dev/null") == "running\n";
        },
        std::chrono::seconds(30), testsupport::HEAVY_POLL);
    if (!up || !server.isRunning()) {
        state.SkipWithError(("jackd did not come up: " + server.output()).c_str());
        return;
    }

    // JACK's own count of xruns, from a client of the bench's own.
    jack_client_t* watcher = jack_client_open("xrun-watch", JackNoStartServer, nullptr);
    if (watcher == nullptr) {
        state.SkipWithError("no JACK client");
        return;
    }
    jack_set_xrun_callback(watcher, countXrun, nullptr);
    jack_activate(watcher);

    RealTimeEngine::initialise();
    RealTimeEngine& engine = *RealTimeEngine::instance();
    {
        VLPatch patch;
        engine.setPatch(&patch);
        auto* in = create<TestSoundInSP>(patch, "SoundIn");
        auto* out = create<TestSoundOutSP>(patch, "SoundOut");
        engine.serviceWhileAudioInactive();

        TimingProcessor timing(engine.implementation());
        engine.streamController().detachProcessor();
        engine.streamController().attachProcessor(&timing);

        // The machine's own share of xruns: the same stream with the sound
        // input wired straight to the output, for a tenth of the run.
        patch.connectAudio(in, 0, out, 0);
        engine.serviceWhileAudioInactive();
        engine.startAudio();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const int64_t baselineSeconds = std::max<int64_t>(10, runSeconds / 10);
        const int64_t baselineBefore = xruns.load();
        for (int64_t i = 0; i < baselineSeconds * 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            engine.serviceWhileAudioInactive();
            engine.statusQueue().readUpTo(engine.timeSource().currentTime());
        }
        const int64_t baselineXruns = xruns.load() - baselineBefore;
        engine.stopAudio();
        patch.disconnectAudio(patch.incomingAudioConnectionAt(out, 0));

        std::vector<GainSP*> gains;
        SignalProcessor* previous = in;
        for (int32_t i = 0; i < gainCount; ++i) {
            auto* gain = create<GainSP>(patch, "Gain");
            patch.connectAudio(previous, 0, gain, 0);
            previous = gain;
            gains.push_back(gain);
        }
        patch.connectAudio(previous, 0, out, 0);
        engine.serviceWhileAudioInactive();
        engine.startAudio();
        // Let the stream settle before counting.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const int64_t xrunsBefore = xruns.load();
        timing.measuring.store(true);
        double loadSum = 0.0;
        int64_t loadReads = 0;

        for (auto _ : state) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(runSeconds);
            int64_t tick = 0;
            while (std::chrono::steady_clock::now() < end) {
                // The main window's fast update, with an edit now and then.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                engine.serviceWhileAudioInactive();
                engine.statusQueue().readUpTo(engine.timeSource().currentTime());
                if (++tick % 20 == 0) {
                    gains[static_cast<std::size_t>(tick / 20 % gainCount)]->gain_.setValue(
                        tick % 40 == 0 ? 1.0 : 0.999);
                    loadSum += engine.streamController().cpuLoad();
                    ++loadReads;
                }
            }
        }

        timing.measuring.store(false);
        const bool active = engine.audioIsActive();
        engine.stopAudio();
        engine.streamController().detachProcessor();
        engine.streamController().attachProcessor(&engine.implementation());
        const int64_t calls = std::max<int64_t>(timing.calls.load(), 1);
        state.counters["seconds"] = static_cast<double>(runSeconds);
        state.counters["gains"] = gainCount;
        state.counters["xruns"] = static_cast<double>(xruns.load() - xrunsBefore);
        state.counters["xruns_per_min"] = static_cast<double>(xruns.load() - xrunsBefore) * 60.0 / runSeconds;
        state.counters["idle_xruns_per_min"] = static_cast<double>(baselineXruns) * 60.0 / baselineSeconds;
        state.counters["callbacks"] = static_cast<double>(timing.calls.load());
        state.counters["share_mean"] = timing.shareSum.load() / static_cast<double>(calls);
        state.counters["share_max"] = timing.shareMax.load();
        state.counters["pa_cpu_load"] = loadReads > 0 ? loadSum / static_cast<double>(loadReads) : 0.0;
        state.counters["stayed_active"] = active ? 1 : 0;
        std::printf(
            "500 gains live for %lld s: %lld xruns (JACK; %lld in %lld s of a bare pass-through before), "
            "callback share of the period mean %.4f, largest %.4f, over %lld callbacks\n",
            static_cast<long long>(runSeconds), static_cast<long long>(xruns.load() - xrunsBefore),
            static_cast<long long>(baselineXruns), static_cast<long long>(baselineSeconds),
            timing.shareSum.load() / static_cast<double>(calls), timing.shareMax.load(),
            static_cast<long long>(timing.calls.load()));
        engine.setPatch(nullptr);
    }
    RealTimeEngine::terminate();
    jack_client_close(watcher);
    server.stop(std::chrono::milliseconds(15000));
    server.removeOutput();
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_FiveHundredGainsLive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (const char* seconds = std::getenv("VELMORA_ENGINE_BENCH_SECONDS"))
        runSeconds = std::max<int64_t>(1, std::atoll(seconds));
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            runSeconds = std::max<int64_t>(1, std::atoll(argv[i] + 10));
        else
            arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
