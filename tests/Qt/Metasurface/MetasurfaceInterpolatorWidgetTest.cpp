// The Metasurface plane offscreen on a real mesh, collection and
// pseudo-contraption (its audio side run here block by block): the pixel
// mapping, the colour field against the natural-neighbour weights, label
// sides, point and cursor drags, the repaint throttle on a stepped clock, the
// cursor mark, Alt and Ctrl-click.

#include "Portable/ParameterControl/Metasurface/MetasurfaceTestSupport.h"

#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/Metasurface/PlacedDocumentSnapshotReference.h"
#include "Portable/ParameterControl/Metasurface/VoronoiMeshInterpolationUtilities.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Utility/AsyncCommandQueue.h"
#include "Qt/Metasurface/MetasurfaceInterpolatorWidget.h"

#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPalette>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace metasurfacetest;

TEST(SurfaceMappingTest, MapsTheUnitSquareInsideAnEightPixelMargin)
{
    struct Case
    {
        int w, h;
        QPointF bottomLeft, topRight;
        QPointF pixel;
        float ux, uy; // surfaceFromPixel(pixel)
    };
    const std::vector<Case> cases{
        {116, 66, {8.5, 58.5}, {108.5, 8.5}, {58, 33}, 0.5f, 0.5f},
        {116, 66, {8.5, 58.5}, {108.5, 8.5}, {-20, 200}, 0.0f, 0.0f},
        {116, 66, {8.5, 58.5}, {108.5, 8.5}, {500, -9}, 1.0f, 1.0f},
        // Narrower or lower than 16 pixels: that axis maps to 0 everywhere.
        {10, 66, {8.5, 58.5}, {2.5, 8.5}, {9, 33}, 0.0f, 0.5f},
        {16, 12, {8.5, 4.5}, {8.5, 8.5}, {12, 3}, 0.0f, 0.0f},
        {116, 15, {8.5, 7.5}, {108.5, 8.5}, {108, 1}, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        SurfaceMapping mapping;
        mapping.update(c.w, c.h);
        EXPECT_EQ(mapping.pixelFromSurface(0, 0), c.bottomLeft);
        EXPECT_EQ(mapping.pixelFromSurface(1, 1), c.topRight);
        const FloatPoint u = mapping.surfaceFromPixel(c.pixel);
        EXPECT_FLOAT_EQ(u.x, c.ux);
        EXPECT_FLOAT_EQ(u.y, c.uy);
    }
    SurfaceMapping mapping;
    mapping.update(116, 66);
    EXPECT_TRUE(mapping.isNearPoint(0.5, 0.5, {58.5 + 7.9, 33.5}));
    EXPECT_FALSE(mapping.isNearPoint(0.5, 0.5, {58.5 + 8, 33.5}));
    EXPECT_TRUE(SurfaceMapping::isInsideUnitSquare(0, 1));
    EXPECT_FALSE(SurfaceMapping::isInsideUnitSquare(-0.001, 0.5));
}

TEST(ColourFieldTest, CellsTakeTheWeightedColoursAsExactPixelWords)
{
    // A 7 x 5 image in 3-pixel cells: 3 x 2 cells, the last column and row
    // cut short. Left of x = 0.5 a half-and-half blend of a colour and a mesh
    // point without snapshot; right of it, no weights.
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(0x12345678);
    SurfaceMapping mapping;
    mapping.update(7, 5);
    std::vector<QPointF> asked;
    renderColourField(QColor(255, 0, 255), image, mapping, 3,
                      [&](double x, double y, std::vector<ColourWeight>& weights) {
                          asked.emplace_back(x, y);
                          if (asked.size() % 3 == 1) {
                              weights.push_back({true, Colour{0.25f, 0.5f, 1.0f}, 0.5});
                              weights.push_back({false, Colour{}, 0.5});
                          } else if (asked.size() % 3 == 2) {
                              weights.push_back({true, Colour{1.0f, 1.0f, 0.0f}, 0.75});
                              weights.push_back({true, Colour{0.0f, 0.5f, 0.5f}, 0.25});
                          }
                      });
    ASSERT_EQ(asked.size(), 6u);
    // Cell centres, mapped without clamping (the mapping has zero inverse
    // scales below 16 pixels: every centre is 0 there).
    for (const QPointF& p : asked)
        EXPECT_EQ(p, QPointF(0, 0));
    // 0.5 x 0.25 + 0.5 x 1 = 0.625 -> 159; 0.5 x 0.5 + 0 = 0.25 -> 63; 1 -> 255.
    const uint32_t first = 0xff9f3fffu;
    // 0.75 red; 0.75 + 0.125 = 0.875 green -> 223; 0.125 blue -> 31.
    const uint32_t second = 0xffbfdf1fu;
    const uint32_t background = 0xffff00ffu;
    const uint32_t columns[7] = {first, first, first, second, second, second, background};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(image.pixel(x, y), columns[x]) << x << ", " << y;
}

TEST(ColourFieldTest, CellCentresAreMappedIntoTheSquareWithoutClamping)
{
    QImage image(36, 36, QImage::Format_RGB32);
    SurfaceMapping mapping;
    mapping.update(36, 36); // 20 pixels of square
    std::vector<QPointF> asked;
    renderColourField(Qt::black, image, mapping, 20, [&](double x, double y, std::vector<ColourWeight>&) {
        asked.emplace_back(x, y);
    });
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_NEAR(asked[0].x(), 0.1, 1e-6);
    EXPECT_NEAR(asked[0].y(), 0.9, 1e-6);
    EXPECT_NEAR(asked[1].x(), 1.1, 1e-6); // beyond the square: the query clamps
    EXPECT_NEAR(asked[2].y(), -0.1, 1e-6);
    EXPECT_EQ(image.pixel(35, 35), 0xff000000u);
}

TEST(SnapshotLabelTest, SidesAtTheEdgesAndAmongNeighbours)
{
    const auto label = [](double px, double py, int widgetWidth) {
        SnapshotLabel l;
        l.px = px;
        l.py = py;
        layoutLabelBoxes(l, 40, 14, 11, widgetWidth);
        return l;
    };
    // The boxes: the point 8 pixels inside the near end.
    SnapshotLabel middle = label(100, 50, 300);
    EXPECT_EQ(middle.leftBox, QRectF(49, 42, 59, 17));
    EXPECT_EQ(middle.rightBox, QRectF(92, 42, 59, 17));
    EXPECT_EQ(middle.side, SnapshotLabel::Right);
    EXPECT_FALSE(middle.fixed);
    // Near the right edge: left, fixed. Near the left edge: right, fixed.
    SnapshotLabel right = label(260, 50, 300);
    EXPECT_EQ(right.side, SnapshotLabel::Left);
    EXPECT_TRUE(right.fixed);
    SnapshotLabel left = label(9, 50, 300);
    EXPECT_EQ(left.side, SnapshotLabel::Right);
    EXPECT_TRUE(left.fixed);

    // Two close points on one line: the right one keeps the right side, the
    // left one moves left; alone, a label stays right (a tie).
    std::vector<SnapshotLabel> pair{label(130, 50, 300), label(100, 50, 300)};
    arrangeSnapshotLabels(pair);
    EXPECT_EQ(pair[0].px, 100);
    EXPECT_EQ(pair[0].side, SnapshotLabel::Left);
    EXPECT_EQ(pair[1].side, SnapshotLabel::Right);
    std::vector<SnapshotLabel> alone{label(100, 50, 300)};
    arrangeSnapshotLabels(alone);
    EXPECT_EQ(alone[0].side, SnapshotLabel::Right);
    // A fixed label is never moved, even where the other side would be free.
    std::vector<SnapshotLabel> fixedPair{label(9, 50, 300), label(40, 50, 300)};
    arrangeSnapshotLabels(fixedPair);
    EXPECT_EQ(fixedPair[0].side, SnapshotLabel::Right);
    EXPECT_EQ(fixedPair[1].side, SnapshotLabel::Right);
}

class MetasurfacePlaneTest : public ::testing::Test
{
protected:
    MetasurfacePlaneTest()
    {
        patch.forwardQueue_ = &forward;
        metasurface.attachDocumentSnapshots(mesh, collection);
        widget.resize(216, 116); // 200 x 100 pixels of square
        widget.setClock([this] { return now; });
        widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
        drain();
    }
    ~MetasurfacePlaneTest() override
    {
        metasurface.detachDocumentSnapshots();
        drain();
        patch.forwardQueue_ = nullptr;
    }

    void drain()
    {
        for (int i = 0; i < 4; ++i) {
            forward.executeAll(&replySlot);
            metasurface.process(ProcessIo{});
            metasurface.postProcess();
            reply.executeAll(nullptr);
            metasurface.sendPendingCommands();
        }
    }
    QPoint pixel(double x, double y) const { return widget.mapping().pixelFromSurface(x, y).toPoint(); }
    void paint()
    {
        widget.repaint();
    }
    void move(QPoint p, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent event(QEvent::MouseMove, p, widget.mapToGlobal(p), Qt::NoButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    }
    DocumentSnapshot* placed(const char* name, double x, double y, Colour colour)
    {
        DocumentSnapshot* s = collection.storeNewSnapshot(name);
        s->setColour(colour);
        EXPECT_NE(mesh.placeSnapshotAt(*s, x, y), mesh.points().end());
        return s;
    }

    qint64 now = 1000;
    TestDocument document;
    TestSnapshotPatch patch;
    AsyncCommandQueue forward;
    AsyncCommandQueue reply;
    AsyncCommandQueue* replySlot = &reply;
    MetasurfacePseudoSP metasurface{&patch};
    DocumentSnapshotCollection collection{&document, patch};
    DocumentSnapshotInterpolationMesh mesh{&document, collection};
    KnobsSP* knobs = patch.add("Knobs");
    MetasurfaceInterpolatorWidget widget{&metasurface, nullptr, mesh};
};

TEST_F(MetasurfacePlaneTest, TheColourFieldBlendsWithTheNaturalNeighbourWeights)
{
    for (int points : {2, 3}) {
        SCOPED_TRACE(points);
        mesh.reset();
        collection.clear();
        placed("red", 0.2, 0.3, Colour{1, 0, 0});
        placed("blue", 0.8, 0.6, Colour{0, 0, 1});
        if (points == 3)
            placed("green", 0.5, 0.9, Colour{0, 1, 0});
        EXPECT_FALSE(widget.colourFieldValid());
        paint();
        ASSERT_TRUE(widget.colourFieldValid());
        const QImage& image = *widget.colourFieldImage();
        NaturalNeighbourWorkspace workspace;
        for (const QPoint cell : {QPoint(20, 20), QPoint(105, 55), QPoint(190, 95), QPoint(60, 100)}) {
            // The cell's centre, as the field asks for it.
            const QPointF centre(cell.x() + 2.5, cell.y() + 2.5);
            const QPointF u = widget.mapping().surfaceFromPixelUnclamped(centre);
            naturalNeighbourWeights(mesh.mesh(), workspace, nullptr, u.x(), u.y());
            double rgb[3] = {0, 0, 0};
            for (const SnapshotWeight& w : workspace.weights) {
                const Colour c = collection.findById(w.snapshotIndex)->colour();
                rgb[0] += w.weight * c.red;
                rgb[1] += w.weight * c.green;
                rgb[2] += w.weight * c.blue;
            }
            const QColor probe = image.pixelColor(cell.x() + 1, cell.y() + 1);
            EXPECT_NEAR(probe.red(), rgb[0] * 255, 1.0) << cell.x() << "," << cell.y();
            EXPECT_NEAR(probe.green(), rgb[1] * 255, 1.0);
            EXPECT_NEAR(probe.blue(), rgb[2] * 255, 1.0);
        }
        // At a point its own colour.
        const QPoint red = pixel(0.2, 0.3);
        EXPECT_GT(image.pixelColor(red).red(), 240);
    }
}

TEST_F(MetasurfacePlaneTest, DraggingAPointOutRemovesThePointNotTheSnapshot)
{
    DocumentSnapshot* a = placed("a", 0.25, 0.5, Colour{1, 0, 0});
    placed("b", 0.75, 0.5, Colour{0, 1, 0});
    paint();
    const QPoint at = pixel(0.25, 0.5);
    move(at, Qt::NoButton);
    ASSERT_NE(widget.hotPoint(), mesh.points().end());
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(widget.dragState(), MetasurfaceInterpolatorWidget::DraggingPoint);
    EXPECT_EQ(widget.highlightedSnapshot(), a);

    // Within the square it moves.
    move(pixel(0.3, 0.4));
    EXPECT_NEAR((*widget.hotPoint())->x(), 0.3, 0.01);
    // Out of the square it is hidden at once.
    move(QPoint(-30, 40));
    EXPECT_EQ(widget.dragState(), MetasurfaceInterpolatorWidget::DraggingPointOutside);
    paint();
    EXPECT_EQ(widget.lastLabels().size(), 1u);
    // Released outside: the point goes, the snapshot stays.
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(-30, 40));
    EXPECT_EQ(widget.dragState(), MetasurfaceInterpolatorWidget::Idle);
    EXPECT_EQ(mesh.points().size(), 1u);
    EXPECT_EQ(collection.snapshotAt(0), a);

    // Out and back in on top of the other point: it cannot re-enter and goes.
    const QPoint b = pixel(0.75, 0.5);
    move(b, Qt::NoButton);
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, b);
    move(QPoint(500, 40));
    const FloatPoint there = widget.surfaceFromPixel(pixel(0.5, 0.5));
    placed("c", there.x, there.y, Colour{0, 0, 1});
    move(pixel(0.5, 0.5));
    EXPECT_EQ(widget.dragState(), MetasurfaceInterpolatorWidget::Idle);
    EXPECT_EQ(widget.hotPoint(), mesh.points().end());
    EXPECT_EQ(mesh.points().size(), 1u);
    EXPECT_EQ(&mesh.points().front()->snapshot(), collection.findByName("c"));
    EXPECT_EQ(collection.slotCount(), 3);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, pixel(0.5, 0.5));
}

