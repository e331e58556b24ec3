#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/VstMidiSettingsXml.h"
#include "VST/VstAbi.h"
#include "VST/VstPropertyTableRep.h"
#include "Win32/SharedLibraryHandle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class GuardedVstPlugin;
class VstClassInfoDeletionListener;
class VstEventBuffer;
class VstPluginModule;
struct VstCrashRecord;

// The contraption that hosts one instance of a VST 2 plug-in. Its audio
// inlets and outlets are the plug-in's inputs and outputs; it has one MIDI
// inlet when the plug-in takes MIDI and one MIDI outlet when it sends MIDI;
// its properties are the plug-in's parameters (VstPropertyTableRep). Every
// call into the plug-in goes through its GuardedVstPlugin: a plug-in that
// faults is marked crashed for good, the contraption stays in the patch,
// processes silence and answers defaults, and its document state still saves
// and reloads.
//
// Thread: as SignalProcessor. Construction, destruction, activation, names
// and idleAndRefresh on the GUI thread; updateParameters, process and
// receiveMidi on the audio thread (or the thread standing in for it). The
// host-callback hooks below say their own threads.
class VstSP : public SignalProcessor
{
public:
    // The block size every plug-in is told (the control period).
    static constexpr int32_t blockSize = 64;

    // Use createVstEffect. Takes ownership of plugin, which must be open and
    // healthy; module must hold a reference for the duration of the call.
    VstSP(VstPluginModule& module, ContraptionContext* context, std::unique_ptr<GuardedVstPlugin> plugin,
          std::string pluginFolder, bool receivesMidi, bool sendsMidi, bool needsIdle, bool dynamicPinConnection);
    ~VstSP() override;

    // ---- SignalProcessor ----

    void initPropertyTable() override;
    void activate() override;
    void deactivate() override;
    std::string audioInletName(int32_t index) const override;
    std::string audioOutletName(int32_t index) const override;
    void reset() override;
    void setSampleRate(double sampleRate) override;
    void updateParameters() override;
    void process(const ProcessIo& io) override;
    bool isSemiTerminal() const override;
    MidiEventBuffer* midiOutputBuffer(int32_t outlet) override;
    void receiveMidi(int32_t inlet, const MidiEventBuffer* buffer) override;
    std::string propertyName(int32_t index) override;
    void readXmlContent(const InstancePtr<DOM::Element>& element) override;
    void writeXmlContent(XmlWriter& writer) override;
    void writeSelectionXmlContent(XmlWriter& writer) override;

    // ---- Accessors ----

    AEffect* effect() const;
    GuardedVstPlugin& plugin() const { return *plugin_; }
    bool isHealthy() const;
    VstPropertyTableRep& propertyTableRep() { return rep_; }
    const std::string& pluginFolder() const { return pluginFolder_; }
    bool receivesMidi() const { return receivesMidi_; }
    bool sendsMidi() const { return sendsMidi_; }
    bool isActivated() const { return activated_.load(std::memory_order_acquire); }
    bool needsIdle() const { return needsIdle_.load(std::memory_order_acquire); }
    bool isInRunningList() const { return inRunningList_.load(std::memory_order_acquire); }
    VstMidiReceiveSettings& midiReceiveSettings() { return midiSettings_; }

    // The GUI thread's poll step (every 50 ms, from the running list):
    // takes over changes made inside the plug-in, gives it its idle call
    // when it asked for one, and tells editors when its display changed.
    // False once the plug-in has crashed (the list then drops it).
    bool idleAndRefresh();

    // ---- Hooks for the host callback ----

