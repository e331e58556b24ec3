// The snapshot target with its restore mask, the snapshots and their
// collection: what a snapshot covers, storing into slots, names, colours,
// contraptions coming and going, reordering, and reading documents.

#include "MetasurfaceTestSupport.h"

#include "Portable/ParameterControl/Metasurface/ContraptionSnapshot.h"
#include "Portable/ParameterControl/Metasurface/ContraptionSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/SnapshotColourRandom.h"
#include "Portable/Property/RowMoveOperations.h"
#include "Portable/XML/XmlReading.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace metasurfacetest;

// Runs a live collection over a test patch and checks what it captures, names, moves, deletes and
// reads from XML. The collection is built while the patch is still empty, so the contraptions a
// test adds reach the target and the stored snapshots by way of the running patch. The collection
// hands out the target, whose entries decide which properties a snapshot holds; a snapshot then
// keeps its values in that same order of contraptions and entries. Counters are attached just
// before the step under test, and the document's modified flag is cleared first where earlier
// stores would have set it.
class DocumentSnapshotCollectionTest : public ::testing::Test
{
protected:
    TestDocument document;
    TestSnapshotPatch patch;
    // Takes the document and patch declared above it. Members are destroyed in reverse order, so
    // both outlive the collection, and the target reference below must come after it.
    DocumentSnapshotCollection collection{&document, patch};
    DocumentSnapshotTarget& target = collection.target();
};

TEST_F(DocumentSnapshotCollectionTest, TargetsCoverControllableBoolIntDoubleAndRangeParameters)
{
    KnobsSP* knobs = patch.add("Knobs");
    patch.add<SilentSP>("Silent");
    ASSERT_EQ(target.count(), 2);
    const ContraptionSnapshotTarget& k = *target.contraptionTargetAt(0);
    EXPECT_EQ(&k.contraption(), knobs);
    ASSERT_EQ(k.snapshottablePropertiesCount(), 4);
    // Entries are numbered densely and in property order, so an entry index is not a property
    // index. Here entries 0, 1, 2 and 3 stand for properties 0, 2, 4 and 6.
    const int32_t expected[] = {KnobsSP::enabledIndex, KnobsSP::stepsIndex, KnobsSP::gainIndex,
                                KnobsSP::windowIndex};
    for (int32_t e = 0; e < 4; ++e) {
        EXPECT_EQ(k.entry(e).property->index(), expected[e]);
        EXPECT_TRUE(k.entry(e).enabled);
        // The reverse lookup, from property index to entry index. A property without an entry
        // gives -2, as the loop below expects, so a test for -1 would miss it.
        EXPECT_EQ(k.indexOfProperty(expected[e]), e);
    }
    // Trigger, enum, not controllable, string, snapshot number, read-only.
    for (int32_t notHeld : {1, 3, 5, 7, 8, 9})
        EXPECT_EQ(k.indexOfProperty(notHeld), -2);

    const ContraptionSnapshotTarget& silent = *target.contraptionTargetAt(1);
    EXPECT_EQ(silent.snapshottablePropertiesCount(), 0);
    // With no entries both questions are answered yes, so code must not treat "all enabled" and
    // "all disabled" as opposites.
    EXPECT_TRUE(silent.allPropertiesEnabled());
    EXPECT_TRUE(silent.allPropertiesDisabled());
    // The name is read anew each time.
    knobs->setName("Renamed");
    EXPECT_EQ(k.contraptionName(), "Renamed");
    // The lookup goes by the current name as well and finds the same target object, so renaming a
    // contraption does not replace its target.
    EXPECT_EQ(target.findByContraptionName("Renamed"), &k);
    EXPECT_EQ(target.findByContraptionName("Knobs"), nullptr);
}

