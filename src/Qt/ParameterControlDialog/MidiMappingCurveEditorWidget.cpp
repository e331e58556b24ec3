/*
 * Draws a mapping curve in a 128 by 128 pixel plot and lets the mouse edit it; output runs from
 * left to right and input from bottom to top. A move without a drag finds the point or segment
 * under the mouse and keeps it in manipulationState_ and trackedIndex_. A press acts on that
 * stored hover, grabbing the point or inserting a new one into the segment, and later moves drag
 * it. Releasing an inner point outside the widget erases it. Edits to the curve are made under the
 * dialog facade's lock, and painting reads the same state to choose its colours.
 */
#include "Qt/ParameterControlDialog/MidiMappingCurveEditorWidget.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/ParameterControl/Midi/MidiMappingCurve.h"
#include "Qt/AppearanceColours.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPlotSize = 128;

void markDocumentModified()
{
    if (VLDocument* document = VLDocument::singleton())
        document->setModified();
}

} // namespace

MidiMappingCurveEditorWidget::MidiMappingCurveEditorWidget(QWidget* parent) : QFrame(parent)
{
    // Hovering relies on move events that arrive with no button held, which Qt sends only with
    // mouse tracking on.
    setMouseTracking(true);
}

MidiMappingCurveEditorWidget::~MidiMappingCurveEditorWidget() = default;

// The widget keeps the pointer and edits the curve in place, so the curve must stay alive while it
// is set. Null is allowed: the empty plot is painted and mouse events go to QFrame. Setting the
// same curve again returns early and leaves a running drag alone.
void MidiMappingCurveEditorWidget::setMappingCurve(MidiMappingCurve* curve)
{
    if (curve == mappingCurve_)
        return;
    mappingCurve_ = curve;
    manipulationState_ = MANIPULATION_STATE_IDLE;
    // The old index would otherwise be applied to the points of the new curve.
    trackedIndex_ = -1;
    update();
}

int MidiMappingCurveEditorWidget::left() const
{
    const QRect contents = contentsRect();
    // Centres the plot: contents 200 pixels wide leave a margin of 36, while contents narrower
    // than 128 give a negative margin and the plot is cut off on both sides.
    return contents.left() + (contents.width() - kPlotSize) / 2;
}

int MidiMappingCurveEditorWidget::top() const
{
    const QRect contents = contentsRect();
    return contents.top() + (contents.height() - kPlotSize) / 2;
}

QPoint MidiMappingCurveEditorWidget::plotOrigin() const
{
    return QPoint(left(), top());
}

QPoint MidiMappingCurveEditorWidget::pixelOfPoint(int32_t in, double out) const
{
    // The upper seven of the input's 14 bits select the row, so input 8192 lies on row 64 from the
    // bottom, at top() + 63. Output 0.5 gives 63.5, which is cut to column 63.
    return QPoint(static_cast<int>(out * 127.0 + left()), top() + 127 - (in >> 7));
}

QPoint MidiMappingCurveEditorWidget::pixelOf(int index) const
{
    const MidiMappingCurve::MappingPoint& p = mappingCurve_->point(index);
    return pixelOfPoint(p.input, p.output);
}

QPointF MidiMappingCurveEditorWidget::centreOf(int index) const
{
    const MidiMappingCurve::MappingPoint& p = mappingCurve_->point(index);
    // Keeps the fraction of the output, unlike pixelOf(), so lines and markers move smoothly in x;
    // in y the centre is that of the whole pixel row.
    return QPointF(p.output * 127.0 + left() + 0.5, pixelOf(index).y() + 0.5);
}

MidiMappingCurveEditorWidget::Value MidiMappingCurveEditorWidget::valueAt(double mx, double my, double ox,
                                                                          double oy) const
{
    // Inverse of pixelOfPoint(): the offset moves the mouse position onto the dragged point before
    // it is converted. The result is unclamped, so callers pass it through one of the clamp
    // methods.
    const int v = static_cast<int>(127.0 - (my + oy - top()));
    Value value;
    // Rows outside the plot give values the clamps then limit; a negative
    // row must not smear its sign bits into the input.
    value.in = v < 0 ? v * 129 : v | (v << 7);
    // Repeating the seven row bits in the lower half makes the rows span the full range: row 127
    // gives 16383, where a plain shift would stop at 16256, and row 64 gives 8256, which
    // pixelOfPoint() maps back to row 64.
    value.out = (mx + ox - left()) / 127.0;
    return value;
}

