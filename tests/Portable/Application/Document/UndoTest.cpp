// Undo and redo of the document: the monitor's records, the commands, and
// seeded random runs of every verb whose undo must give back the saved text
// byte for byte.

#include "EditingTestSupport.h"

#include "Portable/Application/Document/VLDocumentCommands.h"
#include "Portable/Application/Document/VLDocumentModificationMonitor.h"
#include "Portable/Interfaces/VLClipboard.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/VLClock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <sstream>
#include <vector>

namespace editingtest {
namespace {

using UndoTest = EditingFixture;
using DoublePoint = DoubleTimepoints::TimepointMemento;

// Takes the lock itself, so the caller must not hold it: a std::mutex cannot be locked twice by
// one thread.
void insertDoublePoint(AbstractTimepointList& list, std::mutex& lock, double t, double v)
{
    std::lock_guard guard(lock);
    list.insertPoint(DoublePoint(DoubleTimepoint{t, v}));
}

// The one lock that guards the timepoint lists of a document. The tests take it around each direct
// change of a list.
std::mutex& automationLock(VLDocument& document)
{
    return document.patch().automationDispatcher().automationLock();
}

// The contraption is made before the verb and leaves no entry either, so the expected size is 0.
// Other tests rely on this when they build their start with make().
TEST_F(UndoTest, AVerbThatChangesNothingLeavesNoEntry)
{
    make("Box11", 0, 0);
    history().beginVerb("Nothing");
    history().endVerb();
    EXPECT_EQ(history().undoStackSize(), 0u);
}

// Drives the monitor directly, without the history, to see the form of the record it returns.
TEST_F(UndoTest, OneChangeIsABareCommandAndTwoAComposite)
{
    SignalProcessor* a = make("Box11", 0, 0);
    VLDocumentModificationMonitor& monitor = document_.modificationMonitor();
    monitor.beginMonitoring();
    view(a).movePatcherLocation(5, 6);
    // endMonitoring hands the record over, and the test gives it back through releaseRecord once
    // it has looked at it. A single change is not wrapped in a composite.
    auto* one = static_cast<VLDocumentCommand*>(monitor.endMonitoring());
    ASSERT_NE(one, nullptr);
    EXPECT_NE(dynamic_cast<VLChangeContraptionPatcherLocationCommand*>(one), nullptr);
    EXPECT_EQ(dynamic_cast<VLCompositeDocumentCommand*>(one), nullptr);
    monitor.releaseRecord(one);

    monitor.beginMonitoring();
    view(a).movePatcherLocation(1, 1);
    view(a).movePatcherLocation(2, 2);
    auto* two = static_cast<VLDocumentCommand*>(monitor.endMonitoring());
    auto* composite = dynamic_cast<VLCompositeDocumentCommand*>(two);
    ASSERT_NE(composite, nullptr);
    // Two moves of the same contraption stay two commands; they are not merged into one.
    EXPECT_EQ(composite->size(), 2u);
    monitor.releaseRecord(two);

    // Idle: nothing is recorded.
    view(a).movePatcherLocation(3, 3);
    // The move just before fell between two monitored spans. If it had been kept, this empty span
    // would return it instead of null.
    monitor.beginMonitoring();
    EXPECT_EQ(monitor.endMonitoring(), nullptr);
}

TEST_F(UndoTest, TwoMovesUndoInReverseOrderAndRedoBoth)
{
    SignalProcessor* a = make("Box11", 0, 0);
    SignalProcessor* b = make("Box11", 100, 0);
    std::vector<std::string> moved;
    struct Listener
    {
        // Collects the names in the order of the notifications. That is the only way to see the
        // order in which an undo applies its commands, since the final positions would be the same
        // either way.
        std::vector<std::string>* moved;
        void onMove(const ContraptionView::MovePatcherLocationNotification& n)
        {
            moved->push_back(n.subject()->contraption().name());
        }
    } listener{&moved};
    document_.contraptionViews().moveNotifier_.addListener(&listener, &Listener::onMove);
    history().beginVerb("Move");
    view(a).movePatcherLocation(10, 0);
    view(b).movePatcherLocation(0, 10);
    history().endVerb();
    // Drops the two names recorded while the verb itself ran, so only those of the undo are
    // compared.
    moved.clear();
    history().undo();
    // The second contraption was moved last, so it is put back first.
    EXPECT_EQ(moved, (std::vector<std::string>{"Box11_2", "Box11_1"}));
    EXPECT_EQ(view(a).patcherX(), 0);
    EXPECT_EQ(view(b).patcherY(), 0);
    history().redo();
    EXPECT_EQ(view(a).patcherX(), 10);
    EXPECT_EQ(view(b).patcherY(), 10);
    // The listener is a local object and the document belongs to the fixture, so it must be taken
    // off before this function ends.
    document_.contraptionViews().moveNotifier_.removeListener(&listener, &Listener::onMove);
}

TEST_F(UndoTest, LanesRemovedWithTheirContraptionComeBackInOrder)
{
    SignalProcessor* first = make("Box22", 0, 0);
    // The second Box22, so it is named Box22_2. The test finds it again by that name after the
    // undo.
    SignalProcessor* k = make("Box22", 40, 70);
    // The order of these three calls gives the order of the lanes: the lane of the first
    // contraption is at 0, then level and amount of the second at 1 and 2.
    target(*first, kAmount).enableAutomation();
    target(*k, kLevel).enableAutomation();
    target(*k, kAmount).enableAutomation();
    insertDoublePoint(lane(*k, kLevel), automationLock(document_), 10.0, -6.0);
    AutomationChannelViewCollection& lanes = document_.automationViews();
    ASSERT_EQ(lanes.count(), 3);
    const std::string before = text();
    selectOnly({k});
    // This clear deletes the selected contraption and does not merely deselect it. Its two lanes
    // go with it, so one of three is left.
    selection().clear();
    EXPECT_EQ(lanes.count(), 1);
    history().undo();
    EXPECT_EQ(lanes.count(), 3);
    // Looked up by name, because the undo may have built a new contraption and the old pointer
    // must not be used after the deletion.
    SignalProcessor* again = patch().findContraption("Box22_2");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(view(again).patcherX(), 40);
    EXPECT_EQ(view(again).patcherY(), 70);
    // Both lanes must return to their old places and in their old order, not just be appended in
    // whatever order they were rebuilt.
    EXPECT_EQ(lanes.viewAt(1)->propertyIndex(), kLevel);
    EXPECT_EQ(lanes.viewAt(2)->propertyIndex(), kAmount);
    EXPECT_EQ(text(), before);
}

// An undo must set the revision itself back and not count up once more for each change it reverts.
// Otherwise the entries further down would no longer recognise the list.
TEST_F(UndoTest, ATimepointListGetsItsRevisionBackExactly)
{
    SignalProcessor* a = make("Box11", 0, 0);
    target(*a, kAmount).enableAutomation();
    AbstractTimepointList& list = lane(*a, kAmount);
    insertDoublePoint(list, automationLock(document_), 0.0, 0.5);
    // Taken after the first point, so count is 1 here and is also the index that the next point
    // will get.
    const int32_t revision = list.revision();
    const int32_t count = list.pointCount();
    history().beginVerb("Edit");
    insertDoublePoint(list, automationLock(document_), 100.0, 0.75);
    {
        std::lock_guard guard(automationLock(document_));
        // The range runs from count to count, which is just the new point at index 1. It moves by
        // 20, from 100 to 120. The lock is taken again here because insertDoublePoint has already
        // released it.
        list.shiftPointRange(count, count, 20.0, false, 0);
    }
    history().endVerb();
    // One for the insertion and one for the shift.
    EXPECT_EQ(list.revision(), revision + 2);
    history().undo();
    EXPECT_EQ(list.revision(), revision);
    EXPECT_EQ(list.pointCount(), count);
    history().redo();
    EXPECT_EQ(list.revision(), revision + 2);
    EXPECT_EQ(list.pointCount(), count + 1);
    // The redo must repeat both changes in their order: the point inserted at 100 and then moved
    // by 20.
    EXPECT_EQ(list.pointTime(count), 120.0);
}

// The opposite of the test before: once a list has been changed behind the back of the history, an
// undo must not touch it, since the recorded step no longer fits what the list holds.
TEST_F(UndoTest, AListChangedOutsideTheHistoryIsLeftAlone)
{
    SignalProcessor* a = make("Box11", 0, 0);
    target(*a, kAmount).enableAutomation();
    AbstractTimepointList& list = lane(*a, kAmount);
    history().beginVerb("Edit");
    insertDoublePoint(list, automationLock(document_), 10.0, 0.5);
    history().endVerb();
    // Not in a verb, so no entry knows of it, but it raises the revision past the one that the
    // entry left behind.
    insertDoublePoint(list, automationLock(document_), 20.0, 0.5);
    const int32_t revision = list.revision();
    const int32_t count = list.pointCount();
    history().undo();
    // Both points are still there, and the revision shows that the list was not even changed and
    // restored.
    EXPECT_EQ(list.pointCount(), count);
    EXPECT_EQ(list.revision(), revision);
}

// Commands name their targets by contraption name and number, so a target may be gone by the time
// one is applied. Each must then do nothing at all, and must not crash.
TEST_F(UndoTest, CommandsWithMissingTargetsDoNothing)
{
    SignalProcessor* a = make("Box11", 0, 0);
    SignalProcessor* b = make("Box11", 0, 100);
    const std::string before = text();
    // A connection that is gone, a lane move out of range, a selection of
    // a contraption that is gone, parameters that are gone.
    VLDisconnectAudioCommand("Box11_1", "Box11_2", 0, 0).apply(document_);
    VLDisconnectMidiCommand("Box11_1", "Box11_2", 0, 0).apply(document_);
    VLSelectAudioConnectionCommand("Box11_1", "Box11_2", 0, 0).apply(document_);
    // There are no lanes in this document, so neither position exists.
    VLReorderAutomationChannelViewCommand(3, 0).apply(document_);
    VLDestroyContraptionCommand("Nobody").apply(document_);
    VLDisableAutomationCommand(VLParameterAddress{"Nobody", 0}).apply(document_);
    VLConnectAudioCommand("Box11_1", "Nobody", 0, 0, 0).apply(document_);
    // Both contraptions exist here; it is the 5 that fits nothing.
    VLConnectAudioCommand("Box11_1", "Box11_2", 5, 0, 0).apply(document_);
    auto memento = std::make_unique<AutomationSelectionMemento>();
    memento->specs.push_back(AutomationSelectionItemSpec{AutomationSelectionItemSpec::PROPERTY, "Nobody", 0});
    VLChangeAutomationSelectionCommand(std::move(memento)).apply(document_);
    EXPECT_TRUE(document_.automationSelection().channels().empty());
    // One comparison at the end covers all the commands above, as the saved text holds both
    // contraptions and would show any connection.
    EXPECT_EQ(text(), before);
    (void)a;
    (void)b;
}

TEST_F(UndoTest, AnUndoRestoresTheSelectionAfterThePositions)
{
    SignalProcessor* a = make("Box11", 0, 0);
    SignalProcessor* b = make("Box11", 100, 0);
    selectOnly({b});
    history().beginVerb("Select All and Move");
    // Called while b alone is still selected, before selectAll changes that. This is the selection
    // that the undo is expected to bring back.
    selection().notifyAboutToChange();
    selection().selectAll();
    view(a).movePatcherLocation(5, 5);
    view(b).movePatcherLocation(5, 5);
    history().endVerb();
    history().undo();
    EXPECT_EQ(view(a).patcherX(), 0);
    EXPECT_EQ(view(b).patcherX(), 100);
    // Asserted and not just expected, because the next line reads the first element.
    ASSERT_EQ(selection().selectedContraptionCount(), 1);
    EXPECT_EQ(&selection().selectedContraptions()[0]->contraption(), b);
}

// Between the two verbs the lane gets a point and a height outside the history. Undoing the
// removal must bring both back, although no entry recorded them as changes of their own.
TEST_F(UndoTest, EnablingAndRemovingAutomationUndoWithTheLane)
{
    SignalProcessor* a = make("Box11", 0, 0);
    const std::string before = text();
    history().beginVerb("Enable Automation");
    target(*a, kLevel).enableAutomation();
    history().endVerb();
    ASSERT_EQ(history().undoStackSize(), 1u);
    insertDoublePoint(lane(*a, kLevel), automationLock(document_), 100.0, -3.0);
    const std::string automated = text();
    ASSERT_EQ(document_.automationViews().count(), 1);
    document_.automationViews().viewAt(0)->setHeight(77);
    // The state the removal starts from, with the point at 100 and the height 77, so this is what
    // its undo must restore exactly.
    const std::string withHeight = text();
    history().beginVerb("Remove Automation");
    target(*a, kLevel).disableAutomation();
    history().endVerb();
    EXPECT_EQ(document_.automationViews().count(), 0);
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(text(), withHeight);
    // Undoes the enabling although the list has changed since then; the lane goes away with
    // everything in it.
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(text(), before);
    // Redoes only the enabling, while the removal stays undone, so one lane is expected. The text
    // is not compared here, because the point and the height were set outside the history.
    ASSERT_TRUE(history().redo());
    EXPECT_EQ(document_.automationViews().count(), 1);
    (void)automated;
}

// Cut and paste build the contraption anew under the same name. The older lane entry must still
// find its list through that name after the undos have rebuilt it once more.
TEST_F(UndoTest, ACutContraptionPastedUnderItsOwnNameUndoesToItsLanes)
{
    SignalProcessor* b = make("Box44", 60, 120);
    target(*b, kLevel).enableAutomation();
    insertDoublePoint(lane(*b, kLevel), automationLock(document_), 480.0, -12.0);
    const std::string start = text();
    history().beginVerb("Edit Lane");
    // The first entry, older than the cut. It is the one that has to work on the rebuilt lane
    // later.
    insertDoublePoint(lane(*b, kLevel), automationLock(document_), 960.0, 6.0);
    history().endVerb();
    const std::string edited = text();
    selectOnly({b});
    selection().cut();
    selection().paste();
    ASSERT_NE(patch().findContraption("Box44_1"), nullptr);
    history().beginVerb("Move");
    // Looked up by name again, because b was cut and the pasted one is another contraption.
    view(patch().findContraption("Box44_1")).movePatcherLocation(3, 3);
    history().endVerb();
    // Edit Lane, cut, paste and move, one entry each.
    ASSERT_EQ(history().undoStackSize(), 4u);
    // These three undos take back the move, the paste and the cut. The lane must then hold both
    // points, at 480 and 960.
    history().undo();
    history().undo();
    history().undo();
    EXPECT_EQ(text(), edited);
    // Takes back Edit Lane on a lane that the undo of the cut has rebuilt, leaving only the point
    // at 480.
    history().undo();
    EXPECT_EQ(text(), start);
    // A second round over the same four entries. It shows that an undo and a redo leave each entry
    // fit to be used again, even though the contraption was destroyed and rebuilt in between.
    for (int i = 0; i < 4; ++i)
        history().redo();
    history().undo();
    history().undo();
    history().undo();
    history().undo();
    EXPECT_EQ(text(), start);
}

// The pointer stays usable throughout: a rename and its undo change the contraption in place.
TEST_F(UndoTest, RenameUndoesAndRedoes)
{
    SignalProcessor* a = make("Box11", 0, 0);
    history().beginVerb("Rename");
    a->setName("Lead");
    history().endVerb();
    history().undo();
    EXPECT_EQ(a->name(), "Box11_1");
    history().redo();
    EXPECT_EQ(a->name(), "Lead");
}

// The names in graph order, the connections by their ends' names and the
// selected names in their order.
std::string patchState(VLDocument& document)
{
    // For two connected contraptions with the first one selected the result is "Box11_1 Box11_2 |
    // Box11_1:0>Box11_2:0 | Box11_1 ". With nothing in the patch it is "| | ". Order counts in all
    // three parts, and MIDI connections are not included.
    std::ostringstream out;
    for (const ProcessingNode* node : document.patch().graph().nodes())
        out << node->contraption()->name() << ' ';
    out << "| ";
    for (const ProcessingConnection* c : document.patch().graph().audioConnections())
        out << c->fromContraption()->name() << ':' << c->fromOutlet() << '>' << c->toContraption()->name()
            << ':' << c->toInlet() << ' ';
    out << "| ";
    for (const ContraptionView* view : document.patcherSelection().selectedContraptions())
        out << view->contraption().name() << ' ';
    return out.str();
}

// A large patch deleted whole, after renames that moved names between
// contraptions (one takes the name another gave up); undo and redo give back
// each state exactly, also when undone past the renames and redone again.
TEST_F(UndoTest, DeletingAWholeLargePatchUndoesAndRedoesExactlyAfterRenames)
{
    constexpr int kCount = 150;
    std::vector<SignalProcessor*> made;
    for (int i = 0; i < kCount; ++i) {
        // A grid of 15 columns and 10 rows, 60 apart: the last one, i = 149, stands at (840, 540).
        // Each is connected from the one before it.
        made.push_back(make("Box11", (i % 15) * 60, (i / 15) * 60));
        if (i > 0)
            audio(made[i - 1], 0, made[i], 0);
    }
    // Closes the chain to a ring, so there are 150 connections and each contraption is an end of
    // two of them.
    audio(made[kCount - 1], 0, made[0], 0);
    const std::string unnamedText = text();
    const std::string unnamed = patchState(document_);

    history().beginVerb("Rename");
    // Names count from 1, so made[4] is Box11_5. It becomes Lead and frees that name for made[5],
    // which in turn frees Box11_6 for the last one. The order matters, as each new name must be
    // free when it is taken.
    made[4]->setName("Lead");
    made[5]->setName("Box11_5");
    made[kCount - 1]->setName("Box11_6");
    history().endVerb();
    // The lookup by name must already follow the new owners before the deletion relies on it.
    ASSERT_EQ(patch().findContraption("Box11_5"), made[5]);
    ASSERT_EQ(patch().findContraption("Box11_6"), made[kCount - 1]);
    // Selected before the state is taken, because undoing the deletion is expected to restore the
    // selection as well, in its order.
    selection().selectAll();
    const std::string whole = patchState(document_);
    const std::string wholeText = text();

    selection().clear();
    const std::string empty = patchState(document_);
    ASSERT_EQ(empty, "| | ");
    const std::string emptyText = text();

    struct Step
    {
        // True for an undo, false for a redo.
        bool undo;
        const std::string* state;
        const std::string* savedText;
    };
    // There are two entries, the rename and the deletion. The steps undo and redo the deletion,
    // then undo both, redo both and undo both again, so every entry is used in both directions
    // more than once and on contraptions that were rebuilt.
    const Step steps[] = {
        {true, &whole, &wholeText},     {false, &empty, &emptyText},    {true, &whole, &wholeText},
        {true, &unnamed, &unnamedText}, {false, &whole, &wholeText},    {false, &empty, &emptyText},
        {true, &whole, &wholeText},     {true, &unnamed, &unnamedText},
    };
    int index = 0;
    for (const Step& step : steps) {
        // Undo and redo return whether there was something to do, so a step that finds its stack
        // empty stops the test here.
        ASSERT_TRUE(step.undo ? history().undo() : history().redo()) << "step " << index;
        // For the state before the renames only the part up to the last bar is compared. The
        // selection made after that state was taken is no part of it.
        const std::string state = patchState(document_);
        // The selection is not saved; the rest is compared as text too.
        if (step.state == &unnamed)
            EXPECT_EQ(state.substr(0, state.rfind('|')), unnamed.substr(0, unnamed.rfind('|')))
                << "step " << index;
        else
            EXPECT_EQ(state, *step.state) << "step " << index;
        EXPECT_EQ(text(), *step.savedText) << "step " << index;
        // Each name must lead back to the very contraption that bears it. A lookup that still held
        // a name from before a rename or a deletion would show here even when the saved text is
        // right.
        for (const ProcessingNode* node : graph().nodes())
            EXPECT_EQ(patch().findContraption(node->contraption()->name()), node->contraption())
                << "step " << index;
        ++index;
    }
}

// ---- Seeded random runs

class RandomEditor
{
public:
    // The seed fixes the whole run, since every choice is drawn from this one generator. Adding or
    // removing a single draw therefore changes all later choices of every seed.
    RandomEditor(EditingFixture& fixture, VLDocument& document, uint32_t seed)
        : fixture_(fixture), document_(document), random_(seed)
    {
    }

