// The patcher scene: its geometry constants, the stacking of nodes, the
// scene rectangles, the records the observer applies and the selection
// operations with what they report to a real model.

#include "PatcherTestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QGraphicsView>

#include <cmath>

namespace patchertest {
namespace {

TEST(PatcherSceneGeometry, TheConstantsTheItemsDrawWith)
{
    // Plain doubles with a name, so that one loop can check every constant and a failure says
    // which one is off.
    struct Row
    {
        const char* name;
        double value;
        double expected;
    };
    const Row table[] = {
        {"portWidth", PatcherScene::PORT_WIDTH, 9.6},
        {"portHeight", PatcherScene::PORT_HEIGHT, 6.4},
        {"portSpacing", PatcherScene::PORT_SPACING, 12.8},
        {"audioPortCornerRadius", PatcherScene::AUDIO_PORT_CORNER_RADIUS, 1.6},
        {"midiPortCornerRadius", PatcherScene::MIDI_PORT_CORNER_RADIUS, 0.4},
        {"outlineWidth", PatcherScene::OUTLINE_WIDTH, 0.8},
        {"selectedOutlineWidth", PatcherScene::SELECTED_OUTLINE_WIDTH, 2.4},
        {"nodeHorizontalMargin", PatcherScene::NODE_HORIZONTAL_MARGIN, 6.4},
        {"labelVerticalOffset", PatcherScene::LABEL_VERTICAL_OFFSET, 0.0},
        {"nodeCornerRadius", PatcherScene::NODE_CORNER_RADIUS, 3.2},
        {"connectionWidth", PatcherScene::CONNECTION_WIDTH, 0.8},
        {"selectedConnectionWidth", PatcherScene::SELECTED_CONNECTION_WIDTH, 2.4},
        {"connectionStubLength", PatcherScene::CONNECTION_STUB_LENGTH, 9.6},
        {"connectionBendRadius", PatcherScene::CONNECTION_BEND_RADIUS, 2.4},
        {"arrowLength", PatcherScene::ARROW_LENGTH, 5.12},
        {"arrowWidth", PatcherScene::ARROW_WIDTH, 3.072},
        {"bundleHandleWidth", PatcherScene::BUNDLE_HANDLE_WIDTH, 7.68},
        {"bundleHandleHeight", PatcherScene::BUNDLE_HANDLE_HEIGHT, 7.68},
    };
    // EXPECT rather than ASSERT: a wrong constant does not hide the rows after it.
    for (const Row& row : table)
        EXPECT_DOUBLE_EQ(row.value, row.expected) << row.name;
}

// Widths follow from the port constants: one port width of 9.6 plus a spacing of 12.8 for each
// step. The inlet row decides here, since the outlet row holds a single port.
TEST(PatcherSceneNodes, NodesAreSizedByTheirWidestRowAndCarryTheirPortsOnTheBodyEdges)
{
    PatcherScene scene;
    // No ports: 9.6 + 12.8; three audio and two MIDI inlets: 9.6 + 6 x 12.8.
    PatcherNode* bare = scene.createNode(0, 0, "", 0, 0, 0, 0, nullptr);
    EXPECT_DOUBLE_EQ(bare->contentWidth(), 22.4);
    PatcherNode* node = scene.createNode(0, 0, "N", 3, 1, 2, 0, nullptr);
    EXPECT_DOUBLE_EQ(node->contentWidth(), 86.4);
    const QRectF body = node->bodyRect();
    EXPECT_DOUBLE_EQ(body.left(), 0.0);
    EXPECT_NEAR(body.center().y(), 0.0, 1e-9);
    // A lower bound: the content plus a horizontal margin of 6.4 on both sides, 12.8 + 86.4 =
    // 99.2.
    EXPECT_GE(body.width(), 2 * 6.4 + 86.4);
    // Audio inlets from the left, MIDI inlets ending at the right.
    EXPECT_DOUBLE_EQ(node->audioInlets()[0]->pos().x(), 11.2);
    // The first port sits at 11.2, which is the margin of 6.4 plus half a port width, 4.8. The
    // third is two spacings on, at 36.8.
    EXPECT_DOUBLE_EQ(node->audioInlets()[2]->pos().x(), 11.2 + 2 * 12.8);
    EXPECT_DOUBLE_EQ(node->audioInlets()[0]->pos().y(), body.top());
    EXPECT_DOUBLE_EQ(node->audioOutlets()[0]->pos().y(), body.bottom());
    // The last MIDI inlet keeps the same 11.2 from the right edge that the first audio inlet keeps
    // from the left, whatever width the body has.
    EXPECT_NEAR(body.right() - node->midiInlets()[1]->pos().x(), 11.2, 1e-9);
    // Rows shrink and grow with the counts; indices stay in order.
    node->setPortsAndLabel("N", 1, 2, 0, 1);
    // The counts are asserted, not just expected, because the lines below index into the outlets;
    // reading past a shorter row would be undefined.
    ASSERT_EQ(node->audioInletCount(), 1);
    ASSERT_EQ(node->audioOutletCount(), 2);
    EXPECT_EQ(node->midiInletCount(), 0);
    EXPECT_EQ(node->audioOutlets()[1]->index(), 1);
    EXPECT_EQ(node->midiOutlets()[0]->portType(), MIDI_PORT);
    EXPECT_EQ(node->midiOutlets()[0]->direction(), OUTLET_PORT);
    // A placeholder hides its label and lies on layer 4, keeping its place
    // in the stacking.
    const double fraction = node->zValue() - std::trunc(node->zValue());
    node->show();
    node->setState(PatcherNode::NodePlaceholder);
    EXPECT_FALSE(node->isLabelVisible());
    // A z value is a whole layer number plus a fraction that gives the place in the stacking.
    // Changing the state swaps the layer, 3 to 4 and back, and must leave the fraction alone.
    EXPECT_DOUBLE_EQ(node->zValue(), 4.0 + fraction);
    EXPECT_EQ(node->audioOutlets()[0]->state(), PatcherPort::PortOfPlaceholder);
    node->setState(PatcherNode::NodeNormal);
    EXPECT_TRUE(node->isLabelVisible());
    EXPECT_DOUBLE_EQ(node->zValue(), 3.0 + fraction);
    EXPECT_EQ(node->audioOutlets()[0]->state(), PatcherPort::PortNormal);
}

TEST(PatcherSceneNodes, RaisingTenThousandTimesRenumbersAndKeepsTheStackingOrder)
{
    PatcherScene scene;
    std::vector<PatcherNode*> nodes;
    for (int i = 0; i < 4; ++i)
        nodes.push_back(scene.createNode(i * 50, 0, QString("N%1").arg(i), 1, 1, 0, 0, nullptr));
    // One node lies on the dragged layer, so the loop also covers raising and renumbering when the
    // list mixes two layers.
    nodes[2]->setState(PatcherNode::NodeDragged);
    bool renumbered = false;
    float previousTop = scene.topNodeZFraction();
    for (int i = 0; i < 10000; ++i) {
        // 7 leaves 3 when divided by 4, so the nodes are raised in the order 0, 3, 2, 1, 0 and so
        // on. Each gets 2500 turns, the dragged one included, and no node is raised twice in a
        // row.
        PatcherNode* raised = nodes[static_cast<std::size_t>((i * 7) % 4)];
        scene.raiseNode(raised);
        ASSERT_EQ(scene.nodes().back(), raised);
        // The top fraction climbs as nodes are raised, so a drop is the sign that the fractions
        // were dealt out again from a lower value.
        if (scene.topNodeZFraction() < previousTop)
            renumbered = true;
        previousTop = scene.topNodeZFraction();
        // Room for another 0.0001 must remain below 1. A fraction that reached 1 would carry a
        // normal node from layer 3 into layer 4, where the placeholders lie.
        ASSERT_LT(scene.topNodeZFraction() + 0.0001f, 1.0f);
        // Within each layer the fractions rise along the list, and every
        // node stays on its layer.
        double lastFraction = -1.0;
        for (PatcherNode* node : scene.nodes()) {
            const double z = node->zValue();
            const double layer = node->state() == PatcherNode::NodeDragged ? 5.0 : 3.0;
            ASSERT_EQ(std::trunc(z), layer);
            // Strictly greater, because two items with equal z would be stacked by Qt's own
            // sibling order instead of the list's. The start value of -1 lets the first fraction
            // be 0.
            ASSERT_GT(z - layer, lastFraction);
            lastFraction = z - layer;
        }
    }
    // Without this the loop could pass without ever having met a renumbering.
    EXPECT_TRUE(renumbered);
}

TEST(PatcherSceneRectangles, TheAlignedRectangleCentresANarrowPatchAndGrowsUpwardOnly)
{
    PatcherScene scene;
    // Without nodes: null, so that the scene again follows its items; the
    // plain recomputation still covers the visible rectangle.
    scene.recomputeAlignedSceneRect();
    EXPECT_TRUE(scene.sceneRect().isNull());
    scene.recomputeSceneRect();
    EXPECT_TRUE(scene.sceneRect().contains(scene.visibleSceneRect()));

    // Declared after the scene, so the view is destroyed first and never outlives what it shows.
    QGraphicsView view(&scene);
    view.resize(640, 480);
    view.show();
    // The view gets its final viewport size only once the show and resize events are handled; the
    // visible rectangle read below depends on it.
    QCoreApplication::processEvents();
    PatcherNode* node = scene.createNode(100, 200, "Narrow", 1, 1, 0, 0, nullptr);
    node->show();
    // The aligned rectangle works with the nodes' bounds widened by 10 on each side, so the
    // expected centre and bottom are taken from that.
    const QRectF nodes = scene.nodesBoundingRect().adjusted(-10, -10, 10, 10);
    const QRectF visible = scene.visibleSceneRect();
    // Preconditions of the case: the patch must be smaller than the view both ways, or there would
    // be no spare room to distribute.
    ASSERT_GT(visible.width(), nodes.width());
    ASSERT_GT(visible.height(), nodes.height());
    scene.recomputeAlignedSceneRect();
    const QRectF aligned = scene.sceneRect();
    EXPECT_NEAR(aligned.width(), visible.width(), 0.01);
    EXPECT_NEAR(aligned.center().x(), nodes.center().x(), 0.01);
    EXPECT_NEAR(aligned.height(), visible.height(), 0.01);
    // The bottom stays at the patch, so all spare height lies above it. With a visible height of
    // 400 and a patch 60 high, the rectangle would start 340 above the patch's top.
    EXPECT_NEAR(aligned.bottom(), nodes.bottom(), 0.01);
    EXPECT_FALSE(scene.isSceneRectRecomputePending());
}

TEST(PatcherSceneRectangles, HiddenPlaceholderAndGhostNodesAreLeftOutOfTheBoundingRectangle)
{
    PatcherScene scene;
    EXPECT_EQ(scene.nodesBoundingRect(), QRectF(0, 0, 0, 0));
    PatcherNode* shown = scene.createNode(0, 0, "A", 1, 1, 0, 0, nullptr);
    shown->show();
    const QRectF one = scene.nodesBoundingRect();
    // Only the body counts, mapped to the scene.
    EXPECT_EQ(one, shown->mapRectToScene(shown->bodyRect()));
    // A new node stays hidden until show() is called. The three extra nodes lie far off in
    // different directions, so counting any one of them would enlarge the rectangle.
    PatcherNode* hidden = scene.createNode(500, 500, "B", 1, 1, 0, 0, nullptr);
    PatcherNode* placeholder = scene.createNode(-500, 0, "C", 1, 1, 0, 0, nullptr);
    placeholder->setState(PatcherNode::NodePlaceholder);
    // Shown on purpose, as is the ghost below: it is their state that keeps them out, not their
    // visibility.
    placeholder->show();
    PatcherNode* ghost = scene.createNode(0, -500, "D", 1, 1, 0, 0, nullptr);
    ghost->setState(PatcherNode::NodeGhost);
    ghost->show();
    EXPECT_EQ(scene.nodesBoundingRect(), one);
    // The same node counts as soon as it is visible, which shows that nothing else about it kept
    // it out.
    hidden->show();
    EXPECT_EQ(scene.nodesBoundingRect(), one.united(hidden->mapRectToScene(hidden->bodyRect())));
}

// Counts the queued calls that reach the scene.
class QueuedCallCounter : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt delivers a queued invocation to its receiver as a MetaCall event. Returning false
        // below lets the event go on, so the counted call still runs.
        if (event->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
    int calls = 0;
};

// The queued calls that reach a settled scene with one node while the
// rectangle is asked for `requests` times.
int queuedCallsFor(int requests)
{
    PatcherScene scene;
    PatcherNode* node = scene.createNode(0, 0, "A", 1, 1, 0, 0, nullptr);
    node->show();
    QCoreApplication::processEvents();
    // A second round, for calls that were queued while the first one ran; they would otherwise be
    // counted as the requests' own.
    QCoreApplication::processEvents();
    QueuedCallCounter counter;
    scene.installEventFilter(&counter);
    for (int i = 0; i < requests; ++i)
        scene.recomputeSceneRectLater();
    // Asking only sets the mark; the rectangle is recomputed when events are next processed, which
    // clears it.
    EXPECT_EQ(scene.isSceneRectRecomputePending(), requests > 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(scene.isSceneRectRecomputePending());
    if (requests > 0) {
        EXPECT_TRUE(scene.sceneRect().contains(scene.nodesBoundingRect()));
    }
    scene.removeEventFilter(&counter);
    return counter.calls;
}

TEST(PatcherSceneRectangles, SeveralLaterRecomputationsMakeOne)
{
    // Whatever else the scene queues for itself, five requests cost what
    // one does, and one costs a call more than none.
    const int none = queuedCallsFor(0);
    const int one = queuedCallsFor(1);
    // Comparing with the count for no requests cancels out other calls the scene may queue.
    EXPECT_EQ(one, none + 1);
    EXPECT_EQ(queuedCallsFor(5), one);

    // While disabled the mark stays and nothing is scheduled.
    PatcherScene scene;
    // Lets calls queued by the construction arrive before the filter counts, so that the zero
    // below is exact.
    QCoreApplication::processEvents();
    QueuedCallCounter counter;
    scene.installEventFilter(&counter);
    scene.setSceneRectRecomputeEnabled(false);
    scene.recomputeSceneRectLater();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.calls, 0);
    EXPECT_TRUE(scene.isSceneRectRecomputePending());
    scene.removeEventFilter(&counter);
}

TEST(PatcherSceneRecords, ConnectionsOfADeletedNodeGoFirstAndLeaveTheirPortsAtOnce)
{
    PatcherScene scene;
    // The addresses of these integers serve as model handles. No model is attached to this scene,
    // and the test needs them only as identities.
    int a = 0;
    int b = 0;
    int c = 0;
    PatcherNode* from = scene.createNode(0, 0, "A", 0, 1, 0, 1, &a);
    PatcherNode* to = scene.createNode(0, 100, "B", 1, 0, 1, 0, &b);
    from->show();
    to->show();
    PatcherConnection* audio = scene.createAudioConnection(from, to, 0, 0, &c);
    PatcherConnection* midi = scene.createMidiConnection(from, to, 0, 0, &a);
    ASSERT_EQ(scene.connections().size(), 2u);
    EXPECT_EQ(scene.findConnection(AUDIO_PORT, from, 0, to, 0), audio);
    // The inlet is given first here, so the lookup must work whichever end is named first.
    EXPECT_EQ(scene.findConnectionBetween(to->midiInlets()[0], from->midiOutlets()[0]), midi);

    // Only the audio connection reported gone: it leaves the registry and
    // its ports now, though the item lives to the end of the event.
    PatchEdit report;
    report.kind = 6;
    report.connectionsToDelete.push_back(audio->connectionRecord());
    scene.modelObserver()->patchChanged(report);
    EXPECT_EQ(scene.connections(), (std::vector<PatcherConnection*>{midi}));
    EXPECT_TRUE(from->audioOutlets()[0]->connections().empty());
    EXPECT_TRUE(to->audioInlets()[0]->connections().empty());
    EXPECT_FALSE(audio->isVisible());
    // A gesture that deletes the node before the event ends does not take
    // the waiting connection with it.
    delete from;
    // The MIDI connection was still attached to the node's outlet and went with it.
    EXPECT_TRUE(scene.connections().empty());
    // Deletes the audio item that was waiting. Had its port still listed it, deleting the node
    // would have destroyed it already and this would be a second deletion.
    scene.flushDeletedItems();
    EXPECT_EQ(scene.nodes(), (std::vector<PatcherNode*>{to}));

    // A node and its connection in one record: both go.
    PatcherNode* again = scene.createNode(0, 0, "A2", 0, 1, 0, 0, &a);
    again->show();
    PatcherConnection* link = scene.createAudioConnection(again, to, 0, 0, &c);
    PatchEdit both;
    both.kind = 6;
    both.connectionsToDelete.push_back(link->connectionRecord());
    both.nodesToDelete.push_back(again->nodeRef());
    scene.modelObserver()->patchChanged(both);
    // The link to the model is cut during the report, while the item itself waits for the flush.
    EXPECT_EQ(again->modelNode(), nullptr);
    scene.flushDeletedItems();
    EXPECT_TRUE(scene.connections().empty());
    EXPECT_EQ(scene.nodes(), (std::vector<PatcherNode*>{to}));
}

TEST(PatcherSceneRecords, ARecordThatCreatesAndSelectsANodeSelectsTheItemItMade)
{
    // Mode 2 replaces the selection and mode 3 adds to it; the node selected beforehand tells them
    // apart.
    for (const int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        PatcherScene scene;
        int handle = 0;
        int other = 0;
        PatcherNode* existing = scene.createNode(0, 0, "Old", 1, 1, 0, 0, &other);
        existing->show();
        existing->setSelected(true);
        PatchEdit edit;
        edit.kind = 5;
        NodeRecord record;
        record.modelNode = &handle;
        record.name = "New";
        record.audioInletCount = 2;
        record.x = 40;
        record.y = 60;
        edit.nodesToCreate.push_back(record);
        edit.selectionMode = mode;
        // The item does not exist yet, so the reference has only the model handle. The observer
        // has to create first and then find the new item by that handle.
        edit.nodesToSelect.push_back(NodeRef{&handle, nullptr});
        scene.modelObserver()->patchChanged(edit);
        // The observer writes the item it made back into the caller's record, which is why the
        // edit is passed as a changeable reference.
        PatcherNode* made = edit.nodesToCreate.front().viewNode;
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->isSelected());
        EXPECT_EQ(made->pos(), QPointF(40, 60));
        EXPECT_EQ(made->labelText(), "New");
        EXPECT_EQ(existing->isSelected(), mode == 3);
        EXPECT_EQ(scene.selectedNodes().size(), mode == 3 ? 2u : 1u);
    }
}

// The selected nodes are the selected members of the stacking order, in
// that order, whichever way a node's selection changes: directly, by a
// band, by hiding or disabling, by leaving the scene and by raising.
TEST(PatcherSceneNodes, TheSelectedNodesFollowEveryWayASelectionChanges)
{
    PatcherScene scene;
    std::vector<PatcherNode*> made;
    for (int i = 0; i < 6; ++i) {
        made.push_back(scene.createNode(i * 300, 0, QString::number(i), 1, 1, 0, 0, nullptr));
        made.back()->show();
    }
    // Rebuilds the expected list from the stacking order and each item's own flag, so the scene's
    // list is checked against an independent source.
    const auto expectMirrored = [&scene](const char* step) {
        std::vector<PatcherNode*> selected;
        for (PatcherNode* node : scene.nodes())
            if (node->isSelected())
                selected.push_back(node);
        EXPECT_EQ(scene.selectedNodes(), selected) << step;
    };
    made[4]->setSelected(true);
    made[1]->setSelected(true);
    expectMirrored("two set directly");
    // Node 4 was selected before node 1, yet 1 comes first: the list follows the stacking, not the
    // order of selecting.
    EXPECT_EQ(scene.selectedNodes(), (std::vector<PatcherNode*>{made[1], made[4]}));
    QPainterPath band;
    // The nodes stand at x = 0, 300, 600, 900, 1200 and 1500. The band runs from 550 to 950 and so
    // meets those at 600 and 900.
    band.addRect(QRectF(550, -50, 400, 100));
    scene.selectInPath(band);
    expectMirrored("a band over the third and fourth");
    EXPECT_EQ(scene.selectedNodes(), (std::vector<PatcherNode*>{made[2], made[3]}));
    made[0]->raise();
    made[3]->raise();
    expectMirrored("raised");
    EXPECT_EQ(scene.selectedNodes(), (std::vector<PatcherNode*>{made[2], made[3]}));
    // Qt deselects an item that is hidden or disabled, without any call to setSelected from here;
    // the list has to notice that too.
    made[3]->hide();
    expectMirrored("a selected node hidden");
    made[3]->show();
    made[5]->setSelected(true);
    made[5]->setEnabled(false);
    expectMirrored("a selected node disabled");
    made[5]->setEnabled(true);
    made[0]->setSelected(true);
    // removeItem passes ownership to the caller; adding the node again below gives it back to the
    // scene.
    scene.removeItem(made[0]);
    expectMirrored("a selected node taken out of the scene");
    scene.addItem(made[0]);
    expectMirrored("put back");
    // Qt ignores setSelected when the value does not change, so the node is deselected first to
    // make the next call a real change.
    made[0]->setSelected(false);
    made[0]->setSelected(true);
    expectMirrored("put back and selected again");
    scene.clearSelection();
    expectMirrored("cleared");
    EXPECT_TRUE(scene.selectedNodes().empty());
}

// The selection operations against the real model: what each reports, and
// that the document's selection follows.
class PatcherSceneSelection : public PatcherDocumentFixture
{
};

TEST_F(PatcherSceneSelection, EachOperationReportsItsModeAndItsLists)
{
    SignalProcessor* a = make("PtSource", 0, 0);
    SignalProcessor* b = make("PtBox22", 0, 100);
    SignalProcessor* c = make("PtSink", 100, 200);
    // Audio goes from the source's outlet 0 to the box's inlet 0, and MIDI from the box to the
    // sink, so each connection type occurs once.
    ProcessingConnection* ab = patch().connectAudio(a, 0, b, 0);
    ProcessingConnection* bc = patch().connectMidi(b, 0, c, 0);
    expectSceneMirrorsPatch("made");
    PatcherConnection* abItem = scene_.findConnectionByModel(ab);
    PatcherConnection* bcItem = scene_.findConnectionByModel(bc);
    ASSERT_NE(abItem, nullptr);
    ASSERT_NE(bcItem, nullptr);

    struct Row
    {
        const char* name;
        std::function<void()> operation;
        int mode;
        std::vector<PatcherNode*> nodes;
        std::vector<PatcherConnection*> connections;
    };
    QPainterPath aroundAAndB;
    // Covers y from -20 to 105. Node b is centred on y = 100 and is touched, but the rectangle has
    // to end above its lower edge, where the connection to c begins, for that connection to stay
    // out.
    aroundAAndB.addRect(-20, -20, 200, 125);
    // The rows depend on their order, each starting from the selection the last one left: a; a and
    // c; a, c and bc; c and bc; c; ab; nothing; a, b and ab. Modes are 1 for clearing, 2 for
    // replacing, 3 for adding and 4 for removing.
    const std::vector<Row> table = {
        {"selectOnlyNode", [&] { scene_.selectOnlyNode(node(a)); }, 2, {node(a)}, {}},
        {"selectNode", [&] { scene_.selectNode(node(c)); }, 3, {node(c)}, {}},
        {"selectConnection", [&] { scene_.selectConnection(bcItem); }, 3, {}, {bcItem}},
        {"deselectNode", [&] { scene_.deselectNode(node(a)); }, 4, {node(a)}, {}},
        {"deselectConnection", [&] { scene_.deselectConnection(bcItem); }, 4, {}, {bcItem}},
        {"selectOnlyConnection", [&] { scene_.selectOnlyConnection(abItem); }, 2, {}, {abItem}},
        {"deselectAll", [&] { scene_.deselectAll(); }, 1, {}, {}},
        {"selectInPath", [&] { scene_.selectInPath(aroundAAndB); }, 2, {node(a), node(b)}, {abItem}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so that a size of one means this operation sent exactly one edit.
        recorder_.applied.clear();
        row.operation();
        ASSERT_EQ(recorder_.applied.size(), 1u);
        const PatchEdit& edit = recorder_.applied.front();
        EXPECT_EQ(edit.kind, 0);
        EXPECT_EQ(edit.selectionMode, row.mode);
        std::vector<PatcherNode*> nodes;
        for (const NodeRef& ref : edit.nodesToSelect) {
            // Both halves of a reference must name the same node, since the model reads one side
            // and the scene the other.
            EXPECT_EQ(ref.modelNode, ref.viewNode->modelNode());
            nodes.push_back(ref.viewNode);
        }
        // Compares the order as well as the members.
        EXPECT_EQ(nodes, row.nodes);
        std::vector<PatcherConnection*> connections;
        for (const ConnectionRecord& record : edit.connectionsToSelect) {
            EXPECT_EQ(record.modelConnection, record.viewConnection->modelConnection());
            connections.push_back(record.viewConnection);
        }
        EXPECT_EQ(connections, row.connections);
        expectSceneMirrorsPatch(row.name);
    }
    // Selection leaves no undo entry.
    EXPECT_EQ(history().undoStackSize(), 0u);
}

TEST_F(PatcherSceneSelection, SelectingASelectedNodeIsAProgrammingError)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    scene_.selectOnlyNode(node(a));
    // Selecting only this node may be repeated: it replaces the selection and does not require the
    // node to be unselected, as selectNode does.
    scene_.selectOnlyNode(node(a));
    EXPECT_TRUE(node(a)->isSelected());
    // The statement runs in a child process, so the abort leaves this one running. The pattern is
    // matched against the assertion's text, hence the escaped parentheses.
    EXPECT_DEATH(scene_.selectNode(node(a)), "node->isSelected\\(\\) == false");
}

} // namespace
} // namespace patchertest
