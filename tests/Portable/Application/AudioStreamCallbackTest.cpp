// The stream callback's own logic, driven block by block with a clock of the
// test's own: when clock recovery restarts and the processor hears of it,
// where the buses point, that every opened output channel leaves silent
// unless a bus wrote it, the preview switch, and no heap use.

#include "Portable/Application/AudioStreamCallback.h"
#include "Portable/Application/HostApiStreamParameters.h"
#include "Portable/Interfaces/AudioStreamProcessor.h"
#include "Portable/Settings/AsioEnabled.h"
#include "Support/AllocationCounter.h"
#include "Support/TestSourceFiles.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Usage = std::array<bool, StreamChannelConfiguration::SLOT_COUNT>;

AudioHostApiDevices devicesOf(std::vector<AudioDeviceRecord> records)
{
    AudioHostApiDevices devices;
    devices.hostApiIndex = 0;
    devices.devices = std::move(records);
    return devices;
}

AsioAudioSettings jackClient(int32_t channels, int32_t period)
{
    AudioHostApiDevices devices = devicesOf({{8, "system", channels, channels}});
    devices.bufferSizes = AudioBufferSizeRange{period, period, period, 0};
    AsioAudioSettings jack(devices);
    jack.resetToDefaults();
    return jack;
}

WindowsMultimediaAudioSettings alsaCard()
{
    WindowsMultimediaAudioSettings alsa(devicesOf({{5, "Card (hw:0,0)", 2, 2}}));
    alsa.resetToDefaults();
    alsa.setInputBufferSize(512);
    alsa.setOutputBufferSize(512);
    alsa.setOutputBufferCount(2);
    return alsa;
}

Usage pairsUsed(std::initializer_list<int32_t> pairs)
{
    Usage usage{};
    for (const int32_t pair : pairs)
        usage[static_cast<std::size_t>(2 * pair)] = usage[static_cast<std::size_t>(2 * pair + 1)] = true;
    return usage;
}

// A clock that the callback reads twice per block: the block's start, then
// its start plus the work it is said to have taken.
struct BlockClock
{
    double start = 100.0;
    double work = 0.0;
    int64_t reads = 0;

    static double read(void* context)
    {
        auto* clock = static_cast<BlockClock*>(context);
        return clock->start + (clock->reads++ % 2 == 1 ? clock->work : 0.0);
    }
};

// Records what it is handed; writes bus index + 1 into each output bus and
// 100 + bus index into each preview bus, with the bus's transfer mode.
class RecordingProcessor : public AudioStreamProcessor
{
public:
    void getUsedInputChannels(bool*, int32_t) override {}
    void getUsedOutputChannels(bool*, int32_t) override {}
    void getUsedPreviewChannels(bool*, int32_t) override {}
    void streamWillStart(double) override {}
    void streamStarted() override {}
    void streamRunning() override {}
    void streamWillStop() override {}
    void streamStopped() override {}
    void previewWillStart(double) override {}
    void previewStarted() override {}
    void previewWillStop() override {}
    void previewStopped() override {}

    void processAudio(std::span<const InputBus> inputBuses, std::span<const OutputBus> outputBuses,
                      int32_t frameCount, double outputTime, double sampleRate, bool clockRestarted) override
    {
        ++audioCalls;
        if (!audioAllowed.load())
            ++audioAfterSwitchOff;
        restarts.push_back(clockRestarted);
        lastOutputTime = outputTime;
        lastSampleRate = sampleRate;
        inputSum = 0.0f;
        for (const InputBus& bus : inputBuses)
            inputSum += bus.buffer[0];
        if (writeOutputs)
            fill(outputBuses, 1.0f, frameCount);
    }

    void processSoundfilePreview(std::span<const OutputBus> previewBuses, int32_t frameCount, double) override
    {
        ++previewCalls;
        if (!previewAllowed.load())
            ++previewsAfterSwitchOff;
        fill(previewBuses, 100.0f, frameCount);
    }

