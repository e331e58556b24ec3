#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/Property/PresetMementoArray.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/XML/Dom.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AsyncCommandQueue;
class PropertyTable;
class XmlWriter;
struct RowMoveOperations;

// The numbered presets of one contraption: snapshots of its presettable
// property values (table mementos), each with an optional name, with the
// current preset (the one last stored or recalled) and whether the settings
// have changed since. Written as the "presets" element of the contraption.
//
// The bank keeps two arrays of the same presets: the GUI thread's, which it
// edits, and a copy that only the audio thread reads, for recalls made while
// the patch plays (preset automation, MIDI preset selection). Every change
// reaches that copy as a command through the engine's forward command queue;
// whatever the audio thread stops using comes back to the GUI thread to be
// released there, so the audio thread never allocates, frees or touches a
// reference count.
//
// Nothing is lost when a queue is full. A command the forward queue cannot
// take waits in the bank, in order, and is sent before anything newer: at the
// bank's next operation, or when sendPendingCommands is called. An object the
// reply queue cannot take is parked in the bank by the audio thread and
// released on the GUI thread at the bank's next operation (or its
// destruction).
//
// Without a queue (the document is not attached to the engine, so no audio
// thread uses the bank) the commands take effect at once on the calling thread.
//
// Thread: the GUI thread, except where a method says otherwise.
class PresetBank
{
public:
    // Where the bank finds the engine's forward command queue: its owner's
    // patch, which holds it while the document is attached to the engine.
    class CommandQueueSource
    {
    public:
        // Null while there is no engine. GUI thread.
        virtual AsyncCommandQueue* forwardCommandQueue() = 0;

    protected:
        ~CommandQueueSource() = default;
    };

    class PresetsReorderedNotification : public Notification<PresetBank>
    {
    public:
        PresetsReorderedNotification(PresetBank* bank, const RowMoveOperations& operations)
            : Notification<PresetBank>(bank), operations_(operations)
        {
        }
        const RowMoveOperations& operations() const { return operations_; }

    private:
        const RowMoveOperations& operations_;
    };

    static const char* tagName() { return "presets"; }

    // Preset numbers read from documents and drag-and-drop data above this are
    // ignored, so that damaged input cannot make the arrays huge.
    static constexpr int32_t maximumPresetNumber = 65536;

    // ownerTable: the property table of the bank's owner, which outlives it.
    explicit PresetBank(PropertyTable& ownerTable);
    // Runs after the owner has left processing and every command sent for it
    // has run; releases whatever the bank still holds.
    ~PresetBank();

    PresetBank(const PresetBank&) = delete;
    PresetBank& operator=(const PresetBank&) = delete;

    // Not owned; null (the default) means no queue.
    void setCommandQueueSource(CommandQueueSource* source) { queueSource_ = source; }

    // ---- Presets (numbers start at 1) ----

    bool indexHasPreset(int32_t number) const;
    // "" when the preset has no name.
    std::string presetName(int32_t number) const;
    // An empty name clears it. Sends the changed notification.
    void setPresetName(int32_t number, const std::string& name);
    // One more than the highest stored number; 0 when there is none.
    int32_t presetCount() const { return mementos_.count(); }

    // Stores the current settings as preset index0 + 1 (index0 from 0 to
    // maximumPresetNumber - 1), which becomes current when the audio thread
    // takes it over. An owner without presettable properties stores nothing.
    void storePreset(int32_t index0);
    // The preset must exist (assertion "indexHasPreset( index0 + 1 )"). When
    // it is current, no preset is current after the next audio block.
    void deletePreset(int32_t index0);
    // The recall happens on the audio thread before its next block.
    void recallPreset(int32_t number);
    // Applies a rearrangement from the preset window. Numbers outside 1 to
    // maximumPresetNumber, and moves and copies from an empty number, are
    // skipped.
    void applyRowMove(const RowMoveOperations& operations);

    // ---- Current preset (any thread reads) ----

    // 0 when none is current.
    int32_t currentPreset() const { return currentPreset_.value(); }
    // Its change counter moves whenever the current preset is set or cleared.
    const IntProperty& currentPresetProperty() const { return currentPreset_; }
    // True when a preset is current and the presettable values changed since
    // it was stored, recalled or read.
    bool currentPresetIsDirty() const;

