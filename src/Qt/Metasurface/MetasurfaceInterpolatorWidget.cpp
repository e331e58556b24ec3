/*
 * Paints the plane on which snapshots are placed and turns the mouse into point moves or
 * interpolation positions. Mouse events pass through a drag state machine in moveAt() and
 * endDrag(); mesh and collection changes come back through the change listener, which marks the
 * colour field stale. Cursor positions are posted to the metasurface, and poll() reads back what
 * was used. Field, outlines and label arrangement are cached and rebuilt when stale. Posts and
 * repaints share one throttle that keeps the newest position. hotPoint_ is an iterator into the
 * mesh's points and must be cleared before its point goes.
 */
#include "MetasurfaceInterpolatorWidget.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/Metasurface/PlacedDocumentSnapshotReference.h"
#include "Portable/ParameterControl/Metasurface/VoronoiMeshInterpolationUtilities.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QCursor>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>
#include <unordered_map>

// ---- Mapping ----

void SurfaceMapping::update(int width, int height)
{
    // The unit square is inset by 8 pixels on all sides, with y pointing up. The forward mapping
    // aims at pixel centres, half a pixel beyond what the inverse takes: at width 216, x = 0.5
    // maps to 108.5, while pixel 108 maps back to 0.5.
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    xOrigin = 8.5f;
    xScale = w - 16.0f;
    yOrigin = h - 7.5f;
    yScale = 16.0f - h;
    xOffset = 8.0f;
    // A widget 16 pixels wide or less has no room for the square; the factor 0 then maps every
    // pixel to 0 instead of dividing by zero.
    xInverseScale = w - 16.0f > 0.0f ? 1.0f / (w - 16.0f) : 0.0f;
    yOffset = h - 8.0f;
    yInverseScale = 16.0f - h < 0.0f ? 1.0f / (16.0f - h) : 0.0f;
}

QPointF SurfaceMapping::pixelFromSurface(double x, double y) const
{
    return {x * xScale + xOrigin, y * yScale + yOrigin};
}

QPointF SurfaceMapping::surfaceFromPixelUnclamped(QPointF pixel) const
{
    // Results may lie outside 0 to 1, which is how a point drag notices that the mouse has left
    // the square.
    return {(pixel.x() - xOffset) * xInverseScale, (pixel.y() - yOffset) * yInverseScale};
}

FloatPoint SurfaceMapping::surfaceFromPixel(QPointF pixel) const
{
    // Clamping lets a cursor drag beyond the border slide along the edge of the square.
    const QPointF p = surfaceFromPixelUnclamped(pixel);
    return {static_cast<float>(std::clamp(p.x(), 0.0, 1.0)), static_cast<float>(std::clamp(p.y(), 0.0, 1.0))};
}

bool SurfaceMapping::isNearPoint(double x, double y, QPointF pixel) const
{
    const QPointF p = pixelFromSurface(x, y);
    const double dx = p.x() - pixel.x();
    const double dy = p.y() - pixel.y();
    // Compares squares to save the root: nearer than 8 pixels counts. Offsets of 5 and 6 give 61
    // and are near, 5 and 7 give 74 and are not.
    return dx * dx + dy * dy < 64.0;
}

// ---- Colour field ----

void renderColourField(const QColor& background, QImage& image, const SurfaceMapping& mapping, int cellSize,
                       const std::function<void(double x, double y, std::vector<ColourWeight>& weights)>& weightsAt)
{
    // Asks for weights once per cell, at its centre, and fills the whole cell with the blend.
    // Weights aren't normalised here, so they have to add up to 1 for the colours to come out
    // right. The image needs 32-bit pixels.
    const double backgroundRed = background.redF();
    const double backgroundGreen = background.greenF();
    const double backgroundBlue = background.blueF();
    const int width = image.width();
    const int height = image.height();
    // Shared by all cells; clear() keeps the memory, so the loop soon stops allocating.
    std::vector<ColourWeight> weights;
    // One detach check for the whole fill, not one per scan line.
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    for (int y = 0; y < height; y += cellSize) {
        for (int x = 0; x < width; x += cellSize) {
            // The margin around the square is queried as well, with coordinates below 0 or above
            // 1.
            const QPointF u = mapping.surfaceFromPixelUnclamped(QPointF(x + cellSize / 2.0, y + cellSize / 2.0));
            weights.clear();
            weightsAt(u.x(), u.y(), weights);
            double red = backgroundRed;
            double green = backgroundGreen;
            double blue = backgroundBlue;
            // Without weights, as on an empty plane, the cell keeps the background colour.
            if (!weights.empty()) {
                red = green = blue = 0.0;
                for (const ColourWeight& entry : weights) {
                    // An entry without a colour adds its share of the background, so the total
                    // weight stays the same.
                    red += entry.weight * (entry.hasColour ? entry.colour.red : backgroundRed);
                    green += entry.weight * (entry.hasColour ? entry.colour.green : backgroundGreen);
                    blue += entry.weight * (entry.hasColour ? entry.colour.blue : backgroundBlue);
                }
            }
            // Truncates, so 0.5 becomes 127. The cast keeps the low 8 bits, so components have to
            // lie within 0 to 1.
            const auto toByte = [](double component) {
                return static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int>(component * 255.0)));
            };
            const uint32_t pixel = 0xff000000u | toByte(red) << 16 | toByte(green) << 8 | toByte(blue);
            // Cells at the right and bottom edges are cut off: at width 203 and cell size 5, the
            // last cell has 3 columns.
            const int columns = std::min(cellSize, width - x);
            const int rows = std::min(cellSize, height - y);
            for (int row = 0; row < rows; ++row) {
                auto* line = reinterpret_cast<uint32_t*>(bits + (y + row) * bytesPerLine) + x;
                std::fill(line, line + columns, pixel);
            }
        }
    }
}

