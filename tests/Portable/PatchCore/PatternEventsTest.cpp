// The per-block event buffer and the cyclic step inserter: steps landing on
// the samples at which the clock reaches them, once each, across blocks of
// any length and across cycle ends; a full buffer; and clocks and patterns
// that give nothing to step by, which must end rather than spin.

#include "Portable/PatchCore/PatternEventBuffer.h"
#include "Portable/PatchCore/PatternEventInserters.h"

#include "PatternTestSupport.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

struct PlacedStep
{
    int64_t sample;
    int32_t step;
};

// Plays a cycle of duration ticks in steps of stepLength against a clock at
// ticksPerSample from position 0, in blocks of the given lengths, as a
// contraption does: the position moves on by frames x ticks per sample after
// each block. Answers each step event at its sample from the start.
std::vector<PlacedStep> play(int64_t frames, const std::vector<int32_t>& lengths, double duration,
                             double stepLength, double ticksPerSample, double start = 0.0)
{
    std::vector<PlacedStep> placed;
    double position = start;
    int64_t frame = 0;
    for (std::size_t b = 0; frame < frames; ++b) {
        const int32_t n = lengths[b % lengths.size()];
        PatternEventBuffer buffer;
        PatternStepInserter inserter{buffer, stepLength, 7};
        insertPatternEvents(n, inserter, position, 0.0, duration, ticksPerSample, 1.0 / ticksPerSample);
        for (const PatternEventBuffer::Event& event : buffer) {
            EXPECT_EQ(event.type, PatternEventBuffer::stepEventType);
            EXPECT_EQ(event.value, 7);
            EXPECT_GE(event.sampleOffset, 0);
            EXPECT_LT(event.sampleOffset, n);
            placed.push_back({frame + event.sampleOffset, event.stepIndex});
        }
        position += n * ticksPerSample;
        frame += n;
    }
    return placed;
}

TEST(PatternEventBuffer, KeepsEventsSortedAndEqualOffsetsInInsertionOrder)
{
    PatternEventBuffer buffer;
    const int16_t offsets[] = {5, 2, 5, 0, 9, 2, 5};
    for (int32_t i = 0; i < 7; ++i)
        buffer.insert(offsets[i], 3).stepIndex = i;
    ASSERT_EQ(buffer.count(), 7);
    const int32_t expected[] = {3, 1, 5, 0, 2, 6, 4};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(buffer[i].stepIndex, expected[i]) << i;
    buffer.trim(2);
    EXPECT_EQ(buffer.count(), 2);
    buffer.trim(5);
    EXPECT_EQ(buffer.count(), 2);
}

TEST(PatternStepInserter, StepsLandWhereTheClockReachesThemOnceEach)
{
    // 120 BPM at 44.1 kHz: 918.75 samples per tick, a 1/16 step (6 ticks)
    // every 5512.5 samples, a 192-tick cycle of 32 steps. Step k of cycle c
    // starts at (192 c + 6 k) x 918.75 samples; the clock's position is a
    // sum of block steps, so a start on a whole sample may land one off.
    const double ticksPerSample = 120.0 * 0.4 / 44100.0;
    for (const std::vector<int32_t>& lengths :
         {std::vector<int32_t>{64}, std::vector<int32_t>{23, 5, 64, 1}, std::vector<int32_t>{512}}) {
        const std::vector<PlacedStep> placed = play(3 * 176400 + 100, lengths, 192.0, 6.0, ticksPerSample);
        ASSERT_EQ(placed.size(), 3u * 32u + 1u);
        for (std::size_t j = 0; j < placed.size(); ++j) {
            EXPECT_EQ(placed[j].step, static_cast<int32_t>(j % 32)) << j;
            const double exact = static_cast<double>(j) * 6.0 / ticksPerSample;
            EXPECT_LE(std::fabs(static_cast<double>(placed[j].sample) - std::floor(exact)), 1.0) << j;
        }
    }
}

