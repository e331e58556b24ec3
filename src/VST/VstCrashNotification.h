#pragma once

#include "VST/VstCrashRecord.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

class VstSP;

// ---- Crash notification ------------------------------------------------------------

// The crashed effects waiting to be shown, in a fixed ring: pushed on the
// thread that crashed (the audio thread too: no allocation, no lock, no
// system call), taken on the GUI thread. A push into a full queue is
// dropped: the instance still reads as crashed wherever it is shown.
class VstCrashQueue
{
public:
    static constexpr std::size_t capacity = 64;

    VstCrashQueue();
    // Any thread; false when the queue is full.
    bool tryPush(AEffect* effect);
    // Null when empty. One consumer (the GUI thread).
    AEffect* pop();

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        AEffect* effect = nullptr;
    };
    Cell cells_[capacity];
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

// The listener installed while the event loop runs: queues the crashed
// effect for the displayer on the GUI thread.
class VstCrashNotificationAdapter final : public VstPluginAsychronousCrashListener
{
public:
    explicit VstCrashNotificationAdapter(VstCrashQueue& queue) : queue_(queue) {}
    void crashed(AEffect* effect, const VstCrashRecord& record) override;

private:
    VstCrashQueue& queue_;
};

// ---- Faults in a plug-in's code outside the guarded calls ------------------------

// Where each live instance's library lies in memory, kept when the instance
// is made, so that a fault handler can tell, without a lock or a system call,
// whether a faulting address is in a live plug-in's code. GUI thread for the
// changes; any thread (a signal handler) for the look-ups.
namespace vstModuleRanges {

constexpr int32_t capacity = 4096;

// Records the loaded segments of the library holding codeAddress (the
// instance's entry point) for instance. False when the address is in no
// library or the table is full.
bool add(VstSP* instance, const void* codeAddress);
void remove(VstSP* instance);

} // namespace vstModuleRanges

// The contraption type name of the plug-in type whose code faulted last
// outside a guarded call; empty until then. Terminated.
constexpr std::size_t vstModuleCrashTypeNameLength = 260;
extern char vstModuleCrashTypeName[vstModuleCrashTypeNameLength + 1];

// Marks every live instance whose library holds address: a crash record that
// still holds no crash gets the fault as a fault outside a guarded call (kind
// 1); sets vstModuleCrashTypeName and copies the library's path into
// messageHandlerCrashRecord, filled likewise. Answers how many instances live
// in that library (0: none, nothing changed). Async-signal-safe.
int32_t markVstInstancesOfModuleCrashed(const void* address, const VstFaultRecord& fault);

// The recovery point of the GUI thread: while runWithVstModuleFaultRecovery
// runs body on the GUI thread, a fault there in a live plug-in's code outside
// the guarded calls marks that plug-in's instances and leaves body at once
// (its stack is abandoned); the function then answers false with the
// signal's number. Any other fault goes on to the crash reporter.
namespace vstModuleFaultRecovery {
// Installs the fault hook (once) and arms the recovery point. GUI thread.
void arm(sigjmp_buf* jump);
void disarm();
} // namespace vstModuleFaultRecovery

// The signal of the fault the recovery point caught last.
extern volatile std::sig_atomic_t vstModuleFaultSignal;

template <class Body>
bool runWithVstModuleFaultRecovery(Body&& body, int& signalNumber)
{
    static sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) {
        vstModuleFaultRecovery::disarm();
        signalNumber = static_cast<int>(vstModuleFaultSignal);
        return false;
    }
    // Disarmed however body leaves, an exception included: the recovery
    // point must never outlive this frame.
    struct Disarm
    {
        ~Disarm() { vstModuleFaultRecovery::disarm(); }
    } disarm;
    vstModuleFaultRecovery::arm(&jump);
    body();
    return true;
}
