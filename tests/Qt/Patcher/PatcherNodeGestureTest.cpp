// Hover highlights, node drags (plain, duplicating and inserting), the slow
// second click that renames, and the move animation, through a real view
// over the real patch model, the clock stepped by the test.

#include "PatcherGestureSupport.h"

#include "Qt/Patcher/PatcherNodeTextItem.h"
#include "Support/ManualWidgetClock.h"

#include <QtWidgets/QToolTip>

namespace patchertest {
namespace {

// Plays presses, moves, releases and keys at view positions and compares the scene's items with
// the patch model and the undo history. make() puts a contraption into the patch, node() gives its
// scene item and view() its stored position; a gesture installs an interactor, which installed()
// looks up, and tick() steps the time that delays and animations run on. Tests that edit take
// text() and the undo stack's size after their setup, so that undoing one verb must lead back to
// exactly that text. Loops destroy what they made, because later cases count nodes and connections
// from a known start.
ContraptionRegistration<PinBoxSP<4, 0, 0, 0>> in4("PatcherTest.PtNodeIn4", {4, 0, 0, 0});
// The pin counts appear twice, as template arguments and in the braces, in the order audio in,
// audio out, MIDI in, MIDI out; keep the two alike. make() is given the name without its
// "PatcherTest." prefix.
ContraptionRegistration<PinBoxSP<2, 2, 0, 0>> through2("PatcherTest.PtThrough2", {2, 2, 0, 0});
ContraptionRegistration<PinBoxSP<0, 1, 0, 0>> out1("PatcherTest.PtOut1", {0, 1, 0, 0});

using PatcherHover = PatcherGestureFixture;

TEST_F(PatcherHover, ShiftOverAPortHighlightsTheFollowingPortsAtOnce)
{
    SignalProcessor* sink = make("PtNodeIn4", 0, 100);
    PatcherNode* n = node(sink);
    // Gives one character per audio inlet, so a whole row is compared at once; '?' exposes a state
    // that is neither hovered nor normal.
    auto states = [&] {
        std::string result;
        for (PatcherPort* port : n->audioInlets())
            result += port->state() == PatcherPort::PortHovered ? 'h' : port->state() == PatcherPort::PortNormal ? '-' : '?';
        return result;
    };
    // Starts away from the node, so the next move really enters the port.
    move(at(QPointF(300, 300)));
    move(tabPoint(n->audioInlets()[1]));
    ASSERT_NE(installed<PortHoverHighlightInteractor>(), nullptr);
    EXPECT_EQ(states(), "-h--");
    // The pointer does not move here: the key alone must extend the highlight from inlet 1 to the
    // ones after it, leaving inlet 0 out, and its release must shrink it again.
    key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(states(), "-hhh");
    key(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(states(), "-h--");
    key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    // Leaving the port with Shift still down must clear the extended highlight as well, not just
    // the port that was under the pointer.
    move(at(QPointF(300, 300)));
    EXPECT_EQ(installed<PortHoverHighlightInteractor>(), nullptr);
    EXPECT_EQ(states(), "----");
    key(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
}

TEST_F(PatcherHover, ALeftPortsTipGoesAfterTheHideDelay)
{
    ManualWidgetClock clock;
    VLToolTipLabel::instance()->setClock(clock);
    SignalProcessor* sink = make("PtNodeIn4", 0, 100);
    move(at(QPointF(300, 300)));
    move(tabPoint(node(sink)->audioInlets()[0]));
    ASSERT_TRUE(VLToolTipLabel::instance()->isVisible());
    move(at(QPointF(300, 300)));
    // Still up for a moment, so that the next port's tip replaces it
    // without a flicker.
    EXPECT_TRUE(VLToolTipLabel::instance()->isVisible());
    // Exactly the delay is enough; the tip does not need a further millisecond.
    clock.advance(VLToolTipLabel::HIDE_DELAY);
    EXPECT_FALSE(VLToolTipLabel::instance()->isVisible());
    // The label is a shared instance that outlives this test, while the clock is a local, so the
    // label must not be left using it.
    VLToolTipLabel::instance()->setClock(VLWidgetClock::system());
}

// ---- Node drag

using PatcherNodeDrag = PatcherGestureFixture;

TEST_F(PatcherNodeDrag, PressesMovesAndCopiesMakeOneEditOrNone)
{
    struct Case
    {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool bothSelected;
        // The pointer's move, in view pixels; none releases at the press.
        QPoint by;
        // The verb, or empty for no edit.
        std::string verb;
    };
    // At ten pixels a unit, (-37, 21) moves a node by (-3.7, 2.1) and 90 pixels down puts the copy
    // at y 9. The move goes left so that truncation (-3) can be told from rounding or flooring
    // (-4).
    const Case table[] = {
        {"a press and release in place", Qt::NoModifier, true, QPoint(0, 0), ""},
        {"Ctrl released in place discards the copy", Qt::ControlModifier, false, QPoint(0, 0), ""},
        {"two nodes move together", Qt::NoModifier, true, QPoint(-37, 21), "Move"},
        {"a Ctrl drag copies", Qt::ControlModifier, false, QPoint(0, 90), "Duplicate Contraption"},
    };
    // Ten pixels a unit: a pixel's move is a tenth of a unit.
    view_.scale(10.0, 10.0);
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        SignalProcessor* a = make("PtBox11", 0, 0);
        SignalProcessor* b = make("PtBox11", 20, 20);
        SignalProcessor* far = make("PtBox11", -20, 20);
        connect(a, 0, b, 0);
        connect(far, 0, a, 0);
        // The selection is set from scratch: it decides which nodes the drag takes along and which
        // connections a copy inherits.
        scene_.deselectAll();
        scene_.selectNode(node(a));
        // The connection to b is selected, the one from far is not.
        scene_.selectConnection(scene_.findConnection(AUDIO_PORT, node(a), 0, node(b), 0));
        if (c.bothSelected)
            scene_.selectNode(node(b));
        const std::string before = text();
        const std::size_t stack = history().undoStackSize();
        const std::size_t nodes = scene_.nodes().size();
        const QPointF aAt = node(a)->pos();
        const QPointF bAt = node(b)->pos();

        const QPoint start = bodyPoint(node(a));
        // The move is made in two steps, so the result must follow from the total distance and not
        // from adding up single moves wrongly.
        press(start, c.modifiers);
        move(start + c.by / 2, c.modifiers);
        move(start + c.by, c.modifiers);
        release(start + c.by, c.modifiers);
        EXPECT_EQ(installed<PatcherNodeDragInteractor>(), nullptr);
        endEvent();

        if (c.verb.empty()) {
            EXPECT_EQ(history().undoStackSize(), stack);
            // For the Ctrl case this also shows that the copy made for the drag left nothing
            // behind, neither in the patch nor as a scene item.
            EXPECT_EQ(text(), before);
            EXPECT_EQ(node(a)->pos(), aAt);
            EXPECT_EQ(scene_.nodes().size(), nodes);
            expectSceneMirrorsPatch("no edit");
        } else if (c.verb == "Move") {
            // Dragged by -3.7 units; stored truncated towards zero.
            const QPointF d = view_.mapToScene(start + c.by) - view_.mapToScene(start);
            EXPECT_NEAR(d.x(), -3.7, 1e-9);
            EXPECT_EQ(view(a)->patcherX(), -3);
            EXPECT_EQ(view(a)->patcherY(), static_cast<int>(aAt.y() + d.y()));
            // Node b starts at 20, so it lands at 16.3 and is stored as 16. Each node's end
            // position is truncated, not the shared offset, which is why a and b can be stored
            // with different whole-unit shifts.
            EXPECT_EQ(view(b)->patcherX(), static_cast<int>(bAt.x() + d.x()));
            EXPECT_EQ(recorder_.applied.back().kind, 2);
            // Both moves travel in a single change, which is what lets one undo return both nodes.
            EXPECT_EQ(recorder_.applied.back().nodeMoves.size(), 2u);
            // The items stay where the pointer left them; the document
            // holds whole units.
            EXPECT_NEAR(node(a)->pos().x(), -3.7, 1e-9);
            ASSERT_EQ(history().undoStackSize(), stack + 1);
            EXPECT_EQ(history().undoVerbName(), c.verb);
            ASSERT_TRUE(history().undo());
            EXPECT_EQ(text(), before);
            expectSceneMirrorsPatch("undone");
        } else {
            ASSERT_EQ(graph().nodes().size(), 4u);
            SignalProcessor* copy = nullptr;
            // The copy is the one contraption in the graph that the test did not make itself.
            for (const ProcessingNode* each : graph().nodes())
                if (each->contraption() != a && each->contraption() != b && each->contraption() != far)
                    copy = each->contraption();
            ASSERT_NE(copy, nullptr);
            // Only the selected connection came along.
            EXPECT_EQ(links(copy, b), (Links{{0, 0}}));
            EXPECT_TRUE(links(far, copy).empty());
            EXPECT_EQ(view(copy)->patcherY(), 9);
            expectOneVerbUndoneTo(c.verb, stack, before);
        }
        for (SignalProcessor* each : {a, b, far})
            patch().destroyContraption(each);
        endEvent();
    }
}

TEST_F(PatcherNodeDrag, EscapeAndARightPressEndTheDrag)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    SignalProcessor* b = make("PtBox11", 150, 100);
    connect(a, 0, b, 0);
    scene_.selectNode(node(a));
    const std::size_t stack = history().undoStackSize();
    press(bodyPoint(node(a)));
    move(bodyPoint(node(a)) + QPoint(40, 0));
    // Escape takes the node back to where the press found it and ends the drag at once; the left
    // button's later release then has no drag to finish and adds no edit.
    key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(node(a)->pos(), QPointF(0, 0));
    EXPECT_EQ(node(a)->state(), PatcherNode::NodeNormal);
    release(bodyPoint(node(a)));
    EXPECT_EQ(history().undoStackSize(), stack);

    const std::string before = text();
    press(bodyPoint(node(a)));
    move(bodyPoint(node(a)) + QPoint(40, 0));
    // A right press during the drag ends it too, but as a drop: the position reached is written to
    // the model. The two releases that follow must not add a second verb.
    press(bodyPoint(node(a)), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(installed<PatcherNodeDragInteractor>(), nullptr);
    EXPECT_EQ(view(a)->patcherX(), static_cast<int>(node(a)->pos().x()));
    release(bodyPoint(node(a)), Qt::NoModifier, Qt::RightButton);
    release(bodyPoint(node(a)));
    expectOneVerbUndoneTo("Move", stack, before);
}

TEST_F(PatcherNodeDrag, ASlowSecondClickRenamesUnlessHeldOrDoubleClicked)
{
    // The rename must wait out the double-click interval, or the first half of a double click
    // would already open the editor. If the interval is 400 ms, nothing happens at 800 ms and the
    // editor opens at 801.
    const int delay = QApplication::doubleClickInterval() + NodeTextEditHoverDelayInteractor::EXTRA_DELAY_MS;
    enum Gesture
    {
        ReleasedInTime,
        HeldDown,
        DoubleClicked,
        MovedOff,
    };
    struct Case
    {
        const char* name;
        Gesture gesture;
        bool renames;
    };
    const Case table[] = {
        {"released in time and left still", ReleasedInTime, true},
        {"held down past the delay", HeldDown, false},
        {"double clicked", DoubleClicked, false},
        {"moved off the node", MovedOff, false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        SignalProcessor* a = make("PtBox11", 0, 0);
        PatcherNode* n = node(a);
        // The node has to be selected beforehand: the press then counts as a second click and
        // installs the delay interactor.
        scene_.selectNode(n);
        const QPoint point = bodyPoint(n);
        press(point);
        ASSERT_NE(installed<NodeTextEditHoverDelayInteractor>(), nullptr);
        if (c.gesture != HeldDown)
            release(point);
        if (c.gesture == DoubleClicked)
            QTest::mouseDClick(view_.viewport(), Qt::LeftButton, Qt::NoModifier, point);
        if (c.gesture == MovedOff)
            move(at(QPointF(300, 300)));
        else
            move(point);
        // Not before the double-click interval and 400 ms have passed.
        tick(delay);
        EXPECT_EQ(n->label()->textInteractionFlags(), Qt::NoTextInteraction);
        tick(1);
        // The interactor goes away whether or not it started a rename, and the timer count checked
        // below shows that it gave up its hold on the animation timer.
        EXPECT_EQ(installed<NodeTextEditHoverDelayInteractor>(), nullptr);
        EXPECT_EQ(n->label()->textInteractionFlags() != Qt::NoTextInteraction, c.renames);
        // The button is let go only after the delay has passed, which is what makes this case
        // differ from the first.
        if (c.gesture == HeldDown)
            release(point);
        EXPECT_EQ(scene_.animationTimerRefCount(), 0);
        // The renaming case leaves the label editable and focused; both are undone before the node
        // is destroyed.
        n->label()->setTextInteractionFlags(Qt::NoTextInteraction);
        n->label()->clearFocus();
        patch().destroyContraption(a);
        endEvent();
    }
}

// ---- Animation

using PatcherMoveAnimation = PatcherGestureFixture;

TEST_F(PatcherMoveAnimation, EasingsAndARetargetThatStartsOverFromWhereTheNodeIs)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    PatcherNode* n = node(a);
    struct Case
    {
        int easing;
        double halfWay;
    };
    // Halfway through the 200 ms the decelerating curve has covered 1 - 0.5 * 0.5 = 0.75 of the
    // distance and the accelerating one 0.5 * 0.5 = 0.25.
    for (const Case& c : {Case{PatcherNode::Decelerating, 75.0}, Case{PatcherNode::Accelerating, 25.0}}) {
        SCOPED_TRACE(c.easing);
        // The previous round ended at the target, and animating to the place where the node
        // already is starts nothing.
        n->setPos(0, 0);
        n->animateTo(c.easing, QPointF(100, 0));
        ASSERT_NE(n->moveAnimationInteractor(), nullptr);
        EXPECT_EQ(scene_.animationTimerRefCount(), 1);
        tick(100);
        EXPECT_DOUBLE_EQ(n->pos().x(), c.halfWay);
        tick(100);
        EXPECT_EQ(n->pos(), QPointF(100, 0));
        EXPECT_EQ(n->moveAnimationInteractor(), nullptr);
        EXPECT_EQ(scene_.animationTimerRefCount(), 0);
    }

    n->setPos(0, 0);
    n->animateTo(PatcherNode::Decelerating, QPointF(100, 0));
    tick(100);
    ASSERT_DOUBLE_EQ(n->pos().x(), 75.0);
    // The retarget comes in mid-flight at 75. Halfway through a fresh run the node is at 75 + 0.75
    // * 100 = 150; with only the remaining 100 ms it would already have arrived at 175.
    n->animateTo(PatcherNode::Decelerating, QPointF(175, 0));
    // 200 ms from 75 to 175 again, not the 100 ms that were left.
    tick(100);
    EXPECT_DOUBLE_EQ(n->pos().x(), 150.0);
    tick(99);
    EXPECT_NE(n->moveAnimationInteractor(), nullptr);
    tick(1);
    EXPECT_EQ(n->pos(), QPointF(175, 0));
    // A zero count shows that retargeting did not leave the first animation's hold on the timer
    // behind.
    EXPECT_EQ(scene_.animationTimerRefCount(), 0);
    // Already there: nothing starts.
    n->animateTo(PatcherNode::Accelerating, QPointF(175, 0));
    EXPECT_EQ(n->moveAnimationInteractor(), nullptr);
}

// ---- Node drag with insertion

// A target with two audio inlets and outlets between a source above and a
// sink below, all wired; the dragged node starts to the right, alone.
class PatcherInsertion : public PatcherGestureFixture
{
protected:
    PatcherInsertion()
    {
        // Four pixels make a unit, and the view is centred between the wired column at x 0 and the
        // dragged nodes, which start at x 80.
        view_.scale(4.0, 4.0);
        view_.centerOn(40, 0);
        upstream_ = make("PtSource", 0, -100);
        target_ = make("PtThrough2", 0, 0);
        downstream_ = make("PtNodeIn4", 0, 100);
        // Outlet 1 of the target stays unconnected on purpose: the tests need an outlet that is
        // free beside one that is in use. The links expected further down all start from these
        // three connections.
        connect(upstream_, 0, target_, 0);
        connect(upstream_, 1, target_, 1);
        connect(target_, 0, downstream_, 0);
    }

    // Null when no such drag is running. Ask again after each event instead of keeping the
    // pointer, since a release removes the interactor.
    ExperimentalAdvancedPatcherNodeDragInteractor* drag()
    {
        return installed<ExperimentalAdvancedPatcherNodeDragInteractor>();
    }
    // A point gap units above an inlet's or below an outlet's body edge, in
    // the port's column.
    QPoint beyond(PatcherPort* port, double gap)
    {
        // The body is mapped to the scene first, so the point is also right for a node that does
        // not sit at the origin.
        PatcherNode* owner = port->node();
        const QRectF body = owner->mapRectToScene(owner->bodyRect());
        const double y = port->direction() == INLET_PORT ? body.top() - gap : body.bottom() + gap;
        return at(QPointF(port->scenePos().x(), y));
    }
    // Where the ghost goes: half of both bodies, two ports and two handles
    // away from the target.
    double ghostDistance(PatcherNode* dragged)
    {
        return node(target_)->bodyRect().height() / 2.0 + dragged->bodyRect().height() / 2.0 +
               2.0 * PatcherScene::PORT_HEIGHT + 2.0 * PatcherScene::BUNDLE_HANDLE_HEIGHT;
    }
    PatcherPort* inlet(int i) { return node(target_)->audioInlets()[std::size_t(i)]; }
    PatcherPort* outlet(int i) { return node(target_)->audioOutlets()[std::size_t(i)]; }

    SignalProcessor* upstream_ = nullptr;
    SignalProcessor* target_ = nullptr;
    SignalProcessor* downstream_ = nullptr;
};

TEST_F(PatcherInsertion, TheSideFollowsTheDistanceBeyondTheBodyAndANodeWithOnlyOutletsAttachesAboveInletsOnly)
{
    struct Case
    {
        const char* name;
        const char* draggedClass;
        bool aboveInlet;
        double gap;
        // 'a' attach, 'i' insert, '-' nothing.
        char side;
    };
    // Up to about a port's height from the body the node is attached beside the existing wiring,
    // further out it is inserted into it, and at 40 units the port is out of reach. A node without
    // inlets cannot pass a signal on, so at 12 units, where a box would be inserted, it still
    // attaches; below an outlet it has nothing to connect with.
    const Case table[] = {
        {"just above an inlet", "PtBox11", true, 3.0, 'a'},
        {"within a port height above", "PtBox11", true, 5.9, 'a'},
        {"beyond a port height above", "PtBox11", true, 7.0, 'i'},
        {"far above, still in reach", "PtBox11", true, 20.0, 'i'},
        {"out of reach", "PtBox11", true, 40.0, '-'},
        {"just below an outlet", "PtBox11", false, 3.0, 'a'},
        {"beyond a port height below", "PtBox11", false, 7.0, 'i'},
        {"only outlets, far above", "PtOut1", true, 12.0, 'a'},
        {"only outlets, just above", "PtOut1", true, 3.0, 'a'},
        {"only outlets, below", "PtOut1", false, 3.0, '-'},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        SignalProcessor* dragged = make(c.draggedClass, 80, 40);
        const std::size_t stack = history().undoStackSize();
        const QPoint start = bodyPoint(node(dragged));
        press(start);
        ASSERT_NE(drag(), nullptr);
        PatcherPort* port = c.aboveInlet ? inlet(0) : outlet(0);
        move(beyond(port, c.gap));
        EXPECT_EQ(drag()->insertionPort(), c.side == '-' ? nullptr : port);
        EXPECT_EQ(drag()->insertionPlaceholder() != nullptr, c.side != '-');
        // Which side was chosen means something only while there is a placeholder.
        if (c.side != '-') {
            EXPECT_EQ(drag()->attachToPort(), c.side == 'a');
        }
        // Back where it was pressed: no insertion, no edit.
        move(start);
        EXPECT_EQ(drag()->insertionPlaceholder(), nullptr);
        release(start);
        EXPECT_EQ(history().undoStackSize(), stack);
        EXPECT_EQ(node(dragged)->pos(), QPointF(80, 40));
        patch().destroyContraption(dragged);
        endEvent();
    }
}

TEST_F(PatcherInsertion, AttachingConnectsAlongsideAndInsertingReroutesThroughTheNode)
{
    struct Case
    {
        const char* name;
        bool aboveInlet;
        int port;
        double gap;
        std::string verb;
        // Where the ghost stood, relative to the target, in port spacings
        // sideways.
        double spacings;
        Links fromUpstream, intoDragged, outOfDragged, intoDownstream;
    };
    // Links are written as outlet and inlet. Attaching adds a connection and leaves the old ones:
    // above inlet 0 the source still feeds {0, 0} and the node's outlet joins it there. Inserting
    // replaces one: {0, 0} from the source to the target is gone and runs through the node
    // instead, while {1, 1} stays. Below outlet 1 the new link is {1, 0}, the target's second
    // outlet into the node's only audio inlet.
    const Case table[] = {
        // The target's inlet 0 is connected: the ghost steps aside.
        {"attached above a connected inlet", true, 0, 3.0, "Connect", 1.5, {{0, 0}, {1, 1}}, {}, {{0, 0}}, {{0, 0}}},
        {"inserted above", true, 0, 12.0, "Insert", 0.0, {{1, 1}}, {{0, 0}}, {{0, 0}}, {{0, 0}}},
        // Outlet 1 has no connection: the ghost stands in its column.
        {"attached below a free outlet", false, 1, 3.0, "Connect", 1.0, {{0, 0}, {1, 1}}, {{1, 0}}, {}, {{0, 0}}},
        {"inserted below", false, 0, 12.0, "Insert", 0.0, {{0, 0}, {1, 1}}, {{0, 0}}, {{0, 0}}, {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        SignalProcessor* dragged = make("PtBox11", 80, 40);
        PatcherNode* d = node(dragged);
        const std::string before = text();
        const std::size_t stack = history().undoStackSize();
        press(bodyPoint(d));
        PatcherPort* port = c.aboveInlet ? inlet(c.port) : outlet(c.port);
        move(beyond(port, c.gap));
        ASSERT_NE(drag(), nullptr);
        PatcherNode* ghost = drag()->insertionPlaceholder();
        ASSERT_NE(ghost, nullptr);
        EXPECT_EQ(ghost->state(), PatcherNode::NodeGhost);
        // The scene's rectangle holds still under the ghost and the pushes.
        EXPECT_FALSE(scene_.isSceneRectRecomputeEnabled());
        // Scene y grows downwards, so a ghost above the target has a negative offset. The target
        // stands at the origin, which makes the offset the ghost's position.
        const double dy = (c.aboveInlet ? -1.0 : 1.0) * ghostDistance(d);
        const QPointF ghostAt(c.spacings * PatcherScene::PORT_SPACING, dy);
        EXPECT_NEAR(ghost->pos().x(), ghostAt.x(), 1e-9);
        EXPECT_NEAR(ghost->pos().y(), ghostAt.y(), 1e-9);
        release(beyond(port, c.gap));
        EXPECT_EQ(drag(), nullptr);
        endEvent();

        EXPECT_EQ(links(upstream_, target_), c.fromUpstream);
        // The node's neighbours depend on the side: above the target it sits between source and
        // target, below it between target and sink.
        EXPECT_EQ(links(c.aboveInlet ? upstream_ : target_, dragged), c.intoDragged);
        EXPECT_EQ(links(dragged, c.aboveInlet ? target_ : downstream_), c.outOfDragged);
        EXPECT_EQ(links(target_, downstream_), c.intoDownstream);
        // The node took the ghost's place.
        EXPECT_EQ(view(dragged)->patcherX(), static_cast<int>(ghostAt.x()));
        EXPECT_EQ(view(dragged)->patcherY(), static_cast<int>(ghostAt.y()));
        EXPECT_EQ(d->state(), PatcherNode::NodeNormal);
        EXPECT_TRUE(scene_.isSceneRectRecomputeEnabled());
        // What waited is done once the events ran.
        QCoreApplication::processEvents();
        EXPECT_FALSE(scene_.isSceneRectRecomputePending());
        ASSERT_EQ(history().undoStackSize(), stack + 1);
        EXPECT_EQ(history().undoVerbName(), c.verb);
        // One undo has to take back the move and the rewiring together, since the drop made a
        // single verb of them.
        ASSERT_TRUE(history().undo());
        EXPECT_EQ(text(), before);
        expectSceneMirrorsPatch("undone");
        patch().destroyContraption(dragged);
        endEvent();
    }
}

TEST_F(PatcherInsertion, NodesInTheWayArePushedAsideAndBackAndCommittedAtTheirTargets)
{
    // A node just above the target, and the source above it: both in the
    // way of a ghost above the target, one pushing the other. The pointer
    // stays nearer the target's inlet than that node's outlet.
    SignalProcessor* between = make("PtBox11", 0, -40);
    SignalProcessor* dragged = make("PtThrough2", 80, 40);
    PatcherNode* d = node(dragged);
    PatcherNode* b = node(between);
    PatcherNode* u = node(upstream_);
    // Both nodes in the way are pushed by the full distance at which the ghost stands from the
    // target, upwards and hence negative.
    const double shift = -ghostDistance(d);
    ProcessingConnection* first = nullptr;
    ProcessingConnection* second = nullptr;
    // Sorts the source's two connections by outlet, so the order in which they come back can be
    // checked below.
    for (ProcessingConnection* connection : graph().audioConnections())
        if (connection->fromContraption() == upstream_)
            (connection->fromOutlet() == 0 ? first : second) = connection;
    ASSERT_TRUE(first && second);

    const std::string before = text();
    const std::size_t stack = history().undoStackSize();
    press(bodyPoint(d));
    // At 8 units the drag inserts rather than attaches. The dragged node has two inlets and two
    // outlets, so it takes over both of the source's connections.
    move(beyond(inlet(0), 8.0));
    ASSERT_NE(drag(), nullptr);
    ASSERT_NE(drag()->insertionPlaceholder(), nullptr);
    EXPECT_FALSE(drag()->attachToPort());
    // Both source connections run through the ghost now.
    EXPECT_EQ(scene_.findConnectionByModel(first), nullptr);
    EXPECT_EQ(scene_.findConnectionByModel(second), nullptr);
    tick(NodeMoveAnimationInteractor::DURATION_MS);
    EXPECT_NEAR(b->pos().y(), -40 + shift, 1e-4);
    EXPECT_NEAR(u->pos().y(), -100 + shift, 1e-4);

    // Away from every port: the connections come back, the last taken
    // first, and the nodes go back.
    move(at(QPointF(120, 60)));
    EXPECT_EQ(drag()->insertionPlaceholder(), nullptr);
    const std::vector<PatcherConnection*>& items = scene_.connections();
    // Items are appended as they return, so the last two entries show the order: second, then
    // first.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[items.size() - 2]->modelConnection(), second);
    EXPECT_EQ(items[items.size() - 1]->modelConnection(), first);
    EXPECT_NE(b->moveAnimationInteractor(), nullptr);
    tick(NodeMoveAnimationInteractor::DURATION_MS);
    // On the way back the positions are compared exactly: the nodes must end on their old places,
    // not merely near them, as no edit has recorded a move.
    EXPECT_EQ(b->pos(), QPointF(0, -40));
    EXPECT_EQ(u->pos(), QPointF(0, -100));

    // Back in, and dropped while the nodes are still on their way.
    move(beyond(inlet(0), 8.0));
    ASSERT_NE(drag()->insertionPlaceholder(), nullptr);
    // After 50 ms the pushed nodes are still short of their places. The drop must store where they
    // are going, not where they happen to be, or the patch would depend on how quickly the button
    // was released.
    tick(50);
    release(beyond(inlet(0), 8.0));
    EXPECT_EQ(view(between)->patcherY(), static_cast<int>(-40 + shift));
    EXPECT_EQ(view(upstream_)->patcherY(), static_cast<int>(-100 + shift));
    EXPECT_EQ(links(upstream_, dragged), (Links{{0, 0}, {1, 1}}));
    EXPECT_EQ(links(dragged, target_), (Links{{0, 0}, {1, 1}}));
    EXPECT_TRUE(links(upstream_, target_).empty());
    EXPECT_EQ(history().undoVerbName(), "Insert");
    // The drop does not cut the animation short: the items go on to the positions already stored,
    // and the timer is let go afterwards.
    tick(NodeMoveAnimationInteractor::DURATION_MS);
    EXPECT_NEAR(b->pos().y(), -40 + shift, 1e-4);
    EXPECT_EQ(scene_.animationTimerRefCount(), 0);
    // The pushed nodes, the rewiring and the dragged node's move all belong to one verb.
    ASSERT_EQ(history().undoStackSize(), stack + 1);
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(text(), before);
    expectSceneMirrorsPatch("undone");
}

// The patch losing, from outside the drag (an undo, another window), what a
// shown insertion re-routes: the preview is taken back at once, the drag goes
// on over what is left, and its drop is one edit of the patch as it now is.
enum class OutsideChange
{
    ConnectionRemoved,
    SourceRemoved,
    TargetRemoved,
    // Unlike a plain removal, this one comes through the history, so the preview must also cope
    // with an undo in the middle of a drag.
    ConnectionUndone,
};
struct OutsideChangeCase
{
    const char* name;
    OutsideChange change;
    std::string verb;
    // The dragged node's audio connections into the target after the drop.
    Links draggedToTarget;
};

// googletest finds this by the argument's namespace and uses it to print a parameter by name in
// failure messages, so it must stay in the same namespace as the struct.
void PrintTo(const OutsideChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds the parameter to the wired fixture without changing the tests that use that fixture through
// TEST_F.
class PatcherInsertionUnderChange : public PatcherInsertion, public ::testing::WithParamInterface<OutsideChangeCase>
{
};

TEST_P(PatcherInsertionUnderChange, TakesThePreviewBackAndDropsOnWhatIsLeft)
{
    const OutsideChangeCase& c = GetParam();
    ProcessingConnection* first = nullptr;
    for (ProcessingConnection* connection : graph().audioConnections())
        if (connection->fromContraption() == upstream_ && connection->fromOutlet() == 0)
            first = connection;
    ASSERT_NE(first, nullptr);
    if (c.change == OutsideChange::ConnectionUndone) {
        // The newest verb made the connection, as a wiring gesture leaves it.
        patch().disconnectAudio(first);
        history().beginVerb("Connect");
        // The old pointer belongs to the connection just removed, so it has to be replaced by the
        // new one before the checks compare with it.
        first = patch().connectAudio(upstream_, 0, target_, 0);
        history().endVerb();
        ASSERT_NE(first, nullptr);
    }
    SignalProcessor* dragged = make("PtBox11", 80, 40);
    PatcherNode* d = node(dragged);
    press(bodyPoint(d));
    // The point is worked out once, before the change. It cannot be asked for again later, because
    // in one case the target it is measured from no longer exists.
    const QPoint dropAt = beyond(inlet(0), 12.0);
    move(dropAt);
    ASSERT_NE(drag(), nullptr);
    ASSERT_NE(drag()->insertionPlaceholder(), nullptr);
    // The change has to hit an insertion, the kind of preview that takes the existing connection
    // off the scene; attaching would leave it there.
    ASSERT_FALSE(drag()->attachToPort());
    ASSERT_EQ(scene_.findConnectionByModel(first), nullptr);

    switch (c.change) {
    case OutsideChange::ConnectionRemoved:
        patch().disconnectAudio(first);
        break;
    case OutsideChange::SourceRemoved:
        patch().destroyContraption(upstream_);
        break;
    case OutsideChange::TargetRemoved:
        patch().destroyContraption(target_);
        break;
    case OutsideChange::ConnectionUndone:
        ASSERT_TRUE(history().undo());
        break;
    }
    // Checked before any further event or tick: the change itself must withdraw the preview while
    // leaving the drag running.
    ASSERT_NE(drag(), nullptr);
    EXPECT_EQ(drag()->insertionPlaceholder(), nullptr);
    EXPECT_EQ(drag()->insertionPort(), nullptr);
    // Gives the pushed nodes time to return, so the drop starts from a settled scene.
    endEvent();
    tick(NodeMoveAnimationInteractor::DURATION_MS);
    // Taken after the outside change, because undoing the drop must lead back to the patch as that
    // change left it, not to the patch at the start.
    const std::string before = text();
    const std::size_t stack = history().undoStackSize();

    // Leaves the port and comes back, so a new preview has to be built from what remains.
    move(at(QPointF(120, 60)));
    move(dropAt);
    release(dropAt);
    EXPECT_EQ(drag(), nullptr);
    tick(NodeMoveAnimationInteractor::DURATION_MS);
    // With the target destroyed, target_ must not be used any more. The other cases expect the
    // node's outlet 0 in the target's inlet 0, even when no source connection is left to re-route.
    if (c.change != OutsideChange::TargetRemoved) {
        EXPECT_EQ(links(dragged, target_), c.draggedToTarget);
    }
    EXPECT_EQ(d->state(), PatcherNode::NodeNormal);
    ASSERT_EQ(history().undoStackSize(), stack + 1);
    EXPECT_EQ(history().undoVerbName(), c.verb);
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(text(), before);
    expectSceneMirrorsPatch("undone");
}

// Without a target the drop point has no port near it, so that case ends as a plain "Move". The
// last argument turns the case names into test name suffixes, which googletest requires to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Changes, PatcherInsertionUnderChange,
    ::testing::Values(
        OutsideChangeCase{"ConnectionRemoved", OutsideChange::ConnectionRemoved, "Insert", {{0, 0}}},
        OutsideChangeCase{"SourceRemoved", OutsideChange::SourceRemoved, "Insert", {{0, 0}}},
        OutsideChangeCase{"TargetRemoved", OutsideChange::TargetRemoved, "Move", {}},
        OutsideChangeCase{"ConnectionUndone", OutsideChange::ConnectionUndone, "Insert", {{0, 0}}}),
    [](const ::testing::TestParamInfo<OutsideChangeCase>& info) { return std::string(info.param.name); });

TEST_F(PatcherInsertion, ACopyNeverTargetsItsSourceAndAPaletteDropInPlaceStillCreates)
{
    SignalProcessor* source = make("PtThrough2", 80, 40);
    PatcherNode* s = node(source);
    scene_.selectNode(s);
    const std::string before = text();
    const std::size_t stack = history().undoStackSize();
    const QPoint start = bodyPoint(s);
    press(start, Qt::ControlModifier);
    ASSERT_NE(drag(), nullptr);
    // The original stays in place under the copy's drag, but its ports are no targets: a copy does
    // not wire itself to the node it came from.
    move(beyond(s->audioInlets()[0], 3.0), Qt::ControlModifier);
    EXPECT_EQ(drag()->insertionPlaceholder(), nullptr);
    move(beyond(inlet(0), 3.0), Qt::ControlModifier);
    ASSERT_NE(drag()->insertionPlaceholder(), nullptr);
    release(beyond(inlet(0), 3.0), Qt::ControlModifier);
    endEvent();
    // The fixture's three nodes, the source and its copy; the copy was added last, which is why
    // back() finds it.
    ASSERT_EQ(graph().nodes().size(), 5u);
    SignalProcessor* copy = graph().nodes().back()->contraption();
    ASSERT_NE(copy, source);
    EXPECT_EQ(links(copy, target_), (Links{{0, 0}, {1, 1}}));
    EXPECT_TRUE(links(source, target_).empty());
    ASSERT_EQ(history().undoStackSize(), stack + 1);
    // Copying, placing and connecting make one edit, and it is named after the copying, not
    // "Connect" as for an ordinary drag.
    EXPECT_EQ(history().undoVerbName(), "Duplicate Contraption");
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(text(), before);

    // The palette's drag: a hidden node the view made, released where it
    // entered.
    panel_.dragCreating = true;
    panel_.dragIndex = builder("PtBox11");
    const QPoint entered = at(QPointF(100, 60));
    // This node exists only in the scene, without a model node, until the drop creates the
    // contraption.
    PatcherNode* made = scene_.createNode(100, 60, "PtBox11", 1, 1, 1, 1, nullptr);
    GraphicsSceneInteractor* palette =
        scene_.interactorCreators().insertionDrag(made, nullptr, true, view_.mapToScene(entered));
    scene_.addInteractor(palette);
    // No move comes between entering and releasing. A Ctrl copy released in place is discarded,
    // but a palette drop in the same situation must still create.
    release(entered);
    panel_.dragCreating = false;
    EXPECT_EQ(drag(), nullptr);
    // The item made for the drag becomes the new contraption's node, shown and selected, rather
    // than being replaced by another.
    ASSERT_NE(made->modelNode(), nullptr);
    EXPECT_TRUE(made->isVisible());
    EXPECT_TRUE(made->isSelected());
    // The undo above brought the stack back to its size at the start, so the same number serves
    // for this second edit.
    ASSERT_EQ(history().undoStackSize(), stack + 1);
    EXPECT_EQ(history().undoVerbName(), "Create Contraption");
    expectSceneMirrorsPatch("created");
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(text(), before);
    expectSceneMirrorsPatch("creation undone");
}

} // namespace
} // namespace patchertest
