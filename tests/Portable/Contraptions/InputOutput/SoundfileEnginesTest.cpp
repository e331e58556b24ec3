#include "Portable/Contraptions/InputOutput/SoundfilePlaybackEngine.h"
#include "Portable/Contraptions/InputOutput/SoundfileRecordingEngine.h"

#include "SoundfileEngineTestSupport.h"
#include "Support/AllocationCounter.h"
#include "Support/TestProperties.h"

#include "DiskIO/InputSoundfileStream.h"
#include "DiskIO/IoError.h"
#include "DiskIO/Win32IoParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

using soundfiletest::channelOf;
using soundfiletest::crossingsPerSecond;
using testsupport::TestProperty;

const PropertyTraits& plainTraits(const char* name)
{
    static std::vector<std::unique_ptr<PropertyTraits>> made;
    made.push_back(std::make_unique<PropertyTraits>(name));
    return *made.back();
}
const ScalarPropertyTraits& scalarTraits(const char* name, double minimum, double maximum)
{
    static std::vector<std::unique_ptr<ScalarPropertyTraits>> made;
    made.push_back(std::make_unique<ScalarPropertyTraits>(name, 0, minimum, maximum, &noUnit, &linearScale));
    return *made.back();
}

// The disk engine's audio-thread arena gives messages and requests out of
// chunks of about 2 KiB and takes a chunk from the heap when its chunks are
// full (and gives an empty one back): the one heap use that streaming makes
// on the audio thread, documented by the arena. The engines' counts leave out
// allocations of that size; anything smaller is the engines' own or the
// hand-over's.
constexpr std::size_t arenaChunkBytes = 1024;

// A player's seven properties, as its owner would hold them, and the engine.
struct Player
{
    TestProperty<SoundfileProperty> file{plainTraits("File")};
    TestProperty<BoolProperty> active{plainTraits("Active")};
    TestProperty<EnumProperty> state{scalarTraits("State", 0, 2)};
    TestProperty<BoolProperty> loop{plainTraits("Loop")};
    TestProperty<DoubleProperty> loopDelay{scalarTraits("LoopDelay", 0, 3600000.0)};
    TestProperty<BoolProperty> autoRewind{plainTraits("AutoRewind")};
    TestProperty<DoubleProperty> location{scalarTraits("Location", 0, DBL_MAX)};
    SoundfilePlaybackEngine engine;
    double rate = 44100.0;
    std::vector<float> left;
    std::vector<float> right;
    // "State" after each block.
    std::vector<int32_t> states;
    // Allocations inside process, over every block, other than chunks of the
    // disk engine's arena.
    int64_t heapOperations = 0;

    Player() { SoundfilePlaybackEngine::setDefaultProperties(properties()); }

    SoundfilePlaybackProperties properties()
    {
        return {file, active, state, loop, loopDelay, autoRewind, location};
    }

    void block(int32_t frames = 64)
    {
        float l[64];
        float r[64];
        std::fill_n(l, 64, 99.0f);
        std::fill_n(r, 64, 99.0f);
        {
            int64_t chunks = 0;
            LargeAllocationHook chunk(arenaChunkBytes, [&chunks] { ++chunks; });
            AllocationCountingScope scope;
            engine.process(l, r, frames, properties(), rate);
            heapOperations += scope.allocations() - chunks;
        }
        left.insert(left.end(), l, l + frames);
        right.insert(right.end(), r, r + frames);
        states.push_back(state.value());
    }
};

// A recorder's nine properties and the engine, fed from two signals indexed
// by a running frame count.
struct Recorder
{
    TestProperty<SoundfileProperty> file{plainTraits("File")};
    TestProperty<BoolProperty> playActive{plainTraits("PlayActive")};
    TestProperty<BoolProperty> recordActive{plainTraits("RecordActive")};
    TestProperty<EnumProperty> fileMode{scalarTraits("FileMode", 0, 1)};
    TestProperty<EnumProperty> state{scalarTraits("State", -1, 3)};
    TestProperty<EnumProperty> errorReason{scalarTraits("ErrorReason", 0, 12)};
    TestProperty<EnumProperty> punchMode{scalarTraits("PunchMode", 0, 2)};
    TestProperty<DoubleProperty> recordDuration{scalarTraits("RecordDuration", 0, DBL_MAX)};
    TestProperty<DoubleProperty> location{scalarTraits("Location", 0, DBL_MAX)};
    SoundfileRecordingEngine engine;
    double rate = 44100.0;
    bool soundInputRunning = false;
    // The input: frame i of the left channel is a 440 Hz sine, of the right a
    // 1000 Hz one at half level, so that swapped or shifted channels show.
    uint64_t frame = 0;
    // The first frame of the block in which "State" first became 1.
    int64_t recordingStartFrame = -1;
    std::vector<float> left;
    std::vector<float> right;
    std::vector<bool> playedBack;
    // Allocations inside process, over every block, other than chunks of the
    // disk engine's arena.
    int64_t heapOperations = 0;