    std::vector<bool> restarts; // one per processAudio; reserved by the test
    int64_t audioCalls = 0;
    std::atomic<int64_t> previewCalls{0};
    std::atomic<bool> previewAllowed{true};
    std::atomic<int64_t> previewsAfterSwitchOff{0};
    std::atomic<bool> audioAllowed{true};
    std::atomic<int64_t> audioAfterSwitchOff{0};
    double lastOutputTime = 0.0;
    double lastSampleRate = 0.0;
    float inputSum = 0.0f;
    bool writeOutputs = true;

private:
    static void fill(std::span<const OutputBus> buses, float base, int32_t frameCount)
    {
        for (const OutputBus& bus : buses) {
            for (int32_t i = 0; i < frameCount; ++i) {
                if (bus.transferMode == tmCopy)
                    bus.buffer[i] = base + static_cast<float>(bus.index);
                else
                    bus.buffer[i] += base + static_cast<float>(bus.index);
            }
        }
    }
};

// One stream's callback with its buffers, driven block by block.
class DrivenStream
{
public:
    DrivenStream(const HostApiSpecificAudioSettings& hostApi, const Usage& inputs, const Usage& outputs,
                 const Usage& previews, double rate)
    {
        configuration_.buildFull(hostApi, inputs.data(), outputs.data(), previews.data());
        parameters_ = computeHostApiStreamParameters(hostApi, configuration_.inputDevices,
                                                     configuration_.outputDevices, rate);
        frames_ = parameters_.framesPerCallback;
        period_ = frames_ / rate;
        inputBuffers_.assign(static_cast<std::size_t>(parameters_.input.channelCount),
                             std::vector<float>(static_cast<std::size_t>(frames_), 0.25f));
        outputBuffers_.assign(static_cast<std::size_t>(parameters_.output.channelCount),
                              std::vector<float>(static_cast<std::size_t>(frames_), 7.0f));
        for (auto& buffer : inputBuffers_)
            inputs_.push_back(buffer.data());
        for (auto& buffer : outputBuffers_)
            outputs_.push_back(buffer.data());
        processor.restarts.reserve(10000);
        callback.prepare(configuration_, true, parameters_.output.channelCount, parameters_.faultDetection,
                         frames_, rate, &processor);
        callback.setClock(&BlockClock::read, &clock);
        callback.setAudioActive(true);
    }

    // One block that took `load` of the block period, its output time stamp
    // a regular period after the last one.
    void block(double load, bool underflow = false)
    {
        clock.work = load * period_;
        callback.process(inputs_.data(), outputs_.data(), frames_, blocks_ * period_, underflow);
        clock.start += period_;
        ++blocks_;
    }

    // One block as the library calls for it, with its time information.
    void blockFromLibrary(double outputBufferDacTime, double currentTime)
    {
        PaStreamCallbackTimeInfo info{};
        info.outputBufferDacTime = outputBufferDacTime;
        info.currentTime = currentTime;
        AudioStreamCallback::portAudioCallback(inputs_.data(), outputs_.data(),
                                               static_cast<unsigned long>(frames_), &info, 0, &callback);
        ++blocks_;
    }

    // Output channel c as the last block left it, all frames equal (else NaN).
    float channel(std::size_t c) const
    {
        const std::vector<float>& buffer = outputBuffers_[c];
        for (const float sample : buffer) {
            if (sample != buffer.front())
                return std::numeric_limits<float>::quiet_NaN();
        }
        return buffer.front();
    }

    void scribble()
    {
        for (auto& buffer : outputBuffers_)
            std::fill(buffer.begin(), buffer.end(), 7.0f);
    }

    std::size_t outputChannels() const { return outputBuffers_.size(); }
    double period() const { return period_; }
    const ClockFaultDetectionParameters& limits() const { return parameters_.faultDetection; }

    RecordingProcessor processor;
    AudioStreamCallback callback;
    BlockClock clock;

private:
    StreamChannelConfiguration configuration_;
    HostApiStreamParameters parameters_;
    int32_t frames_ = 0;
    double period_ = 0.0;
    int64_t blocks_ = 0;
    std::vector<std::vector<float>> inputBuffers_;
    std::vector<std::vector<float>> outputBuffers_;
    std::vector<const float*> inputs_;
    std::vector<float*> outputs_;
};

