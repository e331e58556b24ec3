// The background's rubber band and menu, and wiring with the mouse: new
// connections in every modifier mode, and picked-up bundles moved, copied,
// merged or dropped, each one undoable edit.

#include "PatcherGestureSupport.h"
#include "PatcherPaintSupport.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace patchertest {
namespace {

// These objects register their classes when the program starts, before a test runs, and make()
// finds them by the part of the name after the dot. The first count is audio inlets and the second
// audio outlets, given alike to the template and to the registration. The uneven rows of 3, 4 and
// 5 let a test choose which side runs out first.
ContraptionRegistration<PinBoxSP<0, 4, 0, 0>> out4("PatcherTest.PtOut4", {0, 4, 0, 0});
ContraptionRegistration<PinBoxSP<3, 0, 0, 0>> in3("PatcherTest.PtIn3", {3, 0, 0, 0});
ContraptionRegistration<PinBoxSP<4, 0, 0, 0>> in4("PatcherTest.PtIn4", {4, 0, 0, 0});
ContraptionRegistration<PinBoxSP<5, 0, 0, 0>> in5("PatcherTest.PtIn5", {5, 0, 0, 0});

using PatcherLasso = PatcherGestureFixture;

TEST_F(PatcherLasso, ARightPressKeepsTheSelectionAndTheBackgroundMenuClearsItFirst)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    scene_.selectNode(node(a));
    // The scene may have interactors of its own, so the count before the press is the yardstick: a
    // right press on the background must not add one.
    const std::size_t interactors = scene_.interactors().size();

    press(at(QPointF(300, 250)), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(installed<SelectionLassoInteractor>(), nullptr);
    EXPECT_EQ(scene_.interactors().size(), interactors);
    release(at(QPointF(300, 250)), Qt::NoModifier, Qt::RightButton);
    EXPECT_TRUE(node(a)->isSelected());
    EXPECT_TRUE(selection().isContraptionSelected(view(a)));

    const std::size_t applied = recorder_.applied.size();
    contextMenu(at(QPointF(300, 250)));
    ASSERT_EQ(panel_.calls, std::vector<std::string>{"background-menu"});
    // The expected point goes through the same rounding as the pointer: at() gives a whole pixel,
    // and mapping that back gives the scene point the menu is told. Comparing with (300, 250)
    // directly would depend on the pixel grid.
    EXPECT_EQ(panel_.lastScenePos, QPointF(view_.mapToScene(at(QPointF(300, 250)))));
    // The clearing went to the model before the menu was asked for.
    ASSERT_EQ(recorder_.applied.size(), applied + 1);
    EXPECT_EQ(recorder_.applied.back().selectionMode, 1);
    EXPECT_FALSE(selection().isContraptionSelected(view(a)));
    expectSceneMirrorsPatch("after the menu");

    // A menu on a node is the node's, not the background's.
    panel_.calls.clear();
    // The recorded calls were emptied first, so the list must now hold the node's menu alone. A
    // background menu asked for as well would show up as a second entry.
    contextMenu(bodyPoint(node(a)));
    EXPECT_EQ(panel_.calls, std::vector<std::string>{"node-menu"});
}

TEST_F(PatcherLasso, TheSelectionFollowsTheBandDraggedUpAndLeftAndAClickSelectsNothing)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    SignalProcessor* b = make("PtBox11", 150, 0);
    SignalProcessor* c = make("PtBox11", 300, 250);
    connect(a, 0, b, 0);
    // This node lies outside the band to come and is selected beforehand. It must lose its
    // selection at the press, before the pointer has moved at all.
    scene_.selectNode(node(c));