// ---- Labels ----

void layoutLabelBoxes(SnapshotLabel& label, double textWidth, double textHeight, int ascent, int widgetWidth)
{
    // The ascent is an int and its half is rounded down: with an ascent of 11 the box starts 8
    // pixels above the point.
    const double top = label.py - (ascent / 2) - 3;
    const double boxHeight = static_cast<int>((top + textHeight + 3) - top);
    // Both boxes reach 8 pixels past the point, so its dot lies inside the box on either side. For
    // a text 40 wide at px = 100, the left box spans 49 to 108 and the right box 92 to 151.
    label.leftBox = QRectF(label.px - (textWidth + 11), top, textWidth + 19, boxHeight);
    label.rightBox = QRectF(label.px - 8, top, textWidth + 19, boxHeight);
    // Up to 3 pixels of a box may be cut off. If the right box loses more, the label goes left and
    // stays there, even if the left doesn't fit either; if the left box would lose more, it is
    // fixed at the right. Fixed labels are skipped by arrangeSnapshotLabels().
    if (widgetWidth < label.rightBox.x() + label.rightBox.width() - 3) {
        label.side = SnapshotLabel::Left;
        label.fixed = true;
    } else {
        label.side = SnapshotLabel::Right;
        label.fixed = label.leftBox.x() + 3 < 0;
    }
}

namespace {

double intersectionArea(const QRectF& a, const QRectF& b)
{
    const QRectF i = a.intersected(b);
    return i.isEmpty() ? 0.0 : i.width() * i.height();
}

} // namespace

void arrangeSnapshotLabels(std::vector<SnapshotLabel>& labels)
{
    // Sorting makes the outcome depend on where the points lie instead of their order in the mesh;
    // coincident points keep the order they came in.
    std::stable_sort(labels.begin(), labels.end(), [](const SnapshotLabel& a, const SnapshotLabel& b) {
        if (a.px != b.px)
            return a.px < b.px;
        return a.py < b.py;
    });
    // A label picks its side by where the others stand at that moment, and later choices can upset
    // earlier ones. Repeating the round lets them settle, and three rounds bound the work, settled
    // or not.
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < labels.size(); ++i) {
            SnapshotLabel& label = labels[i];
            if (label.fixed)
                continue;
            double leftOverlap = 0.0;
            double rightOverlap = 0.0;
            for (size_t j = 0; j < labels.size(); ++j) {
                if (j == i)
                    continue;
                // The other box is shrunk by 3 pixels at each edge, so that boxes which barely
                // touch don't count as overlapping.
                const QRectF other = labels[j].box().adjusted(3, 3, -3, -3);
                leftOverlap = std::max(leftOverlap, intersectionArea(label.leftBox, other));
                rightOverlap = std::max(rightOverlap, intersectionArea(label.rightBox, other));
            }
            // What counts is the worst single overlap on a side, not the sum. A tie, including no
            // overlap at all, goes to the right.
            label.side = rightOverlap > leftOverlap ? SnapshotLabel::Left : SnapshotLabel::Right;
        }
    }
}

// ---- Subscriptions ----