    // ---- Notifiers (no parents) ----

    ChainingNotifier<Notification<PresetBank>>& aboutToReorderNotifier() { return aboutToReorderNotifier_; }
    ChainingNotifier<PresetsReorderedNotification>& reorderedNotifier() { return reorderedNotifier_; }
    ChainingNotifier<PresetBank*>& changedNotifier() { return changedNotifier_; }

    // ---- XML ----

    void writeXml(XmlWriter& writer);
    // Writes "preset" for a stored number; nothing for an empty one.
    void writePresetXml(int32_t number, XmlWriter& writer);
    // Replaces every preset by those of a "presets" element; null leaves the
    // bank empty. The GUI thread's side changes at once. Every command still
    // on its way to the audio thread is superseded: the audio thread takes
    // the new presets and current preset together, at its next block, and
    // until then recalls nothing.
    void readXml(const InstancePtr<DOM::Element>& presetsElement);
    // Reads one "preset" element as preset number (1 to maximumPresetNumber).
    // Outside a batch load (a pasted preset), the audio thread's copy follows
    // and the changed notification is sent.
    void readPresetXml(int32_t number, const InstancePtr<DOM::Element>& presetElement, bool batchLoad);

    // ---- Queue hand-over ----

    // Sends the commands that a full forward queue held back and releases
    // what the audio thread handed back outside the reply queue. Returns true
    // when nothing is left waiting. The engine's periodic service may call it;
    // every operation above calls it first.
    bool sendPendingCommands();
    bool hasPendingCommands() const;

    // ---- Audio thread ----

    // Restores preset number from the audio thread's copy and makes it
    // current; nothing for an empty number or one outside 1 to the count.
    // Allocates nothing.
    void recallPresetRt(int32_t number);

    // ---- Inspection ----

    // The capacity of the last copy that reached the audio thread.
    int32_t mostRecentRtPresetMementosCapacity() const { return mostRecentRtPresetMementosCapacity_; }
    // The audio thread's array (null before the first copy). Belongs to the
    // audio thread: read it only while that thread does not run the queue.
    const PresetMementoArray* rtPresetMementos() const { return rtPresetMementos_; }

private:
    friend class PresetBankCommands;
    struct RtReturn;
    struct Pending;

    int32_t currentRevisionSum() const { return currentRevisionSum_.load(std::memory_order_acquire); }
    // GUI thread: the generation the commands made now belong to.
    uint32_t generation() const { return generation_.load(std::memory_order_relaxed); }
    void setCurrentRevisionSum(int32_t sum) { currentRevisionSum_.store(sum, std::memory_order_release); }
    void setNameAt(int32_t index0, const std::string& name);
    void notifyChanged();
    AsyncCommandQueue* forwardQueue() const;
    void sendMemento(int32_t index0);
    void sendArrayCopy();
    void releaseParkedReturns();
    void pushParkedReturn(RtReturn* envelope);
    void discardPendingCommands();
    void freeRtArray();

    IntProperty currentPreset_;
    ChainingNotifier<Notification<PresetBank>> aboutToReorderNotifier_;
    ChainingNotifier<PresetsReorderedNotification> reorderedNotifier_;
    ChainingNotifier<PresetBank*> changedNotifier_;
    PropertyTable& table_;
    // Written by the audio thread, read by the GUI thread.
    std::atomic<int32_t> currentRevisionSum_{0};
    std::vector<std::string> names_;
    PresetMementoArray mementos_;
    int32_t mostRecentRtPresetMementosCapacity_ = 0;
    // Written by the commands on the audio thread (on the calling thread
    // without a queue), and by the destructor once no audio thread uses the
    // bank.
    PresetMementoArray* rtPresetMementos_ = nullptr;
    // Each reading of a document starts a generation: written by the GUI
    // thread, read by the commands on the audio thread, which ignore those of
    // older generations.
    std::atomic<uint32_t> generation_{0};
    // The generation of the array the audio thread holds; its own.
    uint32_t rtGeneration_ = 0;
    CommandQueueSource* queueSource_ = nullptr;
    std::unique_ptr<Pending> pending_;
    // Objects the audio thread could not send back through a full reply
    // queue: a lock-free stack, pushed by the audio thread, emptied by the
    // GUI thread.
    std::atomic<RtReturn*> parkedReturns_{nullptr};
};