class AudioStreamCallbackTest : public ::testing::Test
{
protected:
    void SetUp() override { setAsioEnabled(true); }
    void TearDown() override { setAsioEnabled(false); }
};

// The numbers of the blocks (from 1) in which the processor heard of a
// restart.
std::vector<int32_t> restartedBlocks(const RecordingProcessor& processor)
{
    std::vector<int32_t> blocks;
    for (std::size_t i = 0; i < processor.restarts.size(); ++i) {
        if (processor.restarts[i])
            blocks.push_back(static_cast<int32_t>(i + 1));
    }
    return blocks;
}

TEST_F(AudioStreamCallbackTest, SustainedOverloadRestartsClockRecoveryAfterEachSettling)
{
    // JACK: a window of 3 callbacks, a limit of 133 %, 3 settling callbacks.
    const AsioAudioSettings jack = jackClient(2, 256);
    struct Case
    {
        double load;
        std::vector<int32_t> restarted;
    };
    const std::vector<Case> cases{
        {0.2, {}},
        {1.2, {}},
        // Blocks 1-3 settle after the opening; the load of 2-4... is not
        // looked at while a restart settles.
        {1.4, {4, 8, 12, 16, 20}},
    };
    for (const Case& c : cases) {
        DrivenStream stream(jack, Usage{}, pairsUsed({0}), Usage{}, 48000.0);
        ASSERT_EQ(stream.limits().cpuLoadWindowCallbacks, 3);
        ASSERT_EQ(stream.limits().maximumAverageCpuLoadPercent, 133);
        for (int i = 0; i < 22; ++i)
            stream.block(c.load);
        EXPECT_EQ(restartedBlocks(stream.processor), c.restarted) << "load " << c.load;
        EXPECT_NEAR(stream.callback.averageLoadPercent(), c.load * 100.0, 1.0) << "load " << c.load;
    }
}

TEST_F(AudioStreamCallbackTest, AnUnderflowRestartsOnlyWhereTheHostApiAsks)
{
    const AsioAudioSettings jack = jackClient(2, 256);
    const WindowsMultimediaAudioSettings alsa = alsaCard();
    struct Case
    {
        const char* what;
        const HostApiSpecificAudioSettings* hostApi;
        std::vector<int32_t> restarted;
    };
    const std::vector<Case> cases{
        {"ALSA", &alsa, {10}},
        {"JACK", &jack, {}},
    };
    for (const Case& c : cases) {
        DrivenStream stream(*c.hostApi, pairsUsed({0}), pairsUsed({0}), Usage{}, 44100.0);
        for (int i = 1; i <= 20; ++i)
            stream.block(0.1, i == 10);
        EXPECT_EQ(restartedBlocks(stream.processor), c.restarted) << c.what;
        // Regular stamps: the estimates are the stamps and the nominal rate.
        EXPECT_DOUBLE_EQ(stream.processor.lastSampleRate, 44100.0) << c.what;
        EXPECT_NEAR(stream.processor.lastOutputTime, 19 * stream.period(), 1e-9) << c.what;
        EXPECT_FLOAT_EQ(stream.processor.inputSum, 0.5f) << c.what << ": pair 0 of the inputs";
    }
}

