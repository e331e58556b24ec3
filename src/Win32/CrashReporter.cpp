/*
 * Turns a fault signal into one line of text on standard error and in a file, may start a program
 * to show it, then lets the signal end the process. installCrashReporter prepares while the
 * process is still healthy what crashHandler cannot prepare during a crash: the paths, the stack
 * bounds, the alternate stack. The handler gathers a CrashFacts, finds the module through
 * crashModuleForAddress, has formatCrashDescription write the line, and stores it before any box
 * starts. The static buffers are shared without a lock, and the reporting flag lets just one
 * thread through to use them for a report.
 */
#include "Win32/CrashReporter.h"

#include "Win32/Win32FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace {

// SIGABRT is not in the list, so abort() and a failed assert do not come to this handler.
constexpr int kReportedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr std::size_t kMessageBytes = 2048;
constexpr std::size_t kPathBytes = 4096;
// Below a stack's lowest address the kernel keeps a gap of 256 pages; a
// fault there, or close to the stack pointer, is the stack running out.
constexpr uintptr_t kStackGuardBytes = 1024 * 1024 + 64 * 1024;
// Used where the bounds of the faulting thread's stack are unknown: a push or call that runs out
// of stack touches memory right beside the stack pointer.
constexpr uintptr_t kNearStackPointerBytes = 64 * 1024;

// Everything the handler uses is made here at installation.
char messageBuffer[kMessageBytes];
char moduleBuffer[kPathBytes];
char mapsChunk[4096];
// A path of full length plus 128 bytes for the range, permissions and other fields in front of it.
char mapsLine[kPathBytes + 128];
char reportPath[kPathBytes];
char programPath[kPathBytes];
// The argument list for execve, which needs the closing null. It points at the arrays themselves,
// so paths copied in later are seen without rebuilding it.
const char* boxArguments[4] = {programPath, "--show-crash-report", reportPath, nullptr};
bool showBoxes = false;
// Zero means the bounds are not known, and the overflow test then relies on the stack pointer
// alone.
uintptr_t guiStackLow = 0;
uintptr_t guiStackHigh = 0;
// Set by the first thread to crash and never cleared, since the process is not meant to outlive a
// report.
std::atomic<bool> reporting{false};
bool installed = false;

