// The Metasurface pseudo-contraption: snapshot recall and cursor blending on
// a patch of test contraptions, first without an engine (commands take
// effect at once), then through real command queues, with the audio side on
// a thread of its own (meant for ThreadSanitizer as much as for its checks).

#include "MetasurfaceTestSupport.h"

#include "Portable/ParameterControl/Metasurface/CompiledDocumentSnapshots.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/Metasurface/PlacedDocumentSnapshotReference.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/RowMoveOperations.h"
#include "Portable/Utility/AsyncCommandQueue.h"
#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace metasurfacetest;

// A cursor position that the weights' offset and rounding bring exactly onto
// the float coordinate of v.
double asCursor(double v)
{
    volatile float f = static_cast<float>(v);
    return f - 0.00001;
}

// The document's part of the Metasurface and the patch's pseudo-contraption,
// attached as the document attaches them.
class MetasurfaceFixture : public ::testing::Test
{
protected:
    MetasurfaceFixture() { sp.attachDocumentSnapshots(mesh, collection); }
    ~MetasurfaceFixture() override
    {
        sp.detachDocumentSnapshots();
        drain();
    }

    // The audio side's block, and the GUI side's replies.
    void block()
    {
        if (patch.forwardQueue_ != nullptr)
            patch.forwardQueue_->executeAll(&replySlot);
        sp.process(ProcessIo{});
        sp.postProcess();
    }
    void drain()
    {
        for (int i = 0; i < 8; ++i) {
            block();
            reply.executeAll(nullptr);
            sp.sendPendingCommands();
        }
    }

    TestDocument document;
    TestSnapshotPatch patch;
    AsyncCommandQueue reply;
    AsyncCommandQueue* replySlot = &reply;
    MetasurfacePseudoSP sp{&patch};
    DocumentSnapshotCollection collection{&document, patch};
    DocumentSnapshotInterpolationMesh mesh{&document, collection};
    KnobsSP* knobs = patch.add("Knobs");
};

using MetasurfacePseudoSPTest = MetasurfaceFixture;

TEST_F(MetasurfacePseudoSPTest, HasItsFourParameters)
{
    EXPECT_EQ(sp.typeName(), "MetasurfacePseudoSP");
    EXPECT_EQ(sp.name(), "Metasurface");
    EXPECT_EQ(sp.audioInletCount() + sp.audioOutletCount() + sp.midiInletCount() + sp.midiOutletCount(), 0);
    PropertyTableRep& rep = sp.propertyTable().rep();
    ASSERT_EQ(rep.propertyCount(), 4);
    const char* names[] = {"Snapshot Number", "Interpolate_X", "Interpolate_Y", "LastUsedRevision"};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(rep.property(i)->name(), names[i]);
    EXPECT_EQ(rep.property(0)->typeCode(), snapshotNumberPropertyType);
    EXPECT_FALSE(rep.property(0)->isPresettable());
    EXPECT_FALSE(rep.property(0)->isAutomatable());
    EXPECT_TRUE(rep.property(0)->isControllable());
    EXPECT_FALSE(rep.property(1)->isPresettable());
    EXPECT_TRUE(rep.property(1)->isAutomatable());
    EXPECT_TRUE(rep.property(3)->isReadOnly());
    EXPECT_EQ(sp.interpolateX().value(), 0.5);
    EXPECT_EQ(sp.interpolateY().value(), 0.5);
    // Nothing to act on at first.
    EXPECT_EQ(sp.snapshotNumber().changeCounter(), sp.snapshotNumber().seenCounter());
    const int32_t revisionCounter = sp.lastUsedRevision().changeCounter();
    block();
    EXPECT_EQ(sp.lastUsedRevision().changeCounter(), revisionCounter);
}

TEST_F(MetasurfacePseudoSPTest, RecallsSnapshotsByNumber)
{
    knobs->set(true, 3, 0.5, Range{0.1f, 0.2f});
    collection.storeSnapshotAt("One", 0);
    knobs->set(false, 8, 2.5, Range{0.6f, 0.9f});
    collection.storeSnapshotAt("Three", 2);
    EXPECT_EQ(sp.rtCompiledRevision(), sp.nextRevision() - 1);
    ASSERT_NE(sp.rtSlotIndexVector(), nullptr);
    EXPECT_EQ(*sp.rtSlotIndexVector(), (std::vector<int32_t>{0, -1, 1}));

    sp.postRecallSnapshot(1);
    block();
    EXPECT_TRUE(knobs->enabled_.value());
    EXPECT_EQ(knobs->steps_.value(), 3);
    EXPECT_EQ(sp.snapshotNumber().value(), 1);

    // Number 2 names the empty slot: nothing changes.
    sp.postRecallSnapshot(2);
    block();
    EXPECT_EQ(knobs->gain_.value(), 0.5);

    // The same number again recalls again (the counter moved).
    knobs->gain_.setValue(1.0);
    sp.postRecallSnapshot(1);
    block();
    EXPECT_EQ(knobs->gain_.value(), 0.5);

    sp.postRecallSnapshot(3);
    block();
    EXPECT_EQ(knobs->window_.value(), (Range{0.6f, 0.9f}));

    // The document's reset: no snapshot.
    sp.postRecallSnapshot(-1);
    block();
    EXPECT_EQ(knobs->steps_.value(), 8);
}

