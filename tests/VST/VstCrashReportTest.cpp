// The crash report's text: real faults of a test plug-in (the faulting
// address located as readelf sees the plug-in's sections), and records of
// every call kind with the lines each must and must not have.

#include "VST/VstCrashReport.h"

#include "Portable/Application/RealTimeEngine.h"
#include "Support/ChildProcess.h"
#include "VST/TestPluginLibrary.h"
#include "VST/VstFaultGuard.h"
#include "VST/VstThreadKind.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string reportOf(const VstCrashRecord& record)
{
    std::ostringstream stream;
    vstCrashReportText(record, stream);
    return stream.str();
}

// Empty lines inside the text are kept, so neighbours stay neighbours for lineAfter; a final
// newline adds no empty line.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

// Matches a prefix only at the start of a line: "index: 12" would also accept "index: 123". Where
// the whole line matters, the tests compare it through lineAfter instead.
bool hasLineStartingWith(const std::string& text, const std::string& start)
{
    for (const std::string& line : linesOf(text))
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// Only the first match counts. A missing line gives a marker text instead of an empty string, so
// that a failed comparison shows which line was looked for. Writing i + 1 < size keeps the bound
// right for an empty text, where size - 1 would wrap around.
std::string lineAfter(const std::string& text, const std::string& line)
{
    const std::vector<std::string> lines = linesOf(text);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == line)
            return lines[i + 1];
    return "<no line after " + line + ">";
}

// readelf's section of an address relative to the file's addresses, as
// "nn:oooooooo" (the report's form); empty when none holds it.
std::string readelfSectionOf(const std::string& path, uint64_t address)
{
    // The wide form (-W) keeps each section on one row, which the parsing below relies on.
    const std::string table = testsupport::commandOutput("readelf -S -W '" + path + "'");
    for (const std::string& line : linesOf(table)) {
        const std::size_t open = line.find('[');
        const std::size_t close = line.find(']');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        // Parsing starts behind the bracket, where %u skips the padding of "[ 1]". The heading
        // "[Nr]" fails at the number and is passed over. A row such as "[12] .text PROGBITS
        // 0000000000001040 001040 000400" gives number 12, address 0x1040 and size 0x400.
        unsigned number = 0;
        char name[128] = {};
        char type[64] = {};
        unsigned long long sectionAddress = 0;
        unsigned long long offset = 0;
        unsigned long long size = 0;
        if (std::sscanf(line.c_str() + open + 1, "%u] %127s %63s %llx %llx %llx", &number, name, type,
                        &sectionAddress, &offset, &size) != 6)
            continue;
        // Section 0 is the null entry; its name is blank, so its fields land one place too early
        // and mean nothing. Sections that are not loaded, such as debug data, have address 0 and
        // would otherwise claim low addresses.
        if (number == 0 || size == 0 || sectionAddress == 0)
            continue;
        // The end is exclusive, and comparing the difference avoids an overflow of start plus
        // size. With the row above, address 0x1234 gives "0c:000001f4": the section number is
        // printed in hex too.
        if (address >= sectionAddress && address - sectionAddress < size) {
            char text[32];
            std::snprintf(text, sizeof text, "%02x:%08llx", number, address - sectionAddress);
            return text;
        }
    }
    return {};
}

// Carries the searched address into the dl_iterate_phdr callback and the answer back out, since
// the callback gets just one data pointer. The found flag is needed because 0 is also a valid
// bias, for an executable linked to fixed addresses.
struct LoadBias
{
    const void* address;
    uintptr_t bias = 0;
    bool found = false;
};

