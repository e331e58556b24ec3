// The patch model on a real document: edits from the scene become named
// undo verbs that undo and redo back into the scene, the document's own
// changes reach the scene, and the model's answers to the items.

#include "PatcherTestSupport.h"

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/PatchCore/ContraptionXml.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <QtCore/QCoreApplication>

#include <fstream>
#include <sstream>

namespace patchertest {
namespace {

// The tests feed edits in by two routes: straight into model_->applyEdits, or through
// scene_.applyEdit after building the items in the scene as a gesture would. They then compare
// what the history, the selection and the recorded reports say, and expectSceneMirrorsPatch checks
// scene against patch.
class PatchModelTest : public PatcherDocumentFixture
{
protected:
    // Counts over everything recorded so far, so a test that wants the reports of one gesture
    // clears them first.
    int reportsOfKind(int kind)
    {
        return static_cast<int>(std::count_if(recorder_.observer().reports.begin(),
                                              recorder_.observer().reports.end(),
                                              [kind](const PatchEdit& edit) { return edit.kind == kind; }));
    }
    // A connection drag from an outlet to an inlet, as the drag builds it.
    ConnectionRecord connectByDrag(SignalProcessor* from, int outlet, SignalProcessor* to, int inlet,
                                   int type)
    {
        // The item exists in the scene before the model hears of the connection. Its record
        // carries it into the edit.
        PatcherConnection* item =
            type == AUDIO_PORT ? scene_.createAudioConnection(node(from), node(to), outlet, inlet, nullptr)
                               : scene_.createMidiConnection(node(from), node(to), outlet, inlet, nullptr);
        PatchEdit edit;
        edit.kind = 3;
        edit.connectionsToCreate.push_back(item->connectionRecord());
        scene_.applyEdit(edit);
        // The answer is read from the edit, into which the result is written: modelConnection is
        // set for a connection that was made and null for a refused one. The item itself must not
        // be read here, since a refusal removes it from the scene.
        return edit.connectionsToCreate.front();
    }
    // The writer and then the stream are destroyed on return, so the file is flushed and closed by
    // the time the caller hands its path to another program.
    std::string writeElement(SignalProcessor& contraption, const std::string& file)
    {
        const std::string path = folder_.file(file);
        std::ofstream stream(path, std::ios::binary);
        OStreamXmlWriter writer(stream, true);
        writeContraptionSelectionXml(contraption, writer);
        return path;
    }
};

TEST(PatchModelVerbs, EachKindOpensItsVerb)
{
    // Only kinds 1 to 10 have a verb, and 3, 8 and 9 share one. The rows -1, 0, 11 and 1000 check
    // that a kind outside the range gives an empty name.
    const std::pair<int, const char*> table[] = {
        {-1, ""},
        {0, ""},
        {1, "Patcher Operation"},
        {2, "Move"},
        {3, "Connect"},
        {4, "Reconnect"},
        {5, "Create Contraption"},
        {6, "Delete Contraption"},
        {7, "Insert"},
        {8, "Connect"},
        {9, "Connect"},
        {10, "Duplicate Contraption"},
        {11, ""},
        {1000, ""},
    };
    for (const auto& [kind, verb] : table)
        EXPECT_EQ(VLPatchModel::verbNameForKind(kind), verb) << kind;
}

TEST_F(PatchModelTest, ASelectionOnlyEditLeavesNoUndoEntryAndEveryOtherKindNamesItsEntry)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    // No kind is set, so the edit holds nothing but a selection. It must still reach the
    // document's selection, just without an undo entry.
    PatchEdit selectOnly;
    selectOnly.selectionMode = 2;
    selectOnly.nodesToSelect.push_back(ref(a));
    model_->applyEdits(selectOnly);
    EXPECT_TRUE(selection().isContraptionSelected(view(a)));
    EXPECT_EQ(history().undoStackSize(), 0u);

