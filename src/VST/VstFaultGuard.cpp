#include "VST/VstFaultGuard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <thread>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

static_assert(NGREG == VstProcessorContext::registerCount);
static_assert(REG_RIP == VstProcessorContext::instructionPointerIndex);
static_assert(REG_RSP == VstProcessorContext::stackPointerIndex);

struct VstFaultGuard::ThreadState
{
    std::atomic<bool> claimed{false};
    // The innermost active guarded call, or null.
    std::atomic<Frame*> frame{nullptr};
    // Monotonic milliseconds after which the innermost call counts as hung;
    // 0 when no call runs or the watchdog is off.
    std::atomic<uint64_t> deadline{0};
    // Counts the calls entered, so that the watchdog's signal ends only the
    // call it was aimed at.
    std::atomic<uint64_t> callSerial{0};
    std::atomic<uint64_t> hungSerial{0};
    // Read by the watchdog: atomic, though written once per claim.
    std::atomic<pthread_t> thread{};
    // The alternate stack, and whether it is ours to disable at thread end.
    void* stack = nullptr;
    bool ownsStackSetting = false;
};

namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kPooledThreads = 32;
constexpr std::size_t kMinimumStackBytes = 64 * 1024;

std::once_flag installOnce;
std::once_flag watchdogOnce;
struct sigaction previousActions[NSIG];
int hangSignal = 0;
pthread_key_t threadKey;
std::size_t stackBytes = 0;
VstFaultGuard::ThreadState pool[kPooledThreads];
std::atomic<uint32_t> hangLimitMs{VstFaultGuard::kDefaultHangLimitMs};

thread_local VstFaultGuard::ThreadState* currentThreadState = nullptr;

uint64_t monotonicMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000U + static_cast<uint64_t>(now.tv_nsec) / 1000000U;
}

uint32_t faultCode(int signalNumber, int code)
{
    switch (signalNumber) {
    case SIGSEGV:
        return kVstFaultAccessViolation;
    case SIGBUS:
        return code == BUS_ADRALN ? kVstFaultDatatypeMisalignment : kVstFaultInPageError;
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? kVstFaultPrivilegedInstruction
                                                        : kVstFaultIllegalInstruction;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return kVstFaultIntegerDivideByZero;
        case FPE_INTOVF:
            return kVstFaultIntegerOverflow;
        case FPE_FLTDIV:
            return kVstFaultFloatDivideByZero;
        case FPE_FLTOVF:
            return kVstFaultFloatOverflow;
        case FPE_FLTUND:
            return kVstFaultFloatUnderflow;
        case FPE_FLTRES:
            return kVstFaultFloatInexactResult;
        case FPE_FLTSUB:
            return kVstFaultArrayBoundsExceeded;
        default:
            return kVstFaultFloatInvalidOperation;
        }
    default:
        return kVstFaultCallHung;
    }
}

// A fault no guarded call owns: the handler that was there before ours gets
// it, or the default action ends the process. For a fault raised by the
// faulting instruction, returning re-runs the instruction under the default
// action; a signal sent by kill or raise is raised again.
void passOn(int signalNumber, siginfo_t* info, void* context)
{
    const struct sigaction& previous = previousActions[signalNumber];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signalNumber, info, context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
        previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
        previous.sa_handler(signalNumber);
        return;
    }
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    if (info == nullptr || info->si_code <= 0)
        ::raise(signalNumber);
}

void fillFromSignal(VstFaultGuard::Frame& frame, int signalNumber, siginfo_t* info, void* context,
                    uint32_t code)
{
    frame.fault = VstFaultRecord{};
    frame.fault.code = code;
    frame.fault.signalNumber = signalNumber;
    frame.fault.signalCode = info != nullptr ? info->si_code : 0;
    frame.fault.faultAddress = info != nullptr && code != kVstFaultCallHung ? info->si_addr : nullptr;
    frame.hasContext = context != nullptr;
    if (context != nullptr) {
        const auto* userContext = static_cast<const ucontext_t*>(context);
        for (std::size_t i = 0; i < VstProcessorContext::registerCount; ++i)
            frame.context.registers[i] = static_cast<uint64_t>(userContext->uc_mcontext.gregs[i]);
        frame.fault.instructionAddress = reinterpret_cast<const void*>(
            frame.context.registers[VstProcessorContext::instructionPointerIndex]);
    }
}