    Recorder() { SoundfileRecordingEngine::setDefaultProperties(properties()); }

    SoundfileRecordingProperties properties()
    {
        return {file,        playActive, recordActive,   fileMode, state,
                errorReason, punchMode,  recordDuration, location};
    }

    static float inputLeft(uint64_t i)
    {
        return float(0.8 * std::sin(2.0 * M_PI * 440.0 * double(i) / 44100.0));
    }
    static float inputRight(uint64_t i)
    {
        return float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0));
    }

    bool block(int32_t frames = 64)
    {
        float inL[64];
        float inR[64];
        for (int32_t i = 0; i < frames; ++i) {
            inL[i] = inputLeft(frame + uint64_t(i));
            inR[i] = inputRight(frame + uint64_t(i));
        }
        float outL[64];
        float outR[64];
        std::fill_n(outL, 64, 99.0f);
        std::fill_n(outR, 64, 99.0f);
        bool played = false;
        {
            int64_t chunks = 0;
            LargeAllocationHook chunk(arenaChunkBytes, [&chunks] { ++chunks; });
            AllocationCountingScope scope;
            played = engine.process(inL, inR, outL, outR, frames, soundInputRunning, properties(), rate);
            heapOperations += scope.allocations() - chunks;
        }
        if (played) {
            left.insert(left.end(), outL, outL + frames);
            right.insert(right.end(), outR, outR + frames);
        } else {
            // Untouched outputs.
            EXPECT_EQ(outL[0], 99.0f);
        }
        playedBack.push_back(played);
        if (recordingStartFrame < 0 && state.value() == SoundfileRecordingEngine::recording)
            recordingStartFrame = int64_t(frame);
        frame += uint64_t(frames);
        return played;
    }
};

class SoundfileEnginesTest : public soundfiletest::DiskEngineFixture
{
protected:
    // Blocks (servicing in between) until done holds.
    template <class Block, class Done>
    static bool blocksUntil(Block block, Done done, int maximumBlocks = 20000)
    {
        for (int i = 0; i < maximumBlocks; ++i) {
            service();
            block();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }

    // Gives the player its file and waits for the stream and its first
    // prefetch, inactive.
    void load(Player& player, const std::string& native)
    {
        player.file.setValue(identified(native));
        ASSERT_EQ(player.file.value().state(), Soundfile::sReady);
        ASSERT_TRUE(blocksUntil([&] { player.block(); }, [&] { return player.engine.hasStream(); }));
        settle();
        player.left.clear();
        player.right.clear();
        player.states.clear();
    }

    // played[from + d + i] against file[fileFrom + i] for i below count - d,
    // d the stream's interpolating copier's delay of one frame.
    static void expectSamples(const std::vector<float>& played, std::size_t from,
                              const std::vector<double>& file, std::size_t fileFrom, std::size_t count,
                              const char* what)
    {
        ASSERT_LE(from + count, played.size()) << what;
        ASSERT_LE(fileFrom + count, file.size()) << what;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i + copierDelay < count; ++i)
            if (std::abs(double(played[from + copierDelay + i]) - file[fileFrom + i]) > 1e-4)
                ++wrong;
        EXPECT_EQ(wrong, 0u) << what << ": " << count << " frames from " << from;
    }

    static constexpr std::size_t copierDelay = 1;

    static bool silent(const std::vector<float>& played, std::size_t from, std::size_t to)
    {
        return std::all_of(played.begin() + std::ptrdiff_t(from), played.begin() + std::ptrdiff_t(to),
                           [](float s) { return s == 0.0f; });
    }
};

// A channel-tagged stereo file (440 Hz left, 1000 Hz right) and a mono one
// play sample for sample what sox decodes, a mono file on both outputs; the
// end of the file passes through the pause state and stops, and the
// published position is the file's length.
TEST_F(SoundfileEnginesTest, PlaysAFileAsSoxDecodesItAndStopsAtItsEnd)
{
    startEngine(true);
    const struct
    {
        const char* name;
        const char* format;
        const char* effects;
        int channels;
    } files[] = {
        {"stereo.wav", "-r 44100 -c 2 -b 16", "synth 0.25 sine 440 sine 1000 gain -3", 2},
        {"mono.aiff", "-r 44100 -c 1 -b 24", "synth 0.2 sine 700 gain -6", 1},
        {"four.wav", "-r 44100 -c 4 -b 16", "synth 0.1 sine 300 sine 500 sine 900 sine 1200", 4},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string native = soxMake(f.name, f.format, f.effects);
        const std::vector<double> decoded = soxDecode(native);
        const std::size_t frames = soxFrameCount(native);
        Player player;
        load(player, native);
        player.active.setValue(true);
        ASSERT_TRUE(blocksUntil([&] { player.block(); },
                                [&] { return player.state.value() == SoundfilePlaybackEngine::stopped; }));
        ASSERT_GE(player.left.size(), frames);
        const std::vector<double> left = channelOf(decoded, f.channels, 0);
        const std::vector<double> right = channelOf(decoded, f.channels, f.channels == 1 ? 0 : 1);
        expectSamples(player.left, 0, left, 0, frames, "left");
        expectSamples(player.right, 0, right, 0, frames, "right");
        EXPECT_TRUE(silent(player.left, frames, player.left.size()));
        EXPECT_NEAR(player.location.value(), 0.0, 1e-9) << "the looping stream stands at the start again";
        // Played again from the start.
        player.left.clear();
        player.right.clear();
        player.active.setValue(false);
        player.block();
        player.active.setValue(true);
        player.left.clear();
        player.right.clear();
        for (int i = 0; i < 4; ++i) {
            service();
            player.block();
        }
        expectSamples(player.left, 0, left, 0, 256, "second pass");
    }
}

