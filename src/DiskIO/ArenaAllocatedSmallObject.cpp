/*
 * Places each object behind a pointer to its arena, written by operator new and read back by
 * operator delete and arena(), so no caller has to pass the arena again.
 */
#include "DiskIO/ArenaAllocatedSmallObject.h"

#include "DiskIO/SmallObjectAllocator.h"
#include "Portable/Foundation/Assert.h"

#include <cstring>

ArenaAllocatedSmallObject::~ArenaAllocatedSmallObject() = default;

void* ArenaAllocatedSmallObject::operator new(std::size_t size, SmallObjectAllocator& arena)
{
    auto* block = static_cast<unsigned char*>(arena.allocate(size + headerSize));
    SmallObjectAllocator* const owner = &arena;
    std::memcpy(block, &owner, headerSize);
    return block + headerSize;
}

void ArenaAllocatedSmallObject::operator delete(void* p, std::size_t size)
{
    // Without this return, the header would be read from in front of a null address.
    if (p == nullptr)
        return;
    unsigned char* block = static_cast<unsigned char*>(p) - headerSize;
    // The virtual destructor makes size that of the complete object, so the sum matches what
    // operator new allocated. The arena pointer is read while the block is still held.
    arenaOfBlock(p).deallocate(block, size + headerSize);
}

void ArenaAllocatedSmallObject::operator delete(void*, SmallObjectAllocator&)
{
    VL_ASSERT_MSG(false, "false");
}

SmallObjectAllocator& ArenaAllocatedSmallObject::arena() const
{
    // The leading pointer sits before the complete object, which need not
    // start at this base.
    return arenaOfBlock(dynamic_cast<const void*>(this));
}

SmallObjectAllocator& ArenaAllocatedSmallObject::arenaOfBlock(const void* object)
{
    SmallObjectAllocator* owner = nullptr;
    std::memcpy(&owner, static_cast<const unsigned char*>(object) - headerSize, headerSize);
    return *owner;
}
