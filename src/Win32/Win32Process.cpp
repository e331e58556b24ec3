#include "Win32/Win32Process.h"

#include <array>
#include <cfenv>
#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

void resetFpuControlWord()
{
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
    // x87: all six exceptions masked, 64-bit precision, round to nearest.
    const unsigned short x87ControlWord = 0x037F;
    __asm__ volatile("fldcw %0" : : "m"(x87ControlWord));
    // SSE: all exceptions masked, round to nearest, flags clear; flush-to-zero
    // (bit 15) and denormals-are-zero (bit 6) as they were.
    const unsigned int keep = _mm_getcsr() & 0x8040U;
    _mm_setcsr(keep | 0x1F80U);
#else
    std::fesetround(FE_TONEAREST);
#endif
}

void restoreNormalPriorityClass() {}

void* moduleNameForAddress(const void* address, std::string& fileName)
{
    fileName.clear();
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fbase == nullptr)
        return nullptr;
    // The executable itself is reported by the name it was started with,
    // which need not be a usable path; its real path is asked for instead.
    Dl_info mainInfo{};
    const auto* mainHeaders = reinterpret_cast<const void*>(::getauxval(AT_PHDR));
    const bool inExecutable = mainHeaders != nullptr && ::dladdr(mainHeaders, &mainInfo) != 0 &&
                              mainInfo.dli_fbase == info.dli_fbase;
    if (!inExecutable && info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        fileName = info.dli_fname;
    } else {
        std::array<char, 4096> buffer{};
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (length <= 0)
            return nullptr;
        fileName.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    return info.dli_fbase;
}