TEST_F(MetasurfacePseudoSPTest, BlendsAtTheCursorAndReportsTheRevision)
{
    // Before anything is placed: nothing to blend, revision -1.
    sp.postInterpolationPoint(0.3, 0.3);
    block();
    EXPECT_EQ(sp.lastUsedRevision().value(), -1);

    knobs->set(false, -10, 0.0, Range{0.0f, 0.5f});
    DocumentSnapshot* low = collection.storeNewSnapshot("Low");
    knobs->set(true, 10, 4.0, Range{0.5f, 1.0f});
    DocumentSnapshot* high = collection.storeNewSnapshot("High");
    mesh.placeSnapshotAt(*low, 0.2, 0.5);
    mesh.placeSnapshotAt(*high, 0.8, 0.5);
    EXPECT_EQ(sp.meshesInFlight(), 1);
    ASSERT_TRUE(sp.rtHasMesh());
    ASSERT_NE(sp.rtMeshIndexVector(), nullptr);

    // On a snapshot: that snapshot.
    sp.postInterpolationPoint(asCursor(0.2), asCursor(0.5));
    block();
    EXPECT_EQ(sp.lastUsedRevision().value(), sp.rtCompiledRevision());
    EXPECT_EQ(knobs->gain_.value(), 0.0);
    EXPECT_EQ(knobs->steps_.value(), -10);

    // Half-way: the symmetric blend.
    sp.postInterpolationPoint(0.5, 0.5);
    block();
    EXPECT_NEAR(knobs->gain_.value(), 2.0, 1e-3);
    EXPECT_NEAR(knobs->window_.value().low, 0.25, 1e-3);
    EXPECT_EQ(knobs->steps_.value(), 0);

    // Moving towards High.
    double previous = knobs->gain_.value();
    for (double x = 0.5; x <= 0.8; x += 0.05) {
        sp.postInterpolationPoint(x, 0.5);
        block();
        EXPECT_GE(knobs->gain_.value(), previous - 1e-12);
        previous = knobs->gain_.value();
    }
    EXPECT_GT(previous, 3.5);
}

TEST_F(MetasurfacePseudoSPTest, ARecallWinsOverACursorMoveInTheSameBlock)
{
    knobs->set(false, 1, 1.0, Range{});
    DocumentSnapshot* a = collection.storeNewSnapshot("A");
    knobs->set(true, 2, 3.0, Range{});
    DocumentSnapshot* b = collection.storeNewSnapshot("B");
    mesh.placeSnapshotAt(*a, 0.25, 0.25);
    mesh.placeSnapshotAt(*b, 0.75, 0.75);
    const int32_t revisionCounter = sp.lastUsedRevision().changeCounter();
    sp.postInterpolationPoint(asCursor(0.75), asCursor(0.75));
    sp.postRecallSnapshot(1);
    block();
    EXPECT_EQ(knobs->gain_.value(), 1.0);
    EXPECT_EQ(sp.lastUsedRevision().changeCounter(), revisionCounter);
    // The cursor move was dropped, not kept for later.
    block();
    EXPECT_EQ(knobs->gain_.value(), 1.0);
}

TEST_F(MetasurfacePseudoSPTest, TheCurrentNumberFollowsItsSnapshotWhenReordered)
{
    for (int i = 0; i < 5; ++i)
        collection.storeSnapshotAt("", i);
    knobs->gain_.setValue(2.0);
    sp.postRecallSnapshot(5);
    block();
    const int32_t gainCounter = knobs->gain_.changeCounter();
    RowMoveOperations plan;
    plan.moves_ = {{4, 9}};
    collection.moveSnapshots(plan);
    block();
    EXPECT_EQ(sp.snapshotNumber().value(), 10);
    EXPECT_EQ(knobs->gain_.changeCounter(), gainCounter); // no recall
    ASSERT_NE(sp.rtSlotIndexVector(), nullptr);
    EXPECT_EQ(sp.rtSlotIndexVector()->at(9), 4);

    // Something dropped on the current slot's row: no number any more.
    RowMoveOperations onto;
    onto.removals_ = {8};
    onto.moves_ = {{9, 8}};
    sp.postSetSnapshotNumberSilently(9);
    block();
    collection.moveSnapshots(onto);
    block();
    EXPECT_EQ(sp.snapshotNumber().value(), -1);
}

