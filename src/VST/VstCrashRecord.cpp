/*
 * Fills the record that describes one crash. Each kind of guarded call has its own setter, which
 * lets setCommon store the kind, thread, fault and processor context and then adds that call's
 * arguments, if it has any. A setter leaves the fields of other kinds as they were, so callKind
 * decides which ones mean anything. The setters must run on the thread that faulted, because the
 * thread id is read from the current thread.
 */
#include "VST/VstCrashRecord.h"

#include "VST/VstThreadKind.h"

#include <cstring>

std::atomic<VstPluginAsychronousCrashListener*> vstCrashListener{nullptr};

namespace {

VstCrashRecord makeMessageHandlerRecord()
{
    VstCrashRecord record;
    record.setFileName("?");
    return record;
}

} // namespace

VstCrashRecord messageHandlerCrashRecord = makeMessageHandlerRecord();

void VstCrashRecord::setFileName(const char* text)
{
    // Clearing first keeps the tail of a longer former name out, and makes null give an empty
    // name. text must not point into this record's own fileName.
    std::memset(fileName, 0, sizeof fileName);
    if (text != nullptr)
        std::strncpy(fileName, text, fileNameLength);
}

void VstCrashRecord::setCommon(int32_t kind, const VstFaultRecord& fault, const VstProcessorContext* faultContext)
{
    callKind = kind;
    threadId = currentSystemThreadId();
    threadKind = static_cast<int32_t>(currentVstThreadKind());
    exceptionRecord = fault;
    // Without a context the old one stays in place, so hasContext has to be tested before context
    // is read.
    hasContext = faultContext != nullptr;
    if (faultContext != nullptr)
        context = *faultContext;
}

void VstCrashRecord::setEntryPointFault(const VstFaultRecord& fault, const VstProcessorContext* faultContext)
{
    setCommon(entryPointCall, fault, faultContext);
}

void VstCrashRecord::setDispatcherFault(const VstFaultRecord& fault, const VstProcessorContext* faultContext,
                                        int32_t callOpcode, int32_t callIndex, intptr_t callValue,
                                        void* callPointer, float callOpt)
{
    setCommon(dispatcherCall, fault, faultContext);
    opcode = callOpcode;
    index = callIndex;
    value = static_cast<int32_t>(callValue);
    pointer = callPointer;
    opt = callOpt;
}

void VstCrashRecord::setProcessFault(const VstFaultRecord& fault, const VstProcessorContext* faultContext,
                                     float** callInputs, float** callOutputs, int32_t callFrames)
{
    setCommon(processCall, fault, faultContext);
    // Only the pointers are kept; the sample buffers aren't copied.
    inputs = callInputs;
    outputs = callOutputs;
    sampleFrames = callFrames;
}

void VstCrashRecord::setProcessReplacingFault(const VstFaultRecord& fault, const VstProcessorContext* faultContext,
                                              float** callInputs, float** callOutputs, int32_t callFrames)
{
    setCommon(processReplacingCall, fault, faultContext);
    inputs = callInputs;
    outputs = callOutputs;
    sampleFrames = callFrames;
}

void VstCrashRecord::setSetParameterFault(const VstFaultRecord& fault, const VstProcessorContext* faultContext,
                                          int32_t callIndex, float callValue)
{
    setCommon(setParameterCall, fault, faultContext);
    index = callIndex;
    parameterValue = callValue;
}

void VstCrashRecord::setGetParameterFault(const VstFaultRecord& fault, const VstProcessorContext* faultContext,
                                          int32_t callIndex)
{
    setCommon(getParameterCall, fault, faultContext);
    index = callIndex;
}

// Does without setCommon: there is no processor context to keep, and the thread kind is set
// outright instead of being looked up.
void VstCrashRecord::setMessageHandlerFault(const VstFaultRecord& fault)
{
    callKind = messageHandlerCall;
    threadId = currentSystemThreadId();
    threadKind = guiThread;
    exceptionRecord = fault;
    hasContext = false;
}