std::atomic<VstFaultGuard::OutsideFaultHook> outsideFaultHook{nullptr};

void faultHandler(int signalNumber, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    VstFaultGuard::ThreadState* state = currentThreadState;
    VstFaultGuard::Frame* frame = state != nullptr ? state->frame.load(std::memory_order_relaxed) : nullptr;
    // A signal sent from outside (kill, raise) is no fault of the plug-in.
    if (frame == nullptr || info == nullptr || info->si_code <= 0) {
        if (frame == nullptr && info != nullptr && info->si_code > 0) {
            if (VstFaultGuard::OutsideFaultHook hook = outsideFaultHook.load(std::memory_order_acquire)) {
                VstFaultGuard::Frame scratch;
                fillFromSignal(scratch, signalNumber, info, context, faultCode(signalNumber, info->si_code));
                hook(signalNumber, scratch.fault, context);
            }
        }
        errno = savedErrno;
        passOn(signalNumber, info, context);
        return;
    }
    fillFromSignal(*frame, signalNumber, info, context, faultCode(signalNumber, info->si_code));
    // The jump does not put back the signal mask (sigsetjmp saves none).
    // The kernel adds nothing to it for this handler, but a sanitizer's
    // wrapper around it may block every signal first: the mask the thread
    // had when it faulted goes back, or its next fault would be blocked, and
    // a blocked fault ends the process.
    if (context != nullptr)
        ::pthread_sigmask(SIG_SETMASK, &static_cast<const ucontext_t*>(context)->uc_sigmask, nullptr);
    ::siglongjmp(frame->jump, 1);
}

void hangHandler(int signalNumber, siginfo_t* info, void* context)
{
    VstFaultGuard::ThreadState* state = currentThreadState;
    if (state == nullptr)
        return;
    VstFaultGuard::Frame* frame = state->frame.load(std::memory_order_relaxed);
    // The call the watchdog aimed at may have returned meanwhile.
    if (frame == nullptr || state->callSerial.load(std::memory_order_relaxed) !=
                                state->hungSerial.load(std::memory_order_relaxed))
        return;
    fillFromSignal(*frame, signalNumber, info, context, kVstFaultCallHung);
    frame->fault.signalNumber = 0;
    frame->fault.signalCode = 0;
    ::siglongjmp(frame->jump, 1);
}

void releaseThreadState(void* opaque)
{
    auto* state = static_cast<VstFaultGuard::ThreadState*>(opaque);
    if (state->ownsStackSetting) {
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        ::sigaltstack(&disable, nullptr);
        state->ownsStackSetting = false;
    }
    currentThreadState = nullptr;
    state->frame.store(nullptr, std::memory_order_relaxed);
    state->deadline.store(0, std::memory_order_relaxed);
    // A pooled record goes back to the pool; an overflow record (see
    // prepareThread) is left unclaimed and unused, with its stack.
    state->claimed.store(false, std::memory_order_release);
}

void* allocateStack()
{
    void* stack = ::mmap(nullptr, stackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return stack == MAP_FAILED ? nullptr : stack;
}

void watchdog()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (hangLimitMs.load(std::memory_order_relaxed) == 0)
            continue;
        const uint64_t now = monotonicMilliseconds();
        for (VstFaultGuard::ThreadState& state : pool) {
            if (!state.claimed.load(std::memory_order_acquire))
                continue;
            const uint64_t deadline = state.deadline.load(std::memory_order_acquire);
            if (deadline == 0 || now < deadline)
                continue;
            const uint64_t serial = state.callSerial.load(std::memory_order_relaxed);
            if (state.hungSerial.load(std::memory_order_relaxed) == serial)
                continue;
            state.hungSerial.store(serial, std::memory_order_relaxed);
            ::pthread_kill(state.thread.load(std::memory_order_relaxed), hangSignal);
        }
    }
}

void installOnceNow()
{
    const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
    stackBytes =
        std::max<std::size_t>(kMinimumStackBytes, minimum > 0 ? static_cast<std::size_t>(minimum) * 4 : 0);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        stackBytes = (stackBytes + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) *
                     static_cast<std::size_t>(page);
    for (VstFaultGuard::ThreadState& state : pool)
        state.stack = allocateStack();
    ::pthread_key_create(&threadKey, releaseThreadState);

    struct sigaction action
    {
    };
    action.sa_sigaction = faultHandler;
    // No signal is added to the mask while the handler runs, so the jump out
    // of it leaves the mask as it was without a system call in the guarded
    // path (sigsetjmp does not save the mask).
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kGuardedSignals)
        ::sigaction(signalNumber, &action, &previousActions[signalNumber]);

    hangSignal = SIGRTMIN + 4;
    struct sigaction hang
    {
    };
    hang.sa_sigaction = hangHandler;
    hang.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESTART;
    sigemptyset(&hang.sa_mask);
    ::sigaction(hangSignal, &hang, nullptr);
}

} // namespace

