#include "DiskIO/SamplePool.h"

#include "DiskIO/ActiveMessage.h"
#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/DiskThreadsFixture.h"
#include "DiskIO/InputSoundfileStream.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/SampleLoadLayout.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/SoxPeer.h"
#include "Support/AllocationCounter.h"
#include "Support/PythonPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds the I/O thread inside one message until released, so that what is
// sent to it meanwhile (identifications, reads) waits in its queue. Lives in
// the test's arena; the I/O thread only runs it.
class IoThreadLatch final : public ActiveMessage
{
public:
    void receive() override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        left_ = true;
        changed_.notify_all();
    }

    void waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }

    void release()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return left_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
    bool left_ = false;
};

// A message for a context's queue that notes the thread it ran on.
class RecordingMessage final : public ActiveMessage
{
public:
    void receive() override { ranOn = std::this_thread::get_id(); }
    std::thread::id ranOn;
};

// What the numpy model says a load gives.
struct ModelBuffer
{
    uint64_t frames = 0;
    int channels = 0;
    int bufferType = 0;
    double rate = 0.0;
    std::vector<double> samples; // (frames + 2) x channels, guard frames included
};

// The disk threads as the engine assembles them, with the sample pool on the
// GUI context and its loader on a thread of its own. The test thread plays
// the GUI thread and, while audio is off, the audio thread.
class SamplePoolTest : public DiskThreadsFixture
{
protected:
    void TearDown() override
    {
        stopSamples();
        DiskThreadsFixture::TearDown();
    }

    void startSamples(bool samplesWaitForDisk = false)
    {
        startEngine();
        if (samplesWaitForDisk)
            parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
        samples_ = std::make_unique<SamplePool>(*guiContext_, *parameters_, *scheduler_, pool_->identifier(),
                                                audioContext_);
        audioLoaderPort_ = std::make_unique<ActiveMessagePort>(*audioContext_, samples_->loaderQueue());
        loaderThread_ = Win32Thread::start(&samples_->loaderTask());
    }

    void stopLoader()
    {
        if (loaderThread_ == nullptr)
            return;
        samples_->loaderTask().requestStop();
        loaderThread_->wait();
        loaderThread_.reset();
    }

    // The engine's order: the loader, then the sample pool, the sound-file
    // pool and the I/O thread, and only then the messages still on their way
    // (the sound-file pool's operator must not be freed while the I/O thread
    // may still be running it).
    void stopSamples()
    {
        if (scheduler_ == nullptr)
            return;
        releaseLatch();
        audioContext_->claim();
        guiContext_->claim();
        if (samples_ != nullptr) {
            stopLoader();
            // Its destination is gone with the pool; the port lives in the
            // audio context's arena.
            audioLoaderPort_->flush();
            audioLoaderPort_.reset();
            samples_.reset();
            EXPECT_EQ(counter(IoStatistics::Sample_InstanceCount), 0u);
            EXPECT_EQ(counter(IoStatistics::SampleBuffer_InstanceCount), 0u);
            EXPECT_EQ(counter(IoStatistics::SampleBuffer_AllocatedDataBytes), 0u);
            expectLoadCountersAddUp();
        }
        pool_.reset();
        scheduler_->task().requestStop();
        ioThread_->wait();
        ioThread_.reset();
        audioPort_->flush();
        guiPort_->flush();
        EXPECT_EQ(counter(IoStatistics::IOOperator_InstanceCount), 0u);
        EXPECT_EQ(counter(IoStatistics::IOBufferRequest_InstanceCount), 0u);
        EXPECT_EQ(counter(IoStatistics::PrefetchQueue_AllocatedBufferBytes), 0u);
        audioPort_.reset();
        guiPort_.reset();
        ActiveMessageThreadContext::destroy(audioContext_);
        ActiveMessageThreadContext::destroy(guiContext_);
        scheduler_.reset();
        statistics_.reset();
        parameters_.reset();
        if (latch_ != nullptr) {
            delete latch_;
            latch_ = nullptr;
        }
    }

