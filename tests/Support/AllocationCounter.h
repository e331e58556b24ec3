#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Counts the allocations and frees that the calling thread makes through the
// global operator new and delete while a scope is open. The replacements of
// the global operators live in AllocationCounter.cpp, which a test program
// lists among its sources; outside a scope they only pass through to malloc
// and free.
class AllocationCountingScope
{
public:
    AllocationCountingScope();
    ~AllocationCountingScope();

    AllocationCountingScope(const AllocationCountingScope&) = delete;
    AllocationCountingScope& operator=(const AllocationCountingScope&) = delete;

    int64_t allocations() const;
    int64_t frees() const;
};

// While open, calls hook on the calling thread just before each allocation of
// at least minimumBytes that the thread makes, so that a test can look at the
// world at the moment a large piece of work allocates. The hook may allocate;
// its own allocations do not call it again. One per thread at a time.
class LargeAllocationHook
{
public:
    LargeAllocationHook(std::size_t minimumBytes, std::function<void()> hook);
    ~LargeAllocationHook();

    LargeAllocationHook(const LargeAllocationHook&) = delete;
    LargeAllocationHook& operator=(const LargeAllocationHook&) = delete;
};
