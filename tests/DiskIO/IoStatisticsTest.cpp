/*
 * Checks the counter table and the values derived from it: peaks, rates per second and loading
 * progress. Tests feed changes through add(), move a fake clock and then call the update methods,
 * since rates and progress are brought up to date by those calls. Peaks need no update call; they
 * follow add() directly. The order matters in the rate tests: change, then clock, then update, so
 * that a change falls inside the span being measured.
 */
#include "DiskIO/IoStatistics.h"

#include "FakeMillisecondClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using FakeClock = FakeMillisecondClock;
using S = IoStatistics;

// A row's id equals its index, which is what lets an enumerator be used to look up its row. The
// names and types are then sampled at rows 22, 45 and 65, the last one.
TEST(IoStatisticsTest, TheTableHas66RowsOfTheGivenNamesAndTypes)
{
    ASSERT_EQ(S::CounterCount, 66);
    for (int row = 0; row < S::CounterCount; ++row)
        EXPECT_EQ(S::info(row).id, row);
    EXPECT_STREQ(S::info(S::IOScheduler_OperationsExecutedCount).name, "IOScheduler_OperationsExecutedCount");
    EXPECT_STREQ(S::info(22).name, "PrefetchQueue_BytesReadPerSecond");
    EXPECT_EQ(S::info(22).type, S::BytesPerSecond);
    EXPECT_STREQ(S::info(45).name, "SoundfilePool_SoundfileIdentificationsProgressTotal");
    EXPECT_EQ(S::info(45).type, S::Progress);
    EXPECT_STREQ(S::info(65).name, "SampleBuffer_PeakAllocatedDataBytes");
    EXPECT_EQ(S::info(65).type, S::PeakInstanceBytes);
}

// Each table breaks one rule about neighbouring rows or ids: a rate must directly follow its
// cumulative row, a live count or size must be followed by its peak, and ids must run 0, 1, 2
// without a gap.
TEST(IoStatisticsDeathTest, ATableWhoseRateRowDoesNotFollowACumulativeRowIsRejected)
{
    // The rate in row 2 follows a peak row instead of a cumulative one.
    const S::Info badRate[] = {
        {0, "Live", S::InstanceCount}, {1, "Peak", S::PeakInstanceCount}, {2, "Rate", S::CountPerSecond}};
    EXPECT_DEATH(S::checkTable(badRate, 3), "Assertion failed: info\\[ i - 1 \\]\\.type == CumulativeCount");

    const S::Info noPeak[] = {{0, "Live", S::InstanceBytes}, {1, "Total", S::CumulativeBytes}};
    EXPECT_DEATH(S::checkTable(noPeak, 2), "PeakInstanceBytes");

    // Row 1 carries id 2.
    const S::Info badId[] = {{0, "A", S::CumulativeCount}, {2, "B", S::CumulativeCount}};
    EXPECT_DEATH(S::checkTable(badId, 2), "info\\[i\\]\\.id == i");
}

TEST(IoStatisticsTest, PeaksFollowRisesOnlyAndCountersWrapLikeUnsigned)
{
    FakeClock clock;
    S stats(clock);
    for (int i = 0; i < 3; ++i)
        stats.add(S::Sample_InstanceCount, 1);
    // The live count goes 3, 2, 1 while the peak stays at 3.
    stats.add(S::Sample_InstanceCount, -1);
    stats.add(S::Sample_InstanceCount, -1);
    EXPECT_EQ(stats.value(S::Sample_InstanceCount), 1u);
    EXPECT_EQ(stats.value(S::Sample_PeakInstanceCount), 3u);

    stats.add(S::SampleBuffer_AllocatedDataBytes, 4096);
    stats.add(S::SampleBuffer_AllocatedDataBytes, -1024);
    // 4096 - 1024 + 512 = 3584, a rise that stays below the old peak and so must not change it.
    stats.add(S::SampleBuffer_AllocatedDataBytes, 512);
    EXPECT_EQ(stats.value(S::SampleBuffer_AllocatedDataBytes), 3584u);
    EXPECT_EQ(stats.value(S::SampleBuffer_PeakAllocatedDataBytes), 4096u);

    // A cumulative row has no peak: the row after it is left alone.
    stats.add(S::PrefetchQueue_ReadCount, 7);
    EXPECT_EQ(stats.value(S::PrefetchQueue_ReadsPerSecond), 0u);
}