// Finds the loaded object whose PT_LOAD segment holds the address and returns the distance between
// its run-time and its file addresses. With a bias of 0x7f0000000000, the instruction at
// 0x7f0000001234 has file address 0x1234, the form readelf uses. When no object holds the address,
// the test is marked as failed and 0 comes back.
uintptr_t loadBiasOf(const void* address)
{
    LoadBias search{address};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<LoadBias*>(data);
            const auto a = reinterpret_cast<uintptr_t>(s->address);
            // The segment's size in memory is used, not its size in the file, so the zero-filled
            // tail counts as well.
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& p = info->dlpi_phdr[i];
                if (p.p_type == PT_LOAD && a >= info->dlpi_addr + p.p_vaddr &&
                    a < info->dlpi_addr + p.p_vaddr + p.p_memsz) {
                    s->bias = info->dlpi_addr;
                    s->found = true;
                    // A non-zero answer ends the walk over the loaded objects.
                    return 1;
                }
            }
            return 0;
        },
        &search);
    EXPECT_TRUE(search.found);
    return search.bias;
}

// Gives each test the gain plug-in and a process ready for real faults. The guard has to be
// installed before a test makes a plug-in call that faults, and the GUI identity must name the
// test's thread for the report to call it the GUI thread. If the plug-in did not load, the fatal
// assertion in SetUp keeps the test body from running.
class VstCrashReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setGuiThreadIdentity(std::this_thread::get_id());
        VstFaultGuard::install();
        ASSERT_TRUE(gain_.isLoaded());
    }
    // The null effect clears the default taken up by instances made later, so no fault set that
    // way reaches the next test.
    void TearDown() override { gain_.setFault(nullptr, TestPluginFault::none, TestPluginCall::dispatcher); }

    TestPluginLibrary gain_{VELMORA_TEST_GAIN_PLUGIN};
};

TEST_F(VstCrashReportTest, ARealDispatcherFaultIsLocatedAsReadelfSeesThePlugin)
{
    auto plugin = gain_.instantiate();
    // Set only after the instance exists and only for effEditIdle, so that the entry point and the
    // other opcodes run without a fault.
    gain_.setFault(plugin->effect(), TestPluginFault::nullWrite, TestPluginCall::dispatcher, effEditIdle);
    intptr_t ignored = 0;
    // False means the call faulted and was caught. Each argument has its own value, so a mix-up
    // would show in the parameters line; the pointer is there only for its digits, which the
    // report pads to 16.
    ASSERT_FALSE(plugin->dispatcher(ignored, effEditIdle, 3, 5, reinterpret_cast<void*>(0xDEADBEEF), 0.25F));
    const VstCrashRecord& record = plugin->crashRecord();
    const std::string report = reportOf(record);

    const std::vector<std::string> lines = linesOf(report);
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[0], "VST Plugin Crash Information");
    const std::string pluginPath = VELMORA_TEST_GAIN_PLUGIN;
    EXPECT_EQ(lines[1], "File Name: " + pluginPath);
    struct stat status = {};
    ASSERT_EQ(::stat(VELMORA_TEST_GAIN_PLUGIN, &status), 0);
    EXPECT_EQ(lines[2], "File Size: " + std::to_string(status.st_size) + " bytes");
    EXPECT_FALSE(hasLineStartingWith(report, "File Version:"));
    // The report uses Windows exception codes: the SIGSEGV of the null write appears as c0000005.
    EXPECT_TRUE(hasLineStartingWith(report, "Exception Code: c0000005 (ACCESS_VIOLATION)"));

    // The expected section and offset are worked out apart from the report's own code: the
    // run-time address less the load bias gives the file address, and readelf says which section
    // holds that.
    const void* faultAddress = record.exceptionRecord.instructionAddress;
    const uint64_t fileAddress = reinterpret_cast<uintptr_t>(faultAddress) - loadBiasOf(faultAddress);
    const std::string section = readelfSectionOf(VELMORA_TEST_GAIN_PLUGIN, fileAddress);
    ASSERT_FALSE(section.empty());
    // Sixteen digits and the terminator. This address is in capitals while the section offset is
    // in small letters, and the comparison minds the difference.
    char pointer[17];
    std::snprintf(pointer, sizeof pointer, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(faultAddress)));
    EXPECT_TRUE(hasLineStartingWith(report, std::string("Fault Address: ") + pointer + " " + section +
                                                " velmora_test_gain_plugin.so"))
        << report;
    // The plug-in wrote through a null pointer.
    EXPECT_TRUE(hasLineStartingWith(report, "Fault Details: Write of address 0000000000000000")) << report;
    EXPECT_TRUE(
        hasLineStartingWith(report, "Thread Id: " + std::to_string(record.threadId) + " (GUI thread)"));
    EXPECT_EQ(lineAfter(report, "VST Function : dispatcher"), "VST Function Parameters:");
    EXPECT_EQ(lineAfter(report, "VST Function Parameters:"),
              "opCode: 19 (effEditIdle) index: 3 value: 5 ptr: 00000000DEADBEEF opt: 0.25");

    // The registers, four lines, with the faulting instruction's address.
    const std::string registers = lineAfter(report, "Registers:");
    EXPECT_EQ(registers.rfind("RAX: ", 0), 0U) << registers;
    // The colon and the blank frame the address, so that it has to fill the whole field behind CS.
    // Here the digits are in small letters.
    char rip[40];
    std::snprintf(rip, sizeof rip, ":%016llx ",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(faultAddress)));
    const std::string segments = lineAfter(report, lineAfter(report, "Registers:"));
    EXPECT_EQ(segments.rfind("R8: ", 0), 0U) << segments;
    const std::string instruction = lineAfter(report, segments);
    EXPECT_EQ(instruction.rfind("CS:RIP: ", 0), 0U) << instruction;
    EXPECT_NE(instruction.find(rip), std::string::npos) << instruction;
    EXPECT_EQ(lineAfter(report, instruction).rfind("Flags: ", 0), 0U);

    EXPECT_EQ(lineAfter(report, "Host Information:"), "    Velmora version 2.2.3");
    EXPECT_TRUE(hasLineStartingWith(report, "    Build date: 13/12/2012"));
    EXPECT_TRUE(hasLineStartingWith(report, "    Web site: https://"));
    EXPECT_TRUE(hasLineStartingWith(report, "    Host Developer: "));
}

