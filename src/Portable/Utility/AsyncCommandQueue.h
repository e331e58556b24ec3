#pragma once

#include "Portable/Utility/LockFreeByteRing.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Carries commands of variable size from one thread to another without locks
// and without allocation. A command is a function to run on the receiving
// thread with a copy of its arguments; the sender reserves room, writes the
// arguments in place and commits; the receiver runs every committed command in
// order with one call to executeAll. Batches make several commands visible at
// once, so that they take effect in the same audio block.
//
// Layout in the ring: a header of headerBytes (the argument byte count, 4 bytes
// of padding, the execute function) followed by the arguments, padded to
// argumentAlignment. A command is never split at the ring's end: a tail too
// short for it is covered by a filler command that does nothing, or, when even
// a header does not fit there, left unwritten and skipped by the reader.
//
// Exactly one writer thread (allocate, commit, beginBatch, endBatch) and one
// reader thread (executeAll). The reader role may move to another thread once
// the first has stopped.
class AsyncCommandQueue
{
public:
    // Runs on the reader thread. context: what executeAll was given.
    // arguments: the bytes the sender wrote, valid until the function returns.
    // argumentBytes: the count given to allocate.
    using ExecuteFunction = void (*)(void* context, void* arguments, int32_t argumentBytes);

    static constexpr int32_t capacityBytes = 32768;
    static constexpr int32_t headerBytes = 16;
    static constexpr int32_t argumentAlignment = 8;

    // Allocates the storage; call before either thread uses the queue.
    AsyncCommandQueue();
    // Frees the storage without running queued commands; call after both
    // threads have stopped.
    ~AsyncCommandQueue();

    AsyncCommandQueue(const AsyncCommandQueue&) = delete;
    AsyncCommandQueue& operator=(const AsyncCommandQueue&) = delete;

    // Writer. Reserves room for one command of argumentBytes (0 or more) and
    // returns its argument area, aligned to argumentAlignment, for the sender
    // to fill; commit then completes it. Returns null when the ring cannot
    // take the command now: nothing has changed, the command is not sent, and
    // the caller must keep it and try again later (the reader frees room each
    // time it runs) rather than drop it. Never blocks or allocates.
    [[nodiscard]] void* allocate(int32_t argumentBytes);

    // Writer. Completes the command reserved by the last successful allocate
    // with its execute function (not null) and publishes it, or adds it to the
    // open batch. Calling it without a reservation is a programming error.
    void commit(ExecuteFunction execute);

    // Writer. Open and close a batch; they nest. The commands committed while
    // a batch is open become visible together when the outermost one closes.
    void beginBatch();
    void endBatch();

    // Reader. Runs every command published so far, in order, passing each the
    // context, then frees their bytes. Commands published meanwhile wait for
    // the next call. Never blocks or allocates itself; the commands must not
    // either when the reader is the audio thread.
    void executeAll(void* context);

    // Reader: true when no published command waits to run.
    bool isEmpty() const { return ring_.readAvailable() == 0; }

private:
    struct alignas(16) StorageBlock
    {
        std::byte bytes[16];
    };

    LockFreeByteRing::Regions writeRegions() const;

    std::unique_ptr<StorageBlock[]> storage_;
    LockFreeByteRing ring_;
    int32_t batchDepth_ = 0;
    int32_t batchPendingBytes_ = 0;
    std::byte* nextCommandBasePtr_ = nullptr;
    int32_t nextCommandSpan_ = 0;
};
