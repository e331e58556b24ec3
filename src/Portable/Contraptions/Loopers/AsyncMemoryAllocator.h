#pragma once

#include <cstddef>
#include <cstdint>

class ActiveMessageThreadContext;

// The loopers' unit of sample memory: a raw block of 65500 bytes, a header
// and then samples. Blocks are chained through next, both in a source's stock
// and in a track. The header holds a pointer, so on 64-bit it takes 16 bytes
// and leaves room for (65500 - 16) / 4 = 16371 samples.
constexpr int32_t ASYNC_ALLOCATOR_BLOCK_BYTES = 65500;
constexpr int32_t ASYNC_ALLOCATOR_HEADER_BYTES = 16;
constexpr int32_t ASYNC_ALLOCATOR_DATA_COUNT =
    (ASYNC_ALLOCATOR_BLOCK_BYTES - ASYNC_ALLOCATOR_HEADER_BYTES) / static_cast<int32_t>(sizeof(float));

// Packed to 4 bytes: 65500 is not a multiple of the pointer's alignment, and
// a block is never part of an array, so its start (from the allocator) keeps
// next aligned.
#pragma pack(push, 4)
struct AsyncMemoryBlock
{
    // The next block of the chain, null at its end.
    AsyncMemoryBlock* next;
    // Samples stored, 0 to ASYNC_ALLOCATOR_DATA_COUNT.
    int32_t usedSamplesCount;
    // Frames of silence that follow the stored samples.
    int32_t gapCount;
    float samples[ASYNC_ALLOCATOR_DATA_COUNT];
};
#pragma pack(pop)
static_assert(sizeof(AsyncMemoryBlock) == ASYNC_ALLOCATOR_BLOCK_BYTES);
static_assert(offsetof(AsyncMemoryBlock, samples) == ASYNC_ALLOCATOR_HEADER_BYTES);

// One recording client's supply of blocks (one per looper): a stock of up to
// STOCK_TARGET ready blocks handed out without waiting, refilled by requests
// to the allocator thread. The requests are answered in the allocator's
// client context, which the engine drains on the thread that processes the
// patch (the audio thread at the start of each callback, the GUI thread while
// audio is off): the stock and its counts belong to that thread alone and
// need no lock.
//
// create runs on the GUI thread; takeBlock, releaseBlocks and the counts on
// the thread that currently owns the allocator's client context. The source
// is ended with AsyncMemoryAllocator::releaseBlockSource, never deleted.
class AsyncMemoryBlockSource
{
public:
    static constexpr int32_t STOCK_TARGET = 15;

    class Implementation;

    // GUI thread, with the allocator initialised: a source whose stock holds
    // STOCK_TARGET blocks allocated here and now (fewer if memory runs out;
    // the first top-up asks for the rest).
    static AsyncMemoryBlockSource* create();

    // Client thread: the head of the stock, or null when the stock is empty;
    // never waits. Then asks the allocator for blocks until ready and
    // requested blocks make STOCK_TARGET again.
    AsyncMemoryBlock* takeBlock();

    // Client thread: gives back a chain of blocks (null-terminated through
    // next). The stock takes what it has room for; the rest goes to the
    // allocator thread in one message to be freed there.
    void releaseBlocks(AsyncMemoryBlock* chain);

    // Client thread: blocks in the stock, and requests not yet answered.
    int32_t readyCount() const;
    int32_t outstandingCount() const;

private:
    friend class AsyncMemoryAllocator;

    explicit AsyncMemoryBlockSource(Implementation* impl);
    ~AsyncMemoryBlockSource();

    Implementation* impl_;
};

// The one process-wide allocator of the loopers' blocks: a thread of its own
// allocates and frees blocks on request, so that the audio thread never calls
// the memory allocator. Requests and answers travel as active messages; the
// answers land in the client context, which the engine drains.
//
// Ending a source cannot race with an answer to it: the GUI thread hands the
// source to the client thread, which alone knows when its last answer has
// been booked, and only then is the source given to the allocator thread to
// be freed. No thread ever frees a source another thread may still touch.
class AsyncMemoryAllocator
{
public:
    // Allocates one block of ASYNC_ALLOCATOR_BLOCK_BYTES with the nothrow
    // operator new, or returns null when it cannot.
    using BlockAllocationFunction = void* (*)(std::size_t bytes);

    // GUI thread, once at start-up after the disk I/O engine (assertion
    // "!instance_"): creates the allocator and starts its thread. allocate:
    // how blocks are obtained; null for the nothrow operator new. A test may
    // pass one that fails.
    static void initialise(BlockAllocationFunction allocate = nullptr);

    // GUI thread, at shut-down, with no stream running (assertion
    // "instance_"): stops the thread, books every answer still on its way
    // (answering the requests the thread did not reach), frees the sources
    // whose release has been waiting for those answers, and destroys the
    // allocator.
    static void terminate();

    static bool isInitialised();

    // The context in which answers arrive. The thread that processes the
    // patch claims it and calls its executeAll before it processes; only that
    // thread may use block sources and tracks meanwhile.
    static ActiveMessageThreadContext& clientContext();

    // GUI thread, once the source's looper has left the running patch: ends
    // the source. The handle is gone at once; the source itself is freed,
    // with its stock, once every request it sent has been answered.
    static void releaseBlockSource(AsyncMemoryBlockSource* source);

    // Frees a chain of blocks at once on the calling thread (not the audio
    // thread): a looper's destructor frees its tracks so.
    static void freeBlockChain(AsyncMemoryBlock* chain);

    // Any thread: blocks allocated and not yet freed, and sources created
    // and not yet freed (released ones that wait for answers included).
    static int64_t blocksInUse();
    static int32_t liveSourceCount();

    // The allocator's state; known only to its source file.
    class Implementation;
};