TEST_F(VstCrashReportTest, AProcessFaultOnTheAudioThreadNamesThatThreadAndItsBuffers)
{
    auto plugin = gain_.instantiate();
    // Only processReplacing faults, so the instance is made normally and the first fault recorded
    // comes from the audio thread.
    gain_.setFault(plugin->effect(), TestPluginFault::divideByZero, TestPluginCall::processReplacing);
    std::vector<float> left(64), right(64);
    // One array serves as inputs and outputs, so the report has to show the same address twice.
    float* buffers[2] = {left.data(), right.data()};
    // The thread kind goes by the thread that makes the call, so the role is taken inside the new
    // thread and dropped before it ends.
    std::thread audio([&] {
        setAudioThreadIdentity(std::this_thread::get_id());
        EXPECT_FALSE(plugin->processReplacing(buffers, buffers, 64));
        setAudioThreadIdentity(std::thread::id());
    });
    // The crash record is read only after the join, which makes the audio thread's writes visible
    // here without a lock.
    audio.join();
    const std::string report = reportOf(plugin->crashRecord());
    EXPECT_TRUE(hasLineStartingWith(report, "Exception Code: c0000094 (INT_DIVIDE_BY_ZERO)")) << report;
    // A division has no address that was read or written, so there is no details line.
    EXPECT_FALSE(hasLineStartingWith(report, "Fault Details:"));
    EXPECT_TRUE(hasLineStartingWith(report, "Thread Id: ")) << report;
    // Searched for in the middle of a line, since the thread's number is not known here.
    EXPECT_NE(report.find(" (audio thread)\n"), std::string::npos) << report;
    char expected[128];
    std::snprintf(expected, sizeof expected, "inputs: %016llX outputs: %016llX sampleframes: 64",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(buffers)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(buffers)));
    EXPECT_EQ(lineAfter(report, "VST Function : processReplacing"), "VST Function Parameters:");
    EXPECT_EQ(lineAfter(report, "VST Function Parameters:"), expected);
    EXPECT_TRUE(hasLineStartingWith(report, "Registers:"));
}

