#pragma once

// The patch's private parts, shared by VLPatch.cpp and VLPatchXml.cpp.

#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/SequentialGraphEvaluationScheduleConsumer.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class ProcessingNode;
class SequentialGraphEvaluationCompiler;

class VLPatch::Implementation final : public SequentialGraphEvaluationScheduleConsumer
{
public:
    using Schedule = SequentialGraphEvaluationSchedule;

    // Whether the patch may create one more endpoint of a class: one of four
    // kinds, each for a channel (pair 0 to 127, or MIDI port 1 to 8).
    class IOSingletonChecker
    {
    public:
        virtual ~IOSingletonChecker() = default;
        virtual bool canCreate(const VLIOPool& pool) const = 0;
    };

    // What travels to the audio thread and back for one hand-over: made on
    // the GUI thread with the command, so that the audio thread hands back
    // whatever it stopped using without allocating.
    struct Envelope
    {
        enum Kind : int32_t
        {
            swapSchedule = 0,
            restoreMemento = 1,
            retireNode = 2,
        };

        Kind kind = swapSchedule;
        Envelope* next = nullptr;
        // swapSchedule: the new schedule going, the replaced one coming back.
        Schedule* schedule = nullptr;
        // restoreMemento: the values, the contraption, and its node, held
        // until the envelope is back so that the contraption outlives the
        // command (null for a pseudo-contraption, which lives with the patch).
        // retireNode: the node of a contraption that left the graph, whose
        // last reference the patch held back (see removeNode), or, without a
        // node, the MIDI output slot of an endpoint that left the patch or
        // lost a feeding connection (see releaseFedMidiOutputs).
        PropertyTable::Memento* memento = nullptr;
        SignalProcessor* contraption = nullptr;
        ProcessingNode* node = nullptr;
        Implementation* owner = nullptr;
        int32_t midiOutputPort = -1;
    };

    explicit Implementation(VLPatch& patch);
    ~Implementation() override;

    // Takes the patch apart in order: no further compile, the schedule, every
    // contraption and connection, the pseudo-contraptions last to first,
    // then the rest. Called by the patch's destructor.
    void shutDown();

    // ---- SequentialGraphEvaluationScheduleConsumer (GUI thread)

    void receiveSchedule(std::unique_ptr<Schedule> schedule) override;

    // ---- Hand-over

    // GUI thread: sends the envelope through the forward queue, after
    // whatever waits; keeps it waiting when the queue is full; runs it at
    // once without an engine.
    void post(Envelope* envelope);
    bool sendWaiting();
    // Sends what the Metasurface's full queue held back; true when nothing
    // of it waits, so that the patch's own commands may follow.
    bool metasurfaceCaughtUp();
    void runWaitingHere();
    void releaseParkedReturns();
    // The audio thread (or the GUI thread without an engine): the commands.
    static void swapScheduleRt(void* context, void* arguments, int32_t bytes);
    static void restoreMementoRt(void* context, void* arguments, int32_t bytes);
    static void retireNodeRt(void* context, void* arguments, int32_t bytes);
    // GUI thread: frees what an envelope brought back.
    static void releaseEnvelopeReply(void* context, void* arguments, int32_t bytes);
    static void releaseEnvelope(Envelope* envelope);
    void returnToGuiThread(void* context, Envelope* envelope);
    void pushParkedReturn(Envelope* envelope);

    // ---- Patch operations

    // Takes a deactivated contraption's node out of the graph. Commands for
    // the contraption may still be on their way to the audio thread (its
    // preset bank and others queue their own, holding no reference), so
    // while an engine is attached its last reference goes through the
    // forward queue behind them and is dropped when it comes back.
    void removeNode(SignalProcessor* contraption);
    // Deactivates a contraption whose connections are gone and removes its
    // node; a MIDI output endpoint's slot is released behind the schedule
    // without it, so that the notes it started there end.
    void deactivateAndRemoveNode(SignalProcessor* contraption);
    // The MIDI output slot (0 to 7) the contraption feeds as a MIDI output
    // endpoint, or -1.
    int32_t midiOutputPortOf(const SignalProcessor* contraption) const;
    // Behind a schedule just handed over: releases the slots of the MIDI
    // output endpoints that left the patch or lost a feeding connection
    // since the last one.
    void releaseFedMidiOutputs();
    void removeAll();
    void clearForReset();
    // Opens and closes a compiler batch (nothing once the compiler is gone).
    void retainCompiler();
    void releaseCompiler();
    const IOSingletonChecker* checkerFor(const std::string& shortName) const;
    std::string uniqueName(const std::string& shortName, bool endpoint) const;
    bool isPseudoContraption(const SignalProcessor* contraption) const;
    // GUI thread: the node of a contraption in the graph, or null.
    ProcessingNode* nodeOf(const SignalProcessor* contraption) const;

