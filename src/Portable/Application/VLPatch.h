#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/ParameterControl/ParameterControlNotifiers.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>
#include <string>

class AsyncCommandQueue;
class AutomationControllerDispatcher;
class ClockPseudoSP;
class ContraptionNameMapping;
class GuiThreadTransportState;
class MetasurfacePseudoSP;
class MidiControllerDispatcher;
class MidiInputQueues;
class MidiOutputScheduler;
class ProcessingConnection;
class ProcessingGraph;
class RhythmicUnitPool;
class SelectedSignalProcessorPredicate;
class SequentialGraphEvaluationSchedule;
class TimeSignaturePool;
class VLClock;
class VLIOPool;
class VLParseMessage;
class XmlWriter;

// The contraptions of one document and their audio and MIDI connections,
// with everything the audio thread needs to play them: the processing graph
// and its compiler, the schedule that is playing, the patch clock, the
// parameter-control dispatchers, the MIDI input queues, the device endpoint
// pool and two pseudo-contraptions (the clock and the Metasurface) that run
// every block outside the graph. The document holds one and edits it here;
// the real-time engine attaches to it and calls its block entry points.
// Every change is announced through the patch's notifiers.
//
// How the audio thread learns of changes:
// - structural edits (contraptions, connections, compiles) happen on the GUI
//   thread without the patch lock; the audio thread sees them only through a
//   new schedule, which travels as one command through the engine's forward
//   queue (the one it replaces comes back through the reply queue and is
//   deleted on the GUI thread). A schedule the full queue cannot take waits
//   here, and only the newest waiting one is sent: none is ever dropped;
// - state read from XML into a contraption the audio thread may be running
//   (a paste over, an undo, a snapshot recall, the pseudo-contraptions of a
//   loaded document) travels the same way, as a property memento restored
//   on the audio thread (readContraptionStateXml);
// - parameter values are written straight into properties, with their
//   change counters; the clock's fields are written under the patch lock,
//   which the GUI holds only for those few stores.
//
// Without an engine (no forward queue) every command takes effect at once
// on the GUI thread, which then also runs the block entry points (export).
//
// Thread: the GUI thread, except where an operation says otherwise.
class VLPatch final : public ContraptionContext
{
public:
    class Implementation;

    // An audio or MIDI connection was added or is about to be removed.
    // Built on the sender's stack.
    class AudioConnectionNotification : public Notification<VLPatch>
    {
    public:
        AudioConnectionNotification(VLPatch* patch, ProcessingConnection* connection)
            : Notification<VLPatch>(patch), connection_(connection)
        {
        }
        ProcessingConnection* connection() const { return connection_; }

    private:
        ProcessingConnection* connection_;
    };

    class MidiConnectionNotification : public Notification<VLPatch>
    {
    public:
        MidiConnectionNotification(VLPatch* patch, ProcessingConnection* connection)
            : Notification<VLPatch>(patch), connection_(connection)
        {
        }
        ProcessingConnection* connection() const { return connection_; }

    private:
        ProcessingConnection* connection_;
    };

    // Frames of a control period: the block entry points never take more.
    static constexpr int32_t CONTROL_PERIOD_FRAMES = 64;

    // An empty patch at 44100 Hz: one schedule without operations, the two
    // pseudo-contraptions "Clock" and "Metasurface", the pools with their
    // standard entries.
    VLPatch();
    // No engine may be attached.
    ~VLPatch();

    VLPatch(const VLPatch&) = delete;
    VLPatch& operator=(const VLPatch&) = delete;

    // ---- Notifiers, without parents; every contraption's notifiers of a
    // kind chain to them (the pseudo-contraptions' activation, deactivation
    // and renaming excepted).

    ChainingNotifier<Notification<SignalProcessor>> contraptionActivatedNotifier_;
    ChainingNotifier<Notification<SignalProcessor>> contraptionDeactivatedNotifier_;
    ChainingNotifier<SignalProcessor::NameChangeNotification> contraptionNameChangedNotifier_;
    ChainingNotifier<SignalProcessor::DynamicPropertyNamesChangedNotification>
        dynamicPropertyNamesChangedNotifier_;
    ChainingNotifier<AudioConnectionNotification> audioConnectionAddedNotifier_;
    ChainingNotifier<AudioConnectionNotification> audioConnectionRemovedNotifier_;
    ChainingNotifier<MidiConnectionNotification> midiConnectionAddedNotifier_;
    ChainingNotifier<MidiConnectionNotification> midiConnectionRemovedNotifier_;
    // Every automation controller's registration events.
    AutomationControllerNotifiers automationNotifiers_;

    // ---- ContraptionContext