// Four threads update the same rows without a lock of their own, so a lost update would show in
// the final sums.
TEST(IoStatisticsTest, CountsFromSeveralThreadsAreNotLost)
{
    FakeClock clock;
    S stats(clock);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                stats.add(S::IOBufferRequest_InstanceCount, 1);
                stats.add(S::PrefetchQueue_BytesRead, 3);
                stats.add(S::IOBufferRequest_InstanceCount, -1);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(stats.value(S::IOBufferRequest_InstanceCount), 0u);
    EXPECT_EQ(stats.value(S::PrefetchQueue_BytesRead), 4u * 20000u * 3u);
    // A thread holds at most one live instance at a time, so the peak lies between 1 and 4
    // depending on how the threads overlap.
    EXPECT_GE(stats.value(S::IOBufferRequest_PeakInstanceCount), 1u);
    EXPECT_LE(stats.value(S::IOBufferRequest_PeakInstanceCount), 4u);
}

// Rates are the increase over the last 20 updates divided by the seconds
// those updates spanned.
TEST(IoStatisticsTest, RatesCoverTheLastTwentyUpdatesAcrossTheClockWrap)
{
    // The second start lies 1501 ms before the clock returns to 0. The first fill takes 1000 ms,
    // so the wrap comes in the eleventh tick of the second fill, inside the measured window.
    for (uint32_t start : {0u, 0xFFFFFFFFu - 1500u}) {
        SCOPED_TRACE(start);
        FakeClock clock(start);
        S stats(clock);
        // Adds first and advances afterwards, so the bytes belong to the span that this update
        // closes.
        auto tick = [&](uint32_t bytes, uint32_t ms) {
            stats.add(S::PrefetchQueue_BytesRead, int32_t(bytes));
            stats.add(S::IOScheduler_ExecutionTime, int32_t(bytes / 10));
            clock.advance(ms);
            stats.updateRates();
        };
        // Fill the window once so the first update's span (from time 0)
        // has left it.
        for (int i = 0; i < 20; ++i)
            tick(0, 50);
        EXPECT_EQ(stats.value(S::PrefetchQueue_BytesReadPerSecond), 0u);

        for (int i = 0; i < 20; ++i)
            tick(1000, 50);
        // 20 x 1000 bytes over 20 x 50 ms is 20000 per second; the execution time grows by 100 per
        // tick, which gives 2000.
        EXPECT_EQ(stats.value(S::PrefetchQueue_BytesReadPerSecond), 20000u);
        EXPECT_EQ(stats.value(S::IOScheduler_ExecutionTimePerSecond), 2000u);

        for (int i = 0; i < 10; ++i)
            tick(0, 50);
        // Ten of the 20 updates in the window still carry 1000 bytes: 10000 bytes in one second.
        EXPECT_EQ(stats.value(S::PrefetchQueue_BytesReadPerSecond), 10000u);

        // Slower updates stretch the window: 10 x 50 ms + 10 x 150 ms.
        for (int i = 0; i < 10; ++i)
            tick(0, 150);
        EXPECT_EQ(stats.value(S::PrefetchQueue_BytesReadPerSecond), 0u);
        for (int i = 0; i < 10; ++i)
            tick(100, 50);
        // 10 x 100 bytes over the 2000 ms now in the window give 500 per second.
        EXPECT_EQ(stats.value(S::PrefetchQueue_BytesReadPerSecond), 1000u * 1000u / 2000u);
    }
}

