#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class SignalProcessor;
class VstPendingMidiOutput;
struct ProcessIo;

// What the host callback and the running-plug-in list need of a hosted
// plug-in's contraption. VstSP derives from it (beside its SignalProcessor
// base) and stores its VstHostedInstance pointer — this base, not the
// contraption — in its AEffect's resvd1, where the host callback finds it.
//
// The state fields are the host callback's: it reads and writes them from
// any thread, so they are atomic; the contraption sets them up and reads
// them on its own threads. Not copyable.
class VstHostedInstance
{
public:
    VstHostedInstance(const VstHostedInstance&) = delete;
    VstHostedInstance& operator=(const VstHostedInstance&) = delete;

    // ---- Implemented by the contraption.

    // The contraption itself: its context is the patch (sample rate, clock,
    // audio connections), its inlet and outlet counts bound the pins.
    virtual SignalProcessor& hostedContraption() = 0;
    // audioMasterAutomate: the plug-in changed parameter index to value in
    // its own editor; the parameter takes it without sending it back. Any
    // thread; must not block or allocate (the audio thread calls it too).
    virtual void setParameterValueFromPlugin(int32_t index, float value) = 0;
    // audioMasterUpdateDisplay: count a display update, so that the next poll
    // re-reads the parameters and tells the editors. Any thread, lock-free.
    virtual void requestDisplayUpdate() = 0;
    // audioMasterSizeWindow: when the contraption has an open plug-in editor,
    // resize its plug-in area and answer 1; otherwise 0. GUI thread (other
    // threads answer 0 without asking).
    virtual intptr_t resizeEditor(int32_t width, int32_t height) = 0;
    // The poll step of the running list (GUI thread, every 50 ms): idle calls
    // and the refresh of parameters changed inside the plug-in. False when
    // the plug-in has crashed; the poll then drops it from the list.
    virtual bool idleAndRefresh() = 0;

    // ---- State kept for the host callback.

    // The block being processed, set by process for the call's duration (so
    // that pin queries on the audio thread answer from it); null otherwise.
    std::atomic<const ProcessIo*> currentProcessIo{nullptr};
    // Whether audioMasterPinConnected answers from the real connections; the
    // plug-in asks for it with the canDo below.
    std::atomic<bool> dynamicPinConnection{false};
    // The patch clock's revision as last reported to the plug-in.
    std::atomic<int32_t> seenClockRevision{0};
    // The plug-in asked for idle calls (audioMasterNeedIdle).
    std::atomic<bool> needsIdle{false};
    // True between the contraption's activation and deactivation.
    std::atomic<bool> activated{false};
    // The contraption is in runningVstPlugins.
    std::atomic<bool> inRunningList{false};
    // The plug-in's folder, answered to audioMasterGetDirectory; set at
    // construction and constant afterwards.
    std::string pluginFolder;
    // Where audioMasterProcessEvents puts the plug-in's MIDI output: the
    // contraption's own buffer when the plug-in sends MIDI, else null. Set
    // at construction; owned by the contraption.
    VstPendingMidiOutput* pendingMidiOutput = nullptr;

protected:
    VstHostedInstance() = default;
    ~VstHostedInstance() = default;
};
