/*
 * Brings the document's snapshots and mesh from the GUI thread to the audio thread, and recalls or
 * interpolates there when a property has changed. Notifications from the collection and the mesh
 * lead to fullUpdate, sendSlotIndexVector or sendMeshCopy, which post commands that swap new
 * objects in. The displaced objects travel back in an envelope and are freed on the GUI thread. On
 * the audio thread step() compares change counters and works with whatever is installed. The mesh
 * index vector depends on both the mesh copy and the compiled snapshots, so it is replaced along
 * with either.
 */
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Metasurface/CompiledDocumentSnapshots.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/VoronoiMeshInterpolationUtilities.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/RowMoveOperations.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Utility/AsyncCommandQueue.h"
#include "Portable/Utility/OrderedCommandSender.h"
#include "Portable/Utility/VoronoiMesh.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <type_traits>
#include <utility>
#include <variant>

// A copy of the document's mesh for the audio thread, with its own walk hint
// and a natural-neighbour workspace big enough for every vertex it holds, so
// that the audio thread never runs out of room.
struct MetasurfacePseudoSP::MeshCopy
{
    explicit MeshCopy(const VoronoiMesh& source)
        : mesh(source), queryData(mesh.createQueryData()),
          workspace(std::max(NaturalNeighbourWorkspace::defaultCapacity, mesh.vertexCount() + 3))
    {
    }
    // The members are still alive while this body runs, so the query data goes back to the mesh
    // that made it.
    ~MeshCopy() { mesh.removeQueryData(queryData); }

    // Must stay declared before the other two: members are initialised in declaration order, and
    // both initialisers use the copied mesh.
    VoronoiMesh mesh;
    VoronoiMesh::QueryData* queryData;
    NaturalNeighbourWorkspace workspace;
};

// The GUI thread's side of the returns, shared by the pseudo-contraption and
// every envelope still on its way, so that a return that arrives after the
// pseudo-contraption has gone is still freed. GUI thread only.
struct MetasurfacePseudoSP::ReturnSink
{
    // The first reference is the pseudo-contraption's own; newEnvelope adds one per envelope.
    // Whoever drops the last one deletes the sink.
    int32_t references = 1;
    // Set to null by the pseudo-contraption's destructor. A late return then frees its load and
    // calls nobody.
    MetasurfacePseudoSP* owner = nullptr;
};

// What a command that may displace objects on the audio thread carries back.
// Made with the command on the GUI thread, so the audio thread hands back
// whatever it stopped using without allocating.
struct MetasurfacePseudoSP::RtReturn
{
    // Links envelopes in the parked list, so parking one needs no memory.
    RtReturn* next = nullptr;
    ReturnSink* sink = nullptr;
    // These four start null and are filled in by the command when it runs, with whatever it
    // displaced. A field left null had nothing to give back.
    CompiledDocumentSnapshots* compiled = nullptr;
    std::vector<int32_t>* slotIndexVector = nullptr;
    std::vector<int32_t>* meshIndexVector = nullptr;
    MeshCopy* mesh = nullptr;
};

// The commands sent to the audio thread and the reply that comes back.
// Forward commands run inside the forward queue's executeAll, whose context
// is the address of a slot holding the reply queue; a null context means
// there is no queue and they run on the GUI thread.
class MetasurfaceCommands
{
public:
    using SP = MetasurfacePseudoSP;
    using RtReturn = SP::RtReturn;

    // Replaces the compiled snapshots and both index vectors in one command, because the vectors
    // hold indices into that compiled object. Separate commands could let step() use new snapshots
    // with old indices.
    struct InstallCompiledSnapshots
    {
        SP* sp;
        CompiledDocumentSnapshots* compiled;
        std::vector<int32_t>* slotIndexVector;
        std::vector<int32_t>* meshIndexVector;
        RtReturn* envelope;
        int32_t revision;

