// The connection's line and arrow as the scene builds them from real nodes
// and ports: the exact path read back element by element, the bounds, what a
// click near the line hits, and the pixels it draws in both colour schemes.

#include "PatcherPaintSupport.h"
#include "PatcherTestSupport.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>

#include <memory>
#include <string>
#include <vector>

namespace patchertest {
namespace {

constexpr double TOLERANCE = 1e-3;

// Two nodes placed so that the outlet's origin and the inlet's origin land
// on the given scene points.
struct TwoNodes
{
    PatcherScene scene;
    PatcherNode* from = nullptr;
    PatcherNode* to = nullptr;

    TwoNodes(const QPointF& outlet, const QPointF& inlet)
    {
        from = scene.createNode(0, 0, "source", 0, 1, 0, 0, nullptr);
        to = scene.createNode(0, 0, "sink", 1, 0, 0, 0, nullptr);
        from->show();
        to->show();
        from->setPos(outlet - from->audioOutlets()[0]->pos());
        to->setPos(inlet - to->audioInlets()[0]->pos());
    }
};

std::string describe(const QPainterPath& path)
{
    std::string text;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        text += "(" + std::to_string(int(e.type)) + ": " + std::to_string(e.x) + ", " + std::to_string(e.y) +
                ") ";
    }
    return text;
}

void expectSamePath(const QPainterPath& actual, const QPainterPath& expected, const std::string& name)
{
    ASSERT_EQ(actual.elementCount(), expected.elementCount())
        << name << "\nactual   " << describe(actual) << "\nexpected " << describe(expected);
    for (int i = 0; i < expected.elementCount(); ++i) {
        const QPainterPath::Element a = actual.elementAt(i);
        const QPainterPath::Element e = expected.elementAt(i);
        EXPECT_EQ(a.type, e.type) << name << " element " << i;
        EXPECT_NEAR(a.x, e.x, TOLERANCE) << name << " element " << i;
        EXPECT_NEAR(a.y, e.y, TOLERANCE) << name << " element " << i;
    }
}

int curveCount(const QPainterPath& path)
{
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        count += path.elementAt(i).type == QPainterPath::CurveToElement ? 1 : 0;
    return count;
}

QPainterPath arrowTriangle(double tipX, double tipY)
{
    QPainterPath arrow(QPointF(tipX - 1.536, tipY - 5.12));
    arrow.lineTo(tipX, tipY);
    arrow.lineTo(tipX + 1.536, tipY - 5.12);
    arrow.closeSubpath();
    return arrow;
}

TEST(PatcherConnectionPath, AnInletBelowAndRightBendsTwiceThroughTheStatedArcs)
{
    TwoNodes nodes(QPointF(0, 0), QPointF(50, 100));
    PatcherConnection* connection = nodes.scene.createAudioConnection(nodes.from, nodes.to, 0, 0, nullptr);

    QPainterPath expected(QPointF(0, 6));
    expected.lineTo(0, 15.6);
    expected.arcTo(QRectF(0, 13.2, 4.8, 4.8), 180, 36.01);
    expected.arcTo(QRectF(45.2, 82, 4.8, 4.8), 36.01, -36.01);
    expected.lineTo(50, 87.28);
    expectSamePath(connection->path(), expected, "line");
    expectSamePath(connection->arrowPath(), arrowTriangle(50, 93.2), "arrow");

    // The bounds hold both paths with 7.2 to spare on every side.
    const QRectF bounds = connection->boundingRect();
    EXPECT_NEAR(bounds.left(), 0 - 7.2, TOLERANCE);
    EXPECT_NEAR(bounds.top(), 6 - 7.2, TOLERANCE);
    EXPECT_NEAR(bounds.right(), 51.536 + 7.2, TOLERANCE);
    EXPECT_NEAR(bounds.bottom(), 93.2 + 7.2, TOLERANCE);
}

TEST(PatcherConnectionPath, TheShapeOfTheEndsFollowsEveryCase)
{
    // Bends are checked by where the line reaches: a bend that turns through
    // more than 90 degrees passes the bottom of its first circle and the top
    // of its second (y grows downwards).
    struct Case
    {
        const char* name;
        QPointF outlet;
        QPointF inlet;
        QPointF runStart; // the end of the outlet run
        int curves;       // 0: no bends, 1: bends, -1: either (zero sweeps)
        double lowest;    // the path's greatest y
        double highest;   // the path's least y
        QPointF lineEnd;
    };
    const Case table[] = {
        // Straight below: the run shrinks to 1, the bends do not turn.
        {"straight below", {0, 0}, {0, 100}, {0, 7}, -1, 87.28, 6, {0, 87.28}},
        // Level after the runs: one diagonal, no arcs.
        {"level", {0, 0}, {3, 22.6}, {0, 7}, 0, 9.88, 6, {3, 9.88}},
        // Above: an S-loop out of the outlet lead and back into the inlet's.
        {"above", {0, 100}, {50, 0}, {0, 115.6}, 1, 115.6 + 2.4, -15.6 - 2.4, {50, -12.72}},
        // A gap of 4 between the leads: radius 3 and a run of 4 / 3.
        {"narrow gap", {0, 0}, {20, 16}, {0, 6 + 4.0 / 3.0}, 1, 6 + 4.0 / 3.0 + 3, 0.4 - 3, {20, 3.28}},
    };
    for (const Case& c : table) {
        TwoNodes nodes(c.outlet, c.inlet);
        PatcherConnection* connection =
            nodes.scene.createAudioConnection(nodes.from, nodes.to, 0, 0, nullptr);
        const QPainterPath& path = connection->path();
        ASSERT_GE(path.elementCount(), 3) << c.name;
        EXPECT_NEAR(path.elementAt(0).x, c.outlet.x(), TOLERANCE) << c.name;
        EXPECT_NEAR(path.elementAt(0).y, c.outlet.y() + 6, TOLERANCE) << c.name;
        EXPECT_NEAR(path.elementAt(1).x, c.runStart.x(), TOLERANCE) << c.name;
        EXPECT_NEAR(path.elementAt(1).y, c.runStart.y(), TOLERANCE) << c.name;
        if (c.curves == 0) {
            EXPECT_EQ(curveCount(path), 0) << c.name << " " << describe(path);
        } else if (c.curves == 1) {
            EXPECT_GT(curveCount(path), 0) << c.name;
        }
        const QPainterPath::Element last = path.elementAt(path.elementCount() - 1);
        EXPECT_NEAR(last.x, c.lineEnd.x(), TOLERANCE) << c.name;
        EXPECT_NEAR(last.y, c.lineEnd.y(), TOLERANCE) << c.name;
        // Bezier arcs stray from the circle by a few ten-thousandths.
        const QRectF reach = path.boundingRect();
        EXPECT_NEAR(reach.bottom(), c.lowest, 2e-3) << c.name;
        EXPECT_NEAR(reach.top(), c.highest, 2e-3) << c.name;
        if (std::string(c.name) == "straight below") {
            for (int i = 0; i < path.elementCount(); ++i)
                EXPECT_NEAR(path.elementAt(i).x, 0.0, TOLERANCE) << "element " << i;
        }
        // The arrow's tip stays 0.4 above the inlet's tab.
        expectSamePath(connection->arrowPath(), arrowTriangle(c.inlet.x(), c.inlet.y() - 6.8), c.name);
    }
}

TEST(PatcherConnectionPath, ADanglingEndHasNoLeadAndGetsItBackWhenItStopsDangling)
{
    TwoNodes nodes(QPointF(0, 0), QPointF(200, 200));
    auto* connection = new PatcherConnection(nodes.from->audioOutlets()[0]);
    connection->setState(PatcherConnection::ConnectionDangling);
    connection->setFreeEnd(QPointF(50, 100));
    EXPECT_NEAR(connection->path().elementAt(0).y, 6, TOLERANCE);
    expectSamePath(connection->arrowPath(), arrowTriangle(50, 99.2), "dangling");
    const QPainterPath::Element last = connection->path().elementAt(connection->path().elementCount() - 1);
    EXPECT_NEAR(last.y, 100 - 6.72, TOLERANCE);

    connection->setState(PatcherConnection::ConnectionDetached);
    expectSamePath(connection->arrowPath(), arrowTriangle(50, 93.2), "no longer dangling");
    delete connection;
}

TEST(PatcherConnectionPath, AClickWithinFourUnitsOfTheLineHitsIt)
{
    TwoNodes nodes(QPointF(0, 0), QPointF(50, 100));
    PatcherConnection* connection = nodes.scene.createAudioConnection(nodes.from, nodes.to, 0, 0, nullptr);
    struct Probe
    {
        QPointF point;
        bool hits;
    };
    // Beside the outlet's lead, which runs down x = 0 from y 6 to 15.6.
    const Probe probes[] = {
        {{4, 11}, true}, {{-4, 11}, true}, {{4.5, 11}, false}, {{-4.5, 11}, false}, {{0, 11}, true},
    };
    for (const Probe& probe : probes) {
        const QList<QGraphicsItem*> items = nodes.scene.items(probe.point);
        EXPECT_EQ(items.contains(connection), probe.hits) << probe.point.x() << ", " << probe.point.y();
    }
}

// The line stroked four units either side, made afresh: what a band or a
// click must meet.
QPainterPath strokedLine(const PatcherConnection* connection)
{
    QPainterPathStroker stroker;
    stroker.setWidth(2.4 + 6.0);
    return stroker.createStroke(connection->path());
}

TEST(PatcherConnectionPath, ABandSelectsTheLineExactlyWhenItMeetsTheStrokedLine)
{
    // Below, above (an S-loop), level and straight down; each swept by
    // bands on a 6-unit grid in three sizes, and by a slanted band.
    const std::pair<QPointF, QPointF> ends[] = {
        {{0, 0}, {50, 100}}, {{0, 100}, {50, 0}}, {{0, 0}, {3, 22.6}}, {{0, 0}, {0, 100}}};
    for (const auto& [outlet, inlet] : ends) {
        TwoNodes nodes(outlet, inlet);
        PatcherConnection* connection =
            nodes.scene.createAudioConnection(nodes.from, nodes.to, 0, 0, nullptr);
        const QPainterPath stroke = strokedLine(connection);
        EXPECT_TRUE(connection->boundingRect().contains(stroke.boundingRect()));
        int selected = 0;
        int missed = 0;
        for (const QSizeF size : {QSizeF(5, 5), QSizeF(40, 30), QSizeF(200, 200)})
            for (double x = -130; x <= 90; x += 6)
                for (double y = -130; y <= 130; y += 6) {
                    QPainterPath band;
                    band.addRect(QRectF(QPointF(x, y), size));
                    nodes.scene.selectInPath(band);
                    const bool meets = band.intersects(stroke);
                    EXPECT_EQ(connection->isSelected(), meets)
                        << "band at " << x << ", " << y << " size " << size.width();
                    (meets ? selected : missed) += 1;
                }
        EXPECT_GT(selected, 0);
        EXPECT_GT(missed, 0);
        QPainterPath slanted(QPointF(-20, -20));
        slanted.lineTo(200, 60);
        slanted.lineTo(180, 80);
        slanted.lineTo(-40, 0);
        slanted.closeSubpath();
        nodes.scene.selectInPath(slanted);
        EXPECT_EQ(connection->isSelected(), slanted.intersects(stroke));
    }
}

TEST(PatcherConnectionPath, ClicksAndBandsFollowTheLineWhenAnEndMoves)
{
    TwoNodes nodes(QPointF(0, 0), QPointF(50, 100));
    PatcherConnection* connection = nodes.scene.createAudioConnection(nodes.from, nodes.to, 0, 0, nullptr);
    // Ask once so that a kept shape would be the old one.
    EXPECT_TRUE(nodes.scene.items(QPointF(0, 11)).contains(connection));
    nodes.from->moveBy(300, 0);
    EXPECT_FALSE(nodes.scene.items(QPointF(0, 11)).contains(connection));
    EXPECT_TRUE(nodes.scene.items(QPointF(300, 11)).contains(connection));
    EXPECT_TRUE(connection->shape() == strokedLine(connection));
    QPainterPath band;
    band.addRect(QRectF(290, 5, 20, 8));
    nodes.scene.selectInPath(band);
    EXPECT_TRUE(connection->isSelected());
    // The selected line moves with the node and stays selected.
    nodes.from->moveBy(-600, 0);
    EXPECT_TRUE(connection->isSelected());
    EXPECT_TRUE(nodes.scene.items(QPointF(-300, 11)).contains(connection));
    nodes.scene.selectInPath(band);
    EXPECT_FALSE(connection->isSelected());
    // Dangling, the outlet end loses its lead: the hit area follows.
    connection->setState(PatcherConnection::ConnectionDangling);
    EXPECT_TRUE(connection->shape() == strokedLine(connection));
}

// Two nodes like TwoNodes but with a MIDI outlet and inlet as well.
struct TwoMidiNodes
{
    PatcherScene scene;
    PatcherNode* from = nullptr;
    PatcherNode* to = nullptr;