// Looping with a pause: the pass, exactly LoopDelay x rate frames of
// silence, the next pass; with no pause the passes join without a gap. The
// player passes through "State" 1 between passes and keeps playing.
TEST_F(SoundfileEnginesTest, LoopsWithAPauseOfExactlyTheLoopDelay)
{
    startEngine(true);
    const std::string native = soxMake("loop.wav", "-r 44100 -c 2 -b 16", "synth 1000s sine 440 sine 1000");
    const std::vector<double> decoded = soxDecode(native);
    const std::vector<double> left = channelOf(decoded, 2, 0);
    for (double delayMs : {0.0, 10.0, 2.5}) {
        SCOPED_TRACE(delayMs);
        const auto gap = std::size_t(delayMs * 0.001 * 44100.0);
        Player player;
        load(player, native);
        player.loop.setValue(true);
        player.loopDelay.setValue(delayMs);
        player.active.setValue(true);
        const std::size_t wanted = 3 * (1000 + gap) + 64;
        ASSERT_TRUE(blocksUntil([&] { player.block(); }, [&] { return player.left.size() >= wanted; }));
        for (std::size_t pass = 0; pass < 3; ++pass) {
            const std::size_t start = pass * (1000 + gap);
            expectSamples(player.left, start, left, 0, 1000, "pass");
            EXPECT_TRUE(silent(player.left, start + 1000, start + 1000 + gap));
        }
        EXPECT_NE(player.state.value(), SoundfilePlaybackEngine::stopped);
        if (gap > 64) {
            EXPECT_NE(std::find(player.states.begin(), player.states.end(),
                                SoundfilePlaybackEngine::waitingBetweenPasses),
                      player.states.end());
        }
    }
}

// Pause and resume continue where the player stopped; with "AutoRewind"
// every start and stop returns to the start; a seek while stopped plays from
// the new place once its data is there; a seek past the end pauses, then
// stops (no loop) with the next start at the beginning.
TEST_F(SoundfileEnginesTest, PauseRewindAndSeekMoveThePlayPosition)
{
    startEngine(true);
    const std::string native = soxMake("long.wav", "-r 44100 -c 2 -b 16", "synth 1 sine 440 sine 1000");
    const std::vector<double> left = channelOf(soxDecode(native), 2, 0);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        Player player;
        load(player, native);

        // Pause after 20 blocks, resume.
        player.active.setValue(true);
        for (int i = 0; i < 20; ++i)
            player.block();
        player.active.setValue(false);
        player.block();
        EXPECT_EQ(player.state.value(), SoundfilePlaybackEngine::stopped);
        EXPECT_NEAR(player.location.value(), 1280.0 / 44.1, 1e-9);
        EXPECT_TRUE(silent(player.left, 1280, 1344));
        player.active.setValue(true);
        player.block();
        expectSamples(player.left, 1344, left, 1280, 64, "resumed");

        // AutoRewind: stopping returns to the start.
        player.autoRewind.setValue(true);
        player.active.setValue(false);
        player.block();
        EXPECT_NEAR(player.location.value(), 0.0, 1e-9);
        settle();
        player.autoRewind.setValue(false);
        player.active.setValue(true);
        const std::size_t restart = player.left.size();
        for (int i = 0; i < 4; ++i)
            player.block();
        expectSamples(player.left, restart, left, 0, 256, "rewound");

        // Seek to 500 ms while stopped.
        player.active.setValue(false);
        player.block();
        player.location.setValue(500.0);
        player.block();
        settle();
        player.active.setValue(true);
        const std::size_t seekFrom = player.left.size();
        player.block();
        player.block();
        expectSamples(player.left, seekFrom, left, 22050, 128, "seek");
        EXPECT_NEAR(player.location.value(), (22050.0 + 128.0) / 44.1, 1e-9);

        // A seek past the end: pause, then stop; the next start is at 0.
        player.location.setValue(5000.0);
        ASSERT_TRUE(blocksUntil([&] { player.block(); },
                                [&] { return player.state.value() == SoundfilePlaybackEngine::stopped; },
                                200));
        settle();
        player.active.setValue(false);
        player.block();
        player.active.setValue(true);
        const std::size_t afterEnd = player.left.size();
        for (int i = 0; i < 2; ++i)
            player.block();
        expectSamples(player.left, afterEnd, left, 0, 128, "after a seek past the end");
        // Once the disk engine's arena has grown to what streams need (the
        // first pass), streams are made, adopted, cued, jumped and retired
        // without the heap.
        if (pass == 1) {
            EXPECT_EQ(player.heapOperations, 0);
        }
    }
}

