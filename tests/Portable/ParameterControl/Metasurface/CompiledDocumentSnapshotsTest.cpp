// Compiled snapshots: recalling one snapshot and blending several on a
// patch of test contraptions, with the margins that keep bool and int
// parameters from chattering, and nothing allocated on the way.

#include "MetasurfaceTestSupport.h"

#include "Portable/ParameterControl/Metasurface/CompiledDocumentSnapshots.h"
#include "Portable/ParameterControl/Metasurface/ContraptionSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace metasurfacetest;

// Gives each test a patch with one contraption, "Knobs", and a snapshot collection over it. Tests
// store snapshots from the current knob values, compile the collection, change the knobs, then
// recall or blend and read the knobs again.
class CompiledDocumentSnapshotsTest : public ::testing::Test
{
protected:
    // Stores the two snapshots A (slot 0) and B (slot 2).
    void storeTwo(bool enabledA, int32_t stepsA, double gainA, Range windowA, bool enabledB, int32_t stepsB,
                  double gainB, Range windowB)
    {
        // A snapshot captures the current values, so the knobs have to be set before each store.
        // Slot 1 stays empty on purpose, which makes slot numbers differ from compiled indices: A
        // is 0 and B is 1.
        knobs->set(enabledA, stepsA, gainA, windowA);
        collection.storeSnapshotAt("A", 0);
        knobs->set(enabledB, stepsB, gainB, windowB);
        collection.storeSnapshotAt("B", 2);
    }

    // Blends with weights wA and wB, from the given current values.
    void blend(const CompiledDocumentSnapshots& compiled, double wA, double wB)
    {
        // The first number of each weight is looked up in the index vector to find a compiled
        // snapshot. The identity vector makes 0 mean A and 1 mean B.
        const std::vector<SnapshotWeight> weights{{0, wA}, {1, wB}};
        const std::vector<int32_t> identity{0, 1};
        std::vector<SnapshotWeight> scratch;
        // The caller provides the working space and reserves it up front, so that blending need
        // not grow it.
        scratch.reserve(8);
        compiled.interpolate(weights, identity, scratch);
    }

    // Members are built in the order they are declared, so the document and patch must stand
    // before the collection that takes them, and the patch before the knobs added to it.
    TestDocument document;
    TestSnapshotPatch patch;
    DocumentSnapshotCollection collection{&document, patch};
    KnobsSP* knobs = patch.add("Knobs");
};

TEST_F(CompiledDocumentSnapshotsTest, RecallsTheSnapshotOfASlot)
{
    storeTwo(true, 5, 0.5, Range{0.1f, 0.2f}, false, 9, 3.5, Range{0.7f, 0.8f});
    const CompiledDocumentSnapshots compiled(collection);
    EXPECT_EQ(compiled.snapshotCount(), 2);
    std::vector<int32_t> slots;
    compiled.makeSlotIndexVector(collection, slots);
    // One entry per slot: A is compiled snapshot 0, the empty slot is -1 and B in slot 2 is
    // compiled snapshot 1.
    EXPECT_EQ(slots, (std::vector<int32_t>{0, -1, 1}));

    compiled.recall(0, slots);
    EXPECT_TRUE(knobs->enabled_.value());
    EXPECT_EQ(knobs->steps_.value(), 5);
    EXPECT_EQ(knobs->gain_.value(), 0.5);
    EXPECT_EQ(knobs->window_.value(), (Range{0.1f, 0.2f}));

    // An empty slot and slots outside the vector recall nothing; an equal
    // value is not written again.
    const int32_t counter = knobs->gain_.changeCounter();
    for (int32_t slot : {1, -1, 3, 1000})
        compiled.recall(slot, slots);
    compiled.recall(0, slots);
    EXPECT_EQ(knobs->gain_.changeCounter(), counter);

    compiled.recall(2, slots);
    EXPECT_FALSE(knobs->enabled_.value());
    EXPECT_EQ(knobs->steps_.value(), 9);
    EXPECT_EQ(knobs->gain_.value(), 3.5);
    EXPECT_EQ(knobs->window_.value(), (Range{0.7f, 0.8f}));
}

