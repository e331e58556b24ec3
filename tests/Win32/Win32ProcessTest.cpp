/*
 * Checks helpers that put a thread back into its normal state after other code has changed it, and
 * one that finds the module holding an address. The first tests disturb the floating-point or
 * scheduling state on purpose, call the helper and compare the outcome with fixed values or with a
 * snapshot taken before. Both kinds of state belong to a thread, so the test restores its own or
 * works on a short-lived thread.
 */
#include "Win32/Win32Process.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <xmmintrin.h>

namespace {

// Stores the x87 control word in memory. It is separate from the SSE register that _mm_getcsr
// reads, so both need checking.
unsigned short x87ControlWord()
{
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

TEST(Win32Process, ResetFpuControlWordRestoresTheWholeKeptState)
{
    const unsigned int saved = _mm_getcsr();
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6) as code built for
    // fast arithmetic leaves them, alone and together.
    for (const unsigned int flushBits : {0x0000U, 0x8000U, 0x0040U, 0x8040U}) {
        SCOPED_TRACE(flushBits);
        // Round toward zero, divide-by-zero unmasked, inexact flag raised,
        // x87 at 24-bit precision rounding down.
        _mm_setcsr((0x1F80U & ~0x0200U) | 0x6000U | 0x0020U | flushBits);
        // Bits 8 and 9 clear select 24-bit precision, and 0x0400 rounds down. The reset value
        // 0x037F has both precision bits set and rounds to nearest.
        const unsigned short odd = 0x047F & ~0x0300;
        __asm__ volatile("fldcw %0" : : "m"(odd));

        resetFpuControlWord();

        EXPECT_EQ(_mm_getcsr(), 0x1F80U);
        EXPECT_EQ(x87ControlWord(), 0x037F);
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
        // The smallest denormal survives arithmetic again.
        volatile float smallest = 1e-45f;
        volatile float doubled = smallest * 2.0f;
        EXPECT_GT(doubled, 0.0f);
    }
    _mm_setcsr(saved);
}

// What a driver may do to the thread that opens its device, undone. Run on a
// thread of its own, which starts with the main thread's scheduling.
TEST(Win32Process, RestoreNormalPriorityClassUndoesARaise)
{
    struct Scheduling
    {
        int nice;
        int policy;
        int priority;
        bool operator==(const Scheduling&) const = default;
    };
    // On Linux an id of 0 in these calls means the calling thread, so this has to run on the
    // thread under test.
    auto current = [] {
        sched_param parameters{};
        ::sched_getparam(0, &parameters);
        return Scheduling{::getpriority(PRIO_PROCESS, 0), ::sched_getscheduler(0), parameters.sched_priority};
    };
    enum Raise
    {
        NICE,
        REAL_TIME,
        BOTH
    };
    for (const Raise raise : {NICE, REAL_TIME, BOTH}) {
        SCOPED_TRACE(raise);
        bool refused = false;
        Scheduling before{}, raised{}, after{};
        std::thread([&] {
            before = current();
            const sched_param realTime{10};
            // A lower nice value is a higher priority, so subtracting 5 is a raise. The system may
            // refuse either raise to an ordinary user, and the test is then skipped.
            if ((raise != REAL_TIME && ::setpriority(PRIO_PROCESS, 0, before.nice - 5) != 0) ||
                (raise != NICE && ::sched_setscheduler(0, SCHED_FIFO, &realTime) != 0)) {
                refused = true;
                return;
            }
            raised = current();
            restoreNormalPriorityClass();
            after = current();
        }).join();
        if (refused)
            GTEST_SKIP() << "the system refuses to raise a thread's scheduling here";
        // Shows that the raise took effect; otherwise the comparison below would prove nothing.
        EXPECT_FALSE(raised == before);
        EXPECT_EQ(after, before);
    }

    // Nothing raised: nothing changes.
    Scheduling before{}, after{};
    std::thread([&] {
        before = current();
        restoreNormalPriorityClass();
        after = current();
    }).join();
    EXPECT_EQ(after, before);
}

void functionInThisProgram() {}

TEST(Win32Process, ModuleNameForAddressNamesTheHoldingModule)
{
    // Old text in the name shows that the call replaces it.
    std::string name = "stale";
    void* self = moduleNameForAddress(reinterpret_cast<const void*>(&functionInThisProgram), name);
    EXPECT_NE(self, nullptr);
    EXPECT_EQ(std::filesystem::path(name), std::filesystem::canonical("/proc/self/exe"));

    void* libraryFunction = ::dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
    ASSERT_NE(libraryFunction, nullptr);
    void* library = moduleNameForAddress(libraryFunction, name);
    EXPECT_NE(library, nullptr);
    EXPECT_NE(library, self);
    EXPECT_NE(name.find("libc"), std::string::npos) << name;

    // A heap address lies in no module, so the result is null and the name left from the library
    // is cleared.
    const auto heap = std::make_unique<int>(1);
    EXPECT_EQ(moduleNameForAddress(heap.get(), name), nullptr);
    EXPECT_EQ(name, "");
    EXPECT_EQ(moduleNameForAddress(nullptr, name), nullptr);
}

} // namespace