// Records filled by hand: the call kinds and the codes without a fault of
// their own.
TEST(VstCrashReportLinesTest, EachCallKindHasItsLines)
{
    // One way to fill a record, with the line starts its report must and must not have. The fill
    // is a plain function pointer, so the lambdas given for it cannot capture anything.
    struct Case
    {
        const char* name;
        void (*fill)(VstCrashRecord&, const VstFaultRecord&);
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Static so that the lambdas below can use it without a capture; with one they would no longer
    // convert to function pointers.
    static const VstProcessorContext context;
    // The absent entries are prefixes as well: "VST Function" rules out both the function line and
    // the parameters line, and "opCode: 70 (" rules out a name in brackets after an opcode that
    // has none. The two cases that pass no context expect no registers.
    const Case cases[] = {
        {"opcode beyond the named ones",
         [](VstCrashRecord& r, const VstFaultRecord& f) {
             r.setDispatcherFault(f, nullptr, 70, 0, -1, nullptr, 1.5F);
         },
         {"opCode: 70 index: 0 value: -1 ptr: 0000000000000000 opt: 1.5"},
         {"Registers:", "opCode: 70 ("}},
        {"entry point",
         [](VstCrashRecord& r, const VstFaultRecord& f) { r.setEntryPointFault(f, &context); },
         {"VST Function : main", "Registers:"},
         {"VST Function Parameters:"}},
        {"setParameter",
         [](VstCrashRecord& r, const VstFaultRecord& f) { r.setSetParameterFault(f, &context, 4, 0.75F); },
         {"VST Function : setParameter", "index: 4 parameter: 0.75"},
         {}},
        {"getParameter",
         [](VstCrashRecord& r, const VstFaultRecord& f) { r.setGetParameterFault(f, &context, 12); },
         {"VST Function : getParameter", "index: 12"},
         {}},
        {"outside a guarded call",
         [](VstCrashRecord& r, const VstFaultRecord& f) { r.setMessageHandlerFault(f); },
         {"Fault occurred in windows message handler.", "Thread Id: "},
         {"VST Function", "Registers:"}},
    };
    // Each code is combined with each call kind, 5 times 4 reports, because the exception line
    // must not depend on the call. The first code has no name of its own and falls back to the
    // general text.
    const std::pair<uint32_t, const char*> codes[] = {
        {0xC0000409, "Exception Code: c0000409 (unknown exception)"},
        {kVstFaultCppException, "Exception Code: e0000001 (CPP_EXCEPTION)"},
        {kVstFaultCallHung, "Exception Code: e0000002 (CALL_HUNG)"},
        {0xC00000FD, "Exception Code: c00000fd (STACK_OVERFLOW)"},
    };
    for (const Case& c : cases) {
        for (const auto& [code, codeLine] : codes) {
            // A new record for each pass, since a fill leaves the fields of other call kinds as
            // they were.
            VstCrashRecord record;
            record.setFileName("/nonexistent/plugin.so");
            // Only the code is set; the instruction address keeps its default, which the report
            // prints as zeros.
            VstFaultRecord fault;
            fault.code = code;
            c.fill(record, fault);
            const std::string report = reportOf(record);
            EXPECT_TRUE(hasLineStartingWith(report, codeLine)) << c.name << "\n" << report;
            // The file cannot be found, the address is in no module.
            EXPECT_FALSE(hasLineStartingWith(report, "File Size:")) << c.name;
            EXPECT_TRUE(hasLineStartingWith(report, "Fault Address: 0000000000000000 (unknown module)"))
                << c.name;
            for (const std::string& line : c.present)
                EXPECT_TRUE(hasLineStartingWith(report, line)) << c.name << ": " << line << "\n" << report;
            for (const std::string& line : c.absent)
                EXPECT_FALSE(hasLineStartingWith(report, line)) << c.name << ": " << line << "\n" << report;
        }
    }
    // The upper edge of the named opcodes: 68 still has a name, 69 has none. Numbers outside must
    // give an empty string and not null, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ(vstOpcodeName(68), "effEndSetProgram");
    EXPECT_STREQ(vstOpcodeName(69), "");
    EXPECT_STREQ(vstOpcodeName(-1), "");
}

} // namespace