    const QPoint start = at(QPointF(250, 120));
    press(start);
    auto* lasso = installed<SelectionLassoInteractor>();
    ASSERT_NE(lasso, nullptr);
    EXPECT_FALSE(node(c)->isSelected());
    const QPoint upLeft = at(QPointF(-30, -40));
    move(upLeft);
    const QPointF from = view_.mapToScene(upLeft);
    const QPointF to = view_.mapToScene(start);
    // The band is dragged towards smaller x and y, yet its rectangle must run from the upper left
    // to the lower right. Built from the press point to the pointer it would have a negative width
    // and height, and would not equal this one.
    EXPECT_EQ(lasso->lassoRect()->rect(), QRectF(from, to));
    EXPECT_TRUE(node(a)->isSelected());
    EXPECT_TRUE(node(b)->isSelected());
    EXPECT_FALSE(node(c)->isSelected());
    // The wire between the two enclosed nodes is selected along with them, so the band picks up
    // connections too.
    EXPECT_EQ(scene_.connections().front()->isSelected(), true);
    expectSceneMirrorsPatch("while the band is out");

    // Narrowed to the right node only.
    move(at(QPointF(140, -40)));
    EXPECT_FALSE(node(a)->isSelected());
    EXPECT_TRUE(node(b)->isSelected());
    // Fetched before the release, because the interactor that hands it out is gone afterwards.
    // From then on the pointer is only compared with the scene's items and is not followed.
    SelectionLassoRect* rect = lasso->lassoRect();
    release(at(QPointF(140, -40)));
    EXPECT_EQ(installed<SelectionLassoInteractor>(), nullptr);
    EXPECT_FALSE(scene_.items().contains(rect));
    EXPECT_TRUE(node(b)->isSelected());
    expectSceneMirrorsPatch("band released");

    // A click on nothing clears and selects nothing.
    press(at(QPointF(400, 100)));
    release(at(QPointF(400, 100)));
    EXPECT_EQ(scene_.selectedNodeCount(), 0);
    EXPECT_EQ(selection().selectedContraptionCount(), 0u);
    EXPECT_EQ(installed<SelectionLassoInteractor>(), nullptr);

    // A press on a node is the node's.
    press(bodyPoint(node(a)));
    // The same left button starts a band on empty ground but not on a node's body, so a node can
    // be pressed and dragged without a band appearing under it.
    EXPECT_EQ(installed<SelectionLassoInteractor>(), nullptr);
    release(bodyPoint(node(a)));
}

TEST(PatcherLassoPaint, TheBandsEdgeIsCrispUnderAnAntialiasingPainter)
{
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        SCOPED_TRACE(schemeName(scheme));
        useColourScheme(scheme);
        // Scene and view are made anew for each scheme, after the scheme is set. The scene is
        // declared first and so outlives the view that shows it.
        PatcherScene scene;
        QGraphicsView view(&scene);
        view.resize(400, 300);
        view.show();
        const QPoint start = view.mapFromScene(QPointF(10, 10));
        const QPoint end = view.mapFromScene(QPointF(80, 60));
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(view.viewport(), end);
        SelectionLassoInteractor* lasso = nullptr;
        // This test has no gesture fixture to ask, so it looks through the scene's interactors by
        // type for the one the press installed.
        for (GraphicsSceneInteractor* interactor : scene.interactors())
            if (auto* found = dynamic_cast<SelectionLassoInteractor*>(interactor))
                lasso = found;
        ASSERT_NE(lasso, nullptr);
        const QRectF band = lasso->lassoRect()->rect();
        // Rendered antialiased at a scale that puts the band's edge between
        // pixels.
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            // 54.05 units on 200 pixels make about 3.7 pixels a unit, and the band's left edge,
            // 10.3 units in, falls near x = 38.1. An antialiased line would blend into its
            // neighbours there. Source and target are both square, so the picture fills the image
            // without margins.
            scene.render(&painter, QRectF(0, 0, 200, 200),
                         QRectF(band.left() - 10.3, band.top() + 5.1, 54.05, 54.05));
        }
        const AppearanceColours& colours = *scene.colours();
        const QColor base = colours.colour("SchematicBase");
        const QColor line = colours.colour("SchematicHighlight");
        QColor fill = line;
        // Half transparent: the inside of the band should look like the highlight colour at 127 of
        // 255 laid over the background. over() works out that mix for the comparison.
        fill.setAlpha(127);
        const QColor inside = over(fill, base);
        // Across the left edge: nothing but the three colours, the line
        // among them.
        int lineSeen = 0;
        // Row 100 lies about 32 units below the band's top, well away from both horizontal edges,
        // and the first 100 columns take in the left edge. The scan thus goes from background
        // through the line to the fill, and a blended pixel would match none of the three.
        for (int x = 0; x < 100; ++x) {
            const QColor pixel = image.pixelColor(x, 100);
            lineSeen += near(pixel, line) ? 1 : 0;
            EXPECT_TRUE(near(pixel, base) || near(pixel, line) || near(pixel, inside))
                << x << ": " << pixel.name().toStdString();
        }
        // Without this the loop would also pass if no line had been drawn at all, since background
        // and fill alone satisfy it.
        EXPECT_GE(lineSeen, 1);
        // Ends the gesture while its scene still exists, so the next scheme starts without a
        // pressed button.
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, end);
    }
}