TEST_F(DocumentSnapshotCollectionTest, EnableFlagsNotifyOnceAndOnlyOneEntryMarksTheDocument)
{
    patch.add("Knobs");
    ContraptionSnapshotTarget& k = *target.contraptionTargetAt(0);
    Counter<Notification<DocumentSnapshotCollection>> changed(collection.changedNotifier());

    // Switches four entries but sends one notification, and leaves the document unmarked.
    k.setAllPropertiesEnabled(false);
    EXPECT_TRUE(k.allPropertiesDisabled());
    EXPECT_EQ(changed.count, 1);
    EXPECT_FALSE(document.modified_);

    // The argument is an entry index: 2 is the gain, whose property index is 4. This single-entry
    // call does mark the document.
    k.setPropertyEnabled(2, true);
    EXPECT_TRUE(k.entry(2).enabled);
    EXPECT_FALSE(k.allPropertiesDisabled());
    EXPECT_EQ(changed.count, 2);
    EXPECT_TRUE(document.modified_);

    // The document-wide switch nests the contraption targets' pairs: still
    // one notification.
    document.clearModified();
    // Adding a contraption sends no changed notification of its own. The count goes from 2 to 3
    // only through the document-wide switch that follows.
    patch.add("More");
    target.setAllPropertiesEnabled(true);
    EXPECT_EQ(changed.count, 3);
    EXPECT_TRUE(target.contraptionTargetAt(1)->allPropertiesEnabled());
    EXPECT_FALSE(document.modified_);
}

TEST_F(DocumentSnapshotCollectionTest, ReadsTheRestoreMask)
{
    // The order of adding fixes the target indices used below: the first A is 0, B is 1 and the
    // second A is 2.
    patch.add("A");
    patch.add("B");
    patch.add("A"); // a second contraption of the same name
    const testsupport::ParsedXml xml = testsupport::parseXml(R"(<metasurface>
      <document-snapshot-restore-mask>
        <contraption-snapshot-restore-mask contraption-name="A">
          <property-snapshot-restore-mask property-index="0" restore="0"/>
          <property-snapshot-restore-mask property-index="4"/>
          <property-snapshot-restore-mask property-index="6" restore="junk"/>
          <property-snapshot-restore-mask property-index="3" restore="0"/>
          <property-snapshot-restore-mask property-index="-1" restore="0"/>
          <something-else property-index="2" restore="0"/>
        </contraption-snapshot-restore-mask>
        <contraption-snapshot-restore-mask contraption-name="Renamed">
          <property-snapshot-restore-mask property-index="2" restore="1"/>
        </contraption-snapshot-restore-mask>
      </document-snapshot-restore-mask>
    </metasurface>)");
    // Start with everything off, so that an entry found enabled afterwards can only have been
    // enabled by the mask.
    target.setAllPropertiesEnabled(false);
    // Elements that match nothing are passed over: properties 3 and -1 have no entry,
    // "something-else" is not a mask element, and no contraption is called "Renamed".
    target.readRestoreMaskXml(xml.root);
    const ContraptionSnapshotTarget& a = *target.contraptionTargetAt(0);
    EXPECT_FALSE(a.entry(0).enabled); // restore="0"
    EXPECT_FALSE(a.entry(1).enabled); // not named
    EXPECT_TRUE(a.entry(2).enabled);  // restore missing: true
    // Entry 3 is property 6, whose restore value is "junk". Only a readable 0 switches an entry
    // off here.
    EXPECT_TRUE(a.entry(3).enabled);  // unreadable: true
    EXPECT_TRUE(target.contraptionTargetAt(1)->allPropertiesDisabled());
    // The second A stays disabled although the mask names A, because a name applies to the first
    // contraption that bears it.
    EXPECT_TRUE(target.contraptionTargetAt(2)->allPropertiesDisabled());

    // Without a mask nothing changes.
    target.readRestoreMaskXml(testsupport::parseXml("<metasurface/>").root);
    // Entry 2 keeps the value from the mask read before. A section without a mask therefore does
    // not switch entries off, whereas a mask that is present does so for what it leaves out.
    EXPECT_TRUE(a.entry(2).enabled);
}