    // An empty edit of any kind changes nothing and records nothing either.
    for (int kind = 0; kind <= 11; ++kind) {
        PatchEdit empty;
        empty.kind = kind;
        model_->applyEdits(empty);
    }
    EXPECT_EQ(history().undoStackSize(), 0u);
    EXPECT_FALSE(history().isVerbOpen());

    for (const int kind : {1, 2, 7, 10}) {
        PatchEdit move;
        move.kind = kind;
        // The x differs each round (10, 20, 70, 100), so each move is a real change. A move to the
        // node's present place would record nothing, and the name check below would read an older
        // entry.
        move.nodeMoves.push_back(NodeMove{ref(a), 10 * kind, 5});
        model_->applyEdits(move);
        ASSERT_GT(history().undoStackSize(), 0u);
        EXPECT_EQ(history().undoVerbName(), VLPatchModel::verbNameForKind(kind));
    }
}

TEST_F(PatchModelTest, ApplyEditsInsideTheObserversNotificationDoesNothing)
{
    int attempts = 0;
    // The callback plays an observer that tries to edit the patch while a change is still being
    // reported. If the edit got through, the nodes would land at 999 and a Move would appear in
    // the history.
    recorder_.observer().duringReport = [&](PatchEdit&) {
        ++attempts;
        PatchEdit move;
        move.kind = 2;
        for (const ProcessingNode* each : graph().nodes())
            move.nodeMoves.push_back(NodeMove{ref(each->contraption()), 999, 999});
        move.selectionMode = 1;
        model_->applyEdits(move);
    };
    SignalProcessor* a = make("PtBox11", 10, 20);
    SignalProcessor* b = make("PtBox22", 30, 40);
    patch().connectAudio(a, 0, b, 1);
    // One report for each of the two contraptions and one for the connection: 2 + 1 = 3. This also
    // proves that the callback ran, without which the checks below would mean nothing.
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(view(a)->patcherX(), 10);
    EXPECT_EQ(view(b)->patcherY(), 40);
    EXPECT_EQ(history().undoStackSize(), 0u);
    // The callback refers to the local attempts, so it must be removed before the test body ends
    // and a later report could call it.
    recorder_.observer().duringReport = nullptr;
    expectSceneMirrorsPatch("after");
}

TEST_F(PatchModelTest, DeletingThroughApplyEditsIsNotReportedBackButClearReportsEverything)
{
    SignalProcessor* a = make("PtSource", 0, 0);
    SignalProcessor* b = make("PtBox22", 0, 100);
    SignalProcessor* c = make("PtSink", 0, 200);
    // The chain is a to b by audio, then b to c by both audio and MIDI. This connection is kept by
    // pointer because its item is looked up through it for the deletion.
    ProcessingConnection* ab = patch().connectAudio(a, 1, b, 0);
    patch().connectAudio(b, 0, c, 2);
    patch().connectMidi(b, 0, c, 0);
    scene_.selectOnlyNode(node(a));
    expectSceneMirrorsPatch("made");

    // The gesture lists the node with its connection and removes its items
    // itself.
    reports().clear();
    PatchEdit remove;
    remove.kind = 6;
    remove.connectionsToDelete.push_back(scene_.findConnectionByModel(ab)->connectionRecord());
    remove.nodesToDelete.push_back(ref(a));
    // Fetched before the edit, because the item is looked up through a contraption that the edit
    // takes out of the patch.
    PatcherNode* gone = node(a);
    scene_.applyEdit(remove);
    EXPECT_EQ(reportsOfKind(6), 0);
    EXPECT_EQ(history().undoVerbName(), "Delete Contraption");
    EXPECT_EQ(selection().selectedContraptionCount(), 0);
    // The test plays the gesture's part here: the item has to leave the scene before scene and
    // patch are compared.
    gone->hide();
    scene_.deleteItemLater(gone);
    expectSceneMirrorsPatch("deleted through applyEdits");

    // Clear: one report for the contraption and one for each connection.
    scene_.selectOnlyNode(node(b));
    reports().clear();
    model_->deleteSelection();
    EXPECT_EQ(history().undoVerbName(), "Clear");
    // The connection from a went with the first deletion, so b still has one audio and one MIDI
    // connection: 1 node + 2 connections = 3 reports.
    EXPECT_EQ(reportsOfKind(6), 3);
    int nodeReports = 0;
    int connectionReports = 0;
    // Adds up what the reports hold, since the count of three alone would not show how nodes and
    // connections are spread over them.
    for (const PatchEdit& report : reports()) {
        if (report.kind != 6)
            continue;
        nodeReports += static_cast<int>(report.nodesToDelete.size());
        connectionReports += static_cast<int>(report.connectionsToDelete.size());
    }
    EXPECT_EQ(nodeReports, 1);
    EXPECT_EQ(connectionReports, 2);
    expectSceneMirrorsPatch("cleared");

    // Both verbs undo into the scene.
    ASSERT_TRUE(history().undo());
    expectSceneMirrorsPatch("clear undone");
    // Undo runs newest first: the Clear brings back b with its two connections, then this one
    // brings back a and its connection. That gives three nodes and two audio connections again.
    ASSERT_TRUE(history().undo());
    expectSceneMirrorsPatch("delete undone");
    EXPECT_EQ(graph().nodes().size(), 3u);
    EXPECT_EQ(graph().audioConnections().size(), 2u);
}

TEST_F(PatchModelTest, CreatingFromThePaletteFillsTheRecordAndIsNotReportedBack)
{
    // This one takes the suffix _1, so the dropped contraption has to be named PtBox22_2.
    make("PtBox22", 0, 0);
    reports().clear();
    const NodeRecord made = dropFromPalette("PtBox22", 120, 80);
    EXPECT_TRUE(made.created);
    ASSERT_NE(made.modelNode, nullptr);
    auto* madeView = static_cast<ContraptionView*>(made.modelNode);
    EXPECT_EQ(made.name, "PtBox22_2");
    EXPECT_EQ(madeView->contraption().name(), "PtBox22_2");
    // The port counts come back in the record, filled from the contraption that was made: two
    // audio and one MIDI port in each direction.
    EXPECT_EQ(made.audioInletCount, 2);
    EXPECT_EQ(made.audioOutletCount, 2);
    EXPECT_EQ(made.midiInletCount, 1);
    EXPECT_EQ(made.midiOutletCount, 1);
    // The new view must point at the very item the drop made. A second item for the same
    // contraption would break the pairing of scene and patch.
    EXPECT_EQ(madeView->patcherNode(), made.viewNode);
    EXPECT_EQ(madeView->patcherX(), 120);
    EXPECT_EQ(madeView->patcherY(), 80);
    // The scene already holds the item, so a creation report here would announce the same node
    // twice.
    EXPECT_EQ(reportsOfKind(5), 0);
    EXPECT_EQ(history().undoVerbName(), "Create Contraption");
    EXPECT_TRUE(selection().isContraptionSelected(madeView));
    expectSceneMirrorsPatch("created");
    ASSERT_TRUE(history().undo());
    expectSceneMirrorsPatch("undone");
    // From here only the mirror check is used. The undo took the contraption out of the patch, so
    // madeView is not read again.
    ASSERT_TRUE(history().redo());
    expectSceneMirrorsPatch("redone");
}

TEST_F(PatchModelTest, OnePerPatchAndVanishedClassesAreNotCloned)
{
    SignalProcessor* out = make("SoundOut", 0, 0);
    SignalProcessor* box = make("PtBox11", 0, 100);
    EXPECT_FALSE(model_->canCloneNode(ref(out)));
    EXPECT_TRUE(model_->canCloneNode(ref(box)));
    // An empty reference must simply be answered with false.
    EXPECT_FALSE(model_->canCloneNode(NodeRef{}));

    // A class gone after a rescan, as a removed plug-in's.
    auto registration = std::make_unique<ContraptionRegistration<PinBoxSP<1, 0, 0, 0>>>(
        "PatcherTest.PtVanishing", ContraptionPinCounts{1, 0, 0, 0});
    SignalProcessor* vanishing = make("PtVanishing", 0, 200);
    EXPECT_TRUE(model_->canCloneNode(ref(vanishing)));
    registration.reset();
    // The contraption is the same as two lines above and still exists. The answer changes because
    // a clone needs the class to be registered.
    EXPECT_FALSE(model_->canCloneNode(ref(vanishing)));

    // A palette drop of a second sound output is not made either.
    reports().clear();
    const NodeRecord second = dropFromPalette("SoundOut", 50, 50);
    EXPECT_FALSE(second.created);
    EXPECT_EQ(second.modelNode, nullptr);
    // Contraptions made directly with make() leave no undo entry, so any entry here could only
    // come from the refused drop.
    EXPECT_EQ(history().undoStackSize(), 0u);
    expectSceneMirrorsPatch("refused");
}

TEST_F(PatchModelTest, AConstructionThatThrowsComesBackNotCreatedAndTheNextVerbWorks)
{
    SignalProcessor* target = make("PtBox11", 0, 200);
    // The failed node's connection is skipped too, and both items go.
    panel_.dragCreating = true;
    // The dragged class comes from the panel, not from the edit, so both panel fields are set
    // before the edit and dragCreating is switched off after it.
    panel_.dragIndex = builder("PtThrows");
    PatcherNode* dropped = scene_.createNode(0, 0, "Throws", 1, 1, 0, 0, nullptr);
    dropped->show();
    PatcherConnection* pending = scene_.createAudioConnection(dropped, node(target), 0, 0, nullptr);
    PatchEdit edit;
    edit.kind = 8;
    edit.nodesToCreate.push_back(dropped->nodeRecord());
    edit.connectionsToCreate.push_back(pending->connectionRecord());
    edit.selectionMode = 2;
    // The new node has no model handle yet, so the selection names it by its scene item alone.
    // When the construction fails, this entry refers to a node that was not made.
    edit.nodesToSelect.push_back(NodeRef{nullptr, dropped});
    edit.connectionsToSelect.push_back(pending->connectionRecord());
    scene_.applyEdit(edit);
    panel_.dragCreating = false;
    // Only the edit's records are read from here on. The items dropped and pending leave the scene
    // with the failure and must not be touched.
    EXPECT_FALSE(edit.nodesToCreate.front().created);
    EXPECT_EQ(edit.nodesToCreate.front().modelNode, nullptr);
    EXPECT_EQ(edit.connectionsToCreate.front().modelConnection, nullptr);
    // The exception must not leave the verb open, or the next edit would fall into it. The drop
    // below checks this by getting an entry under its own name.
    EXPECT_FALSE(history().isVerbOpen());
    EXPECT_EQ(history().undoStackSize(), 0u);
    expectSceneMirrorsPatch("refused");

    const NodeRecord next = dropFromPalette("PtBox11", 40, 40);
    EXPECT_TRUE(next.created);
    EXPECT_EQ(history().undoVerbName(), "Create Contraption");
    expectSceneMirrorsPatch("next");
}

TEST_F(PatchModelTest, ConnectionsMadeByDragsAndTheOnesTheGraphAlreadyHas)
{
    SignalProcessor* a = make("PtSource", 0, 0);
    SignalProcessor* b = make("PtBox22", 0, 100);
    const ConnectionRecord audio = connectByDrag(a, 1, b, 0, AUDIO_PORT);
    ASSERT_NE(audio.modelConnection, nullptr);
    EXPECT_EQ(history().undoVerbName(), "Connect");
    // Joins the same two nodes by the same inlet number as the audio connection, yet counts as a
    // separate connection because its type differs.
    const ConnectionRecord midi = connectByDrag(a, 0, b, 0, MIDI_PORT);
    ASSERT_NE(midi.modelConnection, nullptr);
    EXPECT_EQ(graph().midiConnections().size(), 1u);
    expectSceneMirrorsPatch("connected");
    // The same connection again: not made, and its item goes.
    const std::size_t entries = history().undoStackSize();
    // Same outlet, inlet and type as the first drag. A refused connection must add no entry, so
    // the stack size stays where it was.
    const ConnectionRecord again = connectByDrag(a, 1, b, 0, AUDIO_PORT);
    EXPECT_EQ(again.modelConnection, nullptr);
    EXPECT_EQ(graph().audioConnections().size(), 1u);
    EXPECT_EQ(history().undoStackSize(), entries);
    expectSceneMirrorsPatch("repeated");
}

TEST_F(PatchModelTest, TwoNodesMovedMakeOneMoveAndNoMoveReports)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    SignalProcessor* b = make("PtBox11", 50, 0);
    // Reset after the contraptions are made, so that only the moves of this gesture and its undo
    // are counted.
    recorder_.observer().moves = 0;
    // The items are put in their new places first, as a finished drag leaves them. The edit then
    // only tells the model where they are.
    node(a)->setPos(10, 20);
    node(b)->setPos(60, 70);
    PatchEdit edit;
    edit.kind = 2;
    edit.nodeMoves.push_back(NodeMove{ref(a), 10, 20});
    edit.nodeMoves.push_back(NodeMove{ref(b), 60, 70});
    scene_.applyEdit(edit);
    // The scene moved the items itself, so nothing is reported back to it. Both moves share one
    // verb and give one undo entry.
    EXPECT_EQ(recorder_.observer().moves, 0);
    EXPECT_EQ(history().undoStackSize(), 1u);
    EXPECT_EQ(history().undoVerbName(), "Move");
    EXPECT_EQ(view(b)->patcherX(), 60);
    EXPECT_EQ(view(b)->patcherY(), 70);
    expectSceneMirrorsPatch("moved");
    // The undo moves both back in the scene, each through a report.
    ASSERT_TRUE(history().undo());
    // On undo the scene does not know the old places, so it needs a report for each of the two
    // nodes.
    EXPECT_EQ(recorder_.observer().moves, 2);
    EXPECT_EQ(node(a)->pos(), QPointF(0, 0));
    expectSceneMirrorsPatch("undone");
    // A move to where the node already is records nothing, and so keeps
    // the redo.
    PatchEdit still;
    still.kind = 2;
    // After the undo a is back at (0, 0), so this asks for a move from (0, 0) to (0, 0). A
    // recorded edit would have thrown away the redo that the last check expects.
    still.nodeMoves.push_back(NodeMove{ref(a), view(a)->patcherX(), view(a)->patcherY()});
    scene_.applyEdit(still);
    EXPECT_EQ(history().undoStackSize(), 0u);
    EXPECT_EQ(history().redoStackSize(), 1u);
}

