#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct AEffect;

// What the system told us about one fault: the program's counterpart of an
// exception record. Signals are mapped to the exception codes the crash
// report names (access violation, integer divide by zero, ...), so a report
// reads the same whatever raised the fault.
struct VstFaultRecord
{
    static constexpr std::size_t messageLength = 128;

    // One of the kVstFault codes below.
    uint32_t code = 0;
    // The signal and its si_code; 0 for a C++ exception or a hung call.
    int32_t signalNumber = 0;
    int32_t signalCode = 0;
    // The address the faulting access touched (si_addr), or null.
    const void* faultAddress = nullptr;
    // The instruction that faulted, or null when there is no context.
    const void* instructionAddress = nullptr;
    // For a C++ exception: what() of a standard exception, terminated;
    // empty otherwise.
    char message[messageLength] = {};
};

// Exception codes (the values crash reports have always shown).
constexpr uint32_t kVstFaultDatatypeMisalignment = 0x80000002;
constexpr uint32_t kVstFaultAccessViolation = 0xC0000005;
constexpr uint32_t kVstFaultInPageError = 0xC0000006;
constexpr uint32_t kVstFaultIllegalInstruction = 0xC000001D;
constexpr uint32_t kVstFaultArrayBoundsExceeded = 0xC000008C;
constexpr uint32_t kVstFaultFloatDenormalOperand = 0xC000008D;
constexpr uint32_t kVstFaultFloatDivideByZero = 0xC000008E;
constexpr uint32_t kVstFaultFloatInexactResult = 0xC000008F;
constexpr uint32_t kVstFaultFloatInvalidOperation = 0xC0000090;
constexpr uint32_t kVstFaultFloatOverflow = 0xC0000091;
constexpr uint32_t kVstFaultFloatStackCheck = 0xC0000092;
constexpr uint32_t kVstFaultFloatUnderflow = 0xC0000093;
constexpr uint32_t kVstFaultIntegerDivideByZero = 0xC0000094;
constexpr uint32_t kVstFaultIntegerOverflow = 0xC0000095;
constexpr uint32_t kVstFaultPrivilegedInstruction = 0xC0000096;
// Our own codes, in the range of software exceptions: a C++ exception that
// left the plug-in, and a call stopped by the watchdog after it ran too long.
constexpr uint32_t kVstFaultCppException = 0xE0000001;
constexpr uint32_t kVstFaultCallHung = 0xE0000002;

// The faulting thread's general registers (the x86-64 signal context's
// register array, in its order: r8 .. r15, rdi, rsi, rbp, rbx, rdx, rax,
// rcx, rsp, rip, eflags, cs/gs/fs, err, trapno, oldmask, cr2).
struct VstProcessorContext
{
    static constexpr std::size_t registerCount = 23;
    static constexpr std::size_t instructionPointerIndex = 16;
    static constexpr std::size_t stackPointerIndex = 15;

    uint64_t registers[registerCount] = {};
};

// The record of one plug-in fault. Each plug-in instance holds one by value,
// written at most once, by the guarded call that caught its first fault;
// copies travel in VstPluginCrashException. Plain data: copying it allocates
// nothing, so the fill operations run on the audio thread too.
struct VstCrashRecord
{
    static constexpr std::size_t fileNameLength = 260;

    // Call kinds.
    static constexpr int32_t noCrash = 0;
    static constexpr int32_t messageHandlerCall = 1;
    static constexpr int32_t entryPointCall = 2;
    static constexpr int32_t dispatcherCall = 3;
    static constexpr int32_t processCall = 4;
    static constexpr int32_t processReplacingCall = 5;
    static constexpr int32_t setParameterCall = 6;
    static constexpr int32_t getParameterCall = 7;

    // Thread kinds; 3 and 4 appear only in the report's wording.
    static constexpr int32_t guiThread = 1;
    static constexpr int32_t audioThread = 2;
    static constexpr int32_t sequencerThread = 3;
    static constexpr int32_t offlineThread = 4;
    static constexpr int32_t otherThread = -1;

    int32_t callKind = noCrash;
    // The plug-in's file path (for an instance) or the faulting module's file
    // (for a fault outside a guarded call); always terminated.
    char fileName[fileNameLength + 1] = {};
    uint32_t threadId = 0;
    int32_t threadKind = otherThread;
    VstFaultRecord exceptionRecord;
    bool hasContext = false;
    VstProcessorContext context;
    // The dispatcher call's arguments; index is also setParameter's and
    // getParameter's parameter index.
    int32_t opcode = 0;
    int32_t index = 0;
    // The dispatcher's value argument; pointer-sized in the interface, kept
    // as its low 32 bits.
    int32_t value = 0;
    void* pointer = nullptr;
    float opt = 0.0F;
    // The process calls' arguments.
    float** inputs = nullptr;
    float** outputs = nullptr;
    int32_t sampleFrames = 0;
    // setParameter's value.
    float parameterValue = 0.0F;

    // Copies the text, cut to fileNameLength bytes and terminated.
    void setFileName(const char* text);

    // The fill operations. Each writes its call kind, the calling thread's id
    // and kind, a copy of the fault and (all but the message-handler form)
    // the context with hasContext set (when context is null, as for a C++
    // exception, hasContext is cleared instead), plus the arguments it
    // names; every other field keeps its value. Any thread; no allocation.
    void setEntryPointFault(const VstFaultRecord& fault, const VstProcessorContext* context);
    void setDispatcherFault(const VstFaultRecord& fault, const VstProcessorContext* context, int32_t opcode,
                            int32_t index, intptr_t value, void* pointer, float opt);
    void setProcessFault(const VstFaultRecord& fault, const VstProcessorContext* context, float** inputs,
                         float** outputs, int32_t sampleFrames);
    void setProcessReplacingFault(const VstFaultRecord& fault, const VstProcessorContext* context, float** inputs,
                                  float** outputs, int32_t sampleFrames);
    void setSetParameterFault(const VstFaultRecord& fault, const VstProcessorContext* context, int32_t index,
                              float value);
    void setGetParameterFault(const VstFaultRecord& fault, const VstProcessorContext* context, int32_t index);
    // A fault in a plug-in's code outside any guarded call, caught around the
    // event loop: thread kind 1 whatever the thread, no context.
    void setMessageHandlerFault(const VstFaultRecord& fault);

private:
    void setCommon(int32_t kind, const VstFaultRecord& fault, const VstProcessorContext* context);
};

// Thrown to the caller of a guarded call that faulted (GuardedVstPlugin::
// raiseCrash); carries a copy of the instance's record. No base class: code
// that catches std::exception does not swallow it by accident.
class VstPluginCrashException
{
public:
    explicit VstPluginCrashException(const VstCrashRecord& record) : record_(record) {}
    const VstCrashRecord& record() const { return record_; }

private:
    VstCrashRecord record_;
};

// Told, on the thread that crashed, that a plug-in instance has crashed. It
// must only queue work (post an event to the GUI thread) and return: it runs
// on the audio thread too.
class VstPluginAsychronousCrashListener
{
public:
    virtual ~VstPluginAsychronousCrashListener() = default;
    virtual void crashed(AEffect* effect, const VstCrashRecord& record) = 0;
};

// The installed listener, or null. Set and cleared on the GUI thread (while
// the event loop runs); read by any thread that reports a crash. A reader
// that sees null announces nothing.
extern std::atomic<VstPluginAsychronousCrashListener*> vstCrashListener;

// The record of a fault in a plug-in's code outside any guarded call. Its
// file name is "?" until such a fault is recorded.
extern VstCrashRecord messageHandlerCrashRecord;