TEST_F(DocumentSnapshotCollectionTest, StoresIntoSlotsAndTrimsTheEnd)
{
    patch.add("Knobs");
    Counter<Notification<DocumentSnapshot>> created(collection.snapshotCreatedNotifier());
    Counter<Notification<DocumentSnapshot>> deleted(collection.snapshotAboutToBeDeletedNotifier());
    Counter<Notification<DocumentSnapshotCollection>> changed(collection.changedNotifier());

    // An empty request gets the default name, and the first store goes into slot 0.
    DocumentSnapshot* a = collection.storeNewSnapshot("");
    EXPECT_EQ(collection.indexOfSnapshot(a), 0);
    EXPECT_EQ(a->index(), 0);
    EXPECT_EQ(a->name(), "Untitled Snapshot");
    EXPECT_TRUE(document.modified_);
    DocumentSnapshot* b = collection.storeNewSnapshot("");
    EXPECT_EQ(b->name(), "Untitled Snapshot (2)");
    // Storing past the end grows the list to index + 1 slots. Slots 2 to 4 stay empty, so a slot
    // count is not a count of snapshots.
    DocumentSnapshot* c = collection.storeSnapshotAt("Far", 5);
    EXPECT_EQ(collection.slotCount(), 6);
    EXPECT_FALSE(collection.indexHasSnapshot(3));
    // An index outside the list gives null just as an empty slot does, so callers need a single
    // check.
    EXPECT_EQ(collection.snapshotAt(-1), nullptr);
    EXPECT_EQ(collection.snapshotAt(6), nullptr);
    EXPECT_EQ(created.count, 3);
    EXPECT_EQ(changed.count, 3);
    EXPECT_NE(a->id(), b->id());
    EXPECT_NE(b->id(), c->id());
    EXPECT_EQ(collection.findById(c->id()), c);
    EXPECT_EQ(collection.findByName("Far"), c);

    // A hole in the middle is filled before the end grows.
    collection.deleteSnapshot(0);
    // Slot 0 is now empty, but the count stays at 6 because only empty slots at the end are
    // trimmed and slot 5 is still in use.
    EXPECT_EQ(deleted.count, 1);
    EXPECT_EQ(collection.slotCount(), 6);
    DocumentSnapshot* d = collection.storeNewSnapshot("Again");
    EXPECT_EQ(collection.indexOfSnapshot(d), 0);

    // Deleting the last one takes the empty slots before it too.
    collection.deleteSnapshot(5);
    // Slots 0 and 1 are in use. Removing slot 5 leaves 2, 3 and 4 as empty slots at the end, and
    // they go with it.
    EXPECT_EQ(collection.slotCount(), 2);
    collection.deleteSnapshot(1);
    collection.deleteSnapshot(0);
    EXPECT_EQ(collection.slotCount(), 0);
    // One change for each operation: three stores, the deletion of slot 0, the store of "Again"
    // and three more deletions make 8. Trimming adds none.
    EXPECT_EQ(changed.count, 8);
}

// A taken name is split into a base and a number of at most four digits in brackets, and the new
// name takes the highest number found for that base plus one. A bare base counts as 1, which is
// why "Plain" becomes "Plain (2)".
TEST_F(DocumentSnapshotCollectionTest, MakesNamesUnique)
{
    patch.add("Knobs");
    // A name that is still free is stored as asked, even when its base is in use: "My Snap (7)"
    // keeps its number although "My Snap" came before it.
    for (const char* name : {"My Snap", "My Snap (7)", "Other (3)", "Take (12345)", " (4)", "Plain"})
        collection.storeNewSnapshot(name);
    const struct
    {
        const char* requested;
        const char* expected;
    } cases[] = {
        {"Fresh", "Fresh"},
        {"My Snap", "My Snap (8)"},
        {"My Snap (7)", "My Snap (8)"},
        {"Other (3)", "Other (4)"},
        {"Take (12345)", "Take (12345) (2)"}, // five digits are no number
        {" (4)", " (4) (2)"},                 // the space may not come first
        {"Plain", "Plain (2)"},
        {"", "Untitled Snapshot"},
    };
    // defaultSnapshotName only proposes a name and stores nothing, so each case is judged against
    // the same six snapshots.
    for (const auto& c : cases)
        EXPECT_EQ(collection.defaultSnapshotName(c.requested), c.expected) << c.requested;
}

