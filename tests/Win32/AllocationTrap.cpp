#include "AllocationTrap.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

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

} // namespace

void armAllocationTrap()
{
    armed.store(true);
}

void disarmAllocationTrap()
{
    armed.store(false);
}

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
