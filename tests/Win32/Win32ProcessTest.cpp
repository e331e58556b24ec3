#include "Win32/Win32Process.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <xmmintrin.h>

namespace {

unsigned short x87ControlWord()
{
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

TEST(Win32Process, ResetFpuControlWordRestoresTheKeptStateButNotFlushing)
{
    const unsigned int saved = _mm_getcsr();
    for (const unsigned int flushBits : {0x0000U, 0x8040U}) {
        SCOPED_TRACE(flushBits);
        // Round toward zero, divide-by-zero unmasked, inexact flag raised,
        // x87 at 24-bit precision rounding down.
        _mm_setcsr((0x1F80U & ~0x0200U) | 0x6000U | 0x0020U | flushBits);
        const unsigned short odd = 0x047F & ~0x0300;
        __asm__ volatile("fldcw %0" : : "m"(odd));

        resetFpuControlWord();

        const unsigned int csr = _mm_getcsr();
        EXPECT_EQ(csr & ~0x8040U, 0x1F80U);
        EXPECT_EQ(csr & 0x8040U, flushBits);
        EXPECT_EQ(x87ControlWord(), 0x037F);
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    }
    _mm_setcsr(saved);
}

void functionInThisProgram() {}

TEST(Win32Process, ModuleNameForAddressNamesTheHoldingModule)
{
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

    const auto heap = std::make_unique<int>(1);
    EXPECT_EQ(moduleNameForAddress(heap.get(), name), nullptr);
    EXPECT_EQ(name, "");
    EXPECT_EQ(moduleNameForAddress(nullptr, name), nullptr);
}

} // namespace
