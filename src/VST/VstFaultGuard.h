#pragma once

#include "VST/VstCrashRecord.h"

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cxxabi.h>
#include <exception>

// The crash guard around calls into plug-in code. A hardware fault raised on
// the calling thread while a guarded call runs (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL) is caught by the process's handler, which runs on the thread's
// alternate signal stack (so a plug-in that overflowed its stack is caught
// too) and jumps back to the guarded call, which then reports the fault. C++
// exceptions that leave the plug-in are caught at the same boundary. A fault
// outside any guarded call is passed on: to the handler that was installed
// before ours, or to the default action, which ends the process.
//
// A watchdog thread ends calls that do not return within the hang limit
// (an endless loop inside the plug-in): it signals the thread, whose guarded
// call then reports kVstFaultCallHung. The plug-in's own state may be left
// inconsistent by that, as by any fault; it is never called again.
//
// Leaving a plug-in through a signal skips its destructors and may leave
// locks it took held: the instance is marked crashed and not called again,
// which is all a guard can promise.
class VstFaultGuard
{
public:
    // One active guarded call on one thread. Lives on that thread's stack.
    struct Frame
    {
        sigjmp_buf jump;
        Frame* previous = nullptr;
        uint64_t previousDeadline = 0;
        VstFaultRecord fault;
        VstProcessorContext context;
        bool hasContext = false;
    };

    // Per-thread state; see prepareThread.
    struct ThreadState;

    // Installs the signal handlers and the pool of alternate stacks.
    // Idempotent and thread-safe; called on the GUI thread before the first
    // plug-in is loaded, and again (doing nothing) by every guarded call.
    static void install();

    // Prepares the calling thread: takes a thread record and an alternate
    // signal stack from the pool made by install (a pool exhausted by many
    // threads allocates more); the first thread prepared starts the
    // watchdog. Done by the first guarded call on each thread;
    // a thread that must not allocate (the audio thread) gets its record from
    // the pool. The record goes back to the pool when the thread ends.
    static ThreadState* prepareThread();

    // The longest a guarded call may run before the watchdog ends it, in
    // milliseconds; 0 switches the watchdog off. The default is generous:
    // plug-ins that load large sample sets in effOpen or effSetChunk take
    // long on the GUI thread without being stuck. Any thread.
    static constexpr uint32_t kDefaultHangLimitMs = 60000;
    static void setHangLimit(uint32_t milliseconds);
    static uint32_t hangLimit();

    // Told of a fault on a thread with no guarded call running (not of a
    // signal sent from outside), before it is passed on: the fault as a
    // record (instructionAddress set when there is a context) and the
    // signal's context. Runs inside the signal handler: it must be
    // async-signal-safe; it may leave by siglongjmp. Null: none.
    using OutsideFaultHook = void (*)(int signalNumber, const VstFaultRecord& fault, void* context);
    static void setOutsideFaultHook(OutsideFaultHook hook);

    // Runs call() under the guard. True when it returned normally; false when
    // it faulted, threw or hung, with frame.fault (and frame.context when
    // frame.hasContext) describing what happened. Any thread; allocates
    // nothing once the thread is prepared. Call must be a plain call into
    // plug-in code: objects with destructors created inside it are skipped
    // when a fault jumps out.
    template <class Call>
    static bool run(Call&& call, Frame& frame);

private:
    static ThreadState* threadState();
    static void enter(ThreadState* state, Frame& frame);
    static void leave(ThreadState* state, Frame& frame);
    static void recordException(Frame& frame, const char* message);
};

template <class Call>
bool VstFaultGuard::run(Call&& call, Frame& frame)
{
    ThreadState* const state = threadState();
    // Nothing changed after sigsetjmp is read after the jump except through
    // frame, which lives outside this function's registers.
    if (sigsetjmp(frame.jump, 0) != 0) {
        leave(state, frame);
        return false;
    }
    enter(state, frame);
    try {
        call();
    } catch (abi::__forced_unwind&) {
        leave(state, frame);
        throw;
    } catch (const std::exception& exception) {
        // what() is the plug-in's code too: asked while the guard stands.
        recordException(frame, exception.what());
        leave(state, frame);
        return false;
    } catch (...) {
        recordException(frame, nullptr);
        leave(state, frame);
        return false;
    }
    leave(state, frame);
    return true;
}