void VstFaultGuard::install()
{
    std::call_once(installOnce, installOnceNow);
}

VstFaultGuard::ThreadState* VstFaultGuard::prepareThread()
{
    if (currentThreadState != nullptr)
        return currentThreadState;
    install();
    // Only guarded calls need the watchdog: a program that never calls a
    // plug-in runs no thread for it. The GUI thread, which loads every
    // plug-in, is the first to get here, never the audio thread.
    std::call_once(watchdogOnce, [] { std::thread(watchdog).detach(); });
    ThreadState* state = nullptr;
    for (ThreadState& candidate : pool) {
        bool expected = false;
        if (candidate.claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            state = &candidate;
            break;
        }
    }
    if (state == nullptr) {
        // More threads than the pool holds: this one allocates its record
        // (the audio thread is among the first, and never gets here).
        state = new ThreadState;
        state->stack = allocateStack();
        state->claimed.store(true, std::memory_order_release);
    }
    state->thread.store(::pthread_self(), std::memory_order_relaxed);
    state->frame.store(nullptr, std::memory_order_relaxed);
    state->deadline.store(0, std::memory_order_relaxed);

    // Keep an alternate stack the thread already has (one of a sanitizer,
    // say) when it is large enough; otherwise put ours in.
    stack_t current{};
    ::sigaltstack(nullptr, &current);
    state->ownsStackSetting = false;
    if (((current.ss_flags & SS_DISABLE) != 0 || current.ss_size < stackBytes) && state->stack != nullptr) {
        stack_t ours{};
        ours.ss_sp = state->stack;
        ours.ss_size = stackBytes;
        ours.ss_flags = 0;
        if (::sigaltstack(&ours, nullptr) == 0)
            state->ownsStackSetting = true;
    }
    currentThreadState = state;
    ::pthread_setspecific(threadKey, state);
    return state;
}

void VstFaultGuard::setHangLimit(uint32_t milliseconds)
{
    hangLimitMs.store(milliseconds, std::memory_order_relaxed);
}

uint32_t VstFaultGuard::hangLimit()
{
    return hangLimitMs.load(std::memory_order_relaxed);
}

VstFaultGuard::ThreadState* VstFaultGuard::threadState()
{
    ThreadState* state = currentThreadState;
    return state != nullptr ? state : prepareThread();
}

void VstFaultGuard::enter(ThreadState* state, Frame& frame)
{
    frame.previous = state->frame.load(std::memory_order_relaxed);
    frame.previousDeadline = state->deadline.load(std::memory_order_relaxed);
    frame.hasContext = false;
    state->callSerial.fetch_add(1, std::memory_order_relaxed);
    const uint32_t limit = hangLimitMs.load(std::memory_order_relaxed);
    // Released: the watchdog that sees the deadline sees the thread too.
    state->deadline.store(limit == 0 ? 0 : monotonicMilliseconds() + limit, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state->frame.store(&frame, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void VstFaultGuard::leave(ThreadState* state, Frame& frame)
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state->frame.store(frame.previous, std::memory_order_relaxed);
    state->deadline.store(frame.previousDeadline, std::memory_order_relaxed);
    // A nested call's return is a new call of the outer frame as far as the
    // watchdog is concerned: its deadline is the outer one again.
    state->callSerial.fetch_add(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void VstFaultGuard::recordException(Frame& frame, const char* message)
{
    frame.fault = VstFaultRecord{};
    frame.fault.code = kVstFaultCppException;
    frame.hasContext = false;
    if (message != nullptr) {
        std::strncpy(frame.fault.message, message, VstFaultRecord::messageLength - 1);
        frame.fault.message[VstFaultRecord::messageLength - 1] = '\0';
    }
}

void VstFaultGuard::setOutsideFaultHook(OutsideFaultHook hook)
{
    outsideFaultHook.store(hook, std::memory_order_release);
}