    // The block being processed, or null. Meaningful on the processing
    // thread only.
    const ProcessIo* currentProcessIo() const { return currentProcessIo_; }
    // True on the thread that is running this contraption's process.
    bool isProcessingOnThisThread() const;
    bool dynamicPinConnection() const { return dynamicPinConnection_.load(std::memory_order_relaxed); }
    void setDynamicPinConnection(bool dynamic) { dynamicPinConnection_.store(dynamic, std::memory_order_relaxed); }
    // audioMasterNeedIdle: idle calls from the next poll; joins the running
    // list when active. Thread: any (the list has its own lock).
    void requestIdle();
    // The patch clock's revision last reported to the plug-in (any thread).
    std::atomic<int32_t>& seenClockRevision() { return seenClockRevision_; }
    // audioMasterProcessEvents: keeps the plug-in's events for the next
    // hand-over. False when the plug-in sends no MIDI (no buffer). Events
    // beyond the buffer's room are dropped. Any thread: events sent from
    // within process go straight to the block's buffer; those from other
    // threads go through a locked buffer that the audio thread only
    // try-locks, so it never waits.
    bool appendPluginMidiOutput(const VstEvents& events);

private:
    void fillOutputsWithSilence(float* const* outputs, int32_t frames) const;
    void handOverMidiOutput();
    static void cleanOutputs(float* const* outputs, int32_t count, int32_t frames);
    std::string pinName(bool input, int32_t index) const;
    // The reset of reset and setSampleRate: mains off, optional sample rate,
    // mains on, values re-read.
    void restartPlugin(const double* sampleRate);
    void setUpProgramNames();

    // Read by the host callback on the processing thread.
    const ProcessIo* currentProcessIo_ = nullptr;
    std::atomic<std::thread::id> processingThread_{};
    std::string pluginFolder_;
    std::unique_ptr<GuardedVstPlugin> plugin_;
    std::atomic<bool> activated_{false};
    // The program-name cache, 25 bytes an entry.
    std::unique_ptr<char[]> programNames_;
    bool hasIndexedProgramNames_ = false;
    std::atomic<bool> dynamicPinConnection_;
    const bool receivesMidi_;
    const bool sendsMidi_;
    std::unique_ptr<VstEventBuffer> midiInputEvents_;
    std::unique_ptr<VstEventBuffer> midiOutputEvents_;
    // Events the plug-in sent from within process, this block.
    std::unique_ptr<VstEventBuffer> pendingMidiOutputEvents_;
    // Events it sent from other threads, under their own lock.
    std::unique_ptr<VstEventBuffer> foreignMidiOutputEvents_;
    std::mutex foreignMidiOutputLock_;
    std::atomic<bool> needsIdle_;
    std::atomic<bool> inRunningList_{false};
    std::atomic<int32_t> seenClockRevision_{0};
    VstMidiReceiveSettings midiSettings_;
    // Last: constructed once the plug-in is in place, destroyed first; it
    // holds the module reference that keeps the library loaded.
    VstPropertyTableRep rep_;
};

// Builds the contraption of one plug-in instance: calls the entry point
// with the host callback, opens the plug-in (sample rate, block size 64,
// program 0, its MIDI capabilities, mains on) and wraps it. Null when the
// entry point gives nothing usable or the plug-in crashes while opening (the
// crash is reported through the crash listener). moduleSlot is the
// builder's non-owning pointer to the type's shared record: filled by the
// first instance, cleared through deletionListener when the record dies.
// GUI thread.
VstSP* createVstEffect(const std::string& typeName, ContraptionContext* context, const SharedLibraryHandle& library,
                       VstEntryPoint entryPoint, VstPluginModule*& moduleSlot,
                       VstClassInfoDeletionListener* deletionListener, const std::string& dllPath,
                       const std::string& pluginFolder);

// What the host callback learns from a plug-in while createVstEffect runs.
// Written on the GUI thread; the callback reads it on any thread.
struct VstConstructionState
{
    std::atomic<bool> constructing{false};
    // Null until the entry point has returned.
    std::atomic<AEffect*> effect{nullptr};
    const std::string* pluginFolder = nullptr;
    ContraptionContext* context = nullptr;
    std::atomic<bool> receivesMidi{false};
    std::atomic<bool> sendsMidi{false};
    std::atomic<bool> needsIdle{false};
    std::atomic<bool> dynamicPinConnection{false};
};

VstConstructionState& vstConstructionState();

// The instance hosted for effect, or null when effect is not (or no longer)
// a hosted instance. Any thread.
VstSP* vstSpForEffect(const AEffect* effect);
bool isLiveVstEffect(const AEffect* effect);

// Marks every live instance loaded from module (a library's system handle)
// as faulted outside a guarded call, in records that hold no crash yet.
// True when any matched. GUI thread.
bool markVstInstancesOfModuleCrashed(void* module, const VstCrashRecord& faultRecord);
