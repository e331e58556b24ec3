#pragma once

#include <string>

// Process-wide helpers of the platform layer, over POSIX.

// Puts the floating-point state back where the program keeps it after foreign
// code (a plug-in, a library's start-up code) may have changed it: pending
// exceptions cleared, all exceptions masked, round to nearest; the x87 unit
// at 64-bit precision. Whether denormals are flushed is left as the caller
// set it, since the audio path chooses that for itself. Any thread, the audio
// thread included (no allocation, no locks).
void resetFpuControlWord();

// The process priority class has no counterpart here: nothing raises it, so
// there is nothing to restore. Kept so that callers need not know.
void restoreNormalPriorityClass();

// The loaded module (executable or shared library) whose image holds the
// address: returns its base address and sets fileName to its file's path;
// returns null (fileName cleared) when no module holds the address. Used by
// crash reports to name the module in which a fault happened. Not for the
// audio thread.
void* moduleNameForAddress(const void* address, std::string& fileName);