// A file at 48000 Hz in a patch at 44100 Hz keeps its pitch and length; a
// change of the patch rate while playing changes the ratio.
TEST_F(SoundfileEnginesTest, ConvertsTheFilesSampleRate)
{
    startEngine(true);
    const std::string native = soxMake("fast.wav", "-r 48000 -c 1 -b 16", "synth 0.5 sine 1000");
    Player player;
    load(player, native);
    player.active.setValue(true);
    ASSERT_TRUE(blocksUntil([&] { player.block(); },
                            [&] { return player.state.value() == SoundfilePlaybackEngine::stopped; }));
    // 24000 file frames make 22050 output frames (the last block is partly
    // silent).
    std::size_t sounding = player.left.size();
    while (sounding > 0 && player.left[sounding - 1] == 0.0f)
        --sounding;
    EXPECT_NEAR(double(sounding), 22050.0, 3.0);
    EXPECT_NEAR(crossingsPerSecond(player.left, 0, 22000, 44100.0), 1000.0, 5.0);

    // The patch now runs at 24000 Hz: 1000 Hz stays 1000 Hz.
    player.rate = 24000.0;
    player.engine.setSampleRate(24000.0);
    player.left.clear();
    player.active.setValue(false);
    player.block();
    player.active.setValue(true);
    player.left.clear();
    for (int i = 0; i < 150; ++i) {
        service();
        player.block();
    }
    EXPECT_NEAR(crossingsPerSecond(player.left, 0, 9600, 24000.0), 1000.0, 5.0);
}

// Without a ready file there is no stream and silence; a file of no frames
// plays silence without hanging the block and keeps "State"; replacing the
// file of a playing player stops it, and the new file waits for a new start.
TEST_F(SoundfileEnginesTest, MissingEmptyAndReplacedFiles)
{
    startEngine(true);
    Player player;
    player.active.setValue(true);
    for (int i = 0; i < 10; ++i)
        player.block();
    EXPECT_TRUE(silent(player.left, 0, player.left.size()));
    EXPECT_EQ(player.state.value(), SoundfilePlaybackEngine::stopped);

    player.file.setValue(identified(path("missing.wav")));
    EXPECT_EQ(player.file.value().state(), Soundfile::sError);
    for (int i = 0; i < 10; ++i)
        player.block();
    EXPECT_FALSE(player.engine.hasStream());
    EXPECT_TRUE(silent(player.left, 0, player.left.size()));

    // A header with no frames, written by Python's wave module.
    const std::string empty = path("empty.wav");
    testsupport::runPythonPeer("-c " +
                               shellQuoted("import sys, wave\n"
                                           "w = wave.open(sys.argv[1], 'wb')\n"
                                           "w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)\n"
                                           "w.writeframes(b'')\nw.close()") +
                               " " + shellQuoted(empty));
    player.file.setValue(identified(empty));
    ASSERT_EQ(player.file.value().frameCount(), 0u);
    // "Active" was switched while there was no stream: it takes effect in
    // the block that adopts the stream.
    ASSERT_TRUE(blocksUntil([&] { player.block(); }, [&] { return player.engine.hasStream(); }));
    player.left.clear();
    for (int i = 0; i < 20; ++i) {
        service();
        player.block();
    }
    EXPECT_EQ(player.state.value(), SoundfilePlaybackEngine::playing);
    EXPECT_TRUE(silent(player.left, 0, player.left.size()));
    EXPECT_EQ(player.location.value(), 0.0);

    // Replaced while playing.
    const std::string tone = soxMake("tone.wav", "-r 44100 -c 2 -b 16", "synth 0.5 sine 440");
    player.location.setValue(0.0);
    player.file.setValue(identified(tone));
    player.block();
    EXPECT_EQ(player.state.value(), SoundfilePlaybackEngine::stopped);
    EXPECT_EQ(player.location.value(), 0.0);
    ASSERT_TRUE(blocksUntil([&] { player.block(); }, [&] { return player.engine.hasStream(); }));
    settle();
    player.left.clear();
    for (int i = 0; i < 5; ++i)
        player.block();
    EXPECT_TRUE(silent(player.left, 0, player.left.size())) << "plays only after a new start";
    player.active.setValue(false);
    player.block();
    player.active.setValue(true);
    for (int i = 0; i < 5; ++i)
        player.block();
    EXPECT_FALSE(silent(player.left, 0, player.left.size()));
}

