/*
 * Checks a queue that hands snapshots of peaks and transport state from a publishing side to a
 * reading side. The tests publish peak accumulators together with a transport, then read up to a
 * stream time and examine the merged status that comes back. A successful publish empties the
 * accumulators and a refused one leaves them alone, so the order of filling, publishing and
 * reading matters in these tests. The last test repeats the exchange with one publishing and one
 * reading thread, using atomics to pass the stream time and the end of publishing.
 */
#include "Portable/Application/EngineStatusQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<int32_t, float>>;

// Clears first, so peaks left by a refused snapshot do not mix with the new ones. Callers list
// their pairs by ascending index.
void fill(SparseIndexedArray<float>& array, const Pairs& pairs)
{
    array.clear();
    for (const auto& [index, value] : pairs)
        array.append(index, value);
}

// Keeps the array's own order, so comparing the result with expected pairs also checks how the
// slots are sorted.
Pairs contents(const SparseIndexedArray<float>& array)
{
    Pairs pairs;
    for (int32_t i = 0; i < array.count(); ++i)
        pairs.emplace_back(array.at(i).index, array.at(i).value);
    return pairs;
}

// Not playing by default, which keeps later reads from moving the position on; the fields not set
// here keep the defaults of the status type.
EngineTransportStatus transportAt(double time, double position = 0.0, bool playing = false,
                                  double tempo = 120.0)
{
    EngineTransportStatus transport;
    transport.time = time;
    transport.position = position;
    transport.playing = playing;
    transport.tempo = tempo;
    return transport;
}

class EngineStatusQueueTest : public ::testing::Test
{
protected:
    EngineStatusQueue queue_;
    SparseIndexedArray<float> inputPeaks_;
    SparseIndexedArray<float> outputPeaks_;
};

TEST_F(EngineStatusQueueTest, AFreshQueueReportsTheInitialStatus)
{
    EXPECT_EQ(queue_.capacity(), 60);
    const EngineStatus& status = queue_.readUpTo(5.0);
    EXPECT_EQ(status.tempo, 100.0);
    EXPECT_FALSE(status.playing);
    EXPECT_EQ(status.position, 0.0);
    EXPECT_EQ(status.time, 0.0);
    EXPECT_TRUE(status.inputLevels.isEmpty());
}

TEST_F(EngineStatusQueueTest, SnapshotsDueTogetherMergeTheirPeaksAndTakeTheLatestTransport)
{
    fill(inputPeaks_, {{0, 0.5f}, {1, 0.2f}});
    fill(outputPeaks_, {{4, 0.3f}});
    ASSERT_TRUE(queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(1.0, 10.0)));
    EXPECT_TRUE(inputPeaks_.isEmpty()) << "the accumulators start afresh after a snapshot";
    EXPECT_TRUE(outputPeaks_.isEmpty());

    fill(inputPeaks_, {{0, 0.1f}, {1, 0.7f}});
    fill(outputPeaks_, {{2, 0.6f}});
    EngineTransportStatus second = transportAt(1.05, 12.0);
    second.transportSequence = 7;
    second.externalSyncLocked = true;
    ASSERT_TRUE(queue_.publishSnapshot(inputPeaks_, outputPeaks_, second));

    // Both snapshots, at 1.0 and 1.05, are due by 1.1. Slot 0 keeps 0.5 over 0.1, slot 1 takes 0.7
    // over 0.2, and output slot 2 sorts before slot 4 although it was published later.
    const EngineStatus& status = queue_.readUpTo(1.1);
    EXPECT_EQ(contents(status.inputLevels), (Pairs{{0, 0.5f}, {1, 0.7f}}));
    EXPECT_EQ(contents(status.outputLevels), (Pairs{{2, 0.6f}, {4, 0.3f}}));
    EXPECT_EQ(status.position, 12.0);
    EXPECT_EQ(status.time, 1.05);
    EXPECT_EQ(status.transportSequence, 7);
    EXPECT_TRUE(status.externalSyncLocked);

    // A later read with nothing new keeps the status (not playing: no
    // extrapolation); new peaks replace the old ones rather than add to them.
    EXPECT_EQ(queue_.readUpTo(2.0).position, 12.0);
    fill(inputPeaks_, {{3, 0.05f}});
    queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(2.5, 12.0));
    EXPECT_EQ(contents(queue_.readUpTo(3.0).inputLevels), (Pairs{{3, 0.05f}}));
}

