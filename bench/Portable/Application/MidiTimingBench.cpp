// How well MIDI keeps time through the path the program sends it by: MIDI
// clock from the engine's clock generator and notes from a patch through a
// MIDI output contraption, both through the MIDI output scheduler and RtMidi
// over JACK, received by jack_midi_dump. Beside it, in the same run, JACK
// clients that write each event at its own frame within the period:
// jack_midi_clock's clock (from JACK's transport) and jack_midiseq's notes,
// received by a second jack_midi_dump. Rounds of the program's and the
// peers' alternate, on a private JACK server (dummy backend, 48 kHz,
// 256-frame periods), both at 120 beats per minute (a clock every 1000
// frames) and a note every 4800 frames.
//
// The timing error of each stream, in ms, from the frames at which the dump
// received its events: the RMS distance from the straight line fitted
// through them, and how late each event is behind the line through the
// earliest (mean, 95th percentile, largest). Before anything is reported,
// each stream must have the count and the spacing the tempo gives, and the
// program's rounds must start with start (0xFA) before the first clock. The
// count is checked against the round's length by the wall clock and by the
// frames the server ran (its frame time): a dummy server on a busy machine
// runs behind the wall clock, and the program's clock follows the wall clock
// through clock recovery while the peers follow the frames.
//
// --rounds=N (pairs of rounds, default 4) and --seconds=S (each round,
// default 4).

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/InputOutput/MidiEndpointSP.h"
#include "Portable/Foundation/DeviceList.h"
#include "Portable/Interfaces/SettingsSourceInterface.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Portable/dsp/SignalVector.h"
#include "Support/ChildProcess.h"
#include "Support/JackMidiDumpPeer.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/Midi/VstEventBuffer.h"
#include "Win32/Settings/Win32Registry.h"

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

constexpr int32_t sampleRate = 48000;
constexpr int32_t periodFrames = 256;
// 120 beats per minute: 24 clocks a beat.
constexpr double clockFrames = sampleRate * 60.0 / (120.0 * 24.0);
constexpr int32_t noteFrames = 4800;
constexpr uint8_t note = 64;
int32_t roundPairs = 4;
double roundSeconds = 4.0;
bool failed = false;

// A note on every noteFrames frames (and its end half-way) while enabled,
// each at its frame within the block: the patch's own MIDI, as a sequencer
// contraption makes it.
class NotePulseSP : public SignalProcessor
{
public:
    NotePulseSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 0, 0, 1), events_(VstEventBuffer::create()),
          block_(std::make_unique<VstEvents>())
    {
    }

    MidiEventBuffer* midiOutputBuffer(int32_t) override { return asMidiEventBuffer(events_.get()); }

    void process(const ProcessIo&) override
    {
        events_->clear();
        if (!enabled.load(std::memory_order_relaxed)) {
            frame_ = 0;
            return;
        }
        const int32_t frames = SignalVector::currentVectorLength();
        int32_t count = 0;
        for (int32_t i = 0; i < frames && count < 2; ++i) {
            const int64_t phase = (frame_ + i) % noteFrames;
            if (phase != 0 && phase != noteFrames / 2)
                continue;
            VstMidiEvent& record = records_[count];
            record = VstMidiEvent{};
            record.type = VstMidiEvent::midiType;
            record.byteSize = VstMidiEvent::statedByteSize;
            record.deltaFrames = i;
            record.midiData[0] = phase == 0 ? 0x90 : 0x80;
            record.midiData[1] = note;
            record.midiData[2] = phase == 0 ? 100 : 0;
            block_->events[count] = reinterpret_cast<VstEvent*>(&record);
            ++count;
        }
        frame_ += frames;
        if (count > 0) {
            block_->numEvents = count;
            events_->append(*block_, VstEventBuffer::ALL_CHANNELS);
        }
    }

    std::atomic<bool> enabled{false};

