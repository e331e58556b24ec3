#pragma once

#include "Portable/Foundation/Constructor.h"
#include "Portable/Foundation/Notifier.h"
#include "Portable/ParameterControl/ParameterControlNotifiers.h"
#include "Portable/PatchCore/HasPresets.h"
#include "Portable/PatchCore/LevelRecord.h"
#include "Portable/XML/Dom.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class ContraptionContext;
class MidiEventBuffer;
class ParameterControlSources;
class XmlWriter;
struct ProcessIo;

// The first cache line of every contraption: its vtable pointer, which the
// schedule's call of process reads, and beside it what else a block reads of
// most contraptions (the steady scale and the level records of up to four
// ports), so that a step costs the block one line of its contraption. Only
// SignalProcessor derives from it, as its first base; nothing else uses it.
class alignas(64) SignalProcessorBlockLine
{
public:
    virtual ~SignalProcessorBlockLine() = default;

    static constexpr int32_t inlineLevelRecordCount = 4;

private:
    friend class SignalProcessor;

    SignalProcessorBlockLine() = default;

    bool steadyScale_ = false;
    float steadyScaleGain_ = 0.0f;
    LevelRecord inlineLevelRecords_[inlineLevelRecordCount];
};

// The base of every contraption (signal processor), and of the patch core's
// own processors. It fixes what the patch, the graph compiler and the
// evaluation schedule rely on: audio and MIDI port counts fixed at
// construction, a type name (its builder's short name) and an instance name,
// a property table with a preset bank, a level meter per audio port, the
// notifiers that tell the patch what happens to the contraption, the control
// sources that drive its parameters, and the operations the compiler and the
// schedule call.
//
// Thread: the GUI thread, except process, updateParameters,
// midiOutputBuffer, receiveMidi and decayLevelMeters, which run on the audio
// thread (on the GUI thread during export), and postProcess, which runs on
// the GUI thread while audio is not running. Properties are written by the
// GUI without a lock; the audio thread sees their change counters move.
class SignalProcessor : public SignalProcessorBlockLine, public HasPresets
{
public:
    // Sent by setName: the contraption and its previous instance name.
    class NameChangeNotification : public Notification<SignalProcessor>
    {
    public:
        NameChangeNotification(SignalProcessor* contraption, std::string previousName)
            : Notification<SignalProcessor>(contraption), previousName_(std::move(previousName))
        {
        }
        const std::string& previousName() const { return previousName_; }

    private:
        std::string previousName_;
    };

    // Sent by contraptions whose property names change at run time.
    class DynamicPropertyNamesChangedNotification : public Notification<SignalProcessor>
    {
    public:
        using Notification<SignalProcessor>::Notification;
    };

    // What ioEndpointKind answers.
    enum IoEndpointKind : int32_t
    {
        ordinaryContraption = 0,
        inputEndpoint = 1,
        outputEndpoint = 2,
    };

    static const char* tagName() { return "contraption"; }

    // typeName: the short name of the class's builder. context: the owning
    // patch (not owned), or null for processors outside a patch; with a
    // context, the contraption's activation, deactivation, name-change,
    // dynamic-property-names and automation notifiers pass their
    // notifications on to the patch's, and the preset bank reaches the
    // engine's forward queue through it. Counts are 0 or more.
    SignalProcessor(std::string typeName, ContraptionContext* context, int32_t audioInletCount,
                    int32_t audioOutletCount, int32_t midiInletCount, int32_t midiOutletCount);
    // The contraption must be inactive.
    ~SignalProcessor() override;

    // ---- Notifiers ----