TEST_F(PatchModelTest, AnUndosSelectionReachesTheSceneAsAReplacement)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    SignalProcessor* b = make("PtBox11", 50, 0);
    ProcessingConnection* ab = patch().connectAudio(a, 0, b, 0);
    // Node and connection are both selected before the bypass, so the undo has a selection of each
    // sort to restore.
    scene_.selectOnlyNode(node(a));
    scene_.selectConnection(scene_.findConnectionByModel(ab));
    // The selection's own verb deselects and changes the patch.
    selection().bypass();
    ASSERT_EQ(history().undoVerbName(), "Bypass");
    expectSceneMirrorsPatch("bypassed");
    reports().clear();
    ASSERT_TRUE(history().undo());
    // Searches from the end, because an undo may send several reports and the last one of kind 0
    // leaves the scene with its final selection.
    const auto selectionReport = std::find_if(reports().rbegin(), reports().rend(),
                                              [](const PatchEdit& edit) { return edit.kind == 0; });
    ASSERT_NE(selectionReport, reports().rend());
    EXPECT_EQ(selectionReport->selectionMode, 2);
    std::vector<void*> listed;
    for (const NodeRef& each : selectionReport->nodesToSelect)
        listed.push_back(each.modelNode);
    std::vector<void*> selected(selection().selectedContraptions().begin(),
                                selection().selectedContraptions().end());
    // Comparing the vectors checks the order as well as the members.
    EXPECT_EQ(listed, selected);
    // The report keeps audio and MIDI connections in one list, so its size is compared with the
    // sum of the two counts.
    EXPECT_EQ(selectionReport->connectionsToSelect.size(),
              static_cast<std::size_t>(selection().selectedAudioConnectionCount() +
                                       selection().selectedMidiConnectionCount()));
    expectSceneMirrorsPatch("undone");
}