TEST_F(AudioStreamCallbackTest, EveryOpenedChannelIsWrittenOrSilenced)
{
    // Four channels open (JACK opens them all); the patch uses output pair 0
    // and preview pair 1, so pair 1's output buses exist but are written only
    // by the preview, when it runs, adding to them.
    const AsioAudioSettings jack = jackClient(4, 256);
    DrivenStream stream(jack, Usage{}, pairsUsed({0}), pairsUsed({1}), 48000.0);
    ASSERT_EQ(stream.outputChannels(), 4u);

    struct Case
    {
        const char* what;
        bool audio;
        bool writes;
        bool preview;
        std::array<float, 4> expected;
    };
    const std::vector<Case> cases{
        {"audio writing every bus", true, true, false, {1, 2, 3, 4}},
        {"audio writing nothing", true, false, false, {0, 0, 0, 0}},
        {"audio and the preview", true, true, true, {1 + 100, 2 + 101, 3 + 102, 4 + 103}},
        {"the preview alone", false, true, true, {100, 101, 102, 103}},
        {"nothing runs", false, true, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        stream.callback.setAudioActive(c.audio);
        stream.callback.setPreviewActive(c.preview);
        stream.processor.writeOutputs = c.writes;
        stream.scribble();
        stream.block(0.1);
        for (std::size_t ch = 0; ch < 4; ++ch)
            EXPECT_EQ(stream.channel(ch), c.expected[ch]) << c.what << ", channel " << ch;
    }
}

// A clock that reads what the test set, however often it is read.
struct SetClock
{
    double now = 0.0;
    static double read(void* context) { return static_cast<SetClock*>(context)->now; }
};

// PortAudio's time information for the callbacks of a JACK stream around a
// stall of the server (recorded: see the file): outputBufferDacTime and
// currentTime per callback.
std::vector<std::pair<double, double>> recordedJackStallTimes()
{
    std::ifstream file(
        testsupport::testSourceFile("Portable/Application", "data/jack-stall-callback-times.txt"));
    std::vector<std::pair<double, double>> times;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        double dac = 0.0;
        double current = 0.0;
        if (words >> dac >> current)
            times.emplace_back(dac, current);
    }
    return times;
}

// JACK's own time is an estimate the server refits each cycle: after a stall
// of 3 s it ran at half speed and then too fast for seconds (the recorded
// times), which clock recovery took for a fault again and again. A JACK
// stream's blocks are timed by the clock instead, which stalls once: clock
// recovery restarts once, and follows the clock before and after.
TEST_F(AudioStreamCallbackTest, AJackStallIsOneRestartOfClockRecovery)
{
    const std::vector<std::pair<double, double>> library = recordedJackStallTimes();
    ASSERT_EQ(library.size(), 1261u);
    constexpr std::size_t stallBlock = 259; // the first after the stall, from 0
    ASSERT_GT(library[stallBlock].first - library[stallBlock - 1].first, 0.5) << "the library's own jump";

    const AsioAudioSettings jack = jackClient(2, 256);
    DrivenStream stream(jack, Usage{}, pairsUsed({0}), Usage{}, 48000.0);
    SetClock clock;
    stream.callback.setClock(&SetClock::read, &clock);
    stream.callback.setStampsFromClock(true);
    // The callbacks come a period apart, each up to 1.5 ms late, and 3.06 s
    // late once.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lateness(0.0, 0.0015);
    const double start = 5000.0;
    double lastClock = 0.0;
    for (std::size_t i = 0; i < library.size(); ++i) {
        clock.now = start + double(i) * stream.period() + lateness(random) + (i >= stallBlock ? 3.06 : 0.0);
        lastClock = clock.now;
        stream.blockFromLibrary(library[i].first, library[i].second);
    }

    EXPECT_EQ(restartedBlocks(stream.processor), std::vector<int32_t>{int32_t(stallBlock) + 1});
    // Timed by the clock plus the output latency the library gives (one
    // period), at the nominal rate.
    const double latency = library.back().first - library.back().second;
    EXPECT_NEAR(latency, stream.period(), 1e-5);
    EXPECT_NEAR(stream.processor.lastOutputTime, lastClock + latency, 0.002);
    EXPECT_NEAR(stream.processor.lastSampleRate, 48000.0, 48.0);
}