MidiMappingCurveEditorWidget::Value MidiMappingCurveEditorWidget::clampPoint(Value v)
{
    v.out = std::clamp(v.out, 0.0, 1.0);
    v.in = std::clamp(v.in, 0, MidiMappingCurve::maximumInput);
    return v;
}

MidiMappingCurveEditorWidget::Value MidiMappingCurveEditorWidget::clampPointToDragRange(Value v) const
{
    v.out = std::clamp(v.out, 0.0, 1.0);
    // The input stays between the limits set when the drag began, which keeps the points ordered
    // by input. Equal limits pin the input, so such a point moves in output alone.
    if (v.in < dragInputMinimum_)
        v.in = dragInputMinimum_;
    else
        v.in = std::min(v.in, dragInputMaximum_);
    return v;
}

int MidiMappingCurveEditorWidget::hitPoint(int mx, int my) const
{
    // Both corners belong to the QRect, so it is 8 pixels wide: a point at column 100 is hit from
    // mouse columns 97 to 104. Where markers overlap, the lowest index wins.
    const QRect hit(QPoint(mx - 4, my - 4), QPoint(mx + 3, my + 3));
    for (int i = 0; i < mappingCurve_->pointCount(); ++i)
        if (hit.contains(pixelOf(i)))
            return i;
    return -1;
}

// Returns the index of the segment's first point, so segment i joins points i and i + 1, or -1
// when none is hit.
int MidiMappingCurveEditorWidget::hitSegment(int mx, int my) const
{
    const int n = mappingCurve_->pointCount();
    if (n < 2)
        return -1;
    const QRectF hit(mx - 4, my - 4, 8, 8);
    for (int i = 1; i < n; ++i) {
        const QPointF a = centreOf(i - 1);
        const QPointF b = centreOf(i);
        const double dx = b.x() - a.x();
        const double dy = b.y() - a.y();
        // The extra width and height keep the box from being empty for vertical or horizontal
        // segments, since QRectF never reports an empty rectangle as intersecting.
        const QRectF box(std::min(a.x(), b.x()), std::min(a.y(), b.y()) - 1, std::abs(dx) + 1, std::abs(dy) + 2);
        if (!box.intersects(hit))
            continue;
        QPainterPath path(a);
        path.lineTo(b);
        // For a nearly flat segment, up to 6 pixels high, touching the box is enough; steeper ones
        // must really cross the hit square.
        if (path.intersects(hit) || hit.height() >= box.height())
            return i - 1;
    }
    return -1;
}

QRect MidiMappingCurveEditorWidget::pointRectAt(QPoint pixel) const
{
    return QRect(QPoint(pixel.x() - 3, pixel.y() - 3), QPoint(pixel.x() + 3, pixel.y() + 3)).adjusted(-1, -1, 1, 1);
}

QRect MidiMappingCurveEditorWidget::pointRect(int index) const
{
    return pointRectAt(pixelOf(index));
}

QRect MidiMappingCurveEditorWidget::segmentRect(int first) const
{
    return QRect(pixelOf(first), pixelOf(first + 1)).normalized().adjusted(-1, -1, 1, 1);
}

// Area to repaint for the tracked point and the lines to its neighbours; an end point stands in
// for its missing neighbour. The point's own rectangle is added because its output may lie outside
// the span of the neighbours. Out of bounds the point is not drawn, so the span alone will do.
QRect MidiMappingCurveEditorWidget::draggedPointRect() const
{
    const int n = mappingCurve_->pointCount();
    const int previous = trackedIndex_ > 0 ? trackedIndex_ - 1 : trackedIndex_;
    const int next = trackedIndex_ < n - 1 ? trackedIndex_ + 1 : trackedIndex_;
    QRect span = QRect(pixelOf(previous), pixelOf(next)).normalized().adjusted(-1, -1, 1, 1);
    if (manipulationState_ != MANIPULATION_STATE_DRAGGING_OUT_OF_BOUNDS)
        span |= pointRect(trackedIndex_);
    return span;
}