TEST_F(PatchModelTest, RenamesAreCheckedAndRefusalsShownThroughTheMessageBox)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    make("PtBox22", 0, 100);
    // A null message marks a row that must show no message box.
    struct Row
    {
        QString name;
        bool accepted;
        const char* message;
    };
    // The first row is the contraption's own name: accepted, but nothing changes and no entry is
    // made. The others break a rule each: a space, no characters, a letter outside a-z, and a name
    // that another contraption has.
    const Row table[] = {
        {"PtBox11_1", true, nullptr},
        {"Two words", false, VLPatchModel::kInvalidNameText},
        {"", false, VLPatchModel::kInvalidNameText},
        {QString::fromUtf8("Caf\xc3\xa9"), false, VLPatchModel::kInvalidNameText},
        {"PtBox22_1", false, VLPatchModel::kNameExistsText},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name.toStdString());
        // Cleared for each row, so a size of 1 below means exactly one message for this refusal.
        shown_.clear();
        EXPECT_EQ(model_->renameContraption(ref(a), row.name), row.accepted);
        EXPECT_EQ(a->name(), "PtBox11_1");
        EXPECT_EQ(history().undoStackSize(), 0u);
        if (row.message == nullptr) {
            EXPECT_TRUE(shown_.empty());
        } else {
            ASSERT_EQ(shown_.size(), 1u);
            EXPECT_EQ(shown_.front().title, "Velmora");
            EXPECT_EQ(shown_.front().text.toStdString(), row.message);
        }
    }
    EXPECT_NE(std::string(VLPatchModel::kInvalidNameText).find(".\r\nOnly letters"), std::string::npos);

    EXPECT_TRUE(model_->renameContraption(ref(a), "Lead_Voice"));
    EXPECT_EQ(a->name(), "Lead_Voice");
    EXPECT_EQ(history().undoVerbName(), "Rename");
    EXPECT_EQ(recorder_.observer().renames.back(), "Lead_Voice");
    expectSceneMirrorsPatch("renamed");
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(a->name(), "PtBox11_1");
    expectSceneMirrorsPatch("undone");
}