// Capacity must be at least 1: it counts the terminator, and capacity - 1 would wrap around at 0.
// Longer text is cut.
void copyText(char* destination, std::size_t capacity, const std::string& text)
{
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

// Appends to a fixed buffer, cutting what does not fit.
struct Writer
{
    char* buffer;
    std::size_t capacity;
    std::size_t length = 0;

    // One byte stays reserved for the terminator, so capacity must be at least 1. The buffer is
    // terminated even for an empty piece, which is how lineHolds returns an empty path.
    void text(const char* piece)
    {
        while (*piece != '\0' && length + 1 < capacity)
            buffer[length++] = *piece++;
        buffer[length] = '\0';
    }

    // Sixteen upper-case hex digits, as addresses are written everywhere in
    // the report.
    void address(const void* value)
    {
        char digits[17];
        auto number = reinterpret_cast<uintptr_t>(value);
        // The lowest four bits go to the last place first. For 0x1F, digits[15] becomes 'F',
        // digits[14] becomes '1' and the other places become '0'.
        for (int i = 15; i >= 0; --i) {
            digits[i] = "0123456789ABCDEF"[number & 0xF];
            number >>= 4;
        }
        digits[16] = '\0';
        text(digits);
    }
};

const char* describe(const CrashFacts& facts)
{
    // Checked before the signal number, because the code of a sent signal tells who sent it and
    // not what kind of fault happened.
    if (facts.sent)
        return "Unknown exception";
    switch (facts.signalNumber) {
    case SIGSEGV:
        return facts.stackOverflow ? "Stack overflow" : "Access violation";
    case SIGBUS:
        return facts.signalCode == BUS_ADRERR ? "In page error" : "Datatype misalignment";
    case SIGILL:
        return facts.signalCode == ILL_PRVOPC || facts.signalCode == ILL_PRVREG ? "Privileged instruction"
                                                                                : "Illegal instruction";
    case SIGFPE:
        switch (facts.signalCode) {
        case FPE_INTDIV:
            return "Int divide by zero";
        case FPE_INTOVF:
            return "Int overflow";
        case FPE_FLTDIV:
            return "Float divide by zero";
        case FPE_FLTOVF:
            return "Float overflow";
        case FPE_FLTUND:
            return "Float underflow";
        case FPE_FLTRES:
            return "Float inexact result";
        case FPE_FLTINV:
            return "Float invalid operation";
        case FPE_FLTSUB:
            return "Array bounds exceeded";
        default:
            return "Unknown exception";
        }
    case SIGTRAP:
        return facts.signalCode == TRAP_TRACE ? "Single step" : "Breakpoint";
    default:
        return "Unknown exception";
    }
}

// write(2) may take only part of the text, so the loop goes on with the rest. An interrupted call
// is repeated; another error, or no progress, drops the remainder, as a crash report has nowhere
// to complain.
void writeAll(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Moves the cursor to the first character that is not a hex digit, which the caller then checks.
// "7f-" gives 7 * 16 + 15 = 127 and leaves the cursor on '-'; without digits the result is 0 and
// the cursor stays.
uintptr_t parseHex(const char*& cursor)
{
    uintptr_t value = 0;
    for (;; ++cursor) {
        const char c = *cursor;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<uintptr_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + static_cast<uintptr_t>(c - 'A' + 10);
        else
            return value;
    }
}

// One line of the map: "start-end perms offset dev inode   path". True when
// it holds address; then buffer has the path, empty for an anonymous map.
bool lineHolds(const char* line, uintptr_t address, char* buffer, std::size_t capacity)
{
    const char* cursor = line;
    const uintptr_t start = parseHex(cursor);
    if (*cursor != '-')
        return false;
    ++cursor;
    const uintptr_t end = parseHex(cursor);
    // The end address is the first one past the mapping. For "00400000-00452000", 0x451FFF belongs
    // to it and 0x452000 does not.
    if (address < start || address >= end)
        return false;
    // Permissions, offset, device and inode come before the path.
    for (int field = 0; field < 4; ++field) {
        while (*cursor == ' ')
            ++cursor;
        while (*cursor != ' ' && *cursor != '\0')
            ++cursor;
    }
    // The path is padded with spaces in the map. What follows is taken up to the end of the line,
    // so a path with spaces in it stays whole.
    while (*cursor == ' ')
        ++cursor;
    Writer writer{buffer, capacity};
    writer.text(cursor);
    return true;
}

uintptr_t stackPointer(void* context)
{
#if defined(__x86_64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#else
    (void)context;
    // Zero tells looksLikeStackOverflow that the stack pointer is unknown.
    return 0;
#endif
}

const void* programCounter(void* context)
{
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
    return nullptr;
#endif
}

// The page-fault error code's bit 1 tells a write from a read.
bool faultWasWrite(void* context)
{
#if defined(__x86_64__)
    return (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)context;
    return false;
#endif
}

bool looksLikeStackOverflow(uintptr_t dataAddress, uintptr_t stackPointerValue)
{
    // Covers the guard area below the GUI thread's stack and the stack's lowest page. With
    // guiStackLow at 0x10000000, addresses from 0x0FEF0000 up to 0x10000FFF count as overflow.
    if (guiStackLow != 0 && dataAddress < guiStackLow + 4096 && dataAddress + kStackGuardBytes >= guiStackLow)
        return true;
    if (stackPointerValue == 0)
        return false;
    // The values are unsigned, so the smaller is taken from the larger. With the stack pointer at
    // 0x20000, a push that faults at 0x1FFF8 gives a distance of 8, well within the limit.
    const uintptr_t distance =
        dataAddress > stackPointerValue ? dataAddress - stackPointerValue : stackPointerValue - dataAddress;
    return distance < kNearStackPointerBytes;
}

void showBox()
{
    // _Fork runs no pthread_atfork handlers, which could wait for a lock the crashed thread holds.
    // The child only calls execve, or leaves by _exit so that no exit handlers of the broken
    // process run.
    const pid_t child = ::_Fork();
    if (child == 0) {
        ::execve(programPath, const_cast<char* const*>(boxArguments), environ);
        ::_exit(127);
    }
    if (child < 0)
        return;
    // Waiting keeps the crashed process alive until the started program ends; a wait interrupted
    // by a signal is taken up again.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void crashHandler(int signalNumber, siginfo_t* info, void* context)
{
    if (reporting.exchange(true)) {
        // Another thread is reporting and will end the process.
        for (;;)
            ::pause();
    }
#if defined(__x86_64__)
    // Code that faulted with the alignment check on would have every
    // misaligned access of the C library below fault again.
    asm volatile("pushfq\n\tandq $~0x40000, (%%rsp)\n\tpopfq" ::: "memory", "cc");
#endif
    // Put back before the end, since the calls below change errno and the handler may return to
    // the interrupted code.
    const int savedErrno = errno;

    CrashFacts facts;
    facts.signalNumber = signalNumber;
    facts.signalCode = info != nullptr ? info->si_code : 0;
    facts.instructionAddress = context != nullptr ? programCounter(context) : nullptr;
    // A signal sent by a process carries its sender's id where a fault's
    // address would be, and names no fault.
    facts.sent = info == nullptr || info->si_code <= 0;
    facts.dataAddress = facts.sent ? nullptr : info->si_addr;
    // Only a real access violation has an access to describe. For other signals write and
    // stackOverflow stay false.
    if (signalNumber == SIGSEGV && !facts.sent && context != nullptr) {
        facts.write = faultWasWrite(context);
        facts.stackOverflow =
            looksLikeStackOverflow(reinterpret_cast<uintptr_t>(facts.dataAddress), stackPointer(context));
    }
    // Without a file mapping at the address, moduleName stays null and the report says "Unknown".
    if (crashModuleForAddress(facts.instructionAddress, moduleBuffer, sizeof moduleBuffer))
        facts.moduleName = moduleBuffer;
    const std::size_t length = formatCrashDescription(messageBuffer, sizeof messageBuffer, facts);

    // Standard error comes first because it needs no file to be opened, so the line gets out even
    // when the report file cannot be.
    writeAll(STDERR_FILENO, messageBuffer, length);
    bool reportWritten = false;
    if (reportPath[0] != '\0') {
        // O_TRUNC drops the previous crash's report, so the file holds the latest one only.
        const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            writeAll(fd, messageBuffer, length);
            ::close(fd);
            reportWritten = true;
        }
    }
    // Requires that the file was opened in this crash; otherwise the box would have an older
    // report to show, or none.
    if (showBoxes && reportWritten && programPath[0] != '\0')
        showBox();

    struct sigaction defaultAction
    {
    };
    // The default action must be in place before the raise: with this handler still installed, the
    // signal would enter it again and stop in the pause loop. The raise is needed for a sent
    // signal, which has no faulting instruction to run again.
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    errno = savedErrno;
    ::raise(signalNumber);
    // Blocked while the handler runs: let it through now. Should the process
    // still live, returning re-runs the faulting instruction under the
    // default action.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

// Records the stack of the calling thread, so it has to run on the GUI thread. It is done at
// installation because pthread_getattr_np is not meant for signal handlers. On failure the bounds
// stay zero.
void recordThreadStack()
{
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
        return;
    void* low = nullptr;
    std::size_t size = 0;
    if (::pthread_attr_getstack(&attributes, &low, &size) == 0) {
        guiStackLow = reinterpret_cast<uintptr_t>(low);
        guiStackHigh = guiStackLow + size;
    }
    ::pthread_attr_destroy(&attributes);
}

// A handler cannot run on a stack that is used up, so overflows need a second one. The setting
// belongs to the calling thread; other threads do not get this stack.
void giveThreadAlternateStack()
{
    const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
    // At least 64 KiB, or four times the system's minimum if that is more: a minimum of 2048 gives
    // 65536, one of 20000 gives 80000. sysconf returns -1 when it has no answer, which counts as
    // 0.
    const std::size_t bytes =
        std::max<std::size_t>(64 * 1024, minimum > 0 ? static_cast<std::size_t>(minimum) * 4 : 0);
    stack_t current{};
    // An alternate stack that is already set and large enough is kept.
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= bytes)
        return;
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t ours{};
    ours.ss_sp = memory;
    ours.ss_size = bytes;
    // Unmapped only when the kernel refused it. Once accepted, the memory has to stay mapped,
    // because signals are delivered on it.
    if (::sigaltstack(&ours, nullptr) != 0)
        ::munmap(memory, bytes);
}

} // namespace

std::size_t formatCrashDescription(char* buffer, std::size_t capacity, const CrashFacts& facts)
{
    if (capacity == 0)
        return 0;
    Writer writer{buffer, capacity};
    writer.text(describe(facts));
    // The page error alone writes its address without "0x", as it always has.
    const bool inPage = facts.signalNumber == SIGBUS && facts.signalCode == BUS_ADRERR && !facts.sent;
    writer.text(inPage ? " at address " : " at address 0x");
    writer.address(facts.instructionAddress);
    writer.text(" in module ");
    writer.text(facts.moduleName != nullptr && facts.moduleName[0] != '\0' ? facts.moduleName : "Unknown");
    writer.text(".");
    // The accessed address is added for access violations only. A stack overflow or a sent signal
    // ends with the module name.
    if (facts.signalNumber == SIGSEGV && !facts.stackOverflow && !facts.sent) {
        writer.text(facts.write ? " Write" : " Read");
        writer.text(" of address 0x");
        writer.address(facts.dataAddress);
        writer.text(".");
    }
    writer.text("\n");
    // The terminator is not counted. When the buffer is too small, the end of the line is lost
    // first, including the line feed.
    return writer.length;
}

// Reads the map in chunks and puts its lines together in mapsLine, testing each as its line feed
// arrives, until one holds the address.
bool crashModuleForAddress(const void* address, char* buffer, std::size_t capacity)
{
    if (capacity == 0)
        return false;
    buffer[0] = '\0';
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto wanted = reinterpret_cast<uintptr_t>(address);
    // Kept outside the read loop, because a line may begin in one chunk and end in the next.
    std::size_t lineLength = 0;
    bool found = false;
    bool overlong = false;
    for (;;) {
        const ssize_t count = ::read(fd, mapsChunk, sizeof mapsChunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count && !found; ++i) {
            const char c = mapsChunk[i];
            if (c != '\n') {
                if (lineLength + 1 < sizeof mapsLine)
                    mapsLine[lineLength++] = c;
                else
                    overlong = true;
                continue;
            }
            mapsLine[lineLength] = '\0';
            // A line that did not fit is skipped whole, as its path would be cut.
            if (!overlong)
                found = lineHolds(mapsLine, wanted, buffer, capacity);
            lineLength = 0;
            overlong = false;
        }
        if (found)
            break;
    }
    ::close(fd);
    // Only a mapping of a file names a module; the heap, stacks and the
    // kernel's pages ("[vdso]") do not.
    if (!found || buffer[0] != '/') {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

const char* crashReportFilePath()
{
    return reportPath;
}

void installCrashReporter(bool showBoxesWanted)
{
    installCrashReporter(showBoxesWanted, std::string());
}

void installCrashReporter(bool showBoxesWanted, const std::string& boxProgram)
{
    const PortableFilePath folder = programApplicationDataFolder(true);
    std::string folderText = folder.isEmpty() ? std::string() : folder.toNativePath();
    // Trailing slashes go, so that joining adds exactly one: "/data/app/" becomes
    // "/data/app/crash-report.txt".
    while (!folderText.empty() && folderText.back() == '/')
        folderText.pop_back();
    // An empty path makes the handler skip the file, and with it the box.
    copyText(reportPath, sizeof reportPath,
             folder.isEmpty() ? std::string() : folderText + "/crash-report.txt");
    const PortableFilePath executable = executablePath();
    std::string program = boxProgram;
    if (program.empty() && !executable.isEmpty())
        program = executable.toNativePath();
    copyText(programPath, sizeof programPath, program);
    // The environment is read now, since getenv is not for signal handlers. A variable set to an
    // empty string counts as no display.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    showBoxes = showBoxesWanted &&
                ((display != nullptr && display[0] != '\0') || (wayland != nullptr && wayland[0] != '\0'));
    // What stands above is renewed by each call. Installing the handlers again would replace any
    // that other code has put over them since.
    if (installed)
        return;
    installed = true;

    // Both come before the handlers, so that the first fault already finds the bounds and the
    // alternate stack.
    recordThreadStack();
    giveThreadAlternateStack();
    struct sigaction action
    {
    };
    action.sa_sigaction = crashHandler;
    // SA_SIGINFO supplies the fault's code, address and registers; SA_ONSTACK selects the
    // alternate stack. Without SA_NODEFER the signal is blocked while its handler runs, hence the
    // unblocking at the handler's end.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kReportedSignals)
        ::sigaction(signalNumber, &action, nullptr);
}
