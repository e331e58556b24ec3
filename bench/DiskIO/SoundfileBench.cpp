// Decoding a 10-minute 24-bit stereo WAVE file (44100 Hz, about 159 MB of
// sample data) to 32-bit float, beside `sox file.wav -t f32 /dev/null` on the
// same file in the same run, pinned to one core (sox inherits it), with a
// warm page cache. Every rate is in MB/s (10^6 bytes of the file's sample
// data per second).
//
// What is timed is the synchronous path, not a stream: this thread reads the
// file itself through the synchronous input stream the I/O thread uses
// (unbuffered, page-aligned buffers of the engine's default size), waiting
// for each read, and converts each buffer into float channel buffers with
// the copier the input stream uses. A stream through the disk threads, as
// the engine plays one, is velmora_streaming_bench. The conversion alone,
// from data already in memory, is BM_ConvertOnlyToFloat.
//
// Before anything is timed, the synchronous path's floats for the whole file
// are compared with sox's decode, bit for bit; a difference ends the run with
// a non-zero status.
//
// The comparison with sox takes turns: each round runs the synchronous path
// in this process and sox as a whole process (its start-up included), the
// one going first alternating, and reports the median over the rounds of
// each rate and the median of the ratios paired within each round, for wall
// clock and for CPU (this process's for ours, sox's whole process for it).

#include "DiskIO/IoBuffer.h"
#include "DiskIO/PageAlignedMemory.h"
#include "DiskIO/SampleCopier.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/Win32File.h"
#include "DiskIO/Win32PageAlignedSynchronousInputStream.h"
#include "Portable/Foundation/PortableFilePath.h"

#include "Support/CpuClock.h"
#include "Support/ProcessTimes.h"
#include "Support/PureDataPeer.h"
#include "Support/SignalCheck.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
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
#include <vector>

namespace {

constexpr int ROUNDS = 7;
constexpr uint32_t BUFFER_CAPACITY = 65536; // the engine's default
constexpr uint32_t MAX_DATA_SIZE = BUFFER_CAPACITY - 8192;
constexpr uint32_t OUTPUT_FRAMES = 4096;

// The file, made by sox once per run in a fresh temporary folder and removed
// at exit, with what identification found in its header.
struct BenchFile
{
    std::string folder;
    std::string path;
    bool ok = false;
    uint32_t dataStart = 0;
    uint32_t frameCount = 0;
    int frameSize = 0;
    int channels = 0;
    int sampleFormat = 0;
    int byteOrder = 0;

    BenchFile()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmora-soundfile-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        folder = pattern;
        path = folder + "/ten-minutes.wav";
        const std::string make =
            "sox -D -r 44100 -n -c 2 -b 24 '" + path + "' synth 600 whitenoise sine 440 gain -3";
        if (std::system(make.c_str()) != 0)
            return;

        SmallObjectAllocator arena;
        Soundfile soundfile =
            Soundfile::createForReading(PortableFilePath(path, PortableFilePath::NATIVE_PATH), nullptr);
        File* file = Win32File::create(arena);
        if (file->open(path, true, false) == IoError::NO_ERROR) {
            ok = SoundfileFormat::identify(*file, soundfile) && soundfile.state() == Soundfile::sReady;
            file->close();
        }
        File::destroy(file);
        if (!ok)
            return;
        dataStart = soundfile.dataStart();
        frameCount = soundfile.frameCount();
        frameSize = soundfile.frameSize();
        channels = soundfile.channelCount();
        sampleFormat = soundfile.sampleFormat();
        byteOrder = soundfile.byteOrder();
    }
    ~BenchFile()
    {
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    uint64_t dataBytes() const { return uint64_t(frameCount) * uint64_t(frameSize); }
};

const BenchFile& benchFile()
{
    static const BenchFile file;
    return file;
}

void reportRate(benchmark::State& state, uint64_t bytesPerIteration)
{
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytesPerIteration) * 1e-6 *
                                                    static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["MB"] = static_cast<double>(bytesPerIteration) * 1e-6;
}

// Converts one buffer's frames into float channel buffers, a block at a time.
void convertBuffer(SampleCopier& copier, const char* in, uint32_t frames, int channels,
                   std::vector<std::vector<float>>& output)
{
    std::vector<float*> destinations(output.size());
    while (frames > 0) {
        for (std::size_t c = 0; c < output.size(); ++c)
            destinations[c] = output[c].data();
        SampleCopier::Result result;
        copier.copyToFloatChannels(result, destinations.data(), channels, OUTPUT_FRAMES, in, channels,
                                   frames);
        frames -= result.inputFrames;
        benchmark::DoNotOptimize(output[0].data());
    }
}