    // Gives 0 to n - 1. For n of 0 or less it returns 0 without drawing, since the distribution
    // needs a range that is not empty. The 0 is then no valid index, so callers that index a list
    // check first that it has elements.
    int32_t below(int32_t n)
    {
        return n <= 0 ? 0 : std::uniform_int_distribution<int32_t>(0, n - 1)(random_);
    }
    // chance(70) is true for 0 to 69 out of 0 to 99.
    bool chance(int percent) { return below(100) < percent; }

    // A fresh vector in graph order. Callers may shuffle it without touching the graph.
    std::vector<SignalProcessor*> contraptions()
    {
        std::vector<SignalProcessor*> result;
        for (const ProcessingNode* node : document_.patch().graph().nodes())
            result.push_back(node->contraption());
        return result;
    }

    // Null when the patch is empty, which does happen in a run after deletions.
    SignalProcessor* anyContraption()
    {
        const std::vector<SignalProcessor*> all = contraptions();
        return all.empty() ? nullptr : all[static_cast<std::size_t>(below(static_cast<int32_t>(all.size())))];
    }

    // A random selection, made outside any verb.
    void randomSelection()
    {
        PatcherSelection& selection = document_.patcherSelection();
        // Starts from nothing, so the selection does not depend on what the last step left
        // selected.
        selection.deselectAll();
        std::vector<SignalProcessor*> all = contraptions();
        std::shuffle(all.begin(), all.end(), random_);
        // Selects none to three: with five contraptions this is below(4), with a single one
        // below(2), and with none below(1), which gives 0. The shuffle before it makes the first
        // few a random choice.
        const int32_t count = below(std::min<int32_t>(3, static_cast<int32_t>(all.size())) + 1);
        for (int32_t i = 0; i < count; ++i)
            selection.selectContraption(
                document_.contraptionViews().viewOf(all[static_cast<std::size_t>(i)]));
        for (int32_t kind = 0; kind < 2; ++kind) {
            // A copy of the list, so the shuffle does not change the order of the connections in
            // the graph, which is part of what the tests compare.
            std::vector<ProcessingConnection*> connections =
                kind == 0 ? document_.patch().graph().audioConnections()
                          : document_.patch().graph().midiConnections();
            std::shuffle(connections.begin(), connections.end(), random_);
            const int32_t wanted = below(std::min<int32_t>(3, static_cast<int32_t>(connections.size())) + 1);
            for (int32_t i = 0; i < wanted; ++i)
                if (kind == 0)
                    selection.selectAudioConnection(connections[static_cast<std::size_t>(i)]);
                else
                    selection.selectMidiConnection(connections[static_cast<std::size_t>(i)]);
        }
        if (chance(30))
            selection.setCreationPoint(below(400), below(400));
    }