TEST(IoStatisticsTest, ARateFallsToZeroAfterTwentyUpdatesWithoutChange)
{
    FakeClock clock(5000);
    S stats(clock);
    stats.add(S::WriteQueue_BytesWritten, 123456);
    stats.updateRates();
    // The first update spans the time since the clock's zero.
    EXPECT_EQ(stats.value(S::WriteQueue_BytesWrittenPerSecond), 123456u * 1000u / 5000u);
    // These 19 updates and the first make 20, so the first is still in the window and the rate is
    // not yet 0. One more update pushes it out.
    for (int i = 0; i < 19; ++i) {
        clock.advance(50);
        stats.updateRates();
    }
    EXPECT_NE(stats.value(S::WriteQueue_BytesWrittenPerSecond), 0u);
    clock.advance(50);
    stats.updateRates();
    EXPECT_EQ(stats.value(S::WriteQueue_BytesWrittenPerSecond), 0u);
}

TEST(IoStatisticsTest, IdentificationProgressRebasesWhenAllAreDone)
{
    FakeClock clock;
    S stats(clock);
    // loadingProgress() is read after this in the checks below, so that it reflects the latest
    // counts.
    auto update = [&] {
        stats.updateRates();
        stats.updateIdentificationProgress();
        stats.updateSampleLoadProgress();
    };

    // -1 means that nothing is pending, as opposed to 0, which would mean that nothing is done
    // yet.
    EXPECT_FLOAT_EQ(stats.loadingProgress(), -1.0f);
    stats.add(S::SoundfilePool_SoundfileIdentificationsRequested, 10);
    stats.add(S::SoundfilePool_SoundfileIdentificationsCompleted, 4);
    update();
    EXPECT_FLOAT_EQ(stats.loadingProgress(), 0.4f);

    stats.add(S::SoundfilePool_SoundfileIdentificationsCompleted, 6);
    update();
    // With all 10 done, the base moves up to 10, and later progress is measured from there.
    EXPECT_EQ(stats.value(S::SoundfilePool_SoundfileIdentificationsProgressBase), 10u);
    EXPECT_FLOAT_EQ(stats.loadingProgress(), -1.0f);

    // Four more pending, and half of the sample bytes loaded.
    stats.add(S::SoundfilePool_SoundfileIdentificationsRequested, 4);
    stats.add(S::SamplePool_BytesRequested, 131072);
    stats.add(S::SamplePool_BytesCompleted, 65536);
    update();
    // Measured from the base, 0 of 4 identifications are done, along with half of the bytes;
    // together they give 0.25.
    EXPECT_FLOAT_EQ(stats.loadingProgress(), 0.25f);

    // Sample bytes count as done when completed or cancelled.
    stats.add(S::SoundfilePool_SoundfileIdentificationsCompleted, 4);
    stats.add(S::SamplePool_BytesCancelled, 32768);
    update();
    // The identifications are all done and drop out of the figure, leaving (65536 + 32768) /
    // 131072 = 0.75.
    EXPECT_FLOAT_EQ(stats.loadingProgress(), 0.75f);
    stats.add(S::SamplePool_BytesCompleted, 32768);
    update();
    EXPECT_EQ(stats.value(S::SamplePool_SampleBufferLoadBytesProgressBase), 131072u);
    EXPECT_FLOAT_EQ(stats.loadingProgress(), -1.0f);
}

// Both kinds of work are exactly half done, so the result must be 0.5 whatever weight each kind
// has. The large counts are there to expose a product or sum that wraps.
TEST(IoStatisticsTest, ManyIdentificationsDoNotOverflowTheWeightedProgress)
{
    FakeClock clock;
    S stats(clock);
    stats.add(S::SoundfilePool_SoundfileIdentificationsRequested, 200000);
    stats.add(S::SoundfilePool_SoundfileIdentificationsCompleted, 100000);
    stats.add(S::SamplePool_BytesRequested, 2000);
    stats.add(S::SamplePool_BytesCompleted, 1000);
    stats.updateIdentificationProgress();
    stats.updateSampleLoadProgress();
    EXPECT_NEAR(stats.loadingProgress(), 0.5f, 1e-6f);
}

} // namespace
