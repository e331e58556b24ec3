#include "AllocationTrap.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_SANITIZER_OWNS_MALLOC 1
// GCC's runtimes have this entry point but GCC installs no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

#ifndef VELMORA_SANITIZER_OWNS_MALLOC
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}
#endif

namespace {

std::atomic<bool> armed{false};

void check()
{
    if (!armed.load(std::memory_order_relaxed))
        return;
    static const char message[] = "allocation while trapped\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(kAllocationTrapStatus);
}

#ifdef VELMORA_SANITIZER_OWNS_MALLOC
// The sanitizer's runtime owns malloc and its kin: entry points of our own
// would hand its memory to the C library's allocator and back. Its hook sees
// every allocation instead, operator new's as well.
void onAllocation(const volatile void*, std::size_t)
{
    check();
}

void onFree(const volatile void*) {}
#endif

} // namespace

void armAllocationTrap()
{
#ifdef VELMORA_SANITIZER_OWNS_MALLOC
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree) != 0;
    (void)hooked;
#endif
    armed.store(true);
}

void disarmAllocationTrap()
{
    armed.store(false);
}

#ifndef VELMORA_SANITIZER_OWNS_MALLOC
extern "C" {

void* malloc(std::size_t size)
{
    check();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    check();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    check();
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    check();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    check();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    check();
    void* memory = __libc_memalign(alignment, size);
    if (memory == nullptr)
        return 12; // ENOMEM
    *result = memory;
    return 0;
}

void free(void* pointer)
{
    __libc_free(pointer);
}

} // extern "C"
#endif