// Another button pressed during a drag opens the plane's context menu,
// which takes the mouse: the left button's release never reaches the plane.
// The drag ends at that press as the release would end it, so that neither
// a point nor the cursor follows the bare mouse once the menu is gone: a
// point dragged within the square stays where it was taken, one dragged out
// of it leaves the plane (its snapshot stays), the cursor's last position
// is posted.
TEST_F(MetasurfacePlaneTest, AnotherButtonDuringADragEndsItAsTheReleaseWould)
{
    enum class Drag
    {
        pointInside,
        pointOutside,
        cursor,
    };
    for (const Drag drag : {Drag::pointInside, Drag::pointOutside, Drag::cursor}) {
        for (const Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
            SCOPED_TRACE(drag == Drag::pointInside    ? "a point within the square"
                         : drag == Drag::pointOutside ? "a point out of the square"
                                                      : "the cursor");
            SCOPED_TRACE(other == Qt::RightButton ? "right button" : "middle button");
            mesh.reset();
            collection.clear();
            DocumentSnapshot* a = placed("a", 0.25, 0.5, Colour{1, 0, 0});
            placed("b", 0.75, 0.5, Colour{0, 1, 0});
            widget.setInterpolateMode(drag == Drag::cursor);
            drain();
            paint();
            const QPoint at = pixel(0.25, 0.5);
            move(at, Qt::NoButton);
            QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, at);
            ASSERT_EQ(widget.dragState(), drag == Drag::cursor
                                              ? MetasurfaceInterpolatorWidget::DraggingCursor
                                              : MetasurfaceInterpolatorWidget::DraggingPoint);
            const QPoint to = drag == Drag::pointOutside ? QPoint(-30, 40) : pixel(0.4, 0.3);
            move(to);
            QTest::mousePress(&widget, other, Qt::NoModifier, to);
            EXPECT_EQ(widget.dragState(), MetasurfaceInterpolatorWidget::Idle);
            drain();
            const double postedX = metasurface.interpolateX().value();

            // The menu has gone; the mouse moves with no button held.
            const QPoint away = pixel(0.6, 0.8);
            move(away, Qt::NoButton);
            move(pixel(0.5, 0.1), Qt::NoButton);
            drain();
            EXPECT_EQ(widget.dragState(), MetasurfaceInterpolatorWidget::Idle);
            EXPECT_EQ(collection.slotCount(), 2);
            const PlacedDocumentSnapshotReference* point = nullptr;
            for (const auto& p : mesh.points())
                if (&p->snapshot() == a)
                    point = p.get();
            switch (drag) {
            case Drag::pointInside: {
                ASSERT_NE(point, nullptr);
                const FloatPoint taken = widget.surfaceFromPixel(to);
                EXPECT_NEAR(point->x(), taken.x, 1e-6);
                EXPECT_NEAR(point->y(), taken.y, 1e-6);
                break;
            }
            case Drag::pointOutside:
                EXPECT_EQ(point, nullptr);
                EXPECT_EQ(mesh.points().size(), 1u);
                break;
            case Drag::cursor:
                ASSERT_NE(point, nullptr);
                EXPECT_NEAR(point->x(), 0.25, 0.01);
                EXPECT_NEAR(postedX, 0.4, 0.01);
                EXPECT_EQ(metasurface.interpolateX().value(), postedX);
                break;
            }
            // Releases that come late change nothing.
            QTest::mouseRelease(&widget, other, Qt::NoModifier, pixel(0.5, 0.1));
            QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, pixel(0.5, 0.1));
            EXPECT_EQ(widget.dragState(), MetasurfaceInterpolatorWidget::Idle);
            EXPECT_EQ(mesh.points().size(), drag == Drag::pointOutside ? 1u : 2u);
        }
    }
    widget.setInterpolateMode(false);
}

