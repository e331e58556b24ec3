#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class MillisecondClock;

// The disk I/O engine's table of counters: operation counts, bytes, live
// instances with their peaks, per-second rates and loading progress. Every
// part of the engine counts into it from its own thread; the main window
// reads it for the transfer rates, the memory held, dropped or missed frames
// and the loading progress bar. One object, owned by the engine.
class IoStatistics
{
public:
    enum Type
    {
        CumulativeCount = 1,   // only grows
        CountPerSecond = 2,    // rate of the cumulative count in the row before
        InstanceCount = 3,     // live objects; the next row holds the peak
        PeakInstanceCount = 4, // highest value of the row before
        CumulativeBytes = 5,   // only grows
        BytesPerSecond = 6,    // rate of the cumulative bytes in the row before
        InstanceBytes = 7,     // live bytes; the next row holds the peak
        PeakInstanceBytes = 8, // highest value of the row before
        Progress = 9,          // loading-progress bookkeeping
    };

    enum Counter
    {
        IOScheduler_OperationsExecutedCount,
        IOScheduler_OperationsExecutedPerSecond,
        IOScheduler_ReadyIOOperatorCount,
        IOScheduler_PeakReadyIOOperatorCount,
        IOScheduler_ExecutionTime, // in units of 100 microseconds
        IOScheduler_ExecutionTimePerSecond,
        IOScheduler_IdleTime, // in units of 100 microseconds
        IOScheduler_IdleTimePerSecond,
        IOOperator_InstanceCount,
        IOOperator_PeakInstanceCount,
        IOBufferRequest_InstanceCount,
        IOBufferRequest_PeakInstanceCount,
        PrefetchQueue_InstanceCount,
        PrefetchQueue_PeakInstanceCount,
        PrefetchQueue_ActiveRequestCount,
        PrefetchQueue_PeakActiveRequestCount,
        PrefetchQueue_BytesRequested,
        PrefetchQueue_BytesCompleted,
        PrefetchQueue_BytesCancelled,
        PrefetchQueue_ReadCount,
        PrefetchQueue_ReadsPerSecond,
        PrefetchQueue_BytesRead,
        PrefetchQueue_BytesReadPerSecond,
        PrefetchQueue_BytesReadFailed,
        PrefetchQueue_BytesReadThenCancelled,
        PrefetchQueue_AllocatedBufferBytes,
        PrefetchQueue_PeakAllocatedBufferBytes,
        PrefetchQueue_BlockedCount,
        WriteQueue_InstanceCount,
        WriteQueue_PeakInstanceCount,
        WriteQueue_ActiveRequestCount,
        WriteQueue_PeakActiveRequestCount,
        WriteQueue_BytesRequested,
        WriteQueue_BytesCompleted,
        WriteQueue_WriteCount,
        WriteQueue_WritesPerSecond,
        WriteQueue_BytesWritten,
        WriteQueue_BytesWrittenPerSecond,
        WriteQueue_AllocatedBufferBytes,
        WriteQueue_PeakAllocatedBufferBytes,
        WriteQueue_BlockedCount,
        SoundfilePool_SoundfileIdentificationsRequested,
        SoundfilePool_SoundfileIdentificationsCompleted,
        SoundfilePool_SoundfileIdentificationsProgressBase,
        SoundfilePool_SoundfileIdentificationsProgressCompleted,
        SoundfilePool_SoundfileIdentificationsProgressTotal,
        Soundfile_InstanceCount,
        Soundfile_PeakInstanceCount,
        InputSoundfileStream_FramesMissed,
        OutputSoundfileStream_FramesDropped,
        SamplePool_SampleBufferLoadsRequested,
        SamplePool_SampleBufferLoadsCompleted,
        SamplePool_SampleBufferLoadsCancelled,
        SamplePool_BytesRequested,
        SamplePool_BytesCompleted,
        SamplePool_BytesCancelled,
        SamplePool_SampleBufferLoadBytesProgressBase,
        SamplePool_SampleBufferLoadBytesProgressCompleted,
        SamplePool_SampleBufferLoadBytesProgressTotal,
        Sample_InstanceCount,
        Sample_PeakInstanceCount,
        Sample_BlockedCount,
        SampleBuffer_InstanceCount,
        SampleBuffer_PeakInstanceCount,
        SampleBuffer_AllocatedDataBytes,
        SampleBuffer_PeakAllocatedDataBytes,
        CounterCount
    };

    struct Info
    {
        int id;
        const char* name;
        int type;
    };

    // The row of the counter table; row must be below CounterCount.
    static const Info& info(int row);

    // Checks the shape of a counter table: ids equal their index, every
    // instance row is followed by its peak row and every rate row follows its
    // cumulative row. A table that breaks this is a programming error and
    // fails an assertion; the program's own table is checked at start-up.
    static void checkTable(const Info* info, int count);

    // The clock is read by updateRates and must outlive the statistics.
    explicit IoStatistics(const MillisecondClock& clock);
    ~IoStatistics();

    IoStatistics(const IoStatistics&) = delete;
    IoStatistics& operator=(const IoStatistics&) = delete;

    // Adds delta (may be negative) to a row and keeps the peak of an instance
    // row. Any thread, the audio thread included: lock-free, no allocation.
    void add(int row, int32_t delta);

    // The current value of a row. Any thread; may be momentarily out of date.
    uint32_t value(int row) const;

    // Recomputes every rate row from the increase of its source over the last
    // 20 calls and the time they spanned. GUI thread only, every 50 ms.
    void updateRates();

    // Rebase and recompute the two kinds of loading progress. GUI thread
    // only, right after updateRates.
    void updateIdentificationProgress();
    void updateSampleLoadProgress();

    // Overall loading progress from 0 to 1, one identification weighing as
    // much as 32768 bytes of sample data; -1 when nothing is loading. GUI
    // thread only.
    float loadingProgress() const;

    static constexpr int historyLength = 20;

private:
    struct RateTracker
    {
        int sourceRow = 0;
        uint32_t windowSum = 0;
        uint32_t lastValue = 0;
        std::array<uint32_t, historyLength> history{};
    };

    static constexpr int rateRowCount = 7;

    void store(int row, uint32_t v) { values_[std::size_t(row)].store(v, std::memory_order_relaxed); }

    const MillisecondClock& clock_;
    std::array<std::atomic<uint32_t>, CounterCount> values_;
    std::array<RateTracker, rateRowCount> trackers_;
    int ringIndex_ = 0;
    // Held in whole milliseconds so the window sum stays exact however long
    // the program runs.
    std::array<uint32_t, historyLength> elapsedHistory_{};
    uint64_t elapsedWindow_ = 0;
    uint32_t lastUpdateTime_ = 0;
};
