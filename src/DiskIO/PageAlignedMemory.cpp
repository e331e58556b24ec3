/*
 * Allocates page-aligned blocks and tries to lock them in memory, succeeding even when the lock is
 * refused.
 */
#include "DiskIO/PageAlignedMemory.h"

#include "Portable/Foundation/Assert.h"

#include <sys/mman.h>

#include <cstdlib>

void* allocatePageAlignedMemory(std::size_t byteCount, bool* locked)
{
    VL_ASSERT(byteCount > 0 && byteCount % PAGE_ALIGNED_MEMORY_PAGE_SIZE == 0);
    // Set early so that the null return leaves it valid too.
    if (locked != nullptr)
        *locked = false;
    void* block = nullptr;
    if (posix_memalign(&block, PAGE_ALIGNED_MEMORY_PAGE_SIZE, byteCount) != 0)
        return nullptr;
    bool isLocked = mlock(block, byteCount) == 0;
    if (locked != nullptr)
        *locked = isLocked;
    return block;
}

void freePageAlignedMemory(void* block, std::size_t byteCount)
{
    if (block == nullptr)
        return;
    // Harmless on a block whose lock was refused.
    munlock(block, byteCount);
    // Follows munlock, since freed pages may already belong to another block.
    std::free(block);
}
