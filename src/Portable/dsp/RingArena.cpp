#include "Portable/dsp/RingArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VELMORA_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VELMORA_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VELMORA_POISON(address, size) ((void)(address), (void)(size))
#define VELMORA_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace ringarena {

namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;
// Address space is cheap and only the pages written take memory: a region
// holds some eighty rings of 2.1 s at 48 kHz (forty stereo delays), so that
// the rings of a patch share few regions.
constexpr std::size_t regionBytes = 16 * hugePage;

std::size_t roundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

struct Region
{
    char* base = nullptr;
    std::size_t bytes = 0;
    // The free ranges: start offset to length, neighbours always merged.
    std::map<std::size_t, std::size_t> free;
};

// Maps bytes (a multiple of the huge page) at an address aligned to the huge
// page, so that every 2 MB of it can be one page.
char* mapAligned(std::size_t bytes)
{
    const std::size_t reserved = bytes + hugePage;
    void* mapped =
        ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundUp(start, hugePage);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    const std::uintptr_t mappedEnd = start + reserved;
    if (mappedEnd > end)
        ::munmap(reinterpret_cast<void*>(end), mappedEnd - end);
    auto* base = reinterpret_cast<char*>(aligned);
    // Advice only: without huge pages the memory still works, on small ones.
    ::madvise(base, bytes, MADV_HUGEPAGE);
    return base;
}

class Arena
{
public:
    float* allocate(std::size_t count)
    {
        if (count == 0 || count > (SIZE_MAX - hugePage) / sizeof(float) / 2)
            throw std::bad_alloc();
        const std::size_t bytes = roundUp(count * sizeof(float), alignment);
        const std::lock_guard<std::mutex> lock(mutex_);
        for (Region& region : regions_)
            if (char* block = take(region, bytes))
                return reinterpret_cast<float*>(block);
        Region region;
        region.bytes = std::max(regionBytes, roundUp(bytes, hugePage));
        region.base = mapAligned(region.bytes);
        if (region.base == nullptr)
            throw std::bad_alloc();
        VELMORA_POISON(region.base, region.bytes);
        region.free.emplace(0, region.bytes);
        regions_.push_back(std::move(region));
        return reinterpret_cast<float*>(take(regions_.back(), bytes));
    }

    void release(float* block, std::size_t count) noexcept
    {
        if (block == nullptr)
            return;
        const std::size_t bytes = roundUp(count * sizeof(float), alignment);
        const std::lock_guard<std::mutex> lock(mutex_);
        auto* address = reinterpret_cast<char*>(block);
        for (auto region = regions_.begin(); region != regions_.end(); ++region) {
            if (address < region->base || address >= region->base + region->bytes)
                continue;
            VELMORA_POISON(address, bytes);
            std::size_t start = static_cast<std::size_t>(address - region->base);
            std::size_t length = bytes;
            auto next = region->free.lower_bound(start);
            if (next != region->free.end() && next->first == start + length) {
                length += next->second;
                next = region->free.erase(next);
            }
            if (next != region->free.begin()) {
                const auto before = std::prev(next);
                if (before->first + before->second == start) {
                    start = before->first;
                    length += before->second;
                    region->free.erase(before);
                }
            }
            if (start == 0 && length == region->bytes) {
                // The addresses may be mapped again by anyone.
                VELMORA_UNPOISON(region->base, region->bytes);
                ::munmap(region->base, region->bytes);
                regions_.erase(region);
                return;
            }
            region->free.emplace(start, length);
            // The whole huge pages of the free range go back to the
            // system; touched again, they are mapped afresh.
            const std::size_t firstPage = roundUp(start, hugePage);
            const std::size_t endPage = (start + length) / hugePage * hugePage;
            if (endPage > firstPage)
                ::madvise(region->base + firstPage, endPage - firstPage, MADV_DONTNEED);
            return;
        }
    }

    std::size_t mappedBytes()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::size_t total = 0;
        for (const Region& region : regions_)
            total += region.bytes;
        return total;
    }

private:
    // The lowest free range of the region that holds bytes, or null.
    static char* take(Region& region, std::size_t bytes)
    {
        for (auto range = region.free.begin(); range != region.free.end(); ++range) {
            if (range->second < bytes)
                continue;
            const std::size_t start = range->first;
            const std::size_t left = range->second - bytes;
            region.free.erase(range);
            if (left > 0)
                region.free.emplace(start + bytes, left);
            char* block = region.base + start;
            VELMORA_UNPOISON(block, bytes);
            return block;
        }
        return nullptr;
    }

    std::mutex mutex_;
    std::vector<Region> regions_;
};

Arena& arena()
{
    // Never destroyed: rings of static owners may be released after main.
    static Arena* const instance = new Arena;
    return *instance;
}

} // namespace

float* allocate(std::size_t count)
{
    return arena().allocate(count);
}

void release(float* block, std::size_t count) noexcept
{
    arena().release(block, count);
}

std::size_t mappedBytes()
{
    return arena().mappedBytes();
}

} // namespace ringarena
