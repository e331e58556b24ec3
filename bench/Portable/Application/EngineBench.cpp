// The real-time engine live on a private JACK server (dummy backend, 64-frame
// periods at 48 kHz), in one run, three configurations of the same length
// taken in turns (three rounds, a third of the length each):
//  - jackd alone, with only the bench's own client that counts xruns;
//  - a bare pass-through: the engine with the sound input wired straight to
//    the sound output;
//  - 500 gains ("Mixers.MGain", as the product builds them, with their
//    meters) in a chain from the sound input to the sound output, while a
//    GUI-like thread services the engine every 50 ms and moves a gain each
//    second.
// Reported for each: the xruns JACK counts, and for the two engine runs the
// audio callback's share of the period (mean, 99th and 99.9th percentile,
// largest) over every callback, and the library's processor load. The xruns
// of jackd alone and of the pass-through are the floor the machine gives;
// the 500 gains are judged against them.
//
// jackd runs with real-time scheduling (and its clients' process threads
// with it, the engine's callback among them) when the system grants it to
// this process, else without; the report says which. It runs on every CPU
// the machine allows, not only on the core the bench may be pinned to.
//
// Each engine configuration's callbacks are counted against its periods, so
// that its figures are its own: a count far from seconds x rate / 64 fails
// the run.
//
// Before anything is counted, the engine's output is checked: a sine played
// into JACK's capture port by the bench's client comes back from the
// playback port through the 500 gains at 1 (after their fade-in) equal to
// what went in, bit for bit at some lag, in most pieces of 4096 frames of
// the last 1.5 s (an xrun of this machine's may spoil a few).
//
// --seconds=N (or VELMORA_ENGINE_BENCH_SECONDS=N) sets each configuration's
// length (600 s by default); Google Benchmark's --benchmark_ flags, which
// `make bench` passes to every benchmark, are accepted and have no effect.

#include "Portable/Application/EngineStatusQueue.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/RealTimeEngineImplementation.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Support/BenchJackServer.h"
#include "Win32/Settings/Win32Registry.h"

#include <jack/jack.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t gainCount = 500;
constexpr int32_t sampleRate = 48000;
constexpr int32_t periodFrames = 64;
constexpr int32_t rounds = 3;
int64_t runSeconds = 600;

// Times the engine's callback into a list sized before the stream starts;
// forwards everything else.
class TimingProcessor : public enginetest::ForwardingProcessor
{
public:
    TimingProcessor(AudioStreamProcessor& engine, std::size_t capacity)
        : ForwardingProcessor(engine), shares_(capacity)
    {
    }

    void processAudio(std::span<const InputBus> inputs, std::span<const OutputBus> outputs, int32_t frames,
                      double outputTime, double rate, bool restarted) override
    {
        const auto begin = std::chrono::steady_clock::now();
        engine_.processAudio(inputs, outputs, frames, outputTime, rate, restarted);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!measuring_.load(std::memory_order_acquire))
            return;
        const std::size_t at = count_.load(std::memory_order_relaxed);
        if (at < shares_.size()) {
            shares_[at] = static_cast<float>(seconds * rate / std::max(frames, 1));
            count_.store(at + 1, std::memory_order_release);
        }
    }

    void start() { measuring_.store(true, std::memory_order_release); }
    // After the stream has stopped: the shares measured since start. The
    // list starts over, so that the next start counts its own callbacks
    // only (the stream is stopped, so nothing writes it meanwhile).
    std::vector<float> stop()
    {
        measuring_.store(false, std::memory_order_release);
        std::vector<float> measured(shares_.begin(),
                                    shares_.begin() +
                                        static_cast<std::ptrdiff_t>(count_.load(std::memory_order_acquire)));
        count_.store(0, std::memory_order_relaxed);
        return measured;
    }

private:
    std::vector<float> shares_;
    std::atomic<bool> measuring_{false};
    std::atomic<std::size_t> count_{0};
};

// The bench's own JACK client: counts xruns, and plays a sine into the
// capture side / records the playback side only for the check.
struct Watcher
{
    jack_client_t* client = nullptr;
    std::atomic<int64_t> xruns{0};

    static int onXrun(void* self)
    {
        static_cast<Watcher*>(self)->xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
};

// A client of its own for the output check: plays a sine into the device
// input and records what the device output gives back.
class CheckClient
{
public:
    explicit CheckClient(std::size_t capacity) : played_(capacity), heard_(capacity) {}