        static void execute(void* context, void* arguments, int32_t bytes)
        {
            const auto c = readQueuedCommand<InstallCompiledSnapshots>(arguments, bytes);
            // The exchange puts the new pointer in place and leaves the old one in the envelope,
            // with no allocation or deletion on the audio thread.
            c.envelope->compiled = std::exchange(c.sp->compiled_, c.compiled);
            c.sp->compiledRevision_ = c.revision;
            c.envelope->slotIndexVector = std::exchange(c.sp->slotIndexVector_, c.slotIndexVector);
            c.envelope->meshIndexVector = std::exchange(c.sp->meshIndexVector_, c.meshIndexVector);
            returnToGuiThread(context, c.sp, c.envelope);
        }
    };

    // Used when slots merely changed places: the compiled snapshots stay, and just the map from
    // slot to snapshot is replaced.
    struct InstallSlotIndexVector
    {
        SP* sp;
        std::vector<int32_t>* vector;
        RtReturn* envelope;

        static void execute(void* context, void* arguments, int32_t bytes)
        {
            const auto c = readQueuedCommand<InstallSlotIndexVector>(arguments, bytes);
            c.envelope->slotIndexVector = std::exchange(c.sp->slotIndexVector_, c.vector);
            returnToGuiThread(context, c.sp, c.envelope);
        }
    };

    // The client data in the mesh copy are positions in a list that the vector translates, so a
    // mesh must arrive with its own vector.
    struct InstallMesh
    {
        SP* sp;
        SP::MeshCopy* mesh;
        std::vector<int32_t>* meshIndexVector;
        RtReturn* envelope;

        static void execute(void* context, void* arguments, int32_t bytes)
        {
            const auto c = readQueuedCommand<InstallMesh>(arguments, bytes);
            c.envelope->mesh = std::exchange(c.sp->meshCopy_, c.mesh);
            c.envelope->meshIndexVector = std::exchange(c.sp->meshIndexVector_, c.meshIndexVector);
            returnToGuiThread(context, c.sp, c.envelope);
        }
    };

    // Sets the property and no more; the next step() sees the changed counter and does the recall.
    struct Recall
    {
        SP* sp;
        int32_t number;

        static void execute(void*, void* arguments, int32_t bytes)
        {
            const auto c = readQueuedCommand<Recall>(arguments, bytes);
            c.sp->snapshotNumber_.setValue(c.number);
        }
    };

    struct SetNumberSilently
    {
        SP* sp;
        int32_t number;

        static void execute(void*, void* arguments, int32_t bytes)
        {
            const auto c = readQueuedCommand<SetNumberSilently>(arguments, bytes);
            const int32_t counter = c.sp->snapshotNumber_.setValue(c.number);
            // Marking the write as seen keeps step() from taking it for a recall.
            c.sp->snapshotNumber_.setSeenCounter(counter);
        }
    };

    // Both coordinates travel in one command, so step() cannot run between the two writes and see
    // a new x with an old y.
    struct InterpolationPoint
    {
        SP* sp;
        double x;
        double y;

        static void execute(void*, void* arguments, int32_t bytes)
        {
            const auto c = readQueuedCommand<InterpolationPoint>(arguments, bytes);
            c.sp->interpolateX_.setValue(c.x);
            c.sp->interpolateY_.setValue(c.y);
        }
    };

    // Reply, on the GUI thread.
    struct ReleaseRtReturn
    {
        RtReturn* envelope;

        static void execute(void*, void* arguments, int32_t bytes)
        {
            release(readQueuedCommand<ReleaseRtReturn>(arguments, bytes).envelope);
        }
    };

    using Command = std::variant<InstallCompiledSnapshots, InstallSlotIndexVector, InstallMesh, Recall,
                                 SetNumberSilently, InterpolationPoint>;

    // GUI thread. Frees what came back; a returned mesh copy lets the owner
    // (if it is still there) send a deferred one.
    static void release(RtReturn* envelope)
    {
        delete envelope->compiled;
        delete envelope->slotIndexVector;
        delete envelope->meshIndexVector;
        // Remembered before the copy is deleted, as the owner is told afterwards.
        const bool meshCameBack = envelope->mesh != nullptr;
        delete envelope->mesh;
        SP::ReturnSink* sink = envelope->sink;
        delete envelope;
        // The call comes before the reference is dropped, because the sink must still exist for
        // it. It may send another mesh copy, which takes a reference of its own.
        if (meshCameBack && sink->owner != nullptr)
            sink->owner->meshCopyReturned();
        if (--sink->references == 0)
            delete sink;
    }

