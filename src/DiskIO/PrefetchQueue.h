#pragma once

#include "DiskIO/IoError.h"

#include <atomic>
#include <cstdint>

class ActiveMessagePort;
class ActiveMessageThreadContext;
class IoBufferRequest;
class IoParameters;
class IoQueueTerminationListener;
class IoScheduler;
class SynchronousInputStream;

// Keeps the file data of one input stream read ahead of its play position.
// The stream's thread (the owner: the audio thread while streaming, the
// sample loader while loading) asks for byte ranges; each becomes an
// IoBufferRequest that travels to the I/O thread in a message, is read there
// by the queue's operator under the I/O scheduler, and comes back filled. The
// owner consumes the requests in order.
//
// Nothing on the owner's side allocates from the heap or waits, except
// currentBuffer while the wait flag is set: requests and messages come from
// the owner's arena, buffer storage is attached on the I/O thread. Flushing
// and termination cancel outstanding reads without waiting for the disk.
//
// Every method runs on the owner's thread, which must keep executing the
// messages of its context (ActiveMessageThreadContext::executeAll), or
// buffers never come back.
class PrefetchQueue
{
public:
    class PrefetchQueueImpl;

    // port: the owner's port to the I/O thread; its context gives the arena
    // and the queue on which buffers return. waitForDisk: read by
    // currentBuffer on every call; it must outlive the queue, which may live
    // on after terminate until its termination has come back. stream: read on
    // the I/O thread, owned from here on. listener (optional) is told when the
    // queue is finally destroyed. Not for the audio thread (allocates).
    PrefetchQueue(ActiveMessagePort& port, const std::atomic<bool>& waitForDisk,
                  SynchronousInputStream* stream, IoParameters& parameters, IoScheduler& scheduler,
                  IoQueueTerminationListener* listener = nullptr);

    // Terminates the queue if terminate has not been called.
    ~PrefetchQueue();

    PrefetchQueue(const PrefetchQueue&) = delete;
    PrefetchQueue& operator=(const PrefetchQueue&) = delete;

    // Issues one request for at most maximumBytes bytes from filePosition
    // (bytes from the data start): the smaller of maximumBytes and the whole
    // frames of one buffer. dataRate (bytes per second) and the scheduling
    // class and deadline (ms on the system clock) travel with it. Answers the
    // bytes requested, a multiple of frameSize; 0, with nothing issued, when
    // maximumBytes is 0 or a frame does not fit a buffer.
    uint32_t request(uint32_t filePosition, int frameSize, int schedulingClass, uint32_t deadline,
                     uint32_t dataRate, uint32_t maximumBytes);

    // The oldest request not yet released, or null when there is none or it
    // has failed. Its data may be used only when isDataValid(). With the wait
    // flag set, waits for the data (executing the owner's messages).
    IoBufferRequest* currentBuffer();

    // The owner has consumed the oldest request (there must be one). A read
    // still under way is cancelled.
    void releaseCurrentBuffer();

    // Drops every request; reads under way are cancelled.
    void flush();

    // No issued request is still waiting for its read.
    bool hasNoPendingReads() const;
    // Bytes of the requests not yet released.
    uint32_t prefetchedBytes() const;
    // How many requests are not yet released.
    uint32_t requestCount() const;

    // 0 while healthy; the code of the open or read that failed the queue.
    // Any thread.
    IoError::ErrorCode failureCode() const;

    // Sends the termination and lets go of the queue: it finishes on the I/O
    // thread and destroys itself when the termination returns to the owner.
    void terminate();

    // Where the terminated queue is freed: when its termination returns,
    // the owner gives back only what lives in its own arena, and the rest
    // (the queue, its operator and stream) is freed by the thread that owns
    // context, at that context's next executeAll; the listener is told
    // there. For owners that must not touch the heap (the audio thread).
    // Called once, before terminate, on the thread that owns context.
    void freeOn(ActiveMessageThreadContext& context);

private:
    PrefetchQueueImpl* impl_;
};