    bool open()
    {
        client_ = jack_client_open("velmora-check", JackNoStartServer, nullptr);
        if (client_ == nullptr)
            return false;
        sine_ = jack_port_register(client_, "sine", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        back_ = jack_port_register(client_, "back", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        return sine_ != nullptr && back_ != nullptr &&
               jack_set_process_callback(client_, &CheckClient::process, this) == 0 &&
               jack_activate(client_) == 0 &&
               jack_connect(client_, "velmora-check:sine", "PortAudio:in_0") == 0 &&
               jack_connect(client_, "PortAudio:out_0", "velmora-check:back") == 0;
    }

    void close()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
        client_ = nullptr;
    }

    ~CheckClient() { close(); }

    // After close: the last half of what was recorded, in pieces of
    // pieceFrames, and how many pieces equal what was played at some lag
    // below 8192 frames. An xrun drops or repeats a period, which shifts the
    // lag or spoils the piece it falls in, so the check takes pieces rather
    // than one lag over the whole half.
    static constexpr std::size_t pieceFrames = 4096;
    struct Pieces
    {
        std::size_t count = 0;
        std::size_t equal = 0;
        int64_t firstLag = -1;
    };
    Pieces equalPieces() const
    {
        Pieces pieces;
        const std::size_t n = count_.load(std::memory_order_acquire);
        for (std::size_t from = n / 2; from + pieceFrames <= n; from += pieceFrames) {
            ++pieces.count;
            for (std::size_t lag = 0; lag < 8192 && lag <= from; ++lag) {
                bool equal = true;
                for (std::size_t t = from; t < from + pieceFrames && equal; ++t)
                    equal = heard_[t] == played_[t - lag];
                if (equal) {
                    ++pieces.equal;
                    if (pieces.firstLag < 0)
                        pieces.firstLag = static_cast<int64_t>(lag);
                    break;
                }
            }
        }
        return pieces;
    }

    float playedPeak() const
    {
        float peak = 0.0f;
        for (std::size_t t = 0; t < count_.load(std::memory_order_acquire); ++t)
            peak = std::max(peak, std::fabs(played_[t]));
        return peak;
    }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto& c = *static_cast<CheckClient*>(self);
        auto* out = static_cast<float*>(jack_port_get_buffer(c.sine_, frames));
        const auto* in = static_cast<const float*>(jack_port_get_buffer(c.back_, frames));
        std::size_t at = c.count_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames; ++i, ++c.frame_) {
            out[i] = static_cast<float>(
                0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(c.frame_) / sampleRate));
            if (at < c.played_.size()) {
                c.played_[at] = out[i];
                c.heard_[at] = in[i];
                ++at;
            }
        }
        c.count_.store(at, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* sine_ = nullptr;
    jack_port_t* back_ = nullptr;
    std::vector<float> played_;
    std::vector<float> heard_;
    std::atomic<std::size_t> count_{0};
    int64_t frame_ = 0;
};

struct Shares
{
    double mean = 0.0;
    double p99 = 0.0;
    double p999 = 0.0;
    double largest = 0.0;
    std::size_t callbacks = 0;
};

Shares summarise(std::vector<float> shares)
{
    Shares s;
    s.callbacks = shares.size();
    if (shares.empty())
        return s;
    double sum = 0.0;
    for (const float share : shares)
        sum += share;
    s.mean = sum / static_cast<double>(shares.size());
    std::sort(shares.begin(), shares.end());
    auto at = [&](double q) {
        return static_cast<double>(
            shares[std::min(shares.size() - 1, static_cast<std::size_t>(q * shares.size()))]);
    };
    s.p99 = at(0.99);
    s.p999 = at(0.999);
    s.largest = shares.back();
    return s;
}

SignalProcessor* create(VLPatch& patch, const char* shortName)
{
    const int32_t index = Factory<SignalProcessor>::indexOf(shortName);
    return index >= 0 ? patch.createContraption(index) : nullptr;
}

void setGain(SignalProcessor* gain, double value)
{
    if (auto* number = dynamic_cast<DoubleProperty*>(gain->propertyTable().rep().findProperty("Gain")))
        number->setValue(value);
}

// Lets time pass as the main window does: services the engine every 50 ms;
// with gains, moves one of them each second.
void serviceFor(RealTimeEngine& engine, int64_t seconds, const std::vector<SignalProcessor*>& gains,
                double& loadSum, int64_t& loadReads)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int64_t tick = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine.serviceWhileAudioInactive();
        engine.statusQueue().readUpTo(engine.timeSource().currentTime());
        if (++tick % 20 == 0) {
            if (!gains.empty())
                setGain(gains[static_cast<std::size_t>(tick / 20) % gains.size()],
                        tick % 40 == 0 ? 1.0 : 0.999);
            loadSum += engine.streamController().cpuLoad();
            ++loadReads;
        }
    }
}