    Notifier<Notification<SignalProcessor>>& contraptionActivatedNotifier() override;
    Notifier<Notification<SignalProcessor>>& contraptionDeactivatedNotifier() override;
    Notifier<SignalProcessor::NameChangeNotification>& contraptionNameChangedNotifier() override;
    Notifier<SignalProcessor::DynamicPropertyNamesChangedNotification>&
    dynamicPropertyNamesChangedNotifier() override;
    AutomationControllerNotifiers& automationNotifiers() override;
    AutomationControllerDispatcher* automationControllerDispatcher() override;
    MidiControllerDispatcher* midiControllerDispatcher() override;
    // The clock's sample rate.
    double sampleRate() const override;
    const VLClock* patchClock() const override;
    // The engine's forward queue while one is attached, else null.
    AsyncCommandQueue* forwardCommandQueue() override;
    // The patch lock: recursive; held by the audio thread for each chunk
    // and by the GUI thread only for short stores and copies.
    void lockPatch() override;
    void unlockPatch() override;

    // ---- What the patch holds

    Implementation& implementation() { return *implementation_; }
    ProcessingGraph& graph();
    VLClock& clock();
    const VLClock& clock() const;
    ClockPseudoSP& clockPseudoSP();
    MetasurfacePseudoSP& metasurfacePseudoSP();
    GuiThreadTransportState& transportState();
    VLIOPool& ioPool();
    AutomationControllerDispatcher& automationDispatcher();
    MidiControllerDispatcher& midiDispatcher();
    // Null only when memory ran out creating them.
    MidiInputQueues* midiInputQueues();
    // The attached engine's, or null.
    MidiOutputScheduler* midiOutputScheduler();
    TimeSignaturePool& timeSignaturePool();
    // Never null: the patch always has its pool.
    RhythmicUnitPool* rhythmicUnitPool() override;

    // ---- The engine

    // Attaches the engine (no engine may be attached): from now on schedules
    // and other real-time changes go through forwardQueue, whose reader runs
    // its commands with the address of a slot holding the reply queue as
    // context. Neither is owned.
    void attachEngine(AsyncCommandQueue& forwardQueue, MidiOutputScheduler* midiOutputScheduler);
    // Detaches it, once its audio thread has stopped and both queues have
    // been run empty: commands still waiting here take effect at once.
    void detachEngine();
    bool hasEngine() const;
    // Sends what a full forward queue held back (the newest waiting schedule
    // and the state hand-overs) and frees what the audio thread handed back
    // outside the reply queue. True when nothing waits. The engine's fast
    // update calls it; every send tries it first. What waits for the
    // Metasurface goes before any of it.
    bool sendPendingCommands();
    bool hasPendingCommands() const;

    // ---- Contraptions and connections

    // False for an endpoint class ("SoundIn", "SoundOut", "AuxIn1" to
    // "AuxIn127", "AuxOut1" to "AuxOut127", "MidiIn1" to "MidiIn8",
    // "MidiOut1" to "MidiOut8") while the patch holds one; true otherwise.
    bool canCreateContraption(int32_t builderIndex) const;
    bool canCreateContraption(const std::string& shortName) const;
    // An endpoint's instance name is its class's short name; any other
    // contraption gets the short name up to its '?', "_" and the smallest
    // number from 1 that no contraption of the patch has.
    std::string makeUniqueContraptionName(int32_t builderIndex) const;
    // Creates a contraption with the builder at the palette position, names
    // it, activates it and adds it to the graph. Does not ask
    // canCreateContraption (callers do). Null, changing nothing, when the
    // builder builds nothing.
    SignalProcessor* createContraption(int32_t builderIndex);
    // Removes the contraption's connections (audio inputs, audio outputs,
    // MIDI inputs, MIDI outputs, each announced), deactivates it and removes
    // its node. It lives on while a schedule still holds the node.
    void destroyContraption(SignalProcessor* contraption);
    // The first contraption in graph order with that instance name, or null;
    // the pseudo-contraptions are not among them.
    SignalProcessor* findContraption(const std::string& name) const;
    SignalProcessor* findPseudoContraption(const std::string& name) const;

    // Connects in the graph, then announces it. Both contraptions must be in
    // the graph and the ports in range.
    ProcessingConnection* connectAudio(SignalProcessor* from, int32_t fromOutlet, SignalProcessor* to,
                                       int32_t toInlet);
    ProcessingConnection* connectMidi(SignalProcessor* from, int32_t fromOutlet, SignalProcessor* to,
                                      int32_t toInlet);
    // Announces the removal, then unlinks and deletes the connection.
    void disconnectAudio(ProcessingConnection* connection);
    void disconnectMidi(ProcessingConnection* connection);
    void notifyAudioConnectionAdded(ProcessingConnection* connection);
    void notifyAudioConnectionRemoved(ProcessingConnection* connection);
    void notifyMidiConnectionAdded(ProcessingConnection* connection);
    void notifyMidiConnectionRemoved(ProcessingConnection* connection);

    // A batch of edits compiled once, when the outermost batch ends. Batches
    // nest; each begin needs its end.
    void beginCompilerBatch();
    void endCompilerBatch();

