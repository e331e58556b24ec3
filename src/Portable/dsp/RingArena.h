#pragma once

#include <cstddef>

// Storage for the long rings of delay lines, packed side by side into
// regions the kernel is asked to back with 2 MB pages. A patch of many long
// delays reads and writes each ring at two places a block, far apart in
// time; on 4 KB pages nearly every block's access misses the address
// translation cache as well as the data cache. A 2 MB page per ring would
// waste most of it (a ring of 2.1 s at 48 kHz is 0.4 MB), so rings share
// pages.
//
// Thread: any thread but the audio thread (allocate and release take a
// lock, map and unmap memory); the memory handed out is used on the audio
// thread without any call here.
namespace ringarena {

// The alignment of every block handed out, in bytes: a cache line.
constexpr std::size_t alignment = 64;

// A block of count (> 0) floats, aligned to `alignment`, its contents
// unspecified; owned by the caller until release. Throws std::bad_alloc
// when the memory cannot be mapped or count * sizeof(float) overflows.
float* allocate(std::size_t count);
// Gives back a block from allocate with the same count. Whole 2 MB pages it
// frees are returned to the system, and so is a region once all of it is
// free. A null block is ignored.
void release(float* block, std::size_t count) noexcept;

// Releases a block of count floats: a deleter for std::unique_ptr.
struct Release
{
    std::size_t count = 0;
    void operator()(float* block) const noexcept { release(block, count); }
};

// For tests: the bytes of regions currently mapped.
std::size_t mappedBytes();

} // namespace ringarena
