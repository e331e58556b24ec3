// The crash reporter, faulting for real: each case runs in a death-test child
// that installs the reporter (without boxes), arms the allocation trap and
// commits one fault. The child must die of the fault's signal with the
// report on standard error, and the report file must hold the same text.

#include "Win32/CrashReporter.h"
#include "AllocationTrap.h"
#include "VST/Plugins/TestPluginFaults.h"
#include "VST/VstFaultGuard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char* const kAddress = "[0-9A-F]{16}";

std::string escapedForRegex(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string testBinary()
{
    return std::filesystem::canonical("/proc/self/exe").string();
}

std::string plugin()
{
    return std::filesystem::canonical(VELMORA_TEST_GAIN_PLUGIN).string();
}

// The faults. Each is a plain function the compiler cannot see through.

__attribute__((noinline)) void writeLowAddress()
{
    volatile int* volatile target = reinterpret_cast<volatile int*>(0x10);
    *target = 1;
}

__attribute__((noinline)) void readLowAddress()
{
    volatile int* volatile source = reinterpret_cast<volatile int*>(0x10);
    [[maybe_unused]] volatile int value = *source;
}

// The division is the processor's own: one written in C++ is undefined
// behaviour, which the undefined-behaviour sanitizer reports before any fault.
__attribute__((noinline)) void divideByZero()
{
    volatile int divisor = 0;
    int quotient = 7;
    int remainder = 0;
    asm volatile("cltd\n\tidivl %2" : "+a"(quotient), "+d"(remainder) : "r"(divisor) : "cc");
}

__attribute__((noinline)) void undefinedInstruction()
{
    asm volatile("ud2");
}

__attribute__((noinline)) void breakpoint()
{
    asm volatile("int3");
}

__attribute__((noinline)) void singleStep()
{
    // Sets the trap flag: the instruction after popf raises a trace trap.
    asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq\n\tnop" ::: "memory", "cc");
}

__attribute__((noinline)) void misalignedAccess()
{
    // With the alignment-check flag set a misaligned load faults.
    alignas(8) static char bytes[16] = {};
    asm volatile("pushfq\n\torq $0x40000, (%%rsp)\n\tpopfq\n\t"
                 "movl 1(%0), %%eax" ::"r"(bytes)
                 : "eax", "memory", "cc");
}

// Endless on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return recurse(depth + 1) + frame[depth % 512];
}
#pragma GCC diagnostic pop

void overflowStack()
{
    [[maybe_unused]] volatile int result = recurse(0);
}

