// Where a node's ports are found and how clicks select nodes and
// connections, on real scenes.

#include "PatcherTestSupport.h"

#include "Qt/Patcher/PatcherNodeTextItem.h"

#include <cmath>
#include <string>
#include <vector>

namespace patchertest {
namespace {

// Builds small scenes by hand with createNode(), whose four counts are audio inlets, audio
// outlets, MIDI inlets and MIDI outlets, and calls the geometry, state and selection methods
// directly, without a view or mouse events. Points for the port lookups are placed relative to
// bodyRect(), so the row limits hold whatever the body's height. Later tests change one input,
// such as the label, the state or the wiring, and check what follows in port positions, z values,
// neighbour lists and the selected set.
TEST(PatcherNodePorts, PortAtAnswersByColumnWithinTheWidenedRowOrTheBody)
{
    PatcherScene scene;
    PatcherNode* node = scene.createNode(0, 0, "n", 3, 0, 0, 0, nullptr);
    node->show();
    const double top = node->bodyRect().top();
    // Port centres at 11.2, 24 and 36.8; the row reaches from 1.6 to 46.4
    // and from 7.8 above the body top.
    struct Case
    {
        const char* name;
        bool midi;
        QPointF point;
        double reach;
        int index; // -1: none
    };
    // x 20 is 4 from the middle centre but 8.8 from the first, so it gives port 1. The outer
    // columns stretch 9.6 past their centres: 11.2 - 9.6 = 1.6 lets x 2 in and keeps x 1 out, and
    // 36.8 + 9.6 = 46.4 does the same for 46 and 46.9. A point 12.8 above the body is past the
    // row's 7.8 and needs the reach of 10, which extends it to 17.8. A row without ports yields
    // null even with reach.
    const Case table[] = {
        {"left of the first", false, {2.0, top - 3}, 0, 0},
        {"right of the last", false, {46.0, top - 3}, 0, 2},
        {"middle", false, {24.0, top - 3}, 0, 1},
        {"beyond the left end", false, {1.0, top - 3}, 0, -1},
        {"beyond the right end", false, {46.9, top - 3}, 0, -1},
        {"above the tabs, no reach", false, {20.0, top - 12.8}, 0, -1},
        {"above the tabs, within reach", false, {20.0, top - 12.8}, 10, 1},
        {"inside the body", false, {40.0, 0.0}, 0, 2},
        {"empty row", true, {20.0, top - 3}, 10, -1},
    };
    for (const Case& c : table) {
        PatcherPort* port = node->portAt(c.midi, INLET_PORT, c.point, c.reach);
        PatcherPort* expected = c.index < 0 ? nullptr : node->audioInlets()[std::size_t(c.index)];
        EXPECT_EQ(port, expected) << c.name;
    }
    // An outlet row reaches downwards.
    PatcherNode* below = scene.createNode(0, 0, "n", 0, 2, 0, 0, nullptr);
    // The two outlets sit at 11.2 and 24, so x 30 belongs to outlet 1, inside the row's end at 24
    // + 9.6 = 33.6. A distance of 15 lies within 7.8 + 10 = 17.8 but not within 7.8 alone.
    const double bottom = below->bodyRect().bottom();
    EXPECT_EQ(below->portAt(false, OUTLET_PORT, {30.0, bottom + 15}, 10), below->audioOutlets()[1]);
    EXPECT_EQ(below->portAt(false, OUTLET_PORT, {30.0, bottom + 15}, 0), nullptr);
}

TEST(PatcherNodePorts, PortNearPointLooksAboveForInletsAndBelowForOutlets)
{
    PatcherScene scene;
    PatcherNode* node = scene.createNode(0, 0, "n", 1, 1, 0, 0, nullptr);
    node->show();
    const QRectF body = node->bodyRect();
    PatcherPort* inlet = node->audioInlets()[0];
    PatcherPort* outlet = node->audioOutlets()[0];
    struct Case
    {
        const char* name;
        QPointF point;
        bool allowAny, allowInlets, allowOutlets;
        PatcherPort* port;
        bool near;
    };
    // The same point 15 above the body finds the inlet either way, but counts as near only when
    // inlets are asked for, not when any port will do. At 30 nothing is found.
    const Case table[] = {
        {"just above, inlets", {11.2, body.top() - 2}, false, true, false, inlet, true},
        {"just above, outlets only", {11.2, body.top() - 2}, false, false, true, nullptr, false},
        {"just below, outlets", {11.2, body.bottom() + 2}, false, false, true, outlet, true},
        {"far above, any", {11.2, body.top() - 15}, true, false, false, inlet, false},
        {"far above, inlets", {11.2, body.top() - 15}, false, true, false, inlet, true},
        {"far below, any", {11.2, body.bottom() + 15}, true, false, false, outlet, false},
        {"beyond the reach", {11.2, body.bottom() + 30}, true, false, false, nullptr, false},
    };
    for (const Case& c : table) {
        // Starts as the opposite of the expected value, so a call that finds a port but leaves the
        // flag unwritten fails the check below.
        bool near = !c.near;
        PatcherPort* port = node->portNearPoint(c.point, c.allowAny, c.allowInlets, c.allowOutlets, &near);
        EXPECT_EQ(port, c.port) << c.name;
        if (c.port != nullptr) {
            EXPECT_EQ(near, c.near) << c.name;
        }
    }
}

// Audio ports are laid out from the body's left edge and MIDI ports from its right edge, each
// row's outermost centre 11.2 in. Widening the body therefore shifts the MIDI ports by exactly the
// added width while the audio ports stay put.
TEST(PatcherNodePorts, ARenameThatWidensTheLabelMovesTheMidiRowsOnly)
{
    PatcherScene scene;
    PatcherNode* node = scene.createNode(0, 0, "n", 2, 0, 2, 0, nullptr);
    node->show();
    EXPECT_NEAR(node->audioInlets()[0]->pos().x() - node->bodyRect().left(), 11.2, 1e-9);
    EXPECT_NEAR(node->bodyRect().right() - node->midiInlets()[1]->pos().x(), 11.2, 1e-9);
    const double audioBefore = node->audioInlets()[1]->pos().x();
    const double midiBefore = node->midiInlets()[0]->pos().x();
    const double widthBefore = node->bodyRect().width();

    node->setLabelText("a_much_longer_name_than_the_ports_need");
    const double widened = node->bodyRect().width() - widthBefore;
    // The new label must be what sets the width. With a name that still fitted the width the ports
    // need, nothing would move and the checks below would prove nothing.
    ASSERT_GT(widened, 10.0);
    EXPECT_DOUBLE_EQ(node->audioInlets()[1]->pos().x(), audioBefore);
    EXPECT_NEAR(node->midiInlets()[0]->pos().x(), midiBefore + widened, 1e-9);
    EXPECT_NEAR(node->bodyRect().right() - node->midiInlets()[1]->pos().x(), 11.2, 1e-9);

    // The rectangle is one column wide, 6.4 to either side of the centre, and runs from 7.8 above
    // the port's origin to 0.4 below it.
    const QRectF inletBounds = node->audioInlets()[0]->boundingRect();
    EXPECT_NEAR(inletBounds.x(), -6.4, 1e-9);
    EXPECT_NEAR(inletBounds.y(), -7.8, 1e-9);
    EXPECT_NEAR(inletBounds.width(), 12.8, 1e-9);
    EXPECT_NEAR(inletBounds.height(), 8.2, 1e-9);
}

// The MIDI connection is made first, so finding a before b upstream of c shows that audio
// neighbours are listed ahead of MIDI ones, not in order of creation. Node a has two connections
// to c and must still appear once, as must c among a's downstream nodes.
TEST(PatcherNodeNeighbours, EachNodeAtTheFarEndsOnceAudioFirst)
{
    PatcherScene scene;
    PatcherNode* a = scene.createNode(0, 0, "a", 0, 2, 0, 1, nullptr);
    PatcherNode* b = scene.createNode(100, 0, "b", 0, 1, 0, 1, nullptr);
    PatcherNode* c = scene.createNode(0, 100, "c", 2, 0, 1, 0, nullptr);
    scene.createMidiConnection(b, c, 0, 0, nullptr);
    scene.createAudioConnection(a, c, 0, 0, nullptr);
    scene.createAudioConnection(a, c, 1, 1, nullptr);
    c->updateNeighbours();
    a->updateNeighbours();
    b->updateNeighbours();
    EXPECT_EQ(c->upstreamNodes(), (std::vector<PatcherNode*>{a, b}));
    EXPECT_TRUE(c->downstreamNodes().empty());
    EXPECT_EQ(a->downstreamNodes(), (std::vector<PatcherNode*>{c}));
    EXPECT_TRUE(a->upstreamNodes().empty());
    EXPECT_EQ(b->downstreamNodes(), (std::vector<PatcherNode*>{c}));
}

// Which of three items are selected, as a string of '1' and '0'.
template <typename Item>
std::string selection(const std::vector<Item*>& items)
{
    std::string text;
    for (Item* item : items)
        text += item->isSelected() ? '1' : '0';
    return text;
}

// A plain click on an item that is already selected leaves the whole selection alone ("110" stays
// "110"), so a group survives the press that starts dragging it. Shift adds or removes the clicked
// item, except that the last selected one cannot be removed: "100" with shift on item 0 stays
// "100".
TEST(PatcherClickSelection, ShiftTogglesButKeepsTheLastAndAPlainClickSelectsAnUnselectedItemAlone)
{
    struct Case
    {
        const char* before;
        int clicked;
        bool shift;
        const char* after;
    };
    const Case table[] = {
        {"000", 0, false, "100"}, {"110", 1, false, "110"}, {"100", 1, false, "010"},
        {"100", 1, true, "110"},  {"110", 1, true, "100"},  {"100", 0, true, "100"},
    };
    for (const Case& c : table) {
        PatcherScene scene;
        std::vector<PatcherNode*> nodes;
        for (int i = 0; i < 3; ++i) {
            nodes.push_back(scene.createNode(i * 100, 0, "n", 1, 1, 0, 0, nullptr));
            nodes.back()->show();
        }
        // The ring gives as many connections as nodes, so one table with the same indices serves
        // both kinds of item.
        std::vector<PatcherConnection*> connections = {
            scene.createAudioConnection(nodes[0], nodes[1], 0, 0, nullptr),
            scene.createAudioConnection(nodes[1], nodes[2], 0, 0, nullptr),
            scene.createAudioConnection(nodes[2], nodes[0], 0, 0, nullptr),
        };
        const Qt::KeyboardModifiers modifiers = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
        const std::string name =
            std::string(c.before) + (c.shift ? " shift " : " ") + std::to_string(c.clicked);

        for (int i = 0; i < 3; ++i)
            if (c.before[i] == '1')
                scene.selectNode(nodes[std::size_t(i)]);
        nodes[std::size_t(c.clicked)]->applyClickSelection(modifiers);
        EXPECT_EQ(selection(nodes), c.after) << "nodes " << name;

        // The node clicks above leave a selection behind; clearing it lets the connections start
        // from the case's own pattern.
        scene.deselectAll();
        for (int i = 0; i < 3; ++i)
            if (c.before[i] == '1')
                scene.selectConnection(connections[std::size_t(i)]);
        connections[std::size_t(c.clicked)]->applyClickSelection(modifiers);
        EXPECT_EQ(selection(connections), c.after) << "connections " << name;
    }
}

} // namespace
} // namespace patchertest