TEST_F(PatchModelTest, PortToolTipsNameTheClassOnceTheNameNoLongerDoes)
{
    // Takes the name Flanger_1, so the second one is Flanger_2 and its name still tells the class.
    make("Flanger", 0, 0);
    SignalProcessor* flanger = make("Flanger", 0, 100);
    ASSERT_EQ(flanger->name(), "Flanger_2");
    PortRef inlet{ref(flanger), AUDIO_PORT, INLET_PORT, 0};
    PortRef outlet{ref(flanger), AUDIO_PORT, OUTLET_PORT, 0};
    const QString inletName = QString::fromStdString(flanger->audioInletName(0));
    const QString outletName = QString::fromStdString(flanger->audioOutletName(0));
    // With an empty port name the comparison below would also hold for a tool tip that says
    // nothing.
    ASSERT_FALSE(inletName.isEmpty());
    EXPECT_EQ(model_->portToolTipText(inlet), inletName);
    EXPECT_EQ(model_->portToolTipText(outlet), outletName);
    ASSERT_TRUE(model_->renameContraption(ref(flanger), "Vox"));
    // Vox no longer shows what the contraption is, so the class name now comes before the port
    // name.
    EXPECT_EQ(model_->portToolTipText(inlet), "Flanger: " + inletName);
    // A port the contraption does not have, and no model handle: nothing.
    EXPECT_EQ(model_->portToolTipText(PortRef{ref(flanger), MIDI_PORT, INLET_PORT, 0}), "");
    EXPECT_EQ(model_->portToolTipText(PortRef{NodeRef{}, AUDIO_PORT, INLET_PORT, 0}), "");
    // With the panel's port information switched off, the same two ports that answered above must
    // give empty text.
    panel_.ioInfoShown = false;
    EXPECT_EQ(model_->portToolTipText(inlet), "");
    EXPECT_EQ(model_->portToolTipText(outlet), "");
}