    // Every requested load and byte has ended as completed or cancelled.
    void expectLoadCountersAddUp()
    {
        EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsRequested),
                  counter(IoStatistics::SamplePool_SampleBufferLoadsCompleted) +
                      counter(IoStatistics::SamplePool_SampleBufferLoadsCancelled));
        EXPECT_EQ(counter(IoStatistics::SamplePool_BytesRequested),
                  counter(IoStatistics::SamplePool_BytesCompleted) +
                      counter(IoStatistics::SamplePool_BytesCancelled));
    }

    // Holds the I/O thread until releaseLatch.
    void latchIoThread()
    {
        ASSERT_EQ(latch_, nullptr);
        latch_ = new (arena_) IoThreadLatch;
        scheduler_->queue().push(latch_);
        latch_->waitUntilEntered();
    }

    void releaseLatch()
    {
        if (latch_ != nullptr && !latchReleased_) {
            latchReleased_ = true;
            latch_->release();
        }
    }

    // A file made by sox: noise in the first channel and a tone in the
    // others, frames frames at the rate, channels and bits of format
    // ("-r RATE -c CHANNELS -b BITS").
    std::string makeWithSox(const std::string& name, const std::string& format, uint32_t frames)
    {
        const std::string file = path(name);
        const std::size_t bits = format.find("-b");
        runPeerCommand("sox -D " + format.substr(0, bits) + " -n " + format.substr(bits) + " " +
                       shellQuoted(file) + " synth " + std::to_string(frames) +
                       "s whitenoise sine 330 gain -4");
        return file;
    }

    ModelBuffer model(const std::string& file, const SampleLoadParameters& p)
    {
        std::ostringstream arguments;
        arguments.precision(17);
        arguments << shellQuoted(testsupport::testSourceFile("DiskIO", "sample_model.py")) << ' '
                  << shellQuoted(file) << ' ' << p.sampleRate << ' ' << p.minimumChannelCount << ' '
                  << p.maximumChannelCount << ' ' << p.bufferType << ' ' << p.minimumDuration << ' '
                  << p.maximumDuration << ' ' << p.extraDuration << ' ' << p.guardMode;
        const std::string output = testsupport::runPythonPeer(arguments.str(), {"numpy"});
        ModelBuffer buffer;
        const std::size_t lineEnd = output.find('\n');
        if (lineEnd == std::string::npos) {
            ADD_FAILURE() << "no answer from the model";
            return buffer;
        }
        std::istringstream header(output.substr(0, lineEnd));
        header >> buffer.frames >> buffer.channels >> buffer.bufferType >> buffer.rate;
        buffer.samples.resize((output.size() - lineEnd - 1) / sizeof(double));
        std::memcpy(buffer.samples.data(), output.data() + lineEnd + 1,
                    buffer.samples.size() * sizeof(double));
        return buffer;
    }

    // The sample's buffer against the model, sample by sample: 16-bit
    // samples within one step (the model rounds its single-precision
    // interpolation the same way, so they agree but for a last-bit tie),
    // floats within 1e-6.
    static void expectBufferMatches(const SampleBuffer& buffer, const ModelBuffer& expected,
                                    const std::string& what)
    {
        ASSERT_FALSE(buffer.isNull()) << what;
        ASSERT_EQ(buffer.frameCount(), expected.frames) << what;
        ASSERT_EQ(buffer.channelCount(), expected.channels) << what;
        ASSERT_EQ(buffer.bufferType(), expected.bufferType) << what;
        EXPECT_EQ(buffer.sampleRate(), expected.rate) << what;
        const std::size_t count = std::size_t(expected.frames + 2) * std::size_t(expected.channels);
        ASSERT_EQ(expected.samples.size(), count) << what;
        EXPECT_EQ(buffer.dataSize(), count * (expected.bufferType == sbtFloat32 ? 4 : 2)) << what;
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const double got = expected.bufferType == sbtFloat32 ? double(buffer.float32Data()[i])
                                                                 : double(buffer.int16Data()[i]);
            const double tolerance = expected.bufferType == sbtFloat32 ? 1e-6 : 1.0;
            if (std::fabs(got - expected.samples[i]) > tolerance && mismatches++ < 5)
                ADD_FAILURE() << what << ": frame " << i / std::size_t(expected.channels) << " channel "
                              << i % std::size_t(expected.channels) << " is " << got << ", the model says "
                              << expected.samples[i];
        }
        EXPECT_EQ(mismatches, 0u) << what;
    }

    // Executes the test thread's messages until the sample's load has ended.
    void waitUntilLoaded(const Sample& sample)
    {
        EXPECT_TRUE(pumpUntil([&] { return sample.isLoadFinished(); }));
        // The load message itself comes back a moment later.
        pumpUntil([] { return false; }, std::chrono::milliseconds(5));
    }

    // Waits (with a bound, so that a fault fails the test instead of hanging
    // it) on the test thread, which owns the audio context as the GUI thread
    // does while audio is off.
    SampleBuffer boundedWait(const Sample& sample, uint32_t timeoutMs, double& seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        SampleBuffer buffer = sample.waitForBuffer(*audioLoaderPort_, timeoutMs);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return buffer;
    }

    std::unique_ptr<SamplePool> samples_;
    std::unique_ptr<ActiveMessagePort> audioLoaderPort_;
    std::unique_ptr<Win32Thread> loaderThread_;
    SmallObjectAllocator arena_;
    IoThreadLatch* latch_ = nullptr;
    bool latchReleased_ = false;
};

SampleLoadParameters loadAt(double rate, unsigned minimumChannels = 1, unsigned maximumChannels = 2,
                            int bufferType = sbtAutomatic)
{
    SampleLoadParameters p;
    p.sampleRate = rate;
    p.minimumChannelCount = minimumChannels;
    p.maximumChannelCount = maximumChannels;
    p.bufferType = bufferType;
    return p;
}

// ---------------------------------------------------------------------------
// The shape of a sample