TEST(PatternStepInserter, StepsOnBlockBoundariesBelongToTheLaterBlock)
{
    // 8 samples per tick exactly, so nothing rounds: a 6-tick step is 48
    // samples, and blocks of 48 start on steps.
    const std::vector<PlacedStep> placed = play(480, {48}, 24.0, 6.0, 0.125);
    ASSERT_EQ(placed.size(), 10u);
    for (std::size_t j = 0; j < placed.size(); ++j) {
        EXPECT_EQ(placed[j].sample, static_cast<int64_t>(48 * j));
        EXPECT_EQ(placed[j].step, static_cast<int32_t>(j % 4));
    }
}

// The chunk lengths of callbacks of callback frames cut at 64-frame
// control periods, as the engine cuts them, for frames in all.
std::vector<int32_t> engineChunks(int32_t callback, int64_t frames)
{
    std::vector<int32_t> chunks;
    int32_t leftInPeriod = 0;
    for (int64_t done = 0; done < frames; done += callback)
        for (int32_t remaining = callback; remaining > 0;) {
            if (leftInPeriod == 0)
                leftInPeriod = 64;
            const int32_t n = std::min(remaining, leftInPeriod);
            chunks.push_back(n);
            remaining -= n;
            leftInPeriod -= n;
        }
    return chunks;
}

TEST(PatternStepInserter, EveryStepOnceOnItsSampleWhateverTheBlocks)
{
    // 120 BPM at 48 and 96 kHz: a 1.5-tick step lasts 1500 or 3000 whole
    // samples, a 12-tick cycle 8 steps, and ticks per sample (0.001,
    // 0.0005) are not exact in binary, so the clock's sums of block steps
    // stand a hair off the steps that start blocks and cycles.
    for (const int32_t rate : {48000, 96000}) {
        const double ticksPerSample = 120.0 * 0.4 / rate;
        const int64_t stepSamples = rate / 32;
        for (const int32_t callback : {17, 64, 100, 441, 480, 500, 882, 1000, 1024}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, callbacks of " + std::to_string(callback));
            const int64_t frames = 40 * stepSamples + 10;
            const std::vector<PlacedStep> placed =
                play(frames, engineChunks(callback, frames), 12.0, 1.5, ticksPerSample);
            ASSERT_EQ(placed.size(), 41u);
            for (std::size_t j = 0; j < placed.size(); ++j) {
                EXPECT_EQ(placed[j].sample, static_cast<int64_t>(j) * stepSamples) << j;
                EXPECT_EQ(placed[j].step, static_cast<int32_t>(j % 8)) << j;
            }
        }
    }
}

TEST(PatternStepInserter, ANewCycleStartsInsideTheBlockAfterTheOldOnesSteps)
{
    // From 185 ticks, 8 samples per tick: step 31 (186) at 8, the new cycle's
    // step 0 at 56 and step 1 at 104, all in one block of 200.
    PatternEventBuffer buffer;
    PatternStepInserter inserter{buffer, 6.0, 0};
    insertPatternEvents(200, inserter, 185.0, 0.0, 192.0, 0.125, 8.0);
    ASSERT_EQ(buffer.count(), 4);
    const int32_t steps[] = {31, 0, 1, 2};
    const int32_t offsets[] = {8, 56, 104, 152};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(buffer[i].stepIndex, steps[i]);
        EXPECT_EQ(buffer[i].sampleOffset, offsets[i]);
    }
}

TEST(PatternStepInserter, AFullBufferDropsTheRestOfTheBlock)
{
    // 1000 steps to a tick at 8 samples per tick: far more than 256 per block.
    PatternEventBuffer buffer;
    PatternStepInserter inserter{buffer, 0.001, 0};
    insertPatternEvents(64, inserter, 0.0, 0.0, 192.0, 0.125, 8.0);
    ASSERT_EQ(buffer.count(), PatternEventBuffer::MAX_EVENTS);
    for (int32_t i = 0; i < buffer.count(); ++i) {
        EXPECT_EQ(buffer[i].stepIndex, i);
        if (i > 0) {
            EXPECT_GE(buffer[i].sampleOffset, buffer[i - 1].sampleOffset);
        }
    }
}

