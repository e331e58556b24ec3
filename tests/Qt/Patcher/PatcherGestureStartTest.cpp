// What presses, hovers and animations on real items start: the scene's
// interactor makers are filled with interactors that record what they were
// made for and what reached them, and the items are driven through a real
// view of a scene wired to a real document's patch model. Also the bundle
// selection, the Ctrl-press duplicate, port tool tips and the deletion of a
// node that connections and interactors still hang on.

#include "PatcherTestSupport.h"

#include "Qt/Patcher/PatcherInteractors.h"
#include "Qt/Patcher/PatcherNodeTextItem.h"
#include "Qt/Widgets/VLToolTipLabel.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace patchertest {
namespace {

// An interactor that writes what happens to it into a log, and depends on
// the items it is given, leaving them when it is removed.
class RecordingInteractor : public GraphicsSceneInteractor
{
public:
    // Registers the recorder with every item it is given, so that an item which goes can call
    // remove() on what depends on it. It does not install itself in the scene: that is left to
    // whoever asked for it, as the deletion test does with addInteractor().
    RecordingInteractor(InteractorGraphicsScene* scene, std::string name, std::vector<std::string>& log,
                        std::vector<PatcherItem*> items = {})
        : GraphicsSceneInteractor(scene), name_(std::move(name)), log_(log), items_(std::move(items))
    {
        // Paired with the decrement in the destructor, this lets a test tell an interactor that
        // was merely uninstalled from one that was destroyed too.
        ++alive;
        for (PatcherItem* item : items_)
            item->addDependentInteractor(this);
    }
    ~RecordingInteractor() override { --alive; }

    // The base class call comes last because it may destroy this object: the tests find alive back
    // at 0 after a removal although nothing here deletes anything. No member may be touched after
    // that call. The items are dereferenced before it, so they must still exist when remove()
    // runs.
    void remove() override
    {
        log_.push_back(name_ + ":removed");
        for (PatcherItem* item : items_)
            item->removeDependentInteractor(this);
        GraphicsSceneInteractor::remove();
    }
    void itemHoverEnter(QGraphicsSceneHoverEvent*) override { log_.push_back(name_ + ":hover-enter"); }
    void itemHoverLeave(QGraphicsSceneHoverEvent*) override { log_.push_back(name_ + ":hover-leave"); }
    void mousePress(QGraphicsSceneMouseEvent*) override { log_.push_back(name_ + ":press"); }

    // Shared by all recorders in the program, not by those of one test. A recorder left over from
    // an earlier test would therefore upset the tests that expect exactly 0 or 1.
    static inline int alive = 0;

private:
    std::string name_;
    // A reference, since the recorder adds to a log owned by the test. That log has to outlive the
    // recorder, because even the removal writes to it.
    std::vector<std::string>& log_;
    std::vector<PatcherItem*> items_;
};

// Compares pointers only, so it can be asked about an interactor without dereferencing it. The
// null check is needed because loops over this list elsewhere skip null entries: without it a null
// argument could match such an entry and count as installed.
bool installed(PatcherScene& scene, GraphicsSceneInteractor* interactor)
{
    const auto& list = scene.interactors();
    return interactor != nullptr && std::find(list.begin(), list.end(), interactor) != list.end();
}

class PatcherGestureStartTest : public PatcherDocumentFixture
{
protected:
    // The scene belongs to the base fixture, which is constructed before view_ and destroyed after
    // it, so the view can hold its address for its whole life.
    PatcherGestureStartTest() : view_(&scene_)
    {
        view_.resize(600, 400);
        // The view is unscaled and this rectangle, 550 by 350, is smaller than the 600 by 400
        // view. It reaches from -50 to 500 across and from -50 to 300 down, which takes in the
        // node positions the tests use, up to x = 400 and y = 250, so the points they press lie
        // inside the viewport.
        view_.setSceneRect(-50, -50, 550, 350);
        view_.show();
        // These tests watch the hooks through recorders of their own: the
        // scene's own gestures, the background's among them, step aside.
        scene_.interactorCreators() = PatcherInteractorCreators{};
        // Emptying the makers only prevents new gestures. Interactors that are already installed
        // have to be removed one by one, or they would receive the test's events as well.
        removeAll();
    }
    // The label is one instance shared by the whole program, so a tip left showing would still be
    // visible to the next test.
    ~PatcherGestureStartTest() override { VLToolTipLabel::instance()->hide(); }

