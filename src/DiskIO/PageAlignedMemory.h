#pragma once

#include <cstddef>

// Memory for unbuffered transfers: blocks aligned to, and sized in, whole
// 4096-byte pages, locked into physical memory where the system allows it so
// that the I/O thread never waits for paging. A refused lock (the locked-memory
// limit is often small) is not an error: the block is then used unlocked.
// Any thread; not for the audio thread.

constexpr std::size_t PAGE_ALIGNED_MEMORY_PAGE_SIZE = 4096;

// A new block of byteCount bytes (a positive multiple of 4096), or null when
// the memory is exhausted. locked, when given, tells whether the lock held.
void* allocatePageAlignedMemory(std::size_t byteCount, bool* locked = nullptr);

// Unlocks and frees a block from allocatePageAlignedMemory of the same size;
// null is ignored.
void freePageAlignedMemory(void* block, std::size_t byteCount);
