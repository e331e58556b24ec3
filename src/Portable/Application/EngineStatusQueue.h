#pragma once

#include "Portable/Utility/LockFreeSingleReaderSingleWriterQueue.h"
#include "Portable/Utility/SparseIndexedArray.h"

#include <cstdint>
#include <memory>

// One snapshot of what the audio thread reports to the GUI.
struct EngineStatus
{
    static constexpr int32_t LEVEL_CAPACITY = 256;

    // Peak level per channel slot (endpoint number x 2 + side) since the
    // previous snapshot.
    SparseIndexedArray<float> inputLevels{LEVEL_CAPACITY};
    SparseIndexedArray<float> outputLevels{LEVEL_CAPACITY};
    // The patch clock runs.
    bool playing = false;
    // The chase filter follows and has seen a pulse in its first window.
    bool externalSyncLocked = false;
    // The patch clock's position in MIDI clocks (24 per quarter note).
    double position = 0.0;
    // Beats per minute.
    double tempo = 0.0;
    bool externalSyncRunning = false;
    // Stream seconds at which the audio this snapshot describes is heard.
    double time = 0.0;
    // The GUI transport state's change counter as the callback read it.
    int32_t transportSequence = 0;

    // Copies every field, the level arrays into this entry's own storage.
    void copyFrom(const EngineStatus& other);
};

// The transport fields of a snapshot, as the audio thread gathers them.
struct EngineTransportStatus
{
    bool playing = false;
    bool externalSyncLocked = false;
    double position = 0.0;
    double tempo = 0.0;
    bool externalSyncRunning = false;
    double time = 0.0;
    int32_t transportSequence = 0;
};

// The audio thread's status snapshots on their way to the GUI thread: meter
// peaks, transport, tempo and sync state, each stamped with the stream time at
// which its audio will be heard. The GUI takes a snapshot only once its time
// has come, so meters and transport show what is audible when they are drawn.
// Entries and their level arrays are built with the ring: neither side
// allocates afterwards.
//
// One writer (the audio callback) and one reader (the GUI thread's fast
// update). The writer never waits: a snapshot that finds the ring full is not
// written, and the peaks it would have carried stay in the engine's
// accumulators for the next one.
class EngineStatusQueue
{
public:
    static constexpr int32_t DEFAULT_CAPACITY = 60;
    static constexpr double INITIAL_TEMPO = 100.0;

    // A ring of capacity entries (capacity - 1 usable) and a cleared current
    // status. GUI thread.
    explicit EngineStatusQueue(int32_t capacity = DEFAULT_CAPACITY);
    ~EngineStatusQueue();

    EngineStatusQueue(const EngineStatusQueue&) = delete;
    EngineStatusQueue& operator=(const EngineStatusQueue&) = delete;

    int32_t capacity() const { return capacity_; }

    // GUI thread, while no stream runs: rebuilds the ring with capacity n
    // when it is smaller, clearing the current status; otherwise nothing.
    void reserve(int32_t n);

    // GUI thread, while no stream runs: empties the ring and sets the current
    // status to empty levels, the given playing flag and tempo, the position
    // cut to a whole number of MIDI clocks, and not locked, not running, time
    // 0 and sequence 0.
    void reset(bool playing, double position, double tempo);

    // Audio thread: whether a snapshot can be written now.
    bool canWrite() const { return ring_->canWrite(); }
    // Audio thread: the entry to fill next (assertion "canWrite()").
    EngineStatus& writeSlot() { return ring_->writeSlot(); }
    // Audio thread: makes the filled entry readable (assertion "canWrite()").
    void publish() { ring_->publish(); }

    // Audio thread: one whole snapshot. When the ring is full nothing happens
    // and false is returned: the accumulators keep their peaks. Otherwise the
    // entry takes copies of the two peak accumulators, which are then
    // cleared, and the transport fields, and is published.
    bool publishSnapshot(SparseIndexedArray<float>& inputPeaks, SparseIndexedArray<float>& outputPeaks,
                         const EngineTransportStatus& transport);

    // GUI thread: brings the current status up to the stream time now. The
    // snapshots whose time is not after now are taken in order: the first
    // replaces the current status, each later one adds its peaks by maximum
    // and replaces the other fields. Snapshots still in the future stay.
    // While playing (with a time set), the position then runs on at the
    // tempo to now. Returns the current status, valid until the next call.
    const EngineStatus& readUpTo(double now);

    // GUI thread: drops the oldest snapshot (assertion "canRead()").
    void popFront() { ring_->popFront(); }

    // GUI thread: the current status as last computed.
    const EngineStatus& currentStatus() const { return *current_; }

private:
    void clearCurrent(bool playing, double position, double tempo);

    int32_t capacity_;
    std::unique_ptr<LockFreeSingleReaderSingleWriterQueue<EngineStatus>> ring_;
    std::unique_ptr<EngineStatus> current_;
};