class MetasurfaceInterpolatorWidgetDocumentSnapshotChangeListener
{
public:
    MetasurfaceInterpolatorWidgetDocumentSnapshotChangeListener(DocumentSnapshotInterpolationMesh& mesh,
                                                               DocumentSnapshotCollection& collection,
                                                               MetasurfaceInterpolatorWidget& widget)
        : mesh_(mesh), collection_(collection), widget_(widget)
    {
        using L = MetasurfaceInterpolatorWidgetDocumentSnapshotChangeListener;
        // The destructor takes off the same seven subscriptions; one missed there would leave a
        // notifier calling a deleted listener.
        collection_.snapshotAboutToBeDeletedNotifier().addListener(this, &L::snapshotDeleted);
        collection_.snapshotNameChangedNotifier().addListener(this, &L::nameChanged);
        collection_.snapshotColourChangedNotifier().addListener(this, &L::colourChanged);
        collection_.snapshotValuesChangedNotifier().addListener(this, &L::valuesChanged);
        mesh_.pointPlacedNotifier().addListener(this, &L::pointPlaced);
        mesh_.pointRemovedNotifier().addListener(this, &L::pointRemoved);
        mesh_.pointMovedNotifier().addListener(this, &L::pointMoved);
    }
    ~MetasurfaceInterpolatorWidgetDocumentSnapshotChangeListener()
    {
        using L = MetasurfaceInterpolatorWidgetDocumentSnapshotChangeListener;
        collection_.snapshotAboutToBeDeletedNotifier().removeListener(this, &L::snapshotDeleted);
        collection_.snapshotNameChangedNotifier().removeListener(this, &L::nameChanged);
        collection_.snapshotColourChangedNotifier().removeListener(this, &L::colourChanged);
        collection_.snapshotValuesChangedNotifier().removeListener(this, &L::valuesChanged);
        mesh_.pointPlacedNotifier().removeListener(this, &L::pointPlaced);
        mesh_.pointRemovedNotifier().removeListener(this, &L::pointRemoved);
        mesh_.pointMovedNotifier().removeListener(this, &L::pointMoved);
    }

private:
    void snapshotDeleted(const Notification<DocumentSnapshot>& notification)
    {
        MetasurfaceInterpolatorWidget& w = widget_;
        // The hot point is found through its snapshot, so this has to run while the snapshot still
        // exists.
        if (w.hotPoint_ != w.none() && &(*w.hotPoint_)->snapshot() == notification.subject()) {
            w.hotPoint_ = w.none();
            // Ends the drag along with the point; the next mouse move would otherwise dereference
            // none().
            if (w.dragState_ == MetasurfaceInterpolatorWidget::DraggingPoint ||
                w.dragState_ == MetasurfaceInterpolatorWidget::DraggingPointOutside)
                w.dragState_ = MetasurfaceInterpolatorWidget::Idle;
            w.requestUpdate();
        }
        if (w.highlightedSnapshot_ == notification.subject()) {
            // Cleared before the signal, so that a receiver asking for the highlight doesn't get
            // the snapshot that is going away.
            w.highlightedSnapshot_ = nullptr;
            w.requestUpdate();
            emit w.highlightedSnapshotChanged();
        }
        w.hideCursor();
        w.scheduleRepaint();
        w.requestUpdate();
    }
    void nameChanged(const Notification<DocumentSnapshot>&) { widget_.requestUpdate(); }
    void colourChanged(const Notification<DocumentSnapshot>&)
    {
        widget_.hideCursor();
        // The field is mixed from the snapshots' colours, so it has to be rendered again.
        widget_.colourFieldValid_ = false;
        widget_.requestUpdate();
    }
    void valuesChanged(const Notification<DocumentSnapshot>&)
    {
        // The field depends on positions and colours, not on stored values, so it stays valid
        // here.
        widget_.hideCursor();
        widget_.scheduleRepaint();
    }
    void pointPlaced(const Notification<PlacedDocumentSnapshotReference>&)
    {
        // hotPoint_ is kept as it is when some other point comes or goes, so the mesh's container
        // must leave iterators to the remaining points valid.
        widget_.hideCursor();
        widget_.colourFieldValid_ = false;
        widget_.requestUpdate();
    }
    void pointRemoved(const Notification<PlacedDocumentSnapshotReference>& notification)
    {
        MetasurfaceInterpolatorWidget& w = widget_;
        // The widget clears hotPoint_ before it removes a point itself, so this catches removals
        // made from elsewhere.
        if (w.hotPoint_ != w.none() && w.hotPoint_->get() == notification.subject()) {
            w.hotPoint_ = w.none();
            if (w.dragState_ == MetasurfaceInterpolatorWidget::DraggingPoint ||
                w.dragState_ == MetasurfaceInterpolatorWidget::DraggingPointOutside)
                w.dragState_ = MetasurfaceInterpolatorWidget::Idle;
            w.requestUpdate();
        }
        w.hideCursor();
        w.colourFieldValid_ = false;
        w.requestUpdate();
    }
    void pointMoved(const Notification<PlacedDocumentSnapshotReference>&)
    {
        widget_.hideCursor();
        widget_.colourFieldValid_ = false;
        // A point drag gets here at mouse speed, hence the throttled repaint instead of an
        // immediate request.
        widget_.scheduleRepaint();
    }

    DocumentSnapshotInterpolationMesh& mesh_;
    DocumentSnapshotCollection& collection_;
    MetasurfaceInterpolatorWidget& widget_;
};

// ---- The widget ----

MetasurfaceInterpolatorWidget::MetasurfaceInterpolatorWidget(MetasurfacePseudoSP* metasurface, QWidget* parent,
                                                             DocumentSnapshotInterpolationMesh& mesh,
                                                             Qt::WindowFlags flags)
    : QWidget(parent, flags),
      mesh_(&mesh),
      workspace_(std::make_unique<NaturalNeighbourWorkspace>()),
      metasurface_(metasurface),
      hotPoint_(mesh.points().end())
{
    VL_ASSERT_MSG(metasurface_ != nullptr, "metasurfacePseudoSp");
    // One below, so that the first poll reports every property as moved.
    interpolateXSeen_ = metasurface_->interpolateX().changeCounter() - 1;
    interpolateYSeen_ = metasurface_->interpolateY().changeCounter() - 1;
    lastUsedRevisionSeen_ = metasurface_->lastUsedRevision().changeCounter() - 1;
    // Qt no longer clears the widget before a paint, so paintEvent() has to cover all of it; the
    // colour field, as large as the widget, does so.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Hovering and the lines to the neighbours need move events while no button is down.
    setMouseTracking(true);
    mapping_.update(width(), height());
    changeListener_ =
        std::make_unique<MetasurfaceInterpolatorWidgetDocumentSnapshotChangeListener>(mesh, mesh.collection(), *this);
    elapsed_.start();
    clock_ = [this] { return elapsed_.elapsed(); };
    modifiers_ = [] { return QGuiApplication::queryKeyboardModifiers(); };
    globalMousePosition_ = [] { return QCursor::pos(); };
    // Needs clock_, so it comes after the clock is set.
    lastPaintTime_ = clock_();
    pollTimer_.start(pollIntervalMs, this);
}

