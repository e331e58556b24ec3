#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/VstMidiSettingsXml.h"
#include "VST/VstAbi.h"
#include "VST/VstBankFile.h"
#include "VST/VstHostedInstance.h"
#include "VST/VstPropertyTableRep.h"
#include "Win32/SharedLibraryHandle.h"

#include <cstdint>
#include <memory>
#include <string>

class GuardedVstPlugin;
class VstClassInfoDeletionListener;
class VstEventBuffer;
class VstPendingMidiOutput;
class VstPluginModule;

// The contraption that hosts one instance of a VST 2 plug-in. Its audio
// inlets and outlets are the plug-in's inputs and outputs; it has one MIDI
// inlet when the plug-in takes MIDI and one MIDI outlet when it sends MIDI;
// its properties are the plug-in's parameters (VstPropertyTableRep). Every
// call into the plug-in goes through its GuardedVstPlugin: a plug-in that
// faults is marked crashed for good, the contraption stays in the patch,
// processes silence and answers defaults, and its document state still saves
// and reloads.
//
// The VstHostedInstance base is what the host callback and the running list
// see; its AEffect's resvd1 points at that base.
//
// Thread: as SignalProcessor. Construction, destruction, activation, names
// and idleAndRefresh on the GUI thread; updateParameters, process and
// receiveMidi on the audio thread (or the thread standing in for it).
class VstSP : public SignalProcessor, public VstHostedInstance
{
public:
    // The block size every plug-in is told (the control period).
    static constexpr int32_t blockSize = 64;
    // Plug-ins stating more audio pins than this are refused: the processing
    // path keeps its pointer arrays on the stack.
    static constexpr int32_t maximumPinCount = 256;
    // Plug-ins stating more parameters or programs than this are refused: a
    // descriptor is made for every parameter and a name kept or a menu
    // entry made for every program, so a count in the billions would take
    // all memory and never finish.
    static constexpr int32_t maximumParameterCount = 65536;
    static constexpr int32_t maximumProgramCount = 65536;

    // Use createVstEffect. Takes ownership of plugin, which must be open and
    // healthy; module must hold a reference for the duration of the call.
    VstSP(VstPluginModule& module, ContraptionContext* context, std::unique_ptr<GuardedVstPlugin> plugin,
          const std::string& pluginFolder, bool receivesMidi, bool sendsMidi, bool needsIdle,
          bool dynamicPinConnection);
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

    // ---- VstHostedInstance ----

    SignalProcessor& hostedContraption() override { return *this; }
    void setParameterValueFromPlugin(int32_t index, float value) override;
    void requestDisplayUpdate() override;
    // Passed to the editor builder hook: 1 when an open editor took the
    // size, else 0.
    intptr_t resizeEditor(int32_t width, int32_t height) override;
    // The GUI thread's poll step (every 50 ms, from the running list):
    // takes over changes made inside the plug-in, gives it its idle call
    // when it asked for one, and tells editors when its display changed.
    // False once the plug-in has crashed (the list then drops it).
    bool idleAndRefresh() override;

    // ---- Accessors ----

    AEffect* effect() const;
    GuardedVstPlugin& plugin() const { return *plugin_; }
    bool isHealthy() const;
    VstPropertyTableRep& propertyTableRep() { return rep_; }
    bool receivesMidi() const { return receivesMidi_; }
    bool sendsMidi() const { return sendsMidi_; }
    bool hasIndexedProgramNames() const { return hasIndexedProgramNames_; }
    // The receive mode, port and channel travel as one published value: the
    // GUI stores them in one step and the audio thread reads them once per
    // block, so it never sees a channel of one setting with the mode of
    // another. Any thread.
    VstMidiReceiveSettings midiReceiveSettings() const;
    void setMidiReceiveSettings(const VstMidiReceiveSettings& settings);

    // ---- Programs and banks (VstSPPrograms.cpp). GUI thread. ----

    // The programs the host works with: the plug-in's count, which it may
    // change after opening, taken up to maximumProgramCount.
    int32_t programCount() const;
    // The plug-in's current program, clamped to 0..numPrograms - 1; -1 when
    // it has no programs; 0 once it has crashed (also when the query
    // crashes).
    int32_t currentProgram();
    // Selects program (0 <= program < numPrograms) unless it is current, and
    // then re-reads every parameter value.
    void setProgram(int32_t program);
    // The program's name (at most 24 characters), valid until the next
    // call; empty once crashed or for a number out of range.
    const char* programName(int32_t program);
    // Fills the name cache again (plug-ins without indexed names).
    void refreshProgramNames();
    // Reads a bank file (".fxb") into the plug-in. A file that is refused
    // changes nothing. After the plug-in was called, the name cache and the
    // parameter values are read again, also after a crash.
    VstBankResult loadBank(const std::string& path);
    // Writes the plug-in's programs as a bank file through a safe save: a
    // failed or crashed save leaves an existing file as it was.
    VstBankResult saveBank(const std::string& path);

private:
    // Tells the crash listener of the crash a guarded call just recorded,
    // without throwing (audio thread).
    void announceCrash();
    void fillOutputsWithSilence(float* const* outputs, int32_t frames) const;
    void handOverMidiOutput();
    static void cleanOutputs(float* const* outputs, int32_t count, int32_t frames);
    std::string pinName(bool input, int32_t index) const;
    // The reset of reset and setSampleRate: mains off, optional sample rate,
    // mains on, values re-read.
    void restartPlugin(const double* sampleRate);
    void setUpProgramNames();
    int32_t currentProgramWithoutReset();
    char* programNameEntry(int32_t program);

    std::unique_ptr<GuardedVstPlugin> plugin_;
    // The program-name cache, 25 bytes an entry, programNameEntries_ of them.
    // The plug-in may report more programs later than when the cache was made.
    std::unique_ptr<char[]> programNames_;
    std::size_t programNameEntries_ = 0;
    bool hasIndexedProgramNames_ = false;
    const bool receivesMidi_;
    const bool sendsMidi_;
    std::unique_ptr<VstEventBuffer> midiInputEvents_;
    std::unique_ptr<VstEventBuffer> midiOutputEvents_;
    // What the plug-in sends between hand-overs, from any thread.
    std::unique_ptr<VstPendingMidiOutput> pendingMidiOutputEvents_;
    std::atomic<uint32_t> midiSettings_{0};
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

// The contraption hosting effect, or null when effect is not (or no longer)
// a hosted instance. Any thread.
VstSP* vstSpForEffect(const AEffect* effect);