    // GUI thread. Frees what a command that was never sent carries.
    static void discard(const Command& command)
    {
        // The new objects never reached the audio thread, so they are deleted here. The envelope
        // is still empty, but it has to be released as well to give back its reference on the
        // sink. The other commands own nothing.
        std::visit(Overloaded{[](const InstallCompiledSnapshots& c) {
                                  delete c.compiled;
                                  delete c.slotIndexVector;
                                  delete c.meshIndexVector;
                                  release(c.envelope);
                              },
                              [](const InstallSlotIndexVector& c) {
                                  delete c.vector;
                                  release(c.envelope);
                              },
                              [](const InstallMesh& c) {
                                  delete c.mesh;
                                  delete c.meshIndexVector;
                                  release(c.envelope);
                              },
                              [](const auto&) {}},
                   command);
    }

    static void post(SP& sp, const Command& command);
    static bool sendWaiting(SP& sp);

private:
    // Audio thread (or the GUI thread without a queue).
    static void returnToGuiThread(void* context, SP* sp, RtReturn* envelope)
    {
        // The lambda parks an envelope on the pseudo-contraption's own list, from which the GUI
        // thread later frees it.
        returnEnvelopeToGuiThread<ReleaseRtReturn>(context, envelope, &release,
                                                   [sp](RtReturn* e) { sp->pushParkedReturn(e); });
    }
};

// Holds the commands that are still waiting for room, in the order they were posted.
struct MetasurfacePseudoSP::Pending
{
    OrderedCommandSender<MetasurfaceCommands::Command> sender;
};

// Replaces a waiting cursor move or hands the command to the sender. Parked returns are freed
// first, which can itself post a deferred mesh copy.
void MetasurfaceCommands::post(SP& sp, const Command& command)
{
    AsyncCommandQueue* queue = sp.forwardQueue();
    if (queue != nullptr) {
        sp.releaseParkedReturns();
        // Cursor moves that wait for room: only the latest matters.
        std::deque<Command>& waiting = sp.pending_->sender.waiting();
        // Looks at the last waiting command alone. With a recall followed by a move waiting, a new
        // move replaces that move; with a move followed by a recall it is appended, so it still
        // takes effect after the recall.
        if (std::holds_alternative<InterpolationPoint>(command) && !waiting.empty() &&
            std::holds_alternative<InterpolationPoint>(waiting.back())) {
            waiting.back() = command;
            return;
        }
    }
    sp.pending_->sender.post(queue, command);
}

bool MetasurfaceCommands::sendWaiting(SP& sp)
{
    return sp.pending_->sender.sendWaiting(sp.forwardQueue());
}

// ---- Construction ------------------------------------------------------------------

MetasurfacePseudoSP::MetasurfacePseudoSP(ContraptionContext* patch)
    : SignalProcessor(typeNameText, patch, 0, 0, 0, 0), pending_(std::make_unique<Pending>()),
      sink_(new ReturnSink)
{
    sink_->owner = this;
    // Snapshot Number starts at 0, "none": only a write that moves its
    // counter is ever acted on.
    snapshotNumber_.initValue(0);
    interpolateX_.initValue(0.5);
    interpolateY_.initValue(0.5);
    lastUsedRevision_.initValue(0);
    // Setting the initial values must not count as a change, or the first step() would interpolate
    // at (0.5, 0.5) without being asked.
    for (Property* p : std::initializer_list<Property*>{&snapshotNumber_, &interpolateX_, &interpolateY_,
                                                        &lastUsedRevision_})
        p->setSeenCounter(p->changeCounter());
    // The table is bound here, on the GUI thread, never first by the audio
    // thread.
    propertyTable().rep().propertyCount();
    setName(instanceName);
}

