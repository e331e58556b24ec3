#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The process's last word on a hardware fault that nothing deeper handles.
//
// The reporter takes SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP. The plug-in
// crash guard installs after it and hands it the faults that happen outside
// guarded calls. The report is one line saying what faulted where, for
// example "Access violation at address 0x0000555555554F3A in module
// /usr/bin/velmora. Write of address 0x0000000000000010."; a signal that
// another process sent (kill -SEGV) is an "Unknown exception" at the
// address where the program was, with no address accessed. It is written to
// standard error and to "crash-report.txt" in the program's data folder.
// When boxes were asked for and a display is set, the program itself is
// started with "--show-crash-report" and that file to show it in a box, and
// waited for. Then the signal's default action is restored and the signal
// raised again, so the process ends with the signal's status.
//
// The handler is async-signal-safe: it formats numbers itself into a buffer
// made at installation, reads the module map with read(2), allocates nothing
// and takes no lock.

// Installs the reporter; the calling thread (the GUI thread) gets an
// alternate signal stack, so that its stack overflows are reported too.
// Call it first, before any other code of the program runs. A second call
// renews the report folder and the box setting and changes nothing else.
void installCrashReporter(bool showBoxes);
// The same with another program to start for the box (empty: this one),
// which is given "--show-crash-report" and the report file.
void installCrashReporter(bool showBoxes, const std::string& boxProgram);

// The report file the handler writes, fixed at installation; empty when no
// data folder could be made.
const char* crashReportFilePath();

// What the handler knows about one fault.
struct CrashFacts
{
    int signalNumber = 0;
    int signalCode = 0;
    const void* instructionAddress = nullptr; // where the fault happened
    const void* dataAddress = nullptr;        // the address accessed
    bool write = false;                       // the access was a write
    bool stackOverflow = false;
    // Sent by a process (kill -SEGV, raise) rather than raised by a fault:
    // nothing faulted and no address was accessed.
    bool sent = false;
    const char* moduleName = nullptr; // null: "Unknown"
};

// The report line for the facts, with a line feed, into buffer (cut to fit,
// always terminated); returns its length. Async-signal-safe.
std::size_t formatCrashDescription(char* buffer, std::size_t capacity, const CrashFacts& facts);

// The file name of the mapping that holds address, from /proc/self/maps,
// into buffer; false (buffer emptied) when no mapping of a file holds it.
// Async-signal-safe.
bool crashModuleForAddress(const void* address, char* buffer, std::size_t capacity);