    ChainingNotifier<Notification<SignalProcessor>>& activatedNotifier() { return activatedNotifier_; }
    ChainingNotifier<Notification<SignalProcessor>>& deactivatedNotifier() { return deactivatedNotifier_; }
    ChainingNotifier<NameChangeNotification>& nameChangedNotifier() { return nameChangedNotifier_; }
    // Parents of the notifiers of the contraption's automation controllers.
    AutomationControllerNotifiers& automationNotifiers() { return automationNotifiers_; }
    // Parents of the notifiers of its MIDI controllers; never chained on.
    MidiControllerNotifiers& midiControllerNotifiers() { return midiControllerNotifiers_; }
    ChainingNotifier<DynamicPropertyNamesChangedNotification>& dynamicPropertyNamesChangedNotifier()
    {
        return dynamicPropertyNamesChangedNotifier_;
    }

    // ---- Identity and ports ----

    ContraptionContext* context() const { return context_; }
    const std::string& typeName() const { return typeName_; }
    // Empty until setName.
    const std::string& name() const { return name_; }
    // Stores the name, then sends NameChangeNotification with the old one.
    void setName(const std::string& name);

    int32_t audioInletCount() const { return audioInletCount_; }
    int32_t audioOutletCount() const { return audioOutletCount_; }
    int32_t midiInletCount() const { return midiInletCount_; }
    int32_t midiOutletCount() const { return midiOutletCount_; }

    // One record per audio port; any thread reads them. They stay where
    // they are for the contraption's whole life. Up to
    // inlineLevelRecordCount records (inlets and outlets together) are held
    // on the contraption's first cache line, which the schedule reads each
    // block; more go into a block of their own.
    std::span<LevelRecord> inletLevelRecords();
    std::span<LevelRecord> outletLevelRecords();
    // The records on the first cache line, whether or not they are the
    // contraption's (they are when inletLevelRecords starts here): for the
    // schedule, which finds them there without reading another line.
    LevelRecord* blockLineLevelRecords() { return inlineLevelRecords_; }

    // For SteadyScaleWriter contraptions: whether process would only scale
    // its one input into its one output now, and by what (see there). False
    // for every other contraption. The thread that runs the schedule.
    bool steadyScale() const { return steadyScale_; }
    float steadyScaleGain() const { return steadyScaleGain_; }
    // Events that passed each MIDI port, added by the MIDI endpoints on the
    // audio thread.
    std::span<std::atomic<int32_t>> midiInletCounters();
    std::span<std::atomic<int32_t>> midiOutletCounters();

    // level = a + b * level for every record. Audio thread.
    void decayLevelMeters(float a, float b);
    // Every record back to rest; when a compiled operation of the
    // contraption goes away.
    void resetLevelMeters();

    ParameterControlSources& parameterControlSources() { return *parameterControlSources_; }

    // Enter and leave the patch lock of the context (nothing without one),
    // around changes of state the audio thread reads under it.
    void lockPatch();
    void unlockPatch();

    // ---- Operations ----

    // Joins the running patch: sends the activation notification, then
    // activates the control sources.
    virtual void activate();
    // Leaves it: deactivates the control sources, then sends the deactivation
    // notification.
    virtual void deactivate();
    virtual bool isRecording() const;

    // Port names; each index must lie below its count.
    virtual std::string audioInletName(int32_t index) const;
    virtual std::string audioOutletName(int32_t index) const;
    virtual std::string midiInletName(int32_t index) const;
    virtual std::string midiOutletName(int32_t index) const;

    // ordinaryContraption, or an endpoint kind with its channel pair written
    // to *channelPair.
    virtual int32_t ioEndpointKind(int32_t* channelPair) const;