namespace patchertest {
namespace {

TEST(PatcherNodeStates, EachStatePicksItsLayerKeepsTheFractionMirrorsThePortsAndShowsOrHidesTheLabel)
{
    PatcherScene scene;
    PatcherNode* below = scene.createNode(0, 0, "below", 1, 1, 1, 1, nullptr);
    PatcherNode* node = scene.createNode(0, 0, "node", 1, 1, 1, 1, nullptr);
    below->show();
    node->show();
    // The z value is a whole layer plus a fraction that orders nodes within the layer. Raising the
    // other node gives it the larger fraction, which the loop then expects to stay larger through
    // each state change.
    scene.raiseNode(below);
    const double fraction = node->zValue() - std::trunc(node->zValue());
    ASSERT_GT(fraction, 0.0);
    struct Case
    {
        const char* name;
        int state;
        double layer;
        int portState;
        bool labelVisible;
    };
    // Normal comes last on purpose for what follows: it leaves the label visible, so only hide()
    // can account for the label being gone after the loop.
    const Case table[] = {
        {"dragged", PatcherNode::NodeDragged, 5.0, PatcherPort::PortOfDraggedNode, true},
        {"placeholder", PatcherNode::NodePlaceholder, 4.0, PatcherPort::PortOfPlaceholder, false},
        {"ghost", PatcherNode::NodeGhost, 4.0, PatcherPort::PortOfGhost, false},
        {"normal", PatcherNode::NodeNormal, 3.0, PatcherPort::PortNormal, true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        node->setState(c.state);
        EXPECT_DOUBLE_EQ(node->zValue(), c.layer + fraction);
        // Each row holds a single port, so checking the front one covers them all.
        for (const auto* row : {&node->audioInlets(), &node->audioOutlets(), &node->midiInlets(), &node->midiOutlets()})
            EXPECT_EQ(row->front()->state(), c.portState);
        EXPECT_EQ(node->isLabelVisible(), c.labelVisible);
        // The stacking among the nodes of layer 3 is untouched.
        EXPECT_LT(node->zValue() - std::trunc(node->zValue()), below->zValue() - std::trunc(below->zValue()));
    }
    // A hidden node hides its label whatever its state.
    node->hide();
    EXPECT_FALSE(node->isLabelVisible());
}

TEST(PatcherNodeStates, ANodeWithoutPortsIsItsLabelOrItsContentWideWithTheMargins)
{
    PatcherScene scene;
    for (const char* name : {"", "x", "a_rather_long_contraption_name_42"}) {
        SCOPED_TRACE(name);
        PatcherNode* node = scene.createNode(0, 0, name, 0, 0, 0, 0, nullptr);
        node->show();
        const double labelWidth = node->label()->boundingRect().width();
        // The content never counts for less than 22.4, so a label narrower than that leaves the
        // body 12.8 + 22.4 = 35.2 wide; a longer one widens it by its own width.
        EXPECT_NEAR(node->bodyRect().width(), 12.8 + std::max(labelWidth, 22.4), 1e-9);
    }
}

} // namespace
} // namespace patchertest
