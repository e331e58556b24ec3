// The picture people look at: a patcher scene with every node and port
// state, port levels, audio and MIDI connections (selected, dangling and
// snapped among them) and a hovered bundle handle, in both colour schemes,
// written to gallery/patcher/ in the build folder.

#include "PatcherPaintSupport.h"
#include "PatcherTestSupport.h"

#include "Qt/Patcher/PatcherInteractors.h"

#include <QtCore/QDir>
#include <QtCore/QTimerEvent>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>

#include <memory>

namespace patchertest {
namespace {

TEST(PatcherGallery, EveryItemStateInBothSchemes)
{
    const QFont previousFont = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/patcher");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        SCOPED_TRACE(schemeName(scheme));
        useColourScheme(scheme);
        PatcherScene scene;
        QGraphicsView view(&scene);
        view.resize(1000, 420);
        view.scale(1.5, 1.5);
        view.setSceneRect(-10, -30, 660, 270);
        view.show();

        auto add = [&](double x, double y, const char* name, int ai, int ao, int mi, int mo) {
            PatcherNode* node = scene.createNode(x, y, name, ai, ao, mi, mo, nullptr);
            node->show();
            return node;
        };
        // Node states: normal, hovered (the pointer rests on it), selected,
        // dragged, placeholder, ghost.
        PatcherNode* normal = add(0, 0, "normal", 1, 1, 0, 0);
        PatcherNode* hovered = add(90, 0, "hovered", 1, 1, 0, 0);
        PatcherNode* selected = add(190, 0, "selected", 1, 1, 1, 1);
        add(300, 0, "dragged", 1, 1, 0, 0)->setState(PatcherNode::NodeDragged);
        add(400, 0, "placeholder", 1, 1, 0, 0)->setState(PatcherNode::NodePlaceholder);
        add(540, 0, "ghost", 1, 1, 0, 0)->setState(PatcherNode::NodeGhost);
        scene.selectNode(selected);

        // Port states on one row, levels on another.
        PatcherNode* states = add(0, 90, "port states", 7, 5, 1, 1);
        for (int i = 0; i < 7; ++i)
            states->audioInlets()[std::size_t(i)]->setState(i);
        const float levels[] = {0.0f, 0.25f, 0.5f, 1.0f, 2.0f};
        for (int i = 0; i < 5; ++i)
            states->audioOutlets()[std::size_t(i)]->setLevel(levels[i]);
        states->midiOutlets()[0]->setLevel(0.9f);

        // Connections: audio, MIDI, each plain and selected, one snapped,
        // and one dangling from an outlet to the pointer.
        PatcherNode* sinks = add(0, 190, "sinks", 4, 0, 3, 0);
        PatcherNode* sources = add(200, 120, "sources", 0, 3, 0, 3);
        scene.createAudioConnection(sources, sinks, 0, 0, nullptr);
        PatcherConnection* selectedAudio = scene.createAudioConnection(sources, sinks, 1, 1, nullptr);
        scene.createMidiConnection(sources, sinks, 0, 0, nullptr);
        PatcherConnection* selectedMidi = scene.createMidiConnection(sources, sinks, 1, 1, nullptr);
        scene.createAudioConnection(sources, sinks, 2, 2, nullptr)->setState(PatcherConnection::ConnectionSnapped);
        scene.selectConnection(selectedAudio);
        scene.selectConnection(selectedMidi);
        auto dangling = std::make_unique<PatcherConnection>(sources->midiOutlets()[2]);
        dangling->setState(PatcherConnection::ConnectionDangling);
        dangling->setFreeEnd(QPointF(420, 215));
        scene.createAudioConnection(normal, hovered, 0, 0, nullptr);
        PatcherConnectionsBundleHandle* handle = normal->audioOutlets()[0]->bundleHandle();
        ASSERT_NE(handle, nullptr);
        handle->setHovered(true);

        // From elsewhere, so that the pointer enters the node.
        QTest::mouseMove(view.viewport(), view.mapFromScene(QPointF(620, 220)));
        QTest::mouseMove(view.viewport(), view.mapFromScene(hovered->mapToScene(QPointF(2, 0))));
        QApplication::processEvents();
        const QImage image = view.viewport()->grab().toImage();
        ASSERT_TRUE(image.save(folder + QStringLiteral("/items-%1.png").arg(schemeName(scheme))));

        // Something was drawn, and the colours where they belong.
        EXPECT_GT(colourCount(image, 1), 20);
        const AppearanceColours& colours = *scene.colours();
        const QColor base = colours.colour("SchematicBase");
        auto pixelAt = [&](QGraphicsItem* item, const QPointF& local) {
            return image.pixelColor(view.mapFromScene(item->mapToScene(local)));
        };
        QColor highlight = colours.colour("SchematicHighlight");
        highlight.setAlpha(127);
        // Beside the lead that runs through the handle.
        EXPECT_TRUE(near(pixelAt(normal, handle->handleRect().center() + QPointF(2.5, 0)), over(highlight, base)));
        EXPECT_TRUE(near(pixelAt(selected, QPointF(2, 0)), over(colours.colour("HighlightedSchematicFill"), base)));
        EXPECT_TRUE(near(pixelAt(hovered, QPointF(2, 0)), over(colours.colour("HoveredSchematicFill"), base)));
        // The overloaded outlet's tab is the overload colour throughout.
        EXPECT_TRUE(near(pixelAt(states->audioOutlets()[4], QPointF(0, 3)),
                         over(colours.colour("ValueIndicatorOverload"), base)));
    }
    QApplication::setFont(previousFont);
}

// The gestures as the user sees them: the rubber band over two nodes, a
// fanned drag whose ends sit on the marked potential ends, and a ghost
// wired above a node with the node in its way pushed up.
TEST(PatcherGallery, GesturesInBothSchemes)
{
    const QFont previousFont = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/patcher");
    ASSERT_TRUE(QDir().mkpath(folder));
    int64_t now = 0;
    InteractorClock::setTimeSource([&now] { return now; });
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        SCOPED_TRACE(schemeName(scheme));
        useColourScheme(scheme);
        PatcherScene scene;
        QGraphicsView view(&scene);
        view.resize(900, 420);
        view.scale(1.5, 1.5);
        view.setSceneRect(-20, -150, 580, 270);
        view.show();
        auto add = [&](double x, double y, const char* name, int ai, int ao) {
            PatcherNode* node = scene.createNode(x, y, name, ai, ao, 0, 0, nullptr);
            node->show();
            return node;
        };
        auto at = [&](const QPointF& point) { return view.mapFromScene(point); };
        const AppearanceColours& colours = *scene.colours();
        const QColor base = colours.colour("SchematicBase");
        auto grab = [&](const char* name) {
            QApplication::processEvents();
            const QImage image = view.viewport()->grab().toImage();
            EXPECT_TRUE(image.save(folder + QStringLiteral("/%1-%2.png").arg(name, schemeName(scheme))));
            return image;
        };

        // The band.
        add(0, 0, "first", 1, 1);
        add(90, 20, "second", 1, 1);
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(QPointF(150, 60)));
        QTest::mouseMove(view.viewport(), at(QPointF(-10, -15)));
        QImage image = grab("lasso");
        QColor fill = colours.colour("SchematicHighlight");
        fill.setAlpha(127);
        EXPECT_TRUE(near(image.pixelColor(at(QPointF(60, 50))), over(fill, base)));
        EXPECT_EQ(scene.selectedNodeCount(), 2);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(QPointF(-10, -15)));
        scene.flushDeletedItems();
        scene.deleteAllNodes();

        // A fanned drag: Alt from one outlet onto the second of four
        // inlets, the free inlets of the other node marked.
        PatcherNode* from = add(0, -100, "fan", 0, 2);
        PatcherNode* to = add(0, 0, "four inlets", 4, 0);
        PatcherNode* spare = add(200, 0, "marked", 3, 0);
        const QPoint start = at(from->audioOutlets()[0]->mapToScene(QPointF(0, 3)));
        const QPoint drop = at(to->audioInlets()[1]->mapToScene(QPointF(0, -3)));
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::AltModifier, start);
        QTest::mouseEvent(QTest::MouseMove, view.viewport(), Qt::NoButton, Qt::AltModifier, drop);
        image = grab("fanned-drag");
        EXPECT_EQ(to->audioInlets()[3]->state(), PatcherPort::PortHoveredPotentialEnd);
        EXPECT_EQ(spare->audioInlets()[0]->state(), PatcherPort::PortPotentialEnd);
        EXPECT_TRUE(near(image.pixelColor(at(spare->audioInlets()[0]->mapToScene(QPointF(0, -3)))),
                         colours.colour("ActivatedAlternateSchematicFill")));
        QTest::keyClick(&view, Qt::Key_Escape);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, drop);
        scene.flushDeletedItems();
        scene.deleteAllNodes();

        // A ghost above a node, the node in its way pushed up.
        add(0, -150, "far above", 0, 1);
        PatcherNode* inTheWay = add(0, -45, "in the way", 1, 1);
        PatcherNode* target = add(0, 0, "target", 2, 2);
        PatcherNode* dragged = add(200, 40, "dragged", 2, 2);
        const QPoint pressed = at(dragged->mapToScene(QPointF(2, 0)));
        const QRectF body = target->mapRectToScene(target->bodyRect());
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, pressed);
        QTest::mouseMove(view.viewport(), at(QPointF(target->audioInlets()[0]->scenePos().x(), body.top() - 8)));
        now += NodeMoveAnimationInteractor::DURATION_MS;
        QTimerEvent tick(scene.animationTimerId());
        QCoreApplication::sendEvent(&scene, &tick);
        image = grab("insertion");
        EXPECT_LT(inTheWay->pos().y(), -45.0);
        bool ghost = false;
        for (PatcherNode* node : scene.nodes())
            ghost = ghost || node->state() == PatcherNode::NodeGhost;
        EXPECT_TRUE(ghost);
        QTest::mouseMove(view.viewport(), pressed);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, pressed);
        now += NodeMoveAnimationInteractor::DURATION_MS;
        QCoreApplication::sendEvent(&scene, &tick);
    }
    InteractorClock::setTimeSource(nullptr);
    QApplication::setFont(previousFont);
}

} // namespace
} // namespace patchertest