TEST(SampleLoadLayoutTest, FollowsTheLoadParametersInSixtyFourBits)
{
    struct Case
    {
        const char* what;
        SampleLoadParameters parameters;
        double fileRate;
        int fileChannels;
        int fileFormat;
        uint32_t fileFrames;
        uint64_t memoryLimit;
        double rate;
        int channels;
        uint64_t frames;
        int type;
        int guard;
        uint64_t dataSize;
        bool fits;
    };
    const uint64_t plenty = UINT64_MAX;
    auto with = [](SampleLoadParameters p, auto change) {
        change(p);
        return p;
    };
    const SampleLoadParameters base = loadAt(0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"44100 frames at 44100 Hz loaded at 22050 Hz", loadAt(22050), 44100, 2, sfInt16, 44100, plenty,
         22050, 2, 22050, sbtInt16, 0, 22052u * 4, true},
        {"the file's own rate", base, 48000, 1, sfInt16, 1000, plenty, 48000, 1, 1000, sbtInt16, 0, 1002u * 2,
         true},
        {"a rate that is not a number is the file's", loadAt(nan), 48000, 1, sfInt16, 1000, plenty, 48000, 1,
         1000, sbtInt16, 0, 1002u * 2, true},
        {"a maximum of 1 s cuts a 10 s file", with(base, [](auto& p) { p.maximumDuration = 1.0; }), 44100, 1,
         sfInt16, 441000, plenty, 44100, 1, 44100, sbtInt16, 0, 44102u * 2, true},
        {"a minimum longer than the file pads it", with(base, [](auto& p) { p.minimumDuration = 2.0; }),
         44100, 1, sfInt16, 44100, plenty, 44100, 1, 88200, sbtInt16, 0, 88202u * 2, true},
        {"extra silence comes after the loaded part", with(base, [](auto& p) { p.extraDuration = 0.5; }),
         44100, 1, sfInt16, 1000, plenty, 44100, 1, 23050, sbtInt16, 0, 23052u * 2, true},
        {"an empty file still has one frame", base, 44100, 1, sfInt16, 0, plenty, 44100, 1, 1, sbtInt16, 0,
         3u * 2, true},
        {"a mono file raised to two channels", loadAt(0, 2, 2), 44100, 1, sfInt16, 10, plenty, 44100, 2, 10,
         sbtInt16, 0, 12u * 4, true},
        {"six channels lowered to two", loadAt(0, 1, 2), 44100, 6, sfInt16, 10, plenty, 44100, 2, 10,
         sbtInt16, 0, 12u * 4, true},
        {"no more channels than a frame can hold", loadAt(0, 40, 64), 44100, 1, sfInt16, 10, plenty, 44100,
         32, 10, sbtInt16, 0, 12u * 64, true},
        {"no fewer than one channel", loadAt(0, 0, 0), 44100, 2, sfInt16, 10, plenty, 44100, 1, 10, sbtInt16,
         0, 12u * 2, true},
        {"automatic type: 24-bit as floats", base, 44100, 1, sfInt24, 10, plenty, 44100, 1, 10, sbtFloat32, 0,
         12u * 4, true},
        {"automatic type: float as floats", base, 44100, 1, sfFloat32, 10, plenty, 44100, 1, 10, sbtFloat32,
         0, 12u * 4, true},
        {"automatic type: 8-bit as 16-bit", base, 44100, 1, sfUInt8, 10, plenty, 44100, 1, 10, sbtInt16, 0,
         12u * 2, true},
        {"asked for floats", loadAt(0, 1, 2, sbtFloat32), 44100, 1, sfInt16, 10, plenty, 44100, 1, 10,
         sbtFloat32, 0, 12u * 4, true},
        {"asked for 16-bit", loadAt(0, 1, 2, sbtInt16), 44100, 1, sfInt24, 10, plenty, 44100, 1, 10, sbtInt16,
         0, 12u * 2, true},
        {"guard mode 2 is loaded as 0", with(base, [](auto& p) { p.guardMode = 2; }), 44100, 1, sfInt16, 10,
         plenty, 44100, 1, 10, sbtInt16, 0, 12u * 2, true},
        {"guard mode 1", with(base, [](auto& p) { p.guardMode = 1; }), 44100, 1, sfInt16, 10, plenty, 44100,
         1, 10, sbtInt16, 1, 12u * 2, true},
        {"an infinite maximum is none", with(base, [&](auto& p) { p.maximumDuration = infinity; }), 44100, 1,
         sfInt16, 10, plenty, 44100, 1, 10, sbtInt16, 0, 12u * 2, true},
        // (536870911 + 2) x 2 x 4 = 2^32 + 8: a 32-bit size would make it an
        // 8-byte buffer.
        {"just beyond 32 bits", loadAt(0, 1, 2, sbtFloat32), 44100, 2, sfInt16, 536870911u, plenty, 44100, 2,
         536870911u, sbtFloat32, 0, 4294967304ull, true},
        {"the longest file upsampled 8 times", loadAt(352800, 1, 2, sbtFloat32), 44100, 2, sfInt16,
         UINT32_MAX, plenty, 352800, 2, uint64_t(UINT32_MAX) * 8, sbtFloat32, 0,
         (uint64_t(UINT32_MAX) * 8 + 2) * 8, true},
        {"more than the memory", base, 44100, 1, sfInt16, 1000, 2003, 44100, 1, 1000, sbtInt16, 0, 2004,
         false},
        {"exactly the memory", base, 44100, 1, sfInt16, 1000, 2004, 44100, 1, 1000, sbtInt16, 0, 2004, true},
        {"an infinite minimum never fits", with(base, [&](auto& p) { p.minimumDuration = infinity; }), 44100,
         1, sfInt16, 10, plenty, 44100, 1, UINT64_MAX, sbtInt16, 0, UINT64_MAX, false},
    };
    for (const Case& c : cases) {
        const SampleLoadLayout layout = computeSampleLoadLayout(c.parameters, c.fileRate, c.fileChannels,
                                                                c.fileFormat, c.fileFrames, c.memoryLimit);
        EXPECT_EQ(layout.sampleRate, c.rate) << c.what;
        EXPECT_EQ(layout.channelCount, c.channels) << c.what;
        EXPECT_EQ(layout.frameCount, c.frames) << c.what;
        EXPECT_EQ(layout.bufferType, c.type) << c.what;
        EXPECT_EQ(layout.guardMode, c.guard) << c.what;
        EXPECT_EQ(layout.dataSize, c.dataSize) << c.what;
        EXPECT_EQ(layout.fitsInMemory, c.fits) << c.what;
    }
}