    int32_t anyClass()
    {
        static const char* const classes[] = {"Box11", "Box22", "Box21", "Box44", "Source02", "MGain"};
        // The 6 must match the number of names in the table above, or some would never be chosen
        // or the index would run past the end.
        return builder(classes[below(6)]);
    }

    // Opens no verb itself, so the caller has to. Both ends are drawn independently and may be the
    // same contraption. It gives up quietly when an end has no fitting outlet or inlet, so a call
    // may change nothing.
    void connectSome()
    {
        SignalProcessor* from = anyContraption();
        SignalProcessor* to = anyContraption();
        if (from == nullptr || to == nullptr)
            return;
        ProcessingGraph& graph = document_.patch().graph();
        if (chance(70)) {
            if (from->audioOutletCount() == 0 || to->audioInletCount() == 0)
                return;
            const int32_t outlet = below(from->audioOutletCount());
            const int32_t inlet = below(to->audioInletCount());
            // A pair that is already connected is left alone, so no connection is asked for twice.
            if (graph.findAudioConnection(from, outlet, to, inlet) == nullptr)
                document_.patch().connectAudio(from, outlet, to, inlet);
        } else {
            if (from->midiOutletCount() == 0 || to->midiInletCount() == 0)
                return;
            const int32_t outlet = below(from->midiOutletCount());
            const int32_t inlet = below(to->midiInletCount());
            if (graph.findMidiConnection(from, outlet, to, inlet) == nullptr)
                document_.patch().connectMidi(from, outlet, to, inlet);
        }
    }

