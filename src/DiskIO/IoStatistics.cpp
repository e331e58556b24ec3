/*
 * Keeps one atomic 32-bit value per row and derives peaks, rates and loading progress from them.
 * The derivations rely on row order: a peak follows its instance row and a rate follows its
 * cumulative row, so neighbours are found by adding or subtracting 1. Any thread may add, which
 * also raises the peak; rates and progress change only when the update methods are called.
 * loadingProgress reads just the progress rows, so it shows the state of the last progress
 * updates.
 */
#include "DiskIO/IoStatistics.h"

#include "DiskIO/MillisecondClock.h"
#include "Portable/Foundation/Assert.h"

#include <cmath>
#include <limits>

namespace {

// Builds a row from one name, so the id and the text cannot disagree.
#define VL_IO_STATISTIC(name, type)                                                                          \
    {                                                                                                        \
        IoStatistics::name, #name, IoStatistics::type                                                        \
    }

// Rows must stand in the order of the Counter enum, because a counter's value is the index into
// this table. Adding a rate row also means raising rateRowCount, or the constructor's assertions
// fail.
const IoStatistics::Info counterTable[IoStatistics::CounterCount] = {
    VL_IO_STATISTIC(IOScheduler_OperationsExecutedCount, CumulativeCount),
    VL_IO_STATISTIC(IOScheduler_OperationsExecutedPerSecond, CountPerSecond),
    VL_IO_STATISTIC(IOScheduler_ReadyIOOperatorCount, InstanceCount),
    VL_IO_STATISTIC(IOScheduler_PeakReadyIOOperatorCount, PeakInstanceCount),
    VL_IO_STATISTIC(IOScheduler_ExecutionTime, CumulativeCount),
    VL_IO_STATISTIC(IOScheduler_ExecutionTimePerSecond, CountPerSecond),
    VL_IO_STATISTIC(IOScheduler_IdleTime, CumulativeCount),
    VL_IO_STATISTIC(IOScheduler_IdleTimePerSecond, CountPerSecond),
    VL_IO_STATISTIC(IOOperator_InstanceCount, InstanceCount),
    VL_IO_STATISTIC(IOOperator_PeakInstanceCount, PeakInstanceCount),
    VL_IO_STATISTIC(IOBufferRequest_InstanceCount, InstanceCount),
    VL_IO_STATISTIC(IOBufferRequest_PeakInstanceCount, PeakInstanceCount),
    VL_IO_STATISTIC(PrefetchQueue_InstanceCount, InstanceCount),
    VL_IO_STATISTIC(PrefetchQueue_PeakInstanceCount, PeakInstanceCount),
    VL_IO_STATISTIC(PrefetchQueue_ActiveRequestCount, InstanceCount),
    VL_IO_STATISTIC(PrefetchQueue_PeakActiveRequestCount, PeakInstanceCount),
    VL_IO_STATISTIC(PrefetchQueue_BytesRequested, CumulativeBytes),
    VL_IO_STATISTIC(PrefetchQueue_BytesCompleted, CumulativeBytes),
    VL_IO_STATISTIC(PrefetchQueue_BytesCancelled, CumulativeBytes),
    VL_IO_STATISTIC(PrefetchQueue_ReadCount, CumulativeCount),
    VL_IO_STATISTIC(PrefetchQueue_ReadsPerSecond, CountPerSecond),
    VL_IO_STATISTIC(PrefetchQueue_BytesRead, CumulativeBytes),
    VL_IO_STATISTIC(PrefetchQueue_BytesReadPerSecond, BytesPerSecond),
    VL_IO_STATISTIC(PrefetchQueue_BytesReadFailed, CumulativeBytes),
    VL_IO_STATISTIC(PrefetchQueue_BytesReadThenCancelled, CumulativeBytes),
    VL_IO_STATISTIC(PrefetchQueue_AllocatedBufferBytes, InstanceBytes),
    VL_IO_STATISTIC(PrefetchQueue_PeakAllocatedBufferBytes, PeakInstanceBytes),
    VL_IO_STATISTIC(PrefetchQueue_BlockedCount, CumulativeCount),
    VL_IO_STATISTIC(WriteQueue_InstanceCount, InstanceCount),
    VL_IO_STATISTIC(WriteQueue_PeakInstanceCount, PeakInstanceCount),
    VL_IO_STATISTIC(WriteQueue_ActiveRequestCount, InstanceCount),
    VL_IO_STATISTIC(WriteQueue_PeakActiveRequestCount, PeakInstanceCount),
    VL_IO_STATISTIC(WriteQueue_BytesRequested, CumulativeBytes),
    VL_IO_STATISTIC(WriteQueue_BytesCompleted, CumulativeBytes),
    VL_IO_STATISTIC(WriteQueue_WriteCount, CumulativeCount),
    VL_IO_STATISTIC(WriteQueue_WritesPerSecond, CountPerSecond),
    VL_IO_STATISTIC(WriteQueue_BytesWritten, CumulativeBytes),
    VL_IO_STATISTIC(WriteQueue_BytesWrittenPerSecond, BytesPerSecond),
    VL_IO_STATISTIC(WriteQueue_AllocatedBufferBytes, InstanceBytes),
    VL_IO_STATISTIC(WriteQueue_PeakAllocatedBufferBytes, PeakInstanceBytes),
    VL_IO_STATISTIC(WriteQueue_BlockedCount, CumulativeCount),
    VL_IO_STATISTIC(SoundfilePool_SoundfileIdentificationsRequested, CumulativeCount),
    VL_IO_STATISTIC(SoundfilePool_SoundfileIdentificationsCompleted, CumulativeCount),
    VL_IO_STATISTIC(SoundfilePool_SoundfileIdentificationsProgressBase, Progress),
    VL_IO_STATISTIC(SoundfilePool_SoundfileIdentificationsProgressCompleted, Progress),
    VL_IO_STATISTIC(SoundfilePool_SoundfileIdentificationsProgressTotal, Progress),
    VL_IO_STATISTIC(Soundfile_InstanceCount, InstanceCount),
    VL_IO_STATISTIC(Soundfile_PeakInstanceCount, PeakInstanceCount),
    VL_IO_STATISTIC(InputSoundfileStream_FramesMissed, CumulativeCount),
    VL_IO_STATISTIC(OutputSoundfileStream_FramesDropped, CumulativeCount),
    VL_IO_STATISTIC(SamplePool_SampleBufferLoadsRequested, CumulativeCount),
    VL_IO_STATISTIC(SamplePool_SampleBufferLoadsCompleted, CumulativeCount),
    VL_IO_STATISTIC(SamplePool_SampleBufferLoadsCancelled, CumulativeCount),
    VL_IO_STATISTIC(SamplePool_BytesRequested, CumulativeBytes),
    VL_IO_STATISTIC(SamplePool_BytesCompleted, CumulativeBytes),
    VL_IO_STATISTIC(SamplePool_BytesCancelled, CumulativeBytes),
    VL_IO_STATISTIC(SamplePool_SampleBufferLoadBytesProgressBase, Progress),
    VL_IO_STATISTIC(SamplePool_SampleBufferLoadBytesProgressCompleted, Progress),
    VL_IO_STATISTIC(SamplePool_SampleBufferLoadBytesProgressTotal, Progress),
    VL_IO_STATISTIC(Sample_InstanceCount, InstanceCount),
    VL_IO_STATISTIC(Sample_PeakInstanceCount, PeakInstanceCount),
    VL_IO_STATISTIC(Sample_BlockedCount, CumulativeCount),
    VL_IO_STATISTIC(SampleBuffer_InstanceCount, InstanceCount),
    VL_IO_STATISTIC(SampleBuffer_PeakInstanceCount, PeakInstanceCount),
    VL_IO_STATISTIC(SampleBuffer_AllocatedDataBytes, InstanceBytes),
    VL_IO_STATISTIC(SampleBuffer_PeakAllocatedDataBytes, PeakInstanceBytes),
};

#undef VL_IO_STATISTIC

// The table is checked once, at start-up, before anything counts into it.
[[maybe_unused]] const bool counterTableChecked =
    (IoStatistics::checkTable(counterTable, IoStatistics::CounterCount), true);

// An identification weighs as much as this many bytes of sample data in the
// overall progress.
constexpr double identificationWeight = 32768.0;

} // namespace