TEST_F(MetasurfacePlaneTest, RepaintsAreThrottledToOneIn33Milliseconds)
{
    // The first poll sees the audio side's values as new and asks for a
    // paint; taken here, so that on a busy machine its timer cannot add one
    // during the wait below.
    widget.poll();
    paint(); // at 1000
    const int before = widget.updateRequests();
    now = 1010;
    widget.scheduleRepaint();
    EXPECT_TRUE(widget.repaintPending());
    EXPECT_EQ(widget.updateRequests(), before);
    // While the timer runs, more requests add nothing.
    widget.scheduleRepaint();
    EXPECT_EQ(widget.updateRequests(), before);
    // The timer (23 ms) brings the repaint.
    QTRY_VERIFY_WITH_TIMEOUT(!widget.repaintPending(), 5000);
    EXPECT_EQ(widget.updateRequests(), before + 1);
    // Long enough after the last paint: at once.
    paint();
    now = 1010 + 33;
    widget.scheduleRepaint();
    EXPECT_FALSE(widget.repaintPending());
    EXPECT_EQ(widget.updateRequests(), before + 2);
}

TEST_F(MetasurfacePlaneTest, ACursorDragPostsTheNewestPointPerTickAndTheMarkFollowsTheAnswer)
{
    placed("a", 0.0, 0.0, Colour{1, 0, 0});
    placed("b", 1.0, 1.0, Colour{0, 0, 1});
    drain();
    widget.setInterpolateMode(true);
    widget.poll();
    paint();
    EXPECT_FALSE(widget.cursorMarkShown());

    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, pixel(0.5, 0.5));
    EXPECT_EQ(widget.dragState(), MetasurfaceInterpolatorWidget::DraggingCursor);
    drain();
    widget.poll();
    EXPECT_FALSE(widget.cursorMarkShown()); // never while dragging
    const double pressedAt = metasurface.interpolateX().value();
    EXPECT_NEAR(pressedAt, 0.5, 0.01);

    // Moves within one tick: only the newest goes, at the tick.
    now += 5;
    paint();
    move(pixel(0.6, 0.5));
    move(pixel(0.7, 0.5));
    EXPECT_TRUE(widget.repaintPending());
    drain();
    EXPECT_EQ(metasurface.interpolateX().value(), pressedAt);
    QTRY_VERIFY_WITH_TIMEOUT(!widget.repaintPending(), 5000);
    drain();
    EXPECT_NEAR(metasurface.interpolateX().value(), 0.7, 0.01);
    // The last one goes at release.
    paint();
    move(pixel(0.9, 0.5));
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, pixel(0.9, 0.5));
    drain();
    EXPECT_NEAR(metasurface.interpolateX().value(), 0.9, 0.01);

    // The mark: only after a poll that saw the answer with the current data.
    EXPECT_FALSE(widget.cursorMarkShown());
    widget.poll();
    EXPECT_TRUE(widget.cursorMarkShown());
    EXPECT_NEAR(widget.cursorPos().x, 0.9, 0.01);
    // A change of the points hides it until the next answer.
    mesh.placeSnapshotAt(*collection.snapshotAt(0), 0.2, 0.8);
    EXPECT_FALSE(widget.cursorMarkShown());
    widget.poll();
    EXPECT_FALSE(widget.cursorMarkShown()); // nothing moved on the audio side
    metasurface.postInterpolationPoint(0.4, 0.4);
    drain();
    widget.poll();
    EXPECT_TRUE(widget.cursorMarkShown());
}