TEST_F(EngineStatusQueueTest, SnapshotsStillInTheFutureWait)
{
    queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(1.0, 1.0));
    queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(2.0, 2.0));
    // Only the snapshot at 1.0 is due at 1.5 and at 1.9. The limit is inclusive: reading up to
    // exactly 2.0 takes the second one.
    EXPECT_EQ(queue_.readUpTo(1.5).position, 1.0);
    EXPECT_EQ(queue_.readUpTo(1.9).position, 1.0);
    EXPECT_EQ(queue_.readUpTo(2.0).position, 2.0);
}

TEST_F(EngineStatusQueueTest, WhilePlayingThePositionRunsOnBetweenSnapshots)
{
    queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(10.0, 96.0, true, 120.0));
    EXPECT_DOUBLE_EQ(queue_.readUpTo(10.0).position, 96.0);
    // 120 beats per minute: 48 MIDI clocks a second.
    EXPECT_DOUBLE_EQ(queue_.readUpTo(11.0).position, 144.0);
    // The status time moves along with the position, so this read adds only the half second since
    // the last one: 144 + 0.5 * 48 = 168.
    EXPECT_DOUBLE_EQ(queue_.readUpTo(11.5).position, 168.0);
    EXPECT_EQ(queue_.currentStatus().time, 11.5);
}

TEST_F(EngineStatusQueueTest, ASnapshotWithoutATimeIsNotExtrapolated)
{
    // A time of 0.0 stands for no time. Counting from it as a real time would give 24 + 3 * 48 =
    // 168 at the first read, although the transport is playing.
    queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(0.0, 24.0, true, 120.0));
    EXPECT_EQ(queue_.readUpTo(3.0).position, 24.0);
    EXPECT_EQ(queue_.readUpTo(4.0).position, 24.0);
}

TEST_F(EngineStatusQueueTest, ResetEmptiesTheRingAndCutsThePositionToWholeClocks)
{
    fill(inputPeaks_, {{0, 1.0f}});
    queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(1.0, 10.0));
    // Reset also sets the status time to 0.0, so the playing position stays at 95 in the read at
    // 5.0 below instead of running on.
    queue_.reset(true, 95.75, 90.0);
    const EngineStatus& status = queue_.currentStatus();
    EXPECT_EQ(status.position, 95.0);
    EXPECT_EQ(status.tempo, 90.0);
    EXPECT_TRUE(status.playing);
    EXPECT_EQ(status.time, 0.0);
    EXPECT_TRUE(status.inputLevels.isEmpty());
    EXPECT_EQ(queue_.readUpTo(5.0).position, 95.0) << "the old snapshot is gone";
}

// A GUI that does not read: 59 snapshots fit; the next is not written and
// its peaks stay in the accumulators, so none is lost.
TEST_F(EngineStatusQueueTest, AFullRingKeepsThePeaksForTheNextSnapshot)
{
    // One of the 60 slots stays unused, hence 59. The last of these snapshots has the time 1.0 +
    // 58 * 0.05 = 3.9.
    for (int i = 0; i < 59; ++i)
        ASSERT_TRUE(queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(1.0 + i * 0.05)));
    fill(inputPeaks_, {{6, 0.9f}});
    EXPECT_FALSE(queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(5.0)));
    EXPECT_EQ(contents(inputPeaks_), (Pairs{{6, 0.9f}}));

    // Reading far past 3.9 takes all the waiting snapshots and makes room; the refused peak is
    // still in the accumulator and travels with the next publish.
    queue_.readUpTo(100.0);
    EXPECT_TRUE(queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(5.1)));
    EXPECT_EQ(contents(queue_.readUpTo(100.0).inputLevels), (Pairs{{6, 0.9f}}));
}

