#include "Support/AllocationCounter.h"

#include <cstdlib>
#include <new>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace {

// Only for ThreadSanitizer builds. Qt's libraries allocate through this
// program's operator new and hand blocks to their pooled threads, which free
// them, under locks of their own that the sanitizer cannot see; since the
// malloc and free are then called from this file rather than from Qt, the
// suppressions by library do not apply, and each such free is reported as a
// race with the malloc. A block's free always comes after its allocation,
// so that order is told to the sanitizer here; any access of the block from
// another thread is still checked against the free.
inline void orderAfterAllocation(void* p)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(p);
#else
    (void)p;
#endif
}

inline void orderFreeAfterAllocation(void* p)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(p);
#else
    (void)p;
#endif
}

struct ThreadCounts
{
    bool counting = false;
    int64_t allocations = 0;
    int64_t frees = 0;
};

thread_local ThreadCounts counts;

struct ThreadHook
{
    std::size_t minimumBytes = 0;
    std::function<void()>* hook = nullptr;
    bool running = false;
};

thread_local ThreadHook largeAllocationHook;

void* allocate(std::size_t size, std::size_t alignment)
{
    if (counts.counting)
        ++counts.allocations;
    ThreadHook& h = largeAllocationHook;
    if (h.hook != nullptr && !h.running && size >= h.minimumBytes) {
        h.running = true;
        (*h.hook)();
        h.running = false;
    }
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    }
    if (p == nullptr)
        throw std::bad_alloc();
    orderAfterAllocation(p);
    return p;
}

void release(void* p) noexcept
{
    if (p == nullptr)
        return;
    if (counts.counting)
        ++counts.frees;
    orderFreeAfterAllocation(p);
    std::free(p);
}

} // namespace

AllocationCountingScope::AllocationCountingScope()
{
    counts = ThreadCounts{true, 0, 0};
}

AllocationCountingScope::~AllocationCountingScope()
{
    counts.counting = false;
}

int64_t AllocationCountingScope::allocations() const
{
    return counts.allocations;
}

int64_t AllocationCountingScope::frees() const
{
    return counts.frees;
}

LargeAllocationHook::LargeAllocationHook(std::size_t minimumBytes, std::function<void()> hook)
{
    largeAllocationHook.minimumBytes = minimumBytes;
    largeAllocationHook.hook = new std::function<void()>(std::move(hook));
}

LargeAllocationHook::~LargeAllocationHook()
{
    std::function<void()>* hook = largeAllocationHook.hook;
    largeAllocationHook.hook = nullptr;
    delete hook;
}

void* operator new(std::size_t size)
{
    return allocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size)
{
    return allocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

// The nothrow forms (std::stable_sort's temporary buffer uses them) must be
// replaced too: otherwise the runtime's own version allocates and ours frees.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, static_cast<std::size_t>(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, static_cast<std::size_t>(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}