// A mapped file that is then cut short: reading past its new end is a bus
// error with no page behind it.
void readPastTruncatedFile()
{
    char path[] = "/tmp/velmora-truncated-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 8192), 0);
    auto* map = static_cast<volatile char*>(::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ::unlink(path);
    armAllocationTrap();
    [[maybe_unused]] volatile char value = map[4096];
}

void jumpToUnmappedAddress()
{
    // A page that is certainly free: mapped, then given back.
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    ::munmap(page, 4096);
    armAllocationTrap();
    reinterpret_cast<void (*)()>(page)();
}

// A fault in a plug-in's own code outside any guarded call: the plug-in
// crash guard is installed after the reporter and hands the fault on.
void faultInPlugin()
{
    VstFaultGuard::install();
    void* library = ::dlopen(VELMORA_TEST_GAIN_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto setFault = reinterpret_cast<TestPluginSetFaultProc>(::dlsym(library, kTestPluginSetFaultSymbol));
    auto entry = reinterpret_cast<void* (*)(void*)>(::dlsym(library, "VSTPluginMain"));
    ASSERT_NE(setFault, nullptr);
    ASSERT_NE(entry, nullptr);
    setFault(nullptr, TestPluginFaultSwitch{TestPluginFault::nullWrite, TestPluginCall::entryPoint, -1});
    armAllocationTrap();
    entry(nullptr);
}

// A signal another process sends, as kill -SEGV does: nothing faulted. The
// system call is made here rather than in the C library, so that the
// program counter the report names lies in the test program.
template <int Signal>
__attribute__((noinline)) void sentSignal()
{
    long result = SYS_kill;
    asm volatile("syscall"
                 : "+a"(result)
                 : "D"(static_cast<long>(::getpid())), "S"(static_cast<long>(Signal))
                 : "rcx", "r11", "memory");
}

template <void (*Fault)()>
void armedThen()
{
    armAllocationTrap();
    Fault();
}

struct CrashCase
{
    const char* name;
    void (*commit)();
    int signalNumber;
    // The report line without its line feed; "MODULE" stands for the test
    // program, "PLUGIN" for the test plug-in.
    std::string pattern;
};

std::string expanded(std::string pattern)
{
    for (const auto& [word, value] :
         {std::pair<std::string, std::string>{"MODULE", escapedForRegex(testBinary())},
          {"PLUGIN", escapedForRegex(plugin())},
          {"ADDR", kAddress}}) {
        for (std::size_t at = pattern.find(word); at != std::string::npos;
             at = pattern.find(word, at + value.size()))
            pattern.replace(at, word.size(), value);
    }
    return pattern;
}

void PrintTo(const CrashCase& crash, std::ostream* out)
{
    *out << crash.name;
}

// A data folder of the test's own, which the death-test child shares.
class CrashFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The death-test child runs this again in a process of its own: it
        // takes the parent's folder, which it inherits with the environment.
        if (const char* inherited = std::getenv(kInheritedDataHome); inherited != nullptr) {
            dataHome_ = inherited;
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-crash-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dataHome_ = pattern;
        ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
        ::setenv(kInheritedDataHome, dataHome_.c_str(), 1);
    }

    void TearDown() override
    {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv(kInheritedDataHome);
        std::filesystem::remove_all(dataHome_);
    }

    static constexpr const char* kInheritedDataHome = "VELMORA_CRASH_TEST_DATA_HOME";

    std::string reportText() const
    {
        std::ifstream in(dataHome_ + "/Velmora/Velmora/crash-report.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string dataHome_;
};

class CrashReporterDeathTest : public CrashFolderFixture, public ::testing::WithParamInterface<CrashCase>
{
};

using CrashBoxDeathTest = CrashFolderFixture;

TEST_P(CrashReporterDeathTest, ReportsTheFaultAndEndsWithItsSignal)
{
    const CrashCase& crash = GetParam();
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's own signal wrapper runs before the reporter can clear
    // the alignment-check flag, and its first misaligned access (the dynamic
    // linker's string compare, resolving a symbol for it) faults again: the
    // process ends by the second bus error with no report written.
    if (crash.commit == armedThen<misalignedAccess>)
        GTEST_SKIP() << "the sanitizer's signal wrapper faults before the reporter runs";
#endif
    std::string standardError;
    EXPECT_EXIT(
        {
            installCrashReporter(false);
            crash.commit();
        },
        ::testing::KilledBySignal(crash.signalNumber), ::testing::Truly([&](const std::string& text) {
            standardError = text;
            return true;
        }));
    const std::string report = reportText();
    EXPECT_THAT(report, ::testing::MatchesRegex(expanded(crash.pattern) + "\n"));
    EXPECT_EQ(standardError, report);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashReporterDeathTest,
    ::testing::Values(
        CrashCase{
            "WriteToLowAddress", armedThen<writeLowAddress>, SIGSEGV,
            "Access violation at address 0xADDR in module MODULE\\. Write of address 0x0000000000000010\\."},
        CrashCase{
            "ReadFromLowAddress", armedThen<readLowAddress>, SIGSEGV,
            "Access violation at address 0xADDR in module MODULE\\. Read of address 0x0000000000000010\\."},
        CrashCase{"IntegerDivisionByZero", armedThen<divideByZero>, SIGFPE,
                  "Int divide by zero at address 0xADDR in module MODULE\\."},
        CrashCase{"UndefinedInstruction", armedThen<undefinedInstruction>, SIGILL,
                  "Illegal instruction at address 0xADDR in module MODULE\\."},
        CrashCase{"Breakpoint", armedThen<breakpoint>, SIGTRAP,
                  "Breakpoint at address 0xADDR in module MODULE\\."},
        CrashCase{"SingleStep", armedThen<singleStep>, SIGTRAP,
                  "Single step at address 0xADDR in module MODULE\\."},
        CrashCase{"MisalignedAccess", armedThen<misalignedAccess>, SIGBUS,
                  "Datatype misalignment at address 0xADDR in module MODULE\\."},
        CrashCase{"UnboundedRecursion", armedThen<overflowStack>, SIGSEGV,
                  "Stack overflow at address 0xADDR in module MODULE\\."},
        CrashCase{"ReadPastTruncatedMappedFile", readPastTruncatedFile, SIGBUS,
                  "In page error at address ADDR in module MODULE\\."},
        CrashCase{
            "FaultInPlugin", faultInPlugin, SIGSEGV,
            "Access violation at address 0xADDR in module PLUGIN\\. Write of address 0x0000000000000000\\."},
        CrashCase{"JumpToUnmappedAddress", jumpToUnmappedAddress, SIGSEGV,
                  "Access violation at address 0xADDR in module Unknown\\. Read of address 0xADDR\\."},
        CrashCase{"SegmentationSignalSent", armedThen<sentSignal<SIGSEGV>>, SIGSEGV,
                  "Unknown exception at address 0xADDR in module MODULE\\."},
        CrashCase{"BusSignalSent", armedThen<sentSignal<SIGBUS>>, SIGBUS,
                  "Unknown exception at address 0xADDR in module MODULE\\."}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

// The descriptions of faults that cannot be committed on purpose here, by
// signal and code.
TEST(CrashDescription, NamesEachSignalCode)
{
    struct Row
    {
        int signalNumber;
        int signalCode;
        const char* start;
    };
    const Row rows[] = {
        {SIGFPE, FPE_INTOVF, "Int overflow at address 0x"},
        {SIGFPE, FPE_FLTDIV, "Float divide by zero at address 0x"},
        {SIGFPE, FPE_FLTOVF, "Float overflow at address 0x"},
        {SIGFPE, FPE_FLTUND, "Float underflow at address 0x"},
        {SIGFPE, FPE_FLTRES, "Float inexact result at address 0x"},
        {SIGFPE, FPE_FLTINV, "Float invalid operation at address 0x"},
        {SIGFPE, FPE_FLTSUB, "Array bounds exceeded at address 0x"},
        {SIGILL, ILL_PRVOPC, "Privileged instruction at address 0x"},
        {SIGILL, ILL_PRVREG, "Privileged instruction at address 0x"},
        {SIGILL, ILL_ILLOPC, "Illegal instruction at address 0x"},
        {SIGBUS, BUS_ADRALN, "Datatype misalignment at address 0x"},
        {SIGBUS, BUS_OBJERR, "Datatype misalignment at address 0x"},
        {SIGTRAP, TRAP_BRKPT, "Breakpoint at address 0x"},
        {SIGABRT, 0, "Unknown exception at address 0x"},
    };
    for (const Row& row : rows) {
        CrashFacts facts;
        facts.signalNumber = row.signalNumber;
        facts.signalCode = row.signalCode;
        facts.instructionAddress = reinterpret_cast<const void*>(0xABCDEF12);
        facts.moduleName = "/lib/x.so";
        char buffer[256];
        const std::size_t length = formatCrashDescription(buffer, sizeof buffer, facts);
        EXPECT_EQ(std::string(buffer, length),
                  std::string(row.start) + "00000000ABCDEF12 in module /lib/x.so.\n")
            << row.signalNumber << " " << row.signalCode;
    }
}

TEST(CrashDescription, IsCutToTheBufferAndTerminated)
{
    CrashFacts facts;
    facts.signalNumber = SIGSEGV;
    char buffer[12];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(formatCrashDescription(buffer, sizeof buffer, facts), 11U);
    EXPECT_STREQ(buffer, "Access viol");
}

TEST(CrashModule, NamesTheMappedFileOrNothing)
{
    char buffer[4096];
    EXPECT_TRUE(crashModuleForAddress(reinterpret_cast<const void*>(&testBinary), buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), testBinary());
    // A C library function that no sanitizer intercepts, so that its address
    // is the library's own in every build.
    EXPECT_TRUE(crashModuleForAddress(reinterpret_cast<const void*>(&::getpid), buffer, sizeof buffer));
    EXPECT_THAT(std::string(buffer), ::testing::HasSubstr("libc.so"));
    int local = 0;
    EXPECT_FALSE(crashModuleForAddress(&local, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(crashModuleForAddress(nullptr, buffer, sizeof buffer));
}

} // namespace

namespace {

// With boxes asked for and a display set, the handler starts the box program
// with the report and waits for it before the process ends with the signal.
TEST_F(CrashBoxDeathTest, StartsTheBoxProgramWithTheReport)
{
    const std::string program = dataHome_ + "/box.sh";
    const std::string record = dataHome_ + "/box-arguments.txt";
    std::ofstream(program) << "#!/bin/sh\nsleep 0.2\nprintf '%s\\n' \"$@\" > '" << record << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ::setenv("DISPLAY", ":97", 1);
    EXPECT_EXIT(
        {
            installCrashReporter(true, program);
            armedThen<writeLowAddress>();
        },
        ::testing::KilledBySignal(SIGSEGV), "Access violation");
    ::unsetenv("DISPLAY");
    std::ifstream in(record);
    const std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(arguments, "--show-crash-report\n" + dataHome_ + "/Velmora/Velmora/crash-report.txt\n");
    EXPECT_THAT(reportText(), ::testing::StartsWith("Access violation at address 0x"));
}

} // namespace