// Recording: overwrite writes exactly the frames taken, append keeps the
// file's frames and adds them after; soxi and Python's wave agree on the
// counts, and the samples are the input (16-bit to the quantisation step,
// float exactly). "Location" follows the file's length.
TEST_F(SoundfileEnginesTest, RecordsTheInputByOverwritingOrAppending)
{
    startEngine(true);
    const struct
    {
        const char* name;
        int sampleFormat;
        double tolerance;
    } formats[] = {
        {"take16.wav", sfInt16, 2.0 / 32768.0},
        // sox carries samples as 32-bit integers: 2^-31 is its step.
        {"takefloat.wav", sfFloat32, 1e-9},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        const std::string native = path(format.name);
        Recorder recorder;
        recorder.file.setValue(forWriting(native, 44100.0, 2, format.sampleFormat));
        recorder.block();
        recorder.fileMode.setValue(SoundfileRecordingEngine::overwrite);
        recorder.recordActive.setValue(true);
        ASSERT_TRUE(
            blocksUntil([&] { recorder.block(); },
                        [&] { return recorder.state.value() == SoundfileRecordingEngine::recording; }));
        for (int i = 0; i < 300; ++i) {
            service();
            recorder.block(i % 3 == 0 ? 64 : 17);
        }
        const uint32_t taken = recorder.engine.framesRecorded();
        EXPECT_NEAR(recorder.location.value(), taken / 44.1, 1e-6);
        recorder.recordActive.setValue(false);
        recorder.block();
        EXPECT_EQ(recorder.state.value(), SoundfileRecordingEngine::idle);
        SoundfileStreamHandOver::waitUntilIdle();
        settle(300);

        EXPECT_EQ(soxFrameCount(native), taken);
        // Python's wave module reads integer samples only.
        if (format.sampleFormat == sfInt16) {
            const std::vector<double> shape = pythonWaveShape(native);
            ASSERT_EQ(shape.size(), 3u);
            EXPECT_EQ(shape[0], double(taken));
            EXPECT_EQ(shape[1], 2.0);
            EXPECT_EQ(shape[2], 44100.0);
        }
        const std::vector<double> decoded = soxDecode(native);
        ASSERT_EQ(decoded.size(), 2u * taken);
        std::size_t wrong = 0;
        for (uint32_t i = 0; i < taken; ++i) {
            const uint64_t at = uint64_t(recorder.recordingStartFrame) + i;
            wrong += std::abs(decoded[2 * i] - Recorder::inputLeft(at)) > format.tolerance;
            wrong += std::abs(decoded[2 * i + 1] - Recorder::inputRight(at)) > format.tolerance;
        }
        EXPECT_EQ(wrong, 0u);
    }

    // Append to a sox-made file of 1000 frames.
    const std::string existing =
        soxMake("existing.wav", "-r 44100 -c 2 -b 16", "synth 1000s sine 300 sine 600");
    const std::vector<double> before = soxDecode(existing);
    {
        Recorder recorder;
        recorder.file.setValue(identified(existing));
        recorder.block();
        recorder.fileMode.setValue(SoundfileRecordingEngine::append);
        recorder.recordActive.setValue(true);
        ASSERT_TRUE(
            blocksUntil([&] { recorder.block(); },
                        [&] { return recorder.state.value() == SoundfileRecordingEngine::recording; }));
        EXPECT_GE(recorder.location.value(), 1000.0 / 44.1);
        for (int i = 0; i < 100; ++i) {
            service();
            recorder.block();
        }
        const uint32_t taken = recorder.engine.framesRecorded();
        EXPECT_NEAR(recorder.location.value(), (1000.0 + taken) / 44.1, 1e-6);
        recorder.recordActive.setValue(false);
        recorder.block();
        SoundfileStreamHandOver::waitUntilIdle();
        settle(300);
        EXPECT_EQ(soxFrameCount(existing), 1000u + taken);
        EXPECT_EQ(pythonWaveShape(existing).at(0), double(1000u + taken));
        const std::vector<double> after = soxDecode(existing);
        ASSERT_EQ(after.size(), 2u * (1000u + taken));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "the old frames stay";
        EXPECT_NEAR(after[2000], Recorder::inputLeft(uint64_t(recorder.recordingStartFrame)), 2.0 / 32768.0);
    }
}

// A timed recording writes exactly its duration and stops by itself; a
// duration of 0 writes nothing and stops at once.
TEST_F(SoundfileEnginesTest, ATimedRecordingWritesExactlyItsDuration)
{
    startEngine(true);
    for (double ms : {100.0, 0.0, 1.0}) {
        SCOPED_TRACE(ms);
        const std::string native = path("timed" + std::to_string(int(ms)) + ".wav");
        Recorder recorder;
        recorder.file.setValue(forWriting(native, 44100.0, 2, sfInt16));
        recorder.block();
        recorder.punchMode.setValue(SoundfileRecordingEngine::forDuration);
        recorder.recordDuration.setValue(ms);
        recorder.fileMode.setValue(SoundfileRecordingEngine::overwrite);
        recorder.recordActive.setValue(true);
        ASSERT_TRUE(
            blocksUntil([&] { recorder.block(); },
                        [&] { return recorder.recordingStartFrame >= 0 || !recorder.recordActive.value(); }));
        ASSERT_TRUE(blocksUntil([&] { recorder.block(); },
                                [&] { return recorder.state.value() == SoundfileRecordingEngine::idle; },
                                500));
        EXPECT_FALSE(recorder.recordActive.value());
        EXPECT_EQ(recorder.errorReason.value(), 0);
        const auto expected = uint32_t(ms * 0.001 * 44100.0);
        EXPECT_EQ(recorder.engine.framesRecorded(), expected);
        SoundfileStreamHandOver::waitUntilIdle();
        settle(300);
        if (std::filesystem::exists(native)) {
            EXPECT_EQ(soxFrameCount(native), expected);
        } else {
            EXPECT_EQ(expected, 0u) << "a recording with frames made no file";
        }
    }
}