MetasurfacePseudoSP::~MetasurfacePseudoSP()
{
    // Null after detachDocumentSnapshots or when nothing was attached, so there may be no
    // listeners to remove.
    if (collection_ != nullptr) {
        collection_->changedNotifier().removeListener(this, &MetasurfacePseudoSP::collectionChanged);
        collection_->reorderedNotifier().removeListener(this, &MetasurfacePseudoSP::collectionReordered);
    }
    if (mesh_ != nullptr)
        mesh_->changedNotifier().removeListener(this, &MetasurfacePseudoSP::meshChanged);
    // Must come before the releases below: a mesh copy among them would otherwise call
    // meshCopyReturned on an object that is being destroyed.
    sink_->owner = nullptr;
    for (const auto& command : pending_->sender.waiting())
        MetasurfaceCommands::discard(command);
    pending_->sender.waiting().clear();
    releaseParkedReturns();
    // The audio thread no longer evaluates this object.
    delete compiled_;
    delete slotIndexVector_;
    delete meshIndexVector_;
    delete meshCopy_;
    // Envelopes still on their way keep the sink alive. With two of them the count goes from 3 to
    // 2 here, and the second one to be released deletes it.
    if (--sink_->references == 0)
        delete sink_;
}

void MetasurfacePseudoSP::initPropertyTable()
{
    // The traits and the table are static, so instances share them; bindOnce does the binding, and
    // install then ties the shared table to this object.
    static ScalarPropertyTraits snapshotNumberTraits(
        "Snapshot Number", PropertyTraits::notPresettable | PropertyTraits::notAutomatable, 1.0, 128.0,
        &intNoUnit, &linearScale);
    static ScalarPropertyTraits interpolateXTraits("Interpolate_X", PropertyTraits::notPresettable, 0.0, 1.0,
                                                   &noUnit, &linearScale);
    static ScalarPropertyTraits interpolateYTraits("Interpolate_Y", PropertyTraits::notPresettable, 0.0, 1.0,
                                                   &noUnit, &linearScale);
    static ScalarPropertyTraits lastUsedRevisionTraits("LastUsedRevision", PropertyTraits::readOnly, 0.0,
                                                       4294967295.0, &intNoUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&MetasurfacePseudoSP::snapshotNumber_>(snapshotNumberTraits);
        t.bindMember<&MetasurfacePseudoSP::interpolateX_>(interpolateXTraits);
        t.bindMember<&MetasurfacePseudoSP::interpolateY_>(interpolateYTraits);
        t.bindMember<&MetasurfacePseudoSP::lastUsedRevision_>(lastUsedRevisionTraits);
    });
    propertyRep_.install(*this, table);
}

AsyncCommandQueue* MetasurfacePseudoSP::forwardQueue() const
{
    // Null without a context, which the callers treat like a context that has no queue.
    return context() != nullptr ? context()->forwardCommandQueue() : nullptr;
}

// ---- Returns -----------------------------------------------------------------------

MetasurfacePseudoSP::RtReturn* MetasurfacePseudoSP::newEnvelope()
{
    auto* envelope = new RtReturn;
    envelope->sink = sink_;
    // Matched by the decrement in release, so an envelope must end there, whether its command ran
    // or was discarded.
    ++sink_->references;
    return envelope;
}

// Pushes onto a lock-free list. A failed exchange loads the current head again, so next is set
// anew in each round. The release order makes the envelope's contents visible to the thread that
// takes the list with acquire.
void MetasurfacePseudoSP::pushParkedReturn(RtReturn* envelope)
{
    RtReturn* head = parkedReturns_.load(std::memory_order_relaxed);
    do {
        envelope->next = head;
    } while (!parkedReturns_.compare_exchange_weak(head, envelope, std::memory_order_release,
                                                   std::memory_order_relaxed));
}

void MetasurfacePseudoSP::releaseParkedReturns()
{
    // Takes the whole list in one exchange, so it cannot clash with a push from the audio thread:
    // a later push starts a new list.
    RtReturn* envelope = parkedReturns_.exchange(nullptr, std::memory_order_acquire);
    while (envelope != nullptr) {
        // Read first, because release deletes the envelope.
        RtReturn* next = envelope->next;
        MetasurfaceCommands::release(envelope);
        envelope = next;
    }
}

bool MetasurfacePseudoSP::sendPendingCommands()
{
    // Returns come first since a mesh copy among them can let a deferred one be posted.
    releaseParkedReturns();
    return MetasurfaceCommands::sendWaiting(*this);
}

