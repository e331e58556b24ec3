#pragma once

#include "VST/VstAbi.h"
#include "VST/VstCrashRecord.h"

#include <atomic>
#include <cstdint>
#include <string>

// One hosted plug-in instance behind the crash guard. Every call into the
// plug-in goes through it: a fault inside the plug-in (a hardware fault, a
// C++ exception that leaves it, a call that hangs) is written into the
// instance's crash record, the instance is marked crashed for good and never
// called again, and the caller learns it from the call's answer.
//
// Owned by its VstSP. Guarded calls come from the GUI thread and the audio
// thread at once; nothing here serialises them. The crash state is the only
// shared word: its atomic increment lets exactly one fault be recorded and
// reported, however many threads fault.
//
// Every call runs with the plug-in's own floating-point state in force; the
// callers reset it around their groups of calls (resetFpuControlWord). After
// a fault the state is reset here, since the plug-in's code did not get to
// put it back.
class GuardedVstPlugin
{
public:
    // Takes the plug-in's file path (kept in the crash record, cut to 260
    // bytes) and its entry point. Calls nothing.
    GuardedVstPlugin(const std::string& dllPath, VstEntryPoint entryPoint);
    // Closes a healthy instance (see close); a crashed one is abandoned. The
    // thread that made it, normally the GUI thread.
    ~GuardedVstPlugin();

    GuardedVstPlugin(const GuardedVstPlugin&) = delete;
    GuardedVstPlugin& operator=(const GuardedVstPlugin&) = delete;

    // ---- The guarded calls. Each answers true when the call returned
    // normally; false when it faulted and this fault is the recorded one (the
    // caller then calls raiseCrash); true again, with the result left as the
    // caller set it, when it faulted while the instance had already crashed.
    // They call the plug-in whether or not it is healthy: callers test
    // isHealthy first. Any thread.

    // Calls the entry point with vstHostCallback; stores its answer (null
    // when it faulted) as the effect. GUI thread.
    bool callEntryPoint();
    // The dispatcher; result receives its answer.
    bool dispatcher(intptr_t& result, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    bool processAccumulating(float** inputs, float** outputs, int32_t frames);
    bool processReplacing(float** inputs, float** outputs, int32_t frames);
    bool setParameter(int32_t index, float value);
    bool getParameter(float& value, int32_t index);

    // ---- The throwing forms, for VstSP and its property table. When the
    // instance is not healthy they answer 0 without calling; when the call
    // faults they call raiseCrash (which throws VstPluginCrashException).
    intptr_t dispatcherOrThrow(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                               float opt = 0.0F);
    float getParameterOrThrow(int32_t index);

    // Tells the crash listener (when one is installed) and throws a
    // VstPluginCrashException with a copy of the crash record.
    [[noreturn]] void raiseCrash();

    // The parameter's name as the class info and documents keep it (see the
    // rules in the source); the empty text for a crashed instance. A fault
    // raises the crash. GUI thread.
    std::string parameterName(int32_t index);

    // Sends effClose, which frees the plug-in's instance, once: when the
    // entry point gave an effect, the instance is healthy and not closed
    // yet. An effClose that returns normally, sent here or through the
    // dispatcher, makes the object forget the effect. A crashed instance is
    // never called again, so its memory is abandoned on purpose. Answers as
    // the guarded calls do: false when the close itself faulted and that
    // fault is the recorded one (the instance keeps its effect for
    // raiseCrash). GUI thread.
    bool close();

    // ---- State.
    bool isHealthy() const { return crashState_.load(std::memory_order_acquire) == -1; }
    AEffect* effect() const { return effect_; }
    VstEntryPoint entryPoint() const { return entryPoint_; }
    int32_t vstVersion() const { return vstVersion_; }
    void setVstVersion(int32_t version) { vstVersion_ = version; }
    // Meaningful once the instance has crashed; written once, by the thread
    // whose fault was recorded, before the call that recorded it returns.
    const VstCrashRecord& crashRecord() const { return crashRecord_; }
    // For the fault outside a guarded call that marks every instance of a
    // module (GUI thread): the record, written only while it holds no crash.
    VstCrashRecord& crashRecordForUpdate() { return crashRecord_; }

private:
    // The common tail of a faulted call: counts the fault and says whether it
    // is the one to record.
    bool claimFault();

    // -1 while healthy; every fault caught increments it, and the one that
    // makes it 0 is recorded.
    std::atomic<int32_t> crashState_{-1};
    VstCrashRecord crashRecord_;
    VstEntryPoint entryPoint_;
    AEffect* effect_ = nullptr;
    // effGetVstVersion's answer; below 2 is a VST 1 plug-in.
    int32_t vstVersion_ = 0;
};