    // Lanes that hold doubles with the given property.
    AbstractTimepointList* anyLane(SignalProcessor*& owner, int32_t& property)
    {
        // Sets owner before it returns null, so the caller can tell an empty patch from a
        // parameter without automation. For an MGain the property is not set, and the caller goes
        // on with its own starting value.
        owner = anyContraption();
        if (owner == nullptr || owner->typeName() == std::string("MGain"))
            return nullptr;
        property = below(2);
        ParameterControlSources::TargetSources& target = fixture_target(*owner, property);
        AutomationController* controller = target.automationController();
        return controller != nullptr ? &controller->timepoints() : nullptr;
    }

    ParameterControlSources::TargetSources& fixture_target(SignalProcessor& contraption, int32_t index)
    {
        // The targets have to be made sure of before one is fetched by its index.
        contraption.parameterControlSources().ensurePropertyTargets();
        return contraption.parameterControlSources().propertyTarget(index);
    }

    // Edits a lane if the chosen parameter has one, and otherwise enables its automation, so lanes
    // to edit build up in the course of a run.
    void editLane()
    {
        SignalProcessor* owner = nullptr;
        int32_t property = 0;
        AbstractTimepointList* list = anyLane(owner, property);
        if (owner == nullptr)
            return;
        std::mutex& lock = document_.patch().automationDispatcher().automationLock();
        UndoHistory& history = document_.undoHistory();
        // Without a lane the step is spent on making one, in a verb of its own; a later step may
        // then edit it.
        if (list == nullptr) {
            history.beginVerb("Enable Automation");
            fixture_target(*owner, property).enableAutomation();
            history.endVerb();
            return;
        }
        // From 0 to 0.99 for the amount, and from -60 to 11 for the other property.
        const double value = property == kAmount ? below(100) / 100.0 : below(72) - 60.0;
        history.beginVerb("Edit Lane");
        switch (below(6)) {
        case 0: {
            std::lock_guard guard(lock);
            list->insertPoint(DoublePoint(DoubleTimepoint{static_cast<double>(below(4000)), value}));
            break;
        }
        case 1: {
            std::lock_guard guard(lock);
            // An empty list leaves the verb without a change, and such a verb makes no entry.
            if (list->pointCount() > 0)
                list->deletePoint(below(list->pointCount()), false, 0);
            break;
        }
        case 2: {
            std::lock_guard guard(lock);
            if (list->pointCount() > 0) {
                const int32_t index = below(list->pointCount());
                // Keeps the time of the point and replaces only its value, so the order of the
                // points cannot break.
                list->updatePoint(index, DoublePoint(DoubleTimepoint{list->pointTime(index), value}), false,
                                  0);
            }
            break;
        }
        case 3: {
            // A drag that moves a point to the end.
            std::lock_guard guard(lock);
            const int32_t count = list->pointCount();
            // Point 0 goes to the last index with a time 10 past the last point: if that stands at
            // 1920, the new time is 1930. The time has to agree with the index, so that the list
            // stays in order.
            if (count > 1)
                list->updateAndReorderPoint(0, count - 1,
                                            DoublePoint(DoubleTimepoint{list->lastPointTime() + 10.0, value}),
                                            false, 0);
            break;
        }
        case 4:
            // Takes no lock here, unlike the cases that change the list directly. It works on the
            // lanes as a whole: half the time the first lane moves to the end, otherwise the
            // automation is removed.
            if (chance(50)) {
                document_.automationViews().moveView(0, document_.automationViews().count() - 1);
            } else {
                fixture_target(*owner, property).disableAutomation();
            }
            break;
        default: {
            std::lock_guard guard(lock);
            // Inserts 480 at a place from 0 to 1999, which may lie before, between or after the
            // points.
            list->insertTime(static_cast<double>(below(2000)), 480.0);
            break;
        }
        }
        // Each guard above lives in the block of its case, so the lock is free again when the verb
        // ends.
        history.endVerb();
    }