TEST_F(MetasurfacePlaneTest, AfterChangesAPaintMatchesAFreshPlanesDirectPaint)
{
    // Close points whose labels crowd each other, so that moves and renames
    // change both the cells' outlines and the labels' sides. The plane under
    // test copies its field and outlines from the image it keeps; the fresh
    // one draws them directly, so a stale image or one drawn differently
    // shows as a difference.
    placed("a long name", 0.3, 0.5, Colour{1, 0, 0});
    DocumentSnapshot* b = placed("b", 0.36, 0.52, Colour{0, 0, 1});
    placed("c", 0.6, 0.4, Colour{0, 1, 0});
    placed("dd", 0.63, 0.45, Colour{1, 1, 0});
    // The widget's pixels at scale 1 (a grab, as the backing store gets
    // them) and at scale 2 (a device of twice the resolution).
    const auto paintAt = [](MetasurfaceInterpolatorWidget& plane, int scale) {
        if (scale == 1)
            return plane.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage image(plane.size() * scale, QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        plane.render(&image);
        return image;
    };
    const auto matchesFresh = [&](const char* step) {
        SCOPED_TRACE(step);
        MetasurfaceInterpolatorWidget fresh{&metasurface, nullptr, mesh};
        fresh.setBackgroundCacheEnabled(false);
        fresh.resize(widget.size());
        fresh.setFont(widget.font());
        fresh.setClock([this] { return now; });
        fresh.hideCursor();
        widget.hideCursor();
        for (int scale : {1, 2}) {
            SCOPED_TRACE(scale);
            const int renders = widget.backgroundRenders();
            const QImage expected = paintAt(fresh, scale);
            const QImage painted = paintAt(widget, scale);
            ASSERT_EQ(painted.size(), expected.size());
            EXPECT_TRUE(painted == expected);
            // The plane under test did go through its image.
            EXPECT_GT(widget.backgroundRenders(), 0);
            if (scale == 2) {
                EXPECT_GT(widget.backgroundRenders(), renders);
            }
        }
        // Back at scale 1 for the next change.
        EXPECT_TRUE(paintAt(widget, 1) == paintAt(fresh, 1));
    };
    matchesFresh("first paint");
    matchesFresh("nothing changed");

    auto pointOfB = std::find_if(mesh.points().begin(), mesh.points().end(),
                                 [&](const auto& point) { return &point->snapshot() == b; });
    ASSERT_NE(pointOfB, mesh.points().end());
    ASSERT_TRUE((*pointOfB)->moveTo(0.58f, 0.43f));
    matchesFresh("a point moved");
    b->setName("a much longer name");
    matchesFresh("a snapshot renamed");
    b->setColour(Colour{0.5, 0.25, 1});
    matchesFresh("a snapshot recoloured");
    placed("e", 0.8, 0.8, Colour{0, 1, 1});
    matchesFresh("a point placed");
    mesh.removePoint(std::find_if(mesh.points().begin(), mesh.points().end(),
                                  [&](const auto& point) { return &point->snapshot() == b; }));
    matchesFresh("a point removed");
    widget.resize(300, 150);
    matchesFresh("resized");
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    widget.setFont(font);
    matchesFresh("a larger font");
    // A scheme switch reaches the plane as a new application palette.
    const QPalette before = QApplication::palette();
    QPalette other = before;
    other.setColor(QPalette::Base, QColor(30, 90, 40));
    QApplication::setPalette(other);
    matchesFresh("another scheme");
    QApplication::setPalette(before);
    matchesFresh("the scheme back");
}

TEST_F(MetasurfacePlaneTest, ACursorDragRepaintsWithoutRedrawingTheFieldOrOutlines)
{
    placed("a", 0.2, 0.2, Colour{1, 0, 0});
    placed("b", 0.8, 0.3, Colour{0, 0, 1});
    placed("c", 0.5, 0.8, Colour{0, 1, 0});
    widget.setInterpolateMode(true);
    paint();
    const int renders = widget.backgroundRenders();
    const int paints = widget.paintCount();
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, pixel(0.5, 0.5));
    for (double x : {0.3, 0.4, 0.6, 0.7}) {
        now += MetasurfaceInterpolatorWidget::repaintIntervalMs;
        move(pixel(x, 0.5));
        paint();
        EXPECT_TRUE(widget.colourFieldValid());
    }
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, pixel(0.7, 0.5));
    paint();
    EXPECT_GE(widget.paintCount(), paints + 5);
    EXPECT_EQ(widget.backgroundRenders(), renders);

    // A point drag changes the field at every paint, drawn directly; the
    // image is drawn again once the drag is over.
    widget.setInterpolateMode(false);
    move(pixel(0.2, 0.2), Qt::NoButton);
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, pixel(0.2, 0.2));
    ASSERT_EQ(widget.dragState(), MetasurfaceInterpolatorWidget::DraggingPoint);
    move(pixel(0.25, 0.25));
    paint();
    EXPECT_EQ(widget.backgroundRenders(), renders);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, pixel(0.25, 0.25));
    paint();
    EXPECT_EQ(widget.backgroundRenders(), renders + 1);
}