MetasurfaceInterpolatorWidget::~MetasurfaceInterpolatorWidget()
{
    pollTimer_.stop();
    repaintTimer_.stop();
    // The widget may go while the mouse is still inside, without a leaveEvent() to take the filter
    // off. Removing a filter that isn't installed does nothing.
    qApp->removeEventFilter(this);
}

void MetasurfaceInterpolatorWidget::setClock(std::function<qint64()> clock)
{
    clock_ = std::move(clock);
    // The new clock may count from another zero; keeping the old reading would mix two time bases
    // in scheduleRepaint().
    lastPaintTime_ = clock_();
}

void MetasurfaceInterpolatorWidget::setKeyboardModifiersSource(std::function<Qt::KeyboardModifiers()> source)
{
    modifiers_ = std::move(source);
}

void MetasurfaceInterpolatorWidget::setGlobalMousePositionSource(std::function<QPoint()> source)
{
    globalMousePosition_ = std::move(source);
}

void MetasurfaceInterpolatorWidget::requestUpdate()
{
    // Calling this several times in one handler is fine: Qt merges pending updates into one paint,
    // though each call is counted.
    ++updateRequests_;
    update();
}

void MetasurfaceInterpolatorWidget::scheduleRepaint()
{
    // A running timer already covers this request. Otherwise the repaint is requested at once if
    // the last paint is at least one interval old, or waits for the rest of it: were the interval
    // 40 ms and the last paint 10 ms ago, the timer would run for 30.
    if (repaintTimer_.isActive())
        return;
    const qint64 sincePaint = clock_() - lastPaintTime_;
    if (sincePaint > repaintIntervalMs - 1)
        repaintTick();
    else
        repaintTimer_.start(static_cast<int>(repaintIntervalMs - sincePaint), this);
}

void MetasurfaceInterpolatorWidget::repaintTick()
{
    // QBasicTimer repeats until stopped, and one tick is wanted per request.
    repaintTimer_.stop();
    // Moves since the last tick have overwritten each other in pendingCursor_, so a single post
    // carries the newest position.
    if (cursorPending_) {
        cursorPending_ = false;
        postCursorPosition(pendingCursor_);
    }
    requestUpdate();
}

void MetasurfaceInterpolatorWidget::postCursorPosition(FloatPoint p)
{
    metasurface_->postInterpolationPoint(p.x, p.y);
    cursorPos_ = p;
    // The mark shows what the audio side blended; it waits for the answer.
    cursorValid_ = false;
}

bool MetasurfaceInterpolatorWidget::isInterpolating() const
{
    // A drag in progress decides by itself; the mode and the Alt key count while idle, so pressing
    // Alt in the middle of a drag doesn't change what is being dragged.
    switch (dragState_) {
    case DraggingPoint:
    case DraggingPointOutside:
        return false;
    case DraggingCursor:
        return true;
    case Idle:
        break;
    }
    // Alt inverts the mode while the mouse is over the widget. Key and mouse are queried afresh,
    // because a key press arrives through the event filter without a mouse event.
    if ((modifiers_() & Qt::AltModifier) && rect().contains(mapFromGlobal(globalMousePosition_())))
        return !interpolateMode_;
    return interpolateMode_;
}

void MetasurfaceInterpolatorWidget::updateCursorShape()
{
    if (isInterpolating())
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
    // Labels are dimmed and neighbour lines drawn according to isInterpolating(), so the picture
    // changes along with the cursor.
    requestUpdate();
}

bool MetasurfaceInterpolatorWidget::cursorMarkShown() const
{
    // During a cursor drag the mouse itself shows the place, so the mark is left out.
    return cursorValid_ && SurfaceMapping::isInsideUnitSquare(cursorPos_.x, cursorPos_.y) &&
           dragState_ != DraggingCursor;
}

void MetasurfaceInterpolatorWidget::setHighlightedSnapshot(const DocumentSnapshot* snapshot)
{
    highlight(snapshot);
}

void MetasurfaceInterpolatorWidget::highlight(const DocumentSnapshot* snapshot)
{
    // The signal goes out on a real change alone, so a receiver that sets the same snapshot again
    // doesn't start a loop.
    if (snapshot == highlightedSnapshot_)
        return;
    highlightedSnapshot_ = snapshot;
    requestUpdate();
    emit highlightedSnapshotChanged();
}

void MetasurfaceInterpolatorWidget::poll()
{
    const int32_t x = metasurface_->interpolateX().changeCounter();
    const int32_t y = metasurface_->interpolateY().changeCounter();
    const int32_t revision = metasurface_->lastUsedRevision().changeCounter();
    const bool moved = x != interpolateXSeen_ || y != interpolateYSeen_ || revision != lastUsedRevisionSeen_;
    // Stored before the early return, so that a change is reported by one poll and not again by
    // the next.
    interpolateXSeen_ = x;
    interpolateYSeen_ = y;
    lastUsedRevisionSeen_ = revision;
    if (!moved)
        return;
    // The position follows the properties even when the mark is not valid. With nextRevision() at
    // 8 the mark is valid if the last used revision is 7; at 6 the blend was still made from older
    // data.
    cursorPos_ = {static_cast<float>(metasurface_->interpolateX().value()),
                  static_cast<float>(metasurface_->interpolateY().value())};
    // The revision of the newest snapshot data sent to the audio side.
    cursorValid_ = metasurface_->lastUsedRevision().value() == metasurface_->nextRevision() - 1;
    scheduleRepaint();
}

void MetasurfaceInterpolatorWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == pollTimer_.timerId())
        poll();
    else if (event->timerId() == repaintTimer_.timerId())
        repaintTick();
    else
        QWidget::timerEvent(event);
}

void MetasurfaceInterpolatorWidget::paintEvent(QPaintEvent*)
{
    ++paintCount_;
    // Paints that Qt asks for count for the throttle too, since it measures from the last real
    // paint.
    lastPaintTime_ = clock_();
    // A paint is a tick too: the newest position of a cursor drag goes now.
    repaintTimer_.stop();
    if (cursorPending_) {
        cursorPending_ = false;
        postCursorPosition(pendingCursor_);
    }
    mapping_.update(width(), height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // A new image starts with undefined pixels, so the field has to be rendered before it is
    // drawn.
    if (!colourFieldImage_ || colourFieldImage_->size() != size()) {
        colourFieldImage_ = std::make_unique<QImage>(size(), QImage::Format_RGB32);
        colourFieldValid_ = false;
    }
    if (!colourFieldValid_) {
        const bool draggingPoint = dragState_ == DraggingPoint || dragState_ == DraggingPointOutside;
        const DocumentSnapshotCollection& collection = mesh_->collection();
        // Thousands of cells name the same few snapshots: each is looked up once.
        std::unordered_map<int32_t, const DocumentSnapshot*> snapshots;
        // Cells of 20 pixels instead of 5 need about a sixteenth of the weight queries while a
        // point is dragged. endDrag() marks the field stale to get the fine cells back.
        renderColourField(palette().color(QPalette::Base), *colourFieldImage_, mapping_, draggingPoint ? 20 : 5,
                          [&](double x, double y, std::vector<ColourWeight>& weights) {
                              naturalNeighbourWeights(mesh_->mesh(), *workspace_, mesh_->queryData(), x, y);
                              // The results lie in the shared workspace and hold until its next
                              // query, so they are copied out right away.
                              for (const SnapshotWeight& entry : workspace_->weights) {
                                  auto [found, added] = snapshots.try_emplace(entry.snapshotIndex, nullptr);
                                  if (added)
                                      found->second = collection.findById(entry.snapshotIndex);
                                  const DocumentSnapshot* snapshot = found->second;
                                  // An id the collection doesn't know still carries weight, but
                                  // with the background's colour.
                                  weights.push_back({snapshot != nullptr, snapshot ? snapshot->colour() : Colour{},
                                                     entry.weight});
                              }
                          });
        // The cells' outlines change exactly when the field does (every
        // change of the mesh or the size invalidates it), so they are walked
        // here rather than at every paint of a cursor drag.
        struct VoronoiLineCollector : VoronoiMeshVisitor
        {
            std::vector<QLineF>& lines;
            const SurfaceMapping& mapping;
            VoronoiLineCollector(std::vector<QLineF>& l, const SurfaceMapping& m) : lines(l), mapping(m) {}
            void visitEdge(const VoronoiMesh::Point&, const VoronoiMesh::Point&, const VoronoiMesh::Point& a,
                           const VoronoiMesh::Point& b) override
            {
                lines.emplace_back(mapping.pixelFromSurface(a.x, a.y), mapping.pixelFromSurface(b.x, b.y));
            }
            void visitVertex(const VoronoiMesh::Point&) override {}
        } collector(voronoiLines_, mapping_);
        // The collector appends, so the lines of the previous field must go first.
        voronoiLines_.clear();
        mesh_->mesh().visitEdges(collector);
        colourFieldValid_ = true;
        // The background image is a copy of the field and its outlines, so it is out of date as
        // well.
        backgroundValid_ = false;
    }
    drawBackground(painter);

    const bool interpolating = isInterpolating();
    if (mouseInside_ && interpolating && !mesh_->points().empty()) {
        // Clamped, so in the margin the neighbours are those of the nearest place on the square's
        // edge, while the lines still start at the mouse.
        const FloatPoint q = mapping_.surfaceFromPixel(lastMousePos_);
        naturalNeighbourInsertQuery(mesh_->mesh(), VoronoiMesh::Position{q.x, q.y}, *workspace_,
                                    mesh_->queryData());
        painter.setPen(QColor(255, 255, 255));
        // Vertices outside the unit square take part in the query but get no line.
        for (const VoronoiMesh::Point* neighbour : workspace_->vertices)
            if (SurfaceMapping::isInsideUnitSquare(neighbour->x, neighbour->y))
                painter.drawLine(QPointF(lastMousePos_), mapping_.pixelFromSurface(neighbour->x, neighbour->y));
    }

    // Drawn after the lines, so that dots and labels lie on top of them.
    drawSnapshotPoints(painter);

    if (cursorMarkShown()) {
        painter.setPen(Qt::black);
        const QPointF c = mapping_.pixelFromSurface(cursorPos_.x, cursorPos_.y);
        painter.drawLine(QPointF(c.x() - 8, c.y()), QPointF(c.x() + 8, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 8), QPointF(c.x(), c.y() + 8));
    }

    if (mesh_->points().empty()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect().adjusted(10, 10, -10, -10), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap,
                         tr("Drag two or more snapshots here from the list at the right."));
    }
}