bool MetasurfacePseudoSP::hasPendingCommands() const
{
    return !pending_->sender.waiting().empty();
}

// ---- Posts -------------------------------------------------------------------------

void MetasurfacePseudoSP::postRecallSnapshot(int32_t number)
{
    // Gives older commands their chance to enter the queue before this one is posted. The other
    // posts do the same.
    MetasurfaceCommands::sendWaiting(*this);
    MetasurfaceCommands::post(*this, MetasurfaceCommands::Recall{this, number});
}

void MetasurfacePseudoSP::postSetSnapshotNumberSilently(int32_t number)
{
    MetasurfaceCommands::sendWaiting(*this);
    MetasurfaceCommands::post(*this, MetasurfaceCommands::SetNumberSilently{this, number});
}

void MetasurfacePseudoSP::postInterpolationPoint(double x, double y)
{
    MetasurfaceCommands::sendWaiting(*this);
    MetasurfaceCommands::post(*this, MetasurfaceCommands::InterpolationPoint{this, x, y});
}

// ---- Following the document ---------------------------------------------------------

void MetasurfacePseudoSP::attachDocumentSnapshots(DocumentSnapshotInterpolationMesh& mesh,
                                                  DocumentSnapshotCollection& collection)
{
    // Attaching twice without a detach in between is a programming error. Nothing is sent from
    // here: the first notifications after this bring the data over.
    VL_ASSERT(collection_ == nullptr && mesh_ == nullptr);
    collection_ = &collection;
    mesh_ = &mesh;
    collection.changedNotifier().addListener(this, &MetasurfacePseudoSP::collectionChanged);
    collection.reorderedNotifier().addListener(this, &MetasurfacePseudoSP::collectionReordered);
    mesh.changedNotifier().addListener(this, &MetasurfacePseudoSP::meshChanged);
}

void MetasurfacePseudoSP::detachDocumentSnapshots()
{
    if (collection_ == nullptr)
        return;
    collection_->changedNotifier().removeListener(this, &MetasurfacePseudoSP::collectionChanged);
    collection_->reorderedNotifier().removeListener(this, &MetasurfacePseudoSP::collectionReordered);
    mesh_->changedNotifier().removeListener(this, &MetasurfacePseudoSP::meshChanged);
    // Cleared before anything is posted. A mesh copy coming back during the posts then finds no
    // mesh and no deferred update, and starts no new copy. The compiled pointer must go too, as
    // its object is about to be displaced and freed.
    collection_ = nullptr;
    mesh_ = nullptr;
    latestCompiled_ = nullptr;
    latestMeshSnapshots_.clear();
    haveLatestMesh_ = false;
    meshUpdateDeferred_ = false;
    // The audio side hands back all it holds.
    MetasurfaceCommands::sendWaiting(*this);
    // The null pointers push out what is installed, and the envelopes bring it back for deletion.
    MetasurfaceCommands::post(*this, MetasurfaceCommands::InstallCompiledSnapshots{
                                         this, nullptr, nullptr, nullptr, newEnvelope(), -1});
    MetasurfaceCommands::post(*this, MetasurfaceCommands::InstallMesh{this, nullptr, nullptr, newEnvelope()});
}

void MetasurfacePseudoSP::collectionChanged(const Notification<DocumentSnapshotCollection>&)
{
    fullUpdate();
}

// Compiles the collection anew, with the slot map and the mesh map that belong to it.
void MetasurfacePseudoSP::fullUpdate()
{
    MetasurfaceCommands::sendWaiting(*this);
    std::unique_ptr<CompiledDocumentSnapshots> compiled;
    // Without slots or without contraption targets there is nothing to compile, and the command
    // then installs null for all three.
    if (collection_->slotCount() > 0 && collection_->target().count() > 0)
        compiled = std::make_unique<CompiledDocumentSnapshots>(*collection_);
    std::unique_ptr<std::vector<int32_t>> slotIndexVector;
    std::unique_ptr<std::vector<int32_t>> meshIndexVector;
    if (compiled) {
        slotIndexVector = std::make_unique<std::vector<int32_t>>();
        compiled->makeSlotIndexVector(*collection_, *slotIndexVector);
        if (haveLatestMesh_) {
            meshIndexVector = std::make_unique<std::vector<int32_t>>();
            // A copy still on its way may name a snapshot that is gone: the
            // audio thread then waits for the next copy.
            if (!compiled->mapSnapshotsToCompactIndices(latestMeshSnapshots_, *meshIndexVector))
                meshIndexVector.reset();
        }
    }
    // Kept so that later slot and mesh updates can be mapped on the GUI thread. The object stays
    // alive until a newer one displaces it, and this pointer has moved on before that command is
    // posted.
    latestCompiled_ = compiled.get();
    // The three take effect together.
    MetasurfaceCommands::post(*this, MetasurfaceCommands::InstallCompiledSnapshots{
                                         this, compiled.release(), slotIndexVector.release(),
                                         meshIndexVector.release(), newEnvelope(), nextRevision_++});
}