TEST_F(PatchModelTest, ADuplicatesElementEqualsItsSourcesButForTheName)
{
    SignalProcessor* source = make("PtBox22", 0, 0);
    SignalProcessor* target = make("PtBox11", 0, 200);
    // The cast relies on PtBox22 being registered as this pin box type. The two values give the
    // duplicate some state to carry over, which is checked directly and again in the written
    // elements.
    auto& box = static_cast<PinBoxSP<2, 2, 1, 1>&>(*source);
    box.amount_.setValue(0.75);
    box.level_.setValue(-12.5);
    ProcessingConnection* link = patch().connectAudio(source, 1, target, 0);
    scene_.selectOnlyNode(node(source));
    scene_.selectConnection(scene_.findConnectionByModel(link));
    // Taken with the node and connection already selected, so the text after the undo is compared
    // with the document as it stood just before the duplication.
    const std::string before = text();

    // The duplicating drag: a placeholder copy with the selected connection
    // copied onto it.
    ASSERT_TRUE(model_->canCloneNode(ref(source)));
    PatcherNode* copy = scene_.createNode(30, 40, node(source)->labelText(), 2, 2, 1, 1, nullptr);
    copy->setState(PatcherNode::NodePlaceholder);
    copy->show();
    PatcherConnection* copiedLink = scene_.createAudioConnection(copy, node(target), 1, 0, nullptr);
    PatchEdit edit;
    edit.kind = 10;
    NodeRecord record = copy->nodeRecord();
    // With an empty name the duplicate gets the next free one, PtBox22_2. The source reference
    // tells the model to copy that contraption instead of making a new one of a dragged class.
    record.name.clear();
    record.cloneSourceSpec = ref(source);
    edit.nodesToCreate.push_back(record);
    edit.connectionsToCreate.push_back(copiedLink->connectionRecord());
    edit.selectionMode = 2;
    edit.nodesToSelect.push_back(NodeRef{nullptr, copy});
    edit.connectionsToSelect.push_back(copiedLink->connectionRecord());
    scene_.applyEdit(edit);
    ASSERT_TRUE(edit.nodesToCreate.front().created);
    // The gesture ends here: the placeholder becomes an ordinary node, and it is this same item
    // that now stands for the duplicate.
    copy->setState(PatcherNode::NodeNormal);
    scene_.selectOnlyNode(copy);
    scene_.selectConnection(copiedLink);
    EXPECT_EQ(history().undoVerbName(), "Duplicate Contraption");
    auto* duplicate = &static_cast<ContraptionView*>(edit.nodesToCreate.front().modelNode)->contraption();
    EXPECT_EQ(duplicate->name(), "PtBox22_2");
    EXPECT_EQ(copy->labelText(), "PtBox22_2");
    using Box22 = PinBoxSP<2, 2, 1, 1>;
    EXPECT_DOUBLE_EQ(static_cast<Box22&>(*duplicate).amount_.value(), 0.75);
    EXPECT_NE(graph().findAudioConnection(duplicate, 1, target, 0), nullptr);
    // The pools were published for the copy only.
    EXPECT_EQ(TimeSignaturePool::persistenceInstance_, nullptr);
    EXPECT_EQ(RhythmicUnitPool::persistenceInstance_, nullptr);
    expectSceneMirrorsPatch("duplicated");

    const std::string sourceFile = writeElement(*source, "source.xml");
    const std::string duplicateFile = writeElement(*duplicate, "duplicate.xml");
    EXPECT_EQ(documenttest::xmllintStatus(sourceFile), 0);
    EXPECT_EQ(documenttest::xmllintStatus(duplicateFile), 0);
    const std::string script = testsupport::testSourceFile("Qt/Patcher", "duplicate_equals_source.py");
    // The script must find the two elements equal and then print both names, the one thing in
    // which they may differ. The quotes keep paths with spaces whole.
    EXPECT_EQ(testsupport::runPythonPeer("'" + script + "' '" + sourceFile + "' '" + duplicateFile + "'"),
              "equal\nPtBox22_1\nPtBox22_2\n");

    ASSERT_TRUE(history().undo());
    expectSceneMirrorsPatch("undone");
    EXPECT_EQ(text(), before);
}