TEST_F(EngineStatusQueueTest, ReserveGrowsTheRingAndOnlyThen)
{
    queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(1.0, 5.0));
    queue_.reserve(60);
    EXPECT_EQ(queue_.readUpTo(2.0).position, 5.0) << "a large enough ring stays as it is";
    // Growing starts the status over: the tempo is back at the initial 100 although the snapshot
    // just read carried 120.
    queue_.reserve(120);
    EXPECT_EQ(queue_.capacity(), 120);
    EXPECT_EQ(queue_.currentStatus().tempo, 100.0);
    for (int i = 0; i < 119; ++i)
        ASSERT_TRUE(queue_.publishSnapshot(inputPeaks_, outputPeaks_, transportAt(3.0)));
    EXPECT_FALSE(queue_.canWrite());
}

// The audio thread publishes snapshots about 20 times a second of stream
// time while the GUI thread reads on its own timer. Each snapshot carries its
// number in its position and in the level of slot (number mod 8), so the
// reader can tell a torn or lost snapshot. Run under TSan as well.
TEST(EngineStatusQueueThreadTest, SnapshotsCrossBetweenThreadsWhole)
{
    EngineStatusQueue queue;
    constexpr int count = 20000;
    std::atomic<double> streamTime{0.0};
    std::atomic<bool> done{false};

    std::thread audio([&] {
        SparseIndexedArray<float> inputPeaks;
        SparseIndexedArray<float> outputPeaks;
        SparseIndexedArray<float> chunk;
        int published = 0;
        while (published < count) {
            // Peaks accumulate until a snapshot takes them.
            chunk.clear();
            // A refused publish leaves the number unchanged and repeats this step. Number 13 puts
            // 13.0 into slot 5, and merging it again by maximum changes nothing.
            chunk.append(published % 8, float(published));
            inputPeaks.mergeMaximum(chunk);
            const double time = 1.0 + published * 0.05;
            EngineTransportStatus transport;
            transport.time = time;
            transport.position = double(published);
            transport.transportSequence = published;
            transport.tempo = 120.0;
            if (queue.publishSnapshot(inputPeaks, outputPeaks, transport))
                ++published;
            // Stored after the publish, so a reader that acquires this time can also see the
            // snapshot that belongs to it.
            streamTime.store(time, std::memory_order_release);
            if (published % 128 == 0)
                std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
    });

    int lastSequence = -1;
    float highestLevel = -1.0f;
    while (true) {
        // Loaded before the read: once it is true, the final stream time and the last snapshot are
        // visible to the read that follows.
        const bool finished = done.load(std::memory_order_acquire);
        const EngineStatus& status = queue.readUpTo(streamTime.load(std::memory_order_acquire));
        // The first snapshot has the time 1.0, so 0.0 means that none has been read yet.
        if (status.time != 0.0) {
            // Equal numbers are allowed because a read with nothing new returns the same status;
            // numbers may also be skipped when several snapshots are due together.
            ASSERT_GE(status.transportSequence, lastSequence);
            ASSERT_EQ(status.position, double(status.transportSequence)) << "a torn snapshot";
            // Computed just as the publisher does it, so exact comparison of the doubles holds.
            ASSERT_EQ(status.time, 1.0 + status.transportSequence * 0.05);
            for (int32_t i = 0; i < status.inputLevels.count(); ++i) {
                // Merged snapshots may bring lower levels from earlier numbers, but a higher one
                // would have come from a snapshot not yet taken.
                ASSERT_LE(status.inputLevels.at(i).value, float(status.transportSequence));
                highestLevel = std::max(highestLevel, status.inputLevels.at(i).value);
            }
            lastSequence = status.transportSequence;
        }
        if (finished && lastSequence == count - 1)
            break;
    }
    audio.join();
    EXPECT_EQ(lastSequence, count - 1);
    // Levels grow with the snapshot number, so the highest must be 19999, which the last snapshot
    // carries in slot 7.
    EXPECT_EQ(highestLevel, float(count - 1)) << "the last snapshot's peak reached the GUI";
}

} // namespace
