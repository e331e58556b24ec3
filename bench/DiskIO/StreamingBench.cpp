// Streaming a 200 MB 24-bit stereo WAVE file (44100 Hz, made by sox in the
// build folder when missing) to 32-bit float through the real disk threads,
// against `sox file.wav -t f32 /dev/null` on the same file, each as a whole
// process: this program runs itself as a child that starts the disk engine's
// parts, reads the file through an input stream on the I/O scheduler's
// thread (waiting for the disk, as a sample loader or an export reads) 4096
// frames at a time into float channel buffers, and exits. Both are timed
// from start to exit (wall clock, and CPU of the whole process), pinned to
// one core (the children inherit it), with a warm page cache. The engine's
// stream reads unbuffered, except that transfers whose pages are all cached
// are copied from the cache: with the file cached, both read it from
// memory. One more process reads the file out of the cache (evicted before
// it, and read back into the cache after it, neither timed), which is the
// device's speed; sox is not run that way.
//
// Before anything is timed, each thing timed is compared with sox's decode
// of the whole file: the stream's floats and those of the stream through the
// page cache sample for sample, and the thirty-two streams' floats region by
// region (a digest of each); they must be the same bits. A difference ends
// the run with a non-zero status.
//
// Then the rounds: each runs sox and the stream (alternating which goes
// first), and the stream through the page cache and thirty-two streams (the
// multi-file players' most, each one thirty-second of the file, read in
// turn). Rates are MB/s (10^6 bytes of the file's sample data per second of
// wall clock); "x sox" is the median over the rounds of each round's stream
// rate over that round's sox rate.

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/File.h"
#include "DiskIO/InputSoundfileStream.h"
#include "DiskIO/IoScheduler.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/MillisecondClock.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/ThreadTask.h"
#include "DiskIO/Win32File.h"
#include "DiskIO/Win32IoParameters.h"
#include "DiskIO/Win32PageAlignedSynchronousInputStream.h"
#include "DiskIO/Win32Thread.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Win32/Settings/Win32Registry.h"

#include "Support/ProcessTimes.h"
#include "Support/PureDataPeer.h"
#include "Support/SignalCheck.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t BLOCK_FRAMES = 4096;
constexpr int ROUNDS = 7;
constexpr int STREAM_COUNT = 32;
// 756 s of 24-bit stereo at 44100 Hz: 200 037 600 bytes of sample data.
constexpr uint32_t FILE_FRAMES = 756 * 44100;

const std::string benchPath = std::string(VELMORA_BENCH_SCRATCH_DIR) + "/stream-200MB.wav";

// The file, identified; made with sox when missing.
struct BenchFile
{
    Soundfile soundfile;
    bool ok = false;

    explicit BenchFile(bool make)
    {
        std::error_code error;
        const uint64_t size = std::filesystem::file_size(benchPath, error);
        if (make && (error || size < uint64_t(FILE_FRAMES) * 6)) {
            const std::string command = "sox -D -r 44100 -c 2 -n -b 24 '" + benchPath + "' synth " +
                                        std::to_string(FILE_FRAMES) + "s whitenoise sine 440 gain -3";
            if (std::system(command.c_str()) != 0)
                return;
        }
        SmallObjectAllocator arena;
        soundfile =
            Soundfile::createForReading(PortableFilePath(benchPath, PortableFilePath::NATIVE_PATH), nullptr);
        File* file = Win32File::create(arena);
        if (file->open(benchPath, true, false) == IoError::NO_ERROR) {
            ok = SoundfileFormat::identify(*file, soundfile) && soundfile.state() == Soundfile::sReady &&
                 soundfile.frameCount() == FILE_FRAMES && soundfile.channelCount() == 2;
            file->close();
        }
        File::destroy(file);
    }

    uint64_t dataBytes() const { return uint64_t(soundfile.frameCount()) * uint64_t(soundfile.frameSize()); }
};