// A file that is not stereo at the patch's rate, or whose stream fails,
// reports its reason once: "RecordActive" goes off and the start is not
// tried again at the next blocks.
TEST_F(SoundfileEnginesTest, AFailedStartIsReportedOnce)
{
    startEngine(true);
    const std::string mono = soxMake("mono.wav", "-r 44100 -c 1 -b 16", "synth 0.1 sine 440");
    const std::string other = soxMake("rate.wav", "-r 48000 -c 2 -b 16", "synth 0.1 sine 440");
    std::filesystem::create_directories(path("locked"));
    const struct
    {
        const char* what;
        Soundfile file;
        bool wrongShape;
    } cases[] = {
        {"mono", identified(mono), true},
        {"48000 Hz", identified(other), true},
        {"unwritable folder", forWriting(path("locked/no/such/folder/take.wav"), 44100.0, 2, sfInt16), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        recorder.file.setValue(c.file);
        recorder.block();
        recorder.recordActive.setValue(true);
        ASSERT_TRUE(
            blocksUntil([&] { recorder.block(); }, [&] { return recorder.errorReason.value() != 0; }, 5000));
        if (c.wrongShape)
            EXPECT_EQ(recorder.errorReason.value(), SoundfileRecordingEngine::wrongFileShape);
        else
            EXPECT_NE(recorder.errorReason.value(), SoundfileRecordingEngine::wrongFileShape);
        EXPECT_EQ(recorder.state.value(), SoundfileRecordingEngine::idle);
        EXPECT_FALSE(recorder.recordActive.value());
        const int32_t reported = recorder.errorReason.changeCounter();
        for (int i = 0; i < 50; ++i) {
            service();
            recorder.block();
        }
        EXPECT_EQ(recorder.errorReason.changeCounter(), reported) << "not retried";
        EXPECT_EQ(recorder.state.value(), SoundfileRecordingEngine::idle);
    }
}

// Frames the disk cannot take (the write-behind budget spent, no waiting,
// and nobody runs the audio context's messages to give buffers back) are
// dropped: they count as dropped, not towards the recording, and the file
// holds exactly the frames counted.
TEST_F(SoundfileEnginesTest, DroppedFramesAreNotCountedAsRecorded)
{
    startEngine(false, 20);
    const std::string native = path("dropping.wav");
    Recorder recorder;
    recorder.file.setValue(forWriting(native, 44100.0, 2, sfInt16));
    recorder.block();
    recorder.fileMode.setValue(SoundfileRecordingEngine::overwrite);
    recorder.punchMode.setValue(SoundfileRecordingEngine::forDuration);
    recorder.recordDuration.setValue(3000.0);
    recorder.recordActive.setValue(true);
    ASSERT_TRUE(blocksUntil([&] { recorder.block(); },
                            [&] { return recorder.state.value() == SoundfileRecordingEngine::recording; }));
    const uint32_t droppedBefore = statistic(IoStatistics::OutputSoundfileStream_FramesDropped);
    // One second of input without a break for the disk.
    for (int i = 0; i < 689; ++i)
        recorder.block();
    const uint32_t dropped = statistic(IoStatistics::OutputSoundfileStream_FramesDropped) - droppedBefore;
    const uint32_t taken = recorder.engine.framesRecorded();
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(taken, 689u * 64u);
    recorder.recordActive.setValue(false);
    service();
    recorder.block();
    SoundfileStreamHandOver::waitUntilIdle();
    settle(300);
    EXPECT_EQ(soxFrameCount(native), taken);
}

// Punch-in: armed until the sound input runs, recording from the very block
// in which it starts (the stream was made while armed), stopped with both
// controls off after the block in which it stops.
TEST_F(SoundfileEnginesTest, PunchInFollowsTheSoundInput)
{
    startEngine(true);
    const std::string native = path("punch.wav");
    Recorder recorder;
    recorder.file.setValue(forWriting(native, 44100.0, 2, sfInt16));
    recorder.block();
    recorder.punchMode.setValue(SoundfileRecordingEngine::whileSoundInputPlays);
    recorder.recordActive.setValue(true);
    for (int i = 0; i < 20; ++i) {
        service();
        recorder.block();
    }
    SoundfileStreamHandOver::waitUntilIdle();
    settle();
    recorder.block();
    EXPECT_EQ(recorder.state.value(), SoundfileRecordingEngine::armed);
    recorder.soundInputRunning = true;
    recorder.block();
    EXPECT_EQ(recorder.state.value(), SoundfileRecordingEngine::recording);
    const auto start = uint64_t(recorder.recordingStartFrame);
    for (int i = 0; i < 50; ++i) {
        service();
        recorder.block();
    }
    recorder.soundInputRunning = false;
    recorder.block();
    EXPECT_EQ(recorder.state.value(), SoundfileRecordingEngine::idle);
    EXPECT_FALSE(recorder.recordActive.value());
    EXPECT_FALSE(recorder.playActive.value());
    // The block that started it, 50 more, and the block in which the input
    // stopped.
    EXPECT_EQ(recorder.engine.framesRecorded(), 52u * 64u);
    SoundfileStreamHandOver::waitUntilIdle();
    settle(300);
    EXPECT_EQ(soxFrameCount(native), 52u * 64u);
    const std::vector<double> decoded = soxDecode(native);
    ASSERT_EQ(decoded.size(), 2u * 52u * 64u);
    EXPECT_NEAR(decoded[0], Recorder::inputLeft(start), 2.0 / 32768.0);
    EXPECT_NEAR(decoded[2 * 3000 + 1], Recorder::inputRight(start + 3000), 2.0 / 32768.0);
}

// Play-back of a sox-made file: the outputs carry the file (a mono file on
// both), "State" 3 until its end, then idle with the controls off and the
// outputs left alone again; a seek cues the play-back; a file of no frames
// ends at once.
TEST_F(SoundfileEnginesTest, PlaysTheFileBackUntilItsEnd)
{
    startEngine(true);
    const std::string stereo = soxMake("back.wav", "-r 44100 -c 2 -b 16", "synth 0.1 sine 440 sine 1000");
    const std::string mono = soxMake("backmono.wav", "-r 44100 -c 1 -b 16", "synth 0.1 sine 440");
    for (const std::string& native : {stereo, mono}) {
        SCOPED_TRACE(native);
        const bool isMono = native == mono;
        const std::vector<double> decoded = soxDecode(native);
        const std::size_t frames = soxFrameCount(native);
        Recorder recorder;
        recorder.file.setValue(identified(native));
        recorder.block();
        recorder.playActive.setValue(true);
        ASSERT_TRUE(blocksUntil([&] { recorder.block(); },
                                [&] {
                                    return recorder.state.value() == SoundfileRecordingEngine::idle &&
                                           !recorder.playActive.value();
                                }));
        EXPECT_FALSE(recorder.block());
        // Whole blocks of silence while the cue's data arrives, then the
        // file, its last block filled up with silence.
        const std::size_t padded = (frames + 63) / 64 * 64;
        ASSERT_GE(recorder.left.size(), padded);
        const std::size_t lead = recorder.left.size() - padded;
        EXPECT_TRUE(silent(recorder.left, 0, lead));
        const std::vector<double> left = channelOf(decoded, isMono ? 1 : 2, 0);
        const std::vector<double> right = channelOf(decoded, isMono ? 1 : 2, isMono ? 0 : 1);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i + copierDelay < frames; ++i) {
            wrong += std::abs(recorder.left[lead + copierDelay + i] - left[i]) > 1e-4;
            wrong += std::abs(recorder.right[lead + copierDelay + i] - right[i]) > 1e-4;
        }
        EXPECT_TRUE(silent(recorder.left, lead + frames + copierDelay, recorder.left.size()));
        EXPECT_EQ(wrong, 0u);
    }

    // A seek during play-back.
    const std::string longer = soxMake("seek.wav", "-r 44100 -c 2 -b 16", "synth 1 sine 440 sine 1000");
    const std::vector<double> left = channelOf(soxDecode(longer), 2, 0);
    Recorder recorder;
    recorder.file.setValue(identified(longer));
    recorder.block();
    recorder.playActive.setValue(true);
    ASSERT_TRUE(blocksUntil([&] { recorder.block(); },
                            [&] { return recorder.state.value() == SoundfileRecordingEngine::playingBack; }));
    recorder.location.setValue(500.0);
    recorder.block();
    settle();
    recorder.left.clear();
    recorder.block();
    recorder.block();
    ASSERT_EQ(recorder.left.size(), 128u);
    for (std::size_t i = 0; i + copierDelay < 128; ++i)
        ASSERT_NEAR(recorder.left[copierDelay + i], left[22050 + i], 1e-4) << i;

    // No frames: play-back ends in the block it starts.
    const std::string empty = path("noframes.wav");
    testsupport::runPythonPeer("-c " +
                               shellQuoted("import sys, wave\n"
                                           "w = wave.open(sys.argv[1], 'wb')\n"
                                           "w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)\n"
                                           "w.writeframes(b'')\nw.close()") +
                               " " + shellQuoted(empty));
    Recorder nothing;
    nothing.file.setValue(identified(empty));
    nothing.block();
    nothing.playActive.setValue(true);
    ASSERT_TRUE(blocksUntil([&] { nothing.block(); }, [&] { return !nothing.playActive.value(); }, 2000));
    EXPECT_EQ(nothing.state.value(), SoundfileRecordingEngine::idle);
}

