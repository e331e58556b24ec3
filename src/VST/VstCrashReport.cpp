/*
 * Turns a filled crash record into the plain-text report. The report writer walks the record from
 * top to bottom, and the small writers above it print pointers, hexadecimal fields and file facts.
 * To place the faulting instruction, it first asks the loader which module's segments hold the
 * address, then reads that module's ELF section table from disk to get a section number and
 * offset. A lookup that fails drops its line or leaves a short substitute, and the report goes on.
 * The helpers share the stream's number base and fill, so the order of the manipulators between
 * the calls matters.
 */
#include "VST/VstCrashReport.h"

#include "Portable/Foundation/ProductLinks.h"
#include "VST/VstHostCallback.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <limits>
#include <string>

namespace {

constexpr const char* productName = "Velmora";
// Fixed text printed in the report; building the program again does not change it.
constexpr const char* buildDate = "13/12/2012";

// Indexed directly by opcode, so the position of each name is its meaning: effOpen is 0, effClose
// 1, effEndSetProgram 68. A gap in the numbering would need a placeholder entry.
const char* const opcodeNames[] = {
    "effOpen", "effClose", "effSetProgram", "effGetProgram", "effSetProgramName", "effGetProgramName",
    "effGetParamLabel", "effGetParamDisplay", "effGetParamName", "effGetVu", "effSetSampleRate",
    "effSetBlockSize", "effMainsChanged", "effEditGetRect", "effEditOpen", "effEditClose", "effEditDraw",
    "effEditMouse", "effEditKey", "effEditIdle", "effEditTop", "effEditSleep", "effIdentify", "effGetChunk",
    "effSetChunk", "effProcessEvents", "effCanBeAutomated", "effString2Parameter",
    "effGetNumProgramCategories", "effGetProgramNameIndexed", "effCopyProgram", "effConnectInput",
    "effConnectOutput", "effGetInputProperties", "effGetOutputProperties", "effGetPlugCategory",
    "effGetCurrentPosition", "effGetDestinationBuffer", "effOfflineNotify", "effOfflinePrepare",
    "effOfflineRun", "effProcessVarIo", "effSetSpeakerArrangement", "effSetBlockSizeAndSampleRate",
    "effSetBypass", "effGetEffectName", "effGetErrorText", "effGetVendorString", "effGetProductString",
    "effGetVendorVersion", "effVendorSpecific", "effCanDo", "effGetTailSize", "effIdle", "effGetIcon",
    "effSetViewPosition", "effGetParameterProperties", "effKeysRequired", "effGetVstVersion",
    "effEditKeyDown", "effEditKeyUp", "effSetEditKnobMode", "effGetMidiProgramName",
    "effGetCurrentMidiProgram", "effGetMidiProgramCategory", "effHasMidiProgramsChanged",
    "effGetMidiKeyName", "effBeginSetProgram", "effEndSetProgram"};
// Catches a name added or dropped by mistake, but not two names swapped.
static_assert(std::size(opcodeNames) == 69);

// Writes a pointer as 16 upper-case digits and puts the stream's format
// back as it was.
void writePointer(std::ostream& stream, const void* pointer)
{
    // Callers print decimal numbers right after a pointer, so the base and fill must survive this
    // call. The width needs no saving, because the stream resets it after each number.
    const std::ios_base::fmtflags flags = stream.flags();
    const char fill = stream.fill();
    stream << std::hex << std::uppercase << std::setfill('0') << std::setw(16)
           << reinterpret_cast<uintptr_t>(pointer);
    stream.flags(flags);
    stream.fill(fill);
}

// A zero-filled lower-case hexadecimal field.
void writeHex(std::ostream& stream, uint64_t value, int digits)
{
    // Unlike writePointer, this leaves the stream in hexadecimal with a zero fill, so a caller
    // must set std::dec before its next decimal number. The width is a minimum: 0x1a with 8 digits
    // gives 0000001a, but a longer value is written in full.
    stream << std::hex << std::nouppercase << std::setfill('0') << std::setw(digits) << value;
}

// Any other value, otherThread (-1) included, reads as unknown.
const char* threadKindText(int32_t kind)
{
    switch (kind) {
    case VstCrashRecord::guiThread:
        return "(GUI thread)";
    case VstCrashRecord::audioThread:
        return "(audio thread)";
    case VstCrashRecord::sequencerThread:
        return "(sequencer thread)";
    case VstCrashRecord::offlineThread:
        return "(offline processing thread)";
    default:
        return "(unknown thread)";
    }
}

// The message-handler kind has no name here because the report handles it before asking; it would
// come out as unknown, as noCrash does.
const char* callName(int32_t kind)
{
    switch (kind) {
    case VstCrashRecord::entryPointCall:
        return "main";
    case VstCrashRecord::dispatcherCall:
        return "dispatcher";
    case VstCrashRecord::processCall:
        return "process";
    case VstCrashRecord::processReplacingCall:
        return "processReplacing";
    case VstCrashRecord::setParameterCall:
        return "setParameter";
    case VstCrashRecord::getParameterCall:
        return "getParameter";
    default:
        return "unknown";
    }
}

// The file's size and, when the file system keeps it, its creation time.
void writeFileFacts(std::ostream& stream, const char* path)
{
    // A path that cannot be examined, such as the placeholder name "?", normally fails here and
    // adds no lines to the report.
    struct statx facts = {};
    if (::statx(AT_FDCWD, path, 0, STATX_SIZE | STATX_BTIME, &facts) != 0 || (facts.stx_mask & STATX_SIZE) == 0)
        return;
    // Switches the stream to decimal and leaves it so; the report sets hexadecimal again after
    // this call.
    stream << std::dec << "File Size: " << facts.stx_size << " bytes\n";
    // The size line is already written, so a file system that keeps no creation time loses just
    // the second line.
    if ((facts.stx_mask & STATX_BTIME) == 0)
        return;
    // The seconds are broken down as UTC, not local time, so the report does not depend on the
    // machine's time zone.
    const std::time_t created = static_cast<std::time_t>(facts.stx_btime.tv_sec);
    std::tm calendar = {};
    if (::gmtime_r(&created, &calendar) == nullptr)
        return;
    char date[128] = {};
    char time[64] = {};
    // strftime returns 0 when the text does not fit and then leaves the buffer's contents
    // undefined, so the buffer must not be printed.
    if (std::strftime(date, sizeof date, "%A, %d %B %Y", &calendar) == 0)
        return;
    stream << "File Creation Time: " << date;
    if (std::strftime(time, sizeof time, "%H:%M:%S", &calendar) != 0)
        stream << ", " << time;
    stream << '\n';
}

// The module whose loaded segments hold an address.
struct ModuleSearch
{
    // The one input, set before the walk; findModule fills in the fields below when it finds a
    // match.
    uintptr_t address = 0;
    bool found = false;
    // What the loader added to the file's virtual addresses; subtracting it turns a running
    // address back into one the section table knows.
    uintptr_t loadBias = 0;
    // Start of the module's lowest loaded segment, reported as the module's address. It differs
    // from the bias when the file's first segment does not start at virtual address 0.
    uintptr_t lowest = 0;
    std::string name;
};

// Callback of dl_iterate_phdr, run once for each loaded module: returning 0 moves on to the next,
// and any other value ends the walk.
int findModule(dl_phdr_info* info, std::size_t, void* data)
{
    auto* search = static_cast<ModuleSearch*>(data);
    uintptr_t lowest = std::numeric_limits<uintptr_t>::max();
    bool holds = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        lowest = std::min(lowest, start);
        // Comparing the distance instead of start + size avoids an overflow at the top of the
        // address space. With start 0x1000 and size 0x200, 0x11ff is inside and 0x1200 is not. The
        // size in memory counts, so zero-initialised data past the file's contents belongs to the
        // module too. The loop goes on after a match because a later segment could still lower the
        // minimum.
        if (search->address >= start && search->address - start < segment.p_memsz)
            holds = true;
    }
    if (!holds)
        return 0;
    search->found = true;
    search->loadBias = info->dlpi_addr;
    search->lowest = lowest;
    // Copied into a string, so the result does not rely on the loader's own text once the walk has
    // ended.
    search->name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    return 1;
}