TEST(PatternStepInserter, ClocksAndPatternsWithNothingToStepByInsertNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* what;
        double position, duration, stepLength, ticksPerSample, samplesPerTick;
    } cases[] = {
        {"tempo 0", 0.0, 192.0, 6.0, 0.0, 0.0},
        {"samples per tick 0", 0.0, 192.0, 6.0, 0.001, 0.0},
        {"duration 0", 0.0, 0.0, 6.0, 0.001, 1000.0},
        {"negative duration", 10.0, -192.0, 6.0, 0.001, 1000.0},
        {"step length 0", 0.0, 192.0, 0.0, 0.001, 1000.0},
        {"negative step length", 0.0, 192.0, -6.0, 0.001, 1000.0},
        {"position not a number", nan, 192.0, 6.0, 0.001, 1000.0},
        {"infinite position", inf, 192.0, 6.0, 0.001, 1000.0},
        {"infinite duration", 0.0, inf, 6.0, 0.001, 1000.0},
        {"too many steps", 0.0, 1e12, 1e-6, 0.001, 1000.0},
    };
    for (const auto& c : cases) {
        PatternEventBuffer buffer;
        PatternStepInserter inserter{buffer, c.stepLength, 0};
        insertPatternEvents(64, inserter, c.position, 0.0, c.duration, c.ticksPerSample, c.samplesPerTick);
        EXPECT_EQ(buffer.count(), 0) << c.what;
    }
}

TEST(PatternStepInserter, CyclesShorterThanASampleStillEnd)
{
    // A cycle of a thousandth of a tick at 8 samples per tick: 125 cycles
    // to a sample. Each sample still gets at most what the buffer holds, and
    // the block ends.
    PatternEventBuffer buffer;
    PatternStepInserter inserter{buffer, 0.001, 0};
    insertPatternEvents(64, inserter, 0.0, 0.0, 0.001, 0.125, 8.0);
    EXPECT_GT(buffer.count(), 0);
    EXPECT_LE(buffer.count(), PatternEventBuffer::MAX_EVENTS);
    for (const PatternEventBuffer::Event& event : buffer) {
        EXPECT_EQ(event.stepIndex, 0);
        EXPECT_LT(event.sampleOffset, 64);
    }
}

// ---- The cycle walker, bar lines and drum triggers ----------------------------

TEST(PatternCycleWalker, ACycleStartingAtTheBlockMarksOffsetZeroOnly)
{
    PatternEventBuffer buffer;
    std::vector<PatternCycleSpan> spans;
    walkPatternCycle(64, buffer, [&](const PatternCycleSpan& span) { spans.push_back(span); }, 0.0, 0.0, 192.0,
                     0.125, 8.0);
    ASSERT_EQ(buffer.count(), 1);
    EXPECT_EQ(buffer[0].type, PatternEventKind::cycleStart);
    EXPECT_EQ(buffer[0].sampleOffset, 0);
    // The new cycle's span holds the block's 8 ticks from its start; the
    // cycle before reaches only within the tolerance of the block's start.
    ASSERT_FALSE(spans.empty());
    const PatternCycleSpan& span = spans.back();
    EXPECT_NEAR(span.from, 0.0, 1e-6);
    EXPECT_NEAR(span.to, 8.0, 1e-6);
    EXPECT_TRUE(span.holds(0.0));
    EXPECT_FALSE(span.holds(8.0)) << "the next block's first moment";
    EXPECT_EQ(span.offsetOf(0.0), 0);
    EXPECT_EQ(span.offsetOf(7.99), 63);
    for (std::size_t i = 0; i + 1 < spans.size(); ++i)
        EXPECT_GT(spans[i].from, 192.0 - 1e-6);
}

TEST(PatternCycleWalker, ACycleEndInsideTheBlockSharesItsSample)
{
    // 8 samples per tick, 1.3 ticks before the end of a 192-tick cycle: the
    // cycle ends 10.4 samples in, within sample 10.
    PatternEventBuffer buffer;
    std::vector<PatternCycleSpan> spans;
    walkPatternCycle(64, buffer, [&](const PatternCycleSpan& span) { spans.push_back(span); }, 192.0 - 1.3, 0.0,
                     192.0, 0.125, 8.0);
    ASSERT_EQ(buffer.count(), 1);
    EXPECT_EQ(buffer[0].type, PatternEventKind::cycleStart);
    EXPECT_EQ(buffer[0].sampleOffset, 10);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_NEAR(spans[0].from, 190.7, 1e-6);
    EXPECT_NEAR(spans[0].to, 198.7, 1e-6);
    EXPECT_NEAR(spans[1].from, -1.3, 1e-6);
    EXPECT_NEAR(spans[1].to, 6.7, 1e-6);
    // The old cycle's last moments and the new one's time 0 fall on sample 10.
    EXPECT_EQ(spans[0].offsetOf(191.99), 10);
    EXPECT_EQ(spans[1].offsetOf(0.0), 10);
    EXPECT_EQ(spans[1].offsetOf(0.1), 11);
    EXPECT_FALSE(spans[0].holds(190.0));
    EXPECT_FALSE(spans[1].holds(6.7));
}

