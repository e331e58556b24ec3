#pragma once

#include <cstdint>

class ActiveMessage;
class ActiveMessageQueue;
class SmallObjectAllocator;

// The messaging context of one thread role (the GUI thread, the audio
// thread, the sample loader, the loopers' memory allocator): the arena its
// messages come from and the queue on which messages reach it. The arena has
// no lock, so only the thread that currently owns the context allocates from
// or frees into it. The audio context is owned by whichever thread currently
// acts as the audio thread; that thread claims it before its housekeeping.
//
// Sends that must not block (those of the audio thread) wait in the context
// when their destination is full and are retried, in order, by sendPending,
// which executeAll and every port's receiveReturned call first.
class ActiveMessageThreadContext
{
public:
    class ActiveMessageThreadContextImpl;

    static constexpr uint32_t queueCapacity = 1000;

    // A new context owned by the calling thread, with its own arena.
    static ActiveMessageThreadContext* create();

    // Deletes the context, its queue (which must be empty) and its arena. No
    // send may still be pending.
    static void destroy(ActiveMessageThreadContext* context);

    ActiveMessageThreadContext(const ActiveMessageThreadContext&) = delete;
    ActiveMessageThreadContext& operator=(const ActiveMessageThreadContext&) = delete;

    // Makes the calling thread the owner. Lock-free; audio thread safe.
    void claim();

    // Whether the calling thread is the owner. Any thread.
    bool isOwnedByCurrentThread() const;

    SmallObjectAllocator& arena() const;
    ActiveMessageQueue& queue() const;

    // Owner thread: retries pending sends, then receives every message
    // waiting on the queue. The audio thread calls it at the start of each
    // callback. Never blocks.
    void executeAll();

    // Owner thread, never blocks: pushes a message onto destination, or, if
    // it is full or earlier sends are still pending, keeps it to be sent by
    // sendPending. Messages reach their destinations in the order posted.
    void post(ActiveMessageQueue& destination, ActiveMessage* message);

    // Owner thread, never blocks: sends pending messages in order until one
    // does not fit. True when none is left pending.
    bool sendPending();

    // Owner thread: sends every pending message, blocking while a
    // destination is full. Not for the audio thread.
    void sendPendingBlocking();

    bool hasPendingSends() const;

    // Owner thread, once the receiving thread of destination has stopped:
    // takes back the pending messages for it without executing them. One-way
    // messages go back to their recyclers; round trips are deleted without
    // completing.
    void discardPendingFor(ActiveMessageQueue& destination);

    // Deferred destruction of a shared object through its container, an
    // active message from this context's arena: runs the container's
    // receive at once when the calling thread owns this context, or hands
    // the container to this context's queue, where it runs at the owner's
    // next executeAll. The first form blocks while the queue is full; the
    // second never blocks and keeps the container pending in the releasing
    // thread's own context instead (the audio thread's form).
    void deferDestruction(ActiveMessage* container);
    void deferDestruction(ActiveMessage* container, ActiveMessageThreadContext& releasingContext);

private:
    ActiveMessageThreadContext() = default;
    ~ActiveMessageThreadContext() = default;

    ActiveMessageThreadContextImpl* impl_ = nullptr;
};
