#pragma once

// While armed, any allocation through malloc, calloc, realloc or their
// aligned forms ends the process at once with exit status
// kAllocationTrapStatus, after writing "allocation while trapped" to
// standard error. The program that links AllocationTrap.cpp replaces the C
// library's allocator entry points with these checks; disarmed, they pass
// straight through. In a build with the address or thread sanitizer, whose
// runtime owns those entry points, the sanitizer's allocation hook checks
// instead.
constexpr int kAllocationTrapStatus = 97;
void armAllocationTrap();
void disarmAllocationTrap();