// What the output times carry ahead of the library's call is what the
// processor must take as their latency to relate them to the present: the
// latency the library reports for the stream when its stamps are used, the
// one it gives per block when the clock times the blocks (JACK reports 0 for
// the stream while its blocks run a period ahead), and none where the library
// gives nonsense and the clock alone times the block.
TEST_F(AudioStreamCallbackTest, TheLatencyOfTheOutputTimesIsTheOneTheyCarry)
{
    struct Case
    {
        const char* name;
        bool fromClock;
        double reported;
        double dacAhead;
        double expected;
    };
    const Case cases[] = {
        {"the library's stamps", false, 0.012, 0.0427, 0.012},
        {"the clock, a period ahead", true, 0.0, 2048.0 / 48000.0, 2048.0 / 48000.0},
        {"the clock, a latency below 0", true, 0.0, -0.01, 0.0},
        {"the clock, a latency over a second", true, 0.0, 1.5, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrivenStream stream(jackClient(2, 256), Usage{}, pairsUsed({0}), Usage{}, 48000.0);
        SetClock clock;
        clock.now = 7000.0;
        stream.callback.setClock(&SetClock::read, &clock);
        stream.callback.setStampsFromClock(c.fromClock);
        stream.callback.setOutputTimeLatency(c.reported);
        EXPECT_EQ(stream.callback.outputTimeLatency(), c.reported) << "before the first block";
        for (int32_t i = 0; i < 3; ++i) {
            stream.blockFromLibrary(600.0 + c.dacAhead, 600.0);
            EXPECT_NEAR(stream.callback.outputTimeLatency(), c.expected, 1e-9);
        }
        if (c.fromClock) {
            EXPECT_NEAR(stream.processor.lastOutputTime, clock.now + c.expected, 1e-9);
        }
    }
}

TEST_F(AudioStreamCallbackTest, TheCallbackNeverReachesTheHeap)
{
    const AsioAudioSettings jack = jackClient(4, 256);
    DrivenStream stream(jack, pairsUsed({0, 1}), pairsUsed({0, 1}), pairsUsed({0}), 48000.0);
    stream.callback.setPreviewActive(true);
    AllocationCountingScope scope;
    // Settling, normal blocks, overload restarts and an underflow.
    for (int i = 0; i < 300; ++i)
        stream.block(i % 50 < 25 ? 0.5 : 1.5, i == 120);
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_EQ(scope.frees(), 0);
    EXPECT_EQ(stream.processor.audioCalls, 300);
}

// The preview switch against a callback running on another thread: once
// setPreviewActive(false) has returned, no preview call is under way or
// begins.
TEST_F(AudioStreamCallbackTest, ThePreviewSwitchHandsOverUnderTheLock)
{
    const AsioAudioSettings jack = jackClient(2, 64);
    DrivenStream stream(jack, Usage{}, pairsUsed({0}), pairsUsed({0}), 48000.0);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load())
            stream.block(0.1);
    });
    for (int i = 0; i < 2000; ++i) {
        stream.processor.previewAllowed.store(true);
        stream.callback.setPreviewActive(true);
        std::this_thread::yield();
        stream.callback.setPreviewActive(false);
        stream.processor.previewAllowed.store(false);
        std::this_thread::yield();
    }
    // On a busy machine the callback's thread may not have run once while
    // the switch was on: hold it on until a preview call is seen, so that
    // the count below says the callback did reach the preview.
    stream.processor.previewAllowed.store(true);
    stream.callback.setPreviewActive(true);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stream.processor.previewCalls.load() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stream.callback.setPreviewActive(false);
    stream.processor.previewAllowed.store(false);
    stop.store(true);
    audio.join();
    EXPECT_EQ(stream.processor.previewsAfterSwitchOff.load(), 0);
    EXPECT_GT(stream.processor.previewCalls.load(), 0);
}

// A stream left running after its server went away: once the callback has
// let go of the processor, neither processAudio nor the preview is reached
// again from the stream's thread, however many blocks it still calls for.
TEST_F(AudioStreamCallbackTest, ADetachedCallbackNeverReachesTheProcessorAgain)
{
    const AsioAudioSettings jack = jackClient(2, 64);
    DrivenStream stream(jack, Usage{}, pairsUsed({0}), pairsUsed({0}), 48000.0);
    stream.callback.setPreviewActive(true);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            stream.block(0.1);
            ++blocks;
        }
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stream.processor.previewCalls.load() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stream.callback.setAudioActive(false);
    stream.callback.detachProcessor();
    stream.processor.audioAllowed.store(false);
    stream.processor.previewAllowed.store(false);
    // The thread goes on calling for blocks after the detachment.
    const int64_t detachedAt = blocks.load();
    while (blocks.load() < detachedAt + 200 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_GE(blocks.load(), detachedAt + 200);
    EXPECT_GT(stream.processor.previewCalls.load(), 0);
    EXPECT_EQ(stream.processor.audioAfterSwitchOff.load(), 0);
    EXPECT_EQ(stream.processor.previewsAfterSwitchOff.load(), 0);
}

} // namespace