TEST_F(CompiledDocumentSnapshotsTest, DisabledAndMissingValuesAreLeftAlone)
{
    storeTwo(true, 5, 0.5, Range{0.1f, 0.2f}, false, 9, 3.5, Range{0.7f, 0.8f});
    // Gain is not restored; a contraption that joined later is in no snapshot.
    collection.target().contraptionTargetAt(0)->setPropertyEnabled(2, false);
    // Added after both snapshots were stored, so neither holds a value for it.
    KnobsSP* later = patch.add("Later");
    later->set(true, -7, 2.0, Range{0.4f, 0.6f});
    const CompiledDocumentSnapshots compiled(collection);
    EXPECT_EQ(compiled.doubleValues().size(), 1u); // only Later's gain
    // Neither snapshot has a gain of 1.25 (they hold 0.5 and 3.5), so a recall or blend that
    // touched it would show.
    knobs->gain_.setValue(1.25);
    std::vector<int32_t> slots;
    compiled.makeSlotIndexVector(collection, slots);
    compiled.recall(0, slots);
    EXPECT_EQ(knobs->gain_.value(), 1.25);
    EXPECT_EQ(later->steps_.value(), -7);
    EXPECT_EQ(later->gain_.value(), 2.0);

    // Blending: an absent value counts as the current one.
    blend(compiled, 0.5, 0.5);
    EXPECT_EQ(later->steps_.value(), -7);
    EXPECT_EQ(later->gain_.value(), 2.0);
    EXPECT_EQ(knobs->gain_.value(), 1.25);
}

TEST_F(CompiledDocumentSnapshotsTest, IntParametersMoveOnlyPastTheirMarginAndRoundHalfAwayFromZero)
{
    // The blend is a * (1 - wB) + b * wB, and the current value decides whether the result is
    // taken up. With 3 and 4 at 0.505 it is 3.505, which plain rounding would make 4, but it lies
    // within 0.51 of the current 3 and so changes nothing.
    const struct
    {
        int32_t current;
        int32_t a;
        int32_t b;
        double wB; // wA = 1 - wB
        int32_t expected;
    } cases[] = {
        {3, 3, 4, 0.4, 3},    // 3.4
        {3, 3, 4, 0.505, 3},  // 3.505: within 0.51
        {3, 3, 4, 0.52, 4},   // 3.52
        {0, -3, -2, 0.4, -3}, // -2.6
        {0, -3, -2, 0.5, -3}, // -2.5: half away from zero
        {0, 2, 3, 0.5, 3},    // 2.5
        {0, 10, 16, 1.5, 16}, // 19: clamped to the range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " and " << c.b << " with " << c.wB);
        // Each row stores its own pair, so the old snapshots are cleared and the collection is
        // compiled again.
        collection.clear();
        storeTwo(false, c.a, 1.0, Range{}, false, c.b, 1.0, Range{});
        const CompiledDocumentSnapshots compiled(collection);
        // Set after storing, because storeTwo leaves the knobs at B's values.
        knobs->steps_.setValue(c.current);
        // In the last row the weights are -0.5 and 1.5, giving 10 * -0.5 + 16 * 1.5 = 19.
        blend(compiled, 1.0 - c.wB, c.wB);
        EXPECT_EQ(knobs->steps_.value(), c.expected);
    }
}

TEST_F(CompiledDocumentSnapshotsTest, BoolParametersKeepTheirValueAroundTheMiddle)
{
    storeTwo(true, 1, 1.0, Range{}, false, 1, 1.0, Range{});
    const CompiledDocumentSnapshots compiled(collection);
    // The weight of the true snapshot is the blended value. At 0.505 a false parameter stays false
    // and at 0.52 it turns true; going down, 0.495 keeps true and 0.48 drops it. At exactly 0.5
    // either value stays.
    const struct
    {
        bool current;
        double wTrue;
        bool expected;
    } cases[] = {
        {false, 0.5, false}, {true, 0.5, true},   {false, 0.505, false},
        {true, 0.495, true}, {false, 0.52, true}, {true, 0.48, false},
    };
    for (const auto& c : cases) {
        // Only the current value and the weights vary, so one compiled object serves all rows.
        knobs->enabled_.setValue(c.current);
        blend(compiled, c.wTrue, 1.0 - c.wTrue);
        EXPECT_EQ(knobs->enabled_.value(), c.expected) << c.wTrue;
    }
}