// The synchronous path over the whole file once; false when a read failed.
class SynchronousPath
{
public:
    explicit SynchronousPath(const BenchFile& bench)
        : bench_(bench), storage_(static_cast<char*>(allocatePageAlignedMemory(BUFFER_CAPACITY))),
          copier_(SampleCopier::create(bench.sampleFormat, bench.byteOrder, false)),
          output_(std::size_t(bench.channels), std::vector<float>(OUTPUT_FRAMES))
    {
        buffer_.setStorage(storage_, BUFFER_CAPACITY);
    }
    ~SynchronousPath() { freePageAlignedMemory(storage_, BUFFER_CAPACITY); }
    SynchronousPath(const SynchronousPath&) = delete;
    SynchronousPath& operator=(const SynchronousPath&) = delete;

    bool readWholeFile()
    {
        const uint32_t bufferBytes = MAX_DATA_SIZE - MAX_DATA_SIZE % uint32_t(bench_.frameSize);
        const uint64_t total = bench_.dataBytes();
        Win32PageAlignedSynchronousInputStream stream(bench_.path, bench_.dataStart);
        if (stream.open() != IoError::NO_ERROR)
            return false;
        bool ok = true;
        for (uint64_t position = 0; ok && position < total; position += bufferBytes) {
            buffer_.setSize(uint32_t(std::min<uint64_t>(bufferBytes, total - position)));
            ok = stream.read(buffer_, uint32_t(position)) == IoError::NO_ERROR;
            if (ok)
                convertBuffer(*copier_, buffer_.dataPtr(), buffer_.size() / uint32_t(bench_.frameSize),
                              bench_.channels, output_);
        }
        stream.close();
        return ok;
    }

private:
    const BenchFile& bench_;
    char* storage_;
    IoBuffer buffer_;
    std::unique_ptr<SampleCopier> copier_;
    std::vector<std::vector<float>> output_;
};

void BM_SynchronousReadToFloat(benchmark::State& state)
{
    const BenchFile& bench = benchFile();
    if (!bench.ok) {
        state.SkipWithError("could not make the WAVE file with sox");
        return;
    }
    SynchronousPath path(bench);
    for (auto _ : state)
        if (!path.readWholeFile()) {
            state.SkipWithError("could not read the file");
            break;
        }
    reportRate(state, bench.dataBytes());
}

// The copier alone, over 10 MB of the file's sample data held in memory.
void BM_ConvertOnlyToFloat(benchmark::State& state)
{
    const BenchFile& bench = benchFile();
    if (!bench.ok) {
        state.SkipWithError("could not make the WAVE file with sox");
        return;
    }
    const uint32_t frames = 10'000'000 / uint32_t(bench.frameSize);
    std::vector<char> data(std::size_t(frames) * std::size_t(bench.frameSize));
    std::FILE* file = std::fopen(bench.path.c_str(), "rb");
    if (file == nullptr || std::fseek(file, long(bench.dataStart), SEEK_SET) != 0 ||
        std::fread(data.data(), 1, data.size(), file) != data.size()) {
        if (file != nullptr)
            std::fclose(file);
        state.SkipWithError("could not read the file");
        return;
    }
    std::fclose(file);
    auto copier = SampleCopier::create(bench.sampleFormat, bench.byteOrder, false);
    std::vector<std::vector<float>> output(std::size_t(bench.channels), std::vector<float>(OUTPUT_FRAMES));
    for (auto _ : state)
        convertBuffer(*copier, data.data(), frames, bench.channels, output);
    reportRate(state, data.size());
}

BENCHMARK(BM_SynchronousReadToFloat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ConvertOnlyToFloat)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- The synchronous path beside sox, in turns ----

using Times = ProcessTimes;

// sox's decode of the file to nowhere, as a whole process; nothing when it
// failed.
std::optional<Times> runSox(const BenchFile& bench)
{
    return runProcess({"sox", bench.path, "-t", "f32", "/dev/null"}, true);
}

std::optional<Times> runSynchronousPath(SynchronousPath& path)
{
    const double cpuBefore = cpuclock::processSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = path.readWholeFile();
    const auto end = std::chrono::steady_clock::now();
    if (!ok)
        return std::nullopt;
    return Times{std::chrono::duration<double>(end - start).count(), cpuclock::processSeconds() - cpuBefore};
}