    // The node's audio connections (the plug-in host tells plug-ins which
    // pins are connected); the contraption must be in the graph.
    int32_t incomingAudioConnectionCount(const SignalProcessor* contraption) const;
    ProcessingConnection* incomingAudioConnectionAt(const SignalProcessor* contraption, int32_t index) const;
    int32_t outgoingAudioConnectionCount(const SignalProcessor* contraption) const;
    ProcessingConnection* outgoingAudioConnectionAt(const SignalProcessor* contraption, int32_t index) const;

    bool isAnyContraptionRecording() const;
    bool soundOutExists() const;

    // Removes every contraption and connection (one compile), the
    // pseudo-contraptions' controllers and the pools' document entries. The
    // document calls it when it is reset to empty.
    void clearForReset();

    // Sets the rate of every contraption and of the clock (then recompiles),
    // the meters' decay and the dispatchers' block rates. While no stream
    // runs.
    void setSampleRate(double sampleRate);

    // Under the patch lock, resets every contraption of the current
    // schedule: the export starts rendering from cleared contraptions. No
    // audio thread may be running the patch.
    void resetActiveContraptions();

    // ---- Block entry points: the audio thread, holding the patch lock (or
    // the GUI thread while it exports). They allocate nothing and take no
    // lock but the dispatchers' own.

    // The control-rate step at the start of each control period of 64
    // frames: MIDI controller smoothing, the clock's automation and pending
    // changes, the loop wrap (unless an external clock is followed),
    // automation playback and recording, and the parameter updates of the
    // pseudo-contraptions and of the schedule.
    void prepareBlock(bool externallyClocked);
    // One chunk of 0 to 64 frames (more is a programming error): the
    // pseudo-contraptions, the schedule, the clock's advance and the stop
    // triggers.
    void evaluate(int32_t frameCount);
    // The schedule the audio thread runs; for the engine's endpoint lists.
    // The audio thread's own (the GUI thread's only while no engine is
    // attached): other threads ask runningSchedulePass.
    const SequentialGraphEvaluationSchedule* rtEvaluationSchedule() const;
    // Any thread: the compile pass (ProcessingGraph::passCounter) of the
    // schedule the audio thread runs, 0 for none.
    int32_t runningSchedulePass() const;

    // The after-block step, on the GUI thread while audio is not running:
    // MIDI controller processing and every postProcess.
    void finishBlock();

    // ---- XML (the "patch" element)

    static const char* tagName() { return "patch"; }
    // The document's form: the clock, the pseudo-contraptions, every
    // contraption in node order, then the audio and MIDI connections.
    void writeXml(XmlWriter& writer);
    // The clipboard's form: the selected contraptions without their control
    // sources and the connections between them; no clock, no pseudo-
    // contraptions.
    void writeSelectionXml(XmlWriter& writer, const SelectedSignalProcessorPredicate& selection);
    // Reads a "patch" element into the patch, which may hold contraptions
    // already (a paste). New contraptions get the saved names where those are
    // free (made identifiers), others the next free name of their class; the
    // mapping records both. Connections join only contraptions this read
    // created, by their saved names; ones naming unknown contraptions or
    // ports out of range are dropped with a message each, and repeats of one
    // already made are dropped. A class that cannot be created becomes a
    // message and the rest is read. An element that is not a "patch" (or
    // none) becomes a message, and nothing is read. One compile at the end.
    void readXml(const InstancePtr<DOM::Element>& patchElement, ContraptionNameMapping& mapping,
                 std::vector<std::unique_ptr<VLParseMessage>>& messages);
    // Resolves the class and creates a contraption named name (or the next
    // free name of its class when name is taken); null when the class has no
    // builder or canCreateContraption refuses it. Not activated, not in the
    // graph.
    SignalProcessor* createContraptionFromXml(const std::string& className, const std::string& name);
    // Connects as connectAudio does, for a read.
    ProcessingConnection* connectAudioFromXml(SignalProcessor* from, int32_t fromOutlet, SignalProcessor* to,
                                              int32_t toInlet);
    ProcessingConnection* connectMidiFromXml(SignalProcessor* from, int32_t fromOutlet, SignalProcessor* to,
                                             int32_t toInlet);
    // Reads a "contraption" element into a contraption of the patch (in the
    // graph, or a pseudo-contraption). With an engine attached the audio
    // thread may be running it: the properties are parsed here into a
    // memento that the audio thread restores before its next block, the
    // presets take the preset bank's own way, and the control sources are
    // read only while the contraption is inactive. Without an engine the
    // element is read at once. Takes no lock.
    void readContraptionStateXml(SignalProcessor& contraption, const InstancePtr<DOM::Element>& element);

private:
    std::unique_ptr<Implementation> implementation_;
};

// Writes an empty "audio-connection" or "midi-connection" element (tag) with
// "from", "from-outlet", "to" and "to-inlet".
void writeConnectionXml(const char* tag, XmlWriter& writer, const ProcessingConnection& connection);