TEST_F(PatchModelTest, TheItemsRequestsReachThePanel)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    EXPECT_EQ(model_->execNodeContextMenu(QPoint(1, 2), QPointF(3, 4), ref(a)), nullptr);
    EXPECT_EQ(panel_.lastNode, ref(a));
    model_->execConnectionContextMenu(QPoint(), QPointF(5, 6), ConnectionRecord{});
    model_->execBackgroundContextMenu(QPoint(), QPointF(7, 8));
    // The panel keeps only the latest position, so (7, 8) has replaced the (5, 6) of the
    // connection menu.
    EXPECT_EQ(panel_.lastScenePos, QPointF(7, 8));
    model_->showSelectedEditors(ref(a));
    // The editors open from the event loop, not inside the click.
    EXPECT_EQ(panel_.calls, (std::vector<std::string>{"node-menu", "connection-menu", "background-menu"}));
    // Runs what showSelectedEditors left in the event queue. The list just above, without the
    // editors, shows that nothing was opened during the call.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel_.calls.back(), "show-editors");

    EXPECT_TRUE(model_->isValidNameCharacter('_'));
    EXPECT_TRUE(model_->isValidNameCharacter('Z'));
    EXPECT_FALSE(model_->isValidNameCharacter(' '));
    EXPECT_FALSE(model_->isValidNameCharacter('-'));
    EXPECT_EQ(model_->nameRulesText(),
              "Names may only contain letters (a-z, A-Z), numbers (0-9), and underscores (_).");
}

