#pragma once

#include <cstdint>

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