void MetasurfacePseudoSP::sendSlotIndexVector()
{
    std::unique_ptr<std::vector<int32_t>> slotIndexVector;
    // With nothing compiled there is nothing to index, so null is sent.
    if (latestCompiled_ != nullptr) {
        slotIndexVector = std::make_unique<std::vector<int32_t>>();
        latestCompiled_->makeSlotIndexVector(*collection_, *slotIndexVector);
    }
    MetasurfaceCommands::post(
        *this, MetasurfaceCommands::InstallSlotIndexVector{this, slotIndexVector.release(), newEnvelope()});
}

void MetasurfacePseudoSP::collectionReordered(
    const DocumentSnapshotCollection::DocumentSnapshotsReorderedNotification& notification)
{
    MetasurfaceCommands::sendWaiting(*this);
    const RowMoveOperations& moves = notification.moves();
    // Removals and copies change which snapshots exist, so they need a new compilation. Plain
    // moves change just the slot order, for which a new slot map is enough.
    if (!moves.removals_.empty() || !moves.copies_.empty())
        fullUpdate();
    else
        sendSlotIndexVector();
    // The current number follows its snapshot, without a recall.
    const int32_t slot = snapshotNumber_.value() - 1;
    // Snapshot Number counts from 1 and slots from 0. Its snapshot is gone, so the number becomes
    // -1, which gives slot -2 and matches no later move.
    if (std::find(moves.removals_.begin(), moves.removals_.end(), slot) != moves.removals_.end()) {
        postSetSnapshotNumberSilently(-1);
        return;
    }
    for (const auto& [from, to] : moves.moves_) {
        // For number 3 the slot is 2; a move from 2 to 5 makes the number 6.
        if (from == slot) {
            postSetSnapshotNumberSilently(to + 1);
            return;
        }
    }
}

void MetasurfacePseudoSP::meshChanged(const Notification<DocumentSnapshotInterpolationMesh>&)
{
    // Limits how many copies exist at once. Changes that arrive meanwhile collapse into a single
    // later copy, made from the mesh as it is then.
    if (meshesInFlight_ >= maximumMeshesInFlight) {
        meshUpdateDeferred_ = true;
        return;
    }
    sendMeshCopy();
}