void MidiMappingCurveEditorWidget::repaintHover(ManipulationState state, int index)
{
    // The stored index may be -1 or lie beyond the end of the curve, so it is checked before any
    // point is read.
    if (index < 0 || mappingCurve_ == nullptr || index >= mappingCurve_->pointCount())
        return;
    if (state == MANIPULATION_STATE_HOVERING_POINT)
        update(pointRect(index));
    else if (state == MANIPULATION_STATE_HOVERING_SEGMENT && index + 1 < mappingCurve_->pointCount())
        update(segmentRect(index));
}

void MidiMappingCurveEditorWidget::replaceTrackedPoint(Value v)
{
    // Taken before the point changes, so that the marker's old place is repainted too.
    const QPoint oldPixel = pixelOf(trackedIndex_);
    // Input and output change under one lock, so another holder of the lock does not see a
    // half-updated point.
    dialogFacade_->lock();
    MidiMappingCurve::MappingPoint& point = mappingCurve_->point(trackedIndex_);
    point.input = v.in;
    point.output = v.out;
    dialogFacade_->unlock();
    markDocumentModified();
    // Set before draggedPointRect() is called, which leaves the point out while the state is out
    // of bounds. This is also how a point that was dragged out comes back.
    manipulationState_ = MANIPULATION_STATE_DRAGGING;
    update(draggedPointRect() | pointRectAt(oldPixel));
}

void MidiMappingCurveEditorWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (mappingCurve_ == nullptr || dialogFacade_ == nullptr) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const QPointF position = event->position();
    // Rounding down keeps positions just left of or above the widget outside it: -0.5 becomes -1,
    // where a plain cast would give 0.
    const int mx = static_cast<int>(std::floor(position.x()));
    const int my = static_cast<int>(std::floor(position.y()));
    const int last = mappingCurve_->pointCount() - 1;
    if (manipulationState_ == MANIPULATION_STATE_DRAGGING ||
        manipulationState_ == MANIPULATION_STATE_DRAGGING_OUT_OF_BOUNDS) {
        // The first and last points follow the mouse even outside the widget, clamped to the plot,
        // so they never reach the out-of-bounds state and cannot be erased.
        if (rect().contains(mx, my) || trackedIndex_ == 0 || trackedIndex_ == last) {
            replaceTrackedPoint(clampPointToDragRange(valueAt(mx, my, dragOffset_.x(), dragOffset_.y())));
        } else if (manipulationState_ == MANIPULATION_STATE_DRAGGING) {
            // The first update still includes the marker that is about to vanish. The point stays
            // in the curve until the button is released, so moving back in resumes the drag.
            update(draggedPointRect());
            manipulationState_ = MANIPULATION_STATE_DRAGGING_OUT_OF_BOUNDS;
            update(draggedPointRect());
            emit trackingPointCompleted();
        }
    } else {
        ManipulationState state = MANIPULATION_STATE_IDLE;
        // Points are tested before segments, as a point also lies on the segments that meet there.
        int index = hitPoint(mx, my);
        if (index >= 0) {
            state = MANIPULATION_STATE_HOVERING_POINT;
        } else {
            index = hitSegment(mx, my);
            if (index >= 0)
                state = MANIPULATION_STATE_HOVERING_SEGMENT;
        }
        if (state != manipulationState_ || index != trackedIndex_) {
            // The old hover is repainted before the state is overwritten, the new one after.
            repaintHover(manipulationState_, trackedIndex_);
            manipulationState_ = state;
            trackedIndex_ = index;
            repaintHover(manipulationState_, trackedIndex_);
        }
    }
    if (manipulationState_ == MANIPULATION_STATE_DRAGGING_OUT_OF_BOUNDS)
        return;
    QPoint pos;
    Value value;
    // On a point, its exact stored values are reported; elsewhere, over a segment too, those under
    // the mouse are.
    if (manipulationState_ == MANIPULATION_STATE_HOVERING_POINT || manipulationState_ == MANIPULATION_STATE_DRAGGING) {
        const MidiMappingCurve::MappingPoint& p = mappingCurve_->point(trackedIndex_);
        pos = pixelOf(trackedIndex_);
        value.in = p.input;
        value.out = p.output;
    } else {
        pos = QPoint(mx, my);
        value = clampPoint(valueAt(mx, my, 0.0, 0.0));
    }
    pos.setX(std::clamp(pos.x(), left(), left() + 127));
    pos.setY(std::clamp(pos.y(), top(), top() + 127));
    emit trackingPointMoved(pos, value.in, value.out);
}

void MidiMappingCurveEditorWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || mappingCurve_ == nullptr || dialogFacade_ == nullptr) {
        QFrame::mousePressEvent(event);
        return;
    }
    const QPointF position = event->position();
    const double mx = std::floor(position.x());
    const double my = std::floor(position.y());
    const int last = mappingCurve_->pointCount() - 1;
    if (manipulationState_ == MANIPULATION_STATE_HOVERING_POINT) {
        if (trackedIndex_ == 0) {
            // The ends keep their inputs at 0 and the maximum, so the curve covers the whole input
            // range. Inner points may move up to a neighbour's input but not past it.
            dragInputMinimum_ = dragInputMaximum_ = 0;
        } else if (trackedIndex_ == last) {
            dragInputMinimum_ = dragInputMaximum_ = MidiMappingCurve::maximumInput;
        } else {
            dragInputMinimum_ = mappingCurve_->point(trackedIndex_ - 1).input;
            dragInputMaximum_ = mappingCurve_->point(trackedIndex_ + 1).input;
        }
        // Measured from the point's own position rather than from the centre
        // of its pixel: the value under the mouse counts pixels from their
        // corners, and half a pixel more would take the point a row down and
        // half a pixel to the right as soon as it is grabbed.
        const MidiMappingCurve::MappingPoint& p = mappingCurve_->point(trackedIndex_);
        // With output 0.5 grabbed at column left() + 62, the x offset is 1.5, and valueAt() gives
        // back 63.5 / 127 = 0.5. The input keeps its row, but the first move rewrites its low
        // bits: 8200 becomes 8256.
        dragOffset_ = QPointF(p.output * 127.0 + left() - mx, pixelOf(trackedIndex_).y() - my);
        manipulationState_ = MANIPULATION_STATE_DRAGGING;
        update(pointRect(trackedIndex_));
    } else if (manipulationState_ == MANIPULATION_STATE_HOVERING_SEGMENT) {
        const int i = trackedIndex_;
        dragInputMinimum_ = mappingCurve_->point(i).input;
        dragInputMaximum_ = mappingCurve_->point(i + 1).input;
        // Needs the drag limits set just above; with them the new point fits between its
        // neighbours and the input order holds.
        const Value v = clampPointToDragRange(valueAt(mx, my, 0.0, 0.0));
        dialogFacade_->lock();
        mappingCurve_->insertPoint(i + 1, MidiMappingCurve::MappingPoint{v.in, v.out});
        dialogFacade_->unlock();
        markDocumentModified();
        trackedIndex_ = i + 1;
        dragOffset_ = QPointF(0.0, 0.0);
        manipulationState_ = MANIPULATION_STATE_DRAGGING;
        update(draggedPointRect());
    }
}

void MidiMappingCurveEditorWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || mappingCurve_ == nullptr || dialogFacade_ == nullptr) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    if (manipulationState_ == MANIPULATION_STATE_DRAGGING) {
        update(draggedPointRect());
        manipulationState_ = MANIPULATION_STATE_IDLE;
    } else if (manipulationState_ == MANIPULATION_STATE_DRAGGING_OUT_OF_BOUNDS) {
        update(draggedPointRect());
        // The repaint area is worked out before erasing, while the tracked index still names this
        // point; afterwards it would name the next one, hence the reset to -1.
        dialogFacade_->lock();
        mappingCurve_->erasePoint(trackedIndex_);
        dialogFacade_->unlock();
        markDocumentModified();
        trackedIndex_ = -1;
        manipulationState_ = MANIPULATION_STATE_IDLE;
    }
}

void MidiMappingCurveEditorWidget::enterEvent(QEnterEvent* event)
{
    // Window systems order enter and leave differently during an implicit
    // grab, so an enter while out of bounds is possible and simply ignored.
    QFrame::enterEvent(event);
}

