// Streaming a 200 MB 24-bit stereo WAVE file (44100 Hz, made by sox in the
// build folder when missing) to 32-bit float through the real disk threads:
// an input stream on the I/O scheduler's thread, read by this thread as a
// sample loader or an export reads (waiting for the disk), 4096 frames at a
// time into float channel buffers. Beside it, in the same run and on the
// same file with a warm page cache, `sox file.wav -t f32 /dev/null`.
//
// Every figure is the median of 5 runs, as a rate in MB/s (10^6 bytes of the
// file's sample data per second); "x sox" is the stream's rate over sox's
// median rate, measured once before the benchmarks. The unbuffered stream is
// the engine's own; the buffered one reads the same ranges through the page
// cache, for comparison. Thirty-two streams (the multi-file players' most)
// each play one thirty-second of the file at once, read in turn.

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/File.h"
#include "DiskIO/InputSoundfileStream.h"
#include "DiskIO/IoQueueTerminationListener.h"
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

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t BLOCK_FRAMES = 4096;
constexpr int RUNS = 5;
constexpr int STREAM_COUNT = 32;
// 756 s of 24-bit stereo at 44100 Hz: 200 037 600 bytes of sample data.
constexpr uint32_t FILE_FRAMES = 756 * 44100;

struct BenchFile
{
    std::string path = std::string(VELMORA_BENCH_SCRATCH_DIR) + "/stream-200MB.wav";
    Soundfile soundfile;
    bool ok = false;

    BenchFile()
    {
        std::error_code error;
        const uint64_t size = std::filesystem::file_size(path, error);
        if (error || size < uint64_t(FILE_FRAMES) * 6) {
            const std::string make = "sox -D -r 44100 -c 2 -n -b 24 '" + path + "' synth " +
                                     std::to_string(FILE_FRAMES) + "s whitenoise sine 440 gain -3";
            if (std::system(make.c_str()) != 0)
                return;
        }
        // Warm the page cache for sox.
        if (std::system(("cat '" + path + "' > /dev/null").c_str()) != 0)
            return;
        SmallObjectAllocator arena;
        soundfile =
            Soundfile::createForReading(PortableFilePath(path, PortableFilePath::NATIVE_PATH), nullptr);
        File* file = Win32File::create(arena);
        if (file->open(path, true, false) == IoError::NO_ERROR) {
            ok = SoundfileFormat::identify(*file, soundfile) && soundfile.state() == Soundfile::sReady &&
                 soundfile.frameCount() == FILE_FRAMES;
            file->close();
        }
        File::destroy(file);
    }

    uint64_t dataBytes() const { return uint64_t(soundfile.frameCount()) * uint64_t(soundfile.frameSize()); }
};

BenchFile& benchFile()
{
    static BenchFile file;
    return file;
}

double& soxMedianRate()
{
    static double rate = 0.0;
    return rate;
}

// Wall-clock seconds of one sox decode of the file, or a negative number.
double soxSeconds(const std::string& path)
{
    const std::string command = "sox '" + path + "' -t f32 /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    return status == 0 ? std::chrono::duration<double>(end - start).count() : -1.0;
}

struct CountingListener : IoQueueTerminationListener
{
    void queueTerminated() override { ++count; }
    int count = 0;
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

void reportRate(benchmark::State& state, uint64_t bytes, double seconds)
{
    const double rate = double(bytes) * 1e-6 / seconds;
    state.counters["MB/s"] = rate;
    if (soxMedianRate() > 0.0)
        state.counters["x sox"] = rate / soxMedianRate();
}

// Reads every stream to its region's end, BLOCK_FRAMES frames from each in
// turn, as the multi-file players' callback reads its files.
void decode(benchmark::State& state, int streamCount, bool buffered)
{
    BenchFile& bench = benchFile();
    if (!bench.ok) {
        state.SkipWithError("could not make the WAVE file with sox");
        return;
    }
    std::vector<float> left(BLOCK_FRAMES), right(BLOCK_FRAMES);
    float* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        Engine engine;
        const auto begin = std::chrono::steady_clock::now();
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
                benchmark::DoNotOptimize(left.data());
                benchmark::DoNotOptimize(right.data());
                remaining[std::size_t(i)] -= frames;
                any = true;
            }
        }
        const auto end = std::chrono::steady_clock::now();
        streams.clear();
        if (!allRead) {
            state.SkipWithError("a stream missed data or failed");
            return;
        }
        const double seconds = std::chrono::duration<double>(end - begin).count();
        state.SetIterationTime(seconds);
        reportRate(state, bench.dataBytes(), seconds);
    }
}

void BM_StreamDecodeToFloat(benchmark::State& state)
{
    decode(state, 1, false);
}

void BM_StreamDecodeToFloatThroughPageCache(benchmark::State& state)
{
    decode(state, 1, true);
}

void BM_ThirtyTwoStreamsDecodeToFloat(benchmark::State& state)
{
    decode(state, STREAM_COUNT, false);
}

void BM_SoxDecodeToFloat(benchmark::State& state)
{
    BenchFile& bench = benchFile();
    if (!bench.ok) {
        state.SkipWithError("could not make the WAVE file with sox");
        return;
    }
    for (auto _ : state) {
        const double seconds = soxSeconds(bench.path);
        if (seconds < 0.0) {
            state.SkipWithError("sox failed");
            return;
        }
        state.SetIterationTime(seconds);
        reportRate(state, bench.dataBytes(), seconds);
    }
}

void configure(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(RUNS)
        ->UseManualTime()
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_SoxDecodeToFloat)->Apply(configure);
BENCHMARK(BM_StreamDecodeToFloat)->Apply(configure);
BENCHMARK(BM_StreamDecodeToFloatThroughPageCache)->Apply(configure);
BENCHMARK(BM_ThirtyTwoStreamsDecodeToFloat)->Apply(configure);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // sox's median rate, measured first, is what the streams are compared to.
    BenchFile& bench = benchFile();
    if (bench.ok) {
        std::vector<double> seconds;
        for (int i = 0; i < RUNS; ++i)
            seconds.push_back(soxSeconds(bench.path));
        std::sort(seconds.begin(), seconds.end());
        if (seconds.front() > 0.0)
            soxMedianRate() = double(bench.dataBytes()) * 1e-6 / seconds[seconds.size() / 2];
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