// pread may deliver less than asked, so the loop continues from where it stopped. End of file and
// an error both count as failure, leaving the buffer partly filled.
bool readAt(int fd, void* buffer, std::size_t length, uint64_t offset)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, length - done,
                                    static_cast<off_t>(offset + done));
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The allocated section of an ELF file that holds a virtual address, read
// from the file's section table with every read bounded by the file.
bool sectionOfFile(const char* path, uint64_t virtualAddress, uint32_t& section, uint64_t& offset)
{
    // Every path after a successful open runs down to the close at the end, so the loop uses break
    // and a flag instead of returning.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool found = false;
    struct stat status = {};
    Elf64_Ehdr header = {};
    // The checks build on each other: the header is read once the file is long enough for it, and
    // its fields are trusted as 64-bit ones after the magic and class match. An entry size below
    // Elf64_Shdr is refused, since each read below takes a whole one.
    if (::fstat(fd, &status) == 0 && status.st_size >= static_cast<off_t>(sizeof header) &&
        readAt(fd, &header, sizeof header, 0) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize >= sizeof(Elf64_Shdr)) {
        const auto fileSize = static_cast<uint64_t>(status.st_size);
        // Both factors are 16-bit, so the product cannot overflow 64 bits.
        const uint64_t tableBytes = static_cast<uint64_t>(header.e_shnum) * header.e_shentsize;
        // The offset is checked first so that the subtraction cannot wrap; adding offset and size
        // instead could overflow with a damaged header.
        if (header.e_shoff <= fileSize && tableBytes <= fileSize - header.e_shoff) {
            // Entry 0 of an ELF section table is reserved and describes no section.
            for (uint32_t i = 1; i < header.e_shnum && !found; ++i) {
                Elf64_Shdr sectionHeader = {};
                // Entries are e_shentsize apart, which may be more than the structure read here.
                if (!readAt(fd, &sectionHeader, sizeof sectionHeader,
                            header.e_shoff + static_cast<uint64_t>(i) * header.e_shentsize))
                    break;
                // Sections that are not loaded, such as debug data, usually carry address 0 and
                // would wrongly match small addresses.
                if ((sectionHeader.sh_flags & SHF_ALLOC) == 0 || sectionHeader.sh_size == 0)
                    continue;
                if (virtualAddress >= sectionHeader.sh_addr &&
                    virtualAddress - sectionHeader.sh_addr < sectionHeader.sh_size) {
                    section = i;
                    // For example, a section at 0x1000 of size 0x500 holds 0x1234 at offset 0x234.
                    offset = virtualAddress - sectionHeader.sh_addr;
                    found = true;
                }
            }
        }
    }
    ::close(fd);
    return found;
}

} // namespace

