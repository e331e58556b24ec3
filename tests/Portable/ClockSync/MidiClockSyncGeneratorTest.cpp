#include "Portable/ClockSync/MidiClockSyncGenerator.h"
#include "Portable/ClockSync/MidiSyncMessageScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

namespace {

struct SyncMessage
{
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    double time;
};

// Keeps what the generator hands on, as the output scheduler's sync stream
// would receive it.
class RecordingSyncStream : public MidiSyncMessageScheduler
{
public:
    void scheduleSyncMessage(uint8_t status, uint8_t data1, uint8_t data2, double time) override
    {
        messages.push_back({status, data1, data2, time});
    }

    std::vector<SyncMessage> messages;
};

constexpr double sampleRate = 44100.0;
constexpr double period = 64.0 / sampleRate;
constexpr double tolerance = 1e-9;

// Runs the generator as the audio thread does, one call per control period,
// over a transport that runs at the tempo while playing.
class GeneratorDriver
{
public:
    explicit GeneratorDriver(MidiClockSyncGenerator& generator) : generator_(generator) {}

    // Runs for seconds of periods; afterEachCall may change the transport.
    void run(double seconds, const std::function<void(GeneratorDriver&)>& afterEachCall = {})
    {
        const auto calls = static_cast<int>(std::lround(seconds / period));
        for (int i = 0; i < calls; ++i) {
            const double start = time;
            const double end = time + period;
            generator_.generate(playing, start, end, position, tempo);
            time = end;
            if (playing)
                position += period * tempo * 24.0 / 60.0;
            if (afterEachCall)
                afterEachCall(*this);
        }
    }

    MidiClockSyncGenerator& generator_;
    double time = 100.0;
    double position = 0.0;
    double tempo = 120.0;
    bool playing = false;
};

std::vector<SyncMessage> withStatus(const std::vector<SyncMessage>& messages, uint8_t status)
{
    std::vector<SyncMessage> found;
    for (const SyncMessage& m : messages)
        if (m.status == status)
            found.push_back(m);
    return found;
}

class MidiClockSyncGeneratorTest : public ::testing::Test
{
protected:
    // Enabled and settled: the stop that tells receivers to begin stopped has
    // been sent, and nothing else.
    void enableAndSettle()
    {
        generator_.setGenerating(true);
        driver_.run(0.06);
        ASSERT_EQ(stream_.messages.size(), 1u);
        ASSERT_EQ(stream_.messages[0].status, MidiClockSyncGenerator::STOP);
        ASSERT_EQ(generator_.state(), MidiClockSyncGenerator::STOPPED);
        stream_.messages.clear();
    }

