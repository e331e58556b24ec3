/*
 * Checks how a crash record is filled, from its fresh state through one fill operation for each
 * kind of plug-in call. The faults and processor contexts are made by hand, so no plug-in is
 * loaded and no signal is raised. Several fills are made in a row on one record, because what a
 * later fill leaves standing is part of what is checked. The kind of thread a record names depends
 * on the GUI and audio identities set beforehand, so the tests set these first.
 */
#include "Portable/Application/RealTimeEngine.h"
#include "VST/VstCrashRecord.h"
#include "VST/VstThreadKind.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The signal number stays 11 (SIGSEGV on Linux) whatever the code is; no test here reads it back.
VstFaultRecord faultWithCode(uint32_t code)
{
    VstFaultRecord fault;
    fault.code = code;
    fault.signalNumber = 11;
    return fault;
}

TEST(VstCrashRecord, AFreshRecordHoldsNoCrashAndFileNamesAreCutAndTerminated)
{
    VstCrashRecord record;
    EXPECT_EQ(record.callKind, VstCrashRecord::noCrash);
    EXPECT_FALSE(record.hasContext);

    // The cut is exercised only while fileNameLength is below 400. Building a std::string from the
    // field reads up to the terminator, so a missing one would show as a longer name.
    const std::string longName(400, 'p');
    record.setFileName(longName.c_str());
    EXPECT_EQ(std::string(record.fileName), longName.substr(0, VstCrashRecord::fileNameLength));
    record.setFileName("/usr/lib/vst/short.so");
    EXPECT_STREQ(record.fileName, "/usr/lib/vst/short.so");

    // This record is not created by the test, so both checks hold only if nothing run earlier in
    // the same process has filled it.
    EXPECT_STREQ(messageHandlerCrashRecord.fileName, "?");
    EXPECT_EQ(messageHandlerCrashRecord.callKind, VstCrashRecord::noCrash);
}

// Fields a fill operation does not name keep their earlier values.
TEST(VstCrashRecord, FillOperationsWriteOnlyTheirOwnFields)
{
    setGuiThreadIdentity(std::this_thread::get_id());
    VstProcessorContext context;
    context.registers[VstProcessorContext::instructionPointerIndex] = 0x1234;
    int pointed = 0;

    VstCrashRecord record;
    // 0x100000005 is 2^32 + 5, so a kept value of 5 proves a cut to the low 32 bits and not a
    // clamp to the largest int.
    record.setDispatcherFault(faultWithCode(kVstFaultAccessViolation), &context, 23, 4, 0x100000005, &pointed,
                              0.25F);
    EXPECT_EQ(record.callKind, VstCrashRecord::dispatcherCall);
    EXPECT_EQ(record.opcode, 23);
    EXPECT_EQ(record.index, 4);
    // The value is kept as its low 32 bits.
    EXPECT_EQ(record.value, 5);
    EXPECT_EQ(record.pointer, &pointed);
    EXPECT_EQ(record.opt, 0.25F);
    EXPECT_TRUE(record.hasContext);
    EXPECT_EQ(record.context.registers[VstProcessorContext::instructionPointerIndex], 0x1234U);
    EXPECT_EQ(record.threadKind, VstCrashRecord::guiThread);
    EXPECT_EQ(record.threadId, static_cast<uint32_t>(::gettid()));

    // getParameter names only the index: the dispatcher's other arguments
    // stay. A C++ exception brings no context.
    record.setGetParameterFault(faultWithCode(kVstFaultCppException), nullptr, 9);
    EXPECT_EQ(record.callKind, VstCrashRecord::getParameterCall);
    EXPECT_EQ(record.index, 9);
    EXPECT_EQ(record.opcode, 23);
    EXPECT_EQ(record.value, 5);
    EXPECT_EQ(record.pointer, &pointed);
    EXPECT_EQ(record.opt, 0.25F);
    EXPECT_FALSE(record.hasContext);
    EXPECT_EQ(record.exceptionRecord.code, kVstFaultCppException);

    float* buffers[2] = {};
    // Two different addresses, so that swapped inputs and outputs would be noticed.
    record.setProcessReplacingFault(faultWithCode(kVstFaultIntegerDivideByZero), &context, buffers, buffers + 1, 64);
    EXPECT_EQ(record.inputs, buffers);
    EXPECT_EQ(record.outputs, buffers + 1);
    EXPECT_EQ(record.sampleFrames, 64);
    EXPECT_EQ(record.index, 9);

    record.setSetParameterFault(faultWithCode(kVstFaultAccessViolation), &context, 2, 0.5F);
    EXPECT_EQ(record.callKind, VstCrashRecord::setParameterCall);
    EXPECT_EQ(record.index, 2);
    EXPECT_EQ(record.parameterValue, 0.5F);
    EXPECT_EQ(record.sampleFrames, 64);
}

// Thread kinds: the recorded GUI thread, the thread in the audio role, and
// any other; the message-handler form always says GUI and keeps no context.
TEST(VstCrashRecord, ThreadKindsFollowTheRecordedThreads)
{
    setGuiThreadIdentity(std::this_thread::get_id());
    VstProcessorContext context;
    VstCrashRecord record;

    // The thread takes the audio role before the fill and gives it up before it ends: the system
    // may reuse the id of a finished thread, and the next thread must not pass for the audio one.
    std::thread audio([&] {
        setAudioThreadIdentity(std::this_thread::get_id());
        record.setProcessFault(faultWithCode(kVstFaultAccessViolation), &context, nullptr, nullptr, 32);
        setAudioThreadIdentity(std::thread::id());
    });
    audio.join();
    EXPECT_EQ(record.threadKind, VstCrashRecord::audioThread);
    EXPECT_EQ(record.callKind, VstCrashRecord::processCall);

    std::thread other([&] { record.setEntryPointFault(faultWithCode(kVstFaultIllegalInstruction), &context); });
    other.join();
    EXPECT_EQ(record.threadKind, VstCrashRecord::otherThread);
    EXPECT_TRUE(record.hasContext);

    // The previous fill left hasContext true, so false below shows that this form clears it. The
    // thread id is still the worker's own, although the kind says GUI.
    std::thread worker([&] { record.setMessageHandlerFault(faultWithCode(kVstFaultAccessViolation)); });
    worker.join();
    EXPECT_EQ(record.callKind, VstCrashRecord::messageHandlerCall);
    EXPECT_EQ(record.threadKind, VstCrashRecord::guiThread);
    EXPECT_FALSE(record.hasContext);
    EXPECT_NE(record.threadId, static_cast<uint32_t>(::gettid()));
}

} // namespace