// Also knows a few codes that have no constant in the record's header, such as BREAKPOINT and
// STACK_OVERFLOW. A new fault code needs a case here, or the report calls it unknown.
const char* vstExceptionName(uint32_t code)
{
    switch (code) {
    case 0x80000002:
        return "DATATYPE_MISALIGNMENT";
    case 0x80000003:
        return "BREAKPOINT";
    case 0x80000004:
        return "SINGLE_STEP";
    case 0xC0000005:
        return "ACCESS_VIOLATION";
    case 0xC0000006:
        return "IN_PAGE_ERROR";
    case 0xC000001D:
        return "ILLEGAL_INSTRUCTION";
    case 0xC0000025:
        return "NONCONTINUABLE_EXCEPTION";
    case 0xC0000026:
        return "INVALID_DISPOSITION";
    case 0xC000008C:
        return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008D:
        return "FLT_DENORMAL_OPERAND";
    case 0xC000008E:
        return "FLT_DIVIDE_BY_ZERO";
    case 0xC000008F:
        return "FLT_INEXACT_RESULT";
    case 0xC0000090:
        return "FLT_INVALID_OPERATION";
    case 0xC0000091:
        return "FLT_OVERFLOW";
    case 0xC0000092:
        return "FLT_STACK_CHECK";
    case 0xC0000093:
        return "FLT_UNDERFLOW";
    case 0xC0000094:
        return "INT_DIVIDE_BY_ZERO";
    case 0xC0000095:
        return "INT_OVERFLOW";
    case 0xC0000096:
        return "PRIV_INSTRUCTION";
    case 0xC00000FD:
        return "STACK_OVERFLOW";
    case kVstFaultCppException:
        return "CPP_EXCEPTION";
    case kVstFaultCallHung:
        return "CALL_HUNG";
    default:
        return "unknown exception";
    }
}

