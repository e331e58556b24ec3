#pragma once

#include <cstddef>

class SmallObjectAllocator;

// Base of every object that lives in a thread's arena (messages, ports,
// recyclers, buffer requests, files). An object of size S takes one block of
// S plus one pointer: the pointer, in front of the object, names the arena,
// so deleting the object gives the whole block back to the arena it came
// from without a header per block. Since an arena has no lock, an object
// must be deleted on the thread that owns its arena.
//
// Created with new (arena) T(...); plain new is not available. Objects need
// at most 8-byte alignment.
class ArenaAllocatedSmallObject
{
public:
    ArenaAllocatedSmallObject() = default;
    virtual ~ArenaAllocatedSmallObject();

    ArenaAllocatedSmallObject(const ArenaAllocatedSmallObject&) = delete;
    ArenaAllocatedSmallObject& operator=(const ArenaAllocatedSmallObject&) = delete;

    static void* operator new(std::size_t size, SmallObjectAllocator& arena);
    static void operator delete(void* p, std::size_t size);

    // Only called when a constructor fails after arena placement, which is a
    // programming error.
    static void operator delete(void* p, SmallObjectAllocator& arena);

    static void* operator new(std::size_t size) = delete;
    static void* operator new[](std::size_t size) = delete;

    // The arena this object was allocated from. Not for objects that are
    // members of others (they have no arena).
    SmallObjectAllocator& arena() const;

private:
    // The arena of an object placed by operator new.
    static SmallObjectAllocator& arenaOfBlock(const void* object);

    static constexpr std::size_t headerSize = sizeof(SmallObjectAllocator*);
};