// The engine's parts on a private settings folder: parameters with the
// default file-streaming settings, the I/O scheduler on its thread, and this
// thread's context with its port to the I/O thread.
class Engine
{
public:
    Engine()
    {
        char pattern[] = "/tmp/velmora-bench-settings-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            settingsFolder_ = pattern;
        Win32Registry::setSettingsFolder(settingsFolder_);
        parameters_ = std::make_unique<Win32IoParameters>();
        parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_SETTINGS);
        statistics_ = std::make_unique<IoStatistics>(MillisecondClock::system());
        scheduler_ = std::make_unique<IoScheduler>(*statistics_);
        context_ = ActiveMessageThreadContext::create();
        port_ = std::make_unique<ActiveMessagePort>(*context_, scheduler_->queue());
        thread_ = Win32Thread::start(&scheduler_->task());
    }

    ~Engine()
    {
        while (statistics_->value(IoStatistics::PrefetchQueue_InstanceCount) != 0) {
            context_->executeAll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        scheduler_->task().requestStop();
        thread_->wait();
        thread_.reset();
        port_->flush();
        port_.reset();
        ActiveMessageThreadContext::destroy(context_);
        scheduler_.reset();
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(settingsFolder_);
    }

    // A stream that waits for the disk over the file's [start, end).
    std::unique_ptr<InputSoundfileStream> stream(const Soundfile& soundfile, uint32_t start, uint32_t end,
                                                 bool buffered)
    {
        std::unique_ptr<InputSoundfileStream> stream;
        if (buffered) {
            auto* source = new Win32PageAlignedSynchronousInputStream(
                soundfile.path().toNativePath(), soundfile.dataStart(), Win32UnbufferedFile::ALWAYS_BUFFERED);
            stream = InputSoundfileStream::create(soundfile, source, *parameters_, *scheduler_, *port_, false,
                                                  true);
        } else {
            stream = InputSoundfileStream::create(soundfile, *parameters_, *scheduler_, *port_, false, true);
        }
        stream->setRegion(start, end, false);
        stream->cue(start);
        return stream;
    }

    ActiveMessageThreadContext& context() { return *context_; }

private:
    std::string settingsFolder_;
    std::unique_ptr<Win32IoParameters> parameters_;
    std::unique_ptr<IoStatistics> statistics_;
    std::unique_ptr<IoScheduler> scheduler_;
    ActiveMessageThreadContext* context_ = nullptr;
    std::unique_ptr<ActiveMessagePort> port_;
    std::unique_ptr<Win32Thread> thread_;
};

// Reads every stream to its region's end, BLOCK_FRAMES frames from each in
// turn, as the multi-file players' callback reads its files; each block is
// handed to sink (stream index, left, right, frames).
template <class Sink>
bool decode(int streamCount, bool buffered, Sink sink)
{
    BenchFile bench(false);
    if (!bench.ok)
        return false;
    Engine engine;
    std::vector<float> left(BLOCK_FRAMES), right(BLOCK_FRAMES);
    float* channels[2] = {left.data(), right.data()};
    std::vector<std::unique_ptr<InputSoundfileStream>> streams;
    std::vector<uint32_t> remaining;
    const uint32_t share = FILE_FRAMES / uint32_t(streamCount);
    for (int i = 0; i < streamCount; ++i) {
        const uint32_t start = uint32_t(i) * share;
        const uint32_t end = i + 1 == streamCount ? FILE_FRAMES : start + share;
        streams.push_back(engine.stream(bench.soundfile, start, end, buffered));
        remaining.push_back(end - start);
    }
    bool allRead = true;
    for (bool any = true; any;) {
        any = false;
        engine.context().executeAll();
        for (int i = 0; i < streamCount; ++i) {
            if (remaining[std::size_t(i)] == 0)
                continue;
            const uint32_t frames = std::min(BLOCK_FRAMES, remaining[std::size_t(i)]);
            uint32_t consumed = 0;
            allRead &= streams[std::size_t(i)]->readFloat(channels, 2, frames, consumed);
            allRead &= sink(i, left.data(), right.data(), frames);
            remaining[std::size_t(i)] -= frames;
            any = true;
        }
    }
    streams.clear();
    return allRead;
}

// ---- The child: one decode, its status the result ----

int runChild(const char* mode)
{
    const std::string m = mode;
    const int count = m == "streams" ? STREAM_COUNT : 1;
    volatile float keep = 0.0f;
    const bool ok =
        decode(count, m == "buffered", [&](int, const float* left, const float* right, uint32_t frames) {
            keep = keep + left[frames - 1] + right[0];
            return true;
        });
    return ok ? 0 : 1;
}

// ---- Timing a whole process ----

std::string selfPath()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// ---- The page cache ----

bool warmCache()
{
    return std::system(("cat '" + benchPath + "' > /dev/null").c_str()) == 0;
}

