/*
 * Carries meter and transport snapshots through a ring from one writer to one reader, who keeps a
 * running picture in current_. publishSnapshot fills a ring slot and releases it; readUpTo folds
 * the slots that are due into current_ and extrapolates the position between them. reserve and
 * reset change both the ring and current_, so neither side may be using the queue meanwhile.
 */
#include "Portable/Application/EngineStatusQueue.h"

#include "Portable/Foundation/Assert.h"

#include <cmath>

void EngineStatus::copyFrom(const EngineStatus& other)
{
    inputLevels.assign(other.inputLevels);
    outputLevels.assign(other.outputLevels);
    playing = other.playing;
    externalSyncLocked = other.externalSyncLocked;
    position = other.position;
    tempo = other.tempo;
    externalSyncRunning = other.externalSyncRunning;
    time = other.time;
    transportSequence = other.transportSequence;
}

EngineStatusQueue::EngineStatusQueue(int32_t capacity)
    : capacity_(capacity),
      ring_(std::make_unique<LockFreeSingleReaderSingleWriterQueue<EngineStatus>>(capacity)),
      current_(std::make_unique<EngineStatus>())
{
    clearCurrent(false, 0.0, INITIAL_TEMPO);
}

EngineStatusQueue::~EngineStatusQueue() = default;

void EngineStatusQueue::clearCurrent(bool playing, double position, double tempo)
{
    EngineStatus& s = *current_;
    s.inputLevels.clear();
    s.outputLevels.clear();
    s.playing = playing;
    s.externalSyncLocked = false;
    s.position = position;
    s.tempo = tempo;
    s.externalSyncRunning = false;
    // Zero stands for no time set: readUpTo leaves the position alone until a snapshot with a
    // nonzero time is taken.
    s.time = 0.0;
    s.transportSequence = 0;
}

void EngineStatusQueue::reserve(int32_t n)
{
    if (capacity_ >= n)
        return;
    ring_ = std::make_unique<LockFreeSingleReaderSingleWriterQueue<EngineStatus>>(n);
    capacity_ = n;
    clearCurrent(false, 0.0, INITIAL_TEMPO);
}

void EngineStatusQueue::reset(bool playing, double position, double tempo)
{
    // Snapshots left in the ring would otherwise replace the reset status once they fall due.
    ring_->discardAll();
    // Whole clocks: the fraction is cut off, towards zero.
    clearCurrent(playing, std::trunc(position), tempo);
}

bool EngineStatusQueue::publishSnapshot(SparseIndexedArray<float>& inputPeaks,
                                        SparseIndexedArray<float>& outputPeaks,
                                        const EngineTransportStatus& transport)
{
    if (!ring_->canWrite())
        return false;
    EngineStatus& slot = ring_->writeSlot();
    slot.inputLevels.assign(inputPeaks);
    slot.outputLevels.assign(outputPeaks);
    inputPeaks.clear();
    outputPeaks.clear();
    slot.playing = transport.playing;
    slot.externalSyncLocked = transport.externalSyncLocked;
    slot.position = transport.position;
    slot.tempo = transport.tempo;
    slot.externalSyncRunning = transport.externalSyncRunning;
    slot.time = transport.time;
    slot.transportSequence = transport.transportSequence;
    // Comes last, because the reader may take the slot as soon as it is published.
    ring_->publish();
    return true;
}

const EngineStatus& EngineStatusQueue::readUpTo(double now)
{
    EngineStatus& s = *current_;
    if (ring_->canRead() && ring_->front().time <= now) {
        s.copyFrom(ring_->front());
        ring_->popFront();
        // Several snapshots can fall due between two calls. Peaks of 0.2, 0.9 and 0.4 on one
        // channel give 0.9, so a short peak is not lost.
        while (ring_->canRead() && ring_->front().time <= now) {
            const EngineStatus& next = ring_->front();
            s.inputLevels.mergeMaximum(next.inputLevels);
            s.outputLevels.mergeMaximum(next.outputLevels);
            s.playing = next.playing;
            s.externalSyncLocked = next.externalSyncLocked;
            s.position = next.position;
            s.tempo = next.tempo;
            s.externalSyncRunning = next.externalSyncRunning;
            s.time = next.time;
            s.transportSequence = next.transportSequence;
            ring_->popFront();
        }
    }
    if (s.playing && s.time != 0.0) {
        // At tempo 120, half a second adds 0.5 * 120 * 24 / 60 = 24 clocks, one quarter note.
        s.position += (now - s.time) * s.tempo * 24.0 / 60.0;
        // The next call then adds only the time since this one; without it the same stretch would
        // count twice.
        s.time = now;
    }
    return s;
}