    TwoMidiNodes(const QPointF& outlet, const QPointF& inlet)
    {
        from = scene.createNode(0, 0, "source", 0, 0, 0, 1, nullptr);
        to = scene.createNode(0, 0, "sink", 0, 0, 1, 0, nullptr);
        from->show();
        to->show();
        from->setPos(outlet - from->midiOutlets()[0]->pos());
        to->setPos(inlet - to->midiInlets()[0]->pos());
    }
};

constexpr double PIXELS_PER_UNIT = 10.0;

// The scene from x -10 to 10 and y 0 to 100, ten pixels a unit, unsmoothed.
QImage renderColumn(PatcherScene& scene)
{
    QImage image(int(20 * PIXELS_PER_UNIT), int(100 * PIXELS_PER_UNIT), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    scene.render(&painter, QRectF(image.rect()), QRectF(-10, 0, 20, 100));
    painter.end();
    return image;
}

QColor pixelAt(const QImage& image, double x, double y)
{
    return image.pixelColor(int((x + 10) * PIXELS_PER_UNIT), int(y * PIXELS_PER_UNIT));
}

TEST(PatcherConnectionPaint, ColourWidthAndDashesFollowTheTypeStateAndSelection)
{
    // A line straight down x = 0 from y 6; MIDI dashes of 2.4 start there,
    // so y 7.2 and 12 are on a dash and 9.6 and 14.4 in a gap. The arrow's
    // body is at (0.8, 89), beside the thin line.
    struct Case
    {
        const char* name;
        bool midi;
        bool selected;
        int state;
        const char* line;
    };
    const Case table[] = {
        {"audio", false, false, PatcherConnection::ConnectionNormal, "SchematicLine"},
        {"audio selected", false, true, PatcherConnection::ConnectionNormal, "SchematicLine"},
        {"audio snapped", false, false, PatcherConnection::ConnectionSnapped, "ActivatedSchematicLine"},
        {"midi", true, false, PatcherConnection::ConnectionNormal, "SchematicLine"},
        {"midi selected", true, true, PatcherConnection::ConnectionNormal, "SchematicLine"},
        {"midi detached", true, true, PatcherConnection::ConnectionDetached, "ActivatedSchematicLine"},
    };
    for (int scheme :
         {int(AppearanceSettings::LIGHT_COLOUR_SCHEME), int(AppearanceSettings::DARK_COLOUR_SCHEME)}) {
        useColourScheme(scheme);
        for (const Case& c : table) {
            const std::string name = std::string(schemeName(scheme)) + " " + c.name;
            std::unique_ptr<TwoNodes> audio;
            std::unique_ptr<TwoMidiNodes> midi;
            PatcherScene* scene = nullptr;
            PatcherConnection* connection = nullptr;
            if (c.midi) {
                midi = std::make_unique<TwoMidiNodes>(QPointF(0, 0), QPointF(0, 100));
                scene = &midi->scene;
                connection = scene->createMidiConnection(midi->from, midi->to, 0, 0, nullptr);
            } else {
                audio = std::make_unique<TwoNodes>(QPointF(0, 0), QPointF(0, 100));
                scene = &audio->scene;
                connection = scene->createAudioConnection(audio->from, audio->to, 0, 0, nullptr);
            }
            connection->setSelected(c.selected);
            connection->setState(c.state);
            const QColor pen = scene->colours()->colour(c.line);
            const QColor base = scene->colours()->colour("SchematicBase");
            // Some line colours are translucent: they show over the base.
            const QColor line = over(pen, base);
            ASSERT_GT(colourDistance(line, base), 8) << name;

            const QImage image = renderColumn(*scene);
            EXPECT_TRUE(near(pixelAt(image, 0, 7.2), line)) << name;
            EXPECT_TRUE(near(pixelAt(image, 0, 12), line)) << name;
            const QColor inGap = c.midi ? base : line;
            EXPECT_TRUE(near(pixelAt(image, 0, 9.6), inGap)) << name;
            EXPECT_TRUE(near(pixelAt(image, 0, 14.4), inGap)) << name;
            // 1 unit beside the centre: inside the 2.4 pen, outside the 0.8 one.
            EXPECT_TRUE(near(pixelAt(image, 1.0, 7.2), c.selected ? line : base)) << name;
            EXPECT_TRUE(near(pixelAt(image, -1.0, 12), c.selected ? line : base)) << name;
            // The arrow is filled and outlined: where the two overlap a
            // translucent colour shows twice.
            const QColor arrow = pixelAt(image, 0.8, 89);
            EXPECT_TRUE(near(arrow, line) || near(arrow, over(pen, line))) << name;
            EXPECT_TRUE(near(pixelAt(image, 3, 89), base)) << name;
        }
    }
}

TEST(PatcherBundleHandle, ComesWithTheFirstConnectionAndIsHiddenNotDeletedWithTheLast)
{
    PatcherScene scene;
    PatcherNode* from = scene.createNode(0, 0, "source", 0, 1, 0, 0, nullptr);
    PatcherNode* to = scene.createNode(0, 80, "sink", 2, 0, 0, 0, nullptr);
    from->show();
    to->show();
    PatcherPort* outlet = from->audioOutlets()[0];
    PatcherPort* first = to->audioInlets()[0];
    PatcherPort* second = to->audioInlets()[1];
    EXPECT_EQ(outlet->bundleHandle(), nullptr);

    PatcherConnection* a = scene.createAudioConnection(from, to, 0, 0, nullptr);
    PatcherConnectionsBundleHandle* handle = outlet->bundleHandle();
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(first->bundleHandle(), nullptr);
    EXPECT_EQ(second->bundleHandle(), nullptr);
    EXPECT_EQ(handle->type(), QGraphicsItem::UserType + 5);
    EXPECT_EQ(handle->parentItem(), from);
    EXPECT_EQ(handle->zValue(), 6.0);
    EXPECT_EQ(handle->port(), outlet);

    PatcherConnection* b = scene.createAudioConnection(from, to, 0, 1, nullptr);
    struct Step
    {
        const char* name;
        PatcherConnection* remove;
        bool outletShown;
        bool firstShown;
        bool secondShown;
    };
    const Step steps[] = {
        {"both", nullptr, true, true, true},
        {"second left", a, true, false, true},
        {"none left", b, false, false, false},
    };
    for (const Step& step : steps) {
        delete step.remove;
        EXPECT_EQ(outlet->bundleHandle(), handle) << step.name;
        EXPECT_EQ(handle->isVisible(), step.outletShown) << step.name;
        ASSERT_NE(first->bundleHandle(), nullptr) << step.name;
        ASSERT_NE(second->bundleHandle(), nullptr) << step.name;
        EXPECT_EQ(first->bundleHandle()->isVisible(), step.firstShown) << step.name;
        EXPECT_EQ(second->bundleHandle()->isVisible(), step.secondShown) << step.name;
    }
    scene.createAudioConnection(from, to, 0, 0, nullptr);
    EXPECT_EQ(outlet->bundleHandle(), handle);
    EXPECT_TRUE(handle->isVisible());

    // Removing a port row takes its handles; the node then dies with its
    // remaining ports and handles, whichever child goes first.
    to->setPortsAndLabel("sink", 0, 0, 0, 0);
    EXPECT_FALSE(handle->isVisible());
    delete from;
    delete to;
}

TEST(PatcherBundleHandle, SitsJustBeyondThePortsTab)
{
    PatcherScene scene;
    PatcherNode* from = scene.createNode(0, 0, "source", 0, 2, 0, 0, nullptr);
    PatcherNode* to = scene.createNode(0, 80, "sink", 1, 0, 0, 0, nullptr);
    from->show();
    to->show();
    scene.createAudioConnection(from, to, 1, 0, nullptr);
    struct Case
    {
        const char* name;
        PatcherPort* port;
        double handleTop; // from the port's origin
        double boundsTop;
    };
    const Case table[] = {
        {"outlet", from->audioOutlets()[1], 6.4, 6.4},
        {"inlet", to->audioInlets()[0], -14.08, -15.08},
    };
    for (const Case& c : table) {
        const PatcherConnectionsBundleHandle* handle = c.port->bundleHandle();
        ASSERT_NE(handle, nullptr) << c.name;
        const QPointF p = c.port->pos();
        const QRectF circle = handle->handleRect();
        EXPECT_NEAR(circle.left(), p.x() - 3.84, 1e-9) << c.name;
        EXPECT_NEAR(circle.top(), p.y() + c.handleTop, 1e-9) << c.name;
        EXPECT_NEAR(circle.width(), 7.68, 1e-9) << c.name;
        EXPECT_NEAR(circle.height(), 7.68, 1e-9) << c.name;
        const QRectF bounds = handle->boundingRect();
        EXPECT_NEAR(bounds.left(), p.x() - 6.4, 1e-9) << c.name;
        EXPECT_NEAR(bounds.top(), p.y() + c.boundsTop, 1e-9) << c.name;
        EXPECT_NEAR(bounds.width(), 12.8, 1e-9) << c.name;
        EXPECT_NEAR(bounds.height(), 8.68, 1e-9) << c.name;
        EXPECT_EQ(handle->shape().boundingRect(), bounds) << c.name;
    }
}

TEST(PatcherBundleHandlePaint, IdleIsInvisibleAndHoveredIsAHalfTransparentHighlight)
{
    for (int scheme :
         {int(AppearanceSettings::LIGHT_COLOUR_SCHEME), int(AppearanceSettings::DARK_COLOUR_SCHEME)}) {
        useColourScheme(scheme);
        TwoNodes nodes(QPointF(0, 0), QPointF(0, 100));
        nodes.scene.createAudioConnection(nodes.from, nodes.to, 0, 0, nullptr);
        PatcherConnectionsBundleHandle* handle = nodes.from->audioOutlets()[0]->bundleHandle();
        ASSERT_NE(handle, nullptr);
        const QColor base = nodes.scene.colours()->colour("SchematicBase");
        const QColor highlight = nodes.scene.colours()->colour("SchematicHighlight");
        // The circle's centre is 10.24 below the outlet; 2.5 to its side is
        // inside the circle and clear of the line.
        const double y = 6.4 + 3.84;
        EXPECT_EQ(pixelAt(renderColumn(nodes.scene), 2.5, y), base) << schemeName(scheme);

        handle->setHovered(true);
        const QColor blended((highlight.red() * 127 + base.red() * 128) / 255,
                             (highlight.green() * 127 + base.green() * 128) / 255,
                             (highlight.blue() * 127 + base.blue() * 128) / 255);
        ASSERT_GT(colourDistance(blended, base), 4) << schemeName(scheme);
        EXPECT_LE(colourDistance(pixelAt(renderColumn(nodes.scene), 2.5, y), blended), 2)
            << schemeName(scheme);
        // Outside the circle nothing changes.
        EXPECT_EQ(pixelAt(renderColumn(nodes.scene), 5.5, y), base) << schemeName(scheme);
    }
}

} // namespace
} // namespace patchertest