TEST(SampleLoadOrderTest, ReservedSamplesFirstThenTheMostUsed)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned> reservations;
        std::vector<int> handles;
        std::size_t chosen;
    };
    const Case cases[] = {
        {"a reserved sample that came later", {0, 0, 1}, {5, 5, 1}, 2},
        {"the most reservations", {1, 3, 2}, {1, 1, 1}, 1},
        {"equal reservations: the first", {0, 2, 2}, {1, 1, 9}, 1},
        {"none reserved: the most handles", {0, 0, 0}, {1, 4, 2}, 1},
        {"equal handles: the first", {0, 0, 0}, {2, 2, 2}, 0},
        {"released samples still come in order", {0, 0}, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        const std::size_t chosen = chooseNextSampleToLoad(
            c.reservations.size(), [&](std::size_t i) { return c.reservations[i]; },
            [&](std::size_t i) { return c.handles[i]; });
        EXPECT_EQ(chosen, c.chosen) << c.what;
    }
}

TEST(SampleBufferTest, GuardFramesRepeatTheLastOrTheFirstFrame)
{
    for (int mode :
         {int(SampleLoadParameters::GUARD_LAST_FRAME), int(SampleLoadParameters::GUARD_FIRST_FRAME)}) {
        const uint64_t frames = 100;
        auto* data = static_cast<int16_t*>(std::malloc((frames + 2) * 2 * sizeof(int16_t)));
        for (uint64_t i = 0; i < frames * 2; ++i)
            data[i] = int16_t(i + 1);
        SampleBuffer buffer =
            SampleBuffer::create(nullptr, 2, frames, sbtInt16, (frames + 2) * 4, data, 44100.0, mode);
        const int16_t* d = buffer.int16Data();
        const uint64_t source = mode == SampleLoadParameters::GUARD_FIRST_FRAME ? 0 : frames - 1;
        for (uint64_t guard : {frames, frames + 1})
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(d[guard * 2 + c], d[source * 2 + c]) << "mode " << mode << ", frame " << guard;
    }
}

// ---------------------------------------------------------------------------
// Loading

TEST_F(SamplePoolTest, LoadsMatchTheModelAtOtherRatesAndChannelCounts)
{
    startSamples();
    const std::string stereo16 = makeWithSox("stereo16.wav", "-r 44100 -c 2 -b 16", 44100);
    const std::string stereo24 = makeWithSox("stereo24.wav", "-r 44100 -c 2 -b 24", 30000);
    const std::string short16 = makeWithSox("short16.wav", "-r 44100 -c 2 -b 16", 100);
    const std::string mono24 = makeWithSox("mono24.wav", "-r 48000 -c 1 -b 24", 70000);
    const std::string mono16 = makeWithSox("mono16.wav", "-r 22050 -c 1 -b 16", 140000);
    const std::string long16 = makeWithSox("long16.wav", "-r 44100 -c 1 -b 16", 132300);
    const std::string three16 = makeWithSox("three16.wav", "-r 44100 -c 3 -b 16", 20000);

    struct Case
    {
        const char* what;
        std::string file;
        SampleLoadParameters parameters;
    };
    auto with = [](SampleLoadParameters p, auto change) {
        change(p);
        return p;
    };
    const std::vector<Case> cases = {
        {"stereo halved in rate, 16-bit", stereo16, loadAt(22050)},
        {"stereo at its own rate as floats", stereo16, loadAt(0, 1, 2, sbtFloat32)},
        {"100 frames, guard frames repeat the first", short16,
         with(loadAt(0, 2, 2, sbtInt16), [](auto& p) { p.guardMode = 1; })},
        {"mono 24-bit widened to stereo at 44100 Hz", mono24, loadAt(44100, 2, 2)},
        {"mono widened beyond 65536 frames", mono16, loadAt(0, 2, 2, sbtInt16)},
        {"mono widened and doubled in rate", mono16, loadAt(44100, 2, 2, sbtFloat32)},
        {"stereo mixed to mono at 32000 Hz", stereo16, loadAt(32000, 1, 1, sbtInt16)},
        {"stereo 24-bit mixed to mono floats", stereo24, loadAt(0, 1, 1)},
        {"three channels to two at 48000 Hz", three16, loadAt(48000, 1, 2, sbtInt16)},
        {"stereo raised to four channels", stereo16, loadAt(0, 4, 4, sbtInt16)},
        {"a maximum of 1 s", long16, with(loadAt(0), [](auto& p) { p.maximumDuration = 1.0; })},
        {"a minimum of 5 s pads silence", long16,
         with(loadAt(0, 1, 1, sbtFloat32), [](auto& p) { p.minimumDuration = 5.0; })},
        {"extra silence at another rate", long16,
         with(loadAt(22050), [](auto& p) { p.extraDuration = 0.25; })},
    };

    // All requested at once: they queue behind each other on the loader.
    std::vector<Sample> samples;
    for (const Case& c : cases)
        samples.push_back(samples_->sample(c.parameters, pool_->soundfile(filePath(c.file))));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        waitUntilLoaded(samples[i]);
        expectBufferMatches(samples[i].buffer(), model(cases[i].file, cases[i].parameters), cases[i].what);
    }

    // The counters agree with the buffers.
    uint64_t bytes = 0;
    for (const Sample& sample : samples)
        bytes += sample.buffer().dataSize();
    EXPECT_EQ(counter(IoStatistics::SampleBuffer_InstanceCount), cases.size());
    EXPECT_EQ(counter(IoStatistics::SampleBuffer_AllocatedDataBytes), bytes);
    EXPECT_EQ(counter(IoStatistics::SamplePool_BytesRequested), bytes);
    EXPECT_EQ(counter(IoStatistics::SamplePool_BytesCompleted), bytes);
    EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsCompleted), cases.size());
    EXPECT_EQ(counter(IoStatistics::Sample_InstanceCount), cases.size());

    // Released, every buffer is freed on this thread and the loading
    // progress rebases to "nothing loading".
    samples.clear();
    EXPECT_EQ(counter(IoStatistics::Sample_InstanceCount), 0u);
    EXPECT_EQ(counter(IoStatistics::SampleBuffer_AllocatedDataBytes), 0u);
    EXPECT_GE(counter(IoStatistics::SampleBuffer_PeakAllocatedDataBytes), bytes);
    statistics_->updateRates();
    statistics_->updateIdentificationProgress();
    statistics_->updateSampleLoadProgress();
    EXPECT_LT(statistics_->loadingProgress(), 0.0f);
}