TEST_F(CompiledDocumentSnapshotsTest, DoubleAndRangeBlendsAreClampedAndConstantsExact)
{
    storeTwo(false, 1, 0.25, Range{0.6f, 0.9f}, false, 1, 0.25, Range{0.8f, 1.0f});
    const CompiledDocumentSnapshots compiled(collection);
    // Both snapshots hold a gain of 0.25, which makes its record constant, while the two windows
    // differ.
    ASSERT_TRUE(compiled.doubleValues()[0].constant);
    ASSERT_FALSE(compiled.rangeValues()[0].constant);
    knobs->gain_.setValue(3.0);
    // Weights that do not sum to 1: a constant is still exact; the range
    // runs past its limits and is clamped end by end.
    blend(compiled, 0.75, 0.75);
    // Weighting would have given 0.25 * 1.5 = 0.375. The window's low end comes to 1.05 and its
    // high end to 1.425, and both are cut to 1.
    EXPECT_EQ(knobs->gain_.value(), 0.25);
    EXPECT_EQ(knobs->window_.value(), (Range{1.0f, 1.0f}));
    blend(compiled, 0.5, 0.5);
    EXPECT_EQ(knobs->window_.value(), (Range{static_cast<float>(0.5 * 0.6f + 0.5 * 0.8f), 0.95f}));
    // Weights are not scaled up to a sum of 1: the low end comes out near 0.22, not near 0.73.
    blend(compiled, 0.1, 0.2);
    EXPECT_FLOAT_EQ(knobs->window_.value().low, static_cast<float>(0.1 * 0.6f + 0.2 * 0.8f));

    collection.clear();
    storeTwo(false, 1, 0.5, Range{}, false, 1, 4.0, Range{});
    const CompiledDocumentSnapshots gains(collection);
    blend(gains, 0.25, 0.75);
    EXPECT_DOUBLE_EQ(knobs->gain_.value(), 0.25 * 0.5 + 0.75 * 4.0);
    // 1.5 * 4 would be 6, which is cut to the gain's upper limit, 4.
    blend(gains, 0.0, 1.5);
    EXPECT_EQ(knobs->gain_.value(), 4.0);
}

TEST_F(CompiledDocumentSnapshotsTest, OneSnapshotMakesEveryRecordConstant)
{
    knobs->set(true, 12, 2.0, Range{0.3f, 0.4f});
    collection.storeNewSnapshot("Only");
    const CompiledDocumentSnapshots compiled(collection);
    EXPECT_TRUE(compiled.boolValues()[0].constant);
    EXPECT_TRUE(compiled.intValues()[0].constant);
    EXPECT_TRUE(compiled.rangeValues()[0].constant);
    // Moving the knobs away from the stored values makes sure the checks below see what the blend
    // wrote.
    knobs->set(false, 1, 0.0, Range{0.0f, 0.0f});
    // A weight of 0.2 would turn the gain of 2 into 0.4 if it were applied. With constant records
    // it merely selects the snapshot, and the stored values come back exactly.
    const std::vector<SnapshotWeight> weights{{0, 0.2}};
    const std::vector<int32_t> identity{0};
    std::vector<SnapshotWeight> scratch;
    scratch.reserve(4);
    compiled.interpolate(weights, identity, scratch);
    EXPECT_TRUE(knobs->enabled_.value());
    EXPECT_EQ(knobs->steps_.value(), 12);
    EXPECT_EQ(knobs->gain_.value(), 2.0);
    EXPECT_EQ(knobs->window_.value(), (Range{0.3f, 0.4f}));
}

TEST_F(CompiledDocumentSnapshotsTest, WeightsThatNameNothingAreDroppedAndNothingIsAllocated)
{
    storeTwo(true, 5, 0.5, Range{0.1f, 0.2f}, false, 9, 3.5, Range{0.7f, 0.8f});
    const CompiledDocumentSnapshots compiled(collection);
    // The ids are listed with B first, so the vector maps the client's 0 to compiled snapshot 1
    // and its 1 to 0.
    std::vector<int32_t> ids{collection.snapshotAt(2)->id(), collection.snapshotAt(0)->id()};
    std::vector<int32_t> meshIndexVector;
    ASSERT_TRUE(compiled.mapSnapshotsToCompactIndices(ids, meshIndexVector));
    EXPECT_EQ(meshIndexVector, (std::vector<int32_t>{1, 0}));
    ids.push_back(12345);
    std::vector<int32_t> incomplete;
    // One id without a compiled snapshot is enough for the mapping to report failure.
    EXPECT_FALSE(compiled.mapSnapshotsToCompactIndices(ids, incomplete));

    // Client 0 is B, 1 is A; 7 and -1 name nothing.
    const std::vector<SnapshotWeight> weights{{0, 1.0}, {7, 0.5}, {-1, 0.5}};
    std::vector<SnapshotWeight> scratch;
    // Reserved before the counting scope opens, because the reservation itself allocates.
    scratch.reserve(2);
    {
        AllocationCountingScope counting;
        compiled.interpolate(weights, meshIndexVector, scratch);
        EXPECT_EQ(counting.allocations(), 0);
    }
    // The scratch vector holds the weights that survived: the one for B. With weight 1 it gives
    // B's steps, 9, and gain, 3.5.
    EXPECT_EQ(scratch.size(), 1u);
    EXPECT_EQ(knobs->steps_.value(), 9);
    EXPECT_EQ(knobs->gain_.value(), 3.5);

    // Nothing left: nothing happens.
    knobs->gain_.setValue(1.0);
    compiled.interpolate(std::vector<SnapshotWeight>{{5, 1.0}}, meshIndexVector, scratch);
    EXPECT_EQ(knobs->gain_.value(), 1.0);
}

} // namespace