void MetasurfacePseudoSP::sendMeshCopy()
{
    MetasurfaceCommands::sendWaiting(*this);
    auto copy = std::make_unique<MeshCopy>(mesh_->mesh());

    // Snapshot ids become positions in a list: mirror points of one snapshot
    // share one, and the compact index vector maps them on.
    class Remapper : public VoronoiMeshPointClientDataRemapper
    {
    public:
        explicit Remapper(std::vector<int32_t>& ids) : ids_(ids)
        {
            VL_ASSERT_MSG(ids_.empty(), "indexVector_->empty()");
        }
        int32_t remap(const VoronoiMesh::Point& point) override
        {
            if (point.clientData == 0)
                return 0;
            // Ids 7, 7 and 9, met in that order, give positions 0, 0 and 1, and the list becomes
            // 7, 9.
            const auto [found, added] =
                positions_.try_emplace(point.clientData, static_cast<int32_t>(ids_.size()));
            if (added)
                ids_.push_back(point.clientData);
            return found->second;
        }

    private:
        std::vector<int32_t>& ids_;
        std::map<int32_t, int32_t> positions_;
    };
    // Emptied for the remapper, which expects to start from an empty list. fullUpdate reads this
    // list later, so it must keep describing the copy sent last.
    latestMeshSnapshots_.clear();
    Remapper remapper(latestMeshSnapshots_);
    copy->mesh.remapClientData(remapper);
    haveLatestMesh_ = true;

    std::unique_ptr<std::vector<int32_t>> meshIndexVector;
    // Without compiled snapshots the mesh goes out with no index vector; the next fullUpdate that
    // compiles something makes one from the list kept here.
    if (latestCompiled_ != nullptr) {
        meshIndexVector = std::make_unique<std::vector<int32_t>>();
        const bool ok = latestCompiled_->mapSnapshotsToCompactIndices(latestMeshSnapshots_, *meshIndexVector);
        VL_ASSERT_MSG(ok, "ok");
    }
    // Counted before the post, since without a queue the command runs at once and the displaced
    // copy is returned during that call.
    ++meshesInFlight_;
    meshUpdateDeferred_ = false;
    MetasurfaceCommands::post(*this, MetasurfaceCommands::InstallMesh{
                                         this, copy.release(), meshIndexVector.release(), newEnvelope()});
}

// A copy counts as in flight from its post until it comes back, and it comes back when the next
// one displaces it. The installed copy is therefore part of the count too.
void MetasurfacePseudoSP::meshCopyReturned()
{
    --meshesInFlight_;
    // A mesh that has been detached in the meantime gets no new copy.
    if (meshUpdateDeferred_ && meshesInFlight_ < maximumMeshesInFlight && mesh_ != nullptr)
        sendMeshCopy();
}

// ---- Audio thread ---------------------------------------------------------------------

void MetasurfacePseudoSP::process(const ProcessIo&)
{
    step();
}

// Runs the same step as process; with no new change it just compares the counters and returns.
void MetasurfacePseudoSP::postProcess()
{
    step();
}

void MetasurfacePseudoSP::step()
{
    // A recall wins over a cursor move in the same block.
    if (snapshotNumber_.takeChange()) {
        // Number 1 recalls slot 0. Without installed data the change is used up all the same and
        // is not tried again.
        if (compiled_ != nullptr && slotIndexVector_ != nullptr)
            compiled_->recall(snapshotNumber_.value() - 1, *slotIndexVector_);
        // Marks pending cursor moves as handled, or the next step() would interpolate over the
        // recalled values.
        interpolateX_.setSeenCounter(interpolateX_.changeCounter());
        interpolateY_.setSeenCounter(interpolateY_.changeCounter());
        return;
    }
    // Read before the values: a write that comes in during the calculation leaves a different
    // counter, and the next step() picks it up.
    const int32_t xCounter = interpolateX_.changeCounter();
    const int32_t yCounter = interpolateY_.changeCounter();
    if (xCounter == interpolateX_.seenCounter() && yCounter == interpolateY_.seenCounter())
        return;
    // The index vector that matches the mesh is on its way: try again then.
    if (meshIndexVector_ == nullptr && compiled_ != nullptr && meshCopy_ != nullptr)
        return;

    // Stays -1 when nothing is interpolated, so LastUsedRevision tells whether, and with which
    // compiled snapshots, the last cursor move was applied.
    int32_t revision = -1;
    if (compiled_ != nullptr && meshCopy_ != nullptr && meshIndexVector_ != nullptr) {
        NaturalNeighbourWorkspace& workspace = meshCopy_->workspace;
        naturalNeighbourWeights(meshCopy_->mesh, workspace, meshCopy_->queryData, interpolateX_.value(),
                                interpolateY_.value());
        // No weights means there is nothing to mix at this position, so the parameters are left
        // alone.
        if (!workspace.weights.empty()) {
            compiled_->interpolate(workspace.weights, *meshIndexVector_, workspace.scratch);
            revision = compiledRevision_;
        }
    }
    // Reached with missing data too, so such a move is used up. Just the early return above, for a
    // missing index vector, leaves the counters alone and has the move tried again.
    interpolateX_.setSeenCounter(xCounter);
    interpolateY_.setSeenCounter(yCounter);
    lastUsedRevision_.setValue(revision);
}
