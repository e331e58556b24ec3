// Decoding a 10-minute 24-bit stereo WAVE file (44100 Hz, about 159 MB of
// sample data) to 32-bit float, beside `sox file.wav -t f32 /dev/null` on the
// same file in the same run. Every figure is a rate in MB/s (10^6 bytes of
// the file's sample data per second).
//
// BM_SynchronousReadToFloat is the synchronous path, not a stream: this
// thread reads the file itself through the synchronous input stream the I/O
// thread uses (unbuffered, page-aligned buffers of the engine's default
// size), waiting for each read, and converts each buffer into float channel
// buffers with the copier the input stream uses. A stream through the disk
// threads, as the engine plays one, is velmora_streaming_bench. The
// conversion alone, from data already in memory, is BM_ConvertOnlyToFloat.
//
// Before anything is timed, the synchronous path's floats for the whole file
// are compared with sox's decode, bit for bit; a difference ends the run with
// a non-zero status.

#include "DiskIO/IoBuffer.h"
#include "DiskIO/PageAlignedMemory.h"
#include "DiskIO/SampleCopier.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/Win32File.h"
#include "DiskIO/Win32PageAlignedSynchronousInputStream.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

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

void BM_SynchronousReadToFloat(benchmark::State& state)
{
    const BenchFile& bench = benchFile();
    if (!bench.ok) {
        state.SkipWithError("could not make the WAVE file with sox");
        return;
    }
    char* storage = static_cast<char*>(allocatePageAlignedMemory(BUFFER_CAPACITY));
    IoBuffer buffer;
    buffer.setStorage(storage, BUFFER_CAPACITY);
    auto copier = SampleCopier::create(bench.sampleFormat, bench.byteOrder, false);
    std::vector<std::vector<float>> output(std::size_t(bench.channels), std::vector<float>(OUTPUT_FRAMES));
    const uint32_t bufferBytes = MAX_DATA_SIZE - MAX_DATA_SIZE % uint32_t(bench.frameSize);
    const uint64_t total = bench.dataBytes();

    for (auto _ : state) {
        Win32PageAlignedSynchronousInputStream stream(bench.path, bench.dataStart);
        if (stream.open() != IoError::NO_ERROR) {
            state.SkipWithError("could not open the file");
            break;
        }
        for (uint64_t position = 0; position < total; position += bufferBytes) {
            buffer.setSize(uint32_t(std::min<uint64_t>(bufferBytes, total - position)));
            if (stream.read(buffer, uint32_t(position)) != IoError::NO_ERROR) {
                state.SkipWithError("read failed");
                break;
            }
            convertBuffer(*copier, buffer.dataPtr(), buffer.size() / uint32_t(bench.frameSize),
                          bench.channels, output);
        }
        stream.close();
    }
    freePageAlignedMemory(storage, BUFFER_CAPACITY);
    reportRate(state, total);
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

// The peer runs as a subprocess; its wall time is the iteration time.
void BM_SoxDecodeToFloat(benchmark::State& state)
{
    const BenchFile& bench = benchFile();
    if (!bench.ok) {
        state.SkipWithError("could not make the WAVE file with sox");
        return;
    }
    const std::string command = "sox '" + bench.path + "' -t f32 /dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const auto end = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    reportRate(state, bench.dataBytes());
}

BENCHMARK(BM_SynchronousReadToFloat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ConvertOnlyToFloat)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SoxDecodeToFloat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!checkAgainstSox()) {
        std::printf("The output check failed: nothing is timed.\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