const IoStatistics::Info& IoStatistics::info(int row)
{
    VL_ASSERT(row >= 0 && row < CounterCount);
    return counterTable[row];
}

// The bounds tests come first in each condition, so a first or last row never makes it read
// outside the table. Peak and progress rows are checked for their id only: a peak row without an
// instance row before it passes.
void IoStatistics::checkTable(const Info* info, int count)
{
    for (int i = 0; i < count; ++i) {
        VL_ASSERT_MSG(info[i].id == i, "info[i].id == i");
        switch (info[i].type) {
        case InstanceCount:
            VL_ASSERT_MSG(i + 1 < count && info[i + 1].type == PeakInstanceCount,
                          "info[ i + 1 ].type == PeakInstanceCount");
            break;
        case InstanceBytes:
            VL_ASSERT_MSG(i + 1 < count && info[i + 1].type == PeakInstanceBytes,
                          "info[ i + 1 ].type == PeakInstanceBytes");
            break;
        case CountPerSecond:
            VL_ASSERT_MSG(i > 0 && info[i - 1].type == CumulativeCount,
                          "info[ i - 1 ].type == CumulativeCount");
            break;
        case BytesPerSecond:
            VL_ASSERT_MSG(i > 0 && info[i - 1].type == CumulativeBytes,
                          "info[ i - 1 ].type == CumulativeBytes");
            break;
        default:
            break;
        }
    }
}