TEST(PatternCycleWalker, PositionsAndRatesWithoutACycleWalkNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[][4] = {
        // position, duration, ticks per sample, samples per tick
        {0.0, 0.0, 0.125, 8.0}, {0.0, -5.0, 0.125, 8.0}, {nan, 192.0, 0.125, 8.0},
        {0.0, 192.0, 0.0, 0.0}, {0.0, std::numeric_limits<double>::infinity(), 0.125, 8.0},
    };
    for (const auto& c : cases) {
        PatternEventBuffer buffer;
        int32_t calls = 0;
        walkPatternCycle(64, buffer, [&](const PatternCycleSpan&) { ++calls; }, c[0], 0.0, c[1], c[2], c[3]);
        EXPECT_EQ(buffer.count(), 0);
        EXPECT_EQ(calls, 0);
    }
}

// Plays a walker with the given inserter over frames samples in blocks of
// the given lengths from position 0, as a contraption does, and answers
// every event's kind, channel and payload at its absolute sample.
struct PlacedEvent
{
    int64_t sample;
    uint8_t kind;
    uint8_t channel;
    int32_t payload;
    friend bool operator==(const PlacedEvent&, const PlacedEvent&) = default;
};

template <class MakeInserter>
std::vector<PlacedEvent> walk(int64_t frames, const std::vector<int32_t>& lengths, double duration,
                              double samplesPerTick, MakeInserter&& makeInserter)
{
    std::vector<PlacedEvent> placed;
    double position = 0.0;
    int64_t frame = 0;
    for (std::size_t b = 0; frame < frames; ++b) {
        const int32_t n = lengths[b % lengths.size()];
        PatternEventBuffer buffer;
        auto inserter = makeInserter(buffer);
        walkPatternCycle(n, buffer, inserter, position, 0.0, duration, 1.0 / samplesPerTick, samplesPerTick);
        for (const PatternEventBuffer::Event& event : buffer)
            if (frame + event.sampleOffset < frames)
                placed.push_back({frame + event.sampleOffset, event.type, event.value, event.stepIndex});
        position += n / samplesPerTick;
        frame += n;
    }
    return placed;
}

class BarLines : public ::testing::Test
{
protected:
    std::vector<PlacedEvent> play(const TimeSignatureTimepoints& list, double duration, int64_t frames)
    {
        return walk(frames, {64, 13, 50}, duration, 8.0,
                    [&](PatternEventBuffer& buffer) { return BarLineInserter{buffer, &list}; });
    }

    patchtest::MusicalPools pools_;
};

TEST_F(BarLines, OnePerBarAfterTheCycleStartAndAtEachChange)
{
    // 8 samples per tick. Two bars of 4/4: the bar line at 96 ticks, none
    // at 0 besides the cycle start.
    TimeSignatureTimepoints common;
    common.insertTimepointUnnotified(TimeSignatureTimepoint{0.0, pools_.signatures.timeSignature(4, 4)});
    const std::vector<PlacedEvent> twoBars = play(common, 192.0, 2 * 192 * 8);
    const std::vector<PlacedEvent> expected = {{0, PatternEventKind::cycleStart, 0, 0},
                                               {96 * 8, PatternEventKind::barLine, 0, 0},
                                               {192 * 8, PatternEventKind::cycleStart, 0, 0},
                                               {288 * 8, PatternEventKind::barLine, 0, 0}};
    EXPECT_EQ(twoBars, expected);

    // 2/4 from 144 in a 288-tick cycle: the change is a bar line of its own,
    // then every 48 ticks up to the cycle's end.
    TimeSignatureTimepoints changing;
    changing.insertTimepointUnnotified(TimeSignatureTimepoint{0.0, pools_.signatures.timeSignature(4, 4)});
    changing.insertTimepointUnnotified(TimeSignatureTimepoint{144.0, pools_.signatures.timeSignature(2, 4)});
    std::vector<int64_t> bars;
    for (const PlacedEvent& event : play(changing, 288.0, 288 * 8 + 300))
        if (event.kind == PatternEventKind::barLine)
            bars.push_back(event.sample / 8);
    EXPECT_EQ(bars, (std::vector<int64_t>{96, 144, 192, 240}));

    TimeSignatureTimepoints empty;
    EXPECT_EQ(play(empty, 192.0, 192 * 8).size(), 1u) << "the cycle start only";
}

