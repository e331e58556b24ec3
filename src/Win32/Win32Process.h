#pragma once

#include <string>

// Process-wide helpers of the platform layer, over POSIX.

// Puts the floating-point state back where the program keeps it after foreign
// code (a plug-in, a library's start-up code) may have changed it: pending
// exceptions cleared, all exceptions masked, round to nearest, denormals
// neither flushed to zero nor read as zero (the SSE control word 0x1F80,
// whole); the x87 unit at 64-bit precision. Any thread, the audio thread
// included (no allocation, no locks).
void resetFpuControlWord();

// The floating-point state around a call into foreign code (a plug-in):
// the calling thread's state is saved when the object is made and put back
// whole when it goes (pending exception flags cleared), so that nothing the
// foreign code changed outlives the call and the caller keeps its own modes.
// On the audio thread those are the flush-to-zero and denormals-are-zero
// modes the callback and export hold; resetting to the program's start-up
// state there would turn them off for every contraption that follows. For
// the call the state is made clean as resetFpuControlWord makes it, except
// that the caller's two flush modes stay, so that a plug-in on the audio
// thread runs in the audio mode. Any thread, the audio thread included (no
// allocation, no locks); objects nest.
class ForeignCallFloatingPointState
{
public:
    ForeignCallFloatingPointState();
    ~ForeignCallFloatingPointState();

    ForeignCallFloatingPointState(const ForeignCallFloatingPointState&) = delete;
    ForeignCallFloatingPointState& operator=(const ForeignCallFloatingPointState&) = delete;

private:
    unsigned int sseControl_ = 0;
    unsigned short x87Control_ = 0;
};

// Audio and MIDI drivers may raise the scheduling of the thread that opens or
// closes their devices (a real-time policy, a lower nice value). This puts the
// calling thread's policy, real-time priority and nice value back to those the
// program started with, where they differ; a change the system refuses is left
// as it is. The program's own real-time threads (Win32Thread) raise themselves
// and are not touched from here. GUI thread, after opening or closing devices.
void restoreNormalPriorityClass();

// The loaded module (executable or shared library) whose image holds the
// address: returns its base address and sets fileName to its file's path;
// returns null (fileName cleared) when no module holds the address. Used by
// crash reports to name the module in which a fault happened. Not for the
// audio thread.
void* moduleNameForAddress(const void* address, std::string& fileName);
