// Clicks, double clicks and context menus on real nodes, ports and
// connections, sent through a view of a scene wired to a real document's
// patch model; the panel records which menu the model asked for.

#include "PatcherTestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace patchertest {
namespace {

// The view shows the base fixture's scene_, so events take Qt's usual route from viewport to scene
// to item. Tests pick points in item or scene coordinates and map them through the view just
// before sending, because the helpers expect viewport pixels.
class PatcherItemEventsTest : public PatcherDocumentFixture
{
protected:
    PatcherItemEventsTest() : view_(&scene_)
    {
        // The 550 by 350 scene rectangle is smaller than the 600 by 400 view, so it fits without
        // scrolling and nodes placed inside it can be hit.
        view_.resize(600, 400);
        view_.setSceneRect(-50, -50, 550, 350);
        view_.show();
    }

    // A point of the body left of the label's text.
    QPoint bodyPoint(PatcherNode* node) { return view_.mapFromScene(node->mapToScene(QPointF(2.0, 0.0))); }
    void click(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(view_.viewport(), Qt::LeftButton, modifiers, at);
    }
    // Builds the event by hand and delivers it before returning, so callers can check its effects
    // at once. The event needs the same point twice, in viewport and in global coordinates.
    void contextMenu(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view_.viewport()->mapToGlobal(at), modifiers);
        QApplication::sendEvent(view_.viewport(), &event);
    }
    // Encodes the selection as one character per node in the vector's order: with the first two of
    // three selected it gives "110", the form the test table uses.
    std::string selectedNodes(const std::vector<PatcherNode*>& nodes)
    {
        std::string text;
        for (PatcherNode* item : nodes)
            text += item->isSelected() ? '1' : '0';
        return text;
    }

    // Built after the base class and destroyed before it, so the scene it points at outlives it.
    QGraphicsView view_;
};

TEST_F(PatcherItemEventsTest, APlainClickOnOneOfAGroupSelectsItAloneWhileADragOrShiftKeepsTheGroup)
{
    std::vector<PatcherNode*> nodes = {node(make("PtBox11", 0, 0)), node(make("PtBox11", 150, 0)),
                                       node(make("PtBox11", 300, 0))};
    for (PatcherNode* item : nodes)
        ASSERT_NE(item, nullptr);
    // The before and after strings hold one character per node. The loop indexes before by node
    // number, so it must be at least as long as the node list.
    struct Case
    {
        const char* name;
        const char* before;
        int clicked;
        Qt::KeyboardModifiers modifiers;
        bool drag;
        const char* after;
    };
    const Case table[] = {
        {"plain click on a group member", "110", 1, Qt::NoModifier, false, "010"},
        {"drag of a group member", "110", 1, Qt::NoModifier, true, "110"},
        {"shift click on a group member", "110", 1, Qt::ShiftModifier, false, "100"},
        {"shift click on the last selected", "010", 1, Qt::ShiftModifier, false, "010"},
        {"plain click on an unselected node", "100", 2, Qt::NoModifier, false, "001"},
    };
    for (const Case& c : table) {
        // The rows share one scene, so each starts from an empty selection and doesn't depend on
        // the row before it.
        scene_.deselectAll();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (c.before[i] == '1')
                scene_.selectNode(nodes[i]);
        // Worked out again for each row from the node's current place, so a node that the drag row
        // moved is still hit.
        const QPoint at = bodyPoint(nodes[std::size_t(c.clicked)]);
        if (c.drag) {
            // Press and release lie 20 and 10 pixels apart with a move between them, which is what
            // sets this gesture apart from click().
            QTest::mousePress(view_.viewport(), Qt::LeftButton, c.modifiers, at);
            QTest::mouseMove(view_.viewport(), at + QPoint(20, 10));
            QTest::mouseRelease(view_.viewport(), Qt::LeftButton, c.modifiers, at + QPoint(20, 10));
        } else {
            click(at, c.modifiers);
        }
        EXPECT_EQ(selectedNodes(nodes), c.after) << c.name;
    }
}

TEST_F(PatcherItemEventsTest, ContextMenusApplyTheClickRuleThenAskTheModelForTheirMenu)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    SignalProcessor* b = make("PtBox11", 150, 0);
    PatcherNode* nodeA = node(a);
    PatcherNode* nodeB = node(b);
    ASSERT_NE(nodeA, nullptr);
    ASSERT_NE(nodeB, nullptr);
    // Starting with the other node selected makes the later check on nodeB meaningful: the menu on
    // nodeA has to take the selection away from it.
    scene_.selectNode(nodeB);

    // On a node: it becomes the selection, then the node menu opens for it.
    contextMenu(bodyPoint(nodeA));
    // Comparing the whole list also proves that nothing else was recorded, which is why it is
    // cleared before each further menu.
    EXPECT_EQ(panel_.calls, (std::vector<std::string>{"node-menu"}));
    EXPECT_EQ(panel_.lastNode.viewNode, nodeA);
    EXPECT_TRUE(nodeA->isSelected());
    EXPECT_FALSE(nodeB->isSelected());

    // On a port: the port's node's menu, with Shift adding to the selection.
    panel_.calls.clear();
    PatcherPort* port = nodeB->audioInlets()[0];
    contextMenu(view_.mapFromScene(port->mapToScene(QPointF(0, -3))), Qt::ShiftModifier);
    EXPECT_EQ(panel_.calls, (std::vector<std::string>{"node-menu"}));
    EXPECT_EQ(panel_.lastNode.viewNode, nodeB);
    // nodeA is still selected from the first menu, so both being selected shows that Shift added
    // nodeB rather than replacing the selection.
    EXPECT_TRUE(nodeA->isSelected());
    EXPECT_TRUE(nodeB->isSelected());

    // On a connection: it alone is selected among the connections, then the
    // connection menu opens.
    panel_.calls.clear();
    PatcherConnection* connection = scene_.createAudioConnection(nodeA, nodeB, 0, 0, nullptr);
    // Element 0 is the start of the path. Its coordinates are used as scene coordinates without
    // mapping, which holds only while the connection item sits untransformed at the scene's
    // origin.
    const QPointF onLead = connection->path().elementAt(0);
    contextMenu(view_.mapFromScene(onLead + QPointF(0, 2)));
    EXPECT_EQ(panel_.calls, (std::vector<std::string>{"connection-menu"}));
    EXPECT_TRUE(connection->isSelected());
}