TEST_F(SamplePoolTest, EqualRequestsShareOneSampleAndOneLoad)
{
    startSamples();
    const std::string file = makeWithSox("a.wav", "-r 44100 -c 2 -b 24", 4410);
    // The sound file is still being identified when the samples are asked
    // for.
    const Soundfile soundfile = pool_->soundfile(filePath(file));
    Sample first = samples_->sample(loadAt(0), soundfile);
    Sample second = samples_->sample(loadAt(0), soundfile);
    Sample otherRate = samples_->sample(loadAt(22050), soundfile);
    Sample otherType = samples_->sample(loadAt(0, 1, 2, sbtInt16), soundfile);
    EXPECT_EQ(first.representation(), second.representation());
    EXPECT_NE(first.representation(), otherRate.representation());
    EXPECT_NE(first.representation(), otherType.representation());
    EXPECT_EQ(first.useCount(), 2);
    EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsRequested), 3u);
    EXPECT_EQ(counter(IoStatistics::Sample_InstanceCount), 3u);
    EXPECT_TRUE(samples_->sample(loadAt(0), Soundfile()).isNull());

    for (const Sample* s : {&first, &otherRate, &otherType})
        waitUntilLoaded(*s);
    EXPECT_EQ(first.buffer().representation(), second.buffer().representation());
    EXPECT_EQ(first.buffer().bufferType(), sbtFloat32);
    EXPECT_EQ(otherType.buffer().bufferType(), sbtInt16);
    EXPECT_EQ(otherRate.buffer().frameCount(), 2205u);
    EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsCompleted), 3u);
}

// ---------------------------------------------------------------------------
// Cancelling

TEST_F(SamplePoolTest, ReleasingASampleWhoseFileIsNotIdentifiedYetCancelsItsLoad)
{
    startSamples();
    const std::string file = makeWithSox("a.wav", "-r 44100 -c 1 -b 16", 44100);
    latchIoThread();
    {
        Sample sample = samples_->sample(loadAt(0), pool_->soundfile(filePath(file)));
        // The loader waits for the identification, which waits on the I/O
        // thread.
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_FALSE(sample.isLoadFinished());
    }
    // The release is on this thread: the load is cancelled and the sample
    // goes when the cancelled load comes back, all while the I/O thread is
    // still held.
    EXPECT_EQ(counter(IoStatistics::Sample_InstanceCount), 1u);
    EXPECT_TRUE(pumpUntil([&] { return counter(IoStatistics::Sample_InstanceCount) == 0; }));
    EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsCancelled), 1u);
    EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsCompleted), 0u);
    EXPECT_EQ(counter(IoStatistics::SamplePool_BytesRequested), 0u);
    releaseLatch();
    EXPECT_TRUE(pumpUntil(
        [&] { return counter(IoStatistics::SoundfilePool_SoundfileIdentificationsCompleted) == 1; }));
}

TEST_F(SamplePoolTest, ASampleOfAMissingFileWaitsUntilReleasedAndIsThenCancelled)
{
    startSamples();
    Sample sample = samples_->sample(loadAt(0), pool_->soundfile(filePath(path("missing.wav"))));
    EXPECT_TRUE(pumpUntil([&] { return sample.soundfile().state() == Soundfile::sError; }));
    // Its identification request is sent again and kept on the I/O thread.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(sample.isLoadFinished());
    EXPECT_EQ(sample.soundfile().errorCode(), IoError::FILE_NOT_FOUND);

    sample = Sample();
    EXPECT_TRUE(pumpUntil([&] { return counter(IoStatistics::Sample_InstanceCount) == 0; }));
    EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsCancelled), 1u);
}