    // Edits time across all lanes at once. Only the last case opens a verb here; the commands of
    // the selection are called without one.
    void timeEdit()
    {
        AutomationSelection& selection = document_.automationSelection();
        selection.selectAll();
        // Keep the time-signature lane in some runs only.
        if (chance(50) && !selection.channels().empty()) {
            // The memento is a copy, so the last channel can be dropped from it before it is
            // restored. The check above makes sure there is one to drop.
            AutomationSelectionMemento memento = selection.createMemento();
            memento.specs.pop_back();
            selection.restoreMemento(memento);
        }
        // Start is a multiple of 240 from 0 to 1680 and length is 240 to 960, so spans often share
        // their edges with one another and with the point at 480.
        const double start = below(8) * 240.0;
        const double length = (1 + below(4)) * 240.0;
        switch (below(6)) {
        case 0:
            selection.setSpan(start, start + length);
            selection.cut();
            break;
        case 1:
            selection.setSpan(start, start + length);
            selection.copy();
            // An empty span marks the place to paste at. It lies 960 after the start, and the
            // length is at most 960, so it never falls inside the copied part.
            selection.setSpan(start + 960.0, start + 960.0);
            selection.paste();
            break;
        case 2:
            selection.setSpan(start, start + length);
            selection.clear();
            break;
        case 3:
            // Again an empty span, used as the place where the time is inserted.
            selection.setSpan(start, start);
            selection.insertTime(length);
            break;
        case 4:
            selection.setSpan(start, start + length);
            selection.deleteTime();
            break;
        default: {
            // A time signature set on the clock's lane.
            VLPatch& patch = document_.patch();
            TimeSignatureTimepoints& signatures = patch.clock().timeSignatures();
            document_.undoHistory().beginVerb("Time Signature");
            patch.lockPatch();
            // Sets 3/4, 4/4 or 5/4. The patch is locked around the change and unlocked before the
            // verb ends.
            signatures.insertPoint(TimeSignatureTimepoints::TimepointMemento(TimeSignatureTimepoint{
                start + 1.0, patch.timeSignaturePool().timeSignature(3 + below(3), 4)}));
            patch.unlockPatch();
            document_.undoHistory().endVerb();
            break;
        }
        }
    }