int run()
{
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("velmora-engine-bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(folder);
    Win32Registry::setSettingsFolder(folder);
    if (!enginetest::storeJackSettings(sampleRate)) {
        std::printf("The settings folder could not be written.\n");
        return 1;
    }

    benchjack::Server server(sampleRate, periodFrames);
    if (const std::string failure = server.start(); !failure.empty()) {
        std::printf("%s\n", failure.c_str());
        return 1;
    }
    const bool realTime = server.realTime();

    Watcher watcher;
    watcher.client = jack_client_open("xrun-watch", JackNoStartServer, nullptr);
    if (watcher.client == nullptr) {
        std::printf("No JACK client.\n");
        return 1;
    }
    jack_set_xrun_callback(watcher.client, &Watcher::onXrun, &watcher);
    jack_activate(watcher.client);

    int status = 0;
    RealTimeEngine::initialise();
    RealTimeEngine& engine = *RealTimeEngine::instance();
    {
        VLPatch patch;
        patch.setSampleRate(sampleRate);
        engine.setPatch(&patch);
        SignalProcessor* in = create(patch, "SoundIn");
        SignalProcessor* out = create(patch, "SoundOut");
        std::vector<SignalProcessor*> gains;
        for (int32_t i = 0; i < gainCount && in != nullptr; ++i)
            if (SignalProcessor* gain = create(patch, "MGain"))
                gains.push_back(gain);
        if (in == nullptr || out == nullptr || gains.size() != static_cast<std::size_t>(gainCount)) {
            std::printf("A contraption of the patch is not registered.\n");
            status = 1;
        }
        engine.serviceWhileAudioInactive();

        // Room for every callback of a configuration, and some.
        const auto capacity = static_cast<std::size_t>(runSeconds * sampleRate / periodFrames * 5 / 4 + 1000);
        TimingProcessor timing(engine.implementation(), capacity);
        engine.streamController().detachProcessor();
        engine.streamController().attachProcessor(&timing);

        // The patch's connections into a contraption are counted, and one
        // is asked for only while there is one.
        auto disconnectInputs = [&](SignalProcessor* contraption) {
            while (patch.incomingAudioConnectionCount(contraption) > 0)
                patch.disconnectAudio(patch.incomingAudioConnectionAt(contraption, 0));
        };
        auto wireBare = [&] {
            for (SignalProcessor* gain : gains)
                disconnectInputs(gain);
            disconnectInputs(out);
            patch.connectAudio(in, 0, out, 0);
        };
        auto wireGains = [&] {
            disconnectInputs(out);
            SignalProcessor* previous = in;
            for (SignalProcessor* gain : gains) {
                patch.connectAudio(previous, 0, gain, 0);
                previous = gain;
            }
            patch.connectAudio(previous, 0, out, 0);
        };

        struct Configuration
        {
            explicit Configuration(const char* what) : name(what) {}
            const char* name;
            int64_t xruns = 0;
            int64_t seconds = 0;
            std::vector<float> shares;
            double loadSum = 0.0;
            int64_t loadReads = 0;
        };
        Configuration alone{"jackd alone"};
        Configuration bare{"bare pass-through"};
        Configuration chain{"500 gains"};
        // The check: the 500 gains at 1, after their fade-in, give back what
        // goes in.
        if (status == 0) {
            wireGains();
            engine.serviceWhileAudioInactive();
            engine.startAudio();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            CheckClient check(static_cast<std::size_t>(sampleRate) * 3);
            const bool opened = check.open();
            std::this_thread::sleep_for(std::chrono::seconds(3));
            check.close();
            engine.stopAudio();
            const CheckClient::Pieces pieces = opened ? check.equalPieces() : CheckClient::Pieces{};
            // Most pieces: this machine's xruns may spoil a few, never most.
            const bool ok = pieces.count >= 8 && 2 * pieces.equal > pieces.count && check.playedPeak() > 0.4f;
            std::printf("check the 500 gains at 1 give back the sine played in: %s (%s)\n", ok ? "ok" : "FAILED",
                        !opened ? "the check client could not connect"
                                : (std::to_string(pieces.equal) + " of " + std::to_string(pieces.count) +
                                   " pieces of " + std::to_string(CheckClient::pieceFrames) +
                                   " frames equal, the first at a lag of " + std::to_string(pieces.firstLag) +
                                   " frames")
                                      .c_str());
            if (!ok) {
                std::printf("The output check failed: nothing is counted.\n");
                status = 1;
            }
        }

        const int64_t part = std::max<int64_t>(1, runSeconds / rounds);
        bool stayedActive = true;
        for (int32_t round = 0; round < rounds && status == 0; ++round) {
            // jackd alone: the engine's stream is closed.
            {
                const int64_t before = watcher.xruns.load();
                double unusedSum = 0.0;
                int64_t unusedReads = 0;
                serviceFor(engine, part, {}, unusedSum, unusedReads);
                alone.xruns += watcher.xruns.load() - before;
                alone.seconds += part;
            }
            for (Configuration* c : {&bare, &chain}) {
                if (c == &bare)
                    wireBare();
                else
                    wireGains();
                engine.serviceWhileAudioInactive();
                engine.startAudio();
                // Let the stream settle (and the gains fade in) before
                // counting.
                std::this_thread::sleep_for(std::chrono::seconds(2));
                const int64_t before = watcher.xruns.load();
                timing.start();
                serviceFor(engine, part, c == &chain ? gains : std::vector<SignalProcessor*>{}, c->loadSum,
                           c->loadReads);
                c->xruns += watcher.xruns.load() - before;
                c->seconds += part;
                stayedActive &= engine.audioIsActive();
                engine.stopAudio();
                const std::vector<float> measured = timing.stop();
                c->shares.insert(c->shares.end(), measured.begin(), measured.end());
            }
        }
        engine.streamController().detachProcessor();
        engine.streamController().attachProcessor(&engine.implementation());

        if (status == 0) {
            std::printf(
                "\nLive on a private JACK server (dummy backend, %d frames at %d Hz), jackd %s real-time\n"
                "scheduling on CPUs %s (the bench on %s); %d rounds, each configuration %lld s in all:\n",
                periodFrames, sampleRate, realTime ? "with" : "without (not granted here)", server.cpus().c_str(),
                benchjack::cpuList().c_str(), rounds, static_cast<long long>(part * rounds));
            std::printf("%-20s %7s %9s %10s %10s %10s %10s %10s %12s\n", "", "xruns", "per min", "share mean",
                        "p99", "p99.9", "largest", "pa load", "callbacks");
            for (const Configuration* c : {&alone, &bare, &chain}) {
                const double perMinute =
                    c->seconds > 0 ? static_cast<double>(c->xruns) * 60.0 / static_cast<double>(c->seconds)
                                   : 0.0;
                if (c == &alone) {
                    std::printf("%-20s %7lld %9.2f %10s %10s %10s %10s %10s %12s\n", c->name,
                                static_cast<long long>(c->xruns), perMinute, "-", "-", "-", "-", "-", "-");
                    continue;
                }
                const Shares s = summarise(c->shares);
                std::printf("%-20s %7lld %9.2f %10.4f %10.4f %10.4f %10.4f %10.4f %12zu\n", c->name,
                            static_cast<long long>(c->xruns), perMinute, s.mean, s.p99, s.p999, s.largest,
                            c->loadReads > 0 ? c->loadSum / static_cast<double>(c->loadReads) : 0.0,
                            s.callbacks);
            }
            if (!stayedActive) {
                std::printf("The stream did not stay active.\n");
                status = 1;
            }
            // Each configuration's figures come from its own callbacks: as
            // many as its periods, give or take the stream's start and stop
            // (fewer when the server skipped some, never many more).
            for (const Configuration* c : {&bare, &chain}) {
                const double expected =
                    static_cast<double>(c->seconds) * sampleRate / static_cast<double>(periodFrames);
                const auto counted = static_cast<double>(c->shares.size());
                const bool plausible = counted >= 0.5 * expected && counted <= 1.05 * expected;
                std::printf("check %s timed %zu callbacks in %lld s (%.0f periods): %s\n", c->name,
                            c->shares.size(), static_cast<long long>(c->seconds), expected,
                            plausible ? "ok" : "FAILED");
                if (!plausible)
                    status = 1;
            }
        }
        engine.setPatch(nullptr);
    }
    RealTimeEngine::terminate();
    jack_client_close(watcher.client);
    server.stop();
    std::filesystem::remove_all(folder);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* seconds = std::getenv("VELMORA_ENGINE_BENCH_SECONDS"))
        runSeconds = std::max<int64_t>(3, std::atoll(seconds));
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            runSeconds = std::max<int64_t>(3, std::atoll(argv[i] + 10));
        } else if (std::strncmp(argv[i], "--benchmark_", 12) == 0) {
            // `make bench` hands every benchmark Google Benchmark's flags;
            // this one has no Google Benchmark runs for them to shape.
        } else {
            std::printf("Unknown argument %s; --seconds=N sets each configuration's length.\n", argv[i]);
            return 1;
        }
    }
    return run();
}
