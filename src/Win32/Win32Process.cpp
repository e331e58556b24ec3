#include "Win32/Win32Process.h"

#include <array>
#include <cerrno>
#include <cfenv>
#include <dlfcn.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

// The scheduling the program started with, taken on the main thread while
// static objects are built, before any driver or library could change it.
struct Scheduling
{
    int niceValue = 0;
    bool niceValueKnown = false;
    int policy = -1;
    sched_param parameters{};

    static Scheduling ofThisThread()
    {
        Scheduling scheduling;
        errno = 0;
        const int niceValue = ::getpriority(PRIO_PROCESS, 0);
        if (niceValue != -1 || errno == 0) {
            scheduling.niceValue = niceValue;
            scheduling.niceValueKnown = true;
        }
        scheduling.policy = ::sched_getscheduler(0);
        if (scheduling.policy >= 0 && ::sched_getparam(0, &scheduling.parameters) != 0)
            scheduling.policy = -1;
        return scheduling;
    }
};

const Scheduling startingScheduling = Scheduling::ofThisThread();

} // namespace

void resetFpuControlWord()
{
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
    // x87: all six exceptions masked, 64-bit precision, round to nearest.
    const unsigned short x87ControlWord = 0x037F;
    __asm__ volatile("fldcw %0" : : "m"(x87ControlWord));
    // SSE: the program's own state, whole: all exceptions masked, round to
    // nearest, flags clear, and neither flush-to-zero (bit 15) nor
    // denormals-are-zero (bit 6), which code built for fast arithmetic sets
    // when it is loaded. The program keeps its recursive filters out of
    // denormals with noise, not with these modes.
    _mm_setcsr(0x1F80U);
#else
    std::fesetround(FE_TONEAREST);
#endif
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

constexpr unsigned int sseExceptionFlags = 0x003FU;
// Flush-to-zero (bit 15) and denormals-are-zero (bit 6).
constexpr unsigned int sseFlushModes = 0x8040U;
constexpr unsigned int programSseControl = 0x1F80U;
constexpr unsigned short programX87Control = 0x037F;

} // namespace

ForeignCallFloatingPointState::ForeignCallFloatingPointState() : sseControl_(_mm_getcsr())
{
    __asm__ volatile("fnstcw %0" : "=m"(x87Control_));
    __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %0" : : "m"(programX87Control));
    _mm_setcsr(programSseControl | (sseControl_ & sseFlushModes));
}

ForeignCallFloatingPointState::~ForeignCallFloatingPointState()
{
    __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %0" : : "m"(x87Control_));
    _mm_setcsr(sseControl_ & ~sseExceptionFlags);
}

#else

ForeignCallFloatingPointState::ForeignCallFloatingPointState()
{
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
}

ForeignCallFloatingPointState::~ForeignCallFloatingPointState()
{
    std::feclearexcept(FE_ALL_EXCEPT);
}

#endif

void restoreNormalPriorityClass()
{
    const Scheduling current = Scheduling::ofThisThread();
    if (startingScheduling.policy >= 0 && current.policy >= 0 &&
        (current.policy != startingScheduling.policy ||
         current.parameters.sched_priority != startingScheduling.parameters.sched_priority))
        ::sched_setscheduler(0, startingScheduling.policy, &startingScheduling.parameters);
    if (startingScheduling.niceValueKnown && current.niceValueKnown &&
        current.niceValue != startingScheduling.niceValue)
        ::setpriority(PRIO_PROCESS, 0, startingScheduling.niceValue);
}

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