TEST_F(PatchModelTest, ALoadedDocumentIsShownFromTheTopLeft)
{
    // The nodes lie far apart and on both sides of the origin, so the scene has to be fitted
    // around them to contain them all.
    SignalProcessor* a = make("PtSource", -300, -200);
    SignalProcessor* b = make("PtSink", 900, 700);
    patch().connectAudio(a, 0, b, 0);
    const std::string path = folder_.file("loaded.vlh");
    document_.setFilePath(documenttest::nativePath(path));
    ASSERT_TRUE(document_.save());

    QScrollBar vertical;
    QScrollBar horizontal;
    vertical.setRange(-50, 50);
    horizontal.setRange(-70, 70);
    // Both values start away from their minimum, so reaching -50 and -70 shows that the load moved
    // the bars. The minimum is negative, which also rules out a plain reset to zero.
    vertical.setValue(30);
    horizontal.setValue(40);
    panel_.vertical = &vertical;
    panel_.horizontal = &horizontal;
    bool discarded = false;
    ASSERT_TRUE(document_.load(documenttest::nativePath(path), discarded));
    EXPECT_EQ(vertical.value(), -50);
    EXPECT_EQ(horizontal.value(), -70);
    ASSERT_FALSE(panel_.calls.empty());
    // The panel hears of the scrolling last, after anything else the load makes it do.
    EXPECT_EQ(panel_.calls.back(), "scrolled");
    // The scene shows the loaded patch, aligned around its nodes.
    expectSceneMirrorsPatch("loaded");
    EXPECT_TRUE(scene_.sceneRect().contains(scene_.nodesBoundingRect()));
    // The scroll bars are locals of this test, so the panel must let go of them before they are
    // destroyed.
    panel_.vertical = nullptr;
    panel_.horizontal = nullptr;
}

} // namespace
} // namespace patchertest