    // Every maker records its call; the interactors it makes log into log_.
    void fillMakers()
    {
        // A reference to the scene's own set, so each assignment below takes effect at once. A
        // test can call this halfway through, after it has checked what the items do without
        // makers, and can clear a single maker again later.
        PatcherInteractorCreators& makers = scene_.interactorCreators();
        // The pattern the makers share: made_ gets the name of the call in order, the made...
        // members keep its arguments, and last_ keeps the new interactor so that a test can look
        // for it in the scene or in an item's dependents.
        makers.connectionCreation = [this](PatcherPort* port, QGraphicsSceneMouseEvent*) {
            made_.push_back("creation");
            madePort_ = port;
            return last_ = new RecordingInteractor(&scene_, "creation", log_);
        };
        makers.reconnection = [this](PatcherPort* port, QGraphicsSceneMouseEvent*) {
            made_.push_back("reconnection");
            madePort_ = port;
            return last_ = new RecordingInteractor(&scene_, "reconnection", log_);
        };
        makers.portHover = [this](PatcherPort* port) {
            made_.push_back("port-hover");
            madePort_ = port;
            return last_ = new RecordingInteractor(&scene_, "port-hover", log_);
        };
        makers.bundleHover = [this](PatcherConnectionsBundleHandle* handle) {
            made_.push_back("bundle-hover");
            madePort_ = handle->port();
            return last_ = new RecordingInteractor(&scene_, "bundle-hover", log_);
        };
        // The suffix makes the moment of the call testable. A table row that expects plain
        // "rename-delay" passes only if the node was still selected when the maker ran, which
        // holds even for a Shift press that goes on to deselect it.
        makers.renameDelay = [this](PatcherNode* node) {
            // Made before the press changes the selection.
            made_.push_back(std::string("rename-delay") + (node->isSelected() ? "" : " of an unselected node"));
            return last_ = new RecordingInteractor(&scene_, "rename-delay", log_, {node});
        };
        // This recorder is given the node as an item and registers with it itself, unlike the one
        // for the node drag. The duplicate is copied out of the pointer, so the test can go on
        // using it after the press has returned.
        makers.insertionDrag = [this](PatcherNode* node, const NodeDuplicate* duplicate, bool palette,
                                      const QPointF& at) {
            made_.push_back(palette ? "insertion-drag from the palette" : "insertion-drag");
            madeNodes_ = {node};
            duplicate_ = duplicate ? std::optional<NodeDuplicate>(*duplicate) : std::nullopt;
            pressAt_ = at;
            return last_ = new RecordingInteractor(&scene_, "insertion-drag", log_, {node});
        };
        makers.nodeDrag = [this](const NodeDuplicate* duplicate, QGraphicsSceneMouseEvent*,
                                 const std::vector<PatcherNode*>& nodes) {
            // The recorder is made without items, so its remove() unregisters it from no node. A
            // test that starts this drag has to call removeDependentInteractor(last_) on the
            // moving nodes before removeAll(), or they would keep a pointer to a destroyed
            // interactor.
            made_.push_back("node-drag");
            madeNodes_ = nodes;
            duplicate_ = duplicate ? std::optional<NodeDuplicate>(*duplicate) : std::nullopt;
            // The pressed node registers the drag with every moving node.
            return last_ = new RecordingInteractor(&scene_, "node-drag", log_);
        };
        makers.moveAnimation = [this](PatcherNode* node, const QPointF& from, const QPointF& to, int easing) {
            made_.push_back("animation");
            madeNodes_ = {node};
            animation_ = {from, to, easing};
            return last_ = new RecordingInteractor(&scene_, "animation", log_);
        };
        // Makes nothing and leaves last_ as it is, so the check that the animation passed in
        // equals last_ proves that the node handed over the one it already had. Only the recorded
        // start, target and easing change.
        makers.retargetMoveAnimation = [this](GraphicsSceneInteractor* animation, const QPointF& from,
                                              const QPointF& to, int easing) {
            made_.push_back("retarget");
            EXPECT_EQ(animation, last_);
            animation_ = {from, to, easing};
        };
    }

    // Goes from item to scene to viewport coordinates and rounds to a whole pixel. The result
    // holds only for the item's present position, so it has to be computed again once the item has
    // moved.
    QPoint at(QGraphicsItem* item, const QPointF& local) { return view_.mapFromScene(item->mapToScene(local)); }
    // A point of the body left of the label's text.
    QPoint bodyPoint(PatcherNode* node) { return at(node, QPointF(2.0, 0.0)); }
    // Scene y grows downwards and the tab sticks out of the node, upwards for an inlet and
    // downwards for an outlet. Three units along that direction from the port's origin lands on
    // the tab rather than on the body.
    QPoint tabPoint(PatcherPort* port)
    {
        return at(port, QPointF(0.0, port->direction() == INLET_PORT ? -3.0 : 3.0));
    }
    QPoint handlePoint(PatcherConnectionsBundleHandle* handle)
    {
        return view_.mapFromScene(handle->mapToScene(handle->handleRect().center()));
    }
    // Sends the press to the viewport and not to the item, so that hit testing, grabbing and the
    // scene's interactors all take part as they do for a real mouse.
    void press(const QPoint& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(view_.viewport(), Qt::LeftButton, modifiers, point);
    }
    void release(const QPoint& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseRelease(view_.viewport(), Qt::LeftButton, modifiers, point);
    }
    // Ends every gesture the makers started.
    void removeAll()
    {
        // Walks over a copy, because removing an interactor changes the scene's own list and would
        // invalidate an iterator into it.
        for (GraphicsSceneInteractor* interactor : std::vector<GraphicsSceneInteractor*>(
                 scene_.interactors().begin(), scene_.interactors().end()))
            if (interactor != nullptr)
                interactor->remove();
        // The recorders only log and never put back the state a press gave to the nodes, so a node
        // would otherwise stay in NodeDragged after its drag is gone.
        for (PatcherNode* item : scene_.nodes())
            item->setState(PatcherNode::NodeNormal);
        // Cleared after the removals, since each of them writes a ":removed" entry. duplicate_ is
        // kept on purpose: the Ctrl-press test discards its copy after calling this. last_ and
        // madePort_ are kept too, and last_ may by then point to a destroyed interactor, so it is
        // fit for comparison only.
        made_.clear();
        log_.clear();
        madeNodes_.clear();
    }

    // The latest arguments of either animation maker, a fresh start or a retarget. made_ tells
    // which of the two wrote them.
    struct Animation
    {
        QPointF from;
        QPointF to;
        int easing = 0;
    };