TEST_F(SamplePoolTest, ASampleQueuedBehindAnotherIsCancelledWithItsBytes)
{
    startSamples();
    const std::string big = makeWithSox("big.wav", "-r 44100 -c 2 -b 16", 441000);
    const std::string small = makeWithSox("small.wav", "-r 44100 -c 2 -b 16", 44100);
    const Soundfile bigFile = identified(big);
    const Soundfile smallFile = identified(small);
    latchIoThread();
    Sample first = samples_->sample(loadAt(0), bigFile);
    // The loader is inside the first load once its data is allocated; its
    // reads wait on the I/O thread.
    ASSERT_TRUE(pumpUntil([&] { return counter(IoStatistics::SampleBuffer_AllocatedDataBytes) != 0; }));
    {
        Sample queued = samples_->sample(loadAt(0), smallFile);
    }
    EXPECT_TRUE(pumpUntil([&] { return counter(IoStatistics::SamplePool_SampleBufferLoadsCancelled) == 1; }));
    EXPECT_EQ(counter(IoStatistics::SamplePool_BytesCancelled), (44100u + 2) * 4);
    releaseLatch();
    waitUntilLoaded(first);
    EXPECT_FALSE(first.buffer().isNull());
    EXPECT_EQ(counter(IoStatistics::Sample_InstanceCount), 1u);
    expectLoadCountersAddUp();
}

TEST_F(SamplePoolTest, AReservedSampleIsLoadedBeforeEarlierOnes)
{
    startSamples(true);
    const std::string blocker = makeWithSox("blocker.wav", "-r 44100 -c 2 -b 16", 44100);
    const std::string large = makeWithSox("large.wav", "-r 48000 -c 2 -b 24", 48000 * 30);
    const std::string tiny = makeWithSox("tiny.wav", "-r 44100 -c 1 -b 16", 441);
    const Soundfile blockerFile = identified(blocker);
    const Soundfile largeFile = identified(large);
    const Soundfile tinyFile = identified(tiny);

    latchIoThread();
    Sample busy = samples_->sample(loadAt(0), blockerFile);
    ASSERT_TRUE(pumpUntil([&] { return counter(IoStatistics::SampleBuffer_AllocatedDataBytes) != 0; }));
    // Queued while the loader is busy: the large one first.
    Sample earlier = samples_->sample(loadAt(44100), largeFile);
    SampleBufferReservation reserved(samples_->sample(loadAt(0), tinyFile));
    EXPECT_EQ(reserved.bufferReservationCount(), 1u);
    releaseLatch();

    // When the reserved sample is there, the large one (which takes far
    // longer to load) is not.
    SampleBuffer buffer = reserved.waitForBuffer(*audioLoaderPort_);
    EXPECT_FALSE(buffer.isNull());
    EXPECT_FALSE(earlier.isLoadFinished());
    waitUntilLoaded(earlier);
    EXPECT_FALSE(earlier.buffer().isNull());
}

TEST_F(SamplePoolTest, AHandleTakenBackAfterAReleaseOnTheAudioThreadKeepsTheSample)
{
    startSamples();
    const std::string file = makeWithSox("a.wav", "-r 44100 -c 2 -b 16", 4410);
    const SampleLoadParameters parameters = loadAt(0);
    const Soundfile soundfile = identified(file);
    Sample sample = samples_->sample(parameters, soundfile);
    waitUntilLoaded(sample);
    SampleRepresentation* const representation = sample.representation();

    // The audio thread reads the buffer and lets go of the last handle: the
    // destruction is handed to the GUI thread without allocating or
    // blocking there.
    Sample onAudioThread = sample;
    sample = Sample();
    int64_t allocations = -1;
    uint64_t framesRead = 0;
    runOnAudioThread(*audioContext_, [&] {
        AllocationCountingScope scope;
        {
            SampleBuffer buffer = onAudioThread.waitForBuffer(*audioLoaderPort_);
            framesRead = buffer.isNull() ? 0 : buffer.frameCount();
        }
        onAudioThread = Sample();
        allocations = scope.allocations();
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(framesRead, 4410u);

    // Before the GUI thread has run the destruction, the pool hands the same
    // sample out again, without a new load.
    Sample again = samples_->sample(parameters, soundfile);
    EXPECT_EQ(again.representation(), representation);
    pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(counter(IoStatistics::Sample_InstanceCount), 1u);
    EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsRequested), 1u);
    ASSERT_FALSE(again.buffer().isNull());
    EXPECT_EQ(again.buffer().frameCount(), 4410u);

    // Its last release now destroys it.
    again = Sample();
    EXPECT_EQ(counter(IoStatistics::Sample_InstanceCount), 0u);
    EXPECT_EQ(counter(IoStatistics::SampleBuffer_InstanceCount), 0u);
    EXPECT_EQ(counter(IoStatistics::SampleBuffer_AllocatedDataBytes), 0u);
}