private:
    std::unique_ptr<VstEventBuffer> events_;
    std::unique_ptr<VstEvents> block_;
    VstMidiEvent records_[2];
    int64_t frame_ = 0;
};

ContraptionRegistration<NotePulseSP> notePulseRegistration("Bench.NotePulse", {0, 0, 0, 1});

SignalProcessor* create(VLPatch& patch, const char* shortName)
{
    return patch.createContraption(Factory<SignalProcessor>::indexOf(shortName));
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The first JACK port whose name begins with prefix, or "".
std::string jackPort(const std::string& prefix)
{
    const std::string ports = testsupport::commandOutput("jack_lsp 2>/dev/null");
    std::size_t at = 0;
    while (at < ports.size()) {
        const std::size_t end = std::min(ports.find('\n', at), ports.size());
        const std::string line = ports.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0)
            return line;
        at = end + 1;
    }
    return {};
}

DeviceDescriptor outputDevice(const std::string& prefix)
{
    DeviceDescriptor found;
    testsupport::waitUntil(
        [&] {
            const auto list = midiOutputDeviceNames();
            for (int32_t i = 0; i < list->count(); ++i) {
                if (list->device(i).uniqueName().rfind(prefix, 0) == 0) {
                    found = list->device(i);
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(60), testsupport::HEAVY_POLL);
    return found;
}

// The frames of one stream in one round.
struct Stream
{
    Stream(std::string streamName, double spacing) : name(std::move(streamName)), nominalSpacing(spacing) {}

    std::string name;
    double nominalSpacing;
    std::vector<double> residuals; // all rounds, frames
    std::vector<double> lateness;  // all rounds, frames
    int64_t events = 0;
};

// A stretch of a round: where it began by the server's frame time and by the
// wall clock.
struct Stretch
{
    explicit Stretch(jack_client_t* client)
        : frameClock(client), frame(jack_frame_time(client)), wall(std::chrono::steady_clock::now())
    {
    }
    // Its length so far, in frames by the server and by the wall clock.
    double framesRun() const { return double(jack_nframes_t(jack_frame_time(frameClock) - frame)); }
    double wallFrames() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count() * sampleRate;
    }

    jack_client_t* frameClock;
    jack_nframes_t frame;
    std::chrono::steady_clock::time_point wall;
};

// Fits a line through the frames of one round and keeps the distances; false
// (with what is wrong printed) when the round does not have the count and the
// spacing the tempo gives over the round's length (framesRun by the server,
// wallFrames by the wall clock).
bool addRound(Stream& stream, const std::vector<int64_t>& frames, int32_t round, double framesRun,
              double wallFrames)
{
    // The program's round begins when the patch applies its start, a little
    // after the round's length began to count: most of the round, never more.
    const double fewest = 0.8 * std::min(framesRun, wallFrames) / stream.nominalSpacing;
    const double most = std::max(framesRun, wallFrames) / stream.nominalSpacing + 2.0;
    if (double(frames.size()) < fewest || double(frames.size()) > most) {
        std::fprintf(stderr,
                     "FAILED: %s, round %d: %zu events, %.0f to %.0f expected (%.0f frames run, %.0f by the "
                     "wall clock)\n",
                     stream.name.c_str(), round, frames.size(), fewest, most, framesRun, wallFrames);
        return false;
    }
    const double n = double(frames.size());
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const double x = double(k);
        const double y = double(frames[k] - frames.front());
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    if (std::abs(slope / stream.nominalSpacing - 1.0) > 0.02) {
        std::fprintf(stderr, "FAILED: %s, round %d: %.2f frames apart, %.2f expected\n", stream.name.c_str(),
                     round, slope, stream.nominalSpacing);
        return false;
    }
    std::vector<double> residuals;
    for (std::size_t k = 0; k < frames.size(); ++k)
        residuals.push_back(double(frames[k] - frames.front()) - (intercept + slope * double(k)));
    const double earliest = *std::min_element(residuals.begin(), residuals.end());
    for (const double r : residuals) {
        stream.residuals.push_back(r);
        stream.lateness.push_back(r - earliest);
    }
    stream.events += int64_t(frames.size());
    return true;
}

struct Figures
{
    double rmsMs = 0.0;
    double meanLateMs = 0.0;
    double p95LateMs = 0.0;
    double maxLateMs = 0.0;
};

Figures figuresOf(const Stream& stream)
{
    Figures f;
    if (stream.residuals.empty())
        return f;
    double squares = 0.0;
    for (const double r : stream.residuals)
        squares += r * r;
    std::vector<double> late = stream.lateness;
    std::sort(late.begin(), late.end());
    double sum = 0.0;
    for (const double l : late)
        sum += l;
    const double msPerFrame = 1000.0 / sampleRate;
    f.rmsMs = std::sqrt(squares / double(stream.residuals.size())) * msPerFrame;
    f.meanLateMs = sum / double(late.size()) * msPerFrame;
    f.p95LateMs = late[std::min(late.size() - 1, std::size_t(0.95 * double(late.size())))] * msPerFrame;
    f.maxLateMs = late.back() * msPerFrame;
    return f;
}

// The frames of the clocks and note-ons among events [from, to) of a dump.
void split(const std::vector<testsupport::DumpedMidiEvent>& events, std::size_t from, std::size_t to,
           std::vector<int64_t>& clocks, std::vector<int64_t>& notes, std::vector<uint8_t>& statuses)
{
    for (std::size_t i = from; i < to && i < events.size(); ++i) {
        const auto& bytes = events[i].bytes;
        statuses.push_back(bytes.front());
        if (bytes.front() == 0xF8)
            clocks.push_back(events[i].frame);
        else if ((bytes.front() & 0xF0) == 0x90 && bytes.size() == 3 && bytes[2] > 0)
            notes.push_back(events[i].frame);
    }
}

void BM_MidiTimingThroughJack(benchmark::State& state)
{
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("velmora-midi-bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(folder);
    Win32Registry::setSettingsFolder(folder);
    if (!enginetest::storeJackSettings(sampleRate)) {
        state.SkipWithError("the settings folder could not be written");
        failed = true;
        return;
    }

    const std::string serverName = "velmora-midi-bench-" + std::to_string(::getpid());
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    testsupport::ChildProcess server;
    if (!server.start({"jackd", "--no-realtime", "--sync", "--timeout", "10000", "--name", serverName, "-d",
                       "dummy", "-r", std::to_string(sampleRate), "-p", std::to_string(periodFrames), "-C",
                       "2", "-P", "2"})) {
        state.SkipWithError("jackd could not be started");
        failed = true;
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
        failed = true;
        return;
    }
    setMidiSystem(MidiSystem::jack);

    testsupport::JackMidiDumpPeer ours("ours");
    testsupport::JackMidiDumpPeer peers("peers");
    testsupport::ChildProcess clockPeer;
    testsupport::ChildProcess notePeer;
    std::string failure = ours.start();
    if (failure.empty())
        failure = peers.start();
    if (failure.empty() && (!clockPeer.start({"jack_midi_clock", "-b", "120", "-B"}) ||
                            !notePeer.start({"jack_midiseq", "sequencer", std::to_string(noteFrames), "0",
                                             std::to_string(note), std::to_string(noteFrames / 2)})))
        failure = "jack_midi_clock or jack_midiseq could not be started";
    std::string clockPort;
    std::string notePort;
    if (failure.empty()) {
        testsupport::waitUntil(
            [&] {
                clockPort = jackPort("jack_midi_clock:");
                notePort = jackPort("sequencer:");
                return !clockPort.empty() && !notePort.empty();
            },
            std::chrono::seconds(30), testsupport::HEAVY_POLL);
        if (clockPort.empty() || notePort.empty() ||
            !run("jack_connect '" + clockPort + "' " + peers.portName()))
            failure = "the peers' ports did not come up";
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        failed = true;
        return;
    }

    // The server's frame time, for the frames each round ran.
    jack_client_t* frameClock = jack_client_open("frame-clock", JackNoStartServer, nullptr);
    if (frameClock == nullptr) {
        state.SkipWithError("no JACK client for the frame time");
        failed = true;
        return;
    }

    // The server's frames against the wall clock's over all rounds.
    double allFramesRun = 0.0;
    double allWallFrames = 0.0;
    RealTimeEngine::initialise();
    RealTimeEngine& engine = *RealTimeEngine::instance();
    Stream programClock{"program clock (RtMidi over JACK)", clockFrames};
    Stream peerClock{"jack_midi_clock", clockFrames};
    Stream programNotes{"program notes (RtMidi over JACK)", double(noteFrames)};
    Stream peerNotes{"jack_midiseq notes", double(noteFrames)};
    {
        VLPatch patch;
        engine.setPatch(&patch);
        auto* pulses = dynamic_cast<NotePulseSP*>(create(patch, "NotePulse"));
        SignalProcessor* midiOut = create(patch, "MidiOut1");
        create(patch, "SoundOut");
        patch.connectMidi(pulses, 0, midiOut, 0);
        patch.clock().setTempo(120.0);
        engine.serviceWhileAudioInactive();

        const DeviceDescriptor sink = outputDevice(ours.portName());
        auto& source = engine.midiAndSyncSettingsSource();
        MidiAndSyncSettings* settings = source.currentSettings();
        for (int32_t i = 0; i < MidiAndSyncSettings::SLOT_COUNT; ++i) {
            settings->setControllerDevice(i, DeviceDescriptor::none());
            settings->setOutputDevice(i, DeviceDescriptor::none());
        }
        settings->setSyncInDevice(DeviceDescriptor::none());
        settings->setOutputDevice(0, sink);
        settings->setSyncOutDevice(sink);
        source.applySettings(*settings);
        source.releaseSettings(settings);
        engine.enableMidi();
        engine.enableGenerateMidiSync();
        engine.startAudio();
        // The generator settles and tells the receiver to begin stopped.
        std::this_thread::sleep_for(std::chrono::seconds(1));

        const auto roundTime = std::chrono::milliseconds(static_cast<int64_t>(roundSeconds * 1000.0));
        for (auto _ : state) {
            for (int32_t round = 0; round < roundPairs && !failed; ++round) {
                // The program's round.
                std::size_t from = ours.events().size();
                std::optional<Stretch> stretch(std::in_place, frameClock);
                pulses->enabled.store(true);
                patch.clockPseudoSP().playFromStart().setValue(Trigger{});
                const auto stopAt = std::chrono::steady_clock::now() + roundTime;
                while (std::chrono::steady_clock::now() < stopAt) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    engine.serviceWhileAudioInactive();
                }
                patch.clockPseudoSP().stop().setValue(Trigger{});
                pulses->enabled.store(false);
                double framesRun = stretch->framesRun();
                double wallFrames = stretch->wallFrames();
                allFramesRun += framesRun;
                allWallFrames += wallFrames;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                engine.serviceWhileAudioInactive();
                std::vector<int64_t> clocks;
                std::vector<int64_t> notes;
                std::vector<uint8_t> statuses;
                split(ours.events(), from, ours.events().size(), clocks, notes, statuses);
                const auto start = std::find(statuses.begin(), statuses.end(), uint8_t(0xFA));
                const auto firstClock = std::find(statuses.begin(), statuses.end(), uint8_t(0xF8));
                if (start == statuses.end() || start > firstClock ||
                    std::count(statuses.begin(), statuses.end(), uint8_t(0xF2)) != 0) {
                    std::fprintf(stderr, "FAILED: the program's round %d did not start with start\n", round);
                    failed = true;
                }
                failed = !addRound(programClock, clocks, round, framesRun, wallFrames) || failed;
                failed = !addRound(programNotes, notes, round, framesRun, wallFrames) || failed;

                // The peers' round.
                from = peers.events().size();
                run("echo 'locate 0' | timeout 10 jack_transport");
                // The clock runs from play to stop, the notes while connected.
                stretch.emplace(frameClock);
                run("echo play | timeout 10 jack_transport");
                const Stretch notesStretch(frameClock);
                run("jack_connect '" + notePort + "' " + peers.portName());
                std::this_thread::sleep_for(roundTime);
                run("jack_disconnect '" + notePort + "' " + peers.portName());
                const double notesFramesRun = notesStretch.framesRun();
                const double notesWallFrames = notesStretch.wallFrames();
                run("echo stop | timeout 10 jack_transport");
                framesRun = stretch->framesRun();
                wallFrames = stretch->wallFrames();
                allFramesRun += framesRun;
                allWallFrames += wallFrames;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                clocks.clear();
                notes.clear();
                statuses.clear();
                split(peers.events(), from, peers.events().size(), clocks, notes, statuses);
                failed = !addRound(peerClock, clocks, round, framesRun, wallFrames) || failed;
                failed = !addRound(peerNotes, notes, round, notesFramesRun, notesWallFrames) || failed;
            }
        }
        engine.disableGenerateMidiSync();
        engine.disableMidi();
        engine.stopAudio();
        engine.setPatch(nullptr);
    }
    RealTimeEngine::terminate();
    jack_client_close(frameClock);
    setMidiSystem(MidiSystem::alsaSequencer);
    clockPeer.stop();
    notePeer.stop();
    ours.stop();
    peers.stop();
    server.stop(std::chrono::milliseconds(15000));
    server.removeOutput();
    std::filesystem::remove_all(folder);

    if (failed) {
        state.SkipWithError("the streams did not have the count, spacing or start the tempo gives");
        return;
    }
    std::printf("\nMIDI timing on a private JACK server (dummy backend, %d Hz, %d-frame periods), %d rounds "
                "of %.1f s "
                "each, alternating:\n",
                sampleRate, periodFrames, roundPairs, roundSeconds);
    std::printf("The server ran %.3f frames for each frame of the wall clock.\n",
                allWallFrames > 0.0 ? allFramesRun / allWallFrames : 0.0);
    std::printf("%-36s %7s %8s %10s %10s %10s\n", "stream", "events", "rms ms", "late mean", "late p95",
                "late max");
    for (const Stream* s : {&programClock, &peerClock, &programNotes, &peerNotes}) {
        const Figures f = figuresOf(*s);
        std::printf("%-36s %7lld %8.3f %10.3f %10.3f %10.3f\n", s->name.c_str(),
                    static_cast<long long>(s->events), f.rmsMs, f.meanLateMs, f.p95LateMs, f.maxLateMs);
    }
    const Figures ourClock = figuresOf(programClock);
    const Figures theirClock = figuresOf(peerClock);
    const Figures ourNotes = figuresOf(programNotes);
    const Figures theirNotes = figuresOf(peerNotes);
    state.counters["clock_rms_ms"] = ourClock.rmsMs;
    state.counters["clock_late_max_ms"] = ourClock.maxLateMs;
    state.counters["peer_clock_rms_ms"] = theirClock.rmsMs;
    state.counters["peer_clock_late_max_ms"] = theirClock.maxLateMs;
    state.counters["notes_rms_ms"] = ourNotes.rmsMs;
    state.counters["notes_late_max_ms"] = ourNotes.maxLateMs;
    state.counters["peer_notes_rms_ms"] = theirNotes.rmsMs;
    state.counters["peer_notes_late_max_ms"] = theirNotes.maxLateMs;
}

BENCHMARK(BM_MidiTimingThroughJack)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            roundPairs = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            roundSeconds = std::max(1.0, std::atof(argv[i] + 10));
        else
            arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