void MetasurfaceInterpolatorWidget::drawFieldAndOutlines(QPainter& painter) const
{
    // Used both for the widget directly and for the cached background, so the two can't drift
    // apart. The image and voronoiLines_ must be up to date when this is called.
    painter.drawImage(0, 0, *colourFieldImage_);
    // The Voronoi cells: each triangulation edge's dual. One line at a time,
    // as a batch would blend the antialiased ends where lines meet only once
    // on a scaled painter.
    painter.setPen(Qt::gray);
    for (const QLineF& line : voronoiLines_)
        painter.drawLine(line);
}

void MetasurfaceInterpolatorWidget::drawBackground(QPainter& painter)
{
    // The field and the cells' outlines stay as they are through a cursor
    // drag: they are drawn once into an image of the device's pixels and
    // copied at every paint after. The copy gives the same pixels as drawing
    // them here only where the device maps the widget's pixels onto whole
    // device pixels at one integral scale (the backing store, a grab); any
    // other device is drawn on directly. A point drag changes the field at
    // every paint, so there the image would be one copy more for nothing.
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    // Rotation, unequal scales, fractional scales and fractional offsets all rule the copy out. A
    // scale of 2 uses the image, 1.5 draws directly.
    const bool wholePixels = device.type() <= QTransform::TxScale && scale == device.m22() && scale >= 1.0 &&
                             scale == std::floor(scale) && device.dx() == std::floor(device.dx()) &&
                             device.dy() == std::floor(device.dy());
    const bool draggingPoint = dragState_ == DraggingPoint || dragState_ == DraggingPointOutside;
    if (!backgroundCacheEnabled_ || !wholePixels || draggingPoint) {
        backgroundValid_ = false;
        drawFieldAndOutlines(painter);
        return;
    }
    // A widget 300 wide at scale 2 gets an image 600 pixels wide.
    const QSize pixels(static_cast<int>(width() * scale), static_cast<int>(height() * scale));
    if (background_.size() != pixels || background_.devicePixelRatio() != scale) {
        background_ = QImage(pixels, QImage::Format_RGB32);
        // With the ratio set, a painter on the image works in widget coordinates, and drawing the
        // image at 0, 0 covers the widget exactly.
        background_.setDevicePixelRatio(scale);
        backgroundValid_ = false;
    }
    if (!backgroundValid_) {
        // Lives in this block so that it has finished with the image before the image is drawn
        // below. It takes over the render hints so that its lines are antialiased in the same way.
        QPainter backgroundPainter(&background_);
        backgroundPainter.setRenderHints(painter.renderHints());
        drawFieldAndOutlines(backgroundPainter);
        backgroundValid_ = true;
        ++backgroundRenders_;
    }
    painter.drawImage(0, 0, background_);
}

void MetasurfaceInterpolatorWidget::drawSnapshotPoints(QPainter& painter)
{
    labels_.clear();
    // The cached text widths belong to the font, so a new font empties them together with the
    // metrics.
    if (painter.font() != labelFont_ || !labelMetricsValid_) {
        labelFont_ = painter.font();
        const QFontMetricsF metrics(labelFont_);
        labelTextHeight_ = metrics.height();
        labelAscent_ = static_cast<int>(metrics.ascent());
        labelTexts_.clear();
        labelMetricsValid_ = true;
    }
    // Renamed snapshots leave their old names behind.
    if (labelTexts_.size() > 2 * mesh_->points().size() + 16)
        labelTexts_.clear();
    for (auto i = mesh_->points().begin(); i != mesh_->points().end(); ++i) {
        // A point dragged off the square is still among the mesh's points but isn't shown.
        if (i == hotPoint_ && dragState_ == DraggingPointOutside)
            continue;
        const PlacedDocumentSnapshotReference& point = **i;
        SnapshotLabel label;
        label.point = &point;
        label.highlighted = &point.snapshot() == highlightedSnapshot_;
        label.hovered = i == hotPoint_;
        const QPointF pixel = mapping_.pixelFromSurface(point.x(), point.y());
        label.px = pixel.x();
        label.py = pixel.y();
        const LabelText& text = labelText(point.snapshot().name());
        label.text = text.text;
        layoutLabelBoxes(label, text.width, labelTextHeight_, labelAscent_, width());
        labels_.push_back(label);
    }
    // Has to see the labels in mesh order, since it compares them with the last mesh-order list;
    // that is why the reordering for painting comes afterwards.
    arrangeLabels();
    // Highlighted and hovered labels on top.
    std::stable_partition(labels_.begin(), labels_.end(),
                          [](const SnapshotLabel& label) { return !label.highlighted && !label.hovered; });
    const bool interpolating = isInterpolating();
    for (const SnapshotLabel& label : labels_)
        drawSnapshotLabel(painter, label, interpolating);
}

const MetasurfaceInterpolatorWidget::LabelText& MetasurfaceInterpolatorWidget::labelText(const std::string& name)
{
    // Keyed by name, so snapshots with equal names share one entry and a rename simply leads to a
    // new one.
    auto [found, added] = labelTexts_.try_emplace(name);
    if (added) {
        found->second.text = QString::fromStdString(name);
        found->second.width = QFontMetricsF(labelFont_).horizontalAdvance(found->second.text);
    }
    return found->second;
}