TEST_F(MetasurfacePseudoSPTest, DeletingEverySnapshotEmptiesTheAudioSide)
{
    DocumentSnapshot* a = collection.storeNewSnapshot("A");
    mesh.placeSnapshotAt(*a, 0.5, 0.5);
    ASSERT_NE(sp.rtCompiled(), nullptr);
    collection.deleteSnapshot(0);
    EXPECT_EQ(sp.rtCompiled(), nullptr);
    EXPECT_EQ(sp.rtSlotIndexVector(), nullptr);
    EXPECT_EQ(sp.rtMeshIndexVector(), nullptr);
    sp.postInterpolationPoint(0.4, 0.4);
    sp.postRecallSnapshot(1);
    block();
    sp.postInterpolationPoint(0.4, 0.6);
    block();
    EXPECT_EQ(sp.lastUsedRevision().value(), -1);
}

// With queues: the audio thread's hand-over, the limit on mesh copies, and
// nothing allocated or freed by the audio side.
class MetasurfaceQueueTest : public MetasurfaceFixture
{
protected:
    MetasurfaceQueueTest() { patch.forwardQueue_ = &forward; }
    ~MetasurfaceQueueTest() override
    {
        sp.detachDocumentSnapshots();
        drain();
        patch.forwardQueue_ = nullptr;
    }

    AsyncCommandQueue forward;
};

TEST_F(MetasurfaceQueueTest, AtMostThreeMeshCopiesAreOnTheirWay)
{
    DocumentSnapshot* a = collection.storeNewSnapshot("A");
    DocumentSnapshot* b = collection.storeNewSnapshot("B");
    auto point = mesh.placeSnapshotAt(*a, 0.2, 0.2);
    mesh.placeSnapshotAt(*b, 0.8, 0.8);
    EXPECT_EQ(sp.meshesInFlight(), 2);
    EXPECT_FALSE(sp.rtHasMesh()); // the audio side has not run yet
    // A quick drag: the third copy goes, the later ones fold into one.
    for (int i = 1; i <= 6; ++i)
        (*point)->moveTo(0.2f + 0.05f * static_cast<float>(i), 0.2f);
    EXPECT_EQ(sp.meshesInFlight(), 3);
    EXPECT_TRUE(sp.meshUpdateDeferred());

    // The audio side installs the three in turn and returns two; the first
    // return sends the deferred copy.
    {
        AllocationCountingScope counting;
        forward.executeAll(&replySlot);
        sp.process(ProcessIo{});
        EXPECT_EQ(counting.allocations(), 0);
        EXPECT_EQ(counting.frees(), 0);
    }
    reply.executeAll(nullptr);
    EXPECT_FALSE(sp.meshUpdateDeferred());
    EXPECT_EQ(sp.meshesInFlight(), 2);
    drain();
    EXPECT_EQ(sp.meshesInFlight(), 1);

    // The copy in use has the point where the drag left it.
    knobs->set(true, 5, 3.0, Range{});
    collection.overwriteSnapshot(0);
    drain();
    knobs->gain_.setValue(0.0);
    sp.postInterpolationPoint(asCursor((*point)->x()), asCursor((*point)->y()));
    drain();
    EXPECT_EQ(knobs->gain_.value(), 3.0);
}

TEST_F(MetasurfaceQueueTest, ACursorMoveWaitsForTheMatchingMeshIndices)
{
    knobs->gain_.setValue(1.0);
    DocumentSnapshot* a = collection.storeNewSnapshot("A");
    knobs->gain_.setValue(4.0);
    DocumentSnapshot* b = collection.storeNewSnapshot("B");
    DocumentSnapshot* c = collection.storeNewSnapshot("C");
    auto pointA = mesh.placeSnapshotAt(*a, 0.3, 0.3);
    mesh.placeSnapshotAt(*b, 0.7, 0.7);
    mesh.placeSnapshotAt(*c, 0.3, 0.7);
    drain();
    ASSERT_EQ(sp.meshesInFlight(), 1);

    // While the audio side lags, a drag defers the mesh copies, and C goes:
    // the newest copy sent still has C, so the compiled data that follows
    // comes without mesh indices.
    for (int i = 1; i <= 3; ++i)
        (*pointA)->moveTo(0.3f, 0.3f - 0.02f * static_cast<float>(i));
    ASSERT_TRUE(sp.meshUpdateDeferred());
    collection.deleteSnapshot(2);
    knobs->gain_.setValue(2.0);
    sp.postInterpolationPoint(asCursor(0.7), asCursor(0.7));
    const int32_t revisionCounter = sp.lastUsedRevision().changeCounter();
    block();
    EXPECT_EQ(sp.rtMeshIndexVector(), nullptr);
    EXPECT_NE(sp.rtCompiled(), nullptr);
    EXPECT_EQ(knobs->gain_.value(), 2.0);
    EXPECT_EQ(sp.lastUsedRevision().changeCounter(), revisionCounter);

    // The deferred copy brings its indices, and the cursor move happens.
    reply.executeAll(nullptr);
    block();
    ASSERT_NE(sp.rtMeshIndexVector(), nullptr);
    EXPECT_EQ(knobs->gain_.value(), 4.0);
    EXPECT_EQ(sp.lastUsedRevision().value(), sp.rtCompiledRevision());
}