TEST_F(MetasurfacePlaneTest, AltFlipsTheModeAndCursorWithoutAMove)
{
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    widget.setKeyboardModifiersSource([&] { return modifiers; });
    widget.setGlobalMousePositionSource([&] { return widget.mapToGlobal(QPoint(50, 50)); });
    QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), widget.mapToGlobal(QPointF(50, 50)));
    QCoreApplication::sendEvent(&widget, &enter);
    EXPECT_FALSE(widget.isInterpolating());
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);

    modifiers = Qt::AltModifier;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(&widget, &press); // through the application filter
    EXPECT_TRUE(widget.isInterpolating());
    EXPECT_EQ(widget.cursor().shape(), Qt::CrossCursor);

    modifiers = Qt::NoModifier;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &release);
    EXPECT_FALSE(widget.isInterpolating());
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);

    // In Interpolate mode Alt turns it off.
    widget.setInterpolateMode(true);
    modifiers = Qt::AltModifier;
    EXPECT_FALSE(widget.isInterpolating());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
}

TEST_F(MetasurfacePlaneTest, CtrlClickCreatesSelectsAndPlaces)
{
    QSignalSpy highlighted(&widget, &MetasurfaceInterpolatorWidget::highlightedSnapshotChanged);
    QObject::connect(&widget, &MetasurfaceInterpolatorWidget::ctrlClickCreateSnapshot,
                     [&](FloatPoint pos, DocumentSnapshotInterpolationMesh::PointIterator& inserted) {
                         DocumentSnapshot* s = collection.storeNewSnapshot("new");
                         inserted = mesh.placeSnapshotAt(*s, pos.x, pos.y);
                     });
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::ControlModifier, pixel(0.25, 0.75));
    ASSERT_EQ(mesh.points().size(), 1u);
    EXPECT_NEAR(mesh.points().front()->x(), 0.25, 0.01);
    EXPECT_NEAR(mesh.points().front()->y(), 0.75, 0.01);
    EXPECT_EQ(widget.highlightedSnapshot(), collection.findByName("new"));
    EXPECT_EQ(highlighted.count(), 1);

    // In Interpolate mode the press goes on as a cursor drag.
    widget.setInterpolateMode(true);
    QTest::mousePress(&widget, Qt::LeftButton, Qt::ControlModifier, pixel(0.75, 0.25));
    EXPECT_EQ(mesh.points().size(), 2u);
    EXPECT_EQ(widget.dragState(), MetasurfaceInterpolatorWidget::DraggingCursor);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::ControlModifier, pixel(0.75, 0.25));

    // Deleting the highlighted snapshot clears the highlight.
    collection.deleteSnapshot(collection.indexOfSnapshot(widget.highlightedSnapshot()));
    EXPECT_EQ(widget.highlightedSnapshot(), nullptr);
    EXPECT_EQ(highlighted.count(), 3);
}

} // namespace