void MetasurfaceInterpolatorWidget::arrangeLabels()
{
    // The sides depend only on where the boxes lie: while no point moves and
    // no name changes (a cursor drag), the last arrangement holds.
    const auto sameBoxes = [](const SnapshotLabel& a, const SnapshotLabel& b) {
        // Both lists hold the sides layoutLabelBoxes() gave, before any arranging. Text and
        // highlight are left out as they don't affect the arrangement.
        return a.point == b.point && a.px == b.px && a.py == b.py && a.leftBox == b.leftBox &&
               a.rightBox == b.rightBox && a.side == b.side && a.fixed == b.fixed;
    };
    if (labels_.size() == arrangedFrom_.size() &&
        std::equal(labels_.begin(), labels_.end(), arrangedFrom_.begin(), sameBoxes)) {
        std::vector<SnapshotLabel> arranged;
        arranged.reserve(labels_.size());
        // Takes the labels just built, with their current highlight and hover, and applies nothing
        // but the remembered order and sides.
        for (const auto& [from, side] : arrangement_) {
            arranged.push_back(labels_[from]);
            arranged.back().side = side;
        }
        labels_.swap(arranged);
        return;
    }
    // Copied first, because arranging sorts the labels and turns their sides.
    arrangedFrom_ = labels_;
    arrangeSnapshotLabels(labels_);
    std::unordered_map<const PlacedDocumentSnapshotReference*, std::size_t> indexOf;
    for (std::size_t i = 0; i < arrangedFrom_.size(); ++i)
        indexOf.emplace(arrangedFrom_[i].point, i);
    arrangement_.clear();
    // Remembers the result as places in the mesh order: if A, B, C came out as C, A, B, the
    // indexes are 2, 0, 1.
    for (const SnapshotLabel& label : labels_)
        arrangement_.emplace_back(indexOf.at(label.point), label.side);
}

void MetasurfaceInterpolatorWidget::drawSnapshotLabel(QPainter& painter, const SnapshotLabel& label,
                                                      bool interpolating)
{
    const QRectF& box = label.box();
    const QColor textColour(255, 255, 255, interpolating ? 127 : 255);
    const bool hot = label.hovered && !interpolating;
    painter.setBrush(QColor(0, 0, 0, interpolating ? 50 : 100));
    if (hot || label.highlighted)
        painter.setPen(textColour);
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(box, 5, 5, Qt::RelativeSize);
    painter.setPen(textColour);
    // The text is aligned away from the point and so ends or begins 8 pixels from its centre,
    // which keeps it clear of the dot.
    painter.drawText(QRectF(box.x() + 3, box.y(), box.width() - 6, box.height()),
                     (label.side == SnapshotLabel::Left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                     label.text);
    const QPointF centre(label.px, label.py);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, hot ? 255 : 64));
    painter.drawEllipse(centre, 5.0, 5.0);
    // The outline goes around the coloured dot of a hot point; for the others the pen is still off
    // from above.
    if (hot)
        painter.setPen(textColour);
    const Colour colour = label.point->snapshot().colour();
    painter.setBrush(QColor::fromRgbF(colour.red, colour.green, colour.blue));
    painter.drawEllipse(centre, 2.5, 2.5);
}

void MetasurfaceInterpolatorWidget::mousePressEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    if (event->button() != Qt::LeftButton && dragState_ != Idle) {
        // The context menu another button opens takes the mouse, and the
        // left button's release never comes here: the point or cursor would
        // follow the bare mouse afterwards. The drag ends now, as that
        // release would end it.
        endDrag();
        // endDrag() has cleared the hot point, and this looks up what lies under the mouse again.
        moveAt(position);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        if (event->modifiers() & Qt::ControlModifier) {
            DocumentSnapshotInterpolationMesh::PointIterator inserted = none();
            // The receiver makes the snapshot and hands its point back through inserted, so it has
            // to be connected directly. With no receiver, inserted stays none() and the click goes
            // on as a plain one.
            emit ctrlClickCreateSnapshot(mapping_.surfaceFromPixel(position), inserted);
            if (inserted != none()) {
                // As the hot point, the new point is picked up by the branch below, so the same
                // press can go on to drag it.
                hotPoint_ = inserted;
                hideCursor();
                colourFieldValid_ = false;
                requestUpdate();
                highlight(&(*inserted)->snapshot());
            }
        }
        if (isInterpolating()) {
            dragState_ = DraggingCursor;
            // Drops a position left waiting from before; it would otherwise be posted after this
            // newer one. The press itself is posted at once, past the throttle.
            cursorPending_ = false;
            postCursorPosition(mapping_.surfaceFromPixel(position));
            requestUpdate();
        } else if (hotPoint_ != none()) {
            dragState_ = DraggingPoint;
            hideCursor();
            scheduleRepaint();
            requestUpdate();
            highlight(&(*hotPoint_)->snapshot());
        }
    }
    lastMousePos_ = position.toPoint();
}

void MetasurfaceInterpolatorWidget::mouseMoveEvent(QMouseEvent* event)
{
    moveAt(event->position());
}