// A number of five digits is part of the base, so the names made past 9999
// are not counted by the scan: each further store must still find a free
// name, and so must a request for one of those names.
TEST_F(DocumentSnapshotCollectionTest, NamesMadePastFourDigitsAreFree)
{
    patch.add("Knobs");
    // Puts the highest number the scan can count in place. "Pad" itself is still free and is
    // stored unchanged on the next line.
    collection.storeNewSnapshot("Pad (9999)");
    collection.storeNewSnapshot("Pad");
    // Each round the scan still finds 9999 as the highest and starts at 10000. The first store
    // takes that, the second has to step on to 10001 and the third to 10002.
    for (const char* expected : {"Pad (10000)", "Pad (10001)", "Pad (10002)"})
        EXPECT_EQ(collection.storeNewSnapshot("Pad")->name(), expected);
    // The five digits belong to the base, so the whole text is the base and gets its own "(2)".
    EXPECT_EQ(collection.storeNewSnapshot("Pad (10001)")->name(), "Pad (10001) (2)");
    // Here the base is "Pad" again: counting starts at 10000, finds 10000 to 10002 taken and ends
    // at 10003.
    EXPECT_EQ(collection.storeNewSnapshot("Pad (9999)")->name(), "Pad (10003)");

    std::set<std::string> names;
    for (int32_t i = 0; i < collection.slotCount(); ++i) {
        if (const DocumentSnapshot* s = collection.snapshotAt(i)) {
            EXPECT_TRUE(names.insert(s->name()).second) << s->name() << " is stored twice";
        }
    }
    // Two stores at the start, three in the loop and two after it.
    EXPECT_EQ(names.size(), 7U);
}

TEST_F(DocumentSnapshotCollectionTest, CapturesEveryEntryAndFollowsTheContraptions)
{
    KnobsSP* knobs = patch.add("Knobs");
    knobs->set(true, 9, 2.5, Range{0.1f, 0.9f});
    DocumentSnapshot* s = collection.storeNewSnapshot("S");
    const ContraptionSnapshot* cs = s->contraptionSnapshotAt(0);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->size(), 4);
    // Values are held as doubles whatever the property's type, so true becomes 1.0. Only the range
    // makes use of the second number.
    EXPECT_EQ(cs->at(0).first, 1.0);
    EXPECT_EQ(cs->at(1).first, 9.0);
    EXPECT_EQ(cs->at(2).first, 2.5);
    // The range is made of floats, and 0.1f widened to double is not the double 0.1. The cast
    // makes the exact comparison hold.
    EXPECT_EQ(cs->at(3).first, static_cast<double>(0.1f));
    EXPECT_EQ(cs->at(3).second, static_cast<double>(0.9f));
    // Disabled entries are captured too.
    target.contraptionTargetAt(0)->setAllPropertiesEnabled(false);
    knobs->set(false, 3, 1.0, Range{0.0f, 1.0f});
    // Captures the current values into the same snapshot object: s stays valid, and the
    // contraption's values are fetched from it again instead of through cs.
    collection.overwriteSnapshot(0);
    EXPECT_EQ(s->contraptionSnapshotAt(0)->at(1).first, 3.0);

    // A contraption that joins later has nothing in the snapshot until the
    // next capture.
    KnobsSP* later = patch.add("Later");
    // The snapshot gains a place for the new contraption at once, but that place is null. The
    // count alone does not tell whether there are values to read.
    ASSERT_EQ(s->contraptionSnapshotCount(), 2);
    EXPECT_EQ(s->contraptionSnapshotAt(1), nullptr);
    later->set(true, 16, 4.0, Range{0.5f, 0.5f});
    collection.overwriteSnapshot(0);
    ASSERT_NE(s->contraptionSnapshotAt(1), nullptr);
    EXPECT_EQ(s->contraptionSnapshotAt(1)->at(1).first, 16.0);

    // One that leaves takes its values along.
    Counter<Notification<DocumentSnapshotCollection>> changed(collection.changedNotifier());
    // Later moves from index 1 to index 0, in the target and in the snapshot alike, so an index
    // kept from before the removal would point elsewhere.
    patch.remove(knobs);
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(target.count(), 1);
    ASSERT_EQ(s->contraptionSnapshotCount(), 1);
    // 16 is the value captured from Later, while Knobs had 3, so this shows that the right set of
    // values was dropped.
    EXPECT_EQ(s->contraptionSnapshotAt(0)->at(1).first, 16.0);
}