TEST_F(SamplePoolTest, HandlesAndReservationsMovedBetweenThreadsFreeEverythingOnce)
{
    startSamples();
    const std::string file = makeWithSox("a.wav", "-r 44100 -c 1 -b 16", 441);
    const Soundfile soundfile = identified(file);
    const SampleLoadParameters parameters = loadAt(0);
    // Handles, buffers and reservations copied and dropped on a simulated
    // audio thread while the GUI thread takes the sample back and lets it go
    // over and over.
    for (int round = 0; round < 50; ++round) {
        Sample sample = samples_->sample(parameters, soundfile);
        waitUntilLoaded(sample);
        std::atomic<bool> go{false};
        std::thread audio([&, copy = SampleBufferReservation(sample)]() mutable {
            audioContext_->claim();
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 100; ++i) {
                SampleBufferReservation more(copy);
                SampleBuffer buffer = more.buffer();
                EXPECT_FALSE(buffer.isNull());
            }
            copy = SampleBufferReservation();
        });
        go = true;
        sample = Sample();
        for (int i = 0; i < 100; ++i)
            Sample taken = samples_->sample(parameters, soundfile);
        audio.join();
        audioContext_->claim();
        EXPECT_TRUE(pumpUntil([&] { return counter(IoStatistics::Sample_InstanceCount) == 0; }));
    }
    EXPECT_EQ(counter(IoStatistics::SampleBuffer_InstanceCount), 0u);
    EXPECT_EQ(counter(IoStatistics::SampleBuffer_AllocatedDataBytes), 0u);
    expectLoadCountersAddUp();
}

// ---------------------------------------------------------------------------
// Waiting

TEST_F(SamplePoolTest, WaitingDependsOnTheSamplesWaitFlag)
{
    startSamples();
    const std::string file = makeWithSox("a.wav", "-r 44100 -c 2 -b 16", 44100);
    const Soundfile soundfile = identified(file);
    latchIoThread();
    Sample sample = samples_->sample(loadAt(0), soundfile);
    ASSERT_TRUE(pumpUntil([&] { return counter(IoStatistics::SampleBuffer_AllocatedDataBytes) != 0; }));

    // The flag clear: no wait, no buffer yet.
    EXPECT_TRUE(sample.waitForBuffer(*audioLoaderPort_).isNull());
    EXPECT_EQ(counter(IoStatistics::Sample_BlockedCount), 0u);

    // The flag set: a bounded wait gives up while the disk is held.
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    double seconds = 0.0;
    EXPECT_TRUE(boundedWait(sample, 100, seconds).isNull());
    EXPECT_GE(seconds, 0.09);
    EXPECT_EQ(counter(IoStatistics::Sample_BlockedCount), 1u);

    // ... and a wait without a bound returns once the load is done. The disk
    // is let go only once this wait has begun: let go before, a loaded
    // machine could finish the load first and the wait would not block.
    std::thread releaser([&] {
        while (counter(IoStatistics::Sample_BlockedCount) < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        releaseLatch();
    });
    SampleBuffer buffer = sample.waitForBuffer(*audioLoaderPort_);
    releaser.join();
    ASSERT_FALSE(buffer.isNull());
    EXPECT_EQ(buffer.frameCount(), 44100u);
    EXPECT_EQ(counter(IoStatistics::Sample_BlockedCount), 2u);
}

TEST_F(SamplePoolTest, TheGuiThreadRunsTheAudioContextsMessagesWhileItWaitsForALoad)
{
    startSamples(true);
    const std::string file = makeWithSox("a.wav", "-r 44100 -c 2 -b 16", 44100 * 4);
    const Soundfile soundfile = identified(file);
    latchIoThread();
    Sample sample = samples_->sample(loadAt(22050), soundfile);

    // Audio is off: this thread owns the audio context. A message reaches
    // that context while it waits; then the disk is let go.
    auto* message = new (arena_) RecordingMessage;
    std::thread other([&] {
        while (counter(IoStatistics::Sample_BlockedCount) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        audioContext_->queue().push(message);
        releaseLatch();
    });
    double seconds = 0.0;
    SampleBuffer buffer = boundedWait(sample, 60000, seconds);
    other.join();
    EXPECT_FALSE(buffer.isNull());
    EXPECT_LT(seconds, 30.0) << "the wait did not end with the load";
    EXPECT_EQ(message->ranOn, std::this_thread::get_id());
    delete message;
}

// Whether the loader's identification request reaches the I/O thread before
// or after the failed identification, the waiter learns of the failure: from
// the loader in the first case, by reading the state again in the second.
TEST_F(SamplePoolTest, AWaitForASampleWhoseFileTurnsOutMissingEnds)
{
    startSamples(true);
    latchIoThread();
    Sample sample = samples_->sample(loadAt(0), pool_->soundfile(filePath(path("missing.wav"))));
    std::thread other([&] {
        while (counter(IoStatistics::Sample_BlockedCount) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        releaseLatch();
    });
    double seconds = 0.0;
    SampleBuffer buffer = boundedWait(sample, 60000, seconds);
    other.join();
    EXPECT_TRUE(buffer.isNull());
    EXPECT_LT(seconds, 30.0) << "the wait outlived the identification";
    EXPECT_EQ(sample.soundfile().state(), Soundfile::sError);
    EXPECT_FALSE(sample.isLoadFinished());
}

TEST_F(SamplePoolTest, ASampleTooLargeForMemoryFailsCleanlyAndIsNotWaitedFor)
{
    startSamples(true);
    const std::string file = makeWithSox("a.wav", "-r 44100 -c 2 -b 16", 441);
    SampleLoadParameters parameters = loadAt(0);
    // 10 million seconds of stereo 16-bit: 1.7 TB.
    parameters.minimumDuration = 1e7;
    Sample sample = samples_->sample(parameters, pool_->soundfile(filePath(file)));
    waitUntilLoaded(sample);
    EXPECT_TRUE(sample.buffer().isNull());
    EXPECT_EQ(sample.loadError(), Sample::TOO_LARGE_FOR_MEMORY);
    EXPECT_NE(sample.loadErrorText().find("1764000000008 bytes"), std::string::npos)
        << sample.loadErrorText();
    const uint32_t blocked = counter(IoStatistics::Sample_BlockedCount);
    EXPECT_TRUE(sample.waitForBuffer(*audioLoaderPort_).isNull());
    EXPECT_EQ(counter(IoStatistics::Sample_BlockedCount), blocked);
    EXPECT_EQ(counter(IoStatistics::SampleBuffer_AllocatedDataBytes), 0u);
    EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsCancelled), 1u);

    // A sample of the same file that fits still loads.
    Sample small = samples_->sample(loadAt(0), sample.soundfile());
    waitUntilLoaded(small);
    EXPECT_EQ(small.loadError(), Sample::NO_LOAD_ERROR);
    EXPECT_EQ(small.buffer().frameCount(), 441u);
}

// A file moved or deleted after it was identified cannot be read: the load
// ends without a buffer, with a load error that names the file and the
// cause, in every shape the loader reads (as it is, widened, mixed,
// resampled), instead of a buffer of silence.
TEST_F(SamplePoolTest, ASampleWhoseFileWentAwayAfterIdentificationFailsToLoad)
{
    startSamples(true);
    struct Case
    {
        const char* what;
        const char* name;
        const char* format;
        SampleLoadParameters parameters;
        bool moved; // else deleted
    };
    const Case cases[] = {
        {"deleted, read as it is", "direct.wav", "-r 44100 -c 2 -b 16", loadAt(0), false},
        {"moved, a mono file widened", "mono.wav", "-r 44100 -c 1 -b 16", loadAt(0, 2, 2), true},
        {"deleted, a stereo file mixed", "stereo.wav", "-r 44100 -c 2 -b 24", loadAt(0, 1, 1), false},
        {"moved, resampled", "rate.wav", "-r 48000 -c 2 -b 16", loadAt(44100), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = makeWithSox(c.name, c.format, 44100);
        const Soundfile soundfile = identified(file);
        ASSERT_EQ(soundfile.state(), Soundfile::sReady);
        if (c.moved)
            std::filesystem::rename(file, file + ".moved");
        else
            std::filesystem::remove(file);

        Sample sample = samples_->sample(c.parameters, soundfile);
        waitUntilLoaded(sample);
        EXPECT_TRUE(sample.buffer().isNull());
        EXPECT_EQ(sample.loadError(), Sample::CANNOT_READ_FILE);
        EXPECT_EQ(sample.readError(), IoError::FILE_NOT_FOUND);
        EXPECT_EQ(sample.loadErrorText(), "The sample of \"" + file +
                                              "\" could not be loaded: the file was not found (it may have "
                                              "been moved or deleted).");
        // Nobody is kept waiting for a buffer that will not come.
        const uint32_t blocked = counter(IoStatistics::Sample_BlockedCount);
        EXPECT_TRUE(sample.waitForBuffer(*audioLoaderPort_).isNull());
        EXPECT_EQ(counter(IoStatistics::Sample_BlockedCount), blocked);
    }
    EXPECT_EQ(counter(IoStatistics::SampleBuffer_InstanceCount), 0u);
    EXPECT_EQ(counter(IoStatistics::SampleBuffer_AllocatedDataBytes), 0u);
    EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsCancelled), 4u);
    expectLoadCountersAddUp();
}

