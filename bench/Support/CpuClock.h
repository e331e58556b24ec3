#pragma once

// Processor time as the benchmarks count it: user and system time, read from
// the kernel's clocks, so that turns another process takes on a shared core
// are not counted as ours.

#include <time.h>

namespace cpuclock {

inline double secondsOf(const timespec& t)
{
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Every thread of this process so far.
inline double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return secondsOf(now);
}

// The calling thread so far.
inline double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return secondsOf(now);
}

} // namespace cpuclock
