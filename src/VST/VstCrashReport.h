#pragma once

#include "VST/VstCrashRecord.h"

#include <cstddef>
#include <cstdint>
#include <ostream>

// The text of a plug-in crash report: which file, what fault where (the
// faulting address located as section and offset in its module's ELF
// section table), on which thread, in which call with which arguments, the
// registers, and where to report it. It leaves out what it cannot find and
// never fails. GUI thread (it reads files).
//
// Pointers are written as 16 upper-case hexadecimal digits, other
// hexadecimal numbers in lower case without a prefix.
std::ostream& vstCrashReportText(const VstCrashRecord& record, std::ostream& stream);

// The name of a fault code ("ACCESS_VIOLATION", ..., "unknown exception").
const char* vstExceptionName(uint32_t code);

// The name of a dispatcher opcode of the interface's version 2.3 (0 to 68),
// or the empty text.
const char* vstOpcodeName(int32_t opcode);

// Where a code address lies: the loaded module holding it (its load address
// and file name, cut to nameCapacity - 1 bytes and terminated) and the
// allocated section of the module's file holding it, numbered as its ELF
// section table numbers it, with the offset from the section's start. False
// when the address is in no module or in no section of it (a file without
// section headers, a damaged file).
bool moduleSectionOfAddress(const void* address, char* name, std::size_t nameCapacity, const void*& module,
                            uint32_t& section, uint64_t& offset);