void MidiMappingCurveEditorWidget::leaveEvent(QEvent* event)
{
    // A leave while dragging (the grab keeps the events coming) is ignored
    // for the same reason as above.
    if (manipulationState_ == MANIPULATION_STATE_DRAGGING ||
        manipulationState_ == MANIPULATION_STATE_DRAGGING_OUT_OF_BOUNDS) {
        QFrame::leaveEvent(event);
        return;
    }
    if (manipulationState_ == MANIPULATION_STATE_HOVERING_POINT ||
        manipulationState_ == MANIPULATION_STATE_HOVERING_SEGMENT) {
        repaintHover(manipulationState_, trackedIndex_);
        manipulationState_ = MANIPULATION_STATE_IDLE;
    }
    // Sent on every leave outside a drag; when a point is dragged out, mouseMoveEvent() has
    // already sent it.
    emit trackingPointCompleted();
    QFrame::leaveEvent(event);
}

void MidiMappingCurveEditorWidget::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    const auto colour = [colours](const char* name) {
        return colours != nullptr ? colours->colour(name) : QColor(Qt::gray);
    };
    const int l = left();
    const int t = top();
    const int r = l + 127;
    const int b = t + 127;
    painter.fillRect(contentsRect(), colour("SchematicGrid"));
    const QColor base = colour("SchematicBase");
    // The four quadrants leave column 64 and row 63 uncovered, so the grid colour shows through as
    // a cross at the middle.
    painter.fillRect(QRect(QPoint(l, t), QPoint(l + 63, t + 62)), base);
    painter.fillRect(QRect(QPoint(l + 65, t), QPoint(r, t + 62)), base);
    painter.fillRect(QRect(QPoint(l, t + 64), QPoint(l + 63, b)), base);
    painter.fillRect(QRect(QPoint(l + 65, t + 64), QPoint(r, b)), base);
    if (mappingCurve_ == nullptr)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int n = mappingCurve_->pointCount();
    if (n >= 2) {
        QPointF previous = centreOf(0);
        for (int i = 1; i < n; ++i) {
            // previous is left unchanged, so the line joins the two neighbours and shows the curve
            // as it will be once the point is erased.
            if (manipulationState_ == MANIPULATION_STATE_DRAGGING_OUT_OF_BOUNDS && i == trackedIndex_)
                continue;
            const bool hovered = manipulationState_ == MANIPULATION_STATE_HOVERING_SEGMENT && i - 1 == trackedIndex_;
            painter.setPen(colour(hovered ? "HoveredSchematicLine" : "SchematicLine"));
            const QPointF centre = centreOf(i);
            painter.drawLine(previous, centre);
            previous = centre;
        }
    }
    const bool tracking = manipulationState_ == MANIPULATION_STATE_HOVERING_POINT ||
                          manipulationState_ == MANIPULATION_STATE_DRAGGING ||
                          manipulationState_ == MANIPULATION_STATE_DRAGGING_OUT_OF_BOUNDS;
    painter.setPen(colour("SchematicLine"));
    painter.setBrush(colour("SchematicFill"));
    for (int i = 0; i < n; ++i) {
        // The tracked point is drawn last, above the others and in its own colours, or not at all
        // while it is out of bounds.
        if (tracking && i == trackedIndex_)
            continue;
        painter.drawRoundedRect(QRectF(centreOf(i) - QPointF(3.0, 3.0), QSizeF(7.0, 7.0)), 50, 50, Qt::RelativeSize);
    }
    if (trackedIndex_ < 0 || trackedIndex_ >= n)
        return;
    if (manipulationState_ == MANIPULATION_STATE_HOVERING_POINT) {
        painter.setPen(colour("HoveredSchematicLine"));
        painter.setBrush(colour("HoveredSchematicFill"));
    } else if (manipulationState_ == MANIPULATION_STATE_DRAGGING) {
        painter.setPen(colour("ActivatedSchematicLine"));
        painter.setBrush(colour("ActivatedSchematicFill"));
    } else {
        // Reached when idle, over a segment or out of bounds, where no highlighted marker is due.
        return;
    }
    painter.drawRoundedRect(QRectF(centreOf(trackedIndex_) - QPointF(3.0, 3.0), QSizeF(7.0, 7.0)), 50, 50,
                            Qt::RelativeSize);
}