const char* vstOpcodeName(int32_t opcode)
{
    // The sign is tested before the cast to an unsigned type. Opcode 68 is the last one with a
    // name; 69 gives the empty text, never null, so callers may look at the first character.
    if (opcode < 0 || static_cast<std::size_t>(opcode) >= std::size(opcodeNames))
        return "";
    return opcodeNames[opcode];
}

bool moduleSectionOfAddress(const void* address, char* name, std::size_t nameCapacity, const void*& module,
                            uint32_t& section, uint64_t& offset)
{
    // Name and module are reset first, so they are empty and null whenever the result is false.
    // Section and offset are written on success alone, so the caller should initialise them.
    if (nameCapacity > 0)
        name[0] = '\0';
    module = nullptr;
    if (address == nullptr)
        return false;
    ModuleSearch search;
    search.address = reinterpret_cast<uintptr_t>(address);
    ::dl_iterate_phdr(&findModule, &search);
    if (!search.found)
        return false;
    std::string path = search.name;
    if (path.empty()) {
        // The executable is listed without a name.
        char buffer[4096] = {};
        // readlink does not terminate its result, so the returned length marks the end of the
        // path.
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (length <= 0)
            return false;
        path.assign(buffer, static_cast<std::size_t>(length));
    }
    // The file knows unbiased addresses: 0x7f0000001234 in a module loaded with bias
    // 0x7f0000000000 is looked up as 0x1234.
    if (!sectionOfFile(path.c_str(), search.address - search.loadBias, section, offset))
        return false;
    module = reinterpret_cast<const void*>(search.lowest);
    if (nameCapacity > 0) {
        const std::size_t length = std::min(path.size(), nameCapacity - 1);
        std::memcpy(name, path.data(), length);
        name[length] = '\0';
    }
    return true;
}