void MetasurfaceInterpolatorWidget::moveAt(QPointF position)
{
    mouseInside_ = true;
    switch (dragState_) {
    case Idle: {
        auto hovered = none();
        // The first point within reach is taken, not the nearest, so where points overlap the mesh
        // order decides.
        for (auto i = mesh_->points().begin(); i != mesh_->points().end(); ++i)
            if (mapping_.isNearPoint((*i)->x(), (*i)->y(), position)) {
                hovered = i;
                break;
            }
        if (hovered == hotPoint_) {
            // The lines to the neighbours follow the mouse even when the hovered point stays the
            // same.
            if (hovered == none() || isInterpolating())
                scheduleRepaint();
        } else {
            hotPoint_ = hovered;
            scheduleRepaint();
        }
        // After a drag that ends outside the widget, this is called with a position beyond its
        // edges.
        if (!QRectF(rect()).contains(position))
            mouseInside_ = false;
        break;
    }
    case DraggingPoint: {
        const QPointF u = mapping_.surfaceFromPixelUnclamped(position);
        PlacedDocumentSnapshotReference& point = **hotPoint_;
        if (!SurfaceMapping::isInsideUnitSquare(u.x(), u.y())) {
            // The point remains among the mesh's points, and hotPoint_ stays on it, so that it can
            // come back; if it is released outside, endDrag() removes it.
            point.leaveMesh();
            dragState_ = DraggingPointOutside;
        } else if (!point.moveTo(static_cast<float>(u.x()), static_cast<float>(u.y()))) {
            // The mesh refused the position, so the point is given up. The iterator is copied and
            // the state reset first, because removal ends the iterator's life and notifies the
            // change listener.
            const auto dragged = hotPoint_;
            hotPoint_ = none();
            dragState_ = Idle;
            mesh_->removePoint(dragged);
        }
        hideCursor();
        colourFieldValid_ = false;
        scheduleRepaint();
        break;
    }
    case DraggingPointOutside: {
        const QPointF u = mapping_.surfaceFromPixelUnclamped(position);
        if (!SurfaceMapping::isInsideUnitSquare(u.x(), u.y()))
            break;
        PlacedDocumentSnapshotReference& point = **hotPoint_;
        // The new position has to be set before the point enters the mesh again.
        const bool moved = point.moveTo(static_cast<float>(u.x()), static_cast<float>(u.y()));
        VL_ASSERT_MSG(moved, "moved");
        if (point.enterMesh()) {
            dragState_ = DraggingPoint;
        } else {
            // If the mesh won't take the point back, it is removed in the same order as above:
            // state first, then the point.
            const auto dragged = hotPoint_;
            hotPoint_ = none();
            dragState_ = Idle;
            mesh_->removePoint(dragged);
        }
        hideCursor();
        colourFieldValid_ = false;
        requestUpdate();
        break;
    }
    case DraggingCursor:
        // Just stored here; the next tick or paint posts it, so moves in between are skipped.
        pendingCursor_ = mapping_.surfaceFromPixel(position);
        cursorPending_ = true;
        scheduleRepaint();
        break;
    }
    lastMousePos_ = position.toPoint();
}

void MetasurfaceInterpolatorWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // The move that follows then runs in the idle state and finds the hovered point again.
    if (event->button() == Qt::LeftButton)
        endDrag();
    moveAt(event->position());
}

void MetasurfaceInterpolatorWidget::endDrag()
{
    // Without this, the last position of the drag could be lost to the throttle.
    if (dragState_ == DraggingCursor && cursorPending_) {
        cursorPending_ = false;
        postCursorPosition(pendingCursor_);
    }
    if (dragState_ == DraggingPointOutside) {
        // Letting go outside the square takes the snapshot off the plane. hotPoint_ is cleared
        // before the iterator becomes invalid.
        const auto dragged = hotPoint_;
        hotPoint_ = none();
        mesh_->removePoint(dragged);
    }
    // dragState_ still holds the old state after the removal, since the listener leaves it alone
    // once hotPoint_ is none().
    if (dragState_ == DraggingPoint || dragState_ == DraggingPointOutside) {
        hideCursor();
        colourFieldValid_ = false;
        requestUpdate();
    }
    // Set before updateCursorShape(), whose answer from isInterpolating() depends on it.
    dragState_ = Idle;
    hotPoint_ = none();
    requestUpdate();
    updateCursorShape();
}

void MetasurfaceInterpolatorWidget::enterEvent(QEnterEvent* event)
{
    updateCursorShape();
    // Alt has to be noticed while another widget has the keyboard focus, so key events are watched
    // for the whole application, for as long as the mouse is inside.
    qApp->installEventFilter(this);
    QWidget::enterEvent(event);
}

void MetasurfaceInterpolatorWidget::leaveEvent(QEvent* event)
{
    updateCursorShape();
    qApp->removeEventFilter(this);
    mouseInside_ = false;
    // A drag goes on outside the widget and still needs its point.
    if (dragState_ == Idle)
        hotPoint_ = none();
    requestUpdate();
    QWidget::leaveEvent(event);
}

bool MetasurfaceInterpolatorWidget::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt)
        updateCursorShape();
    // The event is watched, not consumed, so Alt still reaches the widget it was meant for.
    return QWidget::eventFilter(watched, event);
}

void MetasurfaceInterpolatorWidget::resizeEvent(QResizeEvent* event)
{
    // Mouse events may come before the next paint and need the new size already. The colour field
    // is replaced in paintEvent(), which compares sizes.
    mapping_.update(width(), height());
    QWidget::resizeEvent(event);
}

bool MetasurfaceInterpolatorWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        // The palette's base colour is mixed into the field, so a new palette makes the field
        // stale.
        colourFieldValid_ = false;
        requestUpdate();
    }
    return QWidget::event(event);
}