    QGraphicsView view_;
    std::vector<std::string> made_;
    std::vector<std::string> log_;
    PatcherPort* madePort_ = nullptr;
    std::vector<PatcherNode*> madeNodes_;
    std::optional<NodeDuplicate> duplicate_;
    QPointF pressAt_;
    Animation animation_;
    GraphicsSceneInteractor* last_ = nullptr;
};

// First presses with no makers set, then repeats the same press for each port state. Node b serves
// as the witness for the selection: it is selected before each press, and whether it still is
// afterwards shows if the port acted on the press.
TEST_F(PatcherGestureStartTest, APortPressDeselectsAndStartsAConnectionDragUnlessThePortMirrorsItsNode)
{
    PatcherNode* a = node(make("PtBox11", 0, 0));
    PatcherNode* b = node(make("PtBox11", 200, 0));
    ASSERT_TRUE(a && b);
    PatcherPort* outlet = a->audioOutlets()[0];

    // Without makers the press still clears the selection and starts nothing.
    scene_.selectNode(b);
    press(tabPoint(outlet));
    release(tabPoint(outlet));
    EXPECT_EQ(scene_.selectedNodeCount(), 0);
    EXPECT_TRUE(made_.empty());

    fillMakers();
    struct Case
    {
        const char* name;
        int portState;
        bool starts;
    };
    const Case table[] = {
        {"normal", PatcherPort::PortNormal, true},
        {"hovered", PatcherPort::PortHovered, true},
        {"potential end", PatcherPort::PortPotentialEnd, true},
        {"hovered potential end", PatcherPort::PortHoveredPotentialEnd, true},
        {"of a dragged node", PatcherPort::PortOfDraggedNode, false},
        {"of a ghost", PatcherPort::PortOfGhost, false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // Empties made_ and log_, so the whole-vector comparisons below see one row's calls only.
        removeAll();
        scene_.selectNode(b);
        outlet->setState(c.portState);
        press(tabPoint(outlet));
        EXPECT_EQ(made_, c.starts ? std::vector<std::string>{"creation"} : std::vector<std::string>{});
        // For "hovered" the press clears the selection and the count is 0. For "of a ghost" the
        // port does nothing at all, so b stays selected and the count is 1.
        EXPECT_EQ(scene_.selectedNodeCount(), c.starts ? 0 : 1);
        if (c.starts) {
            EXPECT_EQ(madePort_, outlet);
            EXPECT_TRUE(installed(scene_, last_));
            // Installed during the press, it sees the press itself.
            EXPECT_EQ(log_, (std::vector<std::string>{"creation:press"}));
        }
        release(tabPoint(outlet));
        scene_.deselectAll();
    }
    outlet->setState(PatcherPort::PortNormal);
    removeAll();
}

TEST_F(PatcherGestureStartTest, HoversOverPortsAndHandlesStartTheirHighlightsWithTheHoverEnter)
{
    PatcherNode* a = node(make("PtBox11", 0, 0));
    PatcherNode* b = node(make("PtBox11", 0, 200));
    ASSERT_TRUE(a && b);
    scene_.createAudioConnection(a, b, 0, 0, nullptr);
    PatcherPort* outlet = a->audioOutlets()[0];
    // A spot clear of both nodes, which stand at x = 0, and of the connection between them. A
    // hover enter is sent only when the pointer comes from outside the item, so each step of this
    // test parks the pointer here first.
    const QPoint away = view_.mapFromScene(400, 120);

    // Without makers hovering shows nothing and breaks nothing.
    QTest::mouseMove(view_.viewport(), away);
    QTest::mouseMove(view_.viewport(), tabPoint(outlet));
    EXPECT_TRUE(made_.empty());

    fillMakers();
    QTest::mouseMove(view_.viewport(), away);
    QTest::mouseMove(view_.viewport(), tabPoint(outlet));
    EXPECT_EQ(made_, (std::vector<std::string>{"port-hover"}));
    EXPECT_EQ(madePort_, outlet);
    EXPECT_EQ(log_, (std::vector<std::string>{"port-hover:hover-enter"}));
    // Leaving reaches the installed interactors through the scene.
    QTest::mouseMove(view_.viewport(), away);
    EXPECT_EQ(log_.back(), "port-hover:hover-leave");
    removeAll();

    // A port mirroring its node's drag starts no highlight.
    outlet->setState(PatcherPort::PortOfDraggedNode);
    // The pointer was parked away before the state changed, so this move does enter the port. An
    // empty made_ therefore means the port declined, not that no event came.
    QTest::mouseMove(view_.viewport(), tabPoint(outlet));
    EXPECT_TRUE(made_.empty());
    // Leaves while the port still mirrors the drag, so that putting the state back happens with no
    // pointer over the port and the next move starts from outside again.
    QTest::mouseMove(view_.viewport(), away);
    outlet->setState(PatcherPort::PortNormal);

    PatcherConnectionsBundleHandle* handle = outlet->bundleHandle();
    ASSERT_NE(handle, nullptr);
    QTest::mouseMove(view_.viewport(), handlePoint(handle));
    // The pointer jumps straight to the handle without crossing the port's tab, so the handle's
    // maker is expected alone, with no port hover before it.
    EXPECT_EQ(made_, (std::vector<std::string>{"bundle-hover"}));
    EXPECT_EQ(madePort_, outlet);
    EXPECT_EQ(log_, (std::vector<std::string>{"bundle-hover:hover-enter"}));
    QTest::mouseMove(view_.viewport(), away);
    EXPECT_EQ(log_.back(), "bundle-hover:hover-leave");
    removeAll();
}

TEST_F(PatcherGestureStartTest, ABundleSelectsItsSelectedConnectionsOrElseAllOfThem)
{
    PatcherNode* a = node(make("PtBox22", 0, 0));
    std::vector<PatcherNode*> sinks = {node(make("PtBox11", 0, 150)), node(make("PtBox11", 150, 150)),
                                       node(make("PtBox11", 300, 150))};
    PatcherNode* other = node(make("PtBox11", 300, 0));
    std::vector<PatcherConnection*> bundle;
    for (PatcherNode* sink : sinks)
        bundle.push_back(scene_.createAudioConnection(a, sink, 0, 0, nullptr));
    // Leaves from the second outlet and so does not belong to the handle's bundle. It shows that
    // selecting a bundle also deselects connections outside it.
    PatcherConnection* elsewhere = scene_.createAudioConnection(a, other, 1, 0, nullptr);
    PatcherConnectionsBundleHandle* handle = a->audioOutlets()[0]->bundleHandle();
    ASSERT_NE(handle, nullptr);

    // Writes the selection in the form the table uses. Characters 0 to 2 are the bundle's
    // connections, 4 is the connection elsewhere and 6 is the node, with bars between. "010|1|1"
    // means the middle one of the bundle, the other connection and the node are selected.
    auto selected = [&] {
        std::string text;
        for (PatcherConnection* connection : bundle)
            text += connection->isSelected() ? '1' : '0';
        return text + (elsewhere->isSelected() ? "|1" : "|0") + (other->isSelected() ? "|1" : "|0");
    };
    struct Case
    {
        const char* before;
        const char* after;
    };
    // Bundle selection | the other outlet's connection | a node.
    const Case table[] = {
        {"000|0|0", "111|0|0"},
        {"000|1|1", "111|0|0"},
        {"010|1|1", "010|0|0"},
        {"101|0|0", "101|0|0"},
    };
    // In the row "000|1|1" nothing in the bundle is selected, so all three connections become
    // selected and the two outsiders lose their selection. In "010|1|1" one already is, so it
    // alone stays.
    for (const Case& c : table) {
        SCOPED_TRACE(c.before);
        scene_.deselectAll();
        for (std::size_t i = 0; i < bundle.size(); ++i)
            if (c.before[i] == '1')
                scene_.selectConnection(bundle[i]);
        if (c.before[4] == '1')
            scene_.selectConnection(elsewhere);
        if (c.before[6] == '1')
            scene_.selectNode(other);
        // Setting up the row may have added reports of its own, so the count is taken right before
        // the call and only the difference is checked.
        const std::size_t reportsBefore = recorder_.applied.size();
        scene_.selectBundle(handle);
        EXPECT_EQ(selected(), c.after);
        // One report to the model: the connections now selected replace the
        // selection.
        ASSERT_EQ(recorder_.applied.size(), reportsBefore + 1);
        const PatchEdit& report = recorder_.applied.back();
        EXPECT_EQ(report.selectionMode, 2);
        EXPECT_TRUE(report.nodesToSelect.empty());
        // Counts the selected connections met so far and so is the next index into the report. For
        // "101" the report must hold bundle[0] at index 0 and bundle[2] at index 1, and the final
        // size must be 2. The assertion in the loop keeps the index in range before it is used.
        std::size_t expected = 0;
        for (std::size_t i = 0; i < bundle.size(); ++i)
            if (c.after[i] == '1') {
                ASSERT_LT(expected, report.connectionsToSelect.size());
                EXPECT_EQ(report.connectionsToSelect[expected++].viewConnection, bundle[i]);
            }
        EXPECT_EQ(report.connectionsToSelect.size(), expected);
    }

    // A press on the handle does the same, then starts the reconnection
    // drag from its port; a right press does neither.
    fillMakers();
    // With nothing selected the two presses can be told apart: the right one must leave "000" and
    // the left one must turn it into "111".
    scene_.deselectAll();
    QTest::mousePress(view_.viewport(), Qt::RightButton, {}, handlePoint(handle));
    QTest::mouseRelease(view_.viewport(), Qt::RightButton, {}, handlePoint(handle));
    EXPECT_EQ(selected(), "000|0|0");
    // Counts one name instead of comparing all of made_, because the pointer rests on the handle
    // and a hover maker may have been called along the way.
    EXPECT_EQ(std::count(made_.begin(), made_.end(), "reconnection"), 0);
    press(handlePoint(handle));
    EXPECT_EQ(selected(), "111|0|0");
    EXPECT_EQ(std::count(made_.begin(), made_.end(), "reconnection"), 1);
    EXPECT_EQ(madePort_, a->audioOutlets()[0]);
    EXPECT_TRUE(installed(scene_, last_));
    release(handlePoint(handle));
    removeAll();
}

// Each row sets a selection, presses one node and compares the makers called, their order and the
// nodes handed to the drag. A lone node without connections gets the insertion drag; a connected
// node or a group gets the node drag.
TEST_F(PatcherGestureStartTest, ANodePressStartsTheSlowClickRenameAndTheDragThatFitsTheSelection)
{
    PatcherNode* a = node(make("PtBox11", 0, 0));
    PatcherNode* b = node(make("PtBox11", 200, 0));
    PatcherNode* lone = node(make("PtBox11", 400, 0));
    ASSERT_TRUE(a && b && lone);
    scene_.createAudioConnection(a, b, 0, 0, nullptr);

    // Without makers a press only selects.
    press(bodyPoint(a));
    release(bodyPoint(a));
    EXPECT_TRUE(a->isSelected());
    EXPECT_EQ(a->state(), PatcherNode::NodeNormal);
    EXPECT_TRUE(scene_.interactors().empty());

    fillMakers();
    struct Case
    {
        const char* name;
        std::vector<PatcherNode*> selectedBefore;
        PatcherNode* pressed;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> made;
        std::vector<PatcherNode*> moving;
    };
    // The two Shift rows differ in what is left. Pressing lone in the group of two takes it out,
    // so no drag starts. Pressing it when it is the only selected node still starts an insertion
    // drag of it.
    const Case table[] = {
        {"an unselected connected node", {}, a, Qt::NoModifier, {"node-drag"}, {a}},
        {"a selected connected node", {a}, a, Qt::NoModifier, {"rename-delay", "node-drag"}, {a}},
        {"one of a group", {a, lone}, lone, Qt::NoModifier, {"rename-delay", "node-drag"}, {a, lone}},
        {"a lone unselected node", {}, lone, Qt::NoModifier, {"insertion-drag"}, {lone}},
        // Shift took it out of the selection: nothing to drag.
        {"a node taken out of a group by Shift", {a, lone}, lone, Qt::ShiftModifier, {"rename-delay"}, {}},
        {"the last selected, by Shift", {lone}, lone, Qt::ShiftModifier, {"rename-delay", "insertion-drag"},
         {lone}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        removeAll();
        scene_.deselectAll();
        for (PatcherNode* item : c.selectedBefore)
            scene_.selectNode(item);
        press(bodyPoint(c.pressed), c.modifiers);
        EXPECT_EQ(made_, c.made);
        // In stacking order; the pressed node went to the top.
        std::vector<PatcherNode*> expected;
        // Built from scene_.nodes() after the press, because the press itself changes the stacking
        // order. The order in which a row lists its moving nodes therefore does not matter.
        for (PatcherNode* item : scene_.nodes())
            if (std::find(c.moving.begin(), c.moving.end(), item) != c.moving.end())
                expected.push_back(item);
        EXPECT_EQ(madeNodes_, expected);
        EXPECT_FALSE(duplicate_.has_value());
        // Chooses the checks by the last maker called. The row in which Shift leaves nothing to
        // drag ends in "rename-delay", so neither branch runs for it.
        if (c.made.back() == "node-drag") {
            for (PatcherNode* item : c.moving) {
                EXPECT_EQ(item->state(), PatcherNode::NodeDragged);
                EXPECT_NE(std::find(item->dependentInteractors().begin(), item->dependentInteractors().end(), last_),
                          item->dependentInteractors().end());
            }
        } else if (c.made.back() == "insertion-drag") {
            // The expected point goes through the same rounded pixel as the press. Using the
            // node's exact local point (2, 0) could differ by a fraction of a unit.
            EXPECT_EQ(pressAt_, view_.mapToScene(bodyPoint(c.pressed)));
        }
        EXPECT_TRUE(installed(scene_, last_));
        release(bodyPoint(c.pressed), c.modifiers);
        // The drag is not done by these recorders: end it by hand, as the
        // real one does on release.
        for (PatcherNode* item : c.moving)
            item->removeDependentInteractor(last_);
    }
    removeAll();
}

// The four connections cover the cases that matter: one into the source and one out of it that are
// selected, one out of it that is not, and a selected one that does not touch the source. Only the
// first two may be copied.
TEST_F(PatcherGestureStartTest, ACtrlPressOnTheOnlySelectedNodeDragsAPlaceholderCopyWithItsSelectedConnections)
{
    SignalProcessor* sourceContraption = make("PtBox22", 100, 100);
    SignalProcessor* upContraption = make("PtBox11", 0, 0);
    SignalProcessor* downContraption = make("PtBox11", 100, 250);
    SignalProcessor* farContraption = make("PtBox11", 300, 0);
    PatcherNode* source = node(sourceContraption);
    PatcherNode* up = node(upContraption);
    PatcherNode* down = node(downContraption);
    PatcherNode* far = node(farContraption);
    ASSERT_TRUE(source && up && down && far);
    // Connections the document made, as the scene hears of them.
    PatcherConnection* in =
        scene_.findConnectionByModel(patch().connectAudio(upContraption, 0, sourceContraption, 1));
    PatcherConnection* midiOut =
        scene_.findConnectionByModel(patch().connectMidi(sourceContraption, 0, downContraption, 0));
    PatcherConnection* unselectedOut =
        scene_.findConnectionByModel(patch().connectAudio(sourceContraption, 1, downContraption, 0));
    PatcherConnection* unrelated =
        scene_.findConnectionByModel(patch().connectAudio(upContraption, 0, farContraption, 0));
    ASSERT_TRUE(in && midiOut && unselectedOut && unrelated);

    // No drag to carry a copy: Ctrl makes no copy.
    scene_.selectNode(source);
    press(bodyPoint(source), Qt::ControlModifier);
    release(bodyPoint(source), Qt::ControlModifier);
    EXPECT_EQ(scene_.nodes().size(), 4u);

    fillMakers();
    // The plain Ctrl press above may have changed the selection, so it is built up again from
    // nothing.
    scene_.deselectAll();
    scene_.selectNode(source);
    // unselectedOut is left out, and unrelated is included although neither of its ends is on the
    // source.
    for (PatcherConnection* connection : {in, midiOut, unrelated})
        scene_.selectConnection(connection);
    press(bodyPoint(source), Qt::ControlModifier);

    ASSERT_EQ(scene_.nodes().size(), 5u);
    ASSERT_TRUE(duplicate_.has_value());
    PatcherNode* copy = duplicate_->copy;
    EXPECT_EQ(duplicate_->sourceNode, source);
    EXPECT_EQ(copy->pos(), source->pos());
    EXPECT_EQ(copy->labelText(), source->labelText());
    // The copy exists in the view only: no node of the model stands behind it while the drag is
    // under way.
    EXPECT_EQ(copy->modelNode(), nullptr);
    EXPECT_EQ(copy->audioInletCount(), 2);
    EXPECT_EQ(copy->midiOutletCount(), 1);
    EXPECT_EQ(copy->state(), PatcherNode::NodePlaceholder);
    EXPECT_FALSE(copy->isLabelVisible());
    // Five nodes take the places 0 to 4, so 4 is the top one. Truncating leaves out any fraction
    // in the z value and compares the place alone.
    EXPECT_EQ(std::trunc(copy->zValue()), 4.0);
    EXPECT_EQ(copy->audioInlets()[0]->state(), PatcherPort::PortOfPlaceholder);
    EXPECT_TRUE(copy->isVisible());
    EXPECT_TRUE(copy->isSelected());
    EXPECT_FALSE(source->isSelected());
    EXPECT_EQ(scene_.selectedNodeCount(), 1);

    // The copies of the source's selected connections, outlets first; the
    // originals and every other connection deselected.
    ASSERT_EQ(duplicate_->newConnections.size(), 2u);
    // The order is by port and not by selection: in was selected first, yet its copy comes second
    // because it ends at an inlet.
    PatcherConnection* midiCopy = duplicate_->newConnections[0].viewConnection;
    PatcherConnection* inCopy = duplicate_->newConnections[1].viewConnection;
    EXPECT_EQ(midiCopy->connectionType(), MIDI_PORT);
    EXPECT_EQ(midiCopy->fromPort(), copy->midiOutlets()[0]);
    EXPECT_EQ(midiCopy->toPort(), down->midiInlets()[0]);
    EXPECT_EQ(inCopy->fromPort(), up->audioOutlets()[0]);
    // The copy keeps the port index of the original. in ended at the source's second audio inlet,
    // so its copy ends at the same inlet of the new node, while the far end stays on the port of
    // up.
    EXPECT_EQ(inCopy->toPort(), copy->audioInlets()[1]);
    EXPECT_TRUE(midiCopy->isSelected());
    EXPECT_TRUE(inCopy->isSelected());
    for (PatcherConnection* connection : {in, midiOut, unselectedOut, unrelated})
        EXPECT_FALSE(connection->isSelected());
    // unselectedOut leaves the source at this outlet. The copy's outlet stays empty because that
    // connection was not selected.
    EXPECT_EQ(copy->audioOutlets()[1]->connections().size(), 0u);
    EXPECT_EQ(scene_.selectedConnectionCount(), 2);

    // The copy is connected, so the ordinary drag moves it.
    EXPECT_EQ(made_, (std::vector<std::string>{"rename-delay", "node-drag"}));
    // The press landed on the source, but the node handed to the drag is the copy; the source
    // stays where it is.
    EXPECT_EQ(madeNodes_, (std::vector<PatcherNode*>{copy}));
    // A placeholder stays one while dragged.
    EXPECT_EQ(copy->state(), PatcherNode::NodePlaceholder);
    release(bodyPoint(source), Qt::ControlModifier);
    copy->removeDependentInteractor(last_);
    removeAll();

    // The drag's end decides: here the copy is not wanted.
    duplicate_->discard();
    endEvent();
    EXPECT_EQ(scene_.nodes().size(), 4u);
    // The two that remain are in and unrelated. Together with the single MIDI connection on down
    // this shows that discarding the copy also took its connections off the neighbours' ports.
    EXPECT_EQ(up->audioOutlets()[0]->connections().size(), 2u);
    EXPECT_EQ(down->midiInlets()[0]->connections().size(), 1u);
}

// The recorder moves nothing, so the node's position changes only where the test or animateTo()
// sets it. That makes it possible to tell a node placed at once from one whose animation was
// merely started.
TEST_F(PatcherGestureStartTest, AnimateToPlacesAtOnceWithoutAnAnimationAndOtherwiseStartsReaimsOrStopsIt)
{
    PatcherNode* a = node(make("PtBox11", 0, 0));
    ASSERT_NE(a, nullptr);
    a->animateTo(PatcherNode::Decelerating, QPointF(30, 40));
    EXPECT_EQ(a->pos(), QPointF(30, 40));
    EXPECT_EQ(a->moveAnimationInteractor(), nullptr);

    fillMakers();
    a->animateTo(PatcherNode::Accelerating, QPointF(100, 50));
    EXPECT_EQ(made_, (std::vector<std::string>{"animation"}));
    EXPECT_EQ(a->pos(), QPointF(30, 40));
    EXPECT_EQ(animation_.from, QPointF(30, 40));
    EXPECT_EQ(animation_.to, QPointF(100, 50));
    EXPECT_EQ(animation_.easing, PatcherNode::Accelerating);
    // Kept to be compared later: after the new target the node must still hold this same
    // interactor, since a retarget reuses it and does not replace it.
    GraphicsSceneInteractor* running = a->moveAnimationInteractor();
    EXPECT_EQ(running, last_);
    EXPECT_TRUE(installed(scene_, running));

    // Halfway there, a new target: the same animation from where the node is.
    a->setPos(60, 45);
    a->animateTo(PatcherNode::Decelerating, QPointF(0, 0));
    EXPECT_EQ(made_, (std::vector<std::string>{"animation", "retarget"}));
    EXPECT_EQ(animation_.from, QPointF(60, 45));
    EXPECT_EQ(animation_.to, QPointF(0, 0));
    EXPECT_EQ(animation_.easing, PatcherNode::Decelerating);
    EXPECT_EQ(a->moveAnimationInteractor(), running);

    // Already at the target: the running animation ends.
    a->animateTo(PatcherNode::Decelerating, QPointF(60, 45));
    EXPECT_EQ(a->moveAnimationInteractor(), nullptr);
    // The log holds a single entry because the retarget before it neither removed nor made an
    // interactor.
    EXPECT_EQ(log_, (std::vector<std::string>{"animation:removed"}));
    EXPECT_EQ(RecordingInteractor::alive, 0);
    EXPECT_EQ(a->pos(), QPointF(60, 45));

    // Without a way to re-aim, a running animation makes way for a new one.
    scene_.interactorCreators().retargetMoveAnimation = nullptr;
    // The first call starts an animation, the second finds it running with no retarget maker set.
    // It has to remove the old one before making the new one, which is why one recorder is alive
    // and not two.
    a->animateTo(PatcherNode::Decelerating, QPointF(10, 10));
    a->animateTo(PatcherNode::Decelerating, QPointF(20, 20));
    EXPECT_EQ(RecordingInteractor::alive, 1);
    EXPECT_EQ(animation_.to, QPointF(20, 20));
    // A node that goes takes its animation with it.
    delete a;
    // The animation recorder was made without items and so never registered itself with the node.
    // The node has to end it through its own knowledge of the animation.
    EXPECT_EQ(RecordingInteractor::alive, 0);
}

TEST_F(PatcherGestureStartTest, APortShowsTheModelsTipAboveAnInletAndBelowAnOutlet)
{
    SignalProcessor* contraption = make("PtBox11", 100, 100);
    PatcherNode* a = node(contraption);
    ASSERT_NE(a, nullptr);
    VLToolTipLabel* label = VLToolTipLabel::instance();
    for (PatcherPort* port : {a->audioInlets()[0], a->audioOutlets()[0], a->midiInlets()[0]}) {
        SCOPED_TRACE(port->direction() == INLET_PORT ? "inlet" : "outlet");
        // Hidden before each port, so that a visible label can only come from the call that
        // follows.
        label->hide();
        port->showToolTip();
        ASSERT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), model_->portToolTipText(port->portRef()));
        EXPECT_FALSE(label->text().isEmpty());
        // The rectangle covers the tab and keeps clear of the label.
        const QRect area = port->toolTipRect();
        // Takes the tab's corners from the port through scene and viewport to the screen, because
        // toolTipRect() and the label's geometry are in screen coordinates.
        const QRect tab(view_.viewport()->mapToGlobal(view_.mapFromScene(port->mapToScene(port->tabRect().topLeft()))),
                        view_.viewport()->mapToGlobal(
                            view_.mapFromScene(port->mapToScene(port->tabRect().bottomRight()))));
        EXPECT_TRUE(area.contains(tab)) << area.x() << "," << area.y() << " " << area.width() << "x"
                                        << area.height();
        // Placed by the label itself, above or below as asked.
        if (port->direction() == INLET_PORT)
            EXPECT_LT(label->geometry().center().y(), area.top());
        else
            EXPECT_GT(label->geometry().center().y(), area.bottom());
    }

    // No text (the input/output info is off) or no view: nothing shows.
    label->hide();
    panel_.ioInfoShown = false;
    a->audioInlets()[0]->showToolTip();
    EXPECT_FALSE(label->isVisible());
    panel_.ioInfoShown = true;
    // A scene without a view has no place on the screen, so the port can give no rectangle for the
    // label: it is null and nothing is shown.
    PatcherScene unseen;
    PatcherNode* loose = unseen.createNode(0, 0, "loose", 1, 0, 0, 0, nullptr);
    loose->show();
    loose->audioInlets()[0]->showToolTip();
    EXPECT_FALSE(label->isVisible());
    EXPECT_TRUE(loose->audioInlets()[0]->toolTipRect().isNull());
}

// Run under AddressSanitizer too: a node that connections and interactors
// hang on takes them all with it and leaves nothing pointing at freed items.
TEST(PatcherItemDeletion, ANodeTakesItsConnectionsAndDependentInteractorsWithIt)
{
    // What the scene's signals and the interactors write outlives the scene.
    std::vector<std::string> log;
    std::vector<PatcherConnection*> destroyed;
    std::vector<PatcherNode*> nodesGone;
    PatcherScene scene;
    PatcherNode* doomed = scene.createNode(100, 100, "doomed", 2, 1, 1, 1, nullptr);
    PatcherNode* up = scene.createNode(0, 0, "up", 0, 1, 0, 1, nullptr);
    PatcherNode* down = scene.createNode(100, 250, "down", 1, 0, 1, 0, nullptr);
    for (PatcherNode* item : {doomed, up, down})
        item->show();
    // Three connections arrive at the doomed node and two leave it, with audio and MIDI in both
    // directions, so its deletion has to detach from neighbours on either side.
    std::vector<PatcherConnection*> connections = {
        scene.createAudioConnection(up, doomed, 0, 0, nullptr),
        scene.createAudioConnection(up, doomed, 0, 1, nullptr),
        scene.createMidiConnection(up, doomed, 0, 0, nullptr),
        scene.createAudioConnection(doomed, down, 0, 0, nullptr),
        scene.createMidiConnection(doomed, down, 0, 0, nullptr),
    };
    // Shares its outlet on up and its audio inlet on down with connections that are about to go.
    // Those ports must lose the doomed entries and keep this one.
    PatcherConnection* survivor = scene.createAudioConnection(up, down, 0, 0, nullptr);
    for (PatcherConnection* connection : connections)
        scene.selectConnection(connection);
    scene.selectNode(doomed);

    // The pointers collected here are compared later and never dereferenced, since the connections
    // are gone by then.
    QObject::connect(&scene, &PatcherScene::connectionDestroyed,
                     [&](PatcherConnection* connection) { destroyed.push_back(connection); });
    QObject::connect(&scene, &PatcherScene::nodeDestroyed, [&](PatcherNode* item) { nodesGone.push_back(item); });

    // Interactors that depend on the node (one of them on its neighbour too)
    // and on one of its connections.
    auto* onNode = new RecordingInteractor(&scene, "on-node", log, {doomed});
    // Registered with two items of which only one is deleted. Its remove() has to take it off up
    // as well, or up would keep a pointer to a destroyed interactor.
    auto* onBoth = new RecordingInteractor(&scene, "on-both", log, {up, doomed});
    auto* onConnection = new RecordingInteractor(&scene, "on-connection", log, {connections[3]});
    for (GraphicsSceneInteractor* interactor : std::vector<GraphicsSceneInteractor*>{onNode, onBoth, onConnection})
        scene.addInteractor(interactor);
    // Fetched before the deletion to compare afterwards. The handle on up still has the survivor
    // to stand for, while the MIDI handle on down loses its only connection.
    PatcherConnectionsBundleHandle* upHandle = up->audioOutlets()[0]->bundleHandle();
    PatcherConnectionsBundleHandle* downMidiHandle = down->midiInlets()[0]->bundleHandle();
    ASSERT_TRUE(upHandle && downMidiHandle);

    delete doomed;

    // The connections left both ports, the registry and the scene.
    EXPECT_EQ(destroyed.size(), connections.size());
    for (PatcherConnection* connection : connections)
        EXPECT_NE(std::find(destroyed.begin(), destroyed.end(), connection), destroyed.end());
    EXPECT_EQ(scene.connections(), (std::vector<PatcherConnection*>{survivor}));
    EXPECT_EQ(up->audioOutlets()[0]->connections(), (std::vector<PatcherConnection*>{survivor}));
    EXPECT_TRUE(up->midiOutlets()[0]->connections().empty());
    EXPECT_TRUE(down->midiInlets()[0]->connections().empty());
    EXPECT_EQ(down->audioInlets()[0]->connections(), (std::vector<PatcherConnection*>{survivor}));
    // A port left without connections hides its handle and keeps it.
    EXPECT_TRUE(upHandle->isVisible());
    EXPECT_FALSE(downMidiHandle->isVisible());
    EXPECT_EQ(down->midiInlets()[0]->bundleHandle(), downMidiHandle);
    // Every item in the scene is one that still lives.
    for (QGraphicsItem* item : scene.items()) {
        if (item->type() == PatcherConnection::Type) {
            EXPECT_EQ(item, survivor);
        } else if (item->type() == PatcherNode::Type) {
            EXPECT_TRUE(item == up || item == down);
        }
    }
    EXPECT_EQ(scene.nodes(), (std::vector<PatcherNode*>{up, down}));
    EXPECT_EQ(nodesGone.size(), 1u);
    EXPECT_EQ(scene.selectedNodeCount(), 0);
    EXPECT_EQ(scene.selectedConnectionCount(), 0);
    // Recomputes the neighbours from the connections that are left. Only the survivor remains, so
    // down is the one node downstream of up.
    up->updateNeighbours();
    EXPECT_EQ(up->downstreamNodes(), (std::vector<PatcherNode*>{down}));
    // The interactors went first, each once, and left the neighbour too.
    EXPECT_EQ(RecordingInteractor::alive, 0);
    // Exactly one removal is expected for each, even though the node and its connections go in the
    // same deletion. A second call would reach an interactor that is already destroyed.
    EXPECT_EQ(std::count(log.begin(), log.end(), "on-node:removed"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "on-both:removed"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "on-connection:removed"), 1);
    EXPECT_TRUE(up->dependentInteractors().empty());
    // Only the scene's own background interactor stays.
    for (GraphicsSceneInteractor* interactor : scene.interactors())
        if (interactor != nullptr) {
            EXPECT_NE(dynamic_cast<BackgroundClickInteractor*>(interactor), nullptr);
        }
    // The neighbours still move their remaining connection.
    down->setPos(down->pos() + QPointF(10, 0));
    // down was moved 10 units to the right just before, so the end point matches only if the inlet
    // still tells the survivor about its moves.
    EXPECT_EQ(survivor->toPoint(), down->audioInlets()[0]->scenePos());
}

} // namespace
} // namespace patchertest
