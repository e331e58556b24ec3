// The per-block event buffer and the cyclic step inserter: steps landing on
// the samples at which the clock reaches them, once each, across blocks of
// any length and across cycle ends; a full buffer; and clocks and patterns
// that give nothing to step by, which must end rather than spin.

#include "Portable/PatchCore/PatternEventBuffer.h"
#include "Portable/PatchCore/PatternEventInserters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

} // namespace