std::ostream& vstCrashReportText(const VstCrashRecord& record, std::ostream& stream)
{
    const VstFaultRecord& fault = record.exceptionRecord;
    stream << std::hex << std::setfill('0');
    stream << "VST Plugin Crash Information\n";
    stream << "File Name: " << record.fileName << '\n';
    writeFileFacts(stream, record.fileName);
    // writeFileFacts may have left the stream in decimal, and the exception code below is written
    // in hexadecimal.
    stream << std::hex;

    stream << "Exception Code: " << fault.code << " (" << vstExceptionName(fault.code) << ")\n";

    stream << "Fault Address: ";
    writePointer(stream, fault.instructionAddress);
    char moduleName[VstCrashRecord::fileNameLength + 1] = {};
    const void* module = nullptr;
    uint32_t section = 0;
    uint64_t offset = 0;
    // A null instruction address, as for a C++ exception, also ends in the unknown-module branch.
    if (moduleSectionOfAddress(fault.instructionAddress, moduleName, sizeof moduleName, module, section, offset)) {
        const char* slash = std::strrchr(moduleName, '/');
        stream << ' ';
        writeHex(stream, section, 2);
        stream << ':';
        writeHex(stream, offset, 8);
        stream << ' ' << (slash != nullptr ? slash + 1 : moduleName) << '\n';
    } else {
        stream << " (unknown module)\n";
    }

    if (fault.code == kVstFaultAccessViolation) {
        // A page fault's error code says whether the access was a write.
        constexpr std::size_t errorIndex = 19;
        // Bit 1 of the error code marks a write: 6 has it set, 4 does not. Without a context the
        // bit is unavailable and the line says read.
        const bool write = record.hasContext && (record.context.registers[errorIndex] & 2) != 0;
        stream << "Fault Details: " << (write ? "Write of address " : "Read of address ");
        writePointer(stream, fault.faultAddress);
        stream << '\n';
    }

    stream << std::dec << "Thread Id: " << record.threadId << ' ' << threadKindText(record.threadKind) << '\n';

    if (record.callKind == VstCrashRecord::messageHandlerCall) {
        stream << "Fault occurred in windows message handler.\n";
    } else {
        stream << "VST Function : " << callName(record.callKind) << '\n';
        // The entry point has no arguments in the record, so its report goes straight on to the
        // registers.
        if (record.callKind != VstCrashRecord::entryPointCall) {
            stream << "VST Function Parameters:\n";
            switch (record.callKind) {
            case VstCrashRecord::dispatcherCall: {
                stream << "opCode: " << record.opcode;
                const char* opcodeName = vstOpcodeName(record.opcode);
                if (opcodeName[0] != '\0')
                    stream << " (" << opcodeName << ')';
                stream << " index: " << record.index << " value: " << record.value << " ptr: ";
                // writePointer restores decimal, which keeps the numbers after it readable as
                // such.
                writePointer(stream, record.pointer);
                stream << " opt: " << record.opt << '\n';
                break;
            }
            case VstCrashRecord::processCall:
            case VstCrashRecord::processReplacingCall:
                stream << "inputs: ";
                writePointer(stream, record.inputs);
                stream << " outputs: ";
                writePointer(stream, record.outputs);
                stream << " sampleframes: " << record.sampleFrames << '\n';
                break;
            case VstCrashRecord::setParameterCall:
                stream << "index: " << record.index << " parameter: " << record.parameterValue << '\n';
                break;
            case VstCrashRecord::getParameterCall:
                stream << "index: " << record.index << '\n';
                break;
            default:
                break;
            }
        }
    }

    if (record.hasContext) {
        // The signal context's order: r8..r15, rdi, rsi, rbp, rbx, rdx, rax,
        // rcx, rsp, rip, eflags, cs/gs/fs.
        const uint64_t* r = record.context.registers;
        stream << "Registers:\n";
        // Each label is paired with its index in the signal context's array, since the report
        // lists the registers in a different order.
        const std::pair<const char*, std::size_t> first[] = {{"RAX: ", 13}, {" RBX: ", 11}, {" RCX: ", 14},
                                                             {" RDX: ", 12}, {" RSI: ", 9},  {" RDI: ", 8}};
        for (const auto& [label, index] : first) {
            stream << label;
            writeHex(stream, r[index], 16);
        }
        stream << '\n';
        for (std::size_t i = 0; i < 8; ++i) {
            // r[0] is R8, hence the 8 added. Decimal must be set on each round because writeHex
            // leaves hexadecimal behind, which would turn R10 into Ra.
            stream << (i == 0 ? "R" : " R") << std::dec << (i + 8) << ": ";
            writeHex(stream, r[i], 16);
        }
        stream << '\n';
        // One 64-bit slot packs the selectors, 16 bits each: CS lowest, then GS, then FS.
        // 0x0000000200010033 gives CS 0033, GS 0001 and FS 0002.
        const uint64_t segments = r[18];
        stream << "CS:RIP: ";
        writeHex(stream, segments & 0xFFFF, 4);
        stream << ':';
        writeHex(stream, r[16], 16);
        stream << " RSP: ";
        writeHex(stream, r[15], 16);
        stream << " RBP: ";
        writeHex(stream, r[10], 16);
        stream << " FS: ";
        writeHex(stream, (segments >> 32) & 0xFFFF, 4);
        stream << " GS: ";
        writeHex(stream, (segments >> 16) & 0xFFFF, 4);
        stream << '\n';
        stream << "Flags: ";
        // Masked to 32 bits, so the field stays 8 digits wide.
        writeHex(stream, r[17] & 0xFFFFFFFF, 8);
        stream << '\n';
    }

    stream << "Host Information:\n";
    stream << "    " << productName << " version " << velmora::productVersion << '\n';
    stream << "    Build date: " << buildDate << '\n';
    stream << "    Web site: " << velmora::productWebSite << '\n';
    stream << "    Host Developer: " << kVstHostVendorString << " <" << velmora::developerEmailAddress << ">\n";
    // Leaves the stream in decimal with a space fill, whatever the caller had set before.
    stream << std::dec << std::setfill(' ');
    return stream;
}
