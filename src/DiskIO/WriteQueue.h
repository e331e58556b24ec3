#pragma once

#include "DiskIO/IoError.h"

#include <atomic>
#include <cstdint>

class ActiveMessagePort;
class IoBuffer;
class IoParameters;
class IoQueueTerminationListener;
class IoScheduler;
class SynchronousOutputStream;

// Carries the sample data of one output stream from the writing thread (the
// owner: the audio thread while recording, the GUI thread while exporting)
// to the I/O thread, which writes it through a synchronous output stream.
// The owner fills one buffer at a time and commits it; the buffer travels to
// the I/O thread in a message, is written there under the I/O scheduler and
// comes back to be freed. The data in flight is bounded by the write-behind
// size of the parameters: beyond it a writer gets no buffer (its frames are
// dropped), unless the wait flag is set, in which case it waits.
//
// Every method runs on the owner's thread, which must keep executing the
// messages of its context, or the budget never frees up. Committing never
// waits; allocating waits only while the wait flag is set. Allocating takes
// storage from the shared buffer pool, which asks the system for memory only
// until it has grown to the steady-state number of buffers in flight.
class WriteQueue
{
public:
    class WriteQueueImpl;

    // port: the owner's port to the I/O thread. waitForDisk: read on every
    // allocation; it must outlive the queue, which may live on after
    // terminate. stream: written on the I/O thread, owned from here on. The
    // listener (optional) is told when the queue is finally destroyed. Not
    // for the audio thread (allocates).
    WriteQueue(ActiveMessagePort& port, const std::atomic<bool>& waitForDisk, SynchronousOutputStream* stream,
               IoParameters& parameters, IoScheduler& scheduler,
               IoQueueTerminationListener* listener = nullptr);

    // Terminates the queue if terminate has not been called.
    ~WriteQueue();

    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // An empty buffer (size 0, page-aligned storage attached) for data from
    // filePosition (bytes from the data start, whole frames of frameSize),
    // or null: the queue has failed, a frame does not fit a buffer, no
    // memory, or the write-behind budget for dataRate (bytes per second) is
    // spent and the wait flag is clear. Only one buffer at a time (assertion
    // "allocatedRequest_ == 0").
    IoBuffer* allocateBuffer(uint32_t filePosition, int frameSize, uint32_t dataRate);

    // Hands the allocated buffer, its size set to the bytes filled, to the
    // I/O thread. True when it is on its way; false when the queue has failed
    // and the buffer was released unwritten instead.
    bool commitBuffer(IoBuffer* buffer);

    // Gives the allocated buffer back unwritten.
    void releaseBuffer(IoBuffer* buffer);

    // The file will be rewritten from its start: buffers not yet written are
    // dropped and the next write creates the file anew.
    void truncate();

    // Nothing more reaches the file: the I/O thread drops every buffer not
    // yet written (they come back unwritten, their frames dropped), opens,
    // writes and updates the file no more. For an owner that gives the file
    // up. The buffers committed afterwards are dropped too.
    void discard();

    // Bytes committed and not yet written (or dropped by a truncation).
    uint32_t bytesInFlight() const;
    // Whether a buffer could be had now without waiting, once extraBytes
    // more are committed: within the write-behind budget for dataRate, or
    // nothing in flight at all.
    bool hasRoomForBuffer(uint32_t extraBytes, uint32_t dataRate) const;
    // 0 while healthy; the code of the open or write that failed the queue.
    IoError::ErrorCode failureCode() const;

    // Sends the termination and lets go of the queue: every buffer committed
    // so far is still written, the header's sizes brought up to date and the
    // file closed on the I/O thread; the queue destroys itself when the
    // termination returns to the owner. A buffer still allocated must be
    // committed or released first.
    void terminate();

private:
    WriteQueueImpl* impl_;
};