    // Clears processing state (delay lines, filter memories).
    virtual void reset();
    virtual void setSampleRate(double sampleRate);
    // Audio thread: recomputes derived values of properties whose change
    // counter moved. Overrides do not call this one (it does nothing).
    virtual void updateParameters();
    // True when the class keeps the base's updateParameters, so that the
    // schedule need not call it. Known for contraptions built by their
    // registration, which sees the class; false for every other processor.
    bool keepsBaseParameterUpdates() const { return keepsBaseParameterUpdates_; }
    // True when updateParameters reacts to nothing but writes of the
    // contraption's own properties, all of whose descriptors mark their
    // writes (PropertyTraits::marksWrites): the schedule then calls it only
    // in the periods that follow such a write somewhere, and on first run.
    // Asked once per compile, on the GUI thread; false unless overridden.
    virtual bool updatesOnMarkedWritesOnly() const;
    // Audio thread: one block.
    virtual void process(const ProcessIo& io) = 0;
    virtual void postProcess();
    // The scratch signals process needs.
    virtual int32_t scratchVectorCount() const;
    // True when every process hands the schedule the peak of each audio
    // output it writes (ProcessIo::reportOutputPeak, every outlet, every
    // block), found while writing it; the schedule then meters those
    // outputs from the reported peaks instead of reading them again. Asked
    // once per compile, on the GUI thread; false unless overridden.
    virtual bool reportsOutputPeaks() const;
    virtual bool isSemiTerminal() const;
    // Audio thread. The events of a MIDI outlet for this block (not owned),
    // or null.
    virtual MidiEventBuffer* midiOutputBuffer(int32_t outlet);
    // Audio thread. The events arriving at a MIDI inlet for this block.
    virtual void receiveMidi(int32_t inlet, const MidiEventBuffer* buffer);

    // The name of property index of the table (index in range).
    virtual std::string propertyName(int32_t index);

    // ---- XML ("contraption" element) ----

    // Reads "properties", "presets" and "modulation-sources" below element.
    virtual void readXmlContent(const InstancePtr<DOM::Element>& element);
    virtual void writeXmlAttributes(XmlWriter& writer);
    // Writes properties, presets and modulation sources.
    virtual void writeXmlContent(XmlWriter& writer);
    virtual void writeSelectionXmlAttributes(XmlWriter& writer);
    // Writes properties and presets (clipboard and duplication).
    virtual void writeSelectionXmlContent(XmlWriter& writer);

    // The steps of readXmlContent, each taking the first descendant of that
    // name (depth first, in document order) and skipping a missing one.
    void readPropertiesChildXml(const InstancePtr<DOM::Element>& element);
    void readPresetsChildXml(const InstancePtr<DOM::Element>& element);
    // Skipped while the contraption is active: its live sources stay.
    void readModulationSourcesChildXml(const InstancePtr<DOM::Element>& element);

protected:
    // Called by SteadyScaleWriter contraptions only, on the thread that runs
    // the schedule (or in their constructor).
    void setSteadyScale(bool steady, float gain)
    {
        steadyScale_ = steady;
        steadyScaleGain_ = gain;
    }

private:
    template <class X>
    friend class ContraptionBuilder;

    ChainingNotifier<Notification<SignalProcessor>> activatedNotifier_;
    ChainingNotifier<Notification<SignalProcessor>> deactivatedNotifier_;
    ChainingNotifier<NameChangeNotification> nameChangedNotifier_;
    AutomationControllerNotifiers automationNotifiers_;
    MidiControllerNotifiers midiControllerNotifiers_;
    ChainingNotifier<DynamicPropertyNamesChangedNotification> dynamicPropertyNamesChangedNotifier_;

    ContraptionContext* context_;
    const int32_t audioInletCount_;
    const int32_t audioOutletCount_;
    // Those of a contraption with more ports.
    std::unique_ptr<LevelRecord[]> ownLevelRecords_;
    // Inlets first, then outlets, in one block: inlineLevelRecords_, or
    // ownLevelRecords_.
    LevelRecord* levelRecords_ = nullptr;
    std::unique_ptr<std::atomic<int32_t>[]> midiCounters_;
    const int32_t midiInletCount_;
    const int32_t midiOutletCount_;
    std::string typeName_;
    std::string name_;
    std::unique_ptr<ParameterControlSources> parameterControlSources_;
    bool keepsBaseParameterUpdates_ = false;
};

// Builders of contraptions are given the owning patch.
template <>
struct ConstructorSignature<SignalProcessor>
{
    using Type = SignalProcessor*(ContraptionContext* context);
};