    // One random action. The tests depend on it making at most one undo entry, so an action that
    // needs two verbs has to be spread over two steps, as cut and paste are.
    void step()
    {
        PatcherSelection& selection = document_.patcherSelection();
        UndoHistory& history = document_.undoHistory();
        // The chance is drawn only while a paste is due. When it fails, another action runs first
        // and the flag stays set, so pastes also land after unrelated changes.
        if (pasteNext_ && chance(70)) {
            // Lands where the cut left or the copy put the creation point.
            pasteNext_ = false;
            selection.paste();
            return;
        }
        randomSelection();
        // Sixteen equal chances: creating takes two of them, so that patches tend to grow, and the
        // default is the single value 15.
        switch (below(16)) {
        case 0:
        case 1:
            selection.createContraption(anyClass());
            break;
        case 2:
            selection.replaceContraption(anyClass());
            break;
        case 3:
            selection.substituteContraption(anyClass());
            break;
        case 4:
            selection.insertContraptionAbove(anyClass());
            break;
        case 5:
            selection.insertContraptionBelow(anyClass());
            break;
        case 6:
            selection.insertContraptionIntoConnections(anyClass());
            break;
        case 7:
            selection.swapContraptions();
            break;
        case 8:
            selection.swapConnections();
            break;
        case 9:
            selection.bypass();
            break;
        case 10:
            // Cut or copy, and paste in the next steps (one verb a step).
            if (chance(50))
                selection.cut();
            else
                selection.copy();
            // Set for a copy as well as for a cut, even if nothing was selected; the paste then
            // has to cope with that.
            pasteNext_ = true;
            break;
        case 11:
            selection.clear();
            break;
        case 12:
            history.beginVerb("Connect");
            // Up to three connections in one verb, so this gives an entry with several commands, a
            // single one or no entry at all.
            for (int i = 0; i < 3; ++i)
                connectSome();
            history.endVerb();
            break;
        case 13:
            editLane();
            break;
        case 14:
            timeEdit();
            break;
        default:
            if (SignalProcessor* contraption = anyContraption()) {
                history.beginVerb("Move");
                // Between -25 and 24 each way. Both may be 0, which asks for a move that changes
                // nothing.
                document_.contraptionViews()
                    .viewOf(contraption)
                    ->movePatcherLocation(below(50) - 25, below(50) - 25);
                history.endVerb();
            }
            break;
        }
    }

private:
    // Set by a cut or copy and cleared by the paste that follows, perhaps several steps later.
    bool pasteNext_ = false;
    EditingFixture& fixture_;
    VLDocument& document_;
    std::mt19937 random_;
};

// Where two texts part: the first differing lines with a little context.
std::string firstDifference(const std::string& expected, const std::string& actual)
{
    std::istringstream a(expected);
    std::istringstream b(actual);
    std::string lineA;
    std::string lineB;
    std::string previous;
    for (int number = 1;; ++number) {
        // Both texts are read in each round, even when one has ended, so the two line numbers stay
        // together.
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        // A missing newline at the very end is not noticed, so this can say "equal" for texts that
        // differ in just that. It only explains a failure; the comparison itself is made by the
        // caller.
        if (!moreA && !moreB)
            return "equal";
        if (lineA != lineB || moreA != moreB)
            return "line " + std::to_string(number) + " after [" + previous + "]\n expected [" + lineA +
                   "]\n actual   [" + lineB + "]";
        previous = lineA;
    }
}

// The parameter is the seed of the run.
class RandomUndoTest : public EditingFixture, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(RandomUndoTest, UndoAllGivesBackTheStartAndRedoAllTheEndByteForByte)
{
    // A start that is not empty: contraptions, connections, a lane.
    SignalProcessor* a = make("Box22", 10, 10);
    SignalProcessor* b = make("Box44", 60, 120);
    SignalProcessor* c = make("Box21", 200, 40);
    audio(a, 0, b, 0);
    audio(b, 1, c, 1);
    midi(a, 0, b, 1);
    target(*b, kLevel).enableAutomation();
    insertDoublePoint(lane(*b, kLevel), automationLock(document_), 480.0, -12.0);
    insertDoublePoint(lane(*b, kLevel), automationLock(document_), 1920.0, 6.0);
    // All of the start is made outside any verb, so undoing the last entry must lead back to
    // exactly this text and not to an empty document.
    const std::string start = text();