    RecordingSyncStream stream_;
    MidiClockSyncGenerator generator_{&stream_};
    GeneratorDriver driver_{generator_};
};

TEST_F(MidiClockSyncGeneratorTest, NothingIsSentWhileDisabledAndTheFirstStopComesAfterFiftyMilliseconds)
{
    driver_.playing = true;
    driver_.run(0.2);
    EXPECT_TRUE(stream_.messages.empty());

    driver_.playing = false;
    generator_.setGenerating(true);
    const double enabledAt = driver_.time;
    driver_.run(0.049);
    EXPECT_TRUE(stream_.messages.empty()) << "receivers get time to settle";
    driver_.run(0.01);
    ASSERT_EQ(stream_.messages.size(), 1u);
    EXPECT_EQ(stream_.messages[0].status, MidiClockSyncGenerator::STOP);
    EXPECT_GE(driver_.time - enabledAt, 0.05);

    // Enabling again changes nothing; disabling and enabling starts over.
    generator_.setGenerating(true);
    EXPECT_EQ(generator_.state(), MidiClockSyncGenerator::STOPPED);
    generator_.setGenerating(false);
    generator_.setGenerating(true);
    EXPECT_EQ(generator_.state(), MidiClockSyncGenerator::JUST_ENABLED);
}

TEST_F(MidiClockSyncGeneratorTest, PlaybackFromTheStartSendsStartThenClocksAtTheTempo)
{
    enableAndSettle();
    driver_.playing = true;
    driver_.position = 0.0;
    const double playFrom = driver_.time;
    size_t mostInOneCall = 0;
    size_t before = 0;
    driver_.run(1.0, [&](GeneratorDriver&) {
        mostInOneCall = std::max(mostInOneCall, stream_.messages.size() - before);
        before = stream_.messages.size();
    });

    ASSERT_GE(stream_.messages.size(), 2u);
    EXPECT_EQ(stream_.messages[0].status, MidiClockSyncGenerator::START);
    const std::vector<SyncMessage> clocks =
        withStatus(stream_.messages, MidiClockSyncGenerator::TIMING_CLOCK);
    EXPECT_EQ(clocks.size() + 1, stream_.messages.size()) << "only start and clocks";
    // 48 clocks a second at 120 beats per minute, on the transport's grid.
    ASSERT_GE(clocks.size(), 47u);
    const double clockPeriod = 60.0 / (120.0 * 24.0);
    for (size_t k = 0; k < clocks.size(); ++k)
        EXPECT_NEAR(clocks[k].time, playFrom + double(k) * clockPeriod, tolerance) << k;
    EXPECT_NEAR(clocks[0].time - stream_.messages[0].time, MidiClockSyncGenerator::START_LEAD, tolerance);
    // 689 periods a second against 48 clocks: never more than one a call
    // (the first call also carries the start).
    EXPECT_LE(mostInOneCall, 2u);
    EXPECT_EQ(generator_.nextClock(), int64_t(clocks.size()));
}

// JACK reports no output latency of its own, so a clock may be due a little
// before a message could carry it; and a start that the patch applies takes
// effect after the period in which the generator first looks, so it first
// sees the transport one period past the song's start. Either way receivers
// get start and then the clocks from the song's start, never song position
// 1 and continue.
TEST_F(MidiClockSyncGeneratorTest, PlaybackFromTheStartSendsStartWhateverTheLatencyAndTheFirstPeriod)
{
    const double advance = period * 48.0;
    const struct
    {
        double audioLatency;
        double firstPosition;
        bool patternMode;
    } cases[] = {
        {0.0, 0.0, false},      {0.0, advance, false}, {0.005, advance, false},
        {0.02, advance, false}, {0.0, advance, true},  {0.0, 0.5 * advance, false},
    };
    const double clockPeriod = 60.0 / (120.0 * 24.0);
    for (const auto& c : cases) {
        RecordingSyncStream stream;
        MidiClockSyncGenerator generator(&stream);
        GeneratorDriver driver(generator);
        generator.setAudioOutputLatency(c.audioLatency);
        generator.setPatternMode(c.patternMode, 96);
        generator.setGenerating(true);
        driver.run(0.06);
        stream.messages.clear();
        driver.playing = true;
        driver.position = c.firstPosition;
        // When the transport was at the song's start.
        const double playFrom = driver.time - c.firstPosition * clockPeriod;
        driver.run(0.5);

        std::ostringstream what;
        what << "latency " << c.audioLatency << ", first seen at " << c.firstPosition
             << (c.patternMode ? ", pattern mode" : "");
        ASSERT_GE(stream.messages.size(), 20u) << what.str();
        EXPECT_EQ(stream.messages[0].status, MidiClockSyncGenerator::START) << what.str();
        const std::vector<SyncMessage> clocks =
            withStatus(stream.messages, MidiClockSyncGenerator::TIMING_CLOCK);
        EXPECT_EQ(clocks.size() + 1, stream.messages.size()) << what.str() << ": only start and clocks";
        for (size_t k = 0; k < clocks.size(); ++k)
            EXPECT_NEAR(clocks[k].time, playFrom + double(k) * clockPeriod, tolerance)
                << what.str() << ", " << k;
        EXPECT_LT(stream.messages[0].time, clocks[0].time) << what.str();
        EXPECT_EQ(generator.nextClock(), int64_t(clocks.size())) << what.str();
    }
}

// The sync offset moves the clock from the audio it counts: later when
// positive, earlier when negative, for receivers that take their time to
// answer. Ahead of the audio means before the period that carries it is
// heard, so a negative offset has only the audio's latency for room.
TEST_F(MidiClockSyncGeneratorTest, ANegativeOffsetSendsTheClockAheadWithinTheAudiosLatency)
{
    const double jackPeriod = 2048.0 / 48000.0;
    const struct
    {
        double audioLatency;
        double offset;
        double shift;
    } cases[] = {
        {jackPeriod, 0.0, 0.0},  {jackPeriod, 0.010, 0.010}, {jackPeriod, -0.035, -0.035},
        {0.020, -0.035, -0.020}, {0.0, -0.035, 0.0},         {0.0, 0.010, 0.010},
    };
    const double clockPeriod = 60.0 / (120.0 * 24.0);
    for (const auto& c : cases) {
        RecordingSyncStream stream;
        MidiClockSyncGenerator generator(&stream);
        GeneratorDriver driver(generator);
        generator.setAudioOutputLatency(c.audioLatency);
        generator.setSyncOffset(c.offset);
        generator.setGenerating(true);
        driver.run(0.06);
        driver.playing = true;
        const double playFrom = driver.time;
        driver.run(0.5);

        std::ostringstream what;
        what << "latency " << c.audioLatency << ", offset " << c.offset;
        const std::vector<SyncMessage> clocks =
            withStatus(stream.messages, MidiClockSyncGenerator::TIMING_CLOCK);
        ASSERT_GE(clocks.size(), 20u) << what.str();
        for (size_t k = 0; k < clocks.size(); ++k)
            EXPECT_NEAR(clocks[k].time, playFrom + double(k) * clockPeriod + c.shift, tolerance)
                << what.str() << ", clock " << k;
    }
}

TEST_F(MidiClockSyncGeneratorTest, StartingPastTheSongStartSendsSongPositionAndContinue)
{
    enableAndSettle();
    driver_.playing = true;
    driver_.position = 97.0;
    const double playFrom = driver_.time;
    driver_.run(0.3);

    ASSERT_GE(stream_.messages.size(), 4u);
    const SyncMessage& songPosition = stream_.messages[0];
    const SyncMessage& continueMessage = stream_.messages[1];
    const SyncMessage& firstClock = stream_.messages[2];
    EXPECT_EQ(songPosition.status, MidiClockSyncGenerator::SONG_POSITION);
    EXPECT_EQ(songPosition.data1, 17) << "clock 102 is MIDI beat 17";
    EXPECT_EQ(songPosition.data2, 0);
    EXPECT_EQ(continueMessage.status, MidiClockSyncGenerator::CONTINUE);
    EXPECT_NEAR(continueMessage.time - songPosition.time, MidiClockSyncGenerator::CONTINUE_DELAY, tolerance);
    EXPECT_EQ(firstClock.status, MidiClockSyncGenerator::TIMING_CLOCK);
    EXPECT_NEAR(firstClock.time - songPosition.time, MidiClockSyncGenerator::START_LEAD, tolerance);
    // The first clock falls where the transport reaches clock 102.
    const double clockPeriod = 60.0 / (120.0 * 24.0);
    EXPECT_NEAR(97.0 + (firstClock.time - playFrom) / clockPeriod, 102.0, 1e-6);
    EXPECT_EQ(withStatus(stream_.messages, MidiClockSyncGenerator::START).size(), 0u);
    const std::vector<SyncMessage> clocks =
        withStatus(stream_.messages, MidiClockSyncGenerator::TIMING_CLOCK);
    for (size_t k = 1; k < clocks.size(); ++k)
        EXPECT_NEAR(clocks[k].time - clocks[k - 1].time, clockPeriod, tolerance);
    EXPECT_EQ(generator_.nextClock(), 102 + int64_t(clocks.size()));
}

// The start clock is the first whole clock on a MIDI beat (a multiple of 6)
// at or after where the transport is when the earliest message can leave: the
// block's audio is heard 20 ms (the audio output latency) after it is
// computed, and a message may leave 1 ms before its time and needs 2.28 ms
// ahead of its clock, so the search starts 0.8986 clocks (at 120 beats per
// minute) before the transport's position.
TEST_F(MidiClockSyncGeneratorTest, TheStartGoesToTheNextBeatAfterTheTransport)
{
    const double searchLead = 48.0 * (0.02 + 0.001 - MidiClockSyncGenerator::START_LEAD);
    const struct
    {
        double searchPosition;
        int expectedBeat; // -1: start from the song's beginning
    } cases[] = {{-5.0, -1},  {0.0, -1},   {0.5, 1},     {6.0, 1},      {6.01, 2},
                 {96.01, 17}, {102.0, 17}, {102.01, 18}, {5999.5, 1000}};
    for (const auto& c : cases) {
        RecordingSyncStream stream;
        MidiClockSyncGenerator generator(&stream);
        GeneratorDriver driver(generator);
        generator.setGenerating(true);
        driver.run(0.06);
        stream.messages.clear();
        driver.playing = true;
        driver.position = c.searchPosition + searchLead;
        driver.run(0.4);
        ASSERT_FALSE(stream.messages.empty()) << c.searchPosition;
        const SyncMessage& first = stream.messages[0];
        if (c.expectedBeat < 0) {
            EXPECT_EQ(first.status, MidiClockSyncGenerator::START) << c.searchPosition;
        } else {
            ASSERT_EQ(first.status, MidiClockSyncGenerator::SONG_POSITION) << c.searchPosition;
            EXPECT_EQ(first.data1 + 128 * first.data2, c.expectedBeat) << c.searchPosition;
        }
    }
}

TEST_F(MidiClockSyncGeneratorTest, PatternModeStartsOnAPatternBoundaryWithStart)
{
    generator_.setPatternMode(true, MidiClockSyncGenerator::patternLengthInClocks(4, 4, 1));
    enableAndSettle();
    driver_.playing = true;
    driver_.position = 100.0;
    double positionAtStart = -1.0;
    driver_.run(2.5, [&](GeneratorDriver& d) {
        if (positionAtStart < 0.0 && !stream_.messages.empty())
            positionAtStart = d.position;
    });
    ASSERT_FALSE(stream_.messages.empty());
    EXPECT_EQ(stream_.messages[0].status, MidiClockSyncGenerator::START);
    EXPECT_TRUE(withStatus(stream_.messages, MidiClockSyncGenerator::SONG_POSITION).empty());
    // Started in the period in which the transport reached clock 192.
    EXPECT_NEAR(positionAtStart, 192.0, 0.2);
    EXPECT_EQ(generator_.nextClock(), 192 + int64_t(withStatus(stream_.messages, 0xF8).size()));
}

TEST_F(MidiClockSyncGeneratorTest, AJumpStopsAndRestartsAtTheNewPlace)
{
    enableAndSettle();
    driver_.playing = true;
    driver_.run(0.5);
    stream_.messages.clear();

    driver_.position = 300.0;
    const double jumpedAt = driver_.time;
    driver_.run(0.2);
    ASSERT_GE(stream_.messages.size(), 4u);
    EXPECT_EQ(stream_.messages[0].status, MidiClockSyncGenerator::STOP);
    EXPECT_EQ(stream_.messages[1].status, MidiClockSyncGenerator::SONG_POSITION);
    EXPECT_EQ(stream_.messages[2].status, MidiClockSyncGenerator::CONTINUE);
    EXPECT_EQ(stream_.messages[3].status, MidiClockSyncGenerator::TIMING_CLOCK);
    // Song position names the beat whose first clock comes next, and that
    // clock falls where the transport reaches it.
    const int beat = stream_.messages[1].data1 + 128 * stream_.messages[1].data2;
    EXPECT_GE(beat * 6, 300);
    EXPECT_LT(beat * 6, 312);
    const double clockPeriod = 60.0 / (120.0 * 24.0);
    EXPECT_NEAR(300.0 + (stream_.messages[3].time - jumpedAt) / clockPeriod, beat * 6.0, 1e-6);

    // A step of less than a clock is not a jump.
    stream_.messages.clear();
    driver_.position += 0.5;
    driver_.run(0.1);
    EXPECT_TRUE(withStatus(stream_.messages, MidiClockSyncGenerator::STOP).empty());
}

TEST_F(MidiClockSyncGeneratorTest, StoppingTheTransportSendsStop)
{
    enableAndSettle();
    driver_.playing = true;
    driver_.run(0.3);
    const double lastClock = stream_.messages.back().time;
    stream_.messages.clear();
    driver_.playing = false;
    driver_.run(0.3);
    ASSERT_EQ(stream_.messages.size(), 1u);
    EXPECT_EQ(stream_.messages[0].status, MidiClockSyncGenerator::STOP);
    EXPECT_NEAR(stream_.messages[0].time - lastClock, MidiClockSyncGenerator::MESSAGE_SPACING, tolerance);
}

// A long random session (plays, stops, jumps, tempo changes, latencies and
// offsets): the stream always obeys MIDI's rules and the spacing.
TEST_F(MidiClockSyncGeneratorTest, ARandomSessionKeepsMidiOrderAndSpacing)
{
    std::mt19937 random(7);
    generator_.setMidiOutputLatency(0.004);
    generator_.setSyncOffset(0.003);
    generator_.setGenerating(true);
    driver_.run(20.0, [&](GeneratorDriver& d) {
        switch (random() % 400) {
        case 0:
            d.playing = !d.playing;
            break;
        case 1:
            d.position = double(random() % 2000);
            break;
        case 2:
            d.tempo = 40.0 + double(random() % 200);
            break;
        case 3:
            d.position += 0.5;
            break;
        default:
            break;
        }
    });

    const std::vector<SyncMessage>& m = stream_.messages;
    ASSERT_GT(withStatus(m, MidiClockSyncGenerator::TIMING_CLOCK).size(), 200u);
    bool running = false;
    for (size_t i = 0; i < m.size(); ++i) {
        if (i > 0) {
            const double gap = m[i].time - m[i - 1].time;
            if (m[i].status == MidiClockSyncGenerator::CONTINUE) {
                ASSERT_EQ(m[i - 1].status, MidiClockSyncGenerator::SONG_POSITION) << i;
                EXPECT_NEAR(gap, MidiClockSyncGenerator::CONTINUE_DELAY, tolerance) << i;
            } else {
                EXPECT_GE(gap, MidiClockSyncGenerator::MESSAGE_SPACING - tolerance) << i;
            }
        }
        switch (m[i].status) {
        case MidiClockSyncGenerator::START:
        case MidiClockSyncGenerator::CONTINUE:
            EXPECT_FALSE(running) << "started twice without a stop at " << i;
            running = true;
            break;
        case MidiClockSyncGenerator::STOP:
            running = false;
            break;
        case MidiClockSyncGenerator::TIMING_CLOCK:
            EXPECT_TRUE(running) << "a clock outside a run at " << i;
            break;
        case MidiClockSyncGenerator::SONG_POSITION:
            EXPECT_FALSE(running) << "song position while running at " << i;
            ASSERT_LT(i + 1, m.size());
            EXPECT_EQ(m[i + 1].status, MidiClockSyncGenerator::CONTINUE);
            break;
        default:
            ADD_FAILURE() << "unexpected status " << int(m[i].status);
        }
    }
}

TEST(MidiClockSyncGeneratorPatternTest, PatternLengthsAreComputedInIntegersDivisionFirst)
{
    EXPECT_EQ(MidiClockSyncGenerator::patternLengthInClocks(4, 4, 1), 96);
    EXPECT_EQ(MidiClockSyncGenerator::patternLengthInClocks(6, 8, 2), 144);
    EXPECT_EQ(MidiClockSyncGenerator::patternLengthInClocks(1, 5, 1), 19);
    EXPECT_EQ(MidiClockSyncGenerator::patternLengthInClocks(1, 32, 1), 3);
    EXPECT_EQ(MidiClockSyncGenerator::patternLengthInClocks(1024, 1, 1024), 96 * 1024 * 1024);
}

TEST(MidiClockSyncGeneratorDeathTest, AnEmptyPatternIsAProgrammingError)
{
    RecordingSyncStream stream;
    MidiClockSyncGenerator generator(&stream);
    EXPECT_DEATH(generator.setPatternMode(true, 0), "midiClockCount > 0");
}

} // namespace