// Prints the table; false when either side failed in some round.
bool compareWithSox(int cpu)
{
    const BenchFile& bench = benchFile();
    const double megabytes = static_cast<double>(bench.dataBytes()) * 1e-6;
    SynchronousPath path(bench);
    std::vector<double> oursRate, oursCpuRate, soxRate, soxCpuRate, toSox, cpuToSox;
    for (int round = 0; round < ROUNDS; ++round) {
        std::optional<Times> ours, sox;
        if (round % 2 == 0) {
            sox = runSox(bench);
            ours = runSynchronousPath(path);
        } else {
            ours = runSynchronousPath(path);
            sox = runSox(bench);
        }
        if (!ours || !sox) {
            std::printf("%s failed in round %d: FAILED\n", ours ? "sox" : "the synchronous path", round + 1);
            return false;
        }
        oursRate.push_back(megabytes / ours->wallSeconds);
        oursCpuRate.push_back(megabytes / ours->cpuSeconds);
        soxRate.push_back(megabytes / sox->wallSeconds);
        soxCpuRate.push_back(megabytes / sox->cpuSeconds);
        toSox.push_back(sox->wallSeconds / ours->wallSeconds);
        cpuToSox.push_back(sox->cpuSeconds / ours->cpuSeconds);
    }
    using signalcheck::median;
    std::printf(
        "\n%.0f MB of 24-bit stereo sample data to float, %d rounds in turns pinned to CPU %d; medians\n"
        "over the rounds, \"x sox\" the median of the ratios paired within each round. Ours is the\n"
        "synchronous path in this process (not a stream); sox is its whole process.\n",
        megabytes, ROUNDS, cpu);
    std::printf("%-36s %10s %8s %14s %10s\n", "", "MB/s", "x sox", "MB per CPU s", "x sox CPU");
    std::printf("%-36s %10.1f %8.2f %14.1f %10.2f\n", "sox", *median(soxRate), 1.0, *median(soxCpuRate), 1.0);
    std::printf("%-36s %10.1f %8.2f %14.1f %10.2f\n", "synchronous path (not a stream)", *median(oursRate),
                *median(toSox), *median(oursCpuRate), *median(cpuToSox));
    return true;
}

// The check before anything is timed: the synchronous path's floats for the
// whole file against sox's decode, bit for bit.
bool checkAgainstSox()
{
    const BenchFile& bench = benchFile();
    if (!bench.ok || bench.channels != 2) {
        std::printf("check: the WAVE file could not be made with sox: FAILED\n");
        return false;
    }
    const std::string command = "sox '" + bench.path + "' -t f32 - 2>/dev/null";
    std::FILE* sox = ::popen(command.c_str(), "r");
    if (sox == nullptr)
        return false;
    char* storage = static_cast<char*>(allocatePageAlignedMemory(BUFFER_CAPACITY));
    IoBuffer buffer;
    buffer.setStorage(storage, BUFFER_CAPACITY);
    auto copier = SampleCopier::create(bench.sampleFormat, bench.byteOrder, false);
    std::vector<float> left(OUTPUT_FRAMES), right(OUTPUT_FRAMES), theirs(2 * OUTPUT_FRAMES);
    const uint32_t bufferBytes = MAX_DATA_SIZE - MAX_DATA_SIZE % uint32_t(bench.frameSize);
    uint64_t compared = 0;
    uint64_t differing = 0;
    bool ok = true;
    Win32PageAlignedSynchronousInputStream stream(bench.path, bench.dataStart);
    ok = stream.open() == IoError::NO_ERROR;
    for (uint64_t position = 0; ok && position < bench.dataBytes(); position += bufferBytes) {
        buffer.setSize(uint32_t(std::min<uint64_t>(bufferBytes, bench.dataBytes() - position)));
        ok = stream.read(buffer, uint32_t(position)) == IoError::NO_ERROR;
        const char* in = buffer.dataPtr();
        for (uint32_t frames = buffer.size() / uint32_t(bench.frameSize); ok && frames > 0;) {
            float* destinations[2] = {left.data(), right.data()};
            SampleCopier::Result result;
            copier->copyToFloatChannels(result, destinations, 2, OUTPUT_FRAMES, in, 2, frames);
            frames -= result.inputFrames;
            ok = std::fread(theirs.data(), sizeof(float), 2 * std::size_t(result.outputFrames), sox) ==
                 2 * std::size_t(result.outputFrames);
            for (uint32_t f = 0; ok && f < result.outputFrames; ++f) {
                differing += std::memcmp(&left[f], &theirs[2 * f], sizeof(float)) != 0 ? 1 : 0;
                differing += std::memcmp(&right[f], &theirs[2 * f + 1], sizeof(float)) != 0 ? 1 : 0;
            }
            compared += 2 * uint64_t(result.outputFrames);
        }
    }
    stream.close();
    freePageAlignedMemory(storage, BUFFER_CAPACITY);
    ok = ::pclose(sox) == 0 && ok && differing == 0 && compared == 2 * uint64_t(bench.frameCount);
    std::printf(
        "check the synchronous path's floats against sox's decode: %llu samples compared, %llu differ: %s\n",
        static_cast<unsigned long long>(compared), static_cast<unsigned long long>(differing),
        ok ? "ok" : "FAILED");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const int cpu = puredata::pinToOneCore();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!checkAgainstSox()) {
        std::printf("The output check failed: nothing is timed.\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return compareWithSox(cpu) ? 0 : 1;
}