TEST_F(PatcherItemEventsTest, ADoubleClickOpensTheSelectedEditorsAndAPlaceholderIgnoresPresses)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    PatcherNode* nodeA = node(a);
    ASSERT_NE(nodeA, nullptr);
    QTest::mouseDClick(view_.viewport(), Qt::LeftButton, Qt::NoModifier, bodyPoint(nodeA));
    // The model opens them once the event is over.
    QCoreApplication::processEvents();
    // Looks only for the presence of the call, since the click may record others too.
    EXPECT_NE(std::find(panel_.calls.begin(), panel_.calls.end(), "show-editors"), panel_.calls.end());

    scene_.deselectAll();
    PatcherNode* copy = scene_.createNode(150, 0, "copy", 1, 1, 0, 0, nullptr);
    // A hidden item gets no mouse events, so without this the node would stay unselected whatever
    // its state, and the check would prove nothing.
    copy->show();
    copy->setState(PatcherNode::NodePlaceholder);
    click(bodyPoint(copy));
    EXPECT_FALSE(copy->isSelected());
}

TEST_F(PatcherItemEventsTest, ADuplicateAsksForACloneAtTheCopysPlaceAndADiscardedCopyGoes)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    SignalProcessor* b = make("PtBox11", 0, 150);
    PatcherNode* source = node(a);
    PatcherNode* sink = node(b);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(sink, nullptr);
    // The fractional position tests the conversion to whole numbers: 100.7 must become 100 in the
    // record, where rounding would give 101.
    PatcherNode* copy = scene_.createNode(100.7, 40.2, source->labelText(), 1, 1, 1, 1, nullptr);
    copy->show();
    copy->setState(PatcherNode::NodePlaceholder);
    PatcherConnection* link = scene_.createAudioConnection(copy, sink, 0, 0, nullptr);
    const NodeDuplicate duplicate{source, copy, {link->connectionRecord()}};

    PatchEdit edit;
    edit.kind = 10;
    // This earlier entry must be gone after fillEdit, which shows that the duplicate replaces the
    // selection list instead of appending to it.
    edit.nodesToSelect.push_back(ref(b));
    duplicate.fillEdit(edit);
    ASSERT_EQ(edit.nodesToCreate.size(), 1u);
    const NodeRecord& record = edit.nodesToCreate[0];
    EXPECT_EQ(record.modelNode, nullptr);
    EXPECT_EQ(record.viewNode, copy);
    // The record names the source to clone and leaves its own name empty, although the copy
    // carries the source's label.
    EXPECT_EQ(record.cloneSourceSpec, source->nodeRef());
    EXPECT_FALSE(record.created);
    EXPECT_TRUE(record.name.isEmpty());
    EXPECT_EQ(record.audioInletCount, 1);
    EXPECT_EQ(record.midiOutletCount, 1);
    EXPECT_EQ(record.x, 100);
    EXPECT_EQ(record.y, 40);
    ASSERT_EQ(edit.connectionsToCreate.size(), 1u);
    EXPECT_EQ(edit.connectionsToCreate[0].viewConnection, link);
    EXPECT_EQ(edit.selectionMode, 2);
    EXPECT_EQ(edit.nodesToSelect, (std::vector<NodeRef>{NodeRef{nullptr, copy}}));
    ASSERT_EQ(edit.connectionsToSelect.size(), 1u);
    EXPECT_EQ(edit.connectionsToSelect[0].viewConnection, link);

    // The model makes the clone and the scene adopts the copy for it.
    const std::size_t before = graph().nodes().size();
    // The edit refers to the copy already in the scene, so that same item must gain a model node.
    // The count was taken after both contraptions were made, so the one extra node is the clone.
    scene_.applyEdit(edit);
    EXPECT_EQ(graph().nodes().size(), before + 1);
    EXPECT_NE(copy->modelNode(), nullptr);
    EXPECT_EQ(history().undoVerbName(), "Duplicate Contraption");

    // A copy that is not wanted leaves the scene once the event is over.
    PatcherNode* unwanted = scene_.createNode(300, 0, "unwanted", 1, 1, 0, 0, nullptr);
    unwanted->show();
    // Discarding hides the copy at once, but it leaves the scene's list only by endEvent().
    NodeDuplicate{source, unwanted, {}}.discard();
    EXPECT_FALSE(unwanted->isVisible());
    endEvent();
    // Compares the pointer without following it, since the node may no longer exist here.
    EXPECT_EQ(std::find(scene_.nodes().begin(), scene_.nodes().end(), unwanted), scene_.nodes().end());
}

} // namespace
} // namespace patchertest