// The file's pages out of the page cache (it is written long since: none is
// dirty), so that the next read goes to the device.
bool evictFromCache()
{
    const int descriptor = ::open(benchPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool evicted = ::fdatasync(descriptor) == 0 && ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(descriptor);
    if (!evicted)
        std::printf("The file could not be put out of the page cache.\n");
    return evicted;
}

// ---- The check: our floats against sox's, the whole file ----

// One stream (unbuffered as the engine reads, or through the page cache),
// sample for sample.
bool checkAgainstSox(bool buffered)
{
    const std::string command = "sox '" + benchPath + "' -t f32 - 2>/dev/null";
    std::FILE* sox = ::popen(command.c_str(), "r");
    if (sox == nullptr)
        return false;
    std::vector<float> theirs(2 * BLOCK_FRAMES);
    uint64_t compared = 0;
    uint64_t differing = 0;
    bool nonSilent = false;
    const bool read = decode(1, buffered, [&](int, const float* left, const float* right, uint32_t frames) {
        if (std::fread(theirs.data(), sizeof(float), 2 * std::size_t(frames), sox) != 2 * std::size_t(frames))
            return false;
        for (uint32_t f = 0; f < frames; ++f) {
            differing += std::memcmp(&left[f], &theirs[2 * f], sizeof(float)) != 0 ? 1 : 0;
            differing += std::memcmp(&right[f], &theirs[2 * f + 1], sizeof(float)) != 0 ? 1 : 0;
            nonSilent |= left[f] != 0.0f;
        }
        compared += 2 * uint64_t(frames);
        return true;
    });
    float extra = 0.0f;
    const bool soxEnded = std::fread(&extra, sizeof extra, 1, sox) == 0;
    const bool soxOk = ::pclose(sox) == 0;
    const bool ok =
        read && soxEnded && soxOk && differing == 0 && nonSilent && compared == 2 * uint64_t(FILE_FRAMES);
    std::printf(
        "check the %s stream's floats against sox's decode: %llu samples compared, %llu differ%s: %s\n",
        buffered ? "page-cache" : "unbuffered", static_cast<unsigned long long>(compared),
        static_cast<unsigned long long>(differing), nonSilent ? "" : ", silent", ok ? "ok" : "FAILED");
    return ok;
}

// A 64-bit FNV-1a digest of float bits, fed in order.
struct Digest
{
    uint64_t value = 14695981039346656037ull;
    uint64_t samples = 0;

    void add(float sample)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            value ^= (bits >> (8 * b)) & 0xFFu;
            value *= 1099511628211ull;
        }
        ++samples;
    }
};