IoStatistics::IoStatistics(const MillisecondClock& clock) : clock_(clock)
{
    // Zeroed explicitly, since before C++20 a default-constructed atomic holds no defined value.
    for (auto& v : values_)
        v.store(0, std::memory_order_relaxed);
    // Gives each rate row a tracker that remembers its source, the row before: the rate in row 1
    // gets sourceRow 0. The assertions catch a rateRowCount that is too small or too large for the
    // table.
    std::size_t t = 0;
    for (int row = 0; row < CounterCount; ++row) {
        const int type = counterTable[row].type;
        if (type == CountPerSecond || type == BytesPerSecond) {
            VL_ASSERT(t < trackers_.size());
            trackers_[t++].sourceRow = row - 1;
        }
    }
    VL_ASSERT(t == trackers_.size());
}

IoStatistics::~IoStatistics() = default;

void IoStatistics::add(int row, int32_t delta)
{
    VL_ASSERT(row >= 0 && row < CounterCount);
    // A negative delta works through unsigned wrap-around: adding -1 to 3 adds 0xFFFFFFFF and
    // gives 2. fetch_add returns the old value, so delta is added once more to get this call's own
    // result, which a separate load could miss if another thread counted in between.
    const uint32_t now =
        values_[std::size_t(row)].fetch_add(static_cast<uint32_t>(delta), std::memory_order_relaxed) +
        static_cast<uint32_t>(delta);

    const int type = counterTable[row].type;
    if (type != InstanceCount && type != InstanceBytes)
        return;
    // Raises the peak without a lock. A failed exchange reloads seen, and the loop ends once the
    // stored peak is at least now. If two threads reach 5 and 6 and the 6 is stored first, the
    // thread with 5 sees it and leaves it alone.
    std::atomic<uint32_t>& peak = values_[std::size_t(row) + 1];
    uint32_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

uint32_t IoStatistics::value(int row) const
{
    VL_ASSERT(row >= 0 && row < CounterCount);
    return values_[std::size_t(row)].load(std::memory_order_relaxed);
}

// Keeps running sums over a ring of the last 20 calls, so each call costs one subtraction and one
// addition per rate instead of a new sum. Called every 50 ms, the window spans about 1000 ms, and
// a source that grew by 480 in it gives a rate of 480.
void IoStatistics::updateRates()
{
    const uint32_t now = clock_.now();
    // Unsigned subtraction stays right when the millisecond clock wraps past zero.
    const uint32_t elapsed = now - lastUpdateTime_;
    lastUpdateTime_ = now;

    const auto ring = std::size_t(ringIndex_);
    // This slot still holds the entry from 20 calls ago, or 0 while the ring fills; it leaves the
    // sum as the new one enters.
    elapsedWindow_ = elapsedWindow_ + elapsed - elapsedHistory_[ring];
    elapsedHistory_[ring] = elapsed;

    for (RateTracker& tracker : trackers_) {
        const uint32_t v = value(tracker.sourceRow);
        // Also right across a wrap of the counter: from 4294967290 to 10 is an increase of 16.
        const uint32_t increase = v - tracker.lastValue;
        tracker.lastValue = v;
        tracker.windowSum += increase - tracker.history[ring];
        tracker.history[ring] = increase;
        // With no time in the window there is nothing to divide by; the rate row keeps its value,
        // while the history has still been updated.
        if (elapsedWindow_ != 0) {
            // In double because the sum times 1000 can exceed 32 bits. Fractions are dropped: 3
            // operations in 1100 ms give 2.
            const double rate = std::trunc(double(tracker.windowSum) * 1000.0 / double(elapsedWindow_));
            const double limit = double(std::numeric_limits<uint32_t>::max());
            // Clamped first, since converting a double beyond the range of uint32_t is undefined.
            // 3000000000 bytes in 500 ms would be 6000000000 per second and is stored as
            // 4294967295.
            store(tracker.sourceRow + 1,
                  rate >= limit ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(rate));
        }
    }

    // Advances only after the time and all trackers have used the same slot, which keeps increases
    // and elapsed times aligned.
    ringIndex_ = (ringIndex_ + 1) % historyLength;
}

// Measures progress within the current batch, counted from base, the totals when the last batch
// ended. With base 10, 14 requested and 11 completed, it stores 1 of 4. When completed reaches 14,
// base becomes 14 and the total 0, so the next batch starts from nothing. Requests arriving before
// that extend the running batch.
void IoStatistics::updateIdentificationProgress()
{
    const uint32_t requested = value(SoundfilePool_SoundfileIdentificationsRequested);
    const uint32_t completed = value(SoundfilePool_SoundfileIdentificationsCompleted);
    const uint32_t base = value(SoundfilePool_SoundfileIdentificationsProgressBase);
    if (requested != completed) {
        store(SoundfilePool_SoundfileIdentificationsProgressTotal, requested - base);
        store(SoundfilePool_SoundfileIdentificationsProgressCompleted, completed - base);
    } else if (completed != base) {
        store(SoundfilePool_SoundfileIdentificationsProgressTotal, 0);
        store(SoundfilePool_SoundfileIdentificationsProgressBase, requested);
        store(SoundfilePool_SoundfileIdentificationsProgressCompleted, 0);
    }
}

// Works like the identification progress, but in bytes.
void IoStatistics::updateSampleLoadProgress()
{
    const uint32_t requested = value(SamplePool_BytesRequested);
    // Cancelled bytes count as done, because they will not be completed and the batch could
    // otherwise not end: of 1000 requested, 600 completed and 400 cancelled close it.
    const uint32_t done = value(SamplePool_BytesCompleted) + value(SamplePool_BytesCancelled);
    const uint32_t base = value(SamplePool_SampleBufferLoadBytesProgressBase);
    if (done != requested) {
        store(SamplePool_SampleBufferLoadBytesProgressTotal, requested - base);
        store(SamplePool_SampleBufferLoadBytesProgressCompleted, done - base);
    } else if (requested != base) {
        store(SamplePool_SampleBufferLoadBytesProgressTotal, 0);
        store(SamplePool_SampleBufferLoadBytesProgressBase, requested);
        store(SamplePool_SampleBufferLoadBytesProgressCompleted, 0);
    }
}

// Combines the batch totals that the two progress updates stored; a total of 0 means that kind has
// nothing loading.
float IoStatistics::loadingProgress() const
{
    // In double: an identification count times its weight overflows 32 bits.
    const double identTotal = value(SoundfilePool_SoundfileIdentificationsProgressTotal);
    const double identDone = value(SoundfilePool_SoundfileIdentificationsProgressCompleted);
    const double sampleTotal = value(SamplePool_SampleBufferLoadBytesProgressTotal);
    const double sampleDone = value(SamplePool_SampleBufferLoadBytesProgressCompleted);

    // With 1 of 4 identifications and 65536 of 131072 bytes done, this is (65536 + 32768) /
    // (131072 + 131072) = 0.375.
    if (identTotal != 0 && sampleTotal != 0)
        return float((sampleDone + identDone * identificationWeight) /
                     (sampleTotal + identTotal * identificationWeight));
    // With only one kind loading, the plain ratio is enough, as the weight would cancel out.
    if (identTotal != 0)
        return float(identDone / identTotal);
    if (sampleTotal != 0)
        return float(sampleDone / sampleTotal);
    // Negative, so that callers can tell idle from a batch that has just started at 0.
    return -1.0f;
}
