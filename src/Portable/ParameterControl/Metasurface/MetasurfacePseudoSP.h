#pragma once

#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class AsyncCommandQueue;
class CompiledDocumentSnapshots;
class DocumentSnapshotInterpolationMesh;
struct ProcessIo;

// The audio-thread end of the Metasurface. The patch owns exactly one and
// evaluates it every block outside the processing graph. It owns the
// parameters the Metasurface is played with: "Snapshot Number" recalls a
// stored snapshot (slot n - 1), "Interpolate_X" and "Interpolate_Y" are the
// cursor on the plane, and "LastUsedRevision" reports which compiled data the
// last cursor move blended (-1 when none could be). As ordinary properties,
// MIDI mapping and the parameter dialogs drive them like any other.
//
// On the GUI thread it follows the document's snapshot collection and
// interpolation mesh: every change compiles the snapshots or copies the mesh
// and hands the result to the audio thread through the engine's forward
// command queue (found through the patch, its context). Whatever the audio
// thread stops using comes back through the reply queue (the forward queue's
// executeAll context is the address of a slot holding it, as for the preset
// banks) and is freed on the GUI thread; the audio thread only swaps
// pointers. At most three mesh copies are on their way or in use; further
// mesh changes fold into one deferred copy, sent when one comes back.
//
// Nothing is lost when the forward queue is full: commands wait in order and
// go at the next operation or sendPendingCommands. Without a queue (no
// engine), commands take effect at once on the calling thread.
//
// Thread: the GUI thread, except process and postProcess (audio thread, or
// the GUI thread's housekeeping while audio is off).
class MetasurfacePseudoSP final : public SignalProcessor
{
public:
    static constexpr const char* typeNameText = "MetasurfacePseudoSP";
    static constexpr const char* instanceName = "Metasurface";
    // Mesh copies on their way to the audio thread or in use by it.
    static constexpr int32_t maximumMeshesInFlight = 3;

    // patch: the owning patch (may be null: then there is no queue).
    explicit MetasurfacePseudoSP(ContraptionContext* patch);
    // After the audio thread has stopped evaluating it and every command sent
    // for it has run. Frees what the audio side still holds.
    ~MetasurfacePseudoSP() override;

    void initPropertyTable() override;

    // Audio thread: both run the per-block step (recall, else blend at the
    // cursor). Allocate nothing.
    void process(const ProcessIo& io) override;
    void postProcess() override;

    // ---- GUI thread ----

    // Follows the document's collection and mesh (both outlive the
    // attachment). Nothing is sent until they first change.
    void attachDocumentSnapshots(DocumentSnapshotInterpolationMesh& mesh,
                                 DocumentSnapshotCollection& collection);
    // Stops following them; the audio side's compiled data, index vectors
    // and mesh copy are handed back and freed.
    void detachDocumentSnapshots();

    // The audio thread sets Snapshot Number to number (moving its counter), so
    // the next block recalls slot number - 1. The document's reset passes -1.
    void postRecallSnapshot(int32_t number);
    // The same, marked as seen: the number changes without a recall.
    void postSetSnapshotNumberSilently(int32_t number);
    // The audio thread sets the cursor; the next block blends there.
    void postInterpolationPoint(double x, double y);

    // Sends commands a full queue held back and releases what the audio
    // thread handed back outside the reply queue; true when nothing waits.
    bool sendPendingCommands();
    bool hasPendingCommands() const;

    int32_t meshesInFlight() const { return meshesInFlight_; }
    bool meshUpdateDeferred() const { return meshUpdateDeferred_; }
    // The revision the next compiled data will carry.
    int32_t nextRevision() const { return nextRevision_; }

    // ---- Properties (any thread reads) ----

    const SnapshotNumberProperty& snapshotNumber() const { return snapshotNumber_; }
    const DoubleProperty& interpolateX() const { return interpolateX_; }
    const DoubleProperty& interpolateY() const { return interpolateY_; }
    const IntProperty& lastUsedRevision() const { return lastUsedRevision_; }

    // ---- Audio side, for inspection while the audio thread does not run ----

    const CompiledDocumentSnapshots* rtCompiled() const { return compiled_; }
    int32_t rtCompiledRevision() const { return compiledRevision_; }
    const std::vector<int32_t>* rtSlotIndexVector() const { return slotIndexVector_; }
    const std::vector<int32_t>* rtMeshIndexVector() const { return meshIndexVector_; }
    bool rtHasMesh() const { return meshCopy_ != nullptr; }

private:
    friend class MetasurfaceCommands;
    struct MeshCopy;
    struct RtReturn;
    struct ReturnSink;
    struct Pending;

    void step();
    AsyncCommandQueue* forwardQueue() const;

    void fullUpdate();
    void sendSlotIndexVector();
    void sendMeshCopy();
    void meshCopyReturned();
    void collectionChanged(const Notification<DocumentSnapshotCollection>& notification);
    void collectionReordered(
        const DocumentSnapshotCollection::DocumentSnapshotsReorderedNotification& notification);
    void meshChanged(const Notification<DocumentSnapshotInterpolationMesh>& notification);

    RtReturn* newEnvelope();
    void pushParkedReturn(RtReturn* envelope);
    void releaseParkedReturns();

    SnapshotNumberProperty snapshotNumber_;
    DoubleProperty interpolateX_;
    DoubleProperty interpolateY_;
    IntProperty lastUsedRevision_;
    StaticPropertyTableRep propertyRep_;

    // GUI thread.
    DocumentSnapshotCollection* collection_ = nullptr;
    DocumentSnapshotInterpolationMesh* mesh_ = nullptr;
    int32_t nextRevision_ = 1;
    // The newest compiled data sent (owned by the audio side); the GUI
    // thread only reads its snapshot map.
    const CompiledDocumentSnapshots* latestCompiled_ = nullptr;
    // The snapshot ids in the client-data order of the newest mesh copy.
    std::vector<int32_t> latestMeshSnapshots_;
    bool haveLatestMesh_ = false;
    int32_t meshesInFlight_ = 0;
    bool meshUpdateDeferred_ = false;
    std::unique_ptr<Pending> pending_;
    ReturnSink* sink_;

    // Audio thread (set by the commands).
    CompiledDocumentSnapshots* compiled_ = nullptr;
    int32_t compiledRevision_ = -1;
    std::vector<int32_t>* slotIndexVector_ = nullptr;
    MeshCopy* meshCopy_ = nullptr;
    std::vector<int32_t>* meshIndexVector_ = nullptr;

    // What the audio thread could not send back through a full reply queue:
    // a lock-free stack, pushed by the audio thread, emptied by the GUI thread.
    std::atomic<RtReturn*> parkedReturns_{nullptr};
};