TEST_F(MetasurfaceQueueTest, NothingIsLostWhenTheForwardQueueIsFull)
{
    DocumentSnapshot* a = collection.storeNewSnapshot("A");
    mesh.placeSnapshotAt(*a, 0.5, 0.5);
    drain();
    // Fill the queue to the brim with cursor moves the audio thread has not
    // taken yet.
    int posts = 0;
    while (!sp.hasPendingCommands() && posts < 10000) {
        sp.postInterpolationPoint(0.1 + 0.8 * (posts % 100) / 100.0, 0.5);
        ++posts;
    }
    ASSERT_TRUE(sp.hasPendingCommands());
    knobs->gain_.setValue(3.5);
    collection.overwriteSnapshot(0);
    sp.postRecallSnapshot(1);
    knobs->gain_.setValue(0.0);
    drain();
    EXPECT_FALSE(sp.hasPendingCommands());
    EXPECT_EQ(knobs->gain_.value(), 3.5);
}

// Two threads, as in the program: the GUI thread edits snapshots, drags
// points and moves the cursor while the audio thread runs the forward queue
// and the pseudo-contraption block after block.
TEST_F(MetasurfaceQueueTest, EditingWhileTheAudioThreadBlends)
{
    KnobsSP* other = patch.add("Other");
    std::vector<DocumentSnapshot*> snapshots;
    for (int i = 0; i < 4; ++i) {
        knobs->set(i % 2 == 0, i * 3, i * 1.0, Range{0.1f * static_cast<float>(i), 0.5f});
        snapshots.push_back(collection.storeNewSnapshot(""));
    }
    drain();

    std::atomic<bool> stop{false};
    std::atomic<bool> outOfRange{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_acquire)) {
            forward.executeAll(&replySlot);
            sp.process(ProcessIo{});
            const double gain = knobs->gain_.value();
            if (!(gain >= 0.0 && gain <= 4.0))
                outOfRange = true;
            blocks.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });

    uint32_t state = 99;
    auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    std::vector<DocumentSnapshotInterpolationMesh::PointIterator> points;
    for (int edit = 0; edit < 1500; ++edit) {
        reply.executeAll(nullptr);
        sp.sendPendingCommands();
        EXPECT_LE(sp.meshesInFlight(), MetasurfacePseudoSP::maximumMeshesInFlight);
        switch (next(8)) {
        case 0: {
            DocumentSnapshot* s = snapshots[next(static_cast<uint32_t>(snapshots.size()))];
            const auto p = mesh.placeSnapshotAt(*s, next(1000) / 999.0, next(1000) / 999.0);
            if (p != mesh.points().end())
                points.push_back(p);
            break;
        }
        case 1:
        case 2:
            if (!points.empty())
                (*points[next(static_cast<uint32_t>(points.size()))])
                    ->moveTo(static_cast<float>(next(1000) / 999.0), static_cast<float>(next(1000) / 999.0));
            break;
        case 3:
            other->gain_.setValue(next(400) / 100.0);
            collection.overwriteSnapshot(snapshots[next(static_cast<uint32_t>(snapshots.size()))]->index());
            break;
        case 4:
            sp.postRecallSnapshot(static_cast<int32_t>(next(6)));
            break;
        default:
            sp.postInterpolationPoint(next(1000) / 999.0, next(1000) / 999.0);
            break;
        }
        // Moves that fail send the point out of the mesh; the window then
        // removes it.
        for (auto i = points.begin(); i != points.end();) {
            if (!(**i)->isInMesh()) {
                mesh.removePoint(*i);
                i = points.erase(i);
            } else {
                ++i;
            }
        }
        if (edit % 100 == 0) {
            const int64_t seen = blocks.load(std::memory_order_relaxed);
            while (blocks.load(std::memory_order_relaxed) < seen + 2)
                std::this_thread::yield();
        }
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    drain();
    EXPECT_FALSE(outOfRange);
    EXPECT_EQ(sp.meshesInFlight(), sp.rtHasMesh() ? 1 : 0);
    EXPECT_FALSE(sp.hasPendingCommands());
}

} // namespace