TEST(DrumTriggers, HitsWithTheirFadesAndTheNearestHitWithoutRoom)
{
    // 8 samples per tick: a hit at 48 ticks is on sample 384; with a fade of
    // 220 samples the fade starts on sample 164.
    TriggerTimepoints lane;
    lane.insertTimepointUnnotified(TriggerTimepoint{48.0, Trigger{}});
    const auto run = [&](double position, int32_t n, int32_t& nearest) {
        PatternEventBuffer buffer;
        DrumTriggerInserter hits(buffer, &lane, 5, 220);
        walkPatternCycle(n, buffer, hits, position, 0.0, 192.0, 0.125, 8.0);
        nearest = hits.nearestHit;
        std::vector<PlacedEvent> events;
        for (const PatternEventBuffer::Event& event : buffer)
            if (event.type != PatternEventKind::cycleStart)
                events.push_back({event.sampleOffset, event.type, event.value, event.stepIndex});
        return events;
    };
    int32_t nearest = 0;
    EXPECT_EQ(run(0.0, 512, nearest), (std::vector<PlacedEvent>{{164, PatternEventKind::fadeBeforeHit, 5, 0},
                                                                {384, PatternEventKind::trigger, 5, 0}}));
    EXPECT_EQ(nearest, 440) << "two fades: nothing near";

    // From 40 ticks the hit is 64 samples away: no room for a fade.
    EXPECT_EQ(run(40.0, 128, nearest), (std::vector<PlacedEvent>{{64, PatternEventKind::trigger, 5, 0}}));
    EXPECT_EQ(nearest, 64);
    // From 30 ticks it lies 144 samples on, past the block, still too near.
    EXPECT_TRUE(run(30.0, 64, nearest).empty());
    EXPECT_EQ(nearest, 144);
}

TEST(DrumTriggers, TheFirstHitOfTheNextCycleGetsItsFadeInTime)
{
    // A hit at 0 of a 192-tick cycle: its fade starts 220 samples before
    // the cycle ends (sample 1536 - 220), whichever block holds that, once.
    TriggerTimepoints lane;
    lane.insertTimepointUnnotified(TriggerTimepoint{0.0, Trigger{}});
    lane.insertTimepointUnnotified(TriggerTimepoint{96.0, Trigger{}});
    const std::vector<PlacedEvent> events =
        walk(2 * 1536 + 10, {64, 7, 100}, 192.0, 8.0,
             [&](PatternEventBuffer& buffer) { return DrumTriggerInserter(buffer, &lane, 2, 220); });
    std::vector<PlacedEvent> expected;
    for (int64_t cycle = 0; cycle < 3; ++cycle) {
        expected.push_back({cycle * 1536, PatternEventKind::cycleStart, 0, 0});
        expected.push_back({cycle * 1536, PatternEventKind::trigger, 2, 0});
        if (cycle == 2)
            break;
        expected.push_back({cycle * 1536 + 768 - 220, PatternEventKind::fadeBeforeHit, 2, 1});
        expected.push_back({cycle * 1536 + 768, PatternEventKind::trigger, 2, 1});
        expected.push_back({cycle * 1536 + 1536 - 220, PatternEventKind::fadeBeforeHit, 2, 0});
    }
    EXPECT_EQ(events, expected);
}

} // namespace