    RandomEditor editor(*this, document_, GetParam());
    // The text before each entry, to tell which undo parts from it.
    std::vector<std::string> texts;
    for (int step = 0; step < 60; ++step) {
        // Taken before the step but kept only if the step made an entry, so texts[i] is the text
        // that undoing entry i must give back.
        const std::string before = text();
        const std::size_t entries = history().undoStackSize();
        editor.step();
        if (history().undoStackSize() > entries)
            texts.push_back(before);
    }
    const std::string end = text();
    const std::size_t entries = history().undoStackSize();
    // Guards against a run in which nearly every step did nothing and the test would prove little.
    EXPECT_GT(entries, 10u);
    // Fails if a step made more than one entry, since only one text is kept for each step. The
    // indexing below needs the two to match.
    ASSERT_EQ(texts.size(), entries);

    while (history().undoStackSize() > 0) {
        // Read before the undo, which takes the entry off this stack.
        const std::string verb = history().undoVerbName();
        ASSERT_TRUE(history().undo())
            << "undo of " << verb << " with " << history().undoStackSize() << " left";
        const std::string undone = text();
        // After the undo the stack size is the index of the entry just undone: with 30 entries the
        // first undo leaves 29, and texts[29] is the text before the last entry. Stopping at the
        // first mismatch names the verb at fault, not a later one that merely suffers from it.
        ASSERT_EQ(undone, texts[history().undoStackSize()])
            << "undo of " << verb << " with " << history().undoStackSize()
            << " left: " << firstDifference(texts[history().undoStackSize()], undone);
    }
    const std::string undone = text();
    EXPECT_EQ(undone, start) << firstDifference(start, undone);
    while (history().redoStackSize() > 0) {
        const std::string verb = history().redoVerbName();
        ASSERT_TRUE(history().redo())
            << "redo of " << verb << " with " << history().redoStackSize() << " left";
    }
    const std::string redone = text();
    // The redos are compared only at the end; the other random test checks the redo of each verb
    // by itself.
    EXPECT_EQ(redone, end) << firstDifference(end, redone);
    // Redoing must put back every entry, neither merging any nor recording new ones.
    EXPECT_EQ(history().undoStackSize(), entries);
}

TEST_P(RandomUndoTest, EachVerbUndoesAndRedoesAsOneStep)
{
    SignalProcessor* a = make("Box22", 10, 10);
    SignalProcessor* b = make("Box44", 60, 120);
    audio(a, 0, b, 0);
    target(*b, kLevel).enableAutomation();
    insertDoublePoint(lane(*b, kLevel), automationLock(document_), 480.0, -12.0);
    // The offset gives this test other choices than the one above has for the same parameter.
    RandomEditor editor(*this, document_, GetParam() + 1000);
    for (int step = 0; step < 40; ++step) {
        const std::string before = text();
        const std::size_t entries = history().undoStackSize();
        editor.step();
        if (history().undoStackSize() == entries) {
            // No entry must mean no change: a change that slipped past the history could never be
            // undone. Copying ends here, as does any verb that found nothing to do.
            EXPECT_EQ(text(), before) << "step " << step << ": a change without an entry";
            continue;
        }
        // The step must come out as a single entry, however many commands it holds.
        ASSERT_EQ(history().undoStackSize(), entries + 1) << "step " << step;
        const std::string verb = history().undoVerbName();
        const std::string after = text();
        ASSERT_TRUE(history().undo()) << verb;
        const std::string undone = text();
        ASSERT_EQ(undone, before) << "step " << step << ", " << verb << ": "
                                  << firstDifference(before, undone);
        // Ends in the state after the step, so the run goes on as if nothing had been undone, but
        // on contraptions and lanes that the undo and redo may have rebuilt. Later steps thereby
        // test those as well.
        ASSERT_TRUE(history().redo()) << verb;
        const std::string redone = text();
        ASSERT_EQ(redone, after) << "step " << step << ", " << verb << ": " << firstDifference(after, redone);
    }
}

// Both tests above run once for each seed, so these eight give sixteen runs. A seed that once
// showed a failure can be added here to keep its run.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomUndoTest, ::testing::Values(1u, 2u, 3u, 7u, 11u, 42u, 1234u, 98765u));

} // namespace
} // namespace editingtest