// The thirty-two streams read in turn: each stream's floats, interleaved as
// sox writes them, against sox's decode of the same thirty-second of the
// file (its digest, so that neither side is held in memory).
bool checkStreamsAgainstSox()
{
    const uint32_t share = FILE_FRAMES / uint32_t(STREAM_COUNT);
    std::vector<Digest> expected(STREAM_COUNT);
    bool nonSilent = false;
    {
        const std::string command = "sox '" + benchPath + "' -t f32 - 2>/dev/null";
        std::FILE* sox = ::popen(command.c_str(), "r");
        if (sox == nullptr)
            return false;
        std::vector<float> chunk(2 * BLOCK_FRAMES);
        uint64_t frame = 0;
        std::size_t got = 0;
        // fread fills the chunk but at the end, and the file holds whole
        // frames: every chunk is whole frames.
        while ((got = std::fread(chunk.data(), sizeof(float), chunk.size(), sox)) > 0) {
            for (std::size_t k = 0; k < got; ++k) {
                const uint64_t region = std::min<uint64_t>((frame + k / 2) / share, STREAM_COUNT - 1);
                expected[std::size_t(region)].add(chunk[k]);
                nonSilent |= chunk[k] != 0.0f;
            }
            frame += got / 2;
        }
        if (::pclose(sox) != 0)
            return false;
    }
    std::vector<Digest> streamed(STREAM_COUNT);
    const bool read =
        decode(STREAM_COUNT, false, [&](int stream, const float* left, const float* right, uint32_t frames) {
            Digest& digest = streamed[std::size_t(stream)];
            for (uint32_t f = 0; f < frames; ++f) {
                digest.add(left[f]);
                digest.add(right[f]);
            }
            return true;
        });
    int differing = 0;
    uint64_t compared = 0;
    for (int i = 0; i < STREAM_COUNT; ++i) {
        const Digest& a = expected[std::size_t(i)];
        const Digest& b = streamed[std::size_t(i)];
        differing += a.value != b.value || a.samples != b.samples ? 1 : 0;
        compared += b.samples;
    }
    const bool ok = read && nonSilent && differing == 0 && compared == 2 * uint64_t(FILE_FRAMES);
    std::printf("check the %d streams' floats against sox's decode of their regions: %llu samples, %d of %d "
                "regions differ%s: %s\n",
                STREAM_COUNT, static_cast<unsigned long long>(compared), differing, STREAM_COUNT,
                nonSilent ? "" : ", silent", ok ? "ok" : "FAILED");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--decode") == 0)
        return runChild(argv[2]);

    const int cpu = puredata::pinToOneCore();
    const BenchFile bench(true);
    if (!bench.ok) {
        std::printf("The WAVE file could not be made with sox or identified.\n");
        return 1;
    }
    // Warm the page cache for both.
    if (!warmCache())
        return 1;
    if (!checkAgainstSox(false) || !checkAgainstSox(true) || !checkStreamsAgainstSox()) {
        std::printf("The output check failed: nothing is timed.\n");
        return 1;
    }

    const std::string self = selfPath();
    const double megabytes = double(bench.dataBytes()) * 1e-6;
    struct Measure
    {
        const char* name;
        std::vector<std::string> command;
        std::vector<double> rates;
        std::vector<double> cpuRates;
        std::vector<double> toSox;
        std::vector<double> cpuToSox;
    };
    std::vector<Measure> measures = {
        {"sox", {"sox", benchPath, "-t", "f32", "/dev/null"}, {}, {}, {}, {}},
        {"stream (unbuffered, the engine's)", {self, "--decode", "stream"}, {}, {}, {}, {}},
        {"stream through the page cache", {self, "--decode", "buffered"}, {}, {}, {}, {}},
        {"32 streams, one 32nd each", {self, "--decode", "streams"}, {}, {}, {}, {}},
        {"stream, file not cached (device)", {self, "--decode", "stream"}, {}, {}, {}, {}},
    };
    const std::size_t uncached = measures.size() - 1;
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<std::optional<ProcessTimes>> times(measures.size());
        // sox and the single stream alternate in going first.
        const std::size_t order[2][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}};
        for (const std::size_t m : order[round % 2]) {
            times[m] = runProcess(measures[m].command, true);
            if (!times[m]) {
                std::printf("%s failed in round %d.\n", measures[m].name, round + 1);
                return 1;
            }
        }
        if (!evictFromCache())
            return 1;
        times[uncached] = runProcess(measures[uncached].command, true);
        if (!times[uncached]) {
            std::printf("%s failed in round %d.\n", measures[uncached].name, round + 1);
            return 1;
        }
        if (!warmCache())
            return 1;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            measures[m].rates.push_back(megabytes / times[m]->wallSeconds);
            measures[m].cpuRates.push_back(megabytes / times[m]->cpuSeconds);
            measures[m].toSox.push_back(times[0]->wallSeconds / times[m]->wallSeconds);
            measures[m].cpuToSox.push_back(times[0]->cpuSeconds / times[m]->cpuSeconds);
        }
    }
    using signalcheck::median;
    std::printf(
        "\n%.0f MB of 24-bit stereo sample data to float, %d rounds pinned to CPU %d, whole processes;\n"
        "medians over the rounds, \"x sox\" the median of the ratios paired within each round.\n",
        megabytes, ROUNDS, cpu);
    std::printf("%-36s %10s %8s %14s %10s\n", "", "MB/s", "x sox", "MB per CPU s", "x sox CPU");
    for (const Measure& m : measures)
        std::printf("%-36s %10.1f %8.2f %14.1f %10.2f\n", m.name, *median(m.rates), *median(m.toSox),
                    *median(m.cpuRates), *median(m.cpuToSox));
    std::printf("\nEach round: MB/s, and in brackets the ratio to that round's sox (wall / CPU).\n");
    for (const Measure& m : measures) {
        std::printf("%-36s", m.name);
        for (std::size_t r = 0; r < m.rates.size(); ++r)
            std::printf(" %7.1f (%.2f/%.2f)", m.rates[r], m.toSox[r], m.cpuToSox[r]);
        std::printf("\n");
    }
    return 0;
}