// Switching to play-back while recording (in one block) finishes the
// recording first: the file then holds every frame taken and plays them
// back.
TEST_F(SoundfileEnginesTest, PlayBackAfterRecordingPlaysTheRecording)
{
    startEngine(true);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const std::string native = path("roundtrip" + std::to_string(pass) + ".wav");
        Recorder recorder;
        recorder.file.setValue(forWriting(native, 44100.0, 2, sfFloat32));
        recorder.block();
        recorder.fileMode.setValue(SoundfileRecordingEngine::overwrite);
        recorder.recordActive.setValue(true);
        ASSERT_TRUE(
            blocksUntil([&] { recorder.block(); },
                        [&] { return recorder.state.value() == SoundfileRecordingEngine::recording; }));
        for (int i = 0; i < 100; ++i) {
            service();
            recorder.block();
        }
        const uint32_t taken = recorder.engine.framesRecorded();
        const auto start = uint64_t(recorder.recordingStartFrame);
        recorder.recordActive.setValue(false);
        recorder.playActive.setValue(true);
        recorder.block();
        EXPECT_NE(recorder.state.value(), SoundfileRecordingEngine::recording);
        EXPECT_TRUE(recorder.playActive.value());
        SoundfileStreamHandOver::waitUntilIdle();
        settle(300);
        EXPECT_EQ(soxFrameCount(native), taken);
        ASSERT_TRUE(
            blocksUntil([&] { recorder.block(); },
                        [&] { return recorder.state.value() == SoundfileRecordingEngine::playingBack; }));
        ASSERT_TRUE(blocksUntil([&] { recorder.block(); }, [&] { return !recorder.playActive.value(); }));
        EXPECT_EQ(recorder.state.value(), SoundfileRecordingEngine::idle);
        const std::size_t padded = (taken + 63) / 64 * 64;
        ASSERT_GE(recorder.left.size(), padded);
        const std::size_t lead = recorder.left.size() - padded;
        std::size_t wrong = 0;
        for (uint32_t i = 0; i + copierDelay < taken; ++i) {
            wrong += recorder.left[lead + copierDelay + i] != Recorder::inputLeft(start + i);
            wrong += recorder.right[lead + copierDelay + i] != Recorder::inputRight(start + i);
        }
        EXPECT_EQ(wrong, 0u);
        // Recording, finishing it, and play-back without the heap, once the
        // disk engine's arena has grown (the first pass).
        if (pass == 1) {
            EXPECT_EQ(recorder.heapOperations, 0);
        }
    }
}