TEST_F(DocumentSnapshotCollectionTest, NamesAndColoursChangeOnlyWhenDifferent)
{
    patch.add("Knobs");
    DocumentSnapshot* s = collection.storeNewSnapshot("S");
    // Storing has marked the document, so the flag is cleared to let the checks below see only the
    // effect of the setters.
    document.clearModified();
    Counter<Notification<DocumentSnapshot>> renamed(collection.snapshotNameChangedNotifier());
    Counter<Notification<DocumentSnapshot>> recoloured(collection.snapshotColourChangedNotifier());
    s->setName("S");
    s->setColour(s->colour());
    EXPECT_EQ(renamed.count, 0);
    EXPECT_EQ(recoloured.count, 0);
    EXPECT_FALSE(document.modified_);
    s->setName("T");
    Colour c = s->colour();
    // 0.125 is exact in binary, so the value can be compared below without a tolerance.
    c.blue = 0.125f;
    s->setColour(c);
    EXPECT_EQ(renamed.count, 1);
    EXPECT_EQ(recoloured.count, 1);
    EXPECT_EQ(s->colour().blue, 0.125f);
    EXPECT_TRUE(document.modified_);
}

TEST(SnapshotColourTest, PastelsFromAFixedFifteenBitSequence)
{
    // The sequence of the C standard's example generator, from seed 1.
    SnapshotColourRandom random;
    EXPECT_EQ(random.next(), 16838);
    EXPECT_EQ(random.next(), 5758);
    EXPECT_EQ(random.next(), 10113);
    // The first generator has already given three numbers, so a new one is needed to begin again
    // at 16838.
    SnapshotColourRandom again;
    const Colour first = randomSnapshotColour(again);
    // Red takes the first draw and green the second. 16838 / 32767 is about 0.514, and scaled by
    // 0.4 and raised by 0.6 it gives about 0.806. The inner cast repeats the rounding to float
    // between the two steps.
    EXPECT_FLOAT_EQ(first.red, static_cast<float>(static_cast<float>(16838.0 / 32767) * 0.4 + 0.6));
    EXPECT_FLOAT_EQ(first.green, static_cast<float>(static_cast<float>(5758.0 / 32767) * 0.4 + 0.6));
    int32_t lowest = 32767, highest = 0;
    for (int i = 0; i < 10000; ++i) {
        const Colour c = randomSnapshotColour(again);
        for (float component : {c.red, c.green, c.blue}) {
            // A draw of 0 gives 0.6 and a draw of 32767 gives 1.0, so both bounds can be reached
            // and the comparisons must include them.
            EXPECT_GE(component, 0.6f);
            EXPECT_LE(component, 1.0f);
        }
        // Comes from the other generator, which keeps its own state and is not advanced by the
        // colours drawn above.
        const int32_t v = random.next();
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    // The whole 15-bit range is used.
    EXPECT_LT(lowest, 100);
    // About 30 of 10000 evenly spread draws would fall within 100 of each end. The seed is fixed,
    // so the outcome is the same on each run.
    EXPECT_GT(highest, 32667);
}

TEST_F(DocumentSnapshotCollectionTest, MovesSnapshotsAlongADragAndDropPlan)
{
    patch.add("Knobs");
    DocumentSnapshot* a = collection.storeSnapshotAt("A", 0);
    DocumentSnapshot* b = collection.storeSnapshotAt("B", 1);
    // Slot 2 is left empty on purpose, to give B a place to move into.
    DocumentSnapshot* c = collection.storeSnapshotAt("C", 3);
    document.clearModified();
    Counter<Notification<DocumentSnapshotCollection>> aboutToReorder(collection.aboutToReorderNotifier());
    Counter<DocumentSnapshotCollection::DocumentSnapshotsReorderedNotification> reordered(
        collection.reorderedNotifier());
    Counter<Notification<DocumentSnapshotCollection>> changed(collection.changedNotifier());

    // A dropped on B's row: B moves on into the empty slot 2.
    RowMoveOperations plan;
    plan.removals_ = {2};
    // Pairs of old and new slot. B's move out of slot 1 is listed before A's move into it.
    plan.moves_ = {{1, 2}, {0, 1}};
    collection.moveSnapshots(plan);
    EXPECT_EQ(collection.snapshotAt(1), a);
    EXPECT_EQ(collection.snapshotAt(2), b);
    EXPECT_EQ(collection.snapshotAt(3), c);
    EXPECT_FALSE(collection.indexHasSnapshot(0));
    EXPECT_EQ(a->index(), 1);
    EXPECT_EQ(b->index(), 2);
    EXPECT_EQ(aboutToReorder.count, 1);
    EXPECT_EQ(reordered.count, 1);
    // A move is announced by the pair of reorder notifications and not by the general one, so a
    // listener that shows the order must follow those.
    EXPECT_EQ(changed.count, 0);
    EXPECT_TRUE(document.modified_);

    // The last one moves far down, then back: trailing slots are trimmed.
    RowMoveOperations down;
    // Slot 9 lies beyond the end, so the list grows to 10 slots to hold it.
    down.moves_ = {{3, 9}};
    collection.moveSnapshots(down);
    EXPECT_EQ(collection.slotCount(), 10);
    RowMoveOperations up;
    // Slot 0 has been empty since the first move and need not be listed as a removal. C goes
    // there, A and B stay in 1 and 2, and the empty slots 3 to 9 are cut off.
    up.moves_ = {{9, 0}};
    collection.moveSnapshots(up);
    EXPECT_EQ(collection.slotCount(), 3);
    EXPECT_EQ(collection.snapshotAt(0), c);
}

TEST_F(DocumentSnapshotCollectionTest, ClearingSendsOneChange)
{
    patch.add("Knobs");
    for (int i = 0; i < 4; ++i)
        collection.storeNewSnapshot("");
    Counter<Notification<DocumentSnapshotCollection>> changed(collection.changedNotifier());
    Counter<Notification<DocumentSnapshot>> deleted(collection.snapshotAboutToBeDeletedNotifier());
    collection.clear();
    EXPECT_EQ(collection.slotCount(), 0);
    // Each snapshot is still announced on its own before it goes, so listeners holding pointers
    // can let go of them. Only the general change is gathered into one.
    EXPECT_EQ(deleted.count, 4);
    EXPECT_EQ(changed.count, 1);
}

TEST_F(DocumentSnapshotCollectionTest, ReadsDocumentsSkippingWhatItCannotUse)
{
    KnobsSP* knobs = patch.add("Knobs");
    patch.add("Other");
    // These live values matter for the reading below: they fill in the properties that a
    // contraption's element leaves out.
    knobs->set(true, 7, 3.0, Range{0.2f, 0.3f});
    const testsupport::ParsedXml xml = testsupport::parseXml(R"(<metasurface>
      <document-snapshot-restore-mask>
        <contraption-snapshot-restore-mask contraption-name="Knobs">
          <property-snapshot-restore-mask property-index="2" restore="1"/>
        </contraption-snapshot-restore-mask>
      </document-snapshot-restore-mask>
      <document-snapshots>
        <document-snapshot index="2" name="Two" colour="#FF8000">
          <contraption-snapshot contraption-name="Knobs">
            <property-snapshot property-index="2"><int>99</int></property-snapshot>
            <property-snapshot property-index="4"><double>-5</double></property-snapshot>
            <property-snapshot property-index="3"><int>2</int></property-snapshot>
          </contraption-snapshot>
          <contraption-snapshot contraption-name="Knobs">
            <property-snapshot property-index="2"><int>1</int></property-snapshot>
          </contraption-snapshot>
          <contraption-snapshot contraption-name="Gone"/>
        </document-snapshot>
        <document-snapshot index="2" name="Second for two"/>
        <document-snapshot index="1" name=""/>
        <document-snapshot index="-1" name="Negative"/>
        <document-snapshot index="99999999" name="Far"/>
        <document-snapshot name="Appended"/>
        <other-element index="5" name="Other"/>
      </document-snapshots>
    </metasurface>)");
    // Reading replaces the whole collection, so this snapshot must be gone afterwards.
    collection.storeNewSnapshot("Before");
    Counter<Notification<DocumentSnapshotCollection>> changed(collection.changedNotifier());
    document.clearModified();
    collection.readXml(xml.root);

    EXPECT_EQ(changed.count, 1);
    EXPECT_FALSE(document.modified_);
    // "Two" takes slot 2, and "Appended", having no index, goes to the end as it then stands, slot
    // 3. The second element for slot 2, the empty name, the negative index and the huge index add
    // nothing.
    ASSERT_EQ(collection.slotCount(), 4);
    EXPECT_EQ(collection.findByName("Before"), nullptr);
    const DocumentSnapshot* two = collection.snapshotAt(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->name(), "Two");
    EXPECT_EQ(two->colour().red, 1.0f);
    // The colour is read as two hex digits a component: FF is 255 and gives 1, 80 is 128 and gives
    // 128/255, 00 gives 0.
    EXPECT_FLOAT_EQ(two->colour().green, 128.0f / 255.0f);
    EXPECT_EQ(two->colour().blue, 0.0f);
    const ContraptionSnapshot* cs = two->contraptionSnapshotAt(0);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->at(0).first, 1.0);  // not in the document: the value at load time
    EXPECT_EQ(cs->at(1).first, 16.0); // 99 clamped to the range; the second element ignored
    EXPECT_EQ(cs->at(2).first, 0.0);  // -5 clamped
    EXPECT_EQ(cs->at(3).second, static_cast<double>(0.3f));
    // The contraption "Other" exists but has no element in this snapshot, so it gets null. Live
    // values are filled in only for a contraption whose element is there.
    EXPECT_EQ(two->contraptionSnapshotAt(1), nullptr);
    EXPECT_EQ(collection.snapshotAt(3)->name(), "Appended");
    EXPECT_FALSE(collection.indexHasSnapshot(0));
    EXPECT_FALSE(collection.indexHasSnapshot(1));

    // The mask: what it names is enabled, everything else disabled.
    EXPECT_TRUE(target.contraptionTargetAt(0)->entry(1).enabled);
    // This entry was enabled by default, so reading a mask also switches off what the mask leaves
    // out.
    EXPECT_FALSE(target.contraptionTargetAt(0)->entry(0).enabled);
    EXPECT_TRUE(target.contraptionTargetAt(1)->allPropertiesDisabled());
}

} // namespace