// ---- Creation

class PatcherConnectionCreation : public PatcherGestureFixture
{
};

TEST_F(PatcherConnectionCreation, ModifiersPlanParallelWrappedFannedAndMergedConnections)
{
    // Each case drags from outlet 1 of a class with four, so there is one outlet before the start
    // that must stay free and two after it that the modifiers can bring in.
    struct Case
    {
        const char* name;
        const char* sinkClass;
        int dropInlet;
        Qt::KeyboardModifiers moving;
        // Changed by keys at the drop point, without a move.
        std::optional<Qt::KeyboardModifiers> keysAtDrop;
        // Pairs of outlet and inlet, both counted from 0.
        Links expected;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Parallel steps on both sides: from 1 to 0 come 2 to 1 and 3 to 2, until a row ends. Wrapped
    // goes on at the first inlet, so 1 to 2 is followed by 2 to 0. Fanned keeps outlet 1 and steps
    // through the inlets; merged keeps the inlet and steps through the outlets.
    const Case table[] = {
        {"single", "PtIn3", 2, none, {}, {{1, 2}}},
        {"Ctrl alone is single", "PtIn3", 2, Qt::ControlModifier, {}, {{1, 2}}},
        {"parallel", "PtIn3", 0, Qt::ShiftModifier, {}, {{1, 0}, {2, 1}, {3, 2}}},
        {"parallel stops at the start row's end", "PtIn5", 0, Qt::ShiftModifier, {}, {{1, 0}, {2, 1}, {3, 2}}},
        {"parallel stops at the end row's end", "PtIn3", 1, Qt::ShiftModifier, {}, {{1, 1}, {2, 2}}},
        {"wrapped", "PtIn3", 2, Qt::ShiftModifier | Qt::ControlModifier, {}, {{1, 2}, {2, 0}, {3, 1}}},
        {"fanned", "PtIn4", 1, Qt::AltModifier, {}, {{1, 1}, {1, 2}, {1, 3}}},
        {"merged", "PtIn3", 1, Qt::ShiftModifier | Qt::AltModifier, {}, {{1, 1}, {2, 1}, {3, 1}}},
        {"Shift pressed at the drop point", "PtIn3", 0, none, Qt::ShiftModifier, {{1, 0}, {2, 1}, {3, 2}}},
        {"Shift let go at the drop point", "PtIn3", 0, Qt::ShiftModifier, none, {{1, 0}}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        SignalProcessor* source = make("PtOut4", 0, 0);
        SignalProcessor* sink = make(c.sinkClass, 40, 200);
        // Text and stack are taken once both nodes exist, so undoing the gesture must lead back to
        // two unconnected nodes.
        const std::string before = text();
        const std::size_t stack = history().undoStackSize();
        PatcherPort* start = node(source)->audioOutlets()[1];
        PatcherPort* drop = node(sink)->audioInlets()[std::size_t(c.dropInlet)];

        press(tabPoint(start), c.moving);
        move(at(QPointF(200, 120)), c.moving);
        move(tabPoint(drop), c.moving);
        Qt::KeyboardModifiers atDrop = c.moving;
        if (c.keysAtDrop) {
            const bool shiftDown = *c.keysAtDrop & Qt::ShiftModifier;
            // The key event comes without a mouse move, and the plan must still change at once:
            // going from no modifier to Shift turns one drag into three before the release. A plan
            // worked out only on moves would fail here.
            key(shiftDown ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Shift, *c.keysAtDrop);
            atDrop = *c.keysAtDrop;
            // Re-planned at once: the dragged ends sit on their ports.
            auto* drag = installed<ConnectionDragCreationInteractor>();
            ASSERT_NE(drag, nullptr);
            EXPECT_EQ(drag->drags().size(), c.expected.size());
        }
        release(tabPoint(drop), atDrop);

        EXPECT_EQ(links(source, sink), c.expected);
        // The kind is checked on the last edit sent, so nothing may follow the connection edit,
        // not even a separate selection edit. The new wires must therefore already be selected
        // through it.
        EXPECT_EQ(recorder_.applied.back().kind, 3);
        // The new connections are the selection.
        EXPECT_EQ(selection().selectedAudioConnectionCount(), c.expected.size());
        EXPECT_EQ(installed<ConnectionDragCreationInteractor>(), nullptr);
        for (PatcherPort* port : node(sink)->audioInlets())
            EXPECT_EQ(port->state(), PatcherPort::PortNormal);
        // The check includes an undo, so the two nodes are unconnected again when they are
        // destroyed. They are removed after each case, as the next one places its own at the same
        // spots.
        expectOneVerbUndoneTo("Connect", stack, before);
        patch().destroyContraption(source);
        patch().destroyContraption(sink);
        endEvent();
    }
}

TEST_F(PatcherConnectionCreation, OnlyOtherNodesPortsOfTheOtherDirectionAndTypeSnapAndNothingDuplicates)
{
    SignalProcessor* a = make("PtBox11", 0, 0);
    SignalProcessor* b = make("PtBox11", 150, 150);
    connect(a, 0, b, 0);
    PatcherPort* start = node(a)->audioOutlets()[0];
    press(tabPoint(start));
    // The press alone marks the possible ends. The other node's audio inlet is marked although it
    // is already connected to this outlet; duplicates are dealt with at the release, not by
    // refusing to snap.
    EXPECT_EQ(node(b)->audioInlets()[0]->state(), PatcherPort::PortPotentialEnd);
    EXPECT_EQ(node(a)->audioInlets()[0]->state(), PatcherPort::PortNormal);
    EXPECT_EQ(node(b)->midiInlets()[0]->state(), PatcherPort::PortNormal);
    auto* drag = installed<ConnectionDragCreationInteractor>();
    ASSERT_NE(drag, nullptr);
    struct Probe
    {
        const char* name;
        PatcherPort* over;
        bool snaps;
    };
    // The inlet that snaps comes last on purpose. The refused ones before it show that the same
    // drag can stay loose over three ports and still catch on the fourth, and the pointer then
    // rests where the hover state is checked.
    const Probe probes[] = {
        {"its own node's inlet", node(a)->audioInlets()[0], false},
        {"a MIDI inlet", node(b)->midiInlets()[0], false},
        {"an outlet", node(b)->audioOutlets()[0], false},
        {"an audio inlet", node(b)->audioInlets()[0], true},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        move(tabPoint(probe.over));
        // A refused port leaves the drag without an end and the wire dangling; it does not keep
        // the port it had before.
        EXPECT_EQ(drag->drags().front()->endPort(), probe.snaps ? probe.over : nullptr);
        EXPECT_EQ(drag->drags().front()->connection()->state(),
                  probe.snaps ? PatcherConnection::ConnectionSnapped : PatcherConnection::ConnectionDangling);
    }
    EXPECT_EQ(node(b)->audioInlets()[0]->state(), PatcherPort::PortHoveredPotentialEnd);

    // The connection is there already: the edit goes out empty.
    const std::string before = text();
    release(tabPoint(node(b)->audioInlets()[0]));
    ASSERT_FALSE(recorder_.applied.empty());
    EXPECT_EQ(recorder_.applied.back().kind, 3);
    // The release still sends its edit, but with nothing in it, because the planned wire exists
    // already. The count of one connection afterwards shows that no second one was laid over it.
    EXPECT_TRUE(recorder_.applied.back().connectionsToCreate.empty());
    EXPECT_EQ(connectionCount(), 1u);
    EXPECT_EQ(node(b)->audioInlets()[0]->state(), PatcherPort::PortNormal);

    // So does a drop on nothing.
    press(tabPoint(start));
    move(at(QPointF(400, 300)));
    // Counted after the move, so that the one edit expected next is the release's own.
    const std::size_t applied = recorder_.applied.size();
    release(at(QPointF(400, 300)));
    ASSERT_EQ(recorder_.applied.size(), applied + 1);
    EXPECT_EQ(recorder_.applied.back().kind, 3);
    EXPECT_TRUE(recorder_.applied.back().connectionsToCreate.empty());
    EXPECT_EQ(connectionCount(), 1u);
    // Neither of the two empty edits may alter the document, so the text from before the first
    // release must still match.
    EXPECT_EQ(text(), before);
    expectSceneMirrorsPatch("after the empty drops");
}

TEST_F(PatcherConnectionCreation, EscapeMakesNothingAndARightPressCommits)
{
    SignalProcessor* a = make("PtOut4", 0, 0);
    SignalProcessor* b = make("PtIn3", 0, 200);
    // The sink is selected so that the cancelled gesture has something to clear. After Escape the
    // selection stays empty: cancelling the wire does not bring the old selection back.
    scene_.selectNode(node(b));
    PatcherPort* start = node(a)->audioOutlets()[0];
    PatcherPort* drop = node(b)->audioInlets()[1];

    const std::size_t stack = history().undoStackSize();
    const std::size_t applied = recorder_.applied.size();
    press(tabPoint(start));
    move(tabPoint(drop));
    key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(installed<ConnectionDragCreationInteractor>(), nullptr);
    // Walks through the edits sent since before the press. Some may have gone out, but none may be
    // a connection edit, and the undo stack must not have grown.
    for (std::size_t i = applied; i < recorder_.applied.size(); ++i)
        EXPECT_EQ(recorder_.applied[i].kind, 0);
    EXPECT_EQ(history().undoStackSize(), stack);
    // The button is still down after Escape and is let go over a valid inlet. With the drag gone,
    // this late release must not connect anything.
    release(tabPoint(drop));
    EXPECT_EQ(connectionCount(), 0u);
    EXPECT_EQ(selection().selectedContraptionCount(), 0u);
    // No marks left; the pointer may still hover the port.
    for (PatcherPort* port : node(b)->audioInlets())
        EXPECT_TRUE(port->state() == PatcherPort::PortNormal || port->state() == PatcherPort::PortHovered);
    // The pointer rests on inlet 1, which may therefore still be hovered. Inlet 2 is not under it
    // and must be back to normal.
    EXPECT_EQ(node(b)->audioInlets()[2]->state(), PatcherPort::PortNormal);
    expectSceneMirrorsPatch("escaped");

    const std::string before = text();
    press(tabPoint(start));
    move(tabPoint(drop));
    // The right button goes down while the left is still held, and that ends the drag as a release
    // would: outlet 0 is connected to inlet 1 before either button is let go.
    press(tabPoint(drop), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(links(a, b), (Links{{0, 1}}));
    EXPECT_EQ(installed<ConnectionDragCreationInteractor>(), nullptr);
    // Both buttons are released after the commit. The check below allows one undo entry, so
    // neither release may connect again.
    release(tabPoint(drop), Qt::NoModifier, Qt::RightButton);
    release(tabPoint(drop));
    expectOneVerbUndoneTo("Connect", stack, before);
}

TEST_F(PatcherConnectionCreation, ADragWhoseStartNodeGoesEndsWithIt)
{
    SignalProcessor* a = make("PtOut4", 0, 0);
    SignalProcessor* b = make("PtIn3", 0, 200);
    press(tabPoint(node(a)->audioOutlets()[0]));
    move(tabPoint(node(b)->audioInlets()[1]));
    ASSERT_NE(installed<ConnectionDragCreationInteractor>(), nullptr);
    // Taken away by something else than the pointer, as an undo would.
    patch().destroyContraption(a);
    // The node's removal is followed by the end of the event, and after that the drag must be
    // gone: it has no port left to start from. The moves and the release that follow reach a scene
    // without a drag and must leave the patch as it is.
    endEvent();
    EXPECT_EQ(installed<ConnectionDragCreationInteractor>(), nullptr);
    move(tabPoint(node(b)->audioInlets()[2]));
    release(tabPoint(node(b)->audioInlets()[2]));
    EXPECT_EQ(connectionCount(), 0u);
    for (PatcherPort* port : node(b)->audioInlets())
        EXPECT_TRUE(port->state() == PatcherPort::PortNormal || port->state() == PatcherPort::PortHovered);
    expectSceneMirrorsPatch("start node gone");
}

TEST_F(PatcherConnectionCreation, ADragLetsGoOfThePortsOfANodeThatGoesAndGoesOn)
{
    SignalProcessor* a = make("PtOut4", 0, 0);
    SignalProcessor* b = make("PtIn3", 0, 200);
    SignalProcessor* c = make("PtIn3", 150, 200);
    press(tabPoint(node(a)->audioOutlets()[0]), Qt::ShiftModifier);
    move(tabPoint(node(b)->audioInlets()[0]), Qt::ShiftModifier);
    auto* drag = installed<ConnectionDragCreationInteractor>();
    ASSERT_NE(drag, nullptr);
    // Shift from outlet 0 takes along all four outlets, though the sink has three inlets. The
    // first three drags have an end and the fourth has none, which makes a loose end part of the
    // plan from the beginning.
    ASSERT_EQ(drag->drags().size(), 4u);
    ASSERT_EQ(drag->drags()[2]->endPort(), node(b)->audioInlets()[2]);
    // Taken away by something else than the pointer, as an undo would.
    patch().destroyContraption(b);
    endEvent();
    // It must be the same drag object as before. Losing an end node does not stop the gesture; the
    // ends that were on it just become loose.
    ASSERT_EQ(installed<ConnectionDragCreationInteractor>(), drag);
    for (ConnectionDrag* each : drag->drags())
        EXPECT_EQ(each->endPort(), nullptr);
    // Taken after the node has gone, so that the undo at the end is measured against a patch that
    // already lacks it.
    const std::string before = text();
    const std::size_t stack = history().undoStackSize();
    move(tabPoint(node(c)->audioInlets()[0]), Qt::ShiftModifier);
    release(tabPoint(node(c)->audioInlets()[0]), Qt::ShiftModifier);
    // The drag is planned afresh on the other node: three outlets find an inlet, and the fourth
    // again makes no connection.
    EXPECT_EQ(links(a, c), (Links{{0, 0}, {1, 1}, {2, 2}}));
    for (PatcherPort* port : node(c)->audioInlets())
        EXPECT_NE(port->state(), PatcherPort::PortHoveredPotentialEnd);
    expectOneVerbUndoneTo("Connect", stack, before);
}

// ---- Reconnection

class PatcherReconnection : public PatcherGestureFixture
{
};

TEST_F(PatcherReconnection, PickedUpEndsMoveCopyMergeOrDisconnectInOneVerb)
{
    struct Case
    {
        const char* name;
        // Connections made first: outlet of the source to inlet 0 of sink
        // 0 or 1, as (outlet, sink).
        Links made;
        // Which of them is selected before the press, or -1.
        int selectedSink;
        int pressedOutlet;
        Qt::KeyboardModifiers modifiers;
        // The outlet the pointer drops on, or -1 for nothing.
        int dropOutlet;
        Links expected; // (outlet, sink) afterwards
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // In the Shift row the pressed bundle goes from outlet 1 to 2 and the following one from 2 to
    // 3, each keeping its sink, while outlet 0 lies before the pressed port and stays. In the
    // merge row the moved wire lands on one that exists, and a single wire is left.
    const Case table[] = {
        {"the whole bundle moves", {{0, 0}, {0, 1}}, -1, 0, none, 2, {{2, 0}, {2, 1}}},
        {"only the selected one moves", {{0, 0}, {0, 1}}, 1, 0, none, 2, {{0, 0}, {2, 1}}},
        {"dropped back on its own port", {{0, 0}}, -1, 0, none, 0, {{0, 0}}},
        {"Ctrl copies", {{0, 0}}, -1, 0, Qt::ControlModifier, 3, {{0, 0}, {3, 0}}},
        {"dropped on nothing it goes", {{0, 0}, {1, 1}}, -1, 0, none, -1, {{1, 1}}},
        {"Ctrl dropped on nothing keeps it", {{0, 0}}, -1, 0, Qt::ControlModifier, -1, {{0, 0}}},
        {"onto an existing connection it merges", {{0, 0}, {2, 0}}, -1, 0, none, 2, {{2, 0}}},
        {"Shift takes the following ports' bundles", {{1, 0}, {2, 1}, {0, 1}}, -1, 1, Qt::ShiftModifier, 2,
         {{0, 1}, {2, 0}, {3, 1}}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        SignalProcessor* source = make("PtOut4", 0, 0);
        SignalProcessor* sinks[] = {make("PtIn3", -60, 200), make("PtIn3", 120, 200)};
        for (const auto& [outlet, sink] : c.made)
            connect(source, outlet, sinks[sink], 0);
        // With nothing selected the press takes the outlet's whole bundle. With one wire of it
        // selected it takes that one alone, which is the difference between the table's first two
        // rows.
        if (c.selectedSink >= 0)
            scene_.selectConnection(scene_.findConnection(AUDIO_PORT, node(source), c.pressedOutlet,
                                                          node(sinks[c.selectedSink]), 0));
        const std::string before = text();
        const std::size_t stack = history().undoStackSize();
        PatcherPort* pressed = node(source)->audioOutlets()[std::size_t(c.pressedOutlet)];

        // Pressed on the bundle's handle and not on the port's tab. The place decides the gesture:
        // the tab starts a new connection, the handle picks up those that are there.
        press(handlePoint(pressed), c.modifiers);
        auto* coordinator = installed<ConnectionDragReconnectCoordinator>();
        ASSERT_NE(coordinator, nullptr);
        // Where that outlet's handle would be: the pointer keeps its offset
        // from the picked-up end.
        const QPoint drop =
            c.dropOutlet >= 0
                ? at(node(source)->audioOutlets()[std::size_t(c.dropOutlet)]->mapToScene(
                      QPointF(0, PatcherScene::PORT_HEIGHT + PatcherScene::BUNDLE_HANDLE_HEIGHT / 2)))
                : at(QPointF(450, 100));
        move(at(QPointF(200, 100)), c.modifiers);
        move(drop, c.modifiers);
        release(drop, c.modifiers);

        // Gathers the wires of both sinks as pairs of outlet and sink. The inlet is checked on the
        // way, because moving the outlet end must leave the other end where it was.
        Links now;
        for (int sink = 0; sink < 2; ++sink)
            for (const auto& [outlet, inlet] : links(source, sinks[sink])) {
                EXPECT_EQ(inlet, 0);
                now.insert({outlet, sink});
            }
        EXPECT_EQ(now, c.expected);
        EXPECT_EQ(recorder_.applied.back().kind, 4);
        EXPECT_EQ(installed<ConnectionDragReconnectCoordinator>(), nullptr);
        EXPECT_EQ(installed<ConnectionDragReconnectInteractor>(), nullptr);
        for (PatcherPort* port : node(source)->audioOutlets())
            EXPECT_EQ(port->state(), PatcherPort::PortNormal);
        // This holds for the rows that end as they began, too: a bundle dropped back on its own
        // port still makes one undoable step.
        expectOneVerbUndoneTo("Reconnect", stack, before);
        patch().destroyContraption(source);
        for (SignalProcessor* sink : sinks)
            patch().destroyContraption(sink);
        endEvent();
    }
}

TEST_F(PatcherReconnection, ShiftAtAHandleSelectsEachFollowingPortsBundleByItsOwnRule)
{
    SignalProcessor* source = make("PtOut4", 0, 0);
    SignalProcessor* sinks[] = {make("PtIn3", -60, 200), make("PtIn3", 120, 200)};
    connect(source, 1, sinks[0], 0);
    connect(source, 2, sinks[0], 1);
    connect(source, 2, sinks[1], 1);
    PatcherNode* s = node(source);
    PatcherConnection* second = scene_.findConnection(AUDIO_PORT, s, 2, node(sinks[1]), 1);
    PatcherConnection* first = scene_.findConnection(AUDIO_PORT, s, 1, node(sinks[0]), 0);
    PatcherConnection* other = scene_.findConnection(AUDIO_PORT, s, 2, node(sinks[0]), 1);
    // Outlet 2 has one of its two selected: only that one comes along.
    scene_.selectConnection(second);
    // Outlet 1 has no selected wire, so its bundle comes whole; outlet 2 has one of two selected,
    // so the other stays behind. The rule is applied port by port: taking the selection as a whole
    // would have left out outlet 1's wire.
    press(handlePoint(s->audioOutlets()[1]), Qt::ShiftModifier);
    EXPECT_TRUE(first->isSelected());
    EXPECT_TRUE(second->isSelected());
    EXPECT_FALSE(other->isSelected());
    auto* coordinator = installed<ConnectionDragReconnectCoordinator>();
    ASSERT_NE(coordinator, nullptr);
    EXPECT_EQ(coordinator->reconnectInteractors().size(), 2u);
    // Released where it was pressed. The ends go back on their own outlets, and the patch must
    // still have its three wires, neither doubled nor lost.
    release(handlePoint(s->audioOutlets()[1]), Qt::ShiftModifier);
    EXPECT_EQ(connectionCount(), 3u);
    expectSceneMirrorsPatch("dropped where they were");
}

TEST_F(PatcherReconnection, AnEndLetsGoOfThePortOfANodeThatGoesAndGoesOn)
{
    SignalProcessor* source = make("PtOut4", 0, 0);
    SignalProcessor* other = make("PtOut4", 150, 0);
    SignalProcessor* sink = make("PtIn3", 0, 200);
    connect(source, 0, sink, 0);
    // Where an outlet's handle would be: the pointer keeps its offset from
    // the picked-up end.
    auto overHandleOf = [&](PatcherPort* outlet) {
        return at(outlet->mapToScene(
            QPointF(0, PatcherScene::PORT_HEIGHT + PatcherScene::BUNDLE_HANDLE_HEIGHT / 2)));
    };
    press(handlePoint(node(source)->audioOutlets()[0]));
    ASSERT_NE(installed<ConnectionDragReconnectCoordinator>(), nullptr);
    move(at(QPointF(300, 100)));
    move(overHandleOf(node(other)->audioOutlets()[1]));
    // Makes sure that the end really sits on the node about to go; otherwise its removal would
    // test nothing.
    ASSERT_EQ(node(other)->audioOutlets()[1]->state(), PatcherPort::PortHoveredPotentialEnd);
    // Taken away by something else than the pointer, as an undo would.
    patch().destroyContraption(other);
    endEvent();
    // The picked-up wire runs from the source to the sink and touches neither end of the removed
    // node, so the gesture goes on with a loose end.
    ASSERT_NE(installed<ConnectionDragReconnectInteractor>(), nullptr);
    const std::string before = text();
    const std::size_t stack = history().undoStackSize();
    move(at(QPointF(300, 100)));
    // The drag finds its next port as if nothing had happened, now on the node it came from:
    // outlet 0's wire ends on outlet 2, in one undoable step.
    move(overHandleOf(node(source)->audioOutlets()[2]));
    release(overHandleOf(node(source)->audioOutlets()[2]));
    EXPECT_EQ(links(source, sink), (Links{{2, 0}}));
    EXPECT_EQ(installed<ConnectionDragReconnectInteractor>(), nullptr);
    expectOneVerbUndoneTo("Reconnect", stack, before);
}

} // namespace
} // namespace patchertest