// ---------------------------------------------------------------------------
// Stopping

TEST_F(SamplePoolTest, StoppingTheLoaderDuringALongLoadFreesThePartialDataAndCancels)
{
    startSamples();
    const std::string file = makeWithSox("long.wav", "-r 44100 -c 2 -b 16", 441000);
    const Soundfile soundfile = identified(file);
    latchIoThread();
    Sample loading = samples_->sample(loadAt(48000), soundfile);
    Sample queued = samples_->sample(loadAt(0), soundfile);
    ASSERT_TRUE(pumpUntil([&] { return counter(IoStatistics::SampleBuffer_AllocatedDataBytes) != 0; }));

    samples_->loaderTask().requestStop();
    releaseLatch();
    loaderThread_->wait();
    loaderThread_.reset();

    EXPECT_TRUE(loading.isLoadFinished());
    EXPECT_TRUE(loading.buffer().isNull());
    EXPECT_TRUE(queued.buffer().isNull());
    EXPECT_EQ(counter(IoStatistics::SampleBuffer_AllocatedDataBytes), 0u);
    EXPECT_EQ(counter(IoStatistics::SamplePool_SampleBufferLoadsCancelled), 2u);
    EXPECT_GT(counter(IoStatistics::SamplePool_BytesCompleted), 0u) << "the first chunk was read";
    expectLoadCountersAddUp();

    // A waiter is not kept waiting by a stopped loader.
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    EXPECT_TRUE(loading.waitForBuffer(*audioLoaderPort_).isNull());

    // The cancelled loads come back, and the samples are freed when let go.
    pumpUntil([] { return false; }, std::chrono::milliseconds(10));
    loading = Sample();
    queued = Sample();
    EXPECT_EQ(counter(IoStatistics::Sample_InstanceCount), 0u);
}

} // namespace
