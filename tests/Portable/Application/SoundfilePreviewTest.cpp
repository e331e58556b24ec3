// The engine's sound-file preview, with the disk engine running and a private
// JACK server (dummy backend) carrying the preview channels: files made by
// sox, the preview's callback driven by hand for what reaches each bus, and
// live, recorded by jack_rec and compared with the file in numpy.

#include "CountingProcessor.h"
#include "EngineTestSupport.h"
#include "LiveEngineSupport.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/InputSoundfileStream.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/SoxPeer.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Interfaces/AsyncSoundfilePlaybackCompletionListener.h"
#include "Support/ChildProcess.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/Settings/Win32Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace enginetest {
namespace {

using Bus = AudioStreamProcessor::OutputBus;

// Counts the ends it is told of and remembers the thread that told it.
class EndListener : public AsyncSoundfilePlaybackCompletionListener
{
public:
    void soundfilePlaybackCompleted() override
    {
        thread.store(std::this_thread::get_id());
        calls.fetch_add(1);
    }
    std::atomic<int32_t> calls{0};
    std::atomic<std::thread::id> thread{};
};

// Passes everything to the engine except the preview callback, which the
// test then plays itself.
class PreviewSwallowingProcessor : public ForwardingProcessor
{
public:
    using ForwardingProcessor::ForwardingProcessor;
    void processSoundfilePreview(std::span<const OutputBus>, int32_t, double) override {}
};

// Holds the engine's teardown just before the stream closes until the audio
// thread has received the stopped preview's termination, as a busy machine
// may: the stream's queue then waits on the GUI context to be freed.
class TerminationAwaitingProcessor : public ForwardingProcessor
{
public:
    using ForwardingProcessor::ForwardingProcessor;
    void streamWillStop() override
    {
        // The queue has given its requests back and sent itself to the GUI
        // context.
        if (hold) {
            received = testsupport::waitUntil([] {
                const IoStatistics& statistics = SoundfileEngine::statistics();
                return statistics.value(IoStatistics::IOBufferRequest_InstanceCount) == 0 &&
                       !SoundfileEngine::guiContext().queue().isEmpty();
            });
        }
        engine_.streamWillStop();
    }
    bool hold = false;
    bool received = false;
};

class PreviewTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        SoundfileEngine::initialise();
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(storeJackSettings(48000.0));
        storePreviewPair();
        forgetLoadedSettings();
        makeEngine();
        applyMidi(noDevices);
    }

    void TearDown() override
    {
        if (engine_ != nullptr) {
            engine_->stopSoundfilePreview();
            engine_->stopAudio();
            if (swallowing_ || counting_ || awaiting_) {
                engine_->streamController().detachProcessor();
                engine_->streamController().attachProcessor(&impl());
            }
        }
        destroyEngine();
        if (SoundfileEngine::isInitialised())
            SoundfileEngine::terminate();
        EngineFixture::TearDown();
    }

    // The device's first two channels as preview pair 0.
    static void storePreviewPair()
    {
        Win32Registry jack;
        ASSERT_TRUE(jack.openKey("\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings\\ASIO", true));
        jack.writeString("SoundfilePreviewDevice_0", "system");
        writeRegistryInt(jack, "SoundfilePreviewLeftChannel_0", 0);
        writeRegistryInt(jack, "SoundfilePreviewRightChannel_0", 1);
    }

    // A 16-bit WAVE file made by sox: rate, channels, seconds and the synth
    // effect's arguments (one source per channel).
    std::string makeWithSox(const std::string& name, int32_t rate, int32_t channels,
                            const std::string& seconds, const std::string& sources)
    {
        const std::string file = folder_ + "/" + name;
        runPeerCommand("sox -D -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                       " -b 16 -n " + shellQuoted(file) + " synth " + seconds + " " + sources + " gain -3");
        return file;
    }

    // The disk engine's sound file of path, identified (or failed).
    static Soundfile soundfileOf(const std::string& path)
    {
        Soundfile soundfile =
            SoundfileEngine::soundfilePool().soundfile(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
        testsupport::waitUntil([&] {
            SoundfileEngine::guiPort().receiveReturned();
            return soundfile.state() != Soundfile::sLoading;
        });
        return soundfile;
    }

    // The GUI's fast update, until condition holds; false after a minute.
    bool serviceUntil(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            engine_->serviceWhileAudioInactive();
            SoundfileEngine::guiPort().receiveReturned();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Every stream the previews made has been terminated and freed.
    bool allStreamsGone()
    {
        return serviceUntil([] {
            return SoundfileEngine::statistics().value(IoStatistics::PrefetchQueue_InstanceCount) == 0;
        });
    }

    // The controller calls a processor of the test's that hands the
    // preview's callback to the test.
    void swallowPreviewCallbacks()
    {
        swallowing_ = std::make_unique<PreviewSwallowingProcessor>(impl());
        engine_->streamController().detachProcessor();
        engine_->streamController().attachProcessor(swallowing_.get());
    }

    // The preview no longer exists anywhere.
    void expectNoPreview()
    {
        EXPECT_EQ(impl().previewState(), RealTimeEngineImplementation::PREVIEW_IDLE);
        EXPECT_TRUE(impl().previewSoundfile().isNull());
        EXPECT_EQ(impl().previewStream(), nullptr);
        EXPECT_FALSE(engine_->streamController().soundfilePreviewIsActive());
    }

    // Records both stream outputs for seconds while the GUI's fast update
    // keeps running, and compares them with file; the checker's five lines.
    std::vector<double> recordAndCompare(const std::string& file, const std::string& seconds)
    {
        const std::string recording = folder_ + "/recording.wav";
        testsupport::ChildProcess recorder;
        EXPECT_TRUE(recorder.start({"/usr/bin/jack_rec", "-f", recording, "-d", seconds, "-b", "32", "-B",
                                    "262144", "PortAudio:out_0", "PortAudio:out_1"}));
        EXPECT_TRUE(serviceUntil([&] { return !recorder.isRunning(); })) << recorder.output();
        const std::string lines = testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Portable/Application", "preview_check.py") + "' '" + file +
                "' '" + recording + "'",
            {"numpy"});
        std::vector<double> result;
        if (lines.rfind("none", 0) == 0)
            return result;
        return testsupport::numberLines(lines);
    }

    // Puts a processor that counts the audio callbacks' heap operations
    // between the controller and the engine.
    CountingProcessor& countCallbacks()
    {
        counting_ = std::make_unique<CountingProcessor>(impl());
        engine_->streamController().detachProcessor();
        engine_->streamController().attachProcessor(counting_.get());
        return *counting_;
    }

    std::unique_ptr<PreviewSwallowingProcessor> swallowing_;
    std::unique_ptr<CountingProcessor> counting_;
    std::unique_ptr<TerminationAwaitingProcessor> awaiting_;
};

// What one hand-played callback wrote to four preview buses.
struct PlayedBuses
{
    std::array<std::vector<float>, 4> samples;
};

// Plays the preview's callback by hand, frames at a time, into buses 0 to 3
// of the given modes, each filled with fill first; returns what the buses
// held after each call in which the preview streamed, and counts the calls
// before that (which must leave copy buses silent).
std::vector<PlayedBuses> playByHand(RealTimeEngineImplementation& engine, int32_t calls, int32_t frames,
                                    const std::array<AudioStreamProcessor::TransferMode, 4>& modes,
                                    float fill, int32_t& silentCallsBefore)
{
    std::vector<PlayedBuses> played;
    std::array<std::vector<float>, 4> buffers;
    silentCallsBefore = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (static_cast<int32_t>(played.size()) < calls && std::chrono::steady_clock::now() < end) {
        std::array<Bus, 4> buses{};
        for (int32_t i = 0; i < 4; ++i) {
            buffers[std::size_t(i)].assign(std::size_t(frames), fill);
            buses[std::size_t(i)] = Bus{i, modes[std::size_t(i)], i, buffers[std::size_t(i)].data()};
        }
        engine.processSoundfilePreview(buses, frames, 0.0);
        if (engine.previewState() == RealTimeEngineImplementation::PREVIEW_STREAMING) {
            played.push_back(PlayedBuses{buffers});
        } else {
            ++silentCallsBefore;
            for (int32_t i = 0; i < 4; ++i) {
                const float expected = modes[std::size_t(i)] == AudioStreamProcessor::tmCopy ? 0.0f : fill;
                for (float sample : buffers[std::size_t(i)])
                    EXPECT_EQ(sample, expected) << "bus " << i << " before the stream played";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return played;
}

// The flags the engine gives the controller for a stream's preview channels.
TEST_F(PreviewTest, UsedPreviewChannelsFollowThePreviewFile)
{
    const std::string stereo = makeWithSox("stereo.wav", 48000, 2, "0.2", "whitenoise sine 440");
    const std::string mono = makeWithSox("mono.wav", 48000, 1, "0.2", "sine 440");
    struct Case
    {
        const char* what;
        std::string file;
        int32_t usedFlags;
    };
    const std::vector<Case> cases{
        {"no preview", "", 256}, {"a stereo file", stereo, 2}, {"a mono file", mono, 1}};
    for (const Case& c : cases) {
        if (!c.file.empty())
            engine_->startSoundfilePreview(soundfileOf(c.file), nullptr);
        std::array<bool, 256> flags;
        flags.fill(!c.file.empty());
        impl().getUsedPreviewChannels(flags.data(), 256);
        for (int32_t i = 0; i < 256; ++i)
            EXPECT_EQ(flags[std::size_t(i)], i < c.usedFlags) << c.what << ", flag " << i;
        engine_->stopSoundfilePreview();
    }
}

// Each bus gets its own channel of the file, a mono file's one channel going
// to both sides of the first pair; copy buses beyond the file's channels are
// silent, adding buses add, buses without a mode are left alone; a callback
// longer than the scratch is read in pieces; the end is told once.
TEST_F(PreviewTest, TheCallbackServesEachBusItsChannel)
{
    const std::string stereo = makeWithSox("stereo.wav", 48000, 2, "0.25", "whitenoise sine 440");
    const std::string mono = makeWithSox("mono.wav", 48000, 1, "0.25", "whitenoise");
    swallowPreviewCallbacks();

    using M = AudioStreamProcessor::TransferMode;
    constexpr M copy = AudioStreamProcessor::tmCopy;
    constexpr M add = AudioStreamProcessor::tmAdd;
    constexpr M none = AudioStreamProcessor::tmNone;
    struct Case
    {
        const char* what;
        std::string file;
        std::array<M, 4> modes;
        float fill;
        // The file channel each bus carries; -1: silent; -2: untouched.
        std::array<int32_t, 4> channel;
    };
    const std::vector<Case> cases{
        {"stereo, copying", stereo, {copy, copy, copy, copy}, 7.0f, {0, 1, -1, -1}},
        {"stereo, adding", stereo, {add, add, add, none}, 0.5f, {0, 1, -2, -2}},
        {"mono, copying", mono, {copy, copy, copy, copy}, 7.0f, {0, 0, -1, -1}},
        {"mono, right side only", mono, {none, add, copy, add}, 0.25f, {-2, 0, -1, -2}},
    };
    constexpr int32_t frames = 1000; // four pieces of at most 256
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> decoded = soxDecode(c.file);
        const int32_t fileChannels = c.file == mono ? 1 : 2;
        const auto fileFrames = static_cast<int32_t>(decoded.size()) / fileChannels;
        ASSERT_EQ(fileFrames, 12000);
        EndListener listener;
        engine_->startSoundfilePreview(soundfileOf(c.file), &listener);
        ASSERT_EQ(impl().previewState(), RealTimeEngineImplementation::PREVIEW_REQUESTED);

        // Past the end by three callbacks.
        const int32_t calls = fileFrames / frames + 3;
        int32_t silentBefore = 0;
        const std::vector<PlayedBuses> played =
            playByHand(impl(), calls, frames, c.modes, c.fill, silentBefore);
        ASSERT_EQ(static_cast<int32_t>(played.size()), calls);
        EXPECT_GE(silentBefore, 1) << "the first callback only cues the stream";
        for (int32_t call = 0; call < calls; ++call) {
            for (int32_t bus = 0; bus < 4; ++bus) {
                const std::vector<float>& got = played[std::size_t(call)].samples[std::size_t(bus)];
                for (int32_t s = 0; s < frames; ++s) {
                    const int32_t frame = call * frames + s;
                    const int32_t channel = c.channel[std::size_t(bus)];
                    float expected = c.fill;
                    if (channel == -1) {
                        expected = 0.0f;
                    } else if (channel >= 0) {
                        const float sample =
                            frame < fileFrames
                                ? static_cast<float>(decoded[std::size_t(frame * fileChannels + channel)])
                                : 0.0f;
                        expected = c.modes[std::size_t(bus)] == add ? c.fill + sample : sample;
                    }
                    ASSERT_EQ(got[std::size_t(s)], expected)
                        << "bus " << bus << ", frame " << frame << " (call " << call << ")";
                }
            }
        }
        EXPECT_EQ(listener.calls.load(), 1);
        EXPECT_EQ(listener.thread.load(), std::this_thread::get_id()) << "told on the callback's thread";
        engine_->stopSoundfilePreview();
        expectNoPreview();
    }
    EXPECT_TRUE(allStreamsGone());
}

// A file at another rate than the stream's is converted: it plays for its
// length in stream frames, and its end is still told.
TEST_F(PreviewTest, AFileAtAnotherRateIsConvertedAndItsEndTold)
{
    const std::string file = makeWithSox("slow.wav", 24000, 1, "0.25", "sine 300");
    swallowPreviewCallbacks();
    EndListener listener;
    engine_->startSoundfilePreview(soundfileOf(file), &listener);
    ASSERT_NE(impl().previewStream(), nullptr);
    EXPECT_DOUBLE_EQ(impl().previewStream()->sampleRateConversionFactor(), 0.5);

    // 6000 file frames last 12000 stream frames.
    int32_t silentBefore = 0;
    const auto modes = std::array<AudioStreamProcessor::TransferMode, 4>{
        AudioStreamProcessor::tmCopy, AudioStreamProcessor::tmCopy, AudioStreamProcessor::tmCopy,
        AudioStreamProcessor::tmCopy};
    const std::vector<PlayedBuses> played = playByHand(impl(), 11, 1000, modes, 1.0f, silentBefore);
    ASSERT_EQ(played.size(), 11u);
    EXPECT_EQ(listener.calls.load(), 0) << "told before the end";
    const std::vector<PlayedBuses> rest = playByHand(impl(), 3, 1000, modes, 1.0f, silentBefore);
    EXPECT_EQ(rest.size(), 3u);
    EXPECT_EQ(listener.calls.load(), 1);
    // Converted, the sine keeps its pitch: over the 11000 frames compared a
    // 300 Hz sine crosses zero 2 * 300 * 11000 / 48000 = 137.5 times; read
    // without conversion it would sound an octave up and cross twice as
    // often.
    int32_t crossings = 0;
    float previous = 0.0f;
    for (const PlayedBuses& buses : played) {
        for (float sample : buses.samples[0]) {
            if ((sample > 0.0f) != (previous > 0.0f))
                ++crossings;
            previous = sample;
        }
        EXPECT_EQ(buses.samples[0], buses.samples[1]) << "mono on both sides";
    }
    EXPECT_NEAR(crossings, 137.5, 4.0);
}

// A file that is missing or not a sound file, and a stream the controller
// cannot open, give an error that says so, and no preview is left behind.
TEST_F(PreviewTest, AFailedStartLeavesNoPreview)
{
    const std::string text = folder_ + "/notes.wav";
    std::ofstream(text) << "These are not samples, only words that look nothing like a sound file header.\n";
    const std::string missing = folder_ + "/missing.wav";
    struct Case
    {
        std::string file;
        std::string reason;
    };
    const std::vector<Case> cases{{missing, "the file was not found"},
                                  {text, "it is not a sound file in a format that can be read"}};
    for (const Case& c : cases) {
        EndListener listener;
        EXPECT_EQ(thrown([&] { engine_->startSoundfilePreview(soundfileOf(c.file), &listener); }),
                  "Can't preview the sound file \"" + c.file + "\": " + c.reason + ".");
        expectNoPreview();
    }
    EXPECT_EQ(thrown([&] { engine_->startSoundfilePreview(Soundfile::null(), nullptr); }),
              "No sound file was given to preview.");
    expectNoPreview();

    // A playing preview is stopped before the failing one is tried.
    const std::string good = makeWithSox("good.wav", 48000, 2, "1", "sine 440 sine 550");
    engine_->startSoundfilePreview(soundfileOf(good), nullptr);
    EXPECT_TRUE(engine_->streamController().soundfilePreviewIsActive());
    EXPECT_NE(thrown([&] { engine_->startSoundfilePreview(soundfileOf(missing), nullptr); }),
              "<nothing thrown>");
    expectNoPreview();
    EXPECT_EQ(engine_->streamController().streamState(), AudioStreamState::closed);

    // The controller refuses: no host API is selected.
    destroyEngine();
    Win32Registry audio;
    ASSERT_TRUE(audio.openKey("\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings", true));
    audio.writeString("Host API", "None");
    forgetLoadedSettings();
    makeEngine();
    const std::string refusal = thrown([&] { engine_->startSoundfilePreview(soundfileOf(good), nullptr); });
    EXPECT_NE(refusal, "<nothing thrown>");
    EXPECT_EQ(refusal.find("Can't preview"), std::string::npos) << "the controller's own words: " << refusal;
    expectNoPreview();
    EXPECT_EQ(engine_->streamController().streamState(), AudioStreamState::closed);
    EXPECT_TRUE(allStreamsGone());
}

// A stereo file previewed while audio is off, in a stream of its own: the
// outputs carry its channels in order, sample for sample, then silence;
// the end is told once, on the stream's thread; stopping closes the stream.
TEST_F(PreviewTest, AStereoFilePlaysAloneSampleForSample)
{
    const std::string file = makeWithSox("stereo.wav", 48000, 2, "4", "whitenoise sine 440");
    EndListener listener;
    engine_->startSoundfilePreview(soundfileOf(file), &listener);
    EXPECT_EQ(engine_->streamController().streamState(), AudioStreamState::previewOnly);
    EXPECT_FALSE(engine_->audioIsActive());

    const std::vector<double> result = recordAndCompare(file, "6");
    ASSERT_EQ(result.size(), 5u) << "the recording was found nowhere in the file";
    EXPECT_GT(result[1], 24000.0) << "too little of the file was compared";
    EXPECT_LT(result[2], 1e-6) << "the outputs differ from the file";
    EXPECT_GT(result[3], 4800.0) << "the recording ended before the file did";
    EXPECT_EQ(result[4], 0.0) << "the outputs were not silent after the end";

    ASSERT_TRUE(serviceUntil([&] { return listener.calls.load() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.calls.load(), 1);
    EXPECT_NE(listener.thread.load(), std::this_thread::get_id());
    EXPECT_EQ(impl().previewState(), RealTimeEngineImplementation::PREVIEW_STREAMING)
        << "the end does not stop the preview";

    engine_->stopSoundfilePreview();
    expectNoPreview();
    EXPECT_EQ(engine_->streamController().streamState(), AudioStreamState::closed);
    EXPECT_TRUE(allStreamsGone());
}

// While a patch plays: a preview started over another replaces it, and a
// mono file is added onto both channels of the outputs; stopping it leaves
// audio running, and the stopped streams are retired through the audio
// thread.
TEST_F(PreviewTest, AMonoFileReplacesAPreviewWhileAudioRuns)
{
    VLPatch& patch = linkPatch();
    auto* silence = create<ConstantSP>(patch, "Constant");
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    patch.connectAudio(silence, 0, out, 0);
    patch.connectAudio(silence, 0, out, 1);
    engine_->serviceWhileAudioInactive();
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());

    const std::string first = makeWithSox("first.wav", 48000, 2, "10", "sine 200 sine 300");
    const std::string file = makeWithSox("mono.wav", 48000, 1, "4", "whitenoise");
    EndListener replaced;
    EndListener listener;
    const Soundfile firstFile = soundfileOf(first);
    engine_->startSoundfilePreview(firstFile, &replaced);
    ASSERT_TRUE(serviceUntil(
        [&] { return impl().previewState() == RealTimeEngineImplementation::PREVIEW_STREAMING; }));
    const Soundfile monoFile = soundfileOf(file);
    engine_->startSoundfilePreview(monoFile, &listener);
    EXPECT_EQ(impl().previewSoundfile().representation(), monoFile.representation());
    EXPECT_TRUE(engine_->streamController().soundfilePreviewIsActive());

    const std::vector<double> result = recordAndCompare(file, "6");
    ASSERT_EQ(result.size(), 5u) << "the recording was found nowhere in the file";
    EXPECT_GT(result[1], 24000.0) << "too little of the file was compared";
    EXPECT_LT(result[2], 1e-6) << "the outputs differ from the file";
    EXPECT_GT(result[3], 4800.0) << "the recording ended before the file did";
    EXPECT_EQ(result[4], 0.0) << "the outputs were not silent after the end";
    ASSERT_TRUE(serviceUntil([&] { return listener.calls.load() > 0; }));
    EXPECT_EQ(listener.calls.load(), 1);
    EXPECT_EQ(replaced.calls.load(), 0) << "the replaced preview was told of an end";

    engine_->stopSoundfilePreview();
    expectNoPreview();
    EXPECT_TRUE(engine_->audioIsActive());
    EXPECT_TRUE(allStreamsGone());
}

// A preview stopped while a patch plays: the audio thread only terminates
// the stopped stream (talking to the disk engine through its arena) and
// hands it back; the GUI thread frees it, and its queue once terminated.
// The callbacks around the stop touch the heap not once.
TEST_F(PreviewTest, StoppingAPreviewWhileAudioRunsFreesNothingOnTheAudioThread)
{
    VLPatch& patch = linkPatch();
    patch.connectAudio(create<ConstantSP>(patch, "Constant"), 0, create<TestSoundOutSP>(patch, "SoundOut"),
                       0);
    engine_->serviceWhileAudioInactive();
    CountingProcessor& counter = countCallbacks();
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    const Soundfile file = soundfileOf(makeWithSox("a.wav", 48000, 2, "10", "whitenoise sine 440"));
    // A preview played and stopped once before: the disk engine's arena has
    // grown to what starting, playing and stopping one needs.
    for (int32_t round = 0; round < 2; ++round) {
        engine_->startSoundfilePreview(file, nullptr);
        ASSERT_TRUE(serviceUntil(
            [&] { return impl().previewState() == RealTimeEngineImplementation::PREVIEW_STREAMING; }));
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        ASSERT_TRUE(serviceUntil([&] { return std::chrono::steady_clock::now() > settled; }));
        if (round == 0) {
            engine_->stopSoundfilePreview();
            ASSERT_TRUE(allStreamsGone());
        }
    }

    counter.countAllocations(1);
    const int64_t from = counter.calls.load() + 1;
    ASSERT_TRUE(serviceUntil([&] { return counter.calls.load() > from + 2; }));
    engine_->stopSoundfilePreview();
    const int64_t stoppedAt = counter.calls.load();
    ASSERT_TRUE(serviceUntil([&] { return counter.done.load(); }));
    EXPECT_LT(stoppedAt + 2, from + CountingProcessor::countedCallbacks)
        << "the stop fell outside the counted callbacks";
    EXPECT_EQ(counter.allocations.load(), 0);
    EXPECT_EQ(counter.frees.load(), 0);
    expectNoPreview();
    EXPECT_TRUE(engine_->audioIsActive());
    EXPECT_TRUE(allStreamsGone());
}

// Previews started, replaced and stopped in quick succession, alone and
// inside a running stream, while the GUI's fast update runs in between:
// the preview's callback and the GUI thread hand the disk engine's audio
// context and the stopped streams over without racing (run under the
// thread sanitizer), and every stream is freed in the end.
TEST_F(PreviewTest, QuickStartsAndStopsHandTheStreamsOverSafely)
{
    VLPatch& patch = linkPatch();
    patch.connectAudio(create<ConstantSP>(patch, "Constant"), 0, create<TestSoundOutSP>(patch, "SoundOut"),
                       0);
    engine_->serviceWhileAudioInactive();
    const Soundfile files[2] = {soundfileOf(makeWithSox("a.wav", 48000, 2, "3", "whitenoise sine 440")),
                                soundfileOf(makeWithSox("b.wav", 44100, 1, "3", "whitenoise"))};
    for (bool audio : {false, true}) {
        SCOPED_TRACE(audio ? "with audio" : "preview alone");
        if (audio)
            engine_->startAudio();
        for (int32_t round = 0; round < 12; ++round) {
            engine_->startSoundfilePreview(files[round % 2], nullptr);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * (round % 4));
            while (std::chrono::steady_clock::now() < until) {
                engine_->serviceWhileAudioInactive();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (round % 3 != 2)
                engine_->stopSoundfilePreview();
            engine_->serviceWhileAudioInactive();
        }
        engine_->stopSoundfilePreview();
        expectNoPreview();
        EXPECT_EQ(engine_->audioIsActive(), audio);
        EXPECT_TRUE(allStreamsGone());
        if (audio)
            engine_->stopAudio();
    }
}

// The controller refuses to stop audio under a running preview: the fatal
// error path and the engine's teardown stop the preview first.
TEST_F(PreviewTest, ShuttingDownOrDestroyingStopsARunningPreviewFirst)
{
    VLPatch& patch = linkPatch();
    patch.connectAudio(create<ConstantSP>(patch, "Constant"), 0, create<TestSoundOutSP>(patch, "SoundOut"),
                       0);
    engine_->serviceWhileAudioInactive();
    const Soundfile file = soundfileOf(makeWithSox("a.wav", 48000, 2, "3", "whitenoise sine 440"));

    engine_->startAudio();
    engine_->startSoundfilePreview(file, nullptr);
    ASSERT_TRUE(serviceUntil(
        [&] { return impl().previewState() == RealTimeEngineImplementation::PREVIEW_STREAMING; }));
    engine_->shutDownDevices();
    EXPECT_FALSE(engine_->streamController().soundfilePreviewIsActive());
    EXPECT_FALSE(engine_->audioIsActive());
    destroyEngine();

    // Torn down as it comes, and with the termination back on the audio
    // thread before the stream closes.
    for (bool holdClose : {false, true}) {
        SCOPED_TRACE(holdClose ? "termination received by the audio thread" : "natural teardown");
        makeEngine();
        engine_->setPatch(&patch);
        awaiting_ = std::make_unique<TerminationAwaitingProcessor>(impl());
        engine_->streamController().detachProcessor();
        engine_->streamController().attachProcessor(awaiting_.get());
        engine_->startAudio();
        engine_->startSoundfilePreview(file, nullptr);
        ASSERT_TRUE(serviceUntil(
            [&] { return impl().previewState() == RealTimeEngineImplementation::PREVIEW_STREAMING; }));
        awaiting_->hold = holdClose;
        destroyEngine();
        EXPECT_EQ(awaiting_->received, holdClose);
        // With the engine gone, this thread receives what comes back, as the
        // GUI's fast update does: on the disk engine's audio context, and on
        // its own, which frees the queues of streams retired while audio ran.
        EXPECT_TRUE(testsupport::waitUntil([] {
            SoundfileEngine::audioContext().claim();
            SoundfileEngine::audioContext().executeAll();
            SoundfileEngine::guiPort().receiveReturned();
            return SoundfileEngine::statistics().value(IoStatistics::PrefetchQueue_InstanceCount) == 0;
        }));
    }
}

} // namespace
} // namespace enginetest