    // ---- Contraptions by name
    // Undo, redo and every connection command look contraptions up by name,
    // one command per contraption; a scan of the graph each time made undoing
    // the delete of a large patch hang for seconds. The table counts the
    // graph's nodes of each name and keeps the one node of a name held once;
    // a name held by several goes to the scan, whose first match in graph
    // order stays the answer. Kept in step by the graph's additions and
    // removals through the patch and by the contraptions' renames; anything
    // else that changes the graph leaves the counts behind, and the table is
    // then rebuilt.
    // GUI thread: the first contraption of the graph with the name, or null.
    SignalProcessor* contraptionNamed(const std::string& name) const;
    // After the contraption's node joined the graph.
    void nameJoined(SignalProcessor* contraption);
    // Before the contraption's node leaves the graph.
    void nameLeaving(const SignalProcessor* contraption);
    void contraptionRenamed(const SignalProcessor::NameChangeNotification& notification);

    VLPatch& patch_;
    // The patch lock.
    std::recursive_mutex lock_;
    std::unique_ptr<ProcessingGraph> graph_;
    struct NameSlot
    {
        int32_t count = 0;
        // The node's contraption while count is 1; null when not known.
        SignalProcessor* only = nullptr;
    };
    mutable std::unordered_map<std::string, NameSlot> names_;
    // The nodes names_ counts, and whether it is in step with the graph.
    mutable std::size_t namedNodes_ = 0;
    mutable bool namesValid_ = true;
    void countName(const std::string& name, SignalProcessor* contraption) const;
    void uncountName(const std::string& name) const;
    bool namesInStep(std::size_t expectedNodes) const;
    std::unique_ptr<SequentialGraphEvaluationCompiler> compiler_;
    // The schedule the audio thread runs: its own while an engine is
    // attached, the GUI thread's otherwise.
    Schedule* rtEvaluationSchedule_ = nullptr;
    // The pass of rtEvaluationSchedule_ (0 for none), stored with release by
    // whichever thread installs it, so that other threads can tell which
    // compile the audio thread runs without reading the audio thread's
    // pointer.
    std::atomic<int32_t> rtSchedulePass_{0};
    void publishRtSchedulePass();
    // Meter decay per control period: level = a + b * level, a = 1 - k.
    std::atomic<float> meterA_{0.0f};
    std::atomic<float> meterB_{1.0f};
    // Keyed by class short name: a builder's palette position moves when
    // plug-in builders come and go, its name does not.
    std::map<std::string, std::unique_ptr<IOSingletonChecker>, std::less<>> ioSingletonCheckers_;
    std::unique_ptr<AutomationControllerDispatcher> automationDispatcher_;
    std::unique_ptr<MidiControllerDispatcher> midiDispatcher_;
    std::unique_ptr<MidiInputQueues> midiInputQueues_;
    AsyncCommandQueue* forwardQueue_ = nullptr;
    MidiOutputScheduler* midiOutputScheduler_ = nullptr;
    std::unique_ptr<VLIOPool> ioPool_;
    std::unique_ptr<VLClock> clock_;
    // The clock's start count as the last block left it; audio thread.
    int32_t lastSeenStartCount_ = 0;
    std::unique_ptr<GuiThreadTransportState> transportState_;
    std::unique_ptr<TimeSignaturePool> timeSignaturePool_;
    std::unique_ptr<RhythmicUnitPool> rhythmicUnitPool_;
    std::unique_ptr<ClockPseudoSP> clockPseudoSp_;
    std::unique_ptr<MetasurfacePseudoSP> metasurfacePseudoSp_;
    // Clock first, then Metasurface.
    std::vector<SignalProcessor*> pseudoContraptions_;

    // GUI thread: the MIDI output slots whose endpoints left the patch or
    // lost a MIDI input connection, one bit each, waiting for the schedule
    // without it.
    uint32_t midiOutputsLosingFeeders_ = 0;

    // GUI thread: envelopes the forward queue could not take yet, in order.
    std::deque<Envelope*> waiting_;
    // Envelopes the audio thread could not send back through a full reply
    // queue: a lock-free stack, pushed by the audio thread, emptied by the
    // GUI thread.
    std::atomic<Envelope*> parkedReturns_{nullptr};
};