// Shut-down straight after a patch let go of many streams (a document
// deleted with its players): the maker thread still frees the retired
// streams, and each, the last holder of its sound file, releases it into the
// disk engine's queues, so the engine's terminate must wait for the maker
// before it takes the queues apart. The maker is idle once terminate
// returns, and nothing touched a freed queue (which the sanitizer builds
// also watch; without the wait the maker may crash or hang on a freed
// queue's lock). The window is narrow, hence the rounds.
TEST_F(SoundfileEnginesTest, TerminateWaitsForTheMakerToFreeRetiredStreams)
{
    // Fewer than the maker's cells, so that none is freed on this thread.
    constexpr int streamCount = 400;
    startEngine(false);
    const std::string made = soxMake("made.wav", "-r 48000 -c 2 -b 24", "synth 1 sine 440 sine 1000");
    std::vector<std::string> copies;
    for (int i = 0; i < streamCount; ++i) {
        copies.push_back(path("copy" + std::to_string(i) + ".wav"));
        std::filesystem::copy_file(made, copies.back());
    }
    for (int round = 0; round < 20 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        if (!SoundfileEngine::isInitialised())
            startEngine(false);
        std::vector<Soundfile> files;
        for (const std::string& copy : copies)
            files.push_back(SoundfileEngine::soundfilePool().soundfile(
                PortableFilePath(copy, PortableFilePath::NATIVE_PATH)));
        ASSERT_TRUE(serviceUntil([&] {
            return std::none_of(files.begin(), files.end(),
                                [](const Soundfile& file) { return file.state() == Soundfile::sLoading; });
        }));
        std::vector<std::unique_ptr<InputSoundfileStream>> streams;
        for (const Soundfile& file : files) {
            ASSERT_EQ(file.state(), Soundfile::sReady);
            streams.push_back(InputSoundfileStream::create(file, SoundfileEngine::parameters(),
                                                           SoundfileEngine::scheduler(),
                                                           SoundfileEngine::audioPort(), true, false));
        }
        files.clear();
        // Their first prefetches under way, as in a playing patch.
        service();
        for (auto& stream : streams) {
            SoundfileStreamHandOver::retire(stream);
            ASSERT_EQ(stream, nullptr);
        }
        SoundfileEngine::terminate();
        EXPECT_TRUE(SoundfileStreamHandOver::isIdle());
    }
}

} // namespace
