#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The arena behind a thread messaging context. Messages, ports, recyclers,
// buffer requests and files are a few pointers each and are made and freed at
// a high rate by one thread, so they come from fixed-size blocks carved out of
// 2048-byte chunks instead of the global heap. There is no lock: an arena is
// only ever used by the thread that currently owns its context, which is why
// every block travels back to its home thread before it is freed.
//
// Safe on the audio thread as long as the block size is already served and a
// chunk with a free block exists; otherwise it allocates a chunk.
class SmallObjectAllocator
{
public:
    // Each chunk is carved into blocks of one size.
    static constexpr unsigned chunkSize = 2048;

    // Requests above this go to the global heap. The messages, ports and
    // recyclers are about twice their 32-bit size on 64-bit, so the limit is
    // twice the 32-bit limit of 64: the largest block, a recycler's array of
    // ten message pointers (80 bytes), would not fit 64.
    static constexpr unsigned maxObjectSize = 128;

    // The block count of a chunk is held in one byte, so a chunk holds at most
    // 255 blocks: 2048 / 255 rounds up to 9 bytes per block.
    static constexpr unsigned minBlockSize = 9;

    // Requests below minBlockSize are served from blocks of this size, which
    // keeps them in the arena and naturally aligned.
    static constexpr unsigned tinyBlockSize = 16;

    SmallObjectAllocator();
    ~SmallObjectAllocator();

    SmallObjectAllocator(const SmallObjectAllocator&) = delete;
    SmallObjectAllocator& operator=(const SmallObjectAllocator&) = delete;

    // A block of at least size bytes; exactly size bytes from minBlockSize up to
    // maxObjectSize.
    void* allocate(std::size_t size);

    // Returns a block; size must be the size it was allocated with.
    void deallocate(void* p, std::size_t size);

    // For inspection: the block sizes served so far, in increasing order, and
    // how many chunks the allocator of one block size holds (0 if none).
    std::vector<unsigned> blockSizes() const;
    std::size_t chunkCount(unsigned blockSize) const;

private:
    class FixedAllocator;

    static unsigned blockSizeFor(std::size_t size);

    std::vector<FixedAllocator> pool_;
    FixedAllocator* lastAlloc_ = nullptr;
    FixedAllocator* lastDealloc_ = nullptr;
};
